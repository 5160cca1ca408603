/*
 * Checks the login item that Utils writes as a desktop entry in the user's autostart folder.
 * Enabling twice leaves one entry, disabling removes it, unrelated entries are left alone, and
 * bundle paths full of quoting hazards still come back as the same argument. Helpers list the
 * autostart folder and read an entry's Exec line back into arguments the way a desktop would. The
 * fixture empties that folder before and after each test.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/runtime/GlibPtr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using oriole::testing::ScratchBundle;
using ::testing::ElementsAre;

fs::path autostart() {
    return fs::path(g_get_user_config_dir()) / "autostart";
}

// Iteration stops at the first error, so a missing autostart folder gives an empty list instead of
// throwing.
std::vector<fs::path> entries() {
    std::vector<fs::path> list;
    std::error_code ec;
    for (fs::directory_iterator it(autostart(), ec), end; !ec && it != end; it.increment(ec))
        list.push_back(it->path());
    return list;
}

// setStartAtLogin and willStartAtLogin take file URLs, so bundle paths are turned into one here.
std::string fileUrl(const std::string& path) {
    return takeString(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

// The Exec line read back the way a desktop would: key-file unescaping, field codes, then
// the double-quote rules (which match the shell's).
std::vector<std::string> execArguments(const fs::path& entry) {
    GKeyFilePtr keys(g_key_file_new());
    EXPECT_TRUE(g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr));
    std::string exec =
        takeString(g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr));
    // Desktop entries write a literal % as %%. Erasing one character and searching again from the
    // next position turns "100%%" into "100%" and "%%%%" into "%%".
    for (std::size_t at = exec.find("%%"); at != std::string::npos; at = exec.find("%%", at + 1))
        exec.erase(at, 1);
    gchar** argv = nullptr;
    // g_shell_parse_argv applies the double-quote rules. A parse failure prints the Exec text that
    // failed.
    EXPECT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) << exec;
    std::vector<std::string> args;
    for (gchar** a = argv; a && *a; ++a) args.emplace_back(*a);
    g_strfreev(argv);
    return args;
}

class UtilsLoginItem : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(autostart(), ec);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(UtilsLoginItem, EnableTwiceMakesOneEntryThatLaunchesThisBundle) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::string url = fileUrl(bundle.path());
    EXPECT_FALSE(u.willStartAtLogin(url));
    u.setStartAtLogin(url, true);
    u.setStartAtLogin(url, true);
    // The second enable still leaves a single entry, named after the bundle identifier with
    // .desktop added.
    ASSERT_THAT(entries(), ElementsAre(autostart() / "org.oriole.Env.desktop"));
    EXPECT_TRUE(u.willStartAtLogin(url));
    // A plain path with a trailing slash names the same bundle as its URL.
    EXPECT_TRUE(u.willStartAtLogin(bundle.path() + "/"));
    EXPECT_THAT(execArguments(entries()[0]),
                ElementsAre(Bundle::main().executablePath().string(), "--bundle", bundle.path()));

    u.setStartAtLogin(url, false);
    EXPECT_TRUE(entries().empty());
    EXPECT_FALSE(u.willStartAtLogin(url));
}

TEST_F(UtilsLoginItem, DisableWhenAbsentChangesNothing) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    const std::string other = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    // An unrelated entry must survive a disable byte for byte.
    oriole::testing::writeFile(autostart() / "other.desktop", other);
    u.setStartAtLogin(fileUrl(bundle.path()), false);
    ASSERT_THAT(entries(), ElementsAre(autostart() / "other.desktop"));
    std::ifstream in(autostart() / "other.desktop");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), other);
    EXPECT_FALSE(u.willStartAtLogin(fileUrl(bundle.path())));
    EXPECT_FALSE(u.willStartAtLogin(""));
    EXPECT_FALSE(u.willStartAtLogin("https://example.com/"));
}

TEST_F(UtilsLoginItem, OddBundlePathsAreQuotedSoTheEntryStillLaunchesThem) {
    // The names hold quotes, %, $, backticks, a backslash, a newline, a tab and shell operators.
    // Each must parse back to exactly the bundle path.
    for (const std::string name :
         {"My \"App\" 100%$`x`.app", "it's a\\b.app", "new\nline.app", "tab\t#;&|<>~*?().app"}) {
        ScratchBundle bundle({{"CFBundleName", "Odd"}, {"CFBundleIdentifier", "org.oriole.Odd"}},
                             name);
        Utils& u = Utils::sharedInstance();
        const std::string url = fileUrl(bundle.path());
        u.setStartAtLogin(url, true);
        ASSERT_EQ(entries().size(), 1u) << name;
        EXPECT_THAT(execArguments(entries()[0]),
                    ElementsAre(::testing::_, "--bundle", bundle.path()))
            << name;
        EXPECT_TRUE(u.willStartAtLogin(url)) << name;
        u.setStartAtLogin(url, false);
        EXPECT_TRUE(entries().empty()) << name;
    }
    // A path that is not UTF-8 cannot go into a desktop entry: nothing is written.
    ScratchBundle bundle({{"CFBundleName", "Odd"}}, "bad\xff.app");
    Utils::sharedInstance().setStartAtLogin(fileUrl(bundle.path()), true);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace oriole
