#include "bridge/Path.h"

#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"
#include "platform/Desktop.h"

namespace oriole::bridge {
namespace {

// Directory getters: selector, script name, Utils operation.
struct Getter {
    const char* selector;
    const char* scriptName;
    std::string (Utils::*read)();
};

constexpr Getter kGetters[] = {
    {"path_get_application", "application", &Utils::path_get_application},
    {"path_get_resource", "resource", &Utils::path_get_resource},
    {"path_get_homeDir", "homeDir", &Utils::path_get_homeDir},
    {"path_get_documentsDir", "documentsDir", &Utils::path_get_documentsDir},
    {"path_get_libraryDir", "libraryDir", &Utils::path_get_libraryDir},
    {"path_get_tempDir", "tempDir", &Utils::path_get_tempDir},
    {"path_get_cacheDir", "cacheDir", &Utils::path_get_cacheDir},
    {"path_get_downloadDir", "downloadDir", &Utils::path_get_downloadDir},
    {"path_get_moviesDir", "moviesDir", &Utils::path_get_moviesDir},
    {"path_get_musicDir", "musicDir", &Utils::path_get_musicDir},
    {"path_get_picturesDir", "picturesDir", &Utils::path_get_picturesDir},
    {"path_get_applicationDir", "applicationDir", &Utils::path_get_applicationDir},
    {"path_get_applicationName", "applicationName", &Utils::path_get_applicationName},
    {"path_get_userName", "userName", &Utils::path_get_userName},
    {"path_get_userFullName", "userFullName", &Utils::path_get_userFullName},
    {"path_get_localDocumentsDir", "localDocumentsDir", &Utils::path_get_localDocumentsDir},
    {"path_get_localMoviesDir", "localMoviesDir", &Utils::path_get_localMoviesDir},
    {"path_get_localMusicDir", "localMusicDir", &Utils::path_get_localMusicDir},
    {"path_get_localPicturesDir", "localPicturesDir", &Utils::path_get_localPicturesDir},
    {"path_get_localDownloadDir", "localDownloadDir", &Utils::path_get_localDownloadDir},
    {"path_get_localDesktopDir", "localDesktopDir", &Utils::path_get_localDesktopDir},
    {"path_get_localLibraryDir", "localLibraryDir", &Utils::path_get_localLibraryDir},
    {"path_get_appWriteableDocumentDir", "appWriteableDocumentDir",
     &Utils::path_get_appWriteableDocumentDir},
    {"path_get_appWriteableDownloadDir", "appWriteableDownloadDir",
     &Utils::path_get_appWriteableDownloadDir},
    {"path_get_appWriteableMoviesDir", "appWriteableMoviesDir",
     &Utils::path_get_appWriteableMoviesDir},
    {"path_get_appWriteableMusicDir", "appWriteableMusicDir",
     &Utils::path_get_appWriteableMusicDir},
    {"path_get_appWriteablePicturesDir", "appWriteablePicturesDir",
     &Utils::path_get_appWriteablePicturesDir},
    {"path_get_appPluginDirPath", "appPluginDirPath", &Utils::path_get_appPluginDirPath},
    {"path_get_appUIDirPath", "appUIDirPath", &Utils::path_get_appUIDirPath},
    {"getAppDataHomeDir", "appDataHomeDir", &Utils::getAppDataHomeDir},
    // Read by script but not by printInfo.
    {"path_get_desktopDir", "desktopDir", &Utils::path_get_desktopDir},
};

Utils& utils() {
    return Utils::sharedInstance();
}

}  // namespace

const BridgeClass& Path::bridgeClass() const {
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Path");
        for (const auto& getter : kGetters)
            c.op(getter.selector, getter.scriptName,
                 [read = getter.read]() -> std::string { return (utils().*read)(); });
        // An absent path, or one that is not text, is an empty one: nothing exists there.
        // Text pieces and file tests read nothing shared and export nothing, so they are
        // answered off the main thread.
        c.op("checkPathisExists:", "pathIsExist",
             [](const std::string& p) { return utils().checkPathisExists(p); })
            .threadSafe()
            .op("fileIsZeroSize:", "fileIsZeroSize",
                [](const std::string& p) { return utils().fileIsZeroSize(p); })
            .threadSafe()
            .op("checkPathIsWritable:", "checkPathIsWritable",
                [](const std::string& p) { return utils().checkPathIsWritable(p); })
            .threadSafe()
            .op("checkPathIsReadable:", "checkPathIsReadable",
                [](const std::string& p) { return utils().checkPathIsReadable(p); })
            .threadSafe()
            .op("checkPathIsExecutable:", "checkPathIsExecutable",
                [](const std::string& p) { return utils().checkPathIsExecutable(p); })
            .threadSafe()
            .op("checkPathIsDeletable:", "checkPathIsDeletable",
                [](const std::string& p) { return utils().checkPathIsDeletable(p); })
            .threadSafe()
            .op("checkPathIsFile:", "checkPathIsFile",
                [](const std::string& p) { return utils().checkPathIsFile(p); })
            .threadSafe()
            .op("checkPathIsDir:", "checkPathIsDir",
                [](const std::string& p) { return utils().checkPathIsDir(p); })
            .threadSafe()
            .op("getATempFilePath:", "getNewTempFilePath",
                [](const std::optional<std::string>& tail) {
                    return utils().getATempFilePath(tail);
                })
            .op("getFileName:", "getFileName",
                [](const std::string& p) { return utils().getFileName(p); })
            .threadSafe()
            .op("getFileNameWithoutExt:", "getFileNameWithoutExt",
                [](const std::string& p) { return utils().getFileNameWithoutExt(p); })
            .threadSafe()
            .op("getFileExt:", "getFileExt",
                [](const std::string& p) { return utils().getFileExt(p); })
            .threadSafe()
            .op("getPathParentPath:", "getPathParentPath",
                [](const std::string& p) { return utils().getPathParentPath(p); })
            .threadSafe()
            .op("getFilePropertyJSONString:", "getFilePropertyJSONString",
                [](const std::optional<std::string>& p) {
                    return p ? utils().getFilePropertyJSONString(*p) : std::nullopt;
                })
            .op("getFileOrDirIconPath:", "getFileOrDirIconPath",
                [](const std::string& p, CallContext& context) {
                    if (!context.desktop) return std::string();
                    auto& images = context.desktop->fileImages();
                    return utils().getFileOrDirIconPath(
                        p, [&images](const std::string& path, const std::string& png, int size) {
                            return images.renderIcon(path, png, size);
                        });
                })
            .op("update_env_string:", "getUpdateEnvString",
                [](const std::string& text) {
                    return text.empty() ? std::string()
                                        : utils().update_env_string(text).value_or("");
                })
            .op("printInfo", &Path::printInfo)
            .op("selNameList", &Path::selNameList)
            .op("setSelNameList:", &Path::setSelNameList);
        return c;
    }();
    return cls;
}

void Path::printInfo() {
    for (const auto& getter : kGetters)
        if (std::string_view(getter.scriptName) != "desktopDir") (utils().*getter.read)();
}

std::shared_ptr<BridgeObject> Path::create(WebViewDelegate&) {
    auto path = std::make_shared<Path>();
    path->printInfo();
    return path;
}

}  // namespace oriole::bridge
