// The script API's façade over the application's concern services: configuration and its
// links (AppConfig), identity (AppIdentity), languages (Languages), the login item
// (LoginItem), user directories and their environment export (UserDirectories), path macros
// (PathMacros) and file helpers (FileHelpers, and the free functions of core/files). Each
// member keeps the name the script API gives it and forwards to the service or function that
// does the work; the fields the application shares live here.
//
// `main` makes one with the constructor below and installs it in its AppContext; code that
// has no context (tests, fuzzers) gets one made on first use from `sharedInstance()`.
#pragma once

#include "core/config/AppConfig.h"
#include "core/config/Bundle.h"
#include "core/files/FileCreation.h"
#include "core/files/FileHelpers.h"
#include "core/files/FileTree.h"
#include "core/files/ItemInfo.h"
#include "core/files/PathMacros.h"
#include "core/files/PathTests.h"
#include "core/files/PathText.h"
#include "core/files/TextEncoding.h"
#include "core/files/UserDirectories.h"
#include "core/identity/AppIdentity.h"
#include "core/identity/Languages.h"
#include "core/identity/LoginItem.h"
#include "core/runtime/Digest.h"
#include "core/runtime/ProcessInfo.h"
#include "core/runtime/Sandbox.h"
#include "core/script/JsonText.h"
#include "core/script/ValueConv.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

class DefaultsStore;

class Utils {
  public:
    /// The installed context's Utils (`AppContext::installed()->utils`) when `main` installed
    /// one; else one made on first use, under a class lock, from the main bundle, the standard
    /// defaults store and the arguments setLaunchArguments gave.
    static Utils& sharedInstance();

    /// The façade over services made for `bundle`, `defaults` and the command line
    /// (`launchArguments`, the program's path first): what `main` makes and installs in its
    /// AppContext. Making it reads the custom public folder into webUIDir (which exports the
    /// directory variables) and logs the process report. `bundle` and `defaults` must outlive
    /// it.
    Utils(const Bundle& bundle, DefaultsStore& defaults, std::vector<std::string> launchArguments);

    Utils(const Utils&) = delete;
    Utils& operator=(const Utils&) = delete;

    // Shared fields.
    std::optional<std::string> webUIDir;
    std::atomic<bool> wantRelaunch{false};
    std::atomic<std::int64_t> http_server_port{0};
    /// Font records {familyName, displayName, fontName}, filled at creation by the provider.
    nlohmann::json availableFonts = nlohmann::json::array();

    /// Replaces the launch arguments of the installed context's Utils, else those the
    /// lazily-made instance answers (also before it is made).
    static void setLaunchArguments(std::vector<std::string> argv);

    /// Forgets the lazily-made instance so a test can build a fresh one for another bundle;
    /// a test that makes another bundle the main one calls it, as the instance keeps the
    /// bundle it was made with.
    static void resetForTesting();

    // The services.
    const AppConfig& config() const { return config_; }
    const AppIdentity& identity() const { return identity_; }
    const UserDirectories& directories() const { return directories_; }
    const PathMacros& macros() const { return macros_; }
    const LoginItem& loginItem() const { return loginItem_; }
    const FileHelpers& fileHelpers() const { return fileHelpers_; }
    /// The languages of this façade's defaults store.
    Languages languages() const;

    // Main configuration (re-read from disk at every query): AppConfig.
    std::optional<nlohmann::json> getMainconfigDic() { return config_.mainConfig(); }
    std::vector<std::string> getMainConfigJsonFileList() { return config_.mainConfigFileList(); }
    std::optional<nlohmann::json> getAppExConfigDic() { return config_.appExInfo(); }
    bool getIAP_set_enable() { return config_.iapEnabled(); }
    bool getEnableDeveloperDebug() { return config_.developerDebugEnabled(); }
    std::string getDebugServer() { return config_.debugServer(); }
    std::string getReleaseServer() { return config_.releaseServer(); }
    std::string ex_getBuyURL() { return config_.appExURL("BuyURL"); }
    std::string ex_getFAQURL() { return config_.appExURL("FAQURL"); }
    std::string ex_getHomePageURL() { return config_.appExURL("HomePageURL"); }
    std::string ex_getDocumentPageURL() { return config_.appExURL("DocumentPageURL"); }
    std::string ex_getRoadmapPageURL() { return config_.appExURL("RoadmapPageURL"); }
    std::string ex_getReportIssuePageURL() { return config_.appExURL("ReportIssuePageURL"); }
    std::string ex_getViewLicensePageURL() { return config_.appExURL("ViewLicensePageURL"); }
    std::string ex_getReleaseNotesPageURL() { return config_.appExURL("ReleaseNotesPageURL"); }
    std::string ex_getCheckForUpdatePageURL() { return config_.appExURL("CheckForUpdatePageURL"); }

