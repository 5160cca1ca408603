// The process-wide utility singleton: configuration, identity, directories, path macros and
// file helpers that every other part of the shell asks for.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace oriole {

/// A text encoding chosen by name: the platform identifier kept as the interface, and the
/// charset name to hand to iconv / g_convert. NEXTSTEP, Adobe Symbol and the non-lossy ASCII
/// form have no iconv converter; their charset names are conventional labels only.
struct TextEncoding {
    std::uint64_t identifier;
    std::string charset;

    bool operator==(const TextEncoding&) const = default;
};

/// What getOtherAppInfo answers: nothing, the other-application record, or an error text.
/// Draws the desktop's icon for a path into a PNG file of the given size.
using IconRenderer =
    std::function<bool(const std::string& path, const std::string& pngOut, int size)>;
/// Converts an image file of any format the desktop reads into a PNG file.
using ImageConverter = std::function<bool(const std::string& image, const std::string& pngOut)>;

using OtherAppInfo = std::variant<std::monostate, nlohmann::json, std::string>;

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
    /// Font records {familyName, displayName, fontName}, filled at creation by the provider.
    nlohmann::json availableFonts = nlohmann::json::array();

    static void setLaunchArguments(std::vector<std::string> argv);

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
    /// The launch arguments without the program's own path.
    std::vector<std::string> getAppArgv();
    /// Absolute path of an existing resource ("name.ext" or "dir/name.ext") inside the
    /// resources directory; nullopt when missing or when the path would leave that directory.
    std::optional<std::string> pathForResource(const std::string& relativePath);
    /// Frame height minus content height of a titled window (0 while no provider is set).
    /// Compact JSON text; nullopt for null or for values that cannot be rendered (bad UTF-8).
    std::optional<std::string> convertDictionaryToJSON(const nlohmann::json& dictionary);
    /// The value as "%@" renders it; "(null)" for an absent value.
    std::string obj2string(const nlohmann::json* value);
    std::string obj2string(const nlohmann::json& value);
    /// Lower-cases the text and removes a leading "http://" or else "https://".
    std::string webUrlToMacUrl(const std::string& url);
    /// MD5 of the bytes up to the first NUL, as 32 lower-case hex digits.
    std::string md5Digest(const std::string& text);
    /// Logs the process report (name, pid, GUID, OS, processors, memory).
    void printProcessInfo();

    // Login item (XDG autostart entry). `bundleUrl` is a file URL (or a plain path).
    bool willStartAtLogin(const std::string& bundleUrl);
    void setStartAtLogin(const std::string& bundleUrl, bool enabled);

    // Languages (user defaults of the application).
    std::string curUserLanguage();
    std::string curAppleLanguage();
    std::string curAppleSupportLanguagesJSONString();
    bool setUserLanguage(const std::string& code);
    /// The preferred languages: the defaults' AppleLanguages list, else the locale's.
    std::vector<std::string> appleLanguages();

    /// Encoding by name (trimmed, case-insensitive); UTF-8 for unknown, empty or no name.
    TextEncoding getEncodeByString(const std::optional<std::string>& name);

    // Environment.
    bool getSandboxEnable();
    std::string getAppDataHomeDir();

    // Well-known directories; each getter with an environment variable sets it as it runs.
    std::string path_get_application();
    std::string path_get_resource();
    std::string path_get_homeDir();
    std::string path_get_documentsDir();
    std::string path_get_libraryDir();
    std::string path_get_tempDir();
    std::string path_get_cacheDir();
    std::string path_get_applicationDir();
    std::string path_get_desktopDir();
    std::string path_get_downloadDir();
    std::string path_get_moviesDir();
    std::string path_get_musicDir();
    std::string path_get_picturesDir();
    std::string path_get_applicationName();
    std::string path_get_userName();
    std::string path_get_userFullName();
    std::string path_get_localDocumentsDir();
    std::string path_get_localMoviesDir();
    std::string path_get_localMusicDir();
    std::string path_get_localPicturesDir();
    std::string path_get_localDownloadDir();
    std::string path_get_localDesktopDir();
    std::string path_get_localLibraryDir();
    std::string path_get_appWriteableDocumentDir();
    std::string path_get_appWriteableDownloadDir();
    std::string path_get_appWriteableMoviesDir();
    std::string path_get_appWriteableMusicDir();
    std::string path_get_appWriteablePicturesDir();
    std::string path_get_appPluginDirPath();
    std::string path_get_appUIDirPath();

    // Path macros.
    /// Replaces every path macro; nullopt in, nullopt out (the directory variables are set
    /// either way).
    std::optional<std::string> update_env_string(const std::optional<std::string>& text);
    /// Removes one leading URL prefix ("http://localhost", "file://", "localhost", ...).
    std::string update_spec_fix_string(const std::string& text);

    // File-system helpers. An empty path stands for an absent one: nothing exists there.
    bool createDirWithPathEx(const std::string& path, std::optional<mode_t> mode);
    bool createDirWithPath(const std::string& path);
    bool createEmptyFileWithPath(const std::string& path);
    /// Aliases are symbolic links on Linux.
    bool isAlias(const std::string& path);
    std::optional<std::string> resolvingAlias(const std::string& path);
    bool createAlias(const std::string& aliasPath, const std::string& targetPath);
    bool checkPathisExists(const std::string& path);
    bool checkPathIsFile(const std::string& path);
    bool checkPathIsDir(const std::string& path);
    bool checkPathIsWritable(const std::string& path);
    bool checkPathIsReadable(const std::string& path);
    bool checkPathIsExecutable(const std::string& path);
    bool checkPathIsDeletable(const std::string& path);
    /// Temporary directory + one name: the unique token, "_" and the tail (none for no tail),
    /// made one safe path component (`safePathComponent`).
    std::string getATempFilePath(const std::optional<std::string>& tail);
    /// Fills the first "%@" with the temporary directory and the second with a unique token.
    std::string pri_getTmpFilePath(const std::string& pattern);
    std::string getFileName(const std::string& path);
    std::string getFileNameWithoutExt(const std::string& path);
    std::string getFileExt(const std::string& path);
    std::string getPathParentPath(const std::string& path);
    /// The item's attributes (not following a final link) as JSON text; nullopt when missing.
    std::optional<std::string> getFilePropertyJSONString(const std::string& path);
    /// Writes `path`'s icon as a PNG in the temporary folder (one file per path, rewritten on
    /// each call) and answers its path; "" when there is none.
    std::string getFileOrDirIconPath(const std::string& path, const IconRenderer& render);
    OtherAppInfo getOtherAppInfo(const std::string& path, const ImageConverter& convert);
    /// Removes the item the path names as itself (`itemPathOf`: a trailing "/" or "/." never
    /// leads through a link), a directory with its whole tree, links inside it as links;
    /// answers whether nothing is at the path afterwards. A path without an item of its own
    /// ("." or ending in "..", `namesItemOfItsOwn`) is never removed and answers false.
    bool removeDir(const std::string& path);
    /// As removeDir, for an item that is not a directory (a link is removed as a link).
    bool removeFile(const std::string& path);
    bool fileIsZeroSize(const std::string& path);
    std::uint64_t fileSizeAtPath(const std::string& path);
    std::uint64_t diskSizeAtPath(const std::string& path);
    std::uint64_t pathSizeAtPath(const std::string& path, bool diskMode);
    std::uint64_t sizeAtPath(const std::string& path, bool diskMode);
    bool getPNGFromImagePath(const std::string& imagePath, const std::string& outPath,
                             const ImageConverter& convert);

    /// Forgets the instance so a test can build a fresh one for another bundle.
    static void resetForTesting();

  private:
    Utils() = default;
    void initialise();
    /// An `AppExInfo` text as it stands; none when the key is absent or not readable as text.
    std::optional<std::string> appExText(const char* key);
    /// An `AppExInfo` text, "" when there is none.
    std::string appExURL(const char* key);
    std::optional<std::string> infoURL(const char* key);
};

}  // namespace oriole
