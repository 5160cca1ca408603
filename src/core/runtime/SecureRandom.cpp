/*
 * Draws the requested bytes from getrandom, continuing after short reads and retrying calls a
 * signal interrupted, then writes each byte as two lower-case hex digits, high half first.
 */
#include "core/runtime/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace oriole {

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> drawn(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        const ssize_t n = getrandom(drawn.data() + filled, bytes - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        filled += std::size_t(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : drawn) text += kHex[b >> 4], text += kHex[b & 15];
    return text;
}

}  // namespace oriole
