// JSON text operations shared by the shell: compact serialisation of native values and
// parsing of JSON text.
//
// Native values are nlohmann::json; a native date is written {"$date": milliseconds since
// 1970} and native data is a binary value. Neither has a JSON form.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace oriole {

/// Whether `value` is a native date ({"$date": number} and nothing else).
bool isNativeDate(const nlohmann::json& value);

/// Whether every value inside `value` has a JSON form: no date, no binary data, no text that
/// is not UTF-8, no infinite or NaN number.
bool hasJSONForm(const nlohmann::json& value);

/// Compact JSON text: no pretty printing, "/" and non-ASCII characters as they are. nullopt
/// when a contained value has no JSON form.
std::optional<std::string> JSONString(const nlohmann::json& value);

/// Parses UTF-8 JSON text whose top level is an array or an object. Logs "jsonObj = %@" with
/// the result on every call and, on failure, "NSString JSONObject error: %@" first.
std::optional<nlohmann::json> JSONObject(const std::string& text);

}  // namespace oriole