    // Information dictionary: AppConfig.
    bool getEnableNoFindMainConfigForApp() { return config_.skipsMainConfig(); }
    bool getEnableUseDebugHost() { return config_.usesDebugHost(); }
    std::optional<std::string> getAppBundle_SpecResourcePublicDirectory() {
        return config_.specPublicDirectory();
    }
    std::optional<std::string> getAppBundle_HomePageURL() { return config_.infoURL("homePageURL"); }
    std::optional<std::string> getAppBundle_DocumentURL() {
        return config_.infoURL("documentPageURL");
    }
    std::optional<std::string> getAppBundle_UpdateURL() { return config_.infoURL("updateURL"); }
    std::optional<std::string> getAppBundle_ReviewURL() { return config_.infoURL("reviewURL"); }
    std::optional<std::string> getAppBundle_FAQURL() { return config_.infoURL("FAQURL"); }
    std::optional<std::string> getAppBundle_BuyURL() { return config_.infoURL("BuyURL"); }

    // Identity: AppIdentity and the bundle.
    std::string getAppName() { return identity_.name(); }
    std::string getAppIdentifier() { return identity_.identifier(); }
    std::string getAppVersion() { return identity_.version(); }
    std::string getAppBuildVersion() { return identity_.buildVersion(); }
    /// The launch arguments without the program's own path.
    std::vector<std::string> getAppArgv() { return identity_.arguments(); }
    /// Absolute path of an existing resource inside the resources directory.
    std::optional<std::string> pathForResource(const std::string& relativePath) {
        return bundle_.resourcePath(relativePath);
    }
    void printProcessInfo() { logProcessInfo(); }

    // Text conversions: free functions of core/script, core/runtime and core/files.
    std::optional<std::string> convertDictionaryToJSON(const nlohmann::json& dictionary) {
        return dictionaryToJSON(dictionary);
    }
    std::string obj2string(const nlohmann::json* value) { return describeLeniently(value); }
    std::string obj2string(const nlohmann::json& value) { return describeLeniently(&value); }
    std::string webUrlToMacUrl(const std::string& url) {
        return files::lowercaseWithoutWebScheme(url);
    }
    std::string md5Digest(const std::string& text) { return md5OfText(text); }
    TextEncoding getEncodeByString(const std::optional<std::string>& name) {
        return encodingNamed(name);
    }

    // Login item: LoginItem.
    bool willStartAtLogin(const std::string& bundleUrl) { return loginItem_.isEnabled(bundleUrl); }
    void setStartAtLogin(const std::string& bundleUrl, bool enabled) {
        loginItem_.setEnabled(bundleUrl, enabled);
    }

    // Languages: Languages over the defaults store.
    std::string curUserLanguage() { return languages().userLanguage(); }
    std::string curAppleLanguage() { return languages().firstPreferred(); }
    std::string curAppleSupportLanguagesJSONString() { return languages().preferredAsJSON(); }
    bool setUserLanguage(const std::string& code) { return languages().setUserLanguage(code); }
    std::vector<std::string> appleLanguages() { return languages().preferred(); }

    // Environment and well-known directories: UserDirectories.
    bool getSandboxEnable() { return sandboxEnabled(); }
    std::string getAppDataHomeDir() { return directories_.appDataHomeDir(); }
    std::string path_get_application() { return directories_.bundleDir(); }
    std::string path_get_resource() { return directories_.resourcesDir(); }
    std::string path_get_homeDir() { return directories_.homeDir(); }
    std::string path_get_documentsDir() { return directories_.documentsDir(); }
    std::string path_get_libraryDir() { return directories_.libraryDir(); }
    std::string path_get_tempDir() { return directories_.tempDir(); }
    std::string path_get_cacheDir() { return directories_.cacheDir(); }
    std::string path_get_applicationDir() { return directories_.applicationsDir(); }
    std::string path_get_desktopDir() { return directories_.desktopDir(); }
    std::string path_get_downloadDir() { return directories_.downloadDir(); }
    std::string path_get_moviesDir() { return directories_.moviesDir(); }
    std::string path_get_musicDir() { return directories_.musicDir(); }
    std::string path_get_picturesDir() { return directories_.picturesDir(); }
    std::string path_get_applicationName() { return directories_.applicationName(); }
    std::string path_get_userName() { return directories_.userName(); }
    std::string path_get_userFullName() { return directories_.userFullName(); }
    std::string path_get_localDocumentsDir() { return directories_.localDocumentsDir(); }
    std::string path_get_localMoviesDir() { return directories_.localMoviesDir(); }
    std::string path_get_localMusicDir() { return directories_.localMusicDir(); }
    std::string path_get_localPicturesDir() { return directories_.localPicturesDir(); }
    std::string path_get_localDownloadDir() { return directories_.localDownloadDir(); }
    std::string path_get_localDesktopDir() { return directories_.localDesktopDir(); }
    std::string path_get_localLibraryDir() { return directories_.localLibraryDir(); }
    std::string path_get_appWriteableDocumentDir() {
        return directories_.appWriteableDocumentDir();
    }
    std::string path_get_appWriteableDownloadDir() {
        return directories_.appWriteableDownloadDir();
    }
    std::string path_get_appWriteableMoviesDir() { return directories_.appWriteableMoviesDir(); }
    std::string path_get_appWriteableMusicDir() { return directories_.appWriteableMusicDir(); }
    std::string path_get_appWriteablePicturesDir() {
        return directories_.appWriteablePicturesDir();
    }
    std::string path_get_appPluginDirPath() { return directories_.pluginsDir(); }
    std::string path_get_appUIDirPath() { return directories_.webUIDir(); }

