// Shared helpers for JSON files and option dictionaries.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace oriole {

class UtilTool {
  public:
    /// Loads a JSON object file as a dictionary: the path must exist and not be a directory,
    /// the bytes must be UTF-8 JSON text whose top level is an object. Top-level null values
    /// are dropped. Anything else answers nullopt.
    static std::optional<nlohmann::json> getDicFromJsonFile(const std::string& path);

    /// Present-key rule: the dictionary exists and holds the key. A dictionary that is not an
    /// object (a list, a text) is a shape fault and raises BadValue.
    static bool isContainKey(const std::string& key, const nlohmann::json* dictionary);
};

}  // namespace oriole
