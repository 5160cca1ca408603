#include "core/UtilTool.h"

#include "core/ValueConv.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace oriole {

std::optional<nlohmann::json> UtilTool::getDicFromJsonFile(const std::string& path) {
    try {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return std::nullopt;
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        auto dictionary = nlohmann::json::object();
        for (auto& [key, value] : parsed.items())
            if (!value.is_null()) dictionary[key] = std::move(value);
        return dictionary;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool UtilTool::isContainKey(const std::string& key, const nlohmann::json* dictionary) {
    if (!dictionary || dictionary->is_null()) return false;
    if (!dictionary->is_object())
        throw BadValue("cannot look up key '" + key + "' in a value of type " +
                       dictionary->type_name());
    return dictionary->contains(key);
}

}  // namespace oriole
