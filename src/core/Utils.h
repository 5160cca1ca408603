// The process-wide utility singleton: configuration, identity, directories, path macros and
// file helpers that every other part of the shell asks for.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

class Utils {
  public:
    /// The one instance, created on first use under a recursive class lock.
    static Utils& sharedInstance();

    Utils(const Utils&) = delete;
    Utils& operator=(const Utils&) = delete;

    // Shared fields.
    std::optional<std::string> webUIDir;
    std::atomic<bool> wantRelaunch{false};
    std::atomic<std::int64_t> http_server_port{0};

    // Main configuration (re-read from disk at every query).
    std::optional<nlohmann::json> getMainconfigDic();
    std::vector<std::string> getMainConfigJsonFileList();
    std::optional<nlohmann::json> getAppExConfigDic();
    bool getIAP_set_enable();
    bool getEnableDeveloperDebug();
    std::string getDebugServer();
    std::string getReleaseServer();
    std::string ex_getBuyURL();
    std::string ex_getFAQURL();
    std::string ex_getHomePageURL();
    std::string ex_getDocumentPageURL();
    std::string ex_getRoadmapPageURL();
    std::string ex_getReportIssuePageURL();
    std::string ex_getViewLicensePageURL();
    std::string ex_getReleaseNotesPageURL();
    std::string ex_getCheckForUpdatePageURL();

    // Information dictionary.
    bool getEnableNoFindMainConfigForApp();
    bool getEnableUseDebugHost();
    std::optional<std::string> getAppBundle_SpecResourcePublicDirectory();
    std::optional<std::string> getAppBundle_HomePageURL();
    std::optional<std::string> getAppBundle_DocumentURL();
    std::optional<std::string> getAppBundle_UpdateURL();
    std::optional<std::string> getAppBundle_ReviewURL();
    std::optional<std::string> getAppBundle_FAQURL();
    std::optional<std::string> getAppBundle_BuyURL();

    // Identity.
    std::string getAppName();
    std::string getAppIdentifier();
    std::string getAppVersion();
    std::string getAppBuildVersion();

    // Environment.
    bool getSandboxEnable();
    std::string getAppDataHomeDir();
    std::string path_get_appUIDirPath();

    // Path macros.
    std::optional<std::string> update_env_string(const std::optional<std::string>& text);
    std::string update_spec_fix_string(const std::string& text);

    // File tests.
    bool checkPathIsFile(const std::string& path);
    bool checkPathIsDir(const std::string& path);

    /// Forgets the instance so a test can build a fresh one for another bundle.
    static void resetForTesting();

  private:
    Utils() = default;
    void initialise();
    std::string appExURL(const char* key);
    std::optional<std::string> infoURL(const char* key);
};

}  // namespace oriole
