/*
 * Reads configuration files defensively and reports each failure as a FileProblem and a phrase
 * meant to follow the path. readRegularFile opens the path without blocking, checks the type and
 * size of the opened descriptor, then reads in chunks while holding to the byte limit.
 * readJsonFile builds on it: it hashes the text, then checks UTF-8, then nesting depth, and only
 * then parses. Each step stops at the first problem it finds. isRegularFile is a separate
 * stat-based test.
 */
#include "core/config/ConfigFile.h"

#include "core/files/FileDescriptor.h"
#include "core/files/FilePath.h"
#include "core/script/JsonText.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oriole {

FileRead readRegularFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    if (!isFileSystemPath(path)) {
        result.problem = FileProblem::Missing;
        result.error = "names no file";
        return result;
    }
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // ENOENT and ENOTDIR both mean nothing is at the path. Any other open failure, such as a
        // permission error, counts as Unreadable.
        result.problem =
            errno == ENOENT || errno == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable;
        result.error = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    struct stat st {};
    // The type and size come from the descriptor already open, not from a second lookup of the
    // path.
    if (::fstat(fd.get(), &st) != 0) {
        result.problem = FileProblem::Unreadable;
        result.error = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.problem = FileProblem::Directory;
        result.error = "is a directory";
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.problem = FileProblem::NotRegular;
        result.error = "is not a regular file";
        return result;
    }
    // This checks the size before any byte is read. A negative st_size is refused outright.
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > maxBytes) {
        result.problem = FileProblem::TooLarge;
        result.error = "is larger than " + std::to_string(maxBytes) + " bytes";
        return result;
    }
    // The file may grow while it is read; never more than the limit is kept.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.problem = FileProblem::Unreadable;
            result.error = std::string("cannot be read: ") + std::strerror(errno);
            return result;
        }
        if (n == 0) break;
        // bytes.size() never exceeds maxBytes here, so the subtraction cannot wrap. With maxBytes
        // 10 and a file that grew to 12 bytes, one read of 12 gives 12 > 10 - 0, which answers
        // TooLarge rather than a cut-off text.
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
            result.problem = FileProblem::TooLarge;
            result.error = "is larger than " + std::to_string(maxBytes) + " bytes";
            return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    result.bytes = std::move(bytes);
    return result;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // The path is checked first because c_str would cut a path with a NUL byte short and name a
    // different file.
    return isFileSystemPath(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

JsonFileRead readJsonFile(const std::string& path, std::size_t maxBytes) {
    JsonFileRead result;
    FileRead file = readRegularFile(path, maxBytes);
    if (!file.bytes) {
        result.problem = file.problem;
        result.error = std::move(file.error);
        return result;
    }
    const std::string& text = *file.bytes;
    // The hash is taken before any validation, so even text refused below carries a hash that
    // identifies its content.
    result.textHash = std::hash<std::string>{}(text);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        result.problem = FileProblem::NotUtf8;
        result.error = "is not UTF-8 text";
        return result;
    }
    // Depth is checked before parsing, so over-deep text is refused without being handed to the
    // parser.
    if (!jsonNestingWithin(text)) {
        result.problem = FileProblem::TooDeep;
        result.error = "is nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return result;
    }
    result.value = parseJsonWithin(text, result.parseError);
    if (!result.value) {
        result.problem = FileProblem::NotJson;
        result.error = "is not JSON text: " + result.parseError;
    }
    return result;
}

}  // namespace oriole
