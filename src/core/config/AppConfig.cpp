/*
 * Answers configuration queries by reading files anew on each call. mainConfig asks
 * chosenMainConfigFile for a path and parses it; the search tries tao.json's BootStrapList, then
 * the web UI folder, then the resources. appExInfo, the flags and the server addresses each start
 * from a fresh mainConfig. Nothing is cached, so one flag query re-reads tao.json, each listed
 * candidate and the chosen file. Information-dictionary queries go to the Bundle instead, and when
 * skipsMainConfig is on there, every main-configuration query sees none. Only references are kept,
 * so the four constructor arguments must outlive the object.
 */
#include "core/config/AppConfig.h"

#include "core/config/Bundle.h"
#include "core/config/ConfigFile.h"
#include "core/config/JsonFile.h"
#include "core/files/PathMacros.h"
#include "core/files/PathTests.h"
#include "core/files/UserDirectories.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"

#include <utility>

namespace oriole {
namespace {

constexpr const char* kDefaultDebugServer = "http://127.0.0.1:8086";
constexpr const char* kDefaultReleaseServer = "https://services.oriole.example";

// Tries project.json then package.json under `base`; logs each one that is missing.
std::optional<std::string> publicConfigFileIn(const std::string& base) {
    // project.json is tried first, so when both exist package.json is never chosen. A regular file
    // is returned without being parsed; if it is no dictionary, mainConfig yields none rather than
    // trying the next candidate.
    for (const char* name : {"public/project.json", "public/package.json"}) {
        const std::string path = base + "/" + name;
        if (isRegularFile(path)) return path;
        log::info("({}) not exist.", path);
    }
    return std::nullopt;
}

}  // namespace

AppConfig::AppConfig(const Bundle& bundle, const PathMacros& macros,
                     const UserDirectories& directories, const std::optional<std::string>& webUIDir)
    : bundle_(bundle), macros_(macros), directories_(directories), webUIDir_(webUIDir) {}

// ---- the main configuration ---------------------------------------------------------------

std::vector<std::string> AppConfig::mainConfigFileList() const {
    std::vector<std::string> list;
    const auto bootstrap =
        jsonDictionaryFromFile((bundle_.resourcesDir() / "public/tao.json").string());
    // A missing or unparsable tao.json gives an empty list, and the search goes on to the folders.
    if (!bootstrap) return list;
    auto it = bootstrap->find("BootStrapList");
    if (it == bootstrap->end() || !it->is_array()) return list;
    // Entries keep their order; non-strings and empty strings are skipped, but duplicates are not.
    for (const auto& entry : *it)
        if (entry.is_string() && !entry.get_ref<const std::string&>().empty())
            list.push_back(entry.get<std::string>());
    return list;
}

std::optional<std::string> AppConfig::firstListedConfigFile() const {
    for (const auto& entry : mainConfigFileList()) {
        // Only a regular file is read; a device or FIFO entry is named in the log.
        const std::string path = macros_.expand(entry).value_or("");
        // Unlike the folder fallbacks, a listed file is chosen only when it parses as a
        // dictionary; otherwise the next entry is tried.
        if (jsonDictionaryFromFile(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> AppConfig::chosenMainConfigFile() const {
    if (auto listed = firstListedConfigFile()) return listed;
    // The web UI folder counts only when it is set and is a directory; if it holds neither file,
    // the search falls to the resources.
    if (webUIDir_ && files::pathIsDirectory(*webUIDir_))
        if (auto found = publicConfigFileIn(*webUIDir_)) return found;
    return publicConfigFileIn(bundle_.resourcesDir().string());
}

std::optional<nlohmann::json> AppConfig::mainConfig() const {
    if (skipsMainConfig()) return std::nullopt;
    const auto chosen = chosenMainConfigFile();
    // The chosen file is parsed again here, after firstListedConfigFile already parsed it once.
    auto dictionary = chosen ? jsonDictionaryFromFile(*chosen) : std::nullopt;
    if (!dictionary) log::info("mainconfigDic = nil");
    return dictionary;
}

std::optional<nlohmann::json> AppConfig::appExInfo() const {
    auto config = mainConfig();
    if (!config) return std::nullopt;
    auto it = config->find("AppExInfo");
    // An explicit null counts as absent and logs nothing.
    if (it == config->end() || it->is_null()) return std::nullopt;
    // Settings that are not an object hold no key: said once here, and every default applies.
    if (!it->is_object()) {
        log::error("AppExInfo of type {} is not an object; every default applies", it->type_name());
        return std::nullopt;
    }
    return std::move(*it);
}

bool AppConfig::mainConfigFlag(const char* key) const {
    auto config = mainConfig();
    bool enabled = false;
    // The result stays false unless the configuration exists, holds the key, and the read inside
    // readKeyOrDefault assigns it.
    if (config && dictionaryHasKey(key, &*config))
        readKeyOrDefault([&] { enabled = boolValue((*config)[key], key); });
    return enabled;
}

bool AppConfig::iapEnabled() const {
    return mainConfigFlag("EnableIAP");
}

bool AppConfig::developerDebugEnabled() const {
    // The marker file wins even when skipsMainConfig hides the main configuration.
    if (files::pathIsFile(directories_.appDataHomeDir() + "/_debug_.json")) return true;
    return mainConfigFlag("enableDeveloperDebug");
}

// An `AppExInfo` text as it stands; none when the key is absent or not readable as text.
std::optional<std::string> AppConfig::appExText(const char* key) const {
    auto appEx = appExInfo();
    std::optional<std::string> text;
    if (appEx && dictionaryHasKey(key, &*appEx))
        readKeyOrDefault([&] { text = textValue((*appEx)[key], key); });
    return text;
}

std::string AppConfig::appExURL(const char* key) const {
    return appExText(key).value_or("");
}

std::string AppConfig::debugServer() const {
    return appExText("DebugServerAddress").value_or(kDefaultDebugServer);
}

std::string AppConfig::releaseServer() const {
    return appExText("ReleaseServerAddress").value_or(kDefaultReleaseServer);
}

// ---- the information dictionary -----------------------------------------------------------

bool AppConfig::infoFlag(const char* key) const {
    const auto* value = bundle_.infoValue(key);
    // Absent, null, and any value boolValue rejects with BadValue all read as false.
    if (!value || value->is_null()) return false;
    try {
        return boolValue(*value, key);
    } catch (const BadValue&) {
        return false;
    }
}

bool AppConfig::skipsMainConfig() const {
    return infoFlag("CFBundleAppleEnableNoFindMainConfigForApp");
}

bool AppConfig::usesDebugHost() const {
    return infoFlag("EnableUseDebugHost");
}

std::optional<std::string> AppConfig::specPublicDirectory() const {
    const auto* value = bundle_.infoValue("CFBrightmoorSpecPublicDirectory");
    std::optional<std::string> raw;
    // Only a string value is taken; anything else leaves raw empty before expansion. The result is
    // kept only when it names an existing directory.
    if (value && value->is_string()) raw = value->get<std::string>();
    auto expanded = macros_.expand(raw);
    if (expanded && files::pathIsDirectory(*expanded)) return expanded;
    return std::nullopt;
}

std::optional<std::string> AppConfig::infoURL(const char* key) const {
    const auto* value = bundle_.infoValue(key);
    if (!value) return std::nullopt;
    std::string text = describe(value);
    // The rendered text "(null)" and the empty text both count as no link.
    if (text.empty() || text == "(null)") return std::nullopt;
    return text;
}

}  // namespace oriole
