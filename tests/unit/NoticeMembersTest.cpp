// The small notice members on the fake desktop: the badge, notifications and alert panels,
// Growl, the clipboard and fonts, called by their script names as a page calls them.
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/Clipboard.h"
#include "bridge/Dock.h"
#include "bridge/Fonts.h"
#include "bridge/Growl.h"
#include "bridge/Notice.h"
#include "bridge/WebViewDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using testing::FakeDesktop;
using Style = platform::AlertPanel::Style;

// Each test gets its own fake desktop, scratch bundle, host and recording target, plus a
// WebViewDelegate root built over them. Members are built in declaration order, and root's
// initializer reads target, host and desktop, so root must stay last.
class NoticeMembersTest : public ::testing::Test {
  protected:
    // Works the way a page does: the bridge class first turns the script name into a selector,
    // then invokes it with a context carrying root and the desktop. A name with no selector fails
    // the test and answers an empty Value without invoking anything.
    Value call(BridgeObject& object, const std::string& scriptName, const Args& args = {}) {
        const auto selector = object.bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        context.delegate = &root;
        context.desktop = &desktop;
        return selector ? object.bridgeClass().invoke(object, *selector, args, context) : Value();
    }
    // The create function is given root and may answer null, which the Notice test relies on.
    std::shared_ptr<BridgeObject> make(std::shared_ptr<BridgeObject> (*create)(WebViewDelegate&)) {
        return create(root);
    }

    testing::ScratchBundle bundle;
    FakeDesktop desktop;
    testing::FakeHost host;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    WebViewDelegate root{target, &host, testAppContext(&desktop)};
};

// Two Dock objects stand for two pages that reach the same desktop dock, so a badge set through
// one is read through the other. desktop.dock.published records each change in order.
TEST_F(NoticeMembersTest, TheBadgeIsTheDesktopsOneBadgeAndItsFieldIsVisible) {
    auto dock = make(Dock::create);
    auto other = make(Dock::create);  // another page's
    call(*dock, "setBadge", {"12"});
    EXPECT_EQ(call(*other, "badge"), "12");
    CallContext context;
    // Setting the property directly with the number 7 stores and publishes the text "7", as the
    // later get and the published list show.
    dock->bridgeClass().set(*dock, "badge", 7, context);  // a number is its text
    EXPECT_EQ(dock->bridgeClass().get(*other, "badge", context), "7");
    // With no argument, setBadge clears the badge: it then reads as null and is published as
    // std::nullopt.
    call(*dock, "setBadge", {});
    EXPECT_EQ(call(*dock, "badge"), nullptr);
    EXPECT_EQ(desktop.dock.published,
              (std::vector<std::optional<std::string>>{"12", "7", std::nullopt}));
    EXPECT_EQ(dock->bridgeClass().describe()["properties"], json::array({"badge"}));
}

// With the desktop's notification service off, create answers null. Once the service is on, the
// object describes exactly two methods, each as a script name and selector pair, and no
// properties.
TEST_F(NoticeMembersTest, NoticeExistsOnlyWithANotificationService) {
    desktop.notifications.service = false;
    EXPECT_EQ(make(Notice::create), nullptr);
    desktop.notifications.service = true;
    auto notice = make(Notice::create);
    ASSERT_NE(notice, nullptr);
    const json description = notice->bridgeClass().describe();
    EXPECT_EQ(description["methods"], json::parse(R"([["notify","notify:"],["alert","alert:"]])"));
    EXPECT_EQ(description["properties"], json::array());
}

// notify answers an empty string while the desktop reports no failure, even for text that is not
// JSON, which still delivers an empty title and content. A missing content is sent as empty and
// the number title 5 as "5". Once the desktop holds a failure text, notify answers that text, and
// that row's notification still appears among the delivered ones.
TEST_F(NoticeMembersTest, NotifySendsTitleAndContentAndAnswersTheError) {
    auto notice = make(Notice::create);
    EXPECT_EQ(call(*notice, "notify", {R"({"title":"Done","content":"All 3 files"})"}), "");
    EXPECT_EQ(call(*notice, "notify", {R"({"title":"Only a title"})"}), "");
    EXPECT_EQ(call(*notice, "notify", {"not json"}), "");
    desktop.notifications.failure = "The name is not activatable";
    EXPECT_EQ(call(*notice, "notify", {R"({"title":5})"}), "The name is not activatable");
    using Sent = std::pair<std::string, std::string>;
    EXPECT_EQ(
        desktop.notifications.delivered,
        (std::vector<Sent>{{"Done", "All 3 files"}, {"Only a title", ""}, {"", ""}, {"5", ""}}));
}

