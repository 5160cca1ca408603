/*
 * Answers the paths of the bundle's folders, the user's folders and some names. Most getters also
 * set their answer, or a related path, as an environment variable through g_setenv on every call,
 * so each call writes to the process environment. Values come from GLib's user directories, the
 * password database for the login's real home, the Bundle and the AppIdentity. Nothing is cached,
 * so each call reads its sources again. The application folders join a login folder with the
 * application name made into one path component.
 */
#include "core/files/UserDirectories.h"

#include "core/config/Bundle.h"
#include "core/files/FilePath.h"
#include "core/identity/AppIdentity.h"
#include "core/runtime/Sandbox.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

constexpr const char* kEnvPrefix = "DODIVODIZUDOV_MAIN_APP_";

// Each variable is kEnvPrefix followed by the key, and an existing value is overwritten.
void exportVariable(const char* name, const std::string& value) {
    g_setenv((std::string(kEnvPrefix) + name).c_str(), value.c_str(), TRUE);
}

// The value, once exported under `name`.
std::string exported(const char* name, std::string value) {
    exportVariable(name, value);
    return value;
}

// A user directory of the desktop, else its customary place under the home directory.
std::string specialDir(GUserDirectory kind, const char* fallback) {
    const char* dir = g_get_user_special_dir(kind);
    // A missing or empty desktop answer falls back: documents become the home directory plus
    // "/Documents".
    if (dir && *dir) return dir;
    return std::string(g_get_home_dir()) + "/" + fallback;
}

// The login's real home directory from the password database (never a sandbox container).
std::string realHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, and 16384 bytes is the starting size then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer is too small, so it doubles until it reaches 1 MiB. Any other result
    // ends the loop, and a null found falls back to GLib's home.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
    return g_get_home_dir();
}

std::string localDir(const char* folder) {
    return realHome() + "/" + folder;
}

// The application's own folder inside `folder`, named by `name` (its name or identifier) as
// one safe path component, so a name such as ".." or "a/b" never reaches another folder.
std::string appFolderIn(const std::string& folder, const std::string& name) {
    return folder + "/" + safePathComponent(name);
}

}  // namespace

// Only references to the bundle and identity are kept, so both must outlive the object.
UserDirectories::UserDirectories(const Bundle& bundle, const AppIdentity& identity,
                                 const std::optional<std::string>& webUIDir)
    : bundle_(bundle), identity_(identity), webUIDir_(webUIDir) {}

// ---- the bundle ---------------------------------------------------------------------------

std::string UserDirectories::bundleDir() const {
    return exported("BUNDLE_PATH", bundle_.path().string());
}

std::string UserDirectories::resourcesDir() const {
    return exported("BUNDLE_RESOURCE_PATH", bundle_.resourcesDir().string());
}

std::string UserDirectories::pluginsDir() const {
    // The plugins and web UI folders set no variable.
    return bundle_.pluginsDir().string();
}

std::string UserDirectories::webUIDir() const {
    if (webUIDir_) {
        std::error_code ec;
        // A configured folder is used only if it exists, else "" is returned. The error_code
        // overload keeps exists from throwing, and an error counts as missing.
        return std::filesystem::exists(*webUIDir_, ec) ? *webUIDir_ : std::string();
    }
    return bundle_.resourcesDir().string() + "/public";
}

// ---- the user's folders -------------------------------------------------------------------

std::string UserDirectories::homeDir() const {
    return exported("HOMEDIRECTORY", g_get_home_dir());
}

std::string UserDirectories::documentsDir() const {
    // The variable gets the desktop's documents folder, while the answer is always the home
    // directory plus "/Documents"; the two can differ.
    exportVariable("DOCUMENTDIRECTORY", specialDir(G_USER_DIRECTORY_DOCUMENTS, "Documents"));
    return std::string(g_get_home_dir()) + "/Documents";
}

std::string UserDirectories::libraryDir() const {
    // Likewise, the variable holds GLib's user data directory, and the answer is the home
    // directory plus "/Library".
    exportVariable("LIBRARYDIRECTORY", g_get_user_data_dir());
    return std::string(g_get_home_dir()) + "/Library";
}

std::string UserDirectories::tempDir() const {
    std::string value = g_get_tmp_dir();
    // A trailing slash is ensured: "/tmp" becomes "/tmp/".
    if (value.empty() || value.back() != '/') value += '/';
    return exported("TEMPORARYDIRECTORY", value);
}

