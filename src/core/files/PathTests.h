// Tests of what a path names. An empty path, or one holding a NUL byte, names nothing: every
// test answers for it as for a path with nothing there. The tests read no shared state, so
// they may run on any thread.
#pragma once

#include <string>

namespace oriole::files {

/// Whether an item is at the path (a final link followed).
bool pathExists(const std::string& path);
/// Whether an item that is not a directory is at the path (a final link followed).
bool pathIsFile(const std::string& path);
/// Whether a directory is at the path (a final link followed).
bool pathIsDirectory(const std::string& path);
/// Whether a directory this process may write into is at the path.
bool pathIsWritableDirectory(const std::string& path);
bool pathIsReadable(const std::string& path);
bool pathIsExecutable(const std::string& path);
/// Whether this process may delete the item at the path (a link counts as itself): it may
/// write into the folder holding it, and in a sticky folder it owns the item or the folder.
bool pathIsDeletable(const std::string& path);
/// Whether the path names a symbolic link (an alias, on Linux) itself.
bool pathIsSymbolicLink(const std::string& path);
/// Whether the item at the path holds no bytes, or nothing is there.
bool fileIsEmptyOrMissing(const std::string& path);

}  // namespace oriole::files
