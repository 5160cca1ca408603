// Copying, moving and searching trees of the file system, on GIO and the C library. Paths are
// plain file-system paths (callers expand macros and URL prefixes first); a path that cannot
// name an item (empty, or holding a NUL byte) names nothing, and nothing is written there.
#pragma once

#include <string>
#include <vector>

namespace oriole::files {

/// Copies the item at `source` to `destination`: a directory with its whole tree, a symbolic
/// link as a link (never followed, also when `source` ends in "/" or "/.", so a link loop
/// copies as the links it holds), permissions and times kept. Paths are taken as GIO takes
/// them: "." and ".." steps lexically. Fails when anything exists at `destination`, when a
/// directory would be copied into itself, and at an entry that cannot be copied (a device, a
/// pipe, an unreadable file); a failed copy removes what it made and never touches the
/// source. `error` (when given) receives the reason of a failure.
bool copyItem(const std::string& source, const std::string& destination,
              std::string* error = nullptr);

/// Moves the item `source` names as itself (`itemPathOf`: a link named as "link/" moves as the
/// link) to `destination`: a rename within one file system. Across file systems, a source this
/// process could not remove whole is refused before anything is copied; otherwise it is
/// copied whole as `copyItem` does, and only then removed, entry by entry, only what the copy
/// took (an entry added or changed meanwhile stays, and the move then answers false). A
/// failed copy leaves the source whole. Fails when anything exists at `destination`, and for
/// a source without an item of its own ("." or ending in "..").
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
