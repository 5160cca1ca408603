#include "core/files/FileCreation.h"

#include "core/files/FilePath.h"
#include "core/files/PathTests.h"
#include "core/files/PathText.h"
#include "core/runtime/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace oriole::files {
namespace {

namespace fs = std::filesystem;

// Makes each missing directory of `target` from the top down with the `creation` mode,
// appending each one made to `made`; logs and answers false at a level that cannot be made.
bool makeMissingLevels(const fs::path& target, mode_t creation, std::vector<fs::path>& made) {
    fs::path current;
    for (const auto& piece : target) {
        current /= piece;
        if (piece.empty() || pathIsDirectory(current.string())) continue;
        if (::mkdir(current.c_str(), creation) != 0 && errno != EEXIST) {
            log::error("Exception = {}",
                       std::string(std::strerror(errno)) + ": " + current.string());
            return false;
        }
        if (!pathIsDirectory(current.string())) {
            log::error("Exception = {}", "a file is in the way: " + current.string());
            return false;
        }
        made.push_back(current);
    }
    return true;
}

}  // namespace

bool createDirectories(const std::string& path, std::optional<mode_t> mode) {
    try {
        if (pathIsDirectory(path)) return false;
        if (path.empty()) {
            log::error("Exception = {}", "the path is empty");
            return false;
        }
        if (!isFileSystemPath(path)) {
            log::error("Exception = {}", "the path holds a NUL byte");
            return false;
        }
        // The given mode is set once all levels are made, deepest first: a mode without the
        // owner's write and search rights (0500, 0) would otherwise stop the next level from
        // being made.
        const mode_t creation = mode ? (*mode | S_IRWXU) & 07777 : 0777;
        std::vector<fs::path> made;
        const bool ok = makeMissingLevels(fs::path(path).lexically_normal(), creation, made);
        if (mode)
            for (auto it = made.rbegin(); it != made.rend(); ++it) ::chmod(it->c_str(), *mode);
        return ok && pathIsDirectory(path);
    } catch (const std::exception& e) {
        log::error("Exception = {}", e.what());
        return false;
    }
}

bool createEmptyFile(const std::string& path) {
    if (!isFileSystemPath(path)) return false;
    const std::string parent = parentPath(path);
    if (!parent.empty()) createDirectories(parent);
    bool present = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        present = !S_ISDIR(st.st_mode);  // an existing file is kept as it is
    } else if (::lstat(path.c_str(), &st) != 0) {
        // O_EXCL: never writes through a link or over an item that appeared meanwhile. A
        // dangling link is left alone.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            present = true;
        }
    }
    return present && pathIsDirectory(parent.empty() ? "." : parent);
}

bool createSymbolicLink(const std::string& linkPath, const std::string& targetPath) {
    if (!isFileSystemPath(linkPath) || !pathExists(targetPath)) return false;
    std::error_code ec;
    const fs::path target = fs::absolute(targetPath, ec);
    if (ec) return false;
    return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

std::optional<std::string> resolveSymbolicLink(const std::string& path) {
    if (!pathIsSymbolicLink(path)) return std::nullopt;
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved.string();
}

}  // namespace oriole::files
