// Which texts can name an item of the file system, which item a path names itself, and how a
// name becomes one safe path component.
#pragma once

#include <string>
#include <string_view>

namespace oriole {

/// Whether `path` can name an item: it is not empty and holds no NUL byte. The system reads a
/// path only up to its first NUL, so such a text would name another item than it says; the
/// file helpers answer it as they answer a path at which nothing can be made or found.
inline bool isFileSystemPath(std::string_view path) {
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

/// The path of the item `path` names as itself: every trailing "/" and "/." step removed, so
/// "w/link/", "w/link/." and "w/link//./" all give "w/link". The kernel follows a symbolic
/// link named by a path that ends in such a step (and acts on what it leads to); this form
/// names the link. "/" (and "//", "/.") give "/"; "." and "./" give "."; "" stays "".
std::string itemPathOf(std::string_view path);

/// Whether the item form of `path` (`itemPathOf`) has a name of its own in its parent: false
/// for "", ".", "/" and a path whose last step is "..", which name a directory only through
/// where the walk stands (the kernel resolves "w/link/.." to the parent of the link's
/// target). Removal and moves act only on such a named item.
bool namesItemOfItsOwn(std::string_view path);

/// `name` made into exactly one path component, so it can never step out of, or past, the
/// folder it is put in:
/// - every "/", NUL, ASCII control character (0x01-0x1F, newline included) and DEL (0x7F)
///   becomes "%" and two upper-case hex digits ("a/b" -> "a%2Fb", "a\nb" -> "a%0Ab");
/// - "." becomes "%2E" and ".." becomes "%2E%2E"; the empty name becomes "%";
/// - a result longer than 255 bytes (the longest name a Linux file system takes) keeps its
///   first 238 bytes (cut back to a whole UTF-8 character and a whole escape) followed by "~"
///   and the first 16 hex digits of the SHA-256 of the original name.
/// Any other name (spaces, "%", non-ASCII and invalid UTF-8 included) is kept as it is, so a
/// name that was already safe keeps naming the same folder.
std::string safePathComponent(std::string_view name);

}  // namespace oriole
