#include "core/files/FileTree.h"

#include "core/files/FilePath.h"
#include "core/files/PathTests.h"
#include "core/runtime/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace oriole::files {
namespace {

namespace fs = std::filesystem;

bool nothingAt(const std::string& path) {
    struct stat st {};
    return path.empty() || ::lstat(path.c_str(), &st) != 0;
}

// Empties the directory open at `dirFd` (which this call closes), entry by entry in listing
// order. Every step works relative to an open directory and never follows a symbolic link,
// so an entry swapped for a link meanwhile cannot lead the removal out of the tree.
void emptyDirectory(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = ::dirfd(dir);
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) emptyDirectory(child);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

bool removeFile(const std::string& path) {
    if (!path.empty() && !isFileSystemPath(path)) return false;
    if (nothingAt(path)) return true;
    if (!namesItemOfItsOwn(path)) return false;
    const std::string item = itemPathOf(path);
    struct stat st {};
    if (::lstat(item.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(item.c_str());
    return nothingAt(item);
}

bool removeTree(const std::string& path) {
    if (!path.empty() && !isFileSystemPath(path)) return false;
    if (nothingAt(path)) return true;
    if (!namesItemOfItsOwn(path)) return false;
    const std::string item = itemPathOf(path);
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) return removeFile(item);
    const int fd = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) emptyDirectory(fd);
    ::rmdir(item.c_str());
    return nothingAt(item);
}

std::uint64_t itemSize(const std::string& path, SizeMeasure measure) {
    struct stat st {};
    if (!isFileSystemPath(path) || ::lstat(path.c_str(), &st) != 0) return 0;
    if (measure == SizeMeasure::OnDisk) return static_cast<std::uint64_t>(st.st_blocks) * 512u;
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u;
}

std::uint64_t totalSize(const std::string& path, SizeMeasure measure) {
    if (!pathExists(path)) return 0;
    if (!pathIsDirectory(path)) return itemSize(path, measure);
    std::uint64_t total = 0;
    try {
        // Links to directories are not descended into; each entry is measured as itself.
        std::error_code ec;
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied,
                                            ec);
        if (ec) throw fs::filesystem_error("cannot list", path, ec);
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) throw fs::filesystem_error("cannot list", path, ec);
            // The directory path joined with the relative entry path by one separator.
            const std::string entry = it->path().string();
            if (!pathIsDirectory(entry)) total += itemSize(entry, measure);
        }
    } catch (const std::exception& e) {
        log::error("Error: {}", e.what());
    }
    return total;
}

}  // namespace oriole::files
