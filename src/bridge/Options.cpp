/*
 * Builds Options from script arguments or parsed JSON, and implements the typed reads over the
 * held object. Every read goes through find, which treats null as absent. When the options are an
 * operation's argument, find also reports the key to a per-thread record. Lenient reads fall back
 * to empty or zero. textOr, flag and textList pass values to the strict converters textValue and
 * boolValue, together with the key for their errors.
 */
#include "bridge/Options.h"

#include "core/script/FastJson.h"
#include "core/script/ValueConv.h"

#include <cmath>
#include <cstdlib>

namespace oriole::bridge {

Options Options::from(const nlohmann::json& argument) {
    // Only a string argument is parsed. An object or list that is already structured gives no
    // options.
    if (argument.is_string()) return fromText(argument.get_ref<const std::string&>());
    return Options();
}

Options Options::fromObject(const nlohmann::json& values) {
    return values.is_object() ? Options(values) : Options();
}

Options Options::fromText(const std::string& jsonText) {
    nlohmann::json parsed = parseJsonText(jsonText);
    // A parse failure gives a discarded value. Valid JSON that is a list or a number still gives
    // empty options.
    return !parsed.is_discarded() && parsed.is_object() ? Options(std::move(parsed)) : Options();
}

namespace {
// The pointer is per thread, so recording on one thread never collects keys read on another. The
// caller owns the set and must clear the pointer before the set is destroyed.
thread_local std::set<std::string>* readKeys = nullptr;
}

void Options::recordReadsInto(std::set<std::string>* keys) {
    readKeys = keys;
}

void Options::noteRead(const std::string& key) const {
    // Options not marked with asArgument, such as ones built with fromObject, are never recorded.
    if (argument_ && readKeys) readKeys->insert(key);
}

bool Options::contains(const std::string& key) const {
    noteRead(key);
    return values_.contains(key);
}

const nlohmann::json* Options::find(const std::string& key) const {
    noteRead(key);
    const auto it = values_.find(key);
    // A key holding null reads as absent here, while contains still reports it as present.
    return it == values_.end() || it->is_null() ? nullptr : &*it;
}

const nlohmann::json* Options::either(const std::string& wins, const std::string& other) const {
    const nlohmann::json* value = find(wins);
    return value ? value : find(other);
}

std::optional<std::string> Options::text(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> Options::path(const std::string& key) const {
    auto value = text(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

double Options::number(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value) return 0;
    double number = 0;
    if (value->is_number())
        number = value->get<double>();
    else if (value->is_boolean())
        number = value->get<bool>() ? 1 : 0;
    else if (value->is_string())
        number = std::strtod(value->get_ref<const std::string&>().c_str(), nullptr);
    // NaN or infinity, for example from the text "inf", becomes 0.
    return std::isfinite(number) ? number : 0;
}

std::string Options::anyText(const std::string& key) const {
    const nlohmann::json* value = find(key);
    return value ? describe(value) : std::string();
}

std::string Options::textOr(const std::string& key, const std::string& fallback) const {
    const nlohmann::json* value = find(key);
    return value ? textValue(*value, key) : fallback;
}

bool Options::flag(const std::string& key, bool fallback) const {
    const nlohmann::json* value = find(key);
    return value ? boolValue(*value, key) : fallback;
}

std::vector<std::string> Options::textList(const std::string& key) const {
    std::vector<std::string> list;
    const nlohmann::json* value = find(key);
    if (!value) return list;
    if (!value->is_array()) {
        list.push_back(textValue(*value, key));
        return list;
    }
    // Each element's error label is the key followed by " element".
    for (const auto& element : *value) list.push_back(textValue(element, key + " element"));
    return list;
}

}  // namespace oriole::bridge
