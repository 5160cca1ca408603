#include "core/identity/ApplicationId.h"

#include "core/runtime/Digest.h"

#include <gio/gio.h>

namespace oriole {
namespace {

constexpr std::size_t kMaxBusName = 255;
constexpr std::size_t kHashDigits = 32;
constexpr std::string_view kHashMark = "_H";

bool isOwnId(const std::string& id) {
    return g_application_id_is_valid(id.c_str()) && g_dbus_is_name(id.c_str()) &&
           !g_dbus_is_unique_name(id.c_str());
}

std::string escapedByte(unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (g_ascii_isalnum(c)) return std::string(1, static_cast<char>(c));
    return {'_', kHex[c >> 4], kHex[c & 0x0F]};
}

std::string sha256Prefix(std::string_view bytes, std::size_t digits) {
    return hexDigest(G_CHECKSUM_SHA256, bytes).substr(0, digits);
}

}  // namespace

std::string busApplicationId(std::string_view bundleId) {
    const std::string whole(bundleId);
    // A NUL would cut the text short: such an identifier is never its own id. Nor is one in
    // the escaped ids' own range, which keeps every escaped id for the one identifier it
    // was made from.
    if (whole.find('\0') == std::string::npos && isOwnId(whole) &&
        !whole.starts_with(kEscapedApplicationIdPrefix))
        return whole;

    std::string id(kEscapedApplicationIdPrefix);
    for (const char c : bundleId) id += escapedByte(static_cast<unsigned char>(c));
    if (id.size() <= kMaxBusName) return id;

    const std::size_t room = kMaxBusName - kHashMark.size() - kHashDigits;
    id.assign(kEscapedApplicationIdPrefix);
    for (const char c : bundleId) {
        const std::string piece = escapedByte(static_cast<unsigned char>(c));
        if (id.size() + piece.size() > room) break;
        id += piece;
    }
    return id + std::string(kHashMark) + sha256Prefix(bundleId, kHashDigits);
}

}  // namespace oriole
