// Making directories, empty files and symbolic links (the aliases of the script API). An
// empty path, or one holding a NUL byte, names nothing, and nothing is made there.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace oriole::files {

/// Makes the directory and every missing one above it. With `mode`, each directory made gets
/// that mode once all are made. False when the directory was already there, and when one
/// level cannot be made (logged "Exception = ...").
bool createDirectories(const std::string& path, std::optional<mode_t> mode = std::nullopt);
/// Makes an empty file (and its missing folders); an existing file is kept as it is, and a
/// link, even a dangling one, is never written through. Whether a file is there afterwards.
bool createEmptyFile(const std::string& path);
/// Makes a symbolic link at `linkPath` to the absolute form of `targetPath`, which must exist.
bool createSymbolicLink(const std::string& linkPath, const std::string& targetPath);
/// The canonical path a symbolic link leads to; nullopt when the path is no link or leads
/// nowhere.
std::optional<std::string> resolveSymbolicLink(const std::string& path);

}  // namespace oriole::files
