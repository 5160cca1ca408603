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

}  // namespace

const BridgeClass& Path::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Path::scriptClass() {
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Path");
        for (const auto& getter : kGetters)
            c.op(getter.selector, getter.scriptName,
                 [read = getter.read](Path& self) -> std::string { return (self.utils_.*read)(); });
        // An absent path, or one that is not text, is an empty one: nothing exists there.
        // Text pieces and file tests read nothing shared and export nothing, so they are
        // answered off the main thread.
        c.op("checkPathisExists:", "pathIsExist",
             [](Path& self, const std::string& p) { return self.utils_.checkPathisExists(p); })
            .threadSafe()
            .op("fileIsZeroSize:", "fileIsZeroSize",
                [](Path& self, const std::string& p) { return self.utils_.fileIsZeroSize(p); })
            .threadSafe()
            .op("checkPathIsWritable:", "checkPathIsWritable",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsWritable(p); })
            .threadSafe()
            .op("checkPathIsReadable:", "checkPathIsReadable",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsReadable(p); })
            .threadSafe()
            .op("checkPathIsExecutable:", "checkPathIsExecutable",
                [](Path& self, const std::string& p) {
                    return self.utils_.checkPathIsExecutable(p);
                })
            .threadSafe()
            .op("checkPathIsDeletable:", "checkPathIsDeletable",
                [](Path& self, const std::string& p) {
                    return self.utils_.checkPathIsDeletable(p);
                })
            .threadSafe()
            .op("checkPathIsFile:", "checkPathIsFile",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsFile(p); })
            .threadSafe()
            .op("checkPathIsDir:", "checkPathIsDir",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsDir(p); })
            .threadSafe()
            .op("getATempFilePath:", "getNewTempFilePath",
                [](Path& self, const std::optional<std::string>& tail) {
                    return self.utils_.getATempFilePath(tail);
                })
            .op("getFileName:", "getFileName",
                [](Path& self, const std::string& p) { return self.utils_.getFileName(p); })
            .threadSafe()
            .op("getFileNameWithoutExt:", "getFileNameWithoutExt",
                [](Path& self, const std::string& p) {
                    return self.utils_.getFileNameWithoutExt(p);
                })
            .threadSafe()
            .op("getFileExt:", "getFileExt",
                [](Path& self, const std::string& p) { return self.utils_.getFileExt(p); })
            .threadSafe()
            .op("getPathParentPath:", "getPathParentPath",
                [](Path& self, const std::string& p) { return self.utils_.getPathParentPath(p); })
            .threadSafe()
            .op("getFilePropertyJSONString:", "getFilePropertyJSONString",
                [](Path& self, const std::optional<std::string>& p) {
                    return p ? self.utils_.getFilePropertyJSONString(*p) : std::nullopt;
                })
            .op("getFileOrDirIconPath:", "getFileOrDirIconPath",
                [](Path& self, const std::string& p, CallContext& context) {
                    if (!context.desktop) return std::string();
                    auto& images = context.desktop->fileImages();
                    return self.utils_.getFileOrDirIconPath(
                        p, [&images](const std::string& path, const std::string& png, int size) {
                            return images.renderIcon(path, png, size);
                        });
                })
            .op("update_env_string:", "getUpdateEnvString",
                [](Path& self, const std::string& text) {
                    return text.empty() ? std::string()
                                        : self.utils_.update_env_string(text).value_or("");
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
        if (std::string_view(getter.scriptName) != "desktopDir") (utils_.*getter.read)();
}

std::shared_ptr<BridgeObject> Path::create(WebViewDelegate& root) {
    auto path = std::make_shared<Path>(*root.app().utils);
    path->printInfo();
    return path;
}

}  // namespace oriole::bridge
