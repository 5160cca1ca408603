#include "bridge/Path.h"

#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"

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
        for (const auto& getter : kGetters) {
            c.operation(getter.selector,
                        [read = getter.read](BridgeObject&, const Args&, CallContext&) -> Value {
                            return (utils().*read)();
                        });
            c.names({{getter.selector, getter.scriptName}});
        }
        c.method("checkPathisExists:", &Path::pathIsExist)
            .method("fileIsZeroSize:", &Path::fileIsZeroSize)
            .method("checkPathIsWritable:", &Path::checkPathIsWritable)
            .method("checkPathIsReadable:", &Path::checkPathIsReadable)
            .method("checkPathIsExecutable:", &Path::checkPathIsExecutable)
            .method("checkPathIsDeletable:", &Path::checkPathIsDeletable)
            .method("checkPathIsFile:", &Path::checkPathIsFile)
            .method("checkPathIsDir:", &Path::checkPathIsDir)
            .method("getATempFilePath:", &Path::getNewTempFilePath)
            .method("getFileName:", &Path::getFileName)
            .method("getFileNameWithoutExt:", &Path::getFileNameWithoutExt)
            .method("getFileExt:", &Path::getFileExt)
            .method("getPathParentPath:", &Path::getPathParentPath)
            .method("getFilePropertyJSONString:", &Path::getFilePropertyJSONString)
            .method("getFileOrDirIconPath:", &Path::getFileOrDirIconPath)
            .method("update_env_string:", &Path::getUpdateEnvString)
            .method("printInfo", &Path::printInfo)
            .operation("selNameList",
                       [](BridgeObject& self, const Args&, CallContext&) -> Value {
                           return static_cast<Path&>(self).selNameList();
                       })
            .method("setSelNameList:", &Path::setSelNameList);
        // Text pieces and file tests read nothing shared and export nothing: no main-loop hop.
        c.threadSafe({"checkPathisExists:", "fileIsZeroSize:", "checkPathIsWritable:",
                      "checkPathIsReadable:", "checkPathIsExecutable:", "checkPathIsDeletable:",
                      "checkPathIsFile:", "checkPathIsDir:", "getFileName:",
                      "getFileNameWithoutExt:", "getFileExt:", "getPathParentPath:"});
        c.names({{"checkPathisExists:", "pathIsExist"},
                 {"fileIsZeroSize:", "fileIsZeroSize"},
                 {"checkPathIsWritable:", "checkPathIsWritable"},
                 {"checkPathIsReadable:", "checkPathIsReadable"},
                 {"checkPathIsExecutable:", "checkPathIsExecutable"},
                 {"checkPathIsDeletable:", "checkPathIsDeletable"},
                 {"checkPathIsFile:", "checkPathIsFile"},
                 {"checkPathIsDir:", "checkPathIsDir"},
                 {"getATempFilePath:", "getNewTempFilePath"},
                 {"getFileName:", "getFileName"},
                 {"getFileNameWithoutExt:", "getFileNameWithoutExt"},
                 {"getFileExt:", "getFileExt"},
                 {"getPathParentPath:", "getPathParentPath"},
                 {"getFilePropertyJSONString:", "getFilePropertyJSONString"},
                 {"getFileOrDirIconPath:", "getFileOrDirIconPath"},
                 {"update_env_string:", "getUpdateEnvString"}});
        return c;
    }();
    return cls;
}

void Path::printInfo() {
    for (const auto& getter : kGetters)
        if (std::string_view(getter.scriptName) != "desktopDir") (utils().*getter.read)();
}

bool Path::pathIsExist(const std::optional<std::string>& p) {
    return p && utils().checkPathisExists(*p);
}
bool Path::fileIsZeroSize(const std::optional<std::string>& p) {
    return !p || utils().fileIsZeroSize(*p);
}
bool Path::checkPathIsWritable(const std::optional<std::string>& p) {
    return p && utils().checkPathIsWritable(*p);
}
bool Path::checkPathIsReadable(const std::optional<std::string>& p) {
    return p && utils().checkPathIsReadable(*p);
}
bool Path::checkPathIsExecutable(const std::optional<std::string>& p) {
    return p && utils().checkPathIsExecutable(*p);
}
bool Path::checkPathIsDeletable(const std::optional<std::string>& p) {
    return p && utils().checkPathIsDeletable(*p);
}
bool Path::checkPathIsFile(const std::optional<std::string>& p) {
    return p && utils().checkPathIsFile(*p);
}
bool Path::checkPathIsDir(const std::optional<std::string>& p) {
    return p && utils().checkPathIsDir(*p);
}
std::string Path::getNewTempFilePath(const std::optional<std::string>& tail) {
    return utils().getATempFilePath(tail);
}
std::string Path::getFileName(const std::optional<std::string>& p) {
    return p ? utils().getFileName(*p) : "";
}
std::string Path::getFileNameWithoutExt(const std::optional<std::string>& p) {
    return p ? utils().getFileNameWithoutExt(*p) : "";
}
std::string Path::getFileExt(const std::optional<std::string>& p) {
    return p ? utils().getFileExt(*p) : "";
}
std::string Path::getPathParentPath(const std::optional<std::string>& p) {
    return p ? utils().getPathParentPath(*p) : "";
}
std::optional<std::string> Path::getFilePropertyJSONString(const std::optional<std::string>& p) {
    return p ? utils().getFilePropertyJSONString(*p) : std::nullopt;
}
std::string Path::getFileOrDirIconPath(const std::optional<std::string>& p) {
    return p ? utils().getFileOrDirIconPath(*p) : "";
}
std::string Path::getUpdateEnvString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return "";
    return utils().update_env_string(*text).value_or("");
}

void Path::registerMember() {
    // One Path per bridge root, which reads every directory once when it is made.
    WebViewDelegate::setMemberFactory("path", [](WebViewDelegate&) {
        auto path = std::make_shared<Path>();
        path->printInfo();
        return path;
    });
}

}  // namespace oriole::bridge
