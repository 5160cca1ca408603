#include "core/files/FileOperations.h"

#include "core/files/FilePath.h"
#include "core/files/FileTree.h"
#include "core/runtime/GlibPtr.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace oriole::files {
namespace {

// Links as links; GIO's default attribute set keeps permissions and modification times (all
// metadata, extended attributes included, makes a large copy several times slower).
constexpr auto kCopyFlags = G_FILE_COPY_NOFOLLOW_SYMLINKS;

bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

std::string reasonOf(const GErrorPtr& error) {
    return error && error->message ? error->message : "unknown error";
}

// The canonical path of an existing item, or "".
std::string canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

// Whether `destination` would lie inside the directory `source` (or be it), which a copy
// would then never finish filling.
bool insideItself(GFile* source, GFile* destination) {
    GObjectPtr<GFileInfo> info(g_file_query_info(source, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                 G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                                 nullptr));
    if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY) return false;
    GObjectPtr<GFile> parent(g_file_get_parent(destination));
    if (!parent) return false;
    const std::string from = canonical(takeString(g_file_get_path(source)));
    const std::string into = canonical(takeString(g_file_get_path(parent.get())));
    if (from.empty() || into.empty()) return false;
    return into == from || (into.size() > from.size() && into.starts_with(from) &&
                            (from == "/" || into[from.size()] == '/'));
}

// What a copy took from its source: each entry by name, a directory with what it held, any
// other item with its status as it was just before it was copied. A move removes from its
// source only what this record holds, so an entry that appeared or changed meanwhile stays.
struct Copied {
    bool directory = false;
    struct stat before {};
    std::map<std::string, Copied> children;
};

// Copies `source` (a link as the link) to `destination`, where nothing may exist. `made`
// tells whether the destination was created, so a failed copy can take it away again.
// `record` (when given) receives what was copied.
bool copyTree(GFile* source, GFile* destination, GErrorPtr& error, bool& made, Copied* record) {
    GObjectPtr<GFileInfo> info(g_file_query_info(source, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                 G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                                 GErrorOut(error)));
    if (!info) return false;
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY) {
        if (record) {
            const std::string path = takeString(g_file_get_path(source));
            if (::lstat(path.c_str(), &record->before) != 0 || S_ISDIR(record->before.st_mode)) {
                g_set_error(GErrorOut(error), G_IO_ERROR, G_IO_ERROR_FAILED,
                            "%s changed while it was copied", path.c_str());
                return false;
            }
        }
        const bool copied = g_file_copy(source, destination, kCopyFlags, nullptr, nullptr, nullptr,
                                        GErrorOut(error));
        // Only an existing destination is not this copy's work.
        made = copied || !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS);
        return copied;
    }
    if (record) record->directory = true;
    if (!g_file_make_directory(destination, nullptr, GErrorOut(error))) return false;
    made = true;
    GObjectPtr<GFileEnumerator> children(
        g_file_enumerate_children(source, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, GErrorOut(error)));
    if (!children) return false;
    for (;;) {
        GFileInfo* child = nullptr;  // owned by the enumerator
        if (!g_file_enumerator_iterate(children.get(), &child, nullptr, nullptr, GErrorOut(error)))
            return false;
        if (!child) break;
        const char* name = g_file_info_get_name(child);
        GObjectPtr<GFile> from(g_file_get_child(source, name));
        GObjectPtr<GFile> to(g_file_get_child(destination, name));
        bool childMade = false;
        Copied* childRecord = record ? &record->children[name] : nullptr;
        if (!copyTree(from.get(), to.get(), error, childMade, childRecord)) return false;
    }
    // The directory's own permissions and times last, so a read-only one is filled first. A
    // directory whose attributes cannot all be set is still a complete copy.
    g_file_copy_attributes(source, destination, kCopyFlags, nullptr, nullptr);
    return true;
}

// Copies `source` to `destination` (both paths as GIO names them); on failure takes away
// what it made.
bool copyWhole(GFile* from, GFile* to, std::string* error, Copied* record) {
    if (insideItself(from, to)) return fail(error, "a directory cannot be copied into itself");
    GErrorPtr failure;
    bool made = false;
    if (copyTree(from, to, failure, made, record)) return true;
    if (made) removeTree(takeString(g_file_get_path(to)));
    return fail(error, reasonOf(failure));
}

bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the entry `name` of the directory open at `dirFd`, and everything below it, can be
// removed by this process: each directory on the way lets it write and search, and a sticky
// one holds only entries it owns (or is its own).
bool removable(int dirFd, const char* name) {
    struct stat dir {
    }, item{};
    if (::fstat(dirFd, &dir) != 0 || ::fstatat(dirFd, name, &item, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && dir.st_uid != me && item.st_uid != me) return false;
    if (!S_ISDIR(item.st_mode)) return true;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool all = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (!removable(::dirfd(listing), child.c_str())) {
            all = false;
            break;
        }
    }
    ::closedir(listing);
    return all;
}

