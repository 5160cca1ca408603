/*
 * Computes a hex digest of a file or a text for the page and hands the report to a script
 * callback. The setters store the delegate, passBack and lifecycle under mutex_. callMethod copies
 * the delegate and the callback name under that lock, computes digest() with no lock held, then
 * passes the report to the delegate's taskService if the delegate is still alive. digest() picks a
 * GChecksum type by method name, then streams a file through feedFile or hashes the text in one
 * call.
 */
#include "core/tasks/ChecksumTask.h"

#include "core/files/FileDescriptor.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/script/LibCallbackService.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace oriole {
namespace {

using nlohmann::json;

// Names match exactly and only in lower case; "SHA256" or "md-5" give nullopt and an error report.
std::optional<GChecksumType> checksumType(const std::string& method) {
    if (method == "md5") return G_CHECKSUM_MD5;
    if (method == "sha1") return G_CHECKSUM_SHA1;
    if (method == "sha256") return G_CHECKSUM_SHA256;
    if (method == "sha384") return G_CHECKSUM_SHA384;
    if (method == "sha512") return G_CHECKSUM_SHA512;
    return std::nullopt;
}

// Feeds the file at `path` to `checksum`; answers the bytes read, or the reason it could not.
std::optional<std::uint64_t> feedFile(GChecksum* checksum, const std::string& path,
                                      std::string& error) {
    if (!isFileSystemPath(path)) {
        error = "no file at this path";
        return std::nullopt;
    }
    // O_NONBLOCK keeps open() from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // The type is checked on the open descriptor, so it is the object actually read; directories,
    // devices and FIFOs are rejected here.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return std::nullopt;
    }
    std::uint64_t total = 0;
    static constexpr std::size_t kChunk = 1 << 16;
    std::unique_ptr<guchar[]> buffer(new guchar[kChunk]);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.get(), kChunk);
        // A read interrupted by a signal is retried instead of being reported as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return total;
        g_checksum_update(checksum, buffer.get(), n);
        total += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

std::shared_ptr<BuildInTask> ChecksumTask::getShareInstance() {
    // The static is initialised once even under concurrent first calls, so every caller shares one
    // object and its setters.
    static const std::shared_ptr<BuildInTask> instance = std::make_shared<ChecksumTask>();
    return instance;
}

bool ChecksumTask::respondsTo(TaskOperation) const {
    return true;
}

void ChecksumTask::setMyDelegate(std::weak_ptr<LibCallbackService> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ChecksumTask::setMyPassback(const json& passBack) {
    std::lock_guard lock(mutex_);
    passBack_ = passBack;
}

void ChecksumTask::setMyLifecycle(const std::string& lifecycle) {
    std::lock_guard lock(mutex_);
    lifecycle_ = lifecycle;
}

void ChecksumTask::callMethod(const std::string& method, const std::optional<json>& argv) {
    std::weak_ptr<LibCallbackService> delegate;
    std::string callback;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        // Anything but a string in passBack leaves callback empty.
        if (passBack_.is_string()) callback = passBack_.get<std::string>();
    }
    // Hashing runs outside mutex_, so a long file read never blocks the main-thread setters; a
    // passBack set meanwhile applies only to later calls.
    const json report = digest(method, argv);
    // If the delegate has been released, the report is dropped.
    if (const auto service = delegate.lock())
        service->taskService("ChecksumTask", report, callback);
}

json ChecksumTask::digest(const std::string& method, const std::optional<json>& argv) {
    json report = {{"success", false}, {"method", method}};
    const auto type = checksumType(method);
    if (!type) {
        report["error"] = "unknown method; use md5, sha1, sha256, sha384 or sha512";
        return report;
    }
    const GChecksumPtr checksum(g_checksum_new(*type));
    const json* path =
        argv && argv->is_object() && argv->contains("path") ? &(*argv)["path"] : nullptr;
    const json* text =
        argv && argv->is_object() && argv->contains("text") ? &(*argv)["text"] : nullptr;
    std::uint64_t size = 0;
    // path wins when both keys are present; a path that is not a string falls through to text.
    if (path && path->is_string()) {
        std::string error;
        const auto read = feedFile(checksum.get(), path->get<std::string>(), error);
        if (!read) {
            report["error"] = error;
            return report;
        }
        size = *read;
        report["path"] = *path;
    } else if (text && text->is_string()) {
        const std::string& bytes = text->get_ref<const std::string&>();
        g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                          static_cast<gssize>(bytes.size()));
        // size counts bytes, not characters: a two-byte UTF-8 letter adds 2.
        size = bytes.size();
    } else {
        report["error"] = "the arguments name no file (\"path\") and no text (\"text\")";
        return report;
    }
    report["success"] = true;
    report["digest"] = g_checksum_get_string(checksum.get());
    report["size"] = size;
    return report;
}

}  // namespace oriole
