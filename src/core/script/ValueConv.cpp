/*
 * Converts loosely typed JSON values into booleans, integers, floating values and texts, accepting
 * numbers and texts in place of one another. For arrays, objects, null or any other shape with no
 * reading, it raises BadValue through fail. describe and describeLeniently render values for log
 * lines. readKeyOrDefault turns the conversion errors raised here, or by the JSON library, into
 * one logged line so that the caller's default survives.
 */
#include "core/script/ValueConv.h"

#include "core/runtime/Log.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace oriole {
namespace {

// Because fail never returns, each converter can end with it in place of a return statement.
[[noreturn]] void fail(const std::string& what, const nlohmann::json& value, const char* as) {
    throw BadValue(what + " of type " + value.type_name() + " cannot be read as " + as);
}

std::string_view trimmedLeft(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return std::string_view(text).substr(i);
}

}  // namespace

bool boolValue(const nlohmann::json& value, const std::string& what) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        // After leading blanks, one sign and all leading zeros are dropped, and then the first
        // remaining character decides. So "-007" gives true, "000" gives false, and "0.5" gives
        // false because '.' then comes first.
        auto text = trimmedLeft(value.get_ref<const std::string&>());
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
        while (!text.empty() && text[0] == '0') text.remove_prefix(1);
        if (text.empty()) return false;
        const char c = text[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    fail(what, value, "a boolean");
}

std::int64_t integerValue(const nlohmann::json& value, const std::string& what) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        // Truncated toward zero; beyond the integer range it stays at the range's end.
        const double d = value.get<double>();
        // 2^63 itself is already beyond the int64 range, so it clamps to the maximum, and NaN and
        // the infinities read as 0. For example, -2.9 gives -2.
        if (!std::isfinite(d)) return 0;
        if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
        if (d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (value.is_string()) {
        const std::string text(trimmedLeft(value.get_ref<const std::string&>()));
        // strtoll reads the leading digits and stops at the first other character, so "12abc"
        // gives 12 and "abc" gives 0; strtoll clamps an out-of-range value.
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    fail(what, value, "an integer");
}

std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what) {
    // Unsigned values are returned as stored; everything else goes through integerValue, so -1
    // becomes 2^64 - 1.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    return static_cast<std::uint64_t>(integerValue(value, what));
}

double doubleValue(const nlohmann::json& value, const std::string& what) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text(trimmedLeft(value.get_ref<const std::string&>()));
        return std::strtod(text.c_str(), nullptr);
    }
    fail(what, value, "a number");
}

std::string textValue(const nlohmann::json& value, const std::string& what) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    // Numbers render as compact JSON, so 1.5 becomes "1.5".
    if (value.is_number()) return value.dump();
    fail(what, value, "a text");
}

std::string describe(const nlohmann::json* value) {
    if (!value || value->is_null()) return "(null)";
    // A top-level text is returned without dumping, so dump can only throw for text that is not
    // UTF-8 nested inside an array or object.
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

std::string describeLeniently(const nlohmann::json* value) {
    try {
        // Only JSON exceptions are caught here, and dumping with replace substitutes the bad bytes
        // instead of throwing.
        return describe(value);
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be rendered strictly; replace the bad bytes.
        return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

bool readKeyOrDefault(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const BadValue& e) {
        log::error("{}; the default applies", e.what());
    } catch (const nlohmann::json::exception& e) {
        log::error("{}; the default applies", e.what());
    }
    return false;
}

const nlohmann::json& arrayElement(const nlohmann::json& value, std::size_t index,
                                   const std::string& what) {
    if (!value.is_array()) fail(what, value, "an array");
    // An index equal to the size is out of range: an array of 3 accepts 0 to 2.
    if (index >= value.size())
        throw BadValue(what + ": index " + std::to_string(index) + " beyond bounds [0 .. " +
                       std::to_string(value.size()) + ")");
    return value[index];
}

}  // namespace oriole
