/*
 * Tests the script-facing Window bridge object by invoking its calls by script name through its
 * bridge class, using a fake desktop, a fake host and fake windows. The fixture gives the host
 * separate main and page windows, so each test can see which window an operation changed. The
 * tests cover option parsing, window geometry operations, opening child windows, and what creating
 * and destroying a Window leaves in the defaults store and in the host's drop delegate slot.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"
#include "core/store/DefaultsStore.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using platform::Rect;
using platform::Size;

using testing::FakeDesktop;
using testing::FakeHost;
using testing::FakeWindow;

class WindowObjectTest : public ::testing::Test {
  protected:
    // Looks up the selector for a script name and invokes it with a fresh CallContext. An unknown
    // name records a test failure and returns an empty Value instead of invoking anything.
    Value call(const std::string& scriptName, const Args& args = {}) {
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        return selector ? window->bridgeClass().invoke(*window, *selector, args, context) : Value();
    }
    // Getters return JSON text inside a string Value, so parsing it lets the tests compare
    // structures rather than exact text.
    static json parsed(const Value& text) { return json::parse(text.get<std::string>()); }

    testing::ScratchBundle bundle;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    FakeWindow mainWindow, pageWindow;
    FakeHost host;
    FakeDesktop desktop;
    std::shared_ptr<Window> window;

    // The host's main and page windows are set before the Window is created, because creation
    // receives the host pointer.
    void SetUp() override {
        host.main = &mainWindow;
        host.page = &pageWindow;
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    }
};

TEST_F(WindowObjectTest, OptionsAndNumbersFollowTheArgumentConvention) {
    // Any text that is not a single JSON object gives an empty options object. That covers empty
    // text, null, scalars, arrays, broken JSON and a valid object followed by trailing text.
    for (const char* text : {"", "null", "5", "\"{}\"", "[1,2]", "{x:", "{\"a\":1} trailing"})
        EXPECT_EQ(Options::fromText(text).values(), json::object()) << text;
    EXPECT_EQ(Options::fromText(R"({"x":1})").values(), json({{"x", 1}}));

    const json options = {{"n", 12.5},     {"t", true},       {"f", false},
                          {"s", " 7.5px"}, {"w", "abc"},      {"big", "1e999"},
                          {"a", {1}},      {"o", {{"x", 1}}}, {"z", nullptr}};
    // number() passes numbers through and maps booleans to 1 and 0. Text is read by its leading
    // number, so " 7.5px" gives 7.5. Unreadable or out-of-range text, arrays, objects, null and
    // missing keys all give 0.
    const std::pair<const char*, double> cases[] = {
        {"n", 12.5}, {"t", 1}, {"f", 0}, {"s", 7.5}, {"w", 0},
        {"big", 0},  {"a", 0}, {"o", 0}, {"z", 0},   {"missing", 0}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(Options::fromObject(options).number(key), expected) << key;
}

TEST_F(WindowObjectTest, MainWindowOperationsAndPageWindowOperations) {
    // maximize changes the main window, which becomes 1280 wide. getSize still reports the page
    // window's 300 by 200.
    call("maximize");
    EXPECT_TRUE(call("isMaximized").get<bool>());
    EXPECT_EQ(mainWindow.rect.width, 1280);
    EXPECT_EQ(pageWindow.rect.width, 300);  // the page's window is another one
    EXPECT_EQ(parsed(call("getSize")), json({{"width", 300}, {"height", 200}}));
    // Moving the main window down by a single point is enough for isMaximized to report false.
    mainWindow.rect.y = 1;
    EXPECT_FALSE(call("isMaximized").get<bool>());

    call("minimize");
    call("toggleFullscreen");
    EXPECT_TRUE(mainWindow.miniaturized && mainWindow.fullScreen);
    // restore clears the miniaturized and fullscreen state that minimize and toggleFullscreen set.
    // The check also covers the page window.
    call("restore");
    EXPECT_FALSE(mainWindow.miniaturized || pageWindow.miniaturized || pageWindow.fullScreen);

    call("resize", {R"({"width":640,"height":480})"});
    EXPECT_EQ(parsed(call("getOrigin")), json({{"x", 10}, {"y", 20}}));
    // A move that gives only x sets y to 0 instead of keeping it, so the origin goes from (10,20)
    // to (100,0).
    call("move", {R"({"x":100})"});
    EXPECT_EQ(parsed(call("getOrigin")), json({{"x", 100}, {"y", 0}}));
    EXPECT_EQ(parsed(call("getSize")), json({{"width", 640}, {"height", 480}}));

    EXPECT_EQ(parsed(call("getMinSize")), json({{"width", 0}, {"height", 0}}));
    // With no maximum set, getMaxSize reports the largest float in both dimensions.
    const double unbounded = std::numeric_limits<float>::max();
    EXPECT_EQ(parsed(call("getMaxSize")), json({{"width", unbounded}, {"height", unbounded}}));
    call("setMinsize", {R"({"width":50,"height":40})"});
    // An array is not an options object, so setMaxsize reads a width and height of 0, and the
    // maximum becomes 0 by 0.
    call("setMaxsize", {"[900, 700]"});
    EXPECT_EQ(parsed(call("getMinSize")), json({{"width", 50}, {"height", 40}}));
    EXPECT_EQ(parsed(call("getMaxSize")), json({{"width", 0}, {"height", 0}}));

    // Without a main window the main-window operations change nothing and nothing is maximized.
    host.main = nullptr;
    // The main window's rect is cleared here so that a width still at 0 afterwards shows maximize
    // did not touch it.
    mainWindow.rect = {};
    call("maximize");
    EXPECT_FALSE(call("isMaximized").get<bool>());
    EXPECT_EQ(mainWindow.rect.width, 0);
}

// Each open replaces the window the previous open made, so after five calls only one opened window
// is alive and it is the geometry's window controller. A url that is missing, not a string or
// empty reaches the host as nullopt. Destroying the Window closes the window it opened.
TEST_F(WindowObjectTest, OpenKeepsOnlyTheLastWindowItOpened) {
    call("open", {R"({"url":"public/a.html"})"});
    FakeWindow* first = host.lastOpened;
    EXPECT_TRUE(first->shown);
    for (const char* text : {R"({"url":"public/b.html"})", "{}", R"({"url":5})", R"({"url":""})"})
        call("open", {text});
    EXPECT_EQ(host.liveOpened, 1);
    EXPECT_EQ(window->geometry().windowController(), host.lastOpened);
    EXPECT_EQ(host.openedURLs,
              (std::vector<std::optional<std::string>>{"public/a.html", "public/b.html",
                                                       std::nullopt, std::nullopt, std::nullopt}));
    window.reset();
    EXPECT_EQ(host.liveOpened, 0);
}

TEST_F(WindowObjectTest, CreationStateAndTeardown) {
    // Creating a Window registers it as the host's drop delegate. The host holds it weakly and the
    // slot expires at teardown.
    EXPECT_EQ(host.drop.lock().get(), static_cast<platform::DropDelegate*>(window.get()));
    EXPECT_EQ(window->services_libCallbackObj->webView().lock(), target);
    EXPECT_EQ(window->drop().dragDropJSCallback, "app.dragDropJSCallback");
    EXPECT_EQ(window->drop().dragDropAllowFileTypes, std::vector<std::string>{"*"});
    EXPECT_TRUE(window->drop().allowDragDropFile && window->drop().allowDragDropDirectory);
    EXPECT_FALSE(window->drop().allowDragDropCalculateFolderSize);
    EXPECT_EQ(window->drop().customMenuActionIndex, 0);

    auto& defaults = DefaultsStore::standard();
    // sys_firstLaunchTime is written only when it is absent, and then it equals
    // sys_lastLaunchTime. Each later creation refreshes only the last launch time, and destroying
    // a Window writes sys_lastUseTime.
    defaults.remove("sys_firstLaunchTime");
    auto second = Window::initWithWebView(target, &host, testAppContext());
    const auto first = defaults.get("sys_firstLaunchTime");
    ASSERT_TRUE(first && first->is_number_integer());
    EXPECT_EQ(defaults.get("sys_lastLaunchTime"), first);
    defaults.set("sys_firstLaunchTime", 5);
    second = Window::initWithWebView(target, &host, testAppContext());
    EXPECT_EQ(defaults.get("sys_firstLaunchTime"), json(5));
    EXPECT_GE(defaults.get("sys_lastLaunchTime")->get<std::int64_t>(), first->get<std::int64_t>());
    defaults.remove("sys_lastUseTime");
    second.reset();
    EXPECT_TRUE(defaults.contains("sys_lastUseTime"));

    // The font names of the font records, in order, and their JSON text.
    Utils::sharedInstance().availableFonts =
        json::array({{{"familyName", "A"}, {"fontName", "A-Regular"}},
                     {{"familyName", "NoName"}},
                     {{"fontName", "B-Bold"}}});
    // The font list is copied when the Window is created, so resetting the shared list right
    // afterwards does not change it. Records without a fontName are skipped, and the names are
    // also kept as JSON array text.
    auto withFonts = Window::initWithWebView(target, &host, testAppContext());
    Utils::sharedInstance().availableFonts = json::array();
    EXPECT_EQ(withFonts->availableFonts, (std::vector<std::string>{"A-Regular", "B-Bold"}));
    EXPECT_EQ(withFonts->availableFontsStrList, R"(["A-Regular","B-Bold"])");

    withFonts.reset();
    window.reset();
    // Once both Windows are destroyed, the host's weak drop delegate reference has expired.
    EXPECT_TRUE(host.drop.expired());
}

}  // namespace
}  // namespace oriole::bridge
