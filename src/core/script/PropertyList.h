// Property lists as the page's local settings files keep them: JSON objects and arrays written
// as XML property lists, and any property list (XML or binary) read back as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace oriole {

/// The XML property list of a value: objects as dictionaries, arrays, texts as strings, booleans,
/// integers, reals. None for what a property list cannot hold (null, a text that is not UTF-8,
/// nesting deeper than kMaxJsonNesting).
std::optional<std::string> xmlPropertyList(const nlohmann::json& value);

/// The value of a property-list file (XML or binary): dictionaries as objects, arrays, strings,
/// booleans, integers, reals, dates as {"$date": ms}, data as Base64 text. None, with the
/// reason in `error`, for a file that cannot be read or holds no property list; files larger
/// than 16 MiB or nested deeper than kMaxJsonNesting are refused unread.
std::optional<nlohmann::json> readPropertyListFile(const std::string& path, std::string& error);

}  // namespace oriole
