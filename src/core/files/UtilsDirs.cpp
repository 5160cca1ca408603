// Well-known directories. Each getter that has an environment variable sets it every time it
// runs, so reading a directory is also how the process environment gets filled.
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/files/FilePath.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

// Prepended to every exported name, so "HOMEDIRECTORY" becomes
// DODIVODIZUDOV_MAIN_APP_HOMEDIRECTORY.
constexpr const char* kEnvPrefix = "DODIVODIZUDOV_MAIN_APP_";

// Uses GLib's setter with overwrite on, so each call replaces whatever an earlier call or the
// parent process put there; the environment holds the value from the latest read.
void exportVariable(const char* name, const std::string& value) {
    g_setenv((std::string(kEnvPrefix) + name).c_str(), value.c_str(), TRUE);
}

// A user directory of the desktop, else its customary place under the home directory.
std::string specialDir(GUserDirectory kind, const char* fallback) {
    // A null or empty answer from GLib takes the fallback under the home directory, e.g. home
    // "/home/a" and "Videos" give "/home/a/Videos".
    const char* dir = g_get_user_special_dir(kind);
    if (dir && *dir) return dir;
    return std::string(g_get_home_dir()) + "/" + fallback;
}

// The login's real home directory from the password database (never a sandbox container).
std::string realHome() {
    // sysconf reports -1 when there is no fixed limit; then 16384 bytes are tried first.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // On ERANGE the buffer doubles while it is below 1 MiB: from 16384 it grows six times to
    // 1048576, and the lookup is tried once more at that size before the loop ends.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // No entry, or an empty home field, falls back to GLib's home directory.
    if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
    return g_get_home_dir();
}

// Queries the password database on every call; nothing is cached.
std::string localDir(const char* folder) {
    return realHome() + "/" + folder;
}

// The application's own folder inside `folder`, named by `name` (its name or identifier) as
// one safe path component, so a name such as ".." or "a/b" never reaches another folder.
std::string appFolderIn(const std::string& folder, const std::string& name) {
    return folder + "/" + safePathComponent(name);
}

}  // namespace

// Nothing is cached: each call asks the main bundle again and re-exports BUNDLE_PATH.
std::string Utils::path_get_application() {
    std::string value = Bundle::main().path().string();
    exportVariable("BUNDLE_PATH", value);
    return value;
}

std::string Utils::path_get_resource() {
    std::string value = Bundle::main().resourcesDir().string();
    exportVariable("BUNDLE_RESOURCE_PATH", value);
    return value;
}

std::string Utils::path_get_homeDir() {
    std::string value = g_get_home_dir();
    exportVariable("HOMEDIRECTORY", value);
    return value;
}

std::string Utils::path_get_documentsDir() {
    // The exported value is the desktop's documents folder, while the returned one is always
    // $HOME/Documents; the two differ when the desktop names another folder.
    exportVariable("DOCUMENTDIRECTORY", specialDir(G_USER_DIRECTORY_DOCUMENTS, "Documents"));
    return std::string(g_get_home_dir()) + "/Documents";
}

std::string Utils::path_get_libraryDir() {
    // Likewise the export is the XDG data folder while the return is $HOME/Library.
    exportVariable("LIBRARYDIRECTORY", g_get_user_data_dir());
    return std::string(g_get_home_dir()) + "/Library";
}

std::string Utils::path_get_tempDir() {
    std::string value = g_get_tmp_dir();
    // "/tmp" becomes "/tmp/" and an empty answer becomes "/", so callers can append a bare file
    // name.
    if (value.empty() || value.back() != '/') value += '/';
    exportVariable("TEMPORARYDIRECTORY", value);
    return value;
}

std::string Utils::path_get_cacheDir() {
    std::string value = g_get_user_cache_dir();
    exportVariable("CACHESDIRECTORY", value);
    return value;
}

std::string Utils::path_get_applicationDir() {
    // With XDG_DATA_HOME unset GLib uses ~/.local/share, giving ~/.local/share/applications.
    std::string value = std::string(g_get_user_data_dir()) + "/applications";
    exportVariable("APPLICATIONDIRECTORY", value);
    return value;
}

std::string Utils::path_get_desktopDir() {
    std::string value = specialDir(G_USER_DIRECTORY_DESKTOP, "Desktop");
    exportVariable("DESKTOPDIRECTORY", value);
    return value;
}