std::string UserDirectories::cacheDir() const {
    return exported("CACHESDIRECTORY", g_get_user_cache_dir());
}

std::string UserDirectories::applicationsDir() const {
    // A folder under GLib's user data directory, not a special desktop folder.
    return exported("APPLICATIONDIRECTORY", std::string(g_get_user_data_dir()) + "/applications");
}

std::string UserDirectories::desktopDir() const {
    return exported("DESKTOPDIRECTORY", specialDir(G_USER_DIRECTORY_DESKTOP, "Desktop"));
}

std::string UserDirectories::downloadDir() const {
    return exported("DOWNLOADSDIRECTORY", specialDir(G_USER_DIRECTORY_DOWNLOAD, "Downloads"));
}

std::string UserDirectories::moviesDir() const {
    return exported("MOVIESDIRECTORY", specialDir(G_USER_DIRECTORY_VIDEOS, "Videos"));
}

std::string UserDirectories::musicDir() const {
    return exported("MUSICDIRECTORY", specialDir(G_USER_DIRECTORY_MUSIC, "Music"));
}

std::string UserDirectories::picturesDir() const {
    return exported("PICTURESDIRECTORY", specialDir(G_USER_DIRECTORY_PICTURES, "Pictures"));
}

// ---- names --------------------------------------------------------------------------------

std::string UserDirectories::applicationName() const {
    return exported("APPLICATIONNAME", identity_.name());
}

std::string UserDirectories::userName() const {
    return exported("USERNAME", g_get_user_name());
}

std::string UserDirectories::userFullName() const {
    // GLib answers "Unknown" when the password database has no full name; the login name
    // is the better stand-in then.
    std::string value = g_get_real_name();
    if (value.empty() || value == "Unknown") value = g_get_user_name();
    return exported("FULLUSERNAME", value);
}

// ---- the login's own folders --------------------------------------------------------------

std::string UserDirectories::localDocumentsDir() const {
    // The local folders build on realHome, so they ignore a HOME that points elsewhere.
    return exported("LOCALDOCUMENTSDIR", localDir("Documents"));
}

std::string UserDirectories::localMoviesDir() const {
    return exported("LOCALMOVIESDIR", localDir("Movies"));
}

std::string UserDirectories::localMusicDir() const {
    return exported("LOCALMUSICDIR", localDir("Music"));
}

std::string UserDirectories::localPicturesDir() const {
    return exported("LOCALPICTURESDIR", localDir("Pictures"));
}

std::string UserDirectories::localDownloadDir() const {
    return exported("LOCALDOWNLOADDIR", localDir("Downloads"));
}

std::string UserDirectories::localDesktopDir() const {
    return exported("LOCALDESTOPDIR", localDir("Desktop"));
}

std::string UserDirectories::localLibraryDir() const {
    return exported("LOCALLIBRARYDIR", localDir("Library"));
}

// ---- the application's folders ------------------------------------------------------------

std::string UserDirectories::appWriteableDocumentDir() const {
    // applicationName() exports APPLICATIONNAME too, so each of these calls sets two variables.
    return exported("APPWRITEABLEDOCUMENTDIR",
                    appFolderIn(localDir("Documents"), applicationName()));
}

std::string UserDirectories::appWriteableDownloadDir() const {
    return exported("APPDOWNLOADDIR", appFolderIn(localDir("Downloads"), applicationName()));
}

std::string UserDirectories::appWriteableMoviesDir() const {
    return exported("APPWRITEABLEMOVIESDIR", appFolderIn(localDir("Movies"), applicationName()));
}

std::string UserDirectories::appWriteableMusicDir() const {
    return exported("APPWRITEABLEMUSICDIR", appFolderIn(localDir("Music"), applicationName()));
}

std::string UserDirectories::appWriteablePicturesDir() const {
    return exported("APPWRITEABLEPICTURESDIR",
                    appFolderIn(localDir("Pictures"), applicationName()));
}

std::string UserDirectories::appDataHomeDir() const {
    // Inside the Flatpak sandbox the application's container home stands for the container.
    if (sandboxEnabled())
        return appFolderIn(std::string(g_get_home_dir()) + "/.var/app", identity_.identifier());
    // Outside the sandbox, the answer is the user data directory plus the application name; unlike
    // most getters here, nothing is exported.
    return appFolderIn(g_get_user_data_dir(), identity_.name());
}

}  // namespace oriole