    // Path macros: PathMacros, and the URL prefixes of core/files/PathText.
    std::optional<std::string> update_env_string(const std::optional<std::string>& text) {
        return macros_.expand(text);
    }
    std::string update_spec_fix_string(const std::string& text) {
        return files::withoutUrlPrefix(text);
    }

    // File-system helpers: the free functions of core/files, and FileHelpers for what goes
    // into the temporary folder. An empty path stands for an absent one: nothing exists there.
    bool createDirWithPathEx(const std::string& path, std::optional<mode_t> mode) {
        return files::createDirectories(path, mode);
    }
    bool createDirWithPath(const std::string& path) { return files::createDirectories(path); }
    bool createEmptyFileWithPath(const std::string& path) { return files::createEmptyFile(path); }
    /// Aliases are symbolic links on Linux.
    bool isAlias(const std::string& path) { return files::pathIsSymbolicLink(path); }
    std::optional<std::string> resolvingAlias(const std::string& path) {
        return files::resolveSymbolicLink(path);
    }
    bool createAlias(const std::string& aliasPath, const std::string& targetPath) {
        return files::createSymbolicLink(aliasPath, targetPath);
    }
    bool checkPathisExists(const std::string& path) { return files::pathExists(path); }
    bool checkPathIsFile(const std::string& path) { return files::pathIsFile(path); }
    bool checkPathIsDir(const std::string& path) { return files::pathIsDirectory(path); }
    bool checkPathIsWritable(const std::string& path) {
        return files::pathIsWritableDirectory(path);
    }
    bool checkPathIsReadable(const std::string& path) { return files::pathIsReadable(path); }
    bool checkPathIsExecutable(const std::string& path) { return files::pathIsExecutable(path); }
    bool checkPathIsDeletable(const std::string& path) { return files::pathIsDeletable(path); }
    std::string getATempFilePath(const std::optional<std::string>& tail) {
        return fileHelpers_.newTempFilePath(tail);
    }
    std::string pri_getTmpFilePath(const std::string& pattern) {
        return fileHelpers_.tempFilePathFromPattern(pattern);
    }
    std::string getFileName(const std::string& path) { return files::fileName(path); }
    std::string getFileNameWithoutExt(const std::string& path) {
        return files::fileNameWithoutExtension(path);
    }
    std::string getFileExt(const std::string& path) { return files::fileExtension(path); }
    std::string getPathParentPath(const std::string& path) { return files::parentPath(path); }
    std::optional<std::string> getFilePropertyJSONString(const std::string& path) {
        return files::itemAttributesJSON(path);
    }
    std::string getFileOrDirIconPath(const std::string& path, const IconRenderer& render) {
        return fileHelpers_.iconPngPath(path, render);
    }
    OtherAppInfo getOtherAppInfo(const std::string& path, const ImageConverter& convert) {
        return fileHelpers_.otherAppInfo(path, convert);
    }
    bool removeDir(const std::string& path) { return files::removeTree(path); }
    bool removeFile(const std::string& path) { return files::removeFile(path); }
    bool fileIsZeroSize(const std::string& path) { return files::fileIsEmptyOrMissing(path); }
    std::uint64_t fileSizeAtPath(const std::string& path) { return pathSizeAtPath(path, false); }
    std::uint64_t diskSizeAtPath(const std::string& path) { return pathSizeAtPath(path, true); }
    std::uint64_t pathSizeAtPath(const std::string& path, bool diskMode) {
        return files::totalSize(path, measure(diskMode));
    }
    std::uint64_t sizeAtPath(const std::string& path, bool diskMode) {
        return files::itemSize(path, measure(diskMode));
    }
    bool getPNGFromImagePath(const std::string& imagePath, const std::string& outPath,
                             const ImageConverter& convert) {
        return files::copyAsPng(imagePath, outPath, convert);
    }

  private:
    /// `defaults` null: the standard store at the time of each call, as `main` chooses the
    /// standard store only after the lazily-made instance exists.
    Utils(const Bundle& bundle, DefaultsStore* defaults,
          std::shared_ptr<LaunchArguments> launchArguments);
    static files::SizeMeasure measure(bool diskMode) {
        return diskMode ? files::SizeMeasure::OnDisk : files::SizeMeasure::Logical;
    }

    const Bundle& bundle_;
    DefaultsStore* const defaults_;
    const std::shared_ptr<LaunchArguments> launchArguments_;
    AppIdentity identity_;
    UserDirectories directories_;
    PathMacros macros_;
    AppConfig config_;
    LoginItem loginItem_;
    FileHelpers fileHelpers_;
};

}  // namespace oriole
