/*
 * Answers what a path names through stat, lstat and access, each behind isFileSystemPath, so a
 * path that check refuses reads as nothing there. Two helpers separate following a final link from
 * looking at the link itself, and every public test builds on one of them or on access; no state
 * is kept between calls.
 */
#include "core/files/PathTests.h"

#include "core/files/FilePath.h"
#include "core/files/PathText.h"

#include <sys/stat.h>
#include <unistd.h>

namespace oriole::files {
namespace {

// Fails for a dangling final link, since stat follows it, so such a link counts as absent.
bool statFollowing(const std::string& path, struct stat& st) {
    return isFileSystemPath(path) && ::stat(path.c_str(), &st) == 0;
}

// lstat stops at a final link, so a dangling link is still found.
bool statItself(const std::string& path, struct stat& st) {
    return isFileSystemPath(path) && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool pathExists(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st);
}

bool pathIsFile(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st) && !S_ISDIR(st.st_mode);
}

bool pathIsDirectory(const std::string& path) {
    struct stat st {};
    return statFollowing(path, st) && S_ISDIR(st.st_mode);
}

bool pathIsWritableDirectory(const std::string& path) {
    // access checks the real user and group ids, not the effective ones.
    return pathIsDirectory(path) && ::access(path.c_str(), W_OK) == 0;
}

bool pathIsReadable(const std::string& path) {
    return isFileSystemPath(path) && ::access(path.c_str(), R_OK) == 0;
}

bool pathIsExecutable(const std::string& path) {
    return isFileSystemPath(path) && ::access(path.c_str(), X_OK) == 0;
}

bool pathIsDeletable(const std::string& path) {
    // Only an item that is there can be deleted (a link counts as itself).
    struct stat item {};
    if (!statItself(path, item)) return false;
    std::string parent = parentPath(path);
    // A bare name such as "notes.txt" has parent "", which stands for the current directory.
    if (parent.empty()) parent = ".";
    // Removing an entry needs write and search rights on the folder holding it.
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return false;
    // In a sticky directory only the owner of the item or of the directory may delete.
    struct stat dir {};
    if (::stat(parent.c_str(), &dir) != 0) return false;
    if (!(dir.st_mode & S_ISVTX) || geteuid() == 0 || dir.st_uid == geteuid()) return true;
    return item.st_uid == geteuid();
}

bool pathIsSymbolicLink(const std::string& path) {
    struct stat st {};
    return statItself(path, st) && S_ISLNK(st.st_mode);
}

bool fileIsEmptyOrMissing(const std::string& path) {
    if (!pathExists(path)) return true;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;
    return st.st_size == 0;
}

}  // namespace oriole::files
