/*
 * Drives the script-facing App object through its bridge class against a fake desktop and host,
 * checking which operations it publishes, how it formats bundle info, and which arguments it
 * forwards or refuses. The fixture builds a scratch bundle from kInfo, marks the main thread and
 * creates the App with a recording target; each test then calls operations by script name through
 * call(). Effects are read back from the fake desktop's records, the fake host, the scripts the
 * target recorded, or shared singletons such as Utils and DefaultsStore, which some tests restore
 * afterwards. Sleep and wake events need the main loop run by hand.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/App.h"
#include "core/runtime/MainQueue.h"
#include "core/store/DefaultsStore.h"
#include "platform/AppServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using testing::FakeDesktop;
using testing::FakeHost;

// Bundle info for the scratch Demo.app; CFBundleVersion is a number, which the App reads as the
// text "42", and there is no notes key.
const json kInfo = {{"CFBundleDisplayName", "Demo App"},
                    {"CFBundleName", "Demo"},
                    {"CFBundleIdentifier", "org.oriole.AppTest"},
                    {"CFBundleShortVersionString", "2.5"},
                    {"CFBundleVersion", 42},
                    {"NSHumanReadableCopyright", "(c) Oriole"}};

class AppObjectTest : public ::testing::Test {
  protected:
    // Marks this thread as the main one before the App is built; later tests drain main-queue work
    // with runMainLoopUntil.
    void SetUp() override {
        MainQueue::markMainThread();
        app = App::initWithWebView(target, &host, testAppContext(&desktop));
    }

    // Resolves the script name to its selector and invokes it with a fresh CallContext; an unknown
    // name fails the test and yields an empty Value instead of invoking.
    Value call(const std::string& scriptName, const Args& args = {}) {
        const auto selector = app->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        return selector ? app->bridgeClass().invoke(*app, *selector, args, context) : Value();
    }

    testing::ScratchBundle bundle{kInfo, "Demo.app"};
    FakeDesktop desktop;
    FakeHost host;
    // Records each script the App sends to the page, read back through count() and scripts().
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    std::shared_ptr<App> app;
};

// Every listed operation must be described, and the count of 53 equals the list's length, so no
// other method shows. Script names may differ from selectors, as with sendEmailWithMail and
// getBuyURL; no property is published and name stays hidden from script.
TEST_F(AppObjectTest, NameTableShowsOperationsAndNoProperties) {
    const json description = app->bridgeClass().describe();
    std::vector<std::string> names;
    for (const auto& method : description["methods"]) names.push_back(method[0]);
    for (const char* name : {"terminate",
                             "relaunch",
                             "activate",
                             "hide",
                             "unhide",
                             "beep",
                             "bounce",
                             "open",
                             "launch",
                             "openFile",
                             "sendEmailWithMail",
                             "getAppArgv",
                             "getAppName",
                             "getAppVersion",
                             "getAppBuildVersion",
                             "getAppIdentifier",
                             "getAppRunOnOS",
                             "getAvailableFonts",
                             "isStartAtLogin",
                             "setStartAtLogin",
                             "setCustomUserAgent",
                             "systemIdleTime",
                             "getSandboxEnable",
                             "getUserDefaultInfoString",
                             "getNowTimeStamp",
                             "getHttpServerPort",
                             "getIAPEnable",
                             "fileSizeAtPath",
                             "diskSizeAtPath",
                             "getFileSizeString1000",
                             "getFileSizeString1024",
                             "md5Digest",
                             "curAppleLanguage",
                             "curUserLanguage",
                             "setUserLanguage",
                             "curAppleSupportLanguagesJSONString",
                             "getBuyURL",
                             "getFAQURL",
                             "getHomePageURL",
                             "getDocumentPageURL",
                             "getRoadmapPageURL",
                             "getReportIssuePageURL",
                             "getViewLicensePageURL",
                             "getReleaseNotesPageURL",
                             "getCheckForUpdatePageURL",
                             "registerNewXPCService",
                             "unRegisterXPCService",
                             "hasXPCService",
                             "resumeXPCService",
                             "suspendXPCService",
                             "invalidateXPCService",
                             "sendMessageToXPCService",
                             "getLocalIP"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(names.size(), 53u);  // nothing else
    EXPECT_EQ(app->bridgeClass().selectorForScriptName("sendEmailWithMail"), "sendEmail:");
    EXPECT_EQ(app->bridgeClass().selectorForScriptName("getBuyURL"), "ex_getBuyURL");
    EXPECT_TRUE(description["properties"].empty());
    EXPECT_TRUE(app->bridgeClass().isKeyExcludedFromWebScript("name"));
}

// Fields hold formatted text: the numeric version reads "42", a missing key reads "(null)", and
// the operations answer with the same texts.
TEST_F(AppObjectTest, InfoTextsAreFormattedValuesWithNullForMissingKeys) {
    EXPECT_EQ(app->name, "Demo App");
    EXPECT_EQ(app->build_ver, "42");  // a number reads as its text
    EXPECT_EQ(app->copyright, "(c) Oriole");
    EXPECT_EQ(app->notes, "(null)");  // no BrightmoorAppNotes
    EXPECT_EQ(call("getAppName"), "Demo App");
    EXPECT_EQ(call("getAppVersion"), "2.5");
    EXPECT_EQ(call("getAppBuildVersion"), "42");
    EXPECT_EQ(call("getAppIdentifier"), "org.oriole.AppTest");
    EXPECT_EQ(call("getAppRunOnOS"), "Linux");
}

// The argument is JSON text for an object; spaces become %20, a missing subject or body becomes
// "(null)" and senderAddress is not used. A newline, non-ASCII text, a NUL, a lone "%", over-long
// text, non-object JSON, a non-text value or undefined opens nothing, while an existing escape
// such as %25 passes unchanged.
TEST_F(AppObjectTest, MailIsComposedExactlyOrNotAtAll) {
    const std::pair<Value, std::optional<std::string>> cases[] = {
        {R"({"toAddress":"ada@example.org"})", "mailto:ada@example.org?Subject=(null)&body=(null)"},
        {R"({"senderAddress":"me@x","toAddress":"a@b","subject":"Hello there","body":"Line 1"})",
         "mailto:a@b?Subject=Hello%20there&body=Line%201"},
        {R"({"toAddress":"a@b","subject":"two\nlines"})", std::nullopt},
        {R"({"toAddress":"a@b","subject":"caf\u00e9"})", std::nullopt},
        {R"({"toAddress":"a@b","subject":"100%"})", std::nullopt},
        {R"({"toAddress":"a@b","subject":"50%25"})", "mailto:a@b?Subject=50%25&body=(null)"},
        {"not json", std::nullopt},
        {"[1,2]", std::nullopt},
        {json::object({{"toAddress", "a@b"}}), std::nullopt},  // an object, not JSON text
        {undefinedValue(), std::nullopt},
        {R"({"toAddress":"a@b\u0000c"})", std::nullopt},
        {"{\"toAddress\":\"" + std::string(70000, 'a') + "\"}", std::nullopt},
    };
    // openedURLs is cleared per case so each expectation sees only that call.
    for (const auto& [argument, expected] : cases) {
        desktop.app.openedURLs.clear();
        call("sendEmailWithMail", {argument});
        if (expected)
            EXPECT_EQ(desktop.app.openedURLs, std::vector<std::string>{*expected})
                << argument.dump();
        else
            EXPECT_TRUE(desktop.app.openedURLs.empty()) << argument.dump().substr(0, 80);
    }
    // Each space is encoded on its own, so two spaces give %20%20.
    EXPECT_EQ(App::mailtoURL("a b", std::nullopt, "x  y"),
              "mailto:a%20b?Subject=(null)&body=x%20%20y");
}

// open forwards only texts with a scheme and no space, control character or NUL, and a scheme may
// not start with a digit; openFile needs non-empty text without NUL; launch takes a plain name,
// not a path, NUL, invalid UTF-8 or a missing argument.
TEST_F(AppObjectTest, HandOffsPassOnlyWhatNamesSomething) {
    call("open", {"https://example.org/a?b=c#d"});
    call("open", {"mailto:ada@example.org"});
    for (const Value& bad :
         {Value("https://example.org/a b"), Value("no scheme here"), Value("http://x/\nline"),
          Value(std::string("http://x/\0y", 11)), Value(""), Value(json::array({1})),
          Value(undefinedValue()), Value("1http://x")})
        call("open", {bad});
    EXPECT_EQ(desktop.app.openedURLs,
              (std::vector<std::string>{"https://example.org/a?b=c#d", "mailto:ada@example.org"}));

    call("openFile", {"/tmp/report.txt"});
    call("openFile", {std::string("/tmp/a\0b", 8)});
    call("openFile", {json::object()});
    call("openFile", {""});
    EXPECT_EQ(desktop.app.openedFiles, std::vector<std::string>{"/tmp/report.txt"});

    call("launch", {"Fake Editor"});
    call("launch", {"../../bin/sh"});
    call("launch", {std::string("a\0b", 3)});
    call("launch", {"\xff\xfe"});
    call("launch", {});
    EXPECT_EQ(desktop.app.launched, std::vector<std::string>{"Fake Editor"});
}

// bounce reaches the desktop as requestUserAttention, and relaunch terminates too, which is why
// terminate is recorded twice. wantRelaunch lives in a shared singleton, so it is cleared before
// and after.
TEST_F(AppObjectTest, ControlReachesTheDesktopAndRelaunchSetsTheFlag) {
    Utils::sharedInstance().wantRelaunch = false;
    for (const char* name : {"activate", "hide", "unhide", "beep", "bounce", "terminate"})
        call(name);
    EXPECT_FALSE(Utils::sharedInstance().wantRelaunch);
    call("relaunch");
    EXPECT_TRUE(Utils::sharedInstance().wantRelaunch);
    EXPECT_EQ(desktop.app.calls,
              (std::vector<std::string>{"activate", "hide", "unhide", "beep",
                                        "requestUserAttention", "terminate", "terminate"}));
    Utils::sharedInstance().wantRelaunch = false;
}

// Activation is reported at once, before any loop runs, and only when the application key holds an
// object, whose JSON becomes e.data. Sleep and wake arrive through the main loop, and once the App
// is gone its observers no longer dispatch.
TEST_F(AppObjectTest, DesktopNotificationsBecomeDocumentEvents) {
    auto& center = desktop.app.center;
    center.post(platform::kWorkspaceDidActivateApplicationNotification,
                {{platform::kWorkspaceApplicationKey,
                  {{"localizedName", "Other"}, {"bundleURL", "file:///usr/share/o.desktop"}}}});
    center.post(platform::kWorkspaceDidActivateApplicationNotification, json::object());
    center.post(platform::kWorkspaceDidActivateApplicationNotification,
                {{platform::kWorkspaceApplicationKey, "not an application"}});
    ASSERT_EQ(target->count(), 1u);  // at once, and only with an application
    EXPECT_EQ(target->scripts()[0],
              "var e = document.createEvent('Events'); e.initEvent('appActivated', true, false);"
              "  e.data={\"bundleURL\":\"file:///usr/share/o.desktop\",\"localizedName\":"
              "\"Other\"}; document.dispatchEvent(e); ");

    center.post(platform::kWorkspaceWillSleepNotification);
    center.post(platform::kWorkspaceDidWakeNotification);
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return target->count() == 3; }));
    EXPECT_NE(target->scripts()[1].find("initEvent('sleep', true, false)"), std::string::npos);
    EXPECT_NE(target->scripts()[2].find("initEvent('wake', true, false)"), std::string::npos);

    app.reset();  // its observers go with it
    center.post(platform::kWorkspaceWillSleepNotification);
    testing::runMainLoopFor(50);
    EXPECT_EQ(target->count(), 3u);
}

TEST_F(AppObjectTest, LocalAddressIsTheFirstFourPieceNonLoopbackOne) {
    EXPECT_EQ(App::firstLocalIPv4({"127.0.0.1", "::1", "fe80::1"}), "");
    EXPECT_EQ(App::firstLocalIPv4({}), "");
    EXPECT_EQ(App::firstLocalIPv4({"127.0.0.1", "fe80::1", "10.0.0.7", "192.168.1.2"}), "10.0.0.7");
    EXPECT_EQ(App::firstLocalIPv4({"1.2.3", "::ffff:1.2.3.4"}), "::ffff:1.2.3.4");
    EXPECT_TRUE(call("getLocalIP").is_string());
}

TEST_F(AppObjectTest, LoginItemIsAddedOnceAndRemoved) {
    namespace fs = std::filesystem;
    // Entries live in the autostart folder of the user config directory; the error code turns a
    // missing folder into a count of 0 rather than an exception.
    const fs::path autostart = fs::path(g_get_user_config_dir()) / "autostart";
    auto count = [&] {
        std::error_code ec;
        return std::distance(fs::directory_iterator(autostart, ec), fs::directory_iterator());
    };
    EXPECT_FALSE(call("isStartAtLogin").get<bool>());
    call("setStartAtLogin", {true});
    // A second enable must not add a second entry.
    call("setStartAtLogin", {true});
    EXPECT_TRUE(call("isStartAtLogin").get<bool>());
    EXPECT_EQ(count(), 1);
    call("setStartAtLogin", {false});
    EXPECT_FALSE(call("isStartAtLogin").get<bool>());
    EXPECT_EQ(count(), 0);
}

TEST_F(AppObjectTest, QueriesAnswerInTheirShapes) {
    // getAppArgv drops the program path, leaving an empty array when there are no other arguments.
    Utils::setLaunchArguments({"/usr/bin/oriole"});
    EXPECT_EQ(call("getAppArgv"), json::array());
    Utils::setLaunchArguments({"/usr/bin/oriole", "--bundle", "x"});
    EXPECT_EQ(call("getAppArgv"), json::array({"--bundle", "x"}));

    // Fonts come back as JSON text wrapping the list under fonts.
    Utils::sharedInstance().availableFonts = json::array();
    EXPECT_EQ(call("getAvailableFonts"), R"({"fonts":[]})");
    Utils::sharedInstance().availableFonts = json::array({{{"fontName", "A-B"}}});
    EXPECT_EQ(call("getAvailableFonts"), R"({"fonts":[{"fontName":"A-B"}]})");

    // Whole seconds: two reads in one second agree.
    for (int tries = 0; tries < 3; ++tries) {
        const auto before = std::chrono::system_clock::now();
        const Value first = call("getNowTimeStamp"), second = call("getNowTimeStamp");
        // A pair of reads that straddles a second boundary is retried, up to three tries.
        if (std::chrono::floor<std::chrono::seconds>(before) !=
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()))
            continue;
        EXPECT_TRUE(first.is_number_integer());
        EXPECT_EQ(first, second);
        break;
    }

    // Sizes use base 1000: 1500000 gives 1.5MB; negative, NaN, text or null fall to the floor of
    // 0.1KB, and a huge number still gives a finite text.
    const std::pair<Value, const char*> sizes[] = {{1500000, "1.5MB"},      {-5, "0.1KB"},
                                                   {std::nan(""), "0.1KB"}, {"text", "0.1KB"},
                                                   {1e300, "18.4EB"},       {Value(), "0.1KB"}};
    for (const auto& [size, text] : sizes)
        EXPECT_EQ(call("getFileSizeString1000", {size}), text) << size.dump();
    // With base 1024, 1048576 stays in KB as 1024.0KB rather than becoming 1.0MB.
    EXPECT_EQ(call("getFileSizeString1024", {1048576}), "1024.0KB");

    // The md5 of "abc" comes back as lowercase hex; a missing argument gives null, a missing path
    // a size of 0, and this bundle has no port, purchases or buy URL.
    EXPECT_EQ(call("md5Digest", {"abc"}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(call("md5Digest", {}), nullptr);
    EXPECT_EQ(call("fileSizeAtPath", {"/no/such/path"}), 0);
    EXPECT_EQ(call("getHttpServerPort"), 0);
    EXPECT_EQ(call("getIAPEnable"), false);
    EXPECT_EQ(call("getBuyURL"), "");

    // The idle time comes straight from the desktop.
    desktop.app.idle = 12.5;
    EXPECT_EQ(call("systemIdleTime"), 12.5);
}

// The whole defaults store comes back as JSON text, including AppleLanguages; one value with no
// JSON form, here invalid UTF-8, empties the whole answer. The key is removed because the standard
// store is shared.
TEST_F(AppObjectTest, DefaultsAreTheWholeStoreAsJSON) {
    DefaultsStore::standard().set("appTestKey", json::array({1, "two"}));
    const json all = json::parse(call("getUserDefaultInfoString").get<std::string>());
    EXPECT_EQ(all["appTestKey"], json::array({1, "two"}));
    EXPECT_TRUE(all["AppleLanguages"].is_array());
    DefaultsStore::standard().set("appTestKey", std::string("\xff"));  // no JSON form
    EXPECT_EQ(call("getUserDefaultInfoString"), "");
    DefaultsStore::standard().remove("appTestKey");
}

// Refused agents leave the previous one in place: a leading comment, unbalanced parentheses, a
// product with an extra or empty version, edge spaces and a trailing backslash all count. Accepted
// ones may nest comments, escape a parenthesis with a backslash and hold non-ASCII inside a
// comment. A call without an argument clears the agent.
TEST_F(AppObjectTest, UserAgentAndLanguageRefuseWhatTheyCannotKeep) {
    call("setCustomUserAgent", {"Oriole/1.0"});
    EXPECT_EQ(host.userAgent, "Oriole/1.0");
    // Texts outside the User-Agent header's form, which the engine would refuse.
    for (const Value& bad :
         {Value("A\r\nX-Forged: 1"), Value(std::string(9000, 'a')), Value(std::string("a\0b", 3)),
          Value("Oriole/1.0 \u00e9t\u00e9"), Value("Oriole (\u20ac)"), Value("(first) Oriole"),
          Value("Oriole/1/2"), Value("Oriole/"), Value("Oriole (open"), Value("Oriole ((a)"),
          Value(" Oriole"), Value("Oriole "), Value("Oriole (a\\"), Value("\xff")})
        call("setCustomUserAgent", {bad});
    EXPECT_EQ(host.userAgent, "Oriole/1.0");
    for (const std::string good : {"Oriole/1.0 (X11; Linux x86_64) Safari/605.1.15",
                                   "Oriole(a (b \\) c))Gecko", "Oriole (caf\u00e9)"}) {
        call("setCustomUserAgent", {good});
        EXPECT_EQ(host.userAgent, good);
    }
    call("setCustomUserAgent", {"Oriole/1.0"});
    call("setCustomUserAgent", {});
    EXPECT_EQ(host.userAgent, "");  // the engine's own again

    // A language must be text; a refused one leaves "de" in place.
    EXPECT_EQ(call("setUserLanguage", {"de"}), true);
    EXPECT_EQ(call("curUserLanguage"), "de");
    EXPECT_EQ(call("setUserLanguage", {json::object()}), false);
    EXPECT_EQ(call("curUserLanguage"), "de");
    EXPECT_TRUE(
        json::parse(call("curAppleSupportLanguagesJSONString").get<std::string>()).is_array());
}

}  // namespace
}  // namespace oriole::bridge
