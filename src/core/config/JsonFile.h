// JSON object files read as dictionaries, and the present-key rule of option dictionaries.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace oriole {

/// Loads a JSON object file as a dictionary: the path must name a regular file of at most
/// kMaxConfigFileBytes, the bytes must be UTF-8 JSON text nested at most kMaxJsonNesting
/// deep whose top level is an object. Top-level null values are dropped. Anything else
/// answers nullopt; a device file, an oversized or an over-deep one is also logged, and text
/// that is no JSON, or not an array or object, is logged once for each content it has had.
std::optional<nlohmann::json> jsonDictionaryFromFile(const std::string& path);

/// Present-key rule: the dictionary exists and holds the key. A dictionary that is not an
/// object (a list, a text) holds no key; the fault is logged.
bool dictionaryHasKey(const std::string& key, const nlohmann::json* dictionary);

}  // namespace oriole
