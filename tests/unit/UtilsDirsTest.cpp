/*
 * Tests Utils' directory getters against GLib's user directories and the password database, and
 * checks that each getter also exports its answer as an environment variable with the
 * DODIVODIZUDOV_MAIN_APP_ prefix. Each test first makes a ScratchBundle, and the shared instance
 * then answers for that bundle; the application name "Env" that the expectations use comes from
 * its default record. The getters are driven from tables of member-function pointers, so one loop
 * checks both the returned path and the exported variable. The last tests check the fallback to
 * the executable name and the escaping of application names into one folder component.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>

namespace oriole {
namespace {

using namespace std::string_literals;

using oriole::testing::ScratchBundle;

// Home from the password entry of the running user, falling back to GLib's home when there is no
// entry; the local* and appWriteable* getters are expected under this home, which need not equal
// g_get_home_dir().
std::string passwordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : g_get_home_dir();
}

// "<unset>" keeps a missing variable from matching an expected value, so an unexported variable
// fails the comparison visibly.
std::string env(const std::string& suffix) {
    const char* value = g_getenv(("DODIVODIZUDOV_MAIN_APP_" + suffix).c_str());
    return value ? value : "<unset>";
}

TEST(UtilsDirs, GettersAnswerTheirDirectoryAndExportTheirVariable) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::string home = g_get_home_dir();
    const std::string real = passwordHome();
    using Getter = std::string (Utils::*)();
    struct Row {
        Getter getter;
        std::string value;
        std::string variable;
        std::string exported;  // the variable's value when it differs from the answer
    };
    // Where exported is non-empty the variable differs from the answer: Documents exports GLib's
    // documents special directory (or home/Documents when there is none), and Library exports the
    // user data directory while it answers home/Library.
    const std::vector<Row> rows = {
        {&Utils::path_get_application, bundle.path(), "BUNDLE_PATH", ""},
        {&Utils::path_get_resource, bundle.path() + "/Contents/Resources", "BUNDLE_RESOURCE_PATH",
         ""},
        {&Utils::path_get_homeDir, home, "HOMEDIRECTORY", ""},
        {&Utils::path_get_documentsDir, home + "/Documents", "DOCUMENTDIRECTORY",
         g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)
             ? g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)
             : home + "/Documents"},
        {&Utils::path_get_libraryDir, home + "/Library", "LIBRARYDIRECTORY", g_get_user_data_dir()},
        {&Utils::path_get_cacheDir, g_get_user_cache_dir(), "CACHESDIRECTORY", ""},
        {&Utils::path_get_applicationDir, std::string(g_get_user_data_dir()) + "/applications",
         "APPLICATIONDIRECTORY", ""},
        {&Utils::path_get_applicationName, "Env", "APPLICATIONNAME", ""},
        {&Utils::path_get_userName, g_get_user_name(), "USERNAME", ""},
        {&Utils::path_get_localDocumentsDir, real + "/Documents", "LOCALDOCUMENTSDIR", ""},
        {&Utils::path_get_localMoviesDir, real + "/Movies", "LOCALMOVIESDIR", ""},
        {&Utils::path_get_localMusicDir, real + "/Music", "LOCALMUSICDIR", ""},
        {&Utils::path_get_localPicturesDir, real + "/Pictures", "LOCALPICTURESDIR", ""},
        {&Utils::path_get_localDownloadDir, real + "/Downloads", "LOCALDOWNLOADDIR", ""},
        {&Utils::path_get_localDesktopDir, real + "/Desktop", "LOCALDESTOPDIR", ""},
        {&Utils::path_get_localLibraryDir, real + "/Library", "LOCALLIBRARYDIR", ""},
        {&Utils::path_get_appWriteableDocumentDir, real + "/Documents/Env",
         "APPWRITEABLEDOCUMENTDIR", ""},
        {&Utils::path_get_appWriteableDownloadDir, real + "/Downloads/Env", "APPDOWNLOADDIR", ""},
        {&Utils::path_get_appWriteableMoviesDir, real + "/Movies/Env", "APPWRITEABLEMOVIESDIR", ""},
        {&Utils::path_get_appWriteableMusicDir, real + "/Music/Env", "APPWRITEABLEMUSICDIR", ""},
        {&Utils::path_get_appWriteablePicturesDir, real + "/Pictures/Env",
         "APPWRITEABLEPICTURESDIR", ""},
    };
    for (const auto& row : rows) {
        // Unsetting first proves that the getter call itself exports the variable, not some
        // earlier call.
        g_unsetenv(("DODIVODIZUDOV_MAIN_APP_" + row.variable).c_str());
        EXPECT_EQ((u.*row.getter)(), row.value) << row.variable;
        // An empty exported field means the variable must hold exactly the getter's answer.
        EXPECT_EQ(env(row.variable), row.exported.empty() ? row.value : row.exported)
            << row.variable;
    }
    // The desktop's user folders: answered and exported alike, never empty.
    for (auto [getter, variable] : std::vector<std::pair<Getter, std::string>>{
             {&Utils::path_get_desktopDir, "DESKTOPDIRECTORY"},
             {&Utils::path_get_downloadDir, "DOWNLOADSDIRECTORY"},
             {&Utils::path_get_moviesDir, "MOVIESDIRECTORY"},
             {&Utils::path_get_musicDir, "MUSICDIRECTORY"},
             {&Utils::path_get_picturesDir, "PICTURESDIRECTORY"},
             {&Utils::path_get_userFullName, "FULLUSERNAME"}}) {
        const std::string value = (u.*getter)();
        EXPECT_FALSE(value.empty()) << variable;
        EXPECT_EQ(env(variable), value) << variable;
    }
}

// The temp directory must end in exactly one "/", so callers can append a name directly; plug-in
// and UI directories sit under the bundle's Contents.
TEST(UtilsDirs, TempDirEndsWithOneSeparatorAndDirectoriesAreNamesOnly) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::string temp = u.path_get_tempDir();
    EXPECT_TRUE(temp.ends_with("/"));
    EXPECT_FALSE(temp.ends_with("//"));
    EXPECT_EQ(env("TEMPORARYDIRECTORY"), temp);
    EXPECT_EQ(u.path_get_appPluginDirPath(), bundle.path() + "/Contents/PlugIns");
    EXPECT_EQ(u.path_get_appUIDirPath(), bundle.path() + "/Contents/Resources/public");
    EXPECT_EQ(u.getAppDataHomeDir(), std::string(g_get_user_data_dir()) + "/Env");
    // Asking for a directory's path does not create it.
    EXPECT_FALSE(u.checkPathisExists(u.getAppDataHomeDir()));
    EXPECT_FALSE(u.checkPathisExists(u.path_get_documentsDir()));
}

TEST(UtilsDirs, ExecutableNameStandsInForMissingNames) {
    // An empty CFBundleName falls back to CFBundleExecutable for the name and for every
    // per-application folder.
    ScratchBundle bundle(nlohmann::json{{"CFBundleName", ""}, {"CFBundleExecutable", "envexe"}});
    Utils& u = Utils::sharedInstance();
    EXPECT_EQ(u.path_get_applicationName(), "envexe");
    EXPECT_TRUE(u.path_get_appWriteableMusicDir().ends_with("/Music/envexe"));
    EXPECT_EQ(u.getAppDataHomeDir(), std::string(g_get_user_data_dir()) + "/envexe");
}

// Each name must become one path component: a whole ".." becomes "%2E%2E", "/" becomes "%2F", and
// a newline becomes "%0A", while spaces stay. For "../../.." the inner dots are kept because, with
// the slashes encoded, the component is no longer "..".
TEST(UtilsDirs, TheApplicationsFoldersAreNamedByOneSafeComponent) {
    const std::string data = g_get_user_data_dir();
    const std::pair<const char*, const char*> names[] = {
        {"..", "%2E%2E"},     {"../../..", "..%2F..%2F.."},
        {"a/b", "a%2Fb"},     {"two\nlines", "two%0Alines"},
        {"My App", "My App"},
    };
    for (const auto& [name, folder] : names) {
        ScratchBundle bundle(nlohmann::json{{"CFBundleName", name}});
        Utils& u = Utils::sharedInstance();
        // The application name itself is answered unescaped; only the folder names built from it
        // are encoded.
        EXPECT_EQ(u.path_get_applicationName(), name);
        EXPECT_EQ(u.getAppDataHomeDir(), data + "/" + folder) << name;
        // ${APPDATA_HOME} expands to the same encoded folder as getAppDataHomeDir().
        EXPECT_EQ(u.update_env_string("${APPDATA_HOME}/x"), data + "/" + folder + "/x") << name;
        EXPECT_TRUE(u.path_get_appWriteableDocumentDir().ends_with("/Documents/"s + folder))
            << name;
        EXPECT_TRUE(u.path_get_appWriteablePicturesDir().ends_with("/Pictures/"s + folder)) << name;
    }
}

}  // namespace
}  // namespace oriole
