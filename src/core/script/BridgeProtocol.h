// Framing of the bridge socket between the web-process extension and the UI process: each
// message is a 4-byte little-endian length followed by that many bytes of JSON text.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace oriole::bridge {

/// Largest message either side accepts (a larger length prefix is a malformed stream).
inline constexpr std::uint32_t kMaxFrame = 256u * 1024u * 1024u;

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

inline std::string encodeFrame(const std::string& payload) {
    std::string frame(4 + payload.size(), '\0');
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xff);
    frame.replace(4, payload.size(), payload);
    return frame;
}

inline std::uint32_t decodeLength(const unsigned char* prefix) {
    return std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
           std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
}

/// Blocking send of one message.
inline bool sendFrame(int fd, const std::string& payload) {
    const std::string frame = encodeFrame(payload);
    return writeAll(fd, frame.data(), frame.size());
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
