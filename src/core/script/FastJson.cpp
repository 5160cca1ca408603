#include "core/script/FastJson.h"

#include "core/script/JsonText.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>

namespace oriole {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The element's value of type T; the caller has checked the element's type.
template <class T>
T valueOf(const element& value) {
    T out{};
    if (value.get(out) != simdjson::SUCCESS) return T{};
    return out;
}

// Numbers as nlohmann reads them: a non-negative integer is unsigned.
nlohmann::json toJson(const element& value) {
    switch (value.type()) {
        case element_type::ARRAY: {
            nlohmann::json out = nlohmann::json::array();
            simdjson::dom::array array;
            if (value.get(array) == simdjson::SUCCESS)
                for (const element child : array) out.push_back(toJson(child));
            return out;
        }
        case element_type::OBJECT: {
            nlohmann::json out = nlohmann::json::object();
            simdjson::dom::object object;
            // A repeated key keeps its last value, as nlohmann does.
            if (value.get(object) == simdjson::SUCCESS)
                for (const simdjson::dom::key_value_pair field : object)
                    out[std::string(field.key)] = toJson(field.value);
            return out;
        }
        case element_type::INT64: {
            const auto number = valueOf<std::int64_t>(value);
            if (number >= 0) return static_cast<std::uint64_t>(number);
            return number;
        }
        case element_type::UINT64:
            return valueOf<std::uint64_t>(value);
        case element_type::DOUBLE:
            return valueOf<double>(value);
        case element_type::STRING:
            return std::string(valueOf<std::string_view>(value));
        case element_type::BOOL:
            return valueOf<bool>(value);
        case element_type::NULL_VALUE:
            break;
    }
    return nullptr;
}

std::optional<nlohmann::json> parseWithSimdjson(std::string_view text) {
    // nlohmann skips a leading byte-order mark; simdjson does not.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kMaxJsonNesting) != simdjson::SUCCESS) return std::nullopt;
    element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return toJson(root);
}

}  // namespace

nlohmann::json parseJsonText(std::string_view text) {
    if (text.size() >= kLargeJsonText) {
        try {
            if (auto parsed = parseWithSimdjson(text)) return std::move(*parsed);
        } catch (const std::exception&) {
            // Out of memory while converting: nlohmann gets its own try below.
        }
    }
    return nlohmann::json::parse(text, nullptr, false);
}

bool isUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace oriole
