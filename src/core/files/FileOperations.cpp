#include "core/files/FileOperations.h"

#include "core/Utils.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

bool nothingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0;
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

// Copies `source` (a link as the link) to `destination`, where nothing may exist. `made`
// tells whether the destination was created, so a failed copy can take it away again.
bool copyTree(GFile* source, GFile* destination, GErrorPtr& error, bool& made) {
    GObjectPtr<GFileInfo> info(g_file_query_info(source, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                 G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                                 GErrorOut(error)));
    if (!info) return false;
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY) {
        const bool copied = g_file_copy(source, destination, kCopyFlags, nullptr, nullptr, nullptr,
                                        GErrorOut(error));
        // Only an existing destination is not this copy's work.
        made = copied || !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS);
        return copied;
    }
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
        if (!copyTree(from.get(), to.get(), error, childMade)) return false;
    }
    // The directory's own permissions and times last, so a read-only one is filled first. A
    // directory whose attributes cannot all be set is still a complete copy.
    g_file_copy_attributes(source, destination, kCopyFlags, nullptr, nullptr);
    return true;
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
    if (insideItself(from.get(), to.get()))
        return fail(error, "a directory cannot be copied into itself");
    GErrorPtr failure;
    bool made = false;
    if (copyTree(from.get(), to.get(), failure, made)) return true;
    if (made) Utils::sharedInstance().removeDir(destination);
    return fail(error, reasonOf(failure));
}

bool moveItem(const std::string& source, const std::string& destination, std::string* error) {
    if (!isFileSystemPath(source) || !isFileSystemPath(destination))
        return fail(error, "no such path");
    GObjectPtr<GFile> from(g_file_new_for_path(source.c_str()));
    GObjectPtr<GFile> to(g_file_new_for_path(destination.c_str()));
    GErrorPtr failure;
    const auto flags = static_cast<GFileCopyFlags>(kCopyFlags | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
    if (g_file_move(from.get(), to.get(), flags, nullptr, nullptr, nullptr, GErrorOut(failure)))
        return true;
    // Another file system: a whole copy first, and only then the source goes.
    if (!g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) &&
        !g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE))
        return fail(error, reasonOf(failure));
    if (!copyItem(source, destination, error)) return false;
    Utils::sharedInstance().removeDir(source);
    if (!nothingAt(source)) return fail(error, "the source could not be removed after copying");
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
    GErrorPtr failure;
    if (g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0666, GErrorOut(failure)))
        return true;
    return fail(error, reasonOf(failure));
}

}  // namespace oriole::files
