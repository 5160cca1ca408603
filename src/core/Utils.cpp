#include "core/Utils.h"

#include "core/UtilTool.h"
#include "core/config/Bundle.h"
#include "core/config/ConfigFile.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"

#include <glib.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace oriole {
namespace {

constexpr const char* kDefaultDebugServer = "http://127.0.0.1:8086";
constexpr const char* kDefaultReleaseServer = "https://services.oriole.example";

std::recursive_mutex& classLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::unique_ptr<Utils>& instanceSlot() {
    static std::unique_ptr<Utils> instance;
    return instance;
}

bool infoBool(const char* key) {
    const auto* value = Bundle::main().infoValue(key);
    if (!value || value->is_null()) return false;
    try {
        return boolValue(*value, key);
    } catch (const BadValue&) {
        return false;
    }
}

std::string resourcesPath(const std::string& relative) {
    return (Bundle::main().resourcesDir() / relative).string();
}

}  // namespace

Utils& Utils::sharedInstance() {
    std::lock_guard lock(classLock());
    auto& slot = instanceSlot();
    if (!slot) {
        slot.reset(new Utils());
        // Registered before initialising: initialisation expands macros, which asks for the
        // instance again on this thread.
        slot->initialise();
    }
    return *slot;
}

void Utils::resetForTesting() {
    std::lock_guard lock(classLock());
    instanceSlot().reset();
}

void Utils::initialise() {
    // The custom public directory runs one macro replacement, which re-enters sharedInstance()
    // on this thread (the lock is recursive) and exports the replacement variables; webUIDir is
    // still unset during it, so ${APP_UI_DIR} reads the bundle's public folder.
    webUIDir = getAppBundle_SpecResourcePublicDirectory();
    wantRelaunch = false;
    http_server_port = 0;
    // Seam: the agent-helper connection map is emptied and the default agent-helper
    // connection registered here, once that service exists.
    printProcessInfo();
    // availableFonts is filled by the application from the desktop's font list.
}

// ---- main configuration -------------------------------------------------------------------

std::vector<std::string> Utils::getMainConfigJsonFileList() {
    std::vector<std::string> list;
    const auto bootstrap = UtilTool::getDicFromJsonFile(resourcesPath("public/tao.json"));
    if (!bootstrap) return list;
    auto it = bootstrap->find("BootStrapList");
    if (it == bootstrap->end() || !it->is_array()) return list;
    for (const auto& entry : *it)
        if (entry.is_string() && !entry.get_ref<const std::string&>().empty())
            list.push_back(entry.get<std::string>());
    return list;
}

std::optional<nlohmann::json> Utils::getMainconfigDic() {
    if (getEnableNoFindMainConfigForApp()) return std::nullopt;

    std::optional<std::string> chosen;
    for (const auto& entry : getMainConfigJsonFileList()) {
        // Only a regular file is read; a device or FIFO entry is named in the log.
        const std::string path = update_env_string(entry).value_or("");
        if (UtilTool::getDicFromJsonFile(path)) {
            chosen = path;
            break;
        }
    }

    // Tries project.json then package.json under `base`; logs each one that is missing.
    auto tryPublicFiles = [](const std::string& base) -> std::optional<std::string> {
        for (const char* name : {"public/project.json", "public/package.json"}) {
            const std::string path = base + "/" + name;
            if (isRegularFile(path)) return path;
            log::info("({}) not exist.", path);
        }
        return std::nullopt;
    };

    if (!chosen && webUIDir && checkPathIsDir(*webUIDir)) chosen = tryPublicFiles(*webUIDir);
    if (!chosen) chosen = tryPublicFiles(Bundle::main().resourcesDir().string());
    if (!chosen) {
        log::info("mainconfigDic = nil");
        return std::nullopt;
    }
    auto dictionary = UtilTool::getDicFromJsonFile(*chosen);
    if (!dictionary) log::info("mainconfigDic = nil");
    return dictionary;
}

std::optional<nlohmann::json> Utils::getAppExConfigDic() {
    auto config = getMainconfigDic();
    if (!config) return std::nullopt;
    auto it = config->find("AppExInfo");
    if (it == config->end() || it->is_null()) return std::nullopt;
    // Settings that are not an object hold no key: said once here, and every default applies.
    if (!it->is_object()) {
        log::error("AppExInfo of type {} is not an object; every default applies", it->type_name());
        return std::nullopt;
    }
    return std::move(*it);
}

