// Copying, moving and searching trees of the file system, on GIO and the C library. Paths are
// plain file-system paths (callers expand macros and URL prefixes first); a path that cannot
// name an item (empty, or holding a NUL byte) names nothing, and nothing is written there.
#pragma once

#include <string>
#include <vector>

namespace oriole::files {

/// Copies the item at `source` to `destination`: a directory with its whole tree, a symbolic
/// link as a link (never followed, so a link loop copies as the links it holds), permissions
/// and times kept. Fails when anything exists at `destination`, when a directory would be
/// copied into itself, and at an entry that cannot be copied (a device, a pipe, an unreadable
/// file); a failed copy removes what it made and never touches the source. `error` (when
/// given) receives the reason of a failure.
bool copyItem(const std::string& source, const std::string& destination,
              std::string* error = nullptr);

/// Moves the item at `source` to `destination`: a rename within one file system, else a copy
/// as `copyItem` and then the removal of the source, which only happens once the copy is
/// complete. Fails when anything exists at `destination`.
bool moveItem(const std::string& source, const std::string& destination,
              std::string* error = nullptr);

/// Every path below the directory `dir`, relative to it, at every depth, in listing order
/// with each directory before its contents, that holds `needle` (case-sensitive, anywhere,
/// directory parts included). Symbolic links are listed as themselves and never followed; a
/// directory that cannot be read contributes only its own path.
std::vector<std::string> subpathsContaining(const std::string& dir, const std::string& needle);

/// Writes `bytes` to `path` atomically (a temporary file beside it, synced, then renamed over
/// it). `error` receives the reason of a failure.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace oriole::files
