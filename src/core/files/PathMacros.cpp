/*
 * Expands ${...} macros in a path text by running a fixed table of macro names and value getters
 * over it. Each row replaces every occurrence in the text left by the rows before it.
 */
#include "core/files/PathMacros.h"

#include "core/config/Bundle.h"
#include "core/files/UserDirectories.h"
#include "core/identity/AppIdentity.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace oriole {
namespace {

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the token is not
    // expanded again: "${HOME}" with value "/home/u" is replaced at 0, and the search goes on at
    // index 7.
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

PathMacros::PathMacros(const Bundle& bundle, const UserDirectories& directories,
                       const AppIdentity& identity)
    : bundle_(bundle), directories_(directories), identity_(identity) {}

std::optional<std::string> PathMacros::expand(const std::optional<std::string>& text) const {
    const UserDirectories& dirs = directories_;
    // Read once per call and shared by the ${HOME}, ${DOCUMENTS} and ${LIBRARY} rows: with home
    // "/home/u", "${LIBRARY}" gives "/home/u/Library".
    const std::string home = g_get_home_dir();
    std::string tempDir = g_get_tmp_dir();
    // The trailing slash lets a macro run straight into a name: "/tmp" becomes "/tmp/", so
    // "${TEMP}name" gives "/tmp/name".
    if (tempDir.empty() || tempDir.back() != '/') tempDir += '/';

    // In this order; each value is computed, and replaced into the previous step's output,
    // whether or not the text holds the macro, so the getters export their variables on
    // every call, even for an absent text.
    const std::pair<const char*, std::function<std::string()>> rows[] = {
        {"${HOME}", [&] { return home; }},
        {"${BUNDLE}", [&] { return bundle_.path().string(); }},
        {"${BUNDEL_RESOURCE}", [&] { return bundle_.resourcesDir().string(); }},
        {"${BUNDEL_PLUGIN}", [&] { return bundle_.pluginsDir().string(); }},
        {"${DOCUMENTS}", [&] { return home + "/Documents"; }},
        {"${LIBRARY}", [&] { return home + "/Library"; }},
        {"${TEMP}", [&] { return tempDir; }},
        {"${CACHE}", [] { return std::string(g_get_user_cache_dir()); }},
        {"${APPLICATION}", [&] { return dirs.applicationsDir(); }},
        {"${DESKTOP}", [&] { return dirs.desktopDir(); }},
        {"${DOWNLOAD}", [&] { return dirs.downloadDir(); }},
        {"${MOVIES}", [&] { return dirs.moviesDir(); }},
        {"${MUSIC}", [&] { return dirs.musicDir(); }},
        {"${PICTURES}", [&] { return dirs.picturesDir(); }},
        {"${APPW_DOCUMENTS}", [&] { return dirs.appWriteableDocumentDir(); }},
        {"${APPW_DOWNLOAD}", [&] { return dirs.appWriteableDownloadDir(); }},
        {"${APPW_MOVIES}", [&] { return dirs.appWriteableMoviesDir(); }},
        {"${APPW_MUSIC}", [&] { return dirs.appWriteableMusicDir(); }},
        {"${APPW_PICTURES}", [&] { return dirs.appWriteablePicturesDir(); }},
        {"${LOCAL_DESKTOP}", [&] { return dirs.localDesktopDir(); }},
        {"${LOCAL_DOWNLOAD}", [&] { return dirs.localDownloadDir(); }},
        {"${LOCAL_MOVIES}", [&] { return dirs.localMoviesDir(); }},
        {"${LOCAL_MUSIC}", [&] { return dirs.localMusicDir(); }},
        {"${LOCAL_PICTURES}", [&] { return dirs.localPicturesDir(); }},
        {"${LOCAL_LIBRARY}", [&] { return dirs.localLibraryDir(); }},
        {"${LOCAL_DOCUMENTS}", [&] { return dirs.localDocumentsDir(); }},
        {"${USER_NAME}", [&] { return dirs.userName(); }},
        {"${USER_FULL_NAME}", [&] { return dirs.userFullName(); }},
        {"${APPDATA_HOME}", [&] { return dirs.appDataHomeDir(); }},
        {"${APP_UI_DIR}", [&] { return dirs.webUIDir(); }},
        {"${APP_NAME}", [&] { return identity_.name(); }},
        {"${APP_VERSION}", [&] { return identity_.version(); }},
        {"${APP_BUILD_VERSION}", [&] { return identity_.buildVersion(); }},
        {"${APP_ID}", [&] { return identity_.identifier(); }},
    };
    std::string result = text.value_or(std::string());
    // If a value inserted by an earlier row holds a later row's macro, the later row expands it; a
    // value holding an earlier row's macro stays as it is.
    for (const auto& [macro, value] : rows) replaceAll(result, macro, value());
    // An absent text has still run every getter, but it answers nullopt; a present empty text
    // answers "".
    if (!text) return std::nullopt;
    return result;
}

}  // namespace oriole