bool Utils::getIAP_set_enable() {
    auto config = getMainconfigDic();
    bool enabled = false;
    if (config && UtilTool::isContainKey("EnableIAP", &*config))
        readKeyOrDefault([&] { enabled = boolValue((*config)["EnableIAP"], "EnableIAP"); });
    return enabled;
}

bool Utils::getEnableDeveloperDebug() {
    if (checkPathIsFile(getAppDataHomeDir() + "/_debug_.json")) return true;
    auto config = getMainconfigDic();
    bool enabled = false;
    if (config && UtilTool::isContainKey("enableDeveloperDebug", &*config))
        readKeyOrDefault([&] {
            enabled = boolValue((*config)["enableDeveloperDebug"], "enableDeveloperDebug");
        });
    return enabled;
}

std::optional<std::string> Utils::appExText(const char* key) {
    auto appEx = getAppExConfigDic();
    std::optional<std::string> text;
    if (appEx && UtilTool::isContainKey(key, &*appEx))
        readKeyOrDefault([&] { text = textValue((*appEx)[key], key); });
    return text;
}

std::string Utils::appExURL(const char* key) {
    return appExText(key).value_or("");
}

// A server address that is present is used as it stands, even when empty.
std::string Utils::getDebugServer() {
    return appExText("DebugServerAddress").value_or(kDefaultDebugServer);
}
std::string Utils::getReleaseServer() {
    return appExText("ReleaseServerAddress").value_or(kDefaultReleaseServer);
}
std::string Utils::ex_getBuyURL() {
    return appExURL("BuyURL");
}
std::string Utils::ex_getFAQURL() {
    return appExURL("FAQURL");
}
std::string Utils::ex_getHomePageURL() {
    return appExURL("HomePageURL");
}
std::string Utils::ex_getDocumentPageURL() {
    return appExURL("DocumentPageURL");
}
std::string Utils::ex_getRoadmapPageURL() {
    return appExURL("RoadmapPageURL");
}
std::string Utils::ex_getReportIssuePageURL() {
    return appExURL("ReportIssuePageURL");
}
std::string Utils::ex_getViewLicensePageURL() {
    return appExURL("ViewLicensePageURL");
}
std::string Utils::ex_getReleaseNotesPageURL() {
    return appExURL("ReleaseNotesPageURL");
}
std::string Utils::ex_getCheckForUpdatePageURL() {
    return appExURL("CheckForUpdatePageURL");
}

// ---- information dictionary ---------------------------------------------------------------

bool Utils::getEnableNoFindMainConfigForApp() {
    return infoBool("CFBundleAppleEnableNoFindMainConfigForApp");
}

bool Utils::getEnableUseDebugHost() {
    return infoBool("EnableUseDebugHost");
}

std::optional<std::string> Utils::getAppBundle_SpecResourcePublicDirectory() {
    const auto* value = Bundle::main().infoValue("CFBrightmoorSpecPublicDirectory");
    std::optional<std::string> raw;
    if (value && value->is_string()) raw = value->get<std::string>();
    auto expanded = update_env_string(raw);
    if (expanded && checkPathIsDir(*expanded)) return expanded;
    return std::nullopt;
}

std::optional<std::string> Utils::infoURL(const char* key) {
    const auto* value = Bundle::main().infoValue(key);
    if (!value) return std::nullopt;
    std::string text = describe(value);
    if (text.empty() || text == "(null)") return std::nullopt;
    return text;
}

std::optional<std::string> Utils::getAppBundle_HomePageURL() {
    return infoURL("homePageURL");
}
std::optional<std::string> Utils::getAppBundle_DocumentURL() {
    return infoURL("documentPageURL");
}
std::optional<std::string> Utils::getAppBundle_UpdateURL() {
    return infoURL("updateURL");
}
std::optional<std::string> Utils::getAppBundle_ReviewURL() {
    return infoURL("reviewURL");
}
std::optional<std::string> Utils::getAppBundle_FAQURL() {
    return infoURL("FAQURL");
}
std::optional<std::string> Utils::getAppBundle_BuyURL() {
    return infoURL("BuyURL");
}

// ---- environment --------------------------------------------------------------------------

bool Utils::getSandboxEnable() {
    // The Linux sandbox is Flatpak: its runtime marks every sandboxed process with this file.
    const bool sandboxed = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
    log::info("[SandboxEnabled] = {}", sandboxed ? 1 : 0);
    return sandboxed;
}

}  // namespace oriole
