// Path macros ("${HOME}", "${APP_NAME}", ...) and URL-prefix removal.
#include "core/config/Bundle.h"
#include "core/Utils.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace oriole {
namespace {

// Searching resumes just past the inserted value, so a value that itself contains the token is not
// expanded again and the loop ends; e.g. "${HOME}/${HOME}" with "/home/a" is replaced at 0, and
// the next search starts at 7 and finds the second macro at 8.
void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

// Rows run top to bottom over the text as left by the earlier rows, so a value that happens to
// contain a later row's macro is expanded by that row too. Each macro is matched case-sensitively
// and by its exact spelling.
std::optional<std::string> Utils::update_env_string(const std::optional<std::string>& text) {
    Utils& utils = sharedInstance();
    const Bundle& bundle = Bundle::main();
    const std::string home = g_get_home_dir();
    // The trailing slash lets "${TEMP}name" read as a path inside the directory, e.g. "/tmp" gives
    // "/tmp/name"; an empty directory becomes "/".
    std::string tempDir = g_get_tmp_dir();
    if (tempDir.empty() || tempDir.back() != '/') tempDir += '/';

    // In this order; each value is computed, and replaced into the previous step's output,
    // whether or not the text holds the macro, so the getters export their variables on
    // every call, even for an absent text.
    const std::pair<const char*, std::function<std::string()>> rows[] = {
        {"${HOME}", [&] { return home; }},
        {"${BUNDLE}", [&] { return bundle.path().string(); }},
        {"${BUNDEL_RESOURCE}", [&] { return bundle.resourcesDir().string(); }},
        {"${BUNDEL_PLUGIN}", [&] { return bundle.pluginsDir().string(); }},
        {"${DOCUMENTS}", [&] { return home + "/Documents"; }},
        {"${LIBRARY}", [&] { return home + "/Library"; }},
        {"${TEMP}", [&] { return tempDir; }},
        {"${CACHE}", [] { return std::string(g_get_user_cache_dir()); }},
        {"${APPLICATION}", [&] { return utils.path_get_applicationDir(); }},
        {"${DESKTOP}", [&] { return utils.path_get_desktopDir(); }},
        {"${DOWNLOAD}", [&] { return utils.path_get_downloadDir(); }},
        {"${MOVIES}", [&] { return utils.path_get_moviesDir(); }},
        {"${MUSIC}", [&] { return utils.path_get_musicDir(); }},
        {"${PICTURES}", [&] { return utils.path_get_picturesDir(); }},
        {"${APPW_DOCUMENTS}", [&] { return utils.path_get_appWriteableDocumentDir(); }},
        {"${APPW_DOWNLOAD}", [&] { return utils.path_get_appWriteableDownloadDir(); }},
        {"${APPW_MOVIES}", [&] { return utils.path_get_appWriteableMoviesDir(); }},
        {"${APPW_MUSIC}", [&] { return utils.path_get_appWriteableMusicDir(); }},
        {"${APPW_PICTURES}", [&] { return utils.path_get_appWriteablePicturesDir(); }},
        {"${LOCAL_DESKTOP}", [&] { return utils.path_get_localDesktopDir(); }},
        {"${LOCAL_DOWNLOAD}", [&] { return utils.path_get_localDownloadDir(); }},
        {"${LOCAL_MOVIES}", [&] { return utils.path_get_localMoviesDir(); }},
        {"${LOCAL_MUSIC}", [&] { return utils.path_get_localMusicDir(); }},
        {"${LOCAL_PICTURES}", [&] { return utils.path_get_localPicturesDir(); }},
        {"${LOCAL_LIBRARY}", [&] { return utils.path_get_localLibraryDir(); }},
        {"${LOCAL_DOCUMENTS}", [&] { return utils.path_get_localDocumentsDir(); }},
        {"${USER_NAME}", [&] { return utils.path_get_userName(); }},
        {"${USER_FULL_NAME}", [&] { return utils.path_get_userFullName(); }},
        {"${APPDATA_HOME}", [&] { return utils.getAppDataHomeDir(); }},
        {"${APP_UI_DIR}", [&] { return utils.path_get_appUIDirPath(); }},
        {"${APP_NAME}", [&] { return utils.getAppName(); }},
        {"${APP_VERSION}", [&] { return utils.getAppVersion(); }},
        {"${APP_BUILD_VERSION}", [&] { return utils.getAppBuildVersion(); }},
        {"${APP_ID}", [&] { return utils.getAppIdentifier(); }},
    };
    // An absent text is worked on as an empty string, so the loop below still calls every getter
    // before the absence is reported.
    std::string result = text.value_or(std::string());
    for (const auto& [macro, value] : rows) replaceAll(result, macro, value());
    // The substituted result is discarded here, leaving absent input absent.
    if (!text) return std::nullopt;
    return result;
}

// At most one prefix is removed: the first in table order that the text starts with, compared
// case-sensitively.
std::string Utils::update_spec_fix_string(const std::string& text) {
    static const char* const kPrefixes[] = {
        "http://localhost", "http://", "https://localhost", "https://",
        "file://localhost", "file://", "documents://",      "localhost",
    };
    for (const char* prefix : kPrefixes) {
        const std::string_view p(prefix);
        if (text.starts_with(p)) return text.substr(p.size());
    }
    // Text that starts with none of the prefixes comes back unchanged.
    return text;
}

}  // namespace oriole
