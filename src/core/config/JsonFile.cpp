#include "core/config/JsonFile.h"

#include "core/config/ConfigFile.h"
#include "core/runtime/Log.h"
#include "core/script/JsonText.h"

#include <exception>
#include <mutex>
#include <set>
#include <utility>

namespace oriole {
namespace {

// The configuration is read again at every query, so one broken file would be reported at
// each: it is reported once for each content it has had.
bool firstReport(const std::string& path, std::size_t textHash) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::size_t>> reported;
    const std::lock_guard lock(mutex);
    // Bounded: a long run over many broken texts may report one again, never grow without end.
    if (reported.size() >= 4096) reported.clear();
    return reported.emplace(path, textHash).second;
}

// The parser's message without its exception id: "parse error at line 1, column 35: ...".
std::string parserMessage(const std::string& error) {
    if (error.rfind("[json.exception.", 0) == 0) {
        const auto end = error.find("] ");
        if (end != std::string::npos) return error.substr(end + 2);
    }
    return error;
}

// Logs why a file gave no value, when it is one no configuration can be or no JSON.
void reportUnread(const std::string& path, const JsonFileRead& file) {
    // Files no configuration can be are named in the log; a missing, unreadable or
    // malformed one only answers none.
    if (file.problem == FileProblem::NotRegular || file.problem == FileProblem::TooLarge ||
        file.problem == FileProblem::TooDeep)
        log::error("Configuration file {} {}; it is not read", path, file.error);
    // Text that was read but is no JSON is what the JSON text parser refuses; the
    // line names the file ("<path>: parse error at line 1, column 35: ...").
    if (file.problem == FileProblem::NotJson && firstReport(path, file.textHash))
        logJSONObjectResult(nullptr, path + ": " + parserMessage(file.parseError));
}

}  // namespace

std::optional<nlohmann::json> jsonDictionaryFromFile(const std::string& path) {
    try {
        JsonFileRead file = readJsonFile(path);
        if (!file.value) {
            reportUnread(path, file);
            return std::nullopt;
        }
        const bool arrayOrObject = file.value->is_array() || file.value->is_object();
        if (arrayOrObject)
            logJSONObjectResult(&*file.value, "");
        else if (firstReport(path, file.textHash))
            logJSONObjectResult(nullptr, path + ": " + kNotArrayOrObject);
        if (!file.value->is_object()) return std::nullopt;
        auto dictionary = nlohmann::json::object();
        for (auto& [key, value] : file.value->items())
            if (!value.is_null()) dictionary[key] = std::move(value);
        return dictionary;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool dictionaryHasKey(const std::string& key, const nlohmann::json* dictionary) {
    if (!dictionary || dictionary->is_null()) return false;
    if (!dictionary->is_object()) {
        log::error("isContainKey error = cannot look up key '{}' in a value of type {}", key,
                   dictionary->type_name());
        return false;
    }
    return dictionary->contains(key);
}

}  // namespace oriole
