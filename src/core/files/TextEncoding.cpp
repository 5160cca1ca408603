/*
 * Maps encoding names and platform identifiers to charset names through one fixed table, and
 * converts bytes to UTF-8. A name is trimmed and lower-cased, then matched against the table in
 * order. An identifier is matched against the table, then against a short list of 32-bit forms.
 * decodeText checks UTF-8 and ASCII itself and hands every other charset to g_convert.
 */
#include "core/files/TextEncoding.h"

#include "core/runtime/GlibPtr.h"
#include "core/script/FastJson.h"

#include <glib.h>

#include <array>
#include <memory>
#include <utility>

namespace oriole {
namespace {

// One table row: the lowered name a caller may give, its platform identifier, and the charset name
// passed to g_convert.
struct EncodingRow {
    const char* name;
    std::uint64_t identifier;
    const char* charset;
};

// Compared in this order, after trimming and lower-casing the name.
constexpr std::array<EncodingRow, 20> kEncodings{{
    {"ascii", 1, "ASCII"},
    {"nextstep", 2, "NEXTSTEP"},
    {"japaneseeuc", 3, "EUC-JP"},
    {"utf8", 4, "UTF-8"},
    {"isolatin1", 5, "ISO-8859-1"},
    {"symbol", 6, "ADOBE-SYMBOL"},
    {"nonlossyascii", 7, "NONLOSSY-ASCII"},
    {"shiftjis", 8, "SHIFT_JIS"},
    {"isolatin2", 9, "ISO-8859-2"},
    {"unicode", 10, "UTF-16"},
    {"windowscp1251", 11, "CP1251"},
    {"windowscp1252", 12, "CP1252"},
    {"windowscp1253", 13, "CP1253"},
    {"windowscp1254", 14, "CP1254"},
    {"windowscp1250", 15, "CP1250"},
    {"iso2022jp", 21, "ISO-2022-JP"},
    {"macosroman", 30, "MACINTOSH"},
    {"utf16", 10, "UTF-16"},
    {"utf16bigendian", 0x90000100, "UTF-16BE"},
    {"utf16littleendian", 0x94000100, "UTF-16LE"},
}};

bool isBlank(gunichar c) {
    // Besides GLib's white space, the next-line control 0x85 and the space, line and paragraph
    // separator categories count as blank.
    if (g_unichar_isspace(c) || c == 0x85) return true;
    const GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR ||
           type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

// Trims white space and line breaks at both ends and lower-cases; text that is not UTF-8 is
// handled byte-wise with ASCII rules.
std::string normalisedName(const std::string& name) {
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        std::size_t begin = 0, end = name.size();
        while (begin < end && g_ascii_isspace(name[begin])) ++begin;
        while (end > begin && g_ascii_isspace(name[end - 1])) --end;
        std::string lowered = name.substr(begin, end - begin);
        for (char& c : lowered) c = g_ascii_tolower(c);
        return lowered;
    }
    const char* begin = name.c_str();
    const char* end = begin + name.size();
    while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back to the start of the last character, so trimming moves by whole characters.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !isBlank(g_utf8_get_char(last))) break;
        end = last;
    }
    // Example: " UTF8\n" becomes "utf8", which matches identifier 4; "utf-8" matches no row and
    // falls to the default.
    return takeString(g_utf8_strdown(begin, end - begin));
}

}  // namespace

TextEncoding encodingNamed(const std::optional<std::string>& name) {
    if (name) {
        const std::string key = normalisedName(*name);
        for (const auto& row : kEncodings)
            if (key == row.name) return {row.identifier, row.charset};
    }
    return {4, "UTF-8"};
}

std::optional<TextEncoding> encodingWithIdentifier(std::uint64_t identifier) {
    // "unicode" and "utf16" share identifier 10, so the first row, "unicode", answers 10; both
    // carry UTF-16.
    for (const auto& row : kEncodings)
        if (row.identifier == identifier) return TextEncoding{row.identifier, row.charset};
    // Known by number only: the 32-bit Unicode forms.
    static constexpr std::array<std::pair<std::uint64_t, const char*>, 3> kNumberOnly{{
        {0x8c000100, "UTF-32"},
        {0x98000100, "UTF-32BE"},
        {0x9c000100, "UTF-32LE"},
    }};
    for (const auto& [number, charset] : kNumberOnly)
        if (number == identifier) return TextEncoding{number, charset};
    return std::nullopt;
}

std::optional<std::string> decodeText(std::string_view bytes, const TextEncoding& encoding) {
    // The branch is chosen by charset name, not by identifier.
    if (encoding.charset == "UTF-8") {
        // NUL is a character like any other here (GLib's check refuses it).
        if (!isUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    if (encoding.charset == "ASCII") {
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) > 0x7f) return std::nullopt;
        return std::string(bytes);
    }
    // Empty input gives empty text for any charset, even one without a converter.
    if (bytes.empty()) return std::string();
    gsize written = 0;
    GErrorPtr error;
    // With no bytes_read out-parameter, g_convert treats a cut-off trailing sequence as an error;
    // unknown charsets and invalid input also give null.
    std::unique_ptr<char, GFreeDeleter> converted(
        g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                  encoding.charset.c_str(), nullptr, &written, GErrorOut(error)));
    if (!converted) return std::nullopt;
    // The length is passed so that NUL characters decoded from, say, UTF-16 are kept.
    return std::string(converted.get(), written);
}

}  // namespace oriole
