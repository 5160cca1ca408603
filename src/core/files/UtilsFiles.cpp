// File-system helpers: directory and file creation, path tests, aliases, temporary paths and
// path pieces. Removal and measurement live in UtilsFilesTree.cpp, item descriptions in
// UtilsFilesInfo.cpp.
#include "core/Utils.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;

bool statFollowing(const std::string& path, struct stat& st) {
    return isFileSystemPath(path) && ::stat(path.c_str(), &st) == 0;
}

bool statItself(const std::string& path, struct stat& st) {
    return isFileSystemPath(path) && ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st) && S_ISDIR(st.st_mode);
}

// The path without trailing separators; the root stays "/".
std::string withoutTrailingSeparators(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

// Where the extension of a file name starts: its last dot, unless that dot begins the name
// (".profile" has no extension) or the name is the root.
std::size_t extensionDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "/") return std::string::npos;
    return dot;
}

// The unique token of temporary paths: whole seconds since 1970, then a signed random number.
std::string uniqueToken() {
    const auto random = static_cast<std::int32_t>(g_random_int());
    return std::to_string(static_cast<long long>(std::time(nullptr))) + std::to_string(random);
}

}  // namespace

// ---- creation -----------------------------------------------------------------------------

bool Utils::createDirWithPathEx(const std::string& path, std::optional<mode_t> mode) {
    try {
        if (isDirectory(path)) return false;
        if (path.empty()) {
            log::error("Exception = {}", "the path is empty");
            return false;
        }
        if (!isFileSystemPath(path)) {
            log::error("Exception = {}", "the path holds a NUL byte");
            return false;
        }
        // Creates each missing directory from the top down. The given mode is set once all
        // are made, deepest first: a mode without the owner's write and search rights (0500,
        // 0) would otherwise stop the next level from being made.
        const fs::path target = fs::path(path).lexically_normal();
        fs::path current;
        std::vector<fs::path> made;
        bool ok = true;
        for (const auto& piece : target) {
            current /= piece;
            if (piece.empty() || isDirectory(current.string())) continue;
            const mode_t creation = mode ? (*mode | S_IRWXU) & 07777 : 0777;
            if (::mkdir(current.c_str(), creation) != 0 && errno != EEXIST) {
                log::error("Exception = {}",
                           std::string(std::strerror(errno)) + ": " + current.string());
                ok = false;
                break;
            }
            if (!isDirectory(current.string())) {
                log::error("Exception = {}", "a file is in the way: " + current.string());
                ok = false;
                break;
            }
            made.push_back(current);
        }
        if (mode)
            for (auto it = made.rbegin(); it != made.rend(); ++it) ::chmod(it->c_str(), *mode);
        return ok && isDirectory(path);
    } catch (const std::exception& e) {
        log::error("Exception = {}", e.what());
        return false;
    }
}

bool Utils::createDirWithPath(const std::string& path) {
    return createDirWithPathEx(path, std::nullopt);
}

bool Utils::createEmptyFileWithPath(const std::string& path) {
    if (!isFileSystemPath(path)) return false;
    const std::string parent = getPathParentPath(path);
    if (!parent.empty()) createDirWithPath(parent);
    bool present = false;
    struct stat st {};
    if (statFollowing(path, st)) {
        present = !S_ISDIR(st.st_mode);  // an existing file is kept as it is
    } else if (!statItself(path, st)) {
        // O_EXCL: never writes through a link or over an item that appeared meanwhile. A
        // dangling link is left alone.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            present = true;
        }
    }
    return present && isDirectory(parent.empty() ? "." : parent);
}

// ---- aliases (symbolic links on Linux) ----------------------------------------------------

bool Utils::isAlias(const std::string& path) {
    struct stat st {};
    return statItself(path, st) && S_ISLNK(st.st_mode);
}

std::optional<std::string> Utils::resolvingAlias(const std::string& path) {
    if (!isAlias(path)) return std::nullopt;
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved.string();
}

bool Utils::createAlias(const std::string& aliasPath, const std::string& targetPath) {
    if (!isFileSystemPath(aliasPath) || !checkPathisExists(targetPath)) return false;
    std::error_code ec;
    const fs::path target = fs::absolute(targetPath, ec);
    if (ec) return false;
    return ::symlink(target.c_str(), aliasPath.c_str()) == 0;
}

// ---- tests --------------------------------------------------------------------------------

bool Utils::checkPathisExists(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st);
}

bool Utils::checkPathIsFile(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st) && !S_ISDIR(st.st_mode);
}

bool Utils::checkPathIsDir(const std::string& path) {
    return isDirectory(path);
}

bool Utils::checkPathIsWritable(const std::string& path) {
    return isDirectory(path) && ::access(path.c_str(), W_OK) == 0;
}

bool Utils::checkPathIsReadable(const std::string& path) {
    return isFileSystemPath(path) && ::access(path.c_str(), R_OK) == 0;
}

bool Utils::checkPathIsExecutable(const std::string& path) {
    return isFileSystemPath(path) && ::access(path.c_str(), X_OK) == 0;
}

bool Utils::checkPathIsDeletable(const std::string& path) {
    // Only an item that is there can be deleted (a link counts as itself).
    struct stat item {};
    if (!statItself(path, item)) return false;
    std::string parent = getPathParentPath(path);
    if (parent.empty()) parent = ".";
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return false;
    // In a sticky directory only the owner of the item or of the directory may delete.
    struct stat dir {};
    if (::stat(parent.c_str(), &dir) != 0) return false;
    if (!(dir.st_mode & S_ISVTX) || geteuid() == 0 || dir.st_uid == geteuid()) return true;
    return item.st_uid == geteuid();
}

// ---- temporary paths ----------------------------------------------------------------------

std::string Utils::getATempFilePath(const std::optional<std::string>& tail) {
    // The token and the tail make one name directly in the temporary folder: a tail that
    // holds a separator, a NUL or a control character has them escaped (safePathComponent),
    // so it never names a sub-path or steps out. No tail is an empty one.
    return path_get_tempDir() + safePathComponent(uniqueToken() + "_" + tail.value_or(""));
}

std::string Utils::pri_getTmpFilePath(const std::string& pattern) {
    const std::string fills[] = {path_get_tempDir(), uniqueToken()};
    std::string result;
    std::size_t from = 0;
    for (const auto& fill : fills) {
        const std::size_t at = pattern.find("%@", from);
        if (at == std::string::npos) break;
        result += pattern.substr(from, at - from) + fill;
        from = at + 2;
    }
    return result + pattern.substr(from);
}

// ---- path pieces --------------------------------------------------------------------------

std::string Utils::getFileName(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Utils::getFileExt(const std::string& path) {
    const std::string name = getFileName(path);
    const std::size_t dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Utils::getFileNameWithoutExt(const std::string& path) {
    const std::string name = getFileName(path);
    return name.substr(0, extensionDot(name));
}

std::string Utils::getPathParentPath(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return withoutTrailingSeparators(trimmed.substr(0, slash));
}

}  // namespace oriole
