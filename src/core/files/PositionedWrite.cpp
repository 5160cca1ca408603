/*
 * Does the file side of script writes and reads with POSIX calls on descriptors held in
 * FileDescriptor. A script offset becomes a byte position through positionOf. truncateFileAt,
 * probeWritable and writeOnce each open the path anew, so the steps share nothing but the path.
 * bytesOfNumbers builds payloads, and readRegularFile reads a whole regular file, checking its
 * type on the open descriptor.
 */
#include "core/files/PositionedWrite.h"

#include "core/files/FileDescriptor.h"
#include "core/files/FilePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace oriole::files {
namespace {

std::string systemError(int code) {
    return std::strerror(code);
}

// Opens without following the caller into a wait: FIFOs and devices answer at once.
int openForWriting(const std::string& path, int flags, mode_t mode) {
    int fd;
    // O_NONBLOCK makes opening a FIFO with no reader fail with ENXIO, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; an interrupted open is retried.
    do fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::uint64_t positionOf(double offset) {
    if (!std::isfinite(offset) || offset <= 0) return 0;
    constexpr double kLargest = static_cast<double>(std::numeric_limits<off_t>::max());
    // The largest off_t rounds up as a double, so this clamp keeps the result within off_t for
    // later casts. Examples: 2.9 gives 2, while -3 and NaN give 0.
    if (offset >= kLargest) return static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    return static_cast<std::uint64_t>(offset);
}

bool truncateFileAt(const std::string& path, std::uint64_t offset) {
    if (!isFileSystemPath(path)) return false;
    struct stat info {};
    // stat follows links, and a target that is not a regular file is refused before any open
    // touches it.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const FileDescriptor file(openForWriting(path, 0, 0));
    if (file.get() < 0) return false;
    // The path may have been replaced between the two looks: cut only a regular file.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (::ftruncate(file.get(), static_cast<off_t>(offset)) != 0) return false;
    ::fsync(file.get());
    return true;
}

std::optional<std::string> probeWritable(const std::string& path) {
    if (path.empty()) return systemError(ENOENT);
    // Answered without a system call, because c_str would end at the NUL and name another path.
    if (path.find('\0') != std::string::npos) return systemError(EINVAL);
    // There is no O_TRUNC, so existing content stays; the umask reduces the 0600 mode.
    const FileDescriptor file(openForWriting(path, O_CREAT, 0600));
    if (file.get() < 0) return systemError(errno);
    return std::nullopt;
}

WriteOutcome writeOnce(const std::string& path, std::string_view payload, bool append) {
    WriteOutcome outcome;
    if (!isFileSystemPath(path)) return outcome;
    const FileDescriptor file(openForWriting(path, O_CREAT | (append ? O_APPEND : O_TRUNC), 0666));
    if (file.get() < 0) return outcome;
    outcome.opened = true;
    // A short count is reported as it is, not retried.
    outcome.count = ::write(file.get(), payload.data(), payload.size());
    return outcome;
}

std::string bytesOfNumbers(const nlohmann::json& numbers) {
    if (!numbers.is_array()) throw std::invalid_argument("data is not an array of numbers");
    std::string bytes;
    bytes.reserve(numbers.size());
    for (const auto& element : numbers) {
        if (element.is_boolean()) {
            bytes.push_back(element.get<bool>() ? 1 : 0);
        } else if (element.is_number_integer()) {
            // Signed values go through uint64 in two's complement before the low byte is kept: -1
            // gives 255, and 300 gives 44.
            bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(
                element.is_number_unsigned()
                    ? element.get<std::uint64_t>()
                    : static_cast<std::uint64_t>(element.get<std::int64_t>()))));
        } else if (element.is_number_float()) {
            // Example: -1.5 truncates to -1, fmod keeps -1, and adding 256 gives 255. An infinity
            // turns into NaN through fmod and becomes 0.
            double whole = std::fmod(std::trunc(element.get<double>()), 256.0);
            if (!std::isfinite(whole)) whole = 0;
            if (whole < 0) whole += 256.0;
            bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(whole)));
        } else {
            throw std::invalid_argument("data is not an array of numbers");
        }
    }
    return bytes;
}

bool namesFile(const std::string& path) {
    if (!isFileSystemPath(path)) return false;
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return false;
    struct stat info {};
    // stat follows links, so a link to a directory is refused, while a missing item counts as
    // nameable.
    return ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

std::optional<std::string> readRegularFile(const std::string& path, std::string* error,
                                           std::uint64_t largest) {
    auto fail = [&](int code) -> std::optional<std::string> {
        if (error) *error = systemError(code);
        return std::nullopt;
    };
    if (path.empty()) return fail(ENOENT);
    if (path.find('\0') != std::string::npos) return fail(EINVAL);
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    const FileDescriptor file(fd);
    if (file.get() < 0) return fail(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(errno);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    // The type is checked on the descriptor just opened, so the path cannot be swapped between the
    // check and the read.
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    if (static_cast<std::uint64_t>(info.st_size) > largest) return fail(EFBIG);
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        // A file that grows while it is read is read up to the limit.
        if (done == content.size()) {
            // Example: limit 10 and a file stated at 8 that grew to 12. The buffer grows to 10 and
            // fills, then the one-byte probe finds more, giving EFBIG.
            if (done >= largest) {
                char more = 0;
                ssize_t extra;
                do extra = ::read(file.get(), &more, 1);
                while (extra < 0 && errno == EINTR);
                if (extra < 0) return fail(errno);
                if (extra > 0) return fail(EFBIG);
                break;
            }
            content.resize(std::min<std::uint64_t>(done + 65536, largest));
        }
        const ssize_t got = ::read(file.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return content;
}

}  // namespace oriole::files
