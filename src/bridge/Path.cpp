/*
 * Builds the script class for oriole.path. Each row of a table of directory getters becomes a
 * no-argument operation that calls a Utils member through a member pointer. Path tests, name
 * pieces and a few helpers follow, each forwarding its argument to Utils. printInfo walks the same
 * table to read every directory once, and create runs it when the object is made. A Path holds
 * only its Utils reference and the selNameList value the page stores and reads back.
 */
#include "bridge/Path.h"

#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"
#include "platform/Desktop.h"

namespace oriole::bridge {
namespace {

// Directory getters: selector, script name, Utils operation, what the page reads.
struct Getter {
    // The operation's key in the class table; scriptName is the member name the page uses.
    const char* selector;
    const char* scriptName;
    // A non-const Utils member taking no arguments. Both the registered lambda and printInfo
    // invoke it as (utils.*read)().
    std::string (Utils::*read)();
    const char* doc;
};

// Each row both exposes a directory to script and makes printInfo read it. A row can stay out of
// printInfo only by being excluded by scriptName there, as desktopDir is.
constexpr Getter kGetters[] = {
    {"path_get_application", "application", &Utils::path_get_application,
     "Answers the application bundle's path."},
    {"path_get_resource", "resource", &Utils::path_get_resource,
     "Answers the bundle's resources folder."},
    {"path_get_homeDir", "homeDir", &Utils::path_get_homeDir, "Answers the user's home folder."},
    {"path_get_documentsDir", "documentsDir", &Utils::path_get_documentsDir,
     "Answers the Documents folder under the home folder."},
    {"path_get_libraryDir", "libraryDir", &Utils::path_get_libraryDir,
     "Answers the Library folder under the home folder."},
    {"path_get_tempDir", "tempDir", &Utils::path_get_tempDir,
     "Answers the user's temporary folder, ending with a slash."},
    {"path_get_cacheDir", "cacheDir", &Utils::path_get_cacheDir,
     "Answers the user's cache folder."},
    {"path_get_downloadDir", "downloadDir", &Utils::path_get_downloadDir,
     "Answers the user's Downloads folder."},
    {"path_get_moviesDir", "moviesDir", &Utils::path_get_moviesDir,
     "Answers the user's Videos folder."},
    {"path_get_musicDir", "musicDir", &Utils::path_get_musicDir,
     "Answers the user's Music folder."},
    {"path_get_picturesDir", "picturesDir", &Utils::path_get_picturesDir,
     "Answers the user's Pictures folder."},
    {"path_get_applicationDir", "applicationDir", &Utils::path_get_applicationDir,
     "Answers the user's applications folder."},
    {"path_get_applicationName", "applicationName", &Utils::path_get_applicationName,
     "Answers the application's name."},
    {"path_get_userName", "userName", &Utils::path_get_userName, "Answers the user's login name."},
    {"path_get_userFullName", "userFullName", &Utils::path_get_userFullName,
     "Answers the user's full name."},
    {"path_get_localDocumentsDir", "localDocumentsDir", &Utils::path_get_localDocumentsDir,
     "Answers the Documents folder of the login's real home."},
    {"path_get_localMoviesDir", "localMoviesDir", &Utils::path_get_localMoviesDir,
     "Answers the Movies folder of the login's real home."},
    {"path_get_localMusicDir", "localMusicDir", &Utils::path_get_localMusicDir,
     "Answers the Music folder of the login's real home."},
    {"path_get_localPicturesDir", "localPicturesDir", &Utils::path_get_localPicturesDir,
     "Answers the Pictures folder of the login's real home."},
    {"path_get_localDownloadDir", "localDownloadDir", &Utils::path_get_localDownloadDir,
     "Answers the Downloads folder of the login's real home."},
    {"path_get_localDesktopDir", "localDesktopDir", &Utils::path_get_localDesktopDir,
     "Answers the Desktop folder of the login's real home."},
    {"path_get_localLibraryDir", "localLibraryDir", &Utils::path_get_localLibraryDir,
     "Answers the Library folder of the login's real home."},
    {"path_get_appWriteableDocumentDir", "appWriteableDocumentDir",
     &Utils::path_get_appWriteableDocumentDir,
     "Answers the application's folder in the login's real Documents folder."},
    {"path_get_appWriteableDownloadDir", "appWriteableDownloadDir",
     &Utils::path_get_appWriteableDownloadDir,
     "Answers the application's folder in the login's real Downloads folder."},
    {"path_get_appWriteableMoviesDir", "appWriteableMoviesDir",
     &Utils::path_get_appWriteableMoviesDir,
     "Answers the application's folder in the login's real Movies folder."},
    {"path_get_appWriteableMusicDir", "appWriteableMusicDir", &Utils::path_get_appWriteableMusicDir,
     "Answers the application's folder in the login's real Music folder."},
    {"path_get_appWriteablePicturesDir", "appWriteablePicturesDir",
     &Utils::path_get_appWriteablePicturesDir,
     "Answers the application's folder in the login's real Pictures folder."},
    {"path_get_appPluginDirPath", "appPluginDirPath", &Utils::path_get_appPluginDirPath,
     "Answers the bundle's built-in plug-ins folder."},
    {"path_get_appUIDirPath", "appUIDirPath", &Utils::path_get_appUIDirPath,
     "Answers the folder of the application's web pages, empty when a configured one is missing."},
    {"getAppDataHomeDir", "appDataHomeDir", &Utils::getAppDataHomeDir,
     "Answers the application's data folder."},
    // Read by script but not by printInfo.
    {"path_get_desktopDir", "desktopDir", &Utils::path_get_desktopDir,
     "Answers the user's Desktop folder."},
};

}  // namespace

// Every Path shares the one class table, so no per-object state can change which operations exist.
const BridgeClass& Path::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Path::scriptClass() {
    // The lambda runs once, on first use; C++ makes that initialization thread-safe. The
    // function-local static c keeps the table alive for the rest of the program, and cls binds to
    // it.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Path");
        // Each lambda captures only its row's member pointer, by value, so it stays valid after
        // the loop moves on. The op's doc comes from the same row.
        for (const auto& getter : kGetters)
            c.op(getter.selector, getter.scriptName,
                 [read = getter.read](Path& self) -> std::string { return (self.utils_.*read)(); })
                .doc(getter.doc);
        // An absent path, or one that is not text, is an empty one: nothing exists there.
        // Text pieces and file tests read nothing shared and export nothing, so they are
        // answered off the main thread.
        c.op("checkPathisExists:", "pathIsExist",
             [](Path& self, const std::string& p) { return self.utils_.checkPathisExists(p); })
            .doc("Answers whether a file or folder exists at the path.")
            .params({"path"})
            .threadSafe()
            .op("fileIsZeroSize:", "fileIsZeroSize",
                [](Path& self, const std::string& p) { return self.utils_.fileIsZeroSize(p); })
            .doc("Answers whether the item is missing, unreadable or empty.")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsWritable:", "checkPathIsWritable",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsWritable(p); })
            .doc("Answers whether the path is an existing folder the user can write in.")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsReadable:", "checkPathIsReadable",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsReadable(p); })
            .doc("Answers whether the item at the path can be read.")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsExecutable:", "checkPathIsExecutable",
                [](Path& self, const std::string& p) {
                    // Forwarded unchanged, like the other tests. Utils gets the empty text, never
                    // "no value", so its answer for "" is what the page sees for a missing path.
                    return self.utils_.checkPathIsExecutable(p);
                })
            .doc("Answers whether the item at the path can be run (a folder: entered).")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsDeletable:", "checkPathIsDeletable",
                [](Path& self, const std::string& p) {
                    return self.utils_.checkPathIsDeletable(p);
                })
            .doc("Answers whether the item at the path can be deleted.")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsFile:", "checkPathIsFile",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsFile(p); })
            .doc("Answers whether something that is not a folder exists at the path.")
            .params({"path"})
            .threadSafe()
            .op("checkPathIsDir:", "checkPathIsDir",
                [](Path& self, const std::string& p) { return self.utils_.checkPathIsDir(p); })
            .doc("Answers whether a folder exists at the path.")
            .params({"path"})
            .threadSafe()
            .op("getATempFilePath:", "getNewTempFilePath",
                [](Path& self, const std::optional<std::string>& tail) {
                    // tail stays optional, so an absent tail reaches getATempFilePath as nullopt
                    // rather than "", unlike the path tests. This operation is not marked
                    // threadSafe.
                    return self.utils_.getATempFilePath(tail);
                })
            .doc("Answers a fresh path in the temporary folder ending in \"_\" and the text given.")
            .params({"tail"})
            .op("getFileName:", "getFileName",
                [](Path& self, const std::string& p) { return self.utils_.getFileName(p); })
            .doc("Answers the path's last component.")
            .params({"path"})
            .threadSafe()
            .op("getFileNameWithoutExt:", "getFileNameWithoutExt",
                [](Path& self, const std::string& p) {
                    // A pure text operation on the path, marked threadSafe like the other name
                    // pieces.
                    return self.utils_.getFileNameWithoutExt(p);
                })
            .doc("Answers the path's last component without its extension.")
            .params({"path"})
            .threadSafe()
            .op("getFileExt:", "getFileExt",
                [](Path& self, const std::string& p) { return self.utils_.getFileExt(p); })
            .doc("Answers the extension of the path's last component, without the dot.")
            .params({"path"})
            .threadSafe()
            .op("getPathParentPath:", "getPathParentPath",
                [](Path& self, const std::string& p) { return self.utils_.getPathParentPath(p); })
            .doc("Answers the path without its last component.")
            .params({"path"})
            .threadSafe()
            .op("getFilePropertyJSONString:", "getFilePropertyJSONString",
                [](Path& self, const std::optional<std::string>& p) {
                    // A missing path answers nullopt without calling Utils, so the page sees null,
                    // the same as for an unreadable item.
                    return p ? self.utils_.getFilePropertyJSONString(*p) : std::nullopt;
                })
            .doc("Answers the item's attributes as JSON text, or null when it cannot be read.")
            .params({"path"})
            .op("getFileOrDirIconPath:", "getFileOrDirIconPath",
                [](Path& self, const std::string& p, CallContext& context) {
                    // With no desktop in the call context there is nothing to render icons with,
                    // so the answer is the empty text.
                    if (!context.desktop) return std::string();
                    auto& images = context.desktop->fileImages();
                    // Utils chooses the PNG path and size and calls back to render. The callback
                    // captures images by reference, so it must not be kept beyond this call.
                    return self.utils_.getFileOrDirIconPath(
                        p, [&images](const std::string& path, const std::string& png, int size) {
                            return images.renderIcon(path, png, size);
                        });
                })
            .doc("Answers the path of a PNG of the item's icon, or the empty text.")
            .params({"path"})
            .op("update_env_string:", "getUpdateEnvString",
                [](Path& self, const std::string& text) {
                    // Empty text skips Utils entirely. A nullopt from update_env_string also
                    // answers "".
                    return text.empty() ? std::string()
                                        : self.utils_.update_env_string(text).value_or("");
                })
            .doc("Answers the text with its path macros (${...}) replaced.")
            .op("printInfo", &Path::printInfo)
            .doc("Reads every folder once, which exports their environment variables.")
            .op("selNameList", &Path::selNameList)
            .doc("Answers the list last stored with setSelNameList_ (empty at first).")
            .returns("unknown[]")
            .op("setSelNameList:", &Path::setSelNameList)
            .doc("Stores a list to read back with selNameList; anything else stores [].")
            .params({"list"});
        return c;
    }();
    return cls;
}

// Calls each getter only for what reading it does, and discards the strings. desktopDir is skipped
// by its script name, so this test must change if that row's scriptName does.
void Path::printInfo() {
    for (const auto& getter : kGetters)
        if (std::string_view(getter.scriptName) != "desktopDir") (utils_.*getter.read)();
}

std::shared_ptr<BridgeObject> Path::create(WebViewDelegate& root) {
    auto path = std::make_shared<Path>(*root.app().utils);
    // printInfo runs before the object is handed back, so every directory has been read before the
    // page can call anything.
    path->printInfo();
    return path;
}

}  // namespace oriole::bridge
