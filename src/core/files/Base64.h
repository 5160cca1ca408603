// Base64 of RFC 4648 (standard alphabet, "=" padding) for data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oriole {

/// The bytes in Base64, on one line without line breaks.
std::string base64EncodedString(const std::vector<std::uint8_t>& data);
std::string base64EncodedString(std::string_view bytes);

/// Decodes Base64 text. Characters outside the alphabet ("=", spaces, line breaks, anything
/// else) are skipped; a trailing group of 2 or 3 characters gives 1 or 2 bytes, a lone
/// trailing character nothing.
std::vector<std::uint8_t> dataFromBase64String(std::string_view text);

}  // namespace oriole
