/*
 * Converts between bytes and Base64 text. Encoding is handed to GLib. Decoding is done here with a
 * 256-entry table built at compile time, which maps each alphabet character to its 6-bit value and
 * every other byte to -1. The decoder packs the 6-bit values into a 24-bit group and emits three
 * bytes for every four accepted characters, so skipped characters never split a group.
 */
#include "core/files/Base64.h"

#include "core/runtime/GlibPtr.h"

#include <glib.h>

#include <array>

namespace oriole {
namespace {

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64EncodedString(std::string_view bytes) {
    // Empty input returns at once, without calling GLib.
    if (bytes.empty()) return {};
    return takeString(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
}

std::string base64EncodedString(const std::vector<std::uint8_t>& data) {
    return base64EncodedString(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::vector<std::uint8_t> dataFromBase64String(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Four characters give three bytes. The extra 2 leaves room for the last partial group.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const int value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, and the top 8 form one byte while the low 4 are
    // dropped. Three characters hold 18 bits, and shifting right by 10 and by 2 gives two bytes,
    // with the uint8_t cast keeping the low 8 bits of each.
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

}  // namespace oriole