// Traced from the rows: picking the first button answers 1, the second 0, and the third, like
// dismissal with -1, answers kNoAnswer. With four buttons only the first three are shown, and a
// number button shows as its text. Five buttons, an empty or non-array list, no buttons key, an
// unknown alertType such as "Warning" or lower-case "alert", or options that are not an object
// show no panel and answer kNoAnswer.
TEST_F(NoticeMembersTest, AlertShowsOneToThreeButtonsOfAKnownKindAndAnswersAsThePanelDoes) {
    auto notice = make(Notice::create);
    const std::uint64_t none = Notice::kNoAnswer;
    struct Case {
        const char* options;
        int chosen;  // the button the fake user chooses
        std::optional<std::uint64_t> answer;
        std::optional<std::vector<std::string>> shown;  // none: nothing is shown
        Style style = Style::Alert;
    };
    const Case cases[] = {
        {R"({"buttons":["OK"]})", 0, 1, std::vector<std::string>{"OK"}},
        {R"({"buttons":["Yes","No"],"alertType":"Information"})", 1, 0,
         std::vector<std::string>{"Yes", "No"}, Style::Informational},
        {R"({"buttons":["A","B","C"],"alertType":"Critical"})", 2, none,
         std::vector<std::string>{"A", "B", "C"}, Style::Critical},
        {R"({"buttons":["A","B","C","D"]})", 0, 1, std::vector<std::string>{"A", "B", "C"}},
        {R"({"buttons":["A",2]})", 1, 0, std::vector<std::string>{"A", "2"}},
        {R"({"buttons":["OK"]})", -1, none, std::vector<std::string>{"OK"}},  // dismissed
        {R"({"buttons":["A","B","C","D","E"]})", 0, none, std::nullopt},
        {R"({"buttons":[]})", 0, none, std::nullopt},
        {R"({"buttons":"OK"})", 0, none, std::nullopt},
        {R"({"title":"t"})", 0, none, std::nullopt},
        {R"({"buttons":["OK"],"alertType":"Warning"})", 0, none, std::nullopt},
        {R"({"buttons":["OK"],"alertType":"alert"})", 0, none, std::nullopt},
        {"[1]", 0, none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Cleared for each row so the size check below counts only this row's panel.
        desktop.fakePanels.alertPanels.clear();
        desktop.fakePanels.alertPanelAnswer = c.chosen;
        const Value answer = call(*notice, "alert", {c.options});
        EXPECT_EQ(answer, json(*c.answer));
        if (!c.shown) {
            EXPECT_TRUE(desktop.fakePanels.alertPanels.empty());
            continue;
        }
        ASSERT_EQ(desktop.fakePanels.alertPanels.size(), 1u);
        EXPECT_EQ(desktop.fakePanels.alertPanels[0].buttons, *c.shown);
        EXPECT_EQ(desktop.fakePanels.alertPanels[0].style, c.style);
    }
    // -1 travels as the unsigned 64-bit number with all bits set.
    EXPECT_EQ(call(*notice, "alert", {"{}"}).dump(), "18446744073709551615");
}

// Title and message reach the panel unchanged. A number message becomes its text "42", a missing
// title is empty, and "%@ %d" passes through as plain text rather than being treated as a format.
TEST_F(NoticeMembersTest, AlertShowsTitleAndMessageAsTheyAre) {
    auto notice = make(Notice::create);
    desktop.fakePanels.alertPanelAnswer = 0;
    call(*notice, "alert", {R"({"title":"Disk","message":42,"buttons":["OK"]})"});
    call(*notice, "alert", {R"({"message":"100% %@ %d","buttons":["OK"]})"});
    ASSERT_EQ(desktop.fakePanels.alertPanels.size(), 2u);
    EXPECT_EQ(desktop.fakePanels.alertPanels[0].title, "Disk");
    EXPECT_EQ(desktop.fakePanels.alertPanels[0].message, "42");
    EXPECT_EQ(desktop.fakePanels.alertPanels[1].title, "");
    EXPECT_EQ(desktop.fakePanels.alertPanels[1].message, "100% %@ %d");
}

// With the framework absent, creating the object and calling notify log the load failure exactly
// once between them. Only the path inside the scratch bundle's Contents/Frameworks is tried and
// nothing is posted, yet notify is still described so a page can call it.
TEST_F(NoticeMembersTest, GrowlWithoutItsFrameworkLogsOnceAndDoesNothing) {
    testing::LogCapture log;
    auto growl = make(Growl::create);
    call(*growl, "notify", {R"({"title":"t","content":"c"})"});
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Could not load Growl.framework") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(desktop.growlFramework.loadedFrom,
              std::vector<std::string>{bundle.path() + "/Contents/Frameworks/Growl.framework"});
    EXPECT_TRUE(desktop.growlFramework.posted.empty());
    EXPECT_EQ(growl->bridgeClass().describe()["methods"], json::parse(R"([["notify","notify:"]])"));
}

