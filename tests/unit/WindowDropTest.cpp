/*
 * Tests how a Window handles files dropped on its web view: which items it accepts, the JSON
 * record it sends for each, the alert shown when a drop is refused, and the recent-document
 * entries it makes. The fixture builds a Window over a recording script target, a fake host and a
 * fake desktop, inside a scratch bundle whose drops folder holds sample files and a folder named
 * like an image. Script operations are reached through the bridge class by their script names. The
 * page's answers are read back by parsing the argument of each recorded script call.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using testing::FakeDesktop;
using testing::FakeHost;

class WindowDropTest : public ::testing::Test {
  protected:
    // The refused-drops test calls this again for every case, giving a new window with default
    // drop settings. Writing the files again simply replaces their two bytes.
    void SetUp() override {
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
        std::filesystem::create_directories(dir / "folder.png");
        // a.png and a.PNG differ only in case, which the case-sensitivity check needs.
        for (const char* name : {"a.png", "a.PNG", "b.txt"}) testing::writeFile(dir / name, "12");
    }
    // Looks up the selector by script name and invokes it with a fresh CallContext. An unknown
    // name fails the test and returns an empty Value.
    Value call(const std::string& scriptName, const Args& args = {}) {
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        return selector ? window->bridgeClass().invoke(*window, *selector, args, context) : Value();
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // The drop answers the page has received so far.
    std::vector<json> answers() const {
        std::vector<json> out;
        for (const auto& script : target->scripts()) {
            // Keeps the text between the first "(" and the last two characters, so a script like
            // "cb({...});" gives its JSON argument.
            const auto open = script.find('(');
            out.push_back(json::parse(script.substr(open + 1, script.size() - open - 3)));
        }
        return out;
    }

    // Declared first, so the bundle already exists when `dir` is computed from its root, and it is
    // destroyed last, after the window.
    testing::ScratchBundle bundle;
    std::filesystem::path dir = bundle.root() / "drops";
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    FakeHost host;
    FakeDesktop desktop;
    std::shared_ptr<Window> window;
};

// Of the three dropped paths the missing one is left out, so filesCount is 2 and the folder
// becomes the second record.
TEST_F(WindowDropTest, AcceptedItemsReachTheCallbackAsRecordsInDropOrder) {
    window->dragDropViewFileList({path("a.png"), path("missing"), path("folder.png")});
    ASSERT_EQ(target->scripts().size(), 1u);
    EXPECT_TRUE(target->scripts()[0].starts_with("app.dragDropJSCallback("));
    const json answer = answers()[0];
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["filesCount"], 2);
    const json& file = answer["filesArray"][0];
    EXPECT_EQ(file["filePath"], path("a.png"));
    EXPECT_EQ(file["fileName"], "a.png");
    EXPECT_EQ(file["extension"], "png");
    EXPECT_EQ(file["isFile"], true);
    EXPECT_EQ(file["fileSize"], 2);
    EXPECT_EQ(file["fileSizeStr"], "0.1KB");  // the decimal size text's smallest value
    EXPECT_FALSE(file.contains("parentDir"));
    const json& folder = answer["filesArray"][1];
    EXPECT_EQ(folder["isDir"], true);
    EXPECT_EQ(folder["fileSize"], 0);  // a folder's size only when asked for
    // Readable items enter the recent documents.
    EXPECT_EQ(desktop.recent.uris.size(), 2u);

    // The configuration is passed as JSON text. Turning on folder sizes and naming a callback
    // changes both the size reported and the function the answer is sent to.
    call("setDragDropConfig", {R"({"enableCalculateFolderSize":true,"callback":"onDrop"})"});
    testing::writeFile(dir / "folder.png" / "inner", "12345");
    window->dragDropViewFileList({path("folder.png")});
    EXPECT_TRUE(target->scripts().back().starts_with("onDrop("));
    // The folder's size comes from its contents, here just the five-byte inner file.
    EXPECT_EQ(answers().back()["filesArray"][0]["fileSize"], 5);
}

// A refused drop sends no script and shows exactly one alert, titled "Prompt" with an "OK" button.
// An accepted drop sends exactly one script and shows no alert.
TEST_F(WindowDropTest, RefusedDropsTellTheUserWhy) {
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::vector<std::string> dropped;
        const char* alert;  // nullptr: accepted
    };
    const Case cases[] = {
        {"extensions are case-sensitive",
         {R"({"fileTypes":["png"]})"},
         {"a.PNG"},
         "Dragging content, the system does not accept"},
        {"a folder is tested by its name's extension",
         {R"({"fileTypes":["txt"]})"},
         {"folder.png"},
         "Dragging content, the system does not accept"},
        {"a matching folder passes", {R"({"fileTypes":["png"]})"}, {"folder.png"}, nullptr},
        {"one text is a one-type list", {R"({"fileTypes":"txt"})"}, {"b.txt"}, nullptr},
        {"neither kind allowed",
         {R"({"enableFile":false})", R"({"enableDir":false})"},
         {"a.png", "folder.png"},
         "Does not support drag and drop files or directories"},
        {"no types and no files",
         {R"({"fileTypes":[]})", R"({"enableFile":false})"},
         {"b.txt"},
         "Does not support drag and drop files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a new window, so settings from one case do not carry into the
        // next.
        SetUp();
        desktop.fakePanels.alerts.clear();
        const char* setters[] = {"setDragDropAllowFileTypes", "setDragDropAllowFile",
                                 "setDragDropAllowDirectory"};
        // Each setting's JSON text is passed to all three setters.
        for (const auto& setting : c.settings)
            for (const char* setter : setters) call(setter, {setting});
        std::vector<std::string> paths;
        for (const auto& name : c.dropped) paths.push_back(path(name.c_str()));
        // Counting the scripts first lets an accepted drop be checked as exactly one new script.
        const auto before = target->count();
        window->dragDropViewFileList(paths);
        if (c.alert) {
            EXPECT_EQ(target->count(), before);
            ASSERT_EQ(desktop.fakePanels.alerts.size(), 1u);
            EXPECT_EQ(desktop.fakePanels.alerts[0],
                      (std::vector<std::string>{"Prompt", c.alert, "OK"}));
        } else {
            EXPECT_EQ(target->count(), before + 1);
            EXPECT_TRUE(desktop.fakePanels.alerts.empty());
        }
    }
}

// Posting the open-files notice on the default center makes the window answer as it does for a
// drop of b.txt.
TEST_F(WindowDropTest, FilesOpenedFromTheDesktopFollowTheDropRules) {
    NotificationCenter::defaultCenter().post(kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles,
                                             json::array({path("b.txt")}));
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0]["filesArray"][0]["filePath"], path("b.txt"));
}

TEST_F(WindowDropTest, RecentDocumentsAreEnteredOnceAndOnlyWhenAllowed) {
    call("addRecentDocument", {json({{"url", path("b.txt")}}).dump()});
    call("addRecentDocument", {json({{"url", path("b.txt")}}).dump()});
    call("addRecentDocument", {json({{"url", path("missing")}}).dump()});
    call("addRecentDocument", {"{}"});
    ASSERT_EQ(desktop.recent.uris.size(), 1u);
    EXPECT_EQ(desktop.recent.uris[0], "file://" + path("b.txt"));
    EXPECT_EQ(call("maxRecentDocumentCount"), 10);
    call("clearAllRecentDocuments");
    EXPECT_TRUE(desktop.recent.uris.empty());
    call("addRecentDocument", {json({{"url", path("b.txt")}}).dump()});
}

TEST_F(WindowDropTest, AnItemInAFolderTheUserCannotWriteEntersOnlyOnceConfirmed) {
    // No one may write to /proc/self, not even root: the item enters only after the user
    // confirms.
    const std::string item = json({{"url", "/proc/self/status"}, {"mustWritable", true}}).dump();
    // First the fake panel refuses, so nothing is added and one authorization alert is recorded
    // with its title, text and button. Then it agrees, and the same item is added.
    desktop.fakePanels.confirms = false;
    call("addRecentDocument", {item});
    EXPECT_TRUE(desktop.recent.uris.empty());
    ASSERT_EQ(desktop.fakePanels.alerts.size(), 1u);
    EXPECT_EQ(desktop.fakePanels.alerts[0],
              (std::vector<std::string>{"Authorize Confirm?",
                                        "Authorize Access (Only Read and Write)", "Authorize"}));
    desktop.fakePanels.confirms = true;
    call("addRecentDocument", {item});
    EXPECT_EQ(desktop.recent.uris, std::vector<std::string>{"file:///proc/self/status"});
}

}  // namespace
}  // namespace oriole::bridge
