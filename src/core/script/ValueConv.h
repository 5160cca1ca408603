// Reading loosely typed configuration values the way the configuration format defines them:
// numbers and texts convert to booleans, integers and floating values; a value of the wrong
// shape (an array read as a number, a text read as an array) raises BadValue.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace oriole {

class BadValue : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// true/false; numbers are true when non-zero; texts are true when they start (after blanks)
/// with Y, y, T, t or a non-zero digit. Arrays, objects and null raise BadValue.
bool boolValue(const nlohmann::json& value, const std::string& what = "value");
/// Integer conversion; texts read their leading integer (0 when none); floating values truncate.
std::int64_t integerValue(const nlohmann::json& value, const std::string& what = "value");
/// The same read as an unsigned integer (negative values wrap as unsigned conversions do).
std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what = "value");
double doubleValue(const nlohmann::json& value, const std::string& what = "value");
/// A text value; numbers and booleans are rendered; arrays and objects raise BadValue.
std::string textValue(const nlohmann::json& value, const std::string& what = "value");
/// The value as "%@" would render it: texts as they are, null as "(null)", others as JSON.
std::string describe(const nlohmann::json* value);
/// As describe, but a text that is not UTF-8 inside an array or object is rendered with its
/// bad bytes replaced rather than refused.
std::string describeLeniently(const nlohmann::json* value);

/// Runs `read`, which reads one configuration key into a variable holding the key's default.
/// A value of the wrong shape (BadValue, or a JSON type error) logs one error line naming the
/// key and the variable keeps its default. Answers whether the value was read.
bool readKeyOrDefault(const std::function<void()>& read);

/// The element `index` of an array value; raises BadValue when the value is no array or the
/// index is out of range.
const nlohmann::json& arrayElement(const nlohmann::json& value, std::size_t index,
                                   const std::string& what = "value");

}  // namespace oriole
