// JSON text operations shared by the shell: compact serialisation of native values and
// parsing of JSON text.
//
// Native values are nlohmann::json; a native date is written {"$date": milliseconds since
// 1970} and native data is a binary value. Neither has a JSON form.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace oriole {

/// The deepest nesting of arrays and objects the shell accepts in JSON it reads. Values are
/// copied, compared and serialised recursively; far deeper ones would overflow the stack.
inline constexpr int kMaxJsonNesting = 512;

/// Whether the arrays and objects of JSON text nest at most `limit` deep (brackets inside
/// strings do not count). Runs in one pass without parsing, so it is safe on any text.
bool jsonNestingWithin(std::string_view text, int limit = kMaxJsonNesting);

/// Whether a value's arrays and objects nest at most `limit` deep; never recurses deeper than
/// `limit` itself.
bool jsonValueNestingWithin(const nlohmann::json& value, int limit = kMaxJsonNesting);

/// Parses JSON text of any top-level kind when it nests at most `limit` deep; otherwise
/// nullopt, with `error` saying why ("nested deeper than 512 levels", or the parse error).
std::optional<nlohmann::json> parseJsonWithin(std::string_view text, std::string& error,
                                              int limit = kMaxJsonNesting);

/// Whether `value` is a native date ({"$date": number} and nothing else).
bool isNativeDate(const nlohmann::json& value);

/// Whether every value inside `value` has a JSON form: no date, no binary data, no text that
/// is not UTF-8, no infinite or NaN number.
bool hasJSONForm(const nlohmann::json& value);

/// Whether the value can be serialised as JSON text: an array or object whose contents all
/// have a JSON form.
bool isValidJSONObject(const nlohmann::json& value);

/// The value as compact JSON text, as nlohmann writes it; nullopt for null and for values it
/// cannot write (text that is not UTF-8).
std::optional<std::string> dictionaryToJSON(const nlohmann::json& dictionary);

/// Compact JSON text: no pretty printing, "/" and non-ASCII characters as they are. nullopt
/// when a contained value has no JSON form.
std::optional<std::string> JSONString(const nlohmann::json& value);

/// Why JSONObject refuses JSON text of another top-level kind.
inline constexpr const char* kNotArrayOrObject =
    "the top level of the JSON text is neither an array nor an object";

/// Parses UTF-8 JSON text whose top level is an array or an object, nested at most
/// kMaxJsonNesting deep. Logs "jsonObj = %@" with the result on every call and, on failure,
/// "NSString JSONObject error: %@" first.
std::optional<nlohmann::json> JSONObject(const std::string& text);

/// The log lines of JSONObject for text parsed elsewhere (a file read with its own limits):
/// "NSString JSONObject error: %@" when `error` is not empty, then "jsonObj = %@".
void logJSONObjectResult(const nlohmann::json* result, const std::string& error);

}  // namespace oriole