std::string Utils::path_get_downloadDir() {
    std::string value = specialDir(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
    exportVariable("DOWNLOADSDIRECTORY", value);
    return value;
}

std::string Utils::path_get_moviesDir() {
    std::string value = specialDir(G_USER_DIRECTORY_VIDEOS, "Videos");
    exportVariable("MOVIESDIRECTORY", value);
    return value;
}

std::string Utils::path_get_musicDir() {
    std::string value = specialDir(G_USER_DIRECTORY_MUSIC, "Music");
    exportVariable("MUSICDIRECTORY", value);
    return value;
}

std::string Utils::path_get_picturesDir() {
    std::string value = specialDir(G_USER_DIRECTORY_PICTURES, "Pictures");
    exportVariable("PICTURESDIRECTORY", value);
    return value;
}

std::string Utils::path_get_applicationName() {
    std::string value = getAppName();
    exportVariable("APPLICATIONNAME", value);
    return value;
}

std::string Utils::path_get_userName() {
    std::string value = g_get_user_name();
    exportVariable("USERNAME", value);
    return value;
}

std::string Utils::path_get_userFullName() {
    // GLib answers "Unknown" when the password database has no full name; the login name
    // is the better stand-in then.
    std::string value = g_get_real_name();
    if (value.empty() || value == "Unknown") value = g_get_user_name();
    exportVariable("FULLUSERNAME", value);
    return value;
}

std::string Utils::path_get_localDocumentsDir() {
    // Built from the password database's home, so it ignores $HOME and the desktop's folder names;
    // the movies variant uses "Movies" here where moviesDir uses "Videos".
    std::string value = localDir("Documents");
    exportVariable("LOCALDOCUMENTSDIR", value);
    return value;
}

std::string Utils::path_get_localMoviesDir() {
    std::string value = localDir("Movies");
    exportVariable("LOCALMOVIESDIR", value);
    return value;
}

std::string Utils::path_get_localMusicDir() {
    std::string value = localDir("Music");
    exportVariable("LOCALMUSICDIR", value);
    return value;
}

std::string Utils::path_get_localPicturesDir() {
    std::string value = localDir("Pictures");
    exportVariable("LOCALPICTURESDIR", value);
    return value;
}

std::string Utils::path_get_localDownloadDir() {
    std::string value = localDir("Downloads");
    exportVariable("LOCALDOWNLOADDIR", value);
    return value;
}

std::string Utils::path_get_localDesktopDir() {
    std::string value = localDir("Desktop");
    exportVariable("LOCALDESTOPDIR", value);
    return value;
}

std::string Utils::path_get_localLibraryDir() {
    std::string value = localDir("Library");
    exportVariable("LOCALLIBRARYDIR", value);
    return value;
}

std::string Utils::path_get_appWriteableDocumentDir() {
    // Calls path_get_applicationName, so APPLICATIONNAME is exported as well, but localDir is
    // called directly, so LOCALDOCUMENTSDIR is not.
    std::string value = appFolderIn(localDir("Documents"), path_get_applicationName());
    exportVariable("APPWRITEABLEDOCUMENTDIR", value);
    return value;
}

std::string Utils::path_get_appWriteableDownloadDir() {
    std::string value = appFolderIn(localDir("Downloads"), path_get_applicationName());
    // Its variable is APPDOWNLOADDIR, without the APPWRITEABLE prefix of its siblings.
    exportVariable("APPDOWNLOADDIR", value);
    return value;
}

std::string Utils::path_get_appWriteableMoviesDir() {
    std::string value = appFolderIn(localDir("Movies"), path_get_applicationName());
    exportVariable("APPWRITEABLEMOVIESDIR", value);
    return value;
}

std::string Utils::path_get_appWriteableMusicDir() {
    std::string value = appFolderIn(localDir("Music"), path_get_applicationName());
    exportVariable("APPWRITEABLEMUSICDIR", value);
    return value;
}

std::string Utils::path_get_appWriteablePicturesDir() {
    std::string value = appFolderIn(localDir("Pictures"), path_get_applicationName());
    exportVariable("APPWRITEABLEPICTURESDIR", value);
    return value;
}

// Exports nothing, like the two getters after it.
std::string Utils::path_get_appPluginDirPath() {
    return Bundle::main().pluginsDir().string();
}

std::string Utils::path_get_appUIDirPath() {
    // A chosen folder that no longer exists yields "" rather than the bundle's public folder; the
    // error_code keeps exists() from throwing.
    if (webUIDir) {
        std::error_code ec;
        return std::filesystem::exists(*webUIDir, ec) ? *webUIDir : std::string();
    }
    // No custom folder: the main bundle's resources folder plus "/public".
    return Bundle::main().resourcesDir().string() + "/public";
}

// The name given to appFolderIn is the identifier inside the sandbox and the application name
// outside it, each escaped into one component.
std::string Utils::getAppDataHomeDir() {
    // Inside the Flatpak sandbox the application's container home stands for the container.
    if (getSandboxEnable())
        return appFolderIn(std::string(g_get_home_dir()) + "/.var/app", getAppIdentifier());
    // E.g. data folder ~/.local/share and the name "Viewer" give ~/.local/share/Viewer when the
    // name needs no escaping.
    return appFolderIn(g_get_user_data_dir(), getAppName());
}

}  // namespace oriole
