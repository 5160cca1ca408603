// Parsing of large JSON texts. Texts a page hands over in one argument can be hundreds of
// megabytes (a file's contents inside an options object); they are parsed with simdjson and
// converted, which is many times faster than parsing them with nlohmann directly. What is
// accepted, and the values it gives, stay exactly nlohmann's: any text simdjson refuses is
// handed to nlohmann to decide.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace oriole {

/// Texts shorter than this are parsed by nlohmann directly.
inline constexpr std::size_t kLargeJsonText = 64 * 1024;

/// The value of JSON text, or a discarded value when it is not JSON.
nlohmann::json parseJsonText(std::string_view text);

/// Whether `text` is well-formed UTF-8 (NUL characters included).
bool isUtf8(std::string_view text);

}  // namespace oriole