// With the framework present, creation plus one notify leave one registered pair and one posted
// entry, and all six posted fields are compared.
TEST_F(NoticeMembersTest, GrowlWithItsFrameworkRegistersAndPosts) {
    desktop.growlFramework.present = true;
    auto growl = make(Growl::create);
    call(*growl, "notify", {R"({"title":"t"})"});
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(desktop.growlFramework.registered,
              (std::vector<Pair>{{"Callback", "Growl Notification"}}));
    EXPECT_EQ(
        desktop.growlFramework.posted,
        (std::vector<std::vector<std::string>>{{"t", "", "Growl Notification", "0", "", ""}}));
}

// paste answers an empty string both before any copy and after copying a non-text value, which
// leaves the pasteboard text at std::nullopt. Text holding a newline and a non-ASCII letter comes
// back byte for byte.
TEST_F(NoticeMembersTest, CopyReplacesTheClipboardAndPasteAnswersTextOrEmpty) {
    auto clipboard = make(Clipboard::create);
    EXPECT_EQ(call(*clipboard, "paste"), "");
    call(*clipboard, "copy", {"héllo\nworld"});
    EXPECT_EQ(call(*clipboard, "paste"), "héllo\nworld");
    call(*clipboard, "copy", {json::object()});  // not text: the clipboard is left empty
    EXPECT_EQ(desktop.pasteboard.text_, std::nullopt);
    EXPECT_EQ(call(*clipboard, "paste"), "");
}

// Font names come in the desktop's list order, so two faces of one family give two names but one
// family. Members of a known family come back as the desktop's list, and an unknown family answers
// null.
TEST_F(NoticeMembersTest, FontsAnswerTheDesktopsFontsAndLineHeights) {
    desktop.fontList = json::parse(R"([{"familyName":"Sans","fontName":"Sans-Regular"},
                                        {"familyName":"Sans","fontName":"Sans-Bold"}])");
    desktop.familyList = {{"Sans", json::parse(R"([["Sans-Regular","Regular",5,0],
                                                    ["Sans-Bold","Bold",9,2]])")}};
    auto fonts = make(Fonts::create);
    EXPECT_EQ(call(*fonts, "availableFonts"), json({"Sans-Regular", "Sans-Bold"}));
    EXPECT_EQ(call(*fonts, "availableFontFamilies"), json({"Sans"}));
    EXPECT_EQ(call(*fonts, "availableMembersOfFontFamily", {"Sans"}), desktop.familyList["Sans"]);
    EXPECT_EQ(call(*fonts, "availableMembersOfFontFamily", {"Nope"}), nullptr);
    EXPECT_EQ(call(*fonts, "defaultLineHeightForFont", {"Sans-Bold", 16}), 20.0);
    // An unknown font answers 0.0 rather than null, so the page still gets a number.
    EXPECT_EQ(call(*fonts, "defaultLineHeightForFont", {"Nope", 16}), 0.0);
    // A size that is not a positive number is the default size.
    for (const Value& size : {Value(0), Value(-3), Value("x"), Value()})
        EXPECT_EQ(call(*fonts, "defaultLineHeightForFont", {"Sans", size}), 15.0) << size;
}

}  // namespace
}  // namespace oriole::bridge
