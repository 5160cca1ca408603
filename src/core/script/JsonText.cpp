/*
 * Checks whether native values can be written as JSON, serialises them compactly, and parses JSON
 * text under a nesting limit. hasJSONForm is the gate for JSONString and isValidJSONObject, and
 * isNativeDate is what makes tagged dates count as having no JSON form. Parsing runs
 * jsonNestingWithin on the raw text before nlohmann sees it. JSONObject adds the array-or-object
 * rule and always logs through logJSONObjectResult.
 */
#include "core/script/JsonText.h"

#include "core/runtime/Log.h"
#include "core/script/FastJson.h"
#include "core/script/ValueConv.h"

#include <glib.h>

#include <cmath>
#include <exception>

namespace oriole {

bool isNativeDate(const nlohmann::json& value) {
    // A date has exactly one member. For example, {"$date":1,"x":2} is an ordinary object.
    if (!value.is_object() || value.size() != 1) return false;
    const auto it = value.find("$date");
    return it != value.end() && it->is_number();
}

bool hasJSONForm(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::boolean:
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return true;
        case nlohmann::json::value_t::number_float:
            // NaN and the infinities have no JSON literal.
            return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::string: {
            // JSON carries NUL as \u0000: any UTF-8 text has a JSON form.
            return isUtf8(value.get_ref<const std::string&>());
        }
        case nlohmann::json::value_t::array:
            for (const auto& element : value)
                if (!hasJSONForm(element)) return false;
            return true;
        case nlohmann::json::value_t::object:
            // A tagged date is an object but is refused here, before its members are checked.
            if (isNativeDate(value)) return false;
            for (const auto& [key, element] : value.items()) {
                // Keys must be valid UTF-8 as well as values.
                if (!isUtf8(key)) return false;
                if (!hasJSONForm(element)) return false;
            }
            return true;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            return false;
    }
    // This is reached only for a type outside the listed enumerators.
    return false;
}

std::optional<std::string> JSONString(const nlohmann::json& value) {
    if (!hasJSONForm(value)) return std::nullopt;
    try {
        // hasJSONForm has already passed, so any throw from the default strict dump gives nullopt.
        return value.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool jsonNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash inside a string skips the next character, so an escaped quote does not
            // end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 1, "[[1]]" fails at the second '['. "[\"[[\"]" counts only depth 1,
            // because the inner brackets sit inside a string.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // A closing bracket too many makes the text invalid; the parser refuses it.
            if (--depth < 0) return true;
        }
    }
    return true;
}

bool jsonValueNestingWithin(const nlohmann::json& value, int limit) {
    if (!value.is_structured()) return true;
    // Scalars pass at any limit, but a container needs at least 1. With limit 1, [[1]] fails on
    // the inner array, matching the text check.
    if (limit <= 0) return false;
    for (const auto& element : value)
        if (!jsonValueNestingWithin(element, limit - 1)) return false;
    return true;
}

std::optional<nlohmann::json> parseJsonWithin(std::string_view text, std::string& error,
                                              int limit) {
    // The cheap scan runs first, so text that is too deep never reaches the parser.
    if (!jsonNestingWithin(text, limit)) {
        error = "nested deeper than " + std::to_string(limit) + " levels";
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<nlohmann::json> JSONObject(const std::string& text) {
    std::optional<nlohmann::json> result;
    std::string error;
    try {
        auto parsed = parseJsonWithin(text, error);
        // A valid scalar top level, such as "42", parses but is refused with kNotArrayOrObject.
        if (parsed && (parsed->is_array() || parsed->is_object()))
            result = std::move(parsed);
        else if (parsed)
            error = kNotArrayOrObject;
    } catch (const std::exception& e) {
        // Catches anything thrown outside the parse itself, such as by the scan.
        error = e.what();
    }
    // The log runs on every call, with a null pointer on failure.
    logJSONObjectResult(result ? &*result : nullptr, error);
    return result;
}

bool isValidJSONObject(const nlohmann::json& value) {
    return (value.is_array() || value.is_object()) && hasJSONForm(value);
}

std::optional<std::string> dictionaryToJSON(const nlohmann::json& dictionary) {
    // There is no hasJSONForm check here, so a date is written as its tagged {"$date":…} object.
    // Only nlohmann's own exceptions give nullopt.
    if (dictionary.is_null() || dictionary.is_discarded()) return std::nullopt;
    try {
        return dictionary.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void logJSONObjectResult(const nlohmann::json* result, const std::string& error) {
    // The error line comes before the result line.
    if (!error.empty()) log::error("NSString JSONObject error: {}", error);
    log::debug("jsonObj = {}", describe(result));
}

}  // namespace oriole