// Removes the entry `name` of the directory open at `dirFd` as far as `record` says it was
// copied: a directory only once every entry in it went, anything else only while it is still
// the item that was copied. Never follows a link. Answers whether the entry is gone.
bool removeCopied(int dirFd, const char* name, const Copied& record) {
    struct stat now {};
    if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!record.directory) {
        if (S_ISDIR(now.st_mode) || !sameItem(now, record.before)) return false;
        return ::unlinkat(dirFd, name, 0) == 0;
    }
    if (!S_ISDIR(now.st_mode)) return false;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool all = true;
    for (const auto& [child, childRecord] : record.children)
        all = removeCopied(fd, child.c_str(), childRecord) && all;
    ::close(fd);
    return all && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

// Runs `work` with the directory holding `path` open and the last name of `path` (an
// absolute path without "." or ".." steps and without trailing "/").
template <typename Work>
bool inParent(const std::string& path, Work work) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = work(fd, path.c_str() + slash + 1);
    ::close(fd);
    return done;
}

void collect(int dirFd, const std::string& prefix, const std::string& needle,
             std::vector<std::string>& found) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        if (relative.find(needle) != std::string::npos) found.push_back(relative);
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            directory = ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode);
        }
        if (!directory) continue;
        const int child =
            ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) collect(child, relative, needle, found);
    }
    ::closedir(dir);
}

}  // namespace

bool copyItem(const std::string& source, const std::string& destination, std::string* error) {
    if (!isFileSystemPath(source) || !isFileSystemPath(destination))
        return fail(error, "no such path");
    GObjectPtr<GFile> from(g_file_new_for_path(source.c_str()));
    GObjectPtr<GFile> to(g_file_new_for_path(destination.c_str()));
    return copyWhole(from.get(), to.get(), error, nullptr);
}

bool moveItem(const std::string& source, const std::string& destination, std::string* error) {
    if (!isFileSystemPath(source) || !isFileSystemPath(destination))
        return fail(error, "no such path");
    if (!namesItemOfItsOwn(source)) return fail(error, "the source names no item of its own");
    // GIO names the item lexically ("w/link/" is the link "w/link"); every step below works
    // on that same name, so what is removed is what was copied.
    GObjectPtr<GFile> from(g_file_new_for_path(itemPathOf(source).c_str()));
    GObjectPtr<GFile> to(g_file_new_for_path(destination.c_str()));
    GErrorPtr failure;
    const auto flags = static_cast<GFileCopyFlags>(kCopyFlags | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
    if (g_file_move(from.get(), to.get(), flags, nullptr, nullptr, nullptr, GErrorOut(failure)))
        return true;
    if (!g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) &&
        !g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE))
        return fail(error, reasonOf(failure));

    // Another file system: a whole copy first, and only then the source goes, entry by entry
    // as the copy recorded it. A source that could not be removed whole is not copied at all.
    const std::string item = takeString(g_file_get_path(from.get()));
    if (!inParent(item, [](int dirFd, const char* name) { return removable(dirFd, name); }))
        return fail(error, "the source cannot be removed, so it is not moved");
    Copied copied;
    if (!copyWhole(from.get(), to.get(), error, &copied)) return false;
    if (!inParent(item,
                  [&](int dirFd, const char* name) { return removeCopied(dirFd, name, copied); }))
        return fail(error, "the source changed while it was moved; what changed is still there");
    return true;
}

std::vector<std::string> subpathsContaining(const std::string& dir, const std::string& needle) {
    std::vector<std::string> found;
    if (!isFileSystemPath(dir)) return found;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) collect(fd, "", needle, found);
    return found;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    if (!isFileSystemPath(path)) return fail(error, "no such path");
    // A file's path ends in its name: "dir/" or "link/." would have the temporary file made
    // in whatever the step leads to.
    if (itemPathOf(path) != path || !namesItemOfItsOwn(path))
        return fail(error, "cannot write " + path + ": it names no file");
    GErrorPtr failure;
    if (g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0666, GErrorOut(failure)))
        return true;
    // GLib's message names the temporary file it wrote first; the caller knows only `path`.
    // Its last part is the system's reason ("No such file or directory").
    const std::string message = reasonOf(failure);
    const auto colon = message.rfind(": ");
    const std::string why = colon == std::string::npos ? message : message.substr(colon + 2);
    return fail(error, "cannot write " + path + ": " + why);
}

}  // namespace oriole::files
