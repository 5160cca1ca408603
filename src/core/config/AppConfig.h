// The application's configuration: the main configuration file of its web UI (re-read from
// disk at every query), the `AppExInfo` settings and links in it, and the settings and links
// of the bundle's information dictionary.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace oriole {

class Bundle;
class PathMacros;
class UserDirectories;

class AppConfig {
  public:
    /// `webUIDir` is the custom public folder the application chose, read at every query.
    /// All four must outlive the service.
    AppConfig(const Bundle& bundle, const PathMacros& macros, const UserDirectories& directories,
              const std::optional<std::string>& webUIDir);

    // ---- the main configuration ----

    /// The files `public/tao.json` lists (BootStrapList) as candidates, macros unexpanded.
    std::vector<std::string> mainConfigFileList() const;
    /// The first listed file that reads as a dictionary, else `public/project.json` or
    /// `public/package.json` of the web UI folder, then of the resources; none when the
    /// information dictionary turns the search off.
    std::optional<nlohmann::json> mainConfig() const;
    /// The main configuration's `AppExInfo` dictionary; none when absent or no dictionary.
    std::optional<nlohmann::json> appExInfo() const;
    /// `EnableIAP`.
    bool iapEnabled() const;
    /// `<app data home>/_debug_.json` exists, else `enableDeveloperDebug`.
    bool developerDebugEnabled() const;
    /// `AppExInfo`'s DebugServerAddress and ReleaseServerAddress: as they stand when present,
    /// even empty, else the defaults.
    std::string debugServer() const;
    std::string releaseServer() const;
    /// An `AppExInfo` link ("BuyURL", "FAQURL", ...); "" when there is none.
    std::string appExURL(const char* key) const;

    // ---- the information dictionary ----

    /// CFBundleAppleEnableNoFindMainConfigForApp.
    bool skipsMainConfig() const;
    /// EnableUseDebugHost.
    bool usesDebugHost() const;
    /// CFBrightmoorSpecPublicDirectory with its macros expanded, when it names a directory.
    std::optional<std::string> specPublicDirectory() const;
    /// An information-dictionary link ("homePageURL", "BuyURL", ...) as "%@" renders it;
    /// none when absent or empty.
    std::optional<std::string> infoURL(const char* key) const;

  private:
    std::optional<std::string> chosenMainConfigFile() const;
    std::optional<std::string> firstListedConfigFile() const;
    std::optional<std::string> appExText(const char* key) const;
    bool mainConfigFlag(const char* key) const;
    bool infoFlag(const char* key) const;

    const Bundle& bundle_;
    const PathMacros& macros_;
    const UserDirectories& directories_;
    const std::optional<std::string>& webUIDir_;
};

}  // namespace oriole
