/*
 * Checks two helpers. update_env_string replaces ${...} macros with paths, names and versions of
 * the bundle and the user. update_spec_fix_string strips leading URL prefixes. The tests cover
 * every macro and its value, texts that are left alone, the order in which replacements run, a web
 * UI folder that disappears, and the DODIVODIZUDOV_MAIN_APP_ variables exported to the
 * environment, both by a call and by Utils creation as seen from a child process. Each test starts
 * from a ScratchBundle whose default info gives the name Env, version 1.2, build 34 and identifier
 * org.oriole.Env.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/runtime/GlibPtr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace oriole {
namespace {

using oriole::testing::ScratchBundle;

// This prefix goes before each variable name below to form the environment variable the code
// exports.
const std::string kPrefix = "DODIVODIZUDOV_MAIN_APP_";

// The variables every macro replacement sets, and the ones only the directory reads set.
const std::vector<std::string> kReplacementVariables = {
    "APPLICATIONDIRECTORY",
    "DESKTOPDIRECTORY",
    "DOWNLOADSDIRECTORY",
    "MOVIESDIRECTORY",
    "MUSICDIRECTORY",
    "PICTURESDIRECTORY",
    "APPLICATIONNAME",
    "USERNAME",
    "FULLUSERNAME",
    "LOCALDOCUMENTSDIR",
    "LOCALMOVIESDIR",
    "LOCALMUSICDIR",
    "LOCALPICTURESDIR",
    "LOCALDOWNLOADDIR",
    "LOCALDESTOPDIR",
    "LOCALLIBRARYDIR",
    "APPWRITEABLEDOCUMENTDIR",
    "APPDOWNLOADDIR",
    "APPWRITEABLEMOVIESDIR",
    "APPWRITEABLEMUSICDIR",
    "APPWRITEABLEPICTURESDIR",
};
// The tests check that these stay unset after a replacement call and after Utils creation.
const std::vector<std::string> kReadOnlyVariables = {
    "BUNDLE_PATH",      "BUNDLE_RESOURCE_PATH", "HOMEDIRECTORY",   "DOCUMENTDIRECTORY",
    "LIBRARYDIRECTORY", "TEMPORARYDIRECTORY",   "CACHESDIRECTORY",
};

// Clears every prefixed variable, so a test can tell which ones the code under test sets again.
void unsetAllVariables() {
    for (const auto& list : {kReplacementVariables, kReadOnlyVariables})
        for (const auto& name : list) g_unsetenv((kPrefix + name).c_str());
}

// ${TEMP} expands with a trailing slash, so this adds one if the GLib temp folder lacks it; /tmp
// becomes /tmp/.
std::string tempDir() {
    std::string dir = g_get_tmp_dir();
    return dir.ends_with("/") ? dir : dir + "/";
}

TEST(UtilsMacros, EveryMacroIsReplacedByItsValue) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::string home = g_get_home_dir();
    // Folder values come from the path_get_ getters, so this table checks which getter each macro
    // maps to, not the folders themselves. The resource and plug-in macros are spelled
    // ${BUNDEL_RESOURCE} and ${BUNDEL_PLUGIN}.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"${HOME}", home},
        {"${BUNDLE}", bundle.path()},
        {"${BUNDEL_RESOURCE}", bundle.path() + "/Contents/Resources"},
        {"${BUNDEL_PLUGIN}", bundle.path() + "/Contents/PlugIns"},
        {"${DOCUMENTS}", home + "/Documents"},
        {"${LIBRARY}", home + "/Library"},
        {"${TEMP}", tempDir()},
        {"${CACHE}", g_get_user_cache_dir()},
        {"${APPLICATION}", u.path_get_applicationDir()},
        {"${DESKTOP}", u.path_get_desktopDir()},
        {"${DOWNLOAD}", u.path_get_downloadDir()},
        {"${MOVIES}", u.path_get_moviesDir()},
        {"${MUSIC}", u.path_get_musicDir()},
        {"${PICTURES}", u.path_get_picturesDir()},
        {"${APPW_DOCUMENTS}", u.path_get_appWriteableDocumentDir()},
        {"${APPW_DOWNLOAD}", u.path_get_appWriteableDownloadDir()},
        {"${APPW_MOVIES}", u.path_get_appWriteableMoviesDir()},
        {"${APPW_MUSIC}", u.path_get_appWriteableMusicDir()},
        {"${APPW_PICTURES}", u.path_get_appWriteablePicturesDir()},
        {"${LOCAL_DESKTOP}", u.path_get_localDesktopDir()},
        {"${LOCAL_DOWNLOAD}", u.path_get_localDownloadDir()},
        {"${LOCAL_MOVIES}", u.path_get_localMoviesDir()},
        {"${LOCAL_MUSIC}", u.path_get_localMusicDir()},
        {"${LOCAL_PICTURES}", u.path_get_localPicturesDir()},
        {"${LOCAL_LIBRARY}", u.path_get_localLibraryDir()},
        {"${LOCAL_DOCUMENTS}", u.path_get_localDocumentsDir()},
        {"${USER_NAME}", g_get_user_name()},
        {"${USER_FULL_NAME}", u.path_get_userFullName()},
        {"${APPDATA_HOME}", std::string(g_get_user_data_dir()) + "/Env"},
        {"${APP_UI_DIR}", bundle.path() + "/Contents/Resources/public"},
        {"${APP_NAME}", "Env"},
        {"${APP_VERSION}", "1.2"},
        {"${APP_BUILD_VERSION}", "34"},
        {"${APP_ID}", "org.oriole.Env"},
    };
    // Each macro appears twice in one text, which shows that every occurrence is replaced and the
    // text around it is kept. Example: "<${HOME}|${HOME}>/x" becomes "<home|home>/x".
    for (const auto& [macro, value] : rows) {
        EXPECT_EQ(u.update_env_string("<" + macro + "|" + macro + ">/x"),
                  "<" + value + "|" + value + ">/x")
            << macro;
    }
}

TEST(UtilsMacros, TextsThatAreNotMacrosStayUnchanged) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // Macros must match exactly. Lower case, ${BUNDLE_RESOURCE}, a bare ${BUNDEL}, $HOME without
    // braces, {HOME}, a space inside the braces, unknown names, the empty text and invalid UTF-8
    // all pass through untouched.
    for (const std::string text : {"${home}/a", "${BUNDLE_RESOURCE}/public", "${BUNDEL}", "$HOME",
                                   "{HOME}", "${ HOME}", "${UNKNOWN}", "", "plain text \xff\xfe"}) {
        EXPECT_EQ(u.update_env_string(text), text) << text;
    }
    EXPECT_EQ(u.update_env_string("${BUNDEL_RESOURCE}/public"),
              bundle.path() + "/Contents/Resources/public");
    // No slash is added after ${TEMP}, because its value already ends in one.
    EXPECT_EQ(u.update_env_string("${TEMP}file.txt"), tempDir() + "file.txt");
    EXPECT_EQ(u.update_env_string("${HOME}/docs/a.txt"),
              std::string(g_get_home_dir()) + "/docs/a.txt");
}

TEST(UtilsMacros, ValuesHoldingLaterMacrosAreReplacedEarlierOnesAreNot) {
    // The bundle folder's own name holds a later macro (${APP_ID}) and an earlier one (${HOME}).
    ScratchBundle bundle({{"CFBundleName", "${HOME}"}, {"CFBundleIdentifier", "org.x"}},
                         "a${APP_ID}b${HOME}c/Env.app");
    Utils& u = Utils::sharedInstance();
    const std::string root = bundle.root().string();
    // ${BUNDLE} is replaced first. The later ${APP_ID} pass then reaches the inserted "${APP_ID}"
    // and writes org.x, while "${HOME}" stays because its pass has already run. So
    // "a${APP_ID}b${HOME}c" becomes "aorg.xb${HOME}c".
    EXPECT_EQ(u.update_env_string("${BUNDLE}"), root + "/aorg.xb${HOME}c/Env.app");
    // ${APP_NAME} (row 31) yields "${HOME}", which row 1 has already passed.
    EXPECT_EQ(u.update_env_string("${APP_NAME}"), "${HOME}");
}

TEST(UtilsMacros, WebUIDirectoryThatVanishedExpandsToEmpty) {
    ScratchBundle bundle(nlohmann::json{{"CFBundleName", "Env"},
                                        {"CFBrightmoorSpecPublicDirectory", "${BUNDLE}/../web"}});
    // The folder that ${BUNDLE}/../web names is made before resetForTesting(), so webUIDir is set
    // when Utils is created.
    std::filesystem::create_directories(bundle.root() / "web");
    Utils::resetForTesting();
    Utils& u = Utils::sharedInstance();
    ASSERT_TRUE(u.webUIDir);
    EXPECT_EQ(u.update_env_string("${APP_UI_DIR}/index.html"), *u.webUIDir + "/index.html");
    std::filesystem::remove_all(bundle.root() / "web");
    // Once the folder is gone, ${APP_UI_DIR} expands to empty text and only "/index.html" is left.
    // This shows the folder is checked when the replacement runs, not only at creation.
    EXPECT_EQ(u.update_env_string("${APP_UI_DIR}/index.html"), "/index.html");
}

TEST(UtilsMacros, AbsentTextGivesAbsentResultButExportsTheReplacementVariables) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // Clearing first means any variable found afterwards was set by the call below.
    unsetAllVariables();
    // Absent input gives an absent result, yet the call still exports the replacement variables.
    EXPECT_EQ(u.update_env_string(std::nullopt), std::nullopt);
    for (const auto& name : kReplacementVariables)
        EXPECT_NE(g_getenv((kPrefix + name).c_str()), nullptr) << name;
    for (const auto& name : kReadOnlyVariables)
        EXPECT_EQ(g_getenv((kPrefix + name).c_str()), nullptr) << name;
}

TEST(UtilsMacros, ChildProcessStartedAfterCreationSeesTheReplacementVariables) {
    ScratchBundle bundle;
    // The variables are unset before the reset, so the values the child sees come from this
    // creation of Utils.
    unsetAllVariables();
    Utils::resetForTesting();
    Utils& u = Utils::sharedInstance();

    gchar* out = nullptr;
    gint status = 0;
    const gchar* argv[] = {"env", nullptr};
    // Runs env, found through PATH, with this process's environment, and captures its standard
    // output as KEY=VALUE lines.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &out, nullptr, &status, nullptr));
    std::map<std::string, std::string> childEnv;
    std::istringstream lines(takeString(out));
    for (std::string line; std::getline(lines, line);) {
        // Each line is split at its first "=", so values that themselves contain "=" stay whole.
        const auto eq = line.find('=');
        if (eq != std::string::npos) childEnv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::map<std::string, std::string> expected = {
        {"APPLICATIONDIRECTORY", u.path_get_applicationDir()},
        {"DESKTOPDIRECTORY", u.path_get_desktopDir()},
        {"DOWNLOADSDIRECTORY", u.path_get_downloadDir()},
        {"MOVIESDIRECTORY", u.path_get_moviesDir()},
        {"MUSICDIRECTORY", u.path_get_musicDir()},
        {"PICTURESDIRECTORY", u.path_get_picturesDir()},
        {"APPLICATIONNAME", "Env"},
        {"USERNAME", g_get_user_name()},
        {"FULLUSERNAME", u.path_get_userFullName()},
        {"LOCALDOCUMENTSDIR", u.path_get_localDocumentsDir()},
        {"LOCALMOVIESDIR", u.path_get_localMoviesDir()},
        {"LOCALMUSICDIR", u.path_get_localMusicDir()},
        {"LOCALPICTURESDIR", u.path_get_localPicturesDir()},
        {"LOCALDOWNLOADDIR", u.path_get_localDownloadDir()},
        {"LOCALDESTOPDIR", u.path_get_localDesktopDir()},
        {"LOCALLIBRARYDIR", u.path_get_localLibraryDir()},
        {"APPWRITEABLEDOCUMENTDIR", u.path_get_appWriteableDocumentDir()},
        {"APPDOWNLOADDIR", u.path_get_appWriteableDownloadDir()},
        {"APPWRITEABLEMOVIESDIR", u.path_get_appWriteableMoviesDir()},
        {"APPWRITEABLEMUSICDIR", u.path_get_appWriteableMusicDir()},
        {"APPWRITEABLEPICTURESDIR", u.path_get_appWriteablePicturesDir()},
    };
    // Keeps this map in step with kReplacementVariables: a variable added to one list but not the
    // other fails here.
    ASSERT_EQ(expected.size(), kReplacementVariables.size());
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(childEnv.count(kPrefix + name)) << name;
        EXPECT_EQ(childEnv[kPrefix + name], value) << name;
    }
    for (const auto& name : kReadOnlyVariables) EXPECT_FALSE(childEnv.count(kPrefix + name));
}

TEST(UtilsMacros, PrefixRemoval) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"http://localhost:8080/a/b?q=1", ":8080/a/b?q=1"},
        {"http://example.com/x", "example.com/x"},
        {"https://localhost/p", "/p"},
        {"https://host/path%20x", "host/path%20x"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file:///tmp/a b", "/tmp/a b"},
        {"documents://x/y", "x/y"},
        {"localhost/abc", "/abc"},
        {"localhostX", "X"},
        {"File:///tmp/a", "File:///tmp/a"},
        {"HTTP://localhost/a", "HTTP://localhost/a"},
        {"Localhost/a", "Localhost/a"},
        {"/plain/path", "/plain/path"},
        {"", ""},
        {"ftp://x", "ftp://x"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(u.update_spec_fix_string(in), out) << in;
    EXPECT_EQ(u.update_spec_fix_string(*u.update_env_string("file://${HOME}/a.txt")),
              std::string(g_get_home_dir()) + "/a.txt");
}

}  // namespace
}  // namespace oriole
