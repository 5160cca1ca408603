// The pieces of a path, and URL prefixes, as text. Nothing here reads the file system or any
// shared state, so every function may run on any thread.
#pragma once

#include <string>

namespace oriole::files {

/// A path or name as the page can be given it: names on disk need not be UTF-8 and a path from
/// the page may hold a NUL byte, so each bad byte and each NUL becomes U+FFFD.
std::string pageText(const std::string& text);
/// The last component of `path`, trailing separators ignored; the root stays "/".
std::string fileName(const std::string& path);
/// The last component without its extension (`fileExtension`).
std::string fileNameWithoutExtension(const std::string& path);
/// What follows the last dot of the last component; "" when there is none, or when that dot
/// begins the name (".profile" has no extension).
std::string fileExtension(const std::string& path);
/// The path of the folder holding the last component, without trailing separators: "/" for
/// the root and for items directly in it, "" for a bare name.
std::string parentPath(const std::string& path);

/// Lower-cases the text and removes a leading "http://" or else "https://".
std::string lowercaseWithoutWebScheme(const std::string& url);
/// Removes one leading URL prefix ("http://localhost", "file://", "localhost", ...).
std::string withoutUrlPrefix(const std::string& text);

}  // namespace oriole::files
