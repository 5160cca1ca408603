// Text encodings by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriole {

/// A text encoding chosen by name: the platform identifier kept as the interface, and the
/// charset name to hand to iconv / g_convert. NEXTSTEP, Adobe Symbol and the non-lossy ASCII
/// form have no iconv converter; their charset names are conventional labels only.
struct TextEncoding {
    std::uint64_t identifier;
    std::string charset;

    bool operator==(const TextEncoding&) const = default;
};

/// The encoding a name stands for (trimmed, case-insensitive); UTF-8 for an unknown or empty
/// name and for none.
TextEncoding encodingNamed(const std::optional<std::string>& name);

/// The encoding a platform identifier stands for; none for an identifier it does not know.
std::optional<TextEncoding> encodingWithIdentifier(std::uint64_t identifier);

/// `bytes` read as text in `encoding`, as UTF-8. None when they are not text in that encoding
/// or the encoding has no converter here.
std::optional<std::string> decodeText(std::string_view bytes, const TextEncoding& encoding);

}  // namespace oriole
