// Framing of the bridge socket between the web-process extension and the UI process: each
// message is a 4-byte little-endian length followed by that many bytes of JSON text.
//
// Long texts travel after the JSON rather than inside it, so neither side escapes or parses
// them: the JSON is followed by one NUL byte (JSON text never holds one) and the texts' UTF-8.
// In a request, {"bulk":[i, ...]} names the argument positions (null in "args") the texts
// fill, in order, each as a 4-byte little-endian length and its bytes. In an answer,
// {"bulkResult":true} says the bytes after the NUL are the whole of "result".
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace oriole::bridge {

/// Largest message either side accepts (a larger length prefix is a malformed stream).
inline constexpr std::uint32_t kMaxFrame = 256u * 1024u * 1024u;

/// Arguments and results at least this long (in UTF-16 units or bytes) travel as bulk text.
inline constexpr std::size_t kBulkText = 64 * 1024;

/// A message's JSON and the bulk bytes after it (empty when there are none).
struct BulkMessage {
    std::string_view json;
    std::string_view bulk;
};

inline BulkMessage splitBulk(std::string_view message) {
    const std::size_t nul = message.find('\0');
    if (nul == std::string_view::npos) return {message, {}};
    return {message.substr(0, nul), message.substr(nul + 1)};
}

inline bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline void appendLength(std::string& out, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
}

inline std::string encodeFrame(std::string_view payload) {
    std::string frame;
    frame.reserve(4 + payload.size());
    appendLength(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

inline std::uint32_t decodeLength(const unsigned char* prefix) {
    return std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
           std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
}

/// Blocking send of one message.
inline bool sendFrame(int fd, std::string_view payload) {
    if (payload.size() > kMaxFrame) return false;
    std::string prefix;
    appendLength(prefix, static_cast<std::uint32_t>(payload.size()));
    // Small messages go in one write; large ones are not copied to prepend the length.
    if (payload.size() <= 4096) {
        prefix.append(payload);
        return writeAll(fd, prefix.data(), prefix.size());
    }
    return writeAll(fd, prefix.data(), prefix.size()) &&
           writeAll(fd, payload.data(), payload.size());
}

/// Blocking receive of one message; false on a closed or malformed stream.
inline bool receiveFrame(int fd, std::string& payload) {
    unsigned char prefix[4];
    if (!readAll(fd, reinterpret_cast<char*>(prefix), 4)) return false;
    const std::uint32_t size = decodeLength(prefix);
    if (size > kMaxFrame) return false;
    payload.resize(size);
    return size == 0 || readAll(fd, payload.data(), size);
}

/// Environment/user-data key naming the UI process's bridge socket (abstract namespace).
inline constexpr const char* kSocketNameKey = "socket";

}  // namespace oriole::bridge
