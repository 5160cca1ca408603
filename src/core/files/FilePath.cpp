/*
 * Works on the path text alone and never asks the file system: itemPathOf strips trailing steps,
 * namesItemOfItsOwn judges what is left, and safePathComponent escapes a name byte by byte and,
 * when it is too long, cuts it and appends a hash of the original name.
 */
#include "core/files/FilePath.h"

#include "core/runtime/Digest.h"

#include <glib.h>

namespace oriole {
namespace {

constexpr std::size_t kMaxComponentBytes = 255;
constexpr std::size_t kHashDigits = 16;

bool needsEscape(unsigned char c) {
    return c == '/' || c < 0x20 || c == 0x7F;
}

void appendEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

std::string sha256Prefix(std::string_view bytes, std::size_t digits) {
    return hexDigest(G_CHECKSUM_SHA256, bytes).substr(0, digits);
}

}  // namespace

std::string itemPathOf(std::string_view path) {
    std::string_view rest = path;
    for (;;) {
        // The size guard keeps a lone "/" as the root: "//" loses one slash and then stops at "/".
        if (rest.size() > 1 && rest.back() == '/') {
            rest.remove_suffix(1);
        } else if (rest.size() > 1 && rest.ends_with("/.")) {
            rest.remove_suffix(1);  // the "/" left goes at the next turn
        } else {
            break;
        }
    }
    return std::string(rest);
}

bool namesItemOfItsOwn(std::string_view path) {
    const std::string item = itemPathOf(path);
    if (item.empty() || item == "/" || item == ".") return false;
    const std::size_t slash = item.rfind('/');
    const std::string_view last = slash == std::string::npos
                                      ? std::string_view(item)
                                      : std::string_view(item).substr(slash + 1);
    return last != "..";
}

std::string safePathComponent(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c))
            appendEscape(safe, c);
        else
            safe += ch;
    }
    if (safe.empty()) return "%";
    if (safe == ".") return "%2E";
    if (safe == "..") return "%2E%2E";
    if (safe.size() <= kMaxComponentBytes) return safe;

    // 255 - 1 - 16 = 238 bytes, leaving room for "~" and the hash digits: a name of 300 "a" bytes
    // gives 238 "a", then "~", then 16 hex digits, 255 bytes in all.
    std::size_t keep = kMaxComponentBytes - 1 - kHashDigits;
    // Never half a UTF-8 character (continuation bytes are 10xxxxxx) ...
    while (keep > 0 && (static_cast<unsigned char>(safe[keep]) & 0xC0) == 0x80) --keep;
    // ... nor half an escape.
    for (std::size_t back = 1; back <= 2 && back <= keep; ++back)
        if (safe[keep - back] == '%') {
            // With "%" at index 236 and keep at 238, safe[236] is found at back 2, so keep becomes
            // 236 and the partial "%0" is dropped.
            keep -= back;
            break;
        }
    // The hash is taken of the raw name, not of the escaped text.
    return safe.substr(0, keep) + "~" + sha256Prefix(name, kHashDigits);
}

}  // namespace oriole
