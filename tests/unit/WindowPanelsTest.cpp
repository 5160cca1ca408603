/*
 * Tests the open and save file panels that the Window bridge shows for the openFile and saveFile
 * script calls. The fixture uses one fake window as both main and page window, plus a FakeDesktop
 * whose fake panels record each panel made, its settings and parent, and any alerts, and reply
 * with scripted paths. Results reach the page as a script of the form cb(<json>); on a
 * RecordingTarget, and answer() extracts that JSON. Tests that read an answer recreate the target
 * and the Window before each call, so exactly one script is recorded.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"
#include "core/files/SizeText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using testing::FakeDesktop;
using testing::FakeFilePanel;
using testing::FakeHost;
using testing::FakeWindow;
using Types = std::optional<std::vector<std::string>>;

class WindowPanelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.main = &pageWindow;
        host.page = &pageWindow;
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    }

    // The options are sent as their JSON text, the only argument. The ASSERT stops only this
    // helper, so callers see no panel when the name is unknown.
    void call(const std::string& scriptName, const json& options) {
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        ASSERT_TRUE(selector) << scriptName;
        CallContext context;
        window->bridgeClass().invoke(*window, *selector, {options.dump()}, context);
    }
    /// The panel the call made, or null.
    FakeFilePanel* run(const std::string& scriptName, const json& options) {
        // Compares the panel count before and after the call to tell whether the call got as far
        // as making a panel. A call that ends early gives null.
        const auto before = panels().made.size();
        call(scriptName, options);
        return panels().made.size() > before ? panels().made.back().get() : nullptr;
    }
    /// The one answer the page received, parsed from "cb(<answer>);".
    std::optional<json> answer() const {
        const auto scripts = target->scripts();
        // The answer counts only if there is exactly one script and it starts with "cb(". The
        // substring drops the 3-character prefix and the 2-character ");" suffix, so "cb(1);"
        // yields "1".
        if (scripts.size() != 1 || scripts[0].rfind("cb(", 0) != 0) return std::nullopt;
        return json::parse(scripts[0].substr(3, scripts[0].size() - 5));
    }
    void answerWith(std::vector<std::string> paths) {
        // The paths are captured by value, so every panel run after this call replies with the
        // same list, even after the caller's vector is gone.
        panels().answer = [paths](FakeFilePanel&) { return paths; };
    }
    testing::FakePanels& panels() { return desktop.fakePanels; }
    std::string scratch(const std::string& relative, const std::string& bytes = "") {
        // Writes the file under the bundle's files directory and returns its full path, so tests
        // can pass it as a panel reply.
        const auto path = bundle.root() / "files" / relative;
        testing::writeFile(path, bytes);
        return path.string();
    }

    testing::ScratchBundle bundle;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    FakeWindow pageWindow;
    FakeHost host;
    FakeDesktop desktop;
    std::shared_ptr<Window> window;
};

TEST_F(WindowPanelsTest, OpenPanelTakesEachOptionWithItsDefaultAndWinner) {
    const std::string dir = bundle.root().string();
    struct Case {
        json options;
        std::function<void(const FakeFilePanel&)> check;
    };
    // Each case gives options and a check on the resulting panel. Truthy values such as "YES" and
    // 1 count as true for flags.
    const Case cases[] = {
        {json::object(),
         [](const FakeFilePanel& p) {
             // With no options, no text, directory or caption is set, only files can be chosen,
             // and no type restriction is applied.
             EXPECT_FALSE(p.save || p.prompt || p.title || p.message || p.directory || p.caption);
             EXPECT_EQ(p.canChooseFiles, true);
             EXPECT_EQ(p.canChooseDirectories, false);
             EXPECT_EQ(p.allowsMultipleSelection, false);
             EXPECT_EQ(p.canCreateDirectories, false);
             EXPECT_EQ(p.allowsOtherFileTypes, false);
             EXPECT_TRUE(p.allowedTypes.empty());
         }},
        {{{"prompt", "Pick"},
          {"title", "T"},
          {"panelMessage", "M"},
          {"canChooseFiles", false},
          {"canChooseDir", "YES"},
          {"allowMulSelection", 1},
          {"canCreateDir", true},
          {"allowOtherFileTypes", true},
          {"directory", dir},
          {"canSelectHiddenExt", false},
          {"extensionHidden", false}},
         [&](const FakeFilePanel& p) {
             EXPECT_EQ(p.prompt, "Pick");
             EXPECT_EQ(p.title, "T");
             EXPECT_EQ(p.message, "M");
             EXPECT_EQ(p.canChooseFiles, false);
             EXPECT_EQ(p.canChooseDirectories, true);
             EXPECT_EQ(p.allowsMultipleSelection, true);
             EXPECT_EQ(p.canCreateDirectories, true);
             EXPECT_EQ(p.allowsOtherFileTypes, true);
             EXPECT_EQ(p.directory, dir);
             // The open panel does not apply canSelectHiddenExt or extensionHidden, so both stay
             // at their false defaults.
             EXPECT_FALSE(p.canSelectHiddenExtension || p.extensionHidden);  // no effect
         }},
        // Empty texts are not applied; a directory that is not one leaves the panel's own.
        {{{"prompt", ""}, {"title", ""}, {"panelMessage", ""}, {"directory", dir + "/nope"}},
         [](const FakeFilePanel& p) {
             EXPECT_FALSE(p.prompt || p.title || p.message || p.directory);
         }},
        {{{"directory", "file://" + dir}},
         [](const FakeFilePanel& p) { EXPECT_FALSE(p.directory); }},
        {{{"types", "png"}},
         [](const FakeFilePanel& p) {
             // A single string under types becomes a one-element list of allowed types.
             EXPECT_EQ(p.allowedTypes, std::vector<Types>{std::vector<std::string>{"png"}});
         }},
        {{{"types", {"png"}}, {"fileTypes", {"jpg", "gif"}}},
         [](const FakeFilePanel& p) {
             // fileTypes wins over types. A wildcard such as "*", "*.*" or ".*" anywhere in the
             // winning list removes the type restriction altogether, as the next cases show.
             EXPECT_EQ(p.allowedTypes,
                       (std::vector<Types>{std::vector<std::string>{"jpg", "gif"}}));
         }},
        {{{"types", {"*"}}}, [](const FakeFilePanel& p) { EXPECT_TRUE(p.allowedTypes.empty()); }},
        {{{"types", {"png", "*.*"}}},
         [](const FakeFilePanel& p) { EXPECT_TRUE(p.allowedTypes.empty()); }},
        {{{"fileTypes", {".*"}}, {"types", "png"}},
         [](const FakeFilePanel& p) { EXPECT_TRUE(p.allowedTypes.empty()); }},
        // Null counts as absent.
        {{{"fileTypes", nullptr}, {"types", "png"}, {"title", nullptr}},
         [](const FakeFilePanel& p) {
             // A null fileTypes falls back to types, and a null title leaves the title unset.
             EXPECT_EQ(p.allowedTypes, std::vector<Types>{std::vector<std::string>{"png"}});
             EXPECT_FALSE(p.title);
         }},
    };
    // Every case must make a panel, run it, and leave it as the Window's current save/open panel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        const FakeFilePanel* panel = run("openFile", c.options);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->ran);
        c.check(*panel);
        EXPECT_EQ(window->panels().curSaveOpenPanel.get(), panel);
    }
    // Panels are attached to the page window.
    EXPECT_EQ(panels().parents.front(), &pageWindow);
}

TEST_F(WindowPanelsTest, SavePanelTakesEachOptionWithItsDefault) {
    // With no options the save panel still sets the prompt, names the file "Undefined", allows
    // creating directories, and hides the extension with the choice offered to the user.
    const FakeFilePanel* panel = run("saveFile", json::object());
    ASSERT_TRUE(panel && panel->save);
    EXPECT_EQ(panel->prompt, "");  // always applied
    EXPECT_EQ(panel->name, "Undefined");
    EXPECT_EQ(panel->canCreateDirectories, true);
    EXPECT_EQ(panel->canSelectHiddenExtension, true);
    EXPECT_EQ(panel->allowsOtherFileTypes, false);
    EXPECT_EQ(panel->extensionHidden, true);
    EXPECT_FALSE(panel->title || panel->message || panel->directory || panel->caption);

    // extensionHidden 0 counts as false. canChooseDir and allowMulSelection are open-panel options
    // and are ignored here.
    panel = run("saveFile", {{"prompt", "Keep"},
                             {"fileName", "report.txt"},
                             {"canCreateDir", false},
                             {"extensionHidden", 0},
                             {"directory", bundle.root().string()},
                             {"canChooseDir", true},
                             {"allowMulSelection", true}});
    EXPECT_EQ(panel->prompt, "Keep");
    EXPECT_EQ(panel->name, "report.txt");
    EXPECT_EQ(panel->canCreateDirectories, false);
    EXPECT_EQ(panel->extensionHidden, false);
    EXPECT_EQ(panel->directory, bundle.root().string());
    EXPECT_FALSE(panel->canChooseDirectories || panel->allowsMultipleSelection);  // no effect
}

TEST_F(WindowPanelsTest, FileFormatListIsBuiltByItsSteps) {
    const json images = {{"name", "Images"}, {"extensions", {"png", "jpg"}}};
    struct Case {
        std::string operation;
        json options;
        std::vector<std::string> entries;  // empty: no list
        std::vector<std::string> types;    // curSaveOpenTypes
        bool warned;
    };
    // Open panels show a format list only when enableFileFormatCombox is truthy, while save panels
    // show one unless it is false. For open panels, object descriptions replace curSaveOpenTypes
    // with their extensions, and fileTypesDescription wins over typesDescript. String descriptions
    // are used as entries as they are. Save panels build "<ext> file(.<ext>)" entries and add "All
    // Files(.*)" unless a type or description extension is "*".
    const Case cases[] = {
        {"openFile", {{"types", {"png", "jpg"}}}, {}, {}, false},  // off by default
        {"openFile",
         {{"types", {"png", "jpg"}}, {"enableFileFormatCombox", true}},
         {"PNG File (.png)", "JPG File (.jpg)"},
         {"png", "jpg"},
         false},
        {"openFile",
         {{"types", "png"}, {"typesDescript", {images}}, {"enableFileFormatCombox", true}},
         {"Images (.png,.jpg)"},
         {"png", "jpg"},
         true},
        {"openFile",
         {{"types", {"png"}},
          {"typesDescript", {{{"name", "Other"}, {"extensions", {"gif"}}}}},
          {"fileTypesDescription", {images}},
          {"enableFileFormatCombox", "true"}},
         {"Images (.png,.jpg)"},
         {"png", "jpg"},
         true},
        // Nested junk is skipped; when nothing is left the descriptions themselves are the list.
        {"openFile",
         {{"types", {"png"}},
          {"typesDescript",
           {{{"name", "N"}, {"extensions", {1, {{"x", 1}}, "tif"}}},
            {{"name", 5}, {"extensions", {"bmp"}}},
            {{"name", "E"}, {"extensions", "gif"}},
            {{"name", ""}, {"extensions", {"raw"}}},
            json::array({1, 2})}},
          {"enableFileFormatCombox", true}},
         {"N (.tif)"},
         {"png", "tif", "raw"},
         true},
        {"openFile",
         {{"types", {"png", "jpg"}},
          {"typesDescript", {"PNG image", "JPEG image"}},
          {"enableFileFormatCombox", true}},
         {"PNG image", "JPEG image"},
         {"png", "jpg"},
         false},
        {"openFile", {{"enableFileFormatCombox", true}}, {}, {}, false},  // no types, no list
        {"saveFile", {{"types", {"png"}}}, {"png file(.png)", "All Files(.*)"}, {"png"}, false},
        {"saveFile",
         {{"types", {"png", "*"}}},
         {"png file(.png)", "* file(.*)"},
         {"png", "*"},
         false},
        {"saveFile",
         {{"types", {"png"}}, {"typesDescript", {images}}},
         {"Images (.png,.jpg)", "All Files(.*)"},
         {"png"},
         false},
        {"saveFile",
         {{"types", {"png"}},
          {"typesDescript", {images, {{"name", "Any"}, {"extensions", {"*"}}}}}},
         {"Images (.png,.jpg)", "Any (.*)"},
         {"png"},
         false},
        {"saveFile",
         {{"types", {"png"}}, {"typesDescript", json::array({json::object()})}},
         {"{}"},
         {"png"},
         false},
        {"saveFile", {{"types", {"png"}}, {"enableFileFormatCombox", false}}, {}, {}, false},
    };
    // Alerts are cleared per case so each case sees only its own warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.options.dump());
        panels().alerts.clear();
        const FakeFilePanel* panel = run(c.operation, c.options);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->entries, c.entries);
        EXPECT_EQ(window->panels().curSaveOpenTypes, c.types);
        // The caption is set exactly when a format list exists. Showing a list also turns off the
        // choice of hiding the extension.
        EXPECT_EQ(panel->caption.has_value(), !c.entries.empty());
        if (!c.entries.empty()) {
            EXPECT_EQ(panel->caption, "File Format:");
            EXPECT_EQ(panel->canSelectHiddenExtension, false);
        }
        // The alert is recorded as its title, message and button text, compared word for word.
        const std::vector<std::vector<std::string>> warning = {
            {"API Use Warning",
             "Your call params types(Allow Files Ext) and typesDescript(Allow Files Ext "
             "description) array count must is edqual...",
             "Confirm"}};
        EXPECT_EQ(panels().alerts, c.warned ? warning : decltype(warning){});
        EXPECT_TRUE(panel->ran);  // the panel shows after a warning too
    }
    // The caption: `label` wins over `lable`.
    const json withCaptions = {{"types", "png"}, {"lable", "A"}, {"label", "B"}};
    EXPECT_EQ(run("saveFile", withCaptions)->caption, "B");
    // Without label, the misspelled lable key supplies the caption.
    EXPECT_EQ(run("saveFile", {{"types", "png"}, {"lable", "A"}})->caption, "A");
}

TEST_F(WindowPanelsTest, SelectingAFormatNarrowsThePanelAndNeverReadsPastTheTypes) {
    std::vector<Types> seen;
    panels().answer = [&](FakeFilePanel& panel) {
        // Selecting a list index narrows the panel to that single type. Index 2, which is past the
        // two types (the "All Files" slot), and index 7 both clear the restriction instead of
        // reading past the types.
        for (std::size_t index : {1, 0, 2, 7}) panel.selected(index);
        seen = panel.allowedTypes;
        return std::vector<std::string>{};
    };
    run("saveFile", {{"types", {"png", "jpg"}}});
    const std::vector<std::string> png{"png"}, jpg{"jpg"}, both{"png", "jpg"};
    // The first entry is the panel's starting restriction. Each following entry is what one
    // selection left: jpg, png, then none twice.
    EXPECT_EQ(seen, (std::vector<Types>{both, jpg, png, std::nullopt, std::nullopt}));
}

TEST_F(WindowPanelsTest, OpenAnswersTheChosenItems) {
    const std::string a = scratch("dir/a.png", "12345");
    const std::string b = scratch("dir/b.txt", "");
    const std::string dir = std::filesystem::path(a).parent_path().string();

    // An empty selection answers only success false.
    answerWith({});
    call("openFile", {{"callback", "cb"}});
    EXPECT_EQ(answer(), json({{"success", false}}));

    // A new target and Window are made so answer() sees a single script from this call.
    target = std::make_shared<testing::RecordingTarget>();
    window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    answerWith({a});
    // With compatible and one item, the file record is merged flat into the answer next to
    // success. fileSize is the 5 bytes written, and fileSizeStr is the same size formatted by
    // fileSizeString.
    call("openFile", {{"callback", "cb"}, {"compatible", true}});
    const json record = {{"filePath", a},
                         {"fileUrl", "file://" + a},
                         {"parentDir", dir},
                         {"fileName", "a.png"},
                         {"fileNameWithoutExtension", "a"},
                         {"extension", "png"},
                         {"isReadable", true},
                         {"isWritable", true},
                         {"isExecutable", false},
                         {"isDeletable", true},
                         {"isFile", true},
                         {"isDir", false},
                         {"fileSize", 5},
                         {"fileSizeStr", files::fileSizeString(5, true)}};
    json expected = record;
    expected["success"] = true;
    EXPECT_EQ(answer(), expected);

    // Without `compatible` (or with several allowed) the records come as a list without
    // parentDir, which stands beside them.
    for (const json& options :
         {json{{"callback", "cb"}},
          json{{"callback", "cb"}, {"compatible", true}, {"allowMulSelection", true}}}) {
        // Each pass rebuilds the target and Window so the answer holds only this call's script.
        target = std::make_shared<testing::RecordingTarget>();
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
        answerWith({a, b});
        call("openFile", options);
        json first = record;
        first.erase("parentDir");
        const auto got = answer();
        ASSERT_TRUE(got) << options.dump();
        EXPECT_EQ(got->at("filesArray").at(0), first);
        EXPECT_EQ(got->at("filesArray").at(1).at("fileName"), "b.txt");
        EXPECT_EQ(got->at("parentDir"), dir);
        EXPECT_EQ(got->at("filesCount"), 2);
        EXPECT_EQ(got->at("success"), true);
        // Exactly four keys: filesArray, parentDir, filesCount and success.
        EXPECT_EQ(got->size(), 4u);
    }
}

// The directory's size is the sum of its files, here 10 + 20 = 30 including the nested one.
// Without calculateDirSize it is reported as 0. compatible 1 counts as true.
TEST_F(WindowPanelsTest, ChosenDirectoryMeasuresOnlyWhenAsked) {
    const std::string inner = scratch("tree/x/one", "1234567890");
    scratch("tree/two", std::string(20, 'z'));
    const std::string tree = (bundle.root() / "files" / "tree").string();
    for (const bool calculate : {false, true}) {
        target = std::make_shared<testing::RecordingTarget>();
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
        answerWith({tree});
        call("openFile", {{"callback", "cb"}, {"compatible", 1}, {"calculateDirSize", calculate}});
        const auto got = answer();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->at("isDir"), true);
        EXPECT_EQ(got->at("isFile"), false);
        EXPECT_EQ(got->at("fileSize"), calculate ? 30 : 0);
        EXPECT_EQ(got->at("fileSizeStr"), files::fileSizeString(calculate ? 30 : 0, true));
    }
}

TEST_F(WindowPanelsTest, RecentDocumentsSeamGetsReadableItemsWhenAllowed) {
    const std::string a = scratch("r/a.txt", "x");
    const std::string missing = (bundle.root() / "files" / "r" / "gone").string();
    std::vector<std::pair<std::string, bool>> added;
    // The recent-documents hook replaces the default so the test can record each call's path and
    // flag.
    window->panels().autoAddToRecentDocumentController = [&](const std::string& path, bool w) {
        added.emplace_back(path, w);
    };
    answerWith({a, missing});
    call("openFile", {{"allowMulSelection", true}});
    call("openFile", {{"allowMulSelection", true}, {"canAddToRecent", false}});
    // Only the readable file from the first call is added, with a false flag. The missing path is
    // skipped, and canAddToRecent false suppresses the second call entirely.
    EXPECT_EQ(added, (std::vector<std::pair<std::string, bool>>{{a, false}}));
}

TEST_F(WindowPanelsTest, SaveAnswersThePlaceAndDeletesTheFileBeingReplaced) {
    const std::string existing = scratch("s/old.txt", "old");
    const std::string dir = (bundle.root() / "files" / "s" / "sub.d").string();
    std::filesystem::create_directories(dir);
    testing::writeFile(dir + "/keep", "k");
    const std::string fresh = (bundle.root() / "files" / "s" / "new.tar.gz").string();

    struct Case {
        std::string path;
        json expected;
    };
    // The name is split at its last dot, so "new.tar.gz" gives "new.tar" and "gz", and a directory
    // named "sub.d" is split the same way. An empty reply answers only success false.
    const Case cases[] = {
        {existing,
         {{"success", true},
          {"filePath", existing},
          {"fileUrl", "file://" + existing},
          {"fileName", "old.txt"},
          {"fileNameWithoutExtension", "old"},
          {"extension", "txt"}}},
        {dir,
         {{"success", true},
          {"filePath", dir},
          {"fileUrl", "file://" + dir},
          {"fileName", "sub.d"},
          {"fileNameWithoutExtension", "sub"},
          {"extension", "d"}}},
        {fresh,
         {{"success", true},
          {"filePath", fresh},
          {"fileUrl", "file://" + fresh},
          {"fileName", "new.tar.gz"},
          {"fileNameWithoutExtension", "new.tar"},
          {"extension", "gz"}}},
        {"", {{"success", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        target = std::make_shared<testing::RecordingTarget>();
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
        answerWith(c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path});
        call("saveFile", {{"callback", "cb"}});
        EXPECT_EQ(answer(), c.expected);
    }
    // The existing file chosen as the save target was deleted. The chosen directory's contents
    // stay.
    EXPECT_FALSE(std::filesystem::exists(existing));
    EXPECT_TRUE(std::filesystem::exists(dir + "/keep"));
}

TEST_F(WindowPanelsTest, WrongTypedOptionsEndTheOperationBeforeAnyPanel) {
    // Each set has an option of the wrong type that ends the call before any panel is made.
    // Nothing is sent to the page, and a message naming the operation is logged.
    const json bad[] = {
        // Keys the panel does not read (saveFile: canChooseDir, allowMulSelection; openFile:
        // canSelectHiddenExt, extensionHidden) go unread.
        {{"canChooseDir", {{"x", 1}}}, {"canSelectHiddenExt", {{"x", 1}}}},
        {{"allowMulSelection", {1}}, {"allowOtherFileTypes", {1}}},
        {{"types", {{"x", 1}}}},
        {{"types", {"png", {1}}}},
        {{"fileTypes", {{"a", nullptr}}}, {"types", "png"}},
        {{"typesDescript", {{"name", "x"}}}},
        {{"typesDescript", "Images"}},
        {{"title", {1, 2}}},
        {{"panelMessage", {{"m", 1}}}},
        {{"label", json::array()}},
        {{"extensionHidden", json::object()}, {"compatible", json::object()}},
    };
    for (const char* operation : {"openFile", "saveFile"}) {
        // options is taken by value so the callback can be added without changing the shared
        // table.
        for (json options : bad) {
            SCOPED_TRACE(std::string(operation) + " " + options.dump());
            options["callback"] = "cb";
            target = std::make_shared<testing::RecordingTarget>();
            window = Window::initWithWebView(target, &host, testAppContext(&desktop));
            testing::LogCapture log;
            EXPECT_FALSE(run(operation, options));
            EXPECT_EQ(target->count(), 0u);
            EXPECT_TRUE(log.contains(std::string(operation) + " [Line ")) << operation;
        }
    }
    // Numbers and booleans stand for texts; any value is a text where the open panel says so.
    target = std::make_shared<testing::RecordingTarget>();
    window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    // Numbers and booleans are turned into text, and for the open panel's prompt even an object
    // becomes its JSON text. The callback true becomes the text "true", so the answer arrives as
    // true(...); and lable false gives the caption "0".
    const FakeFilePanel* panel = run("openFile", {{"types", 5},
                                                  {"title", 7},
                                                  {"prompt", {{"p", 1}}},
                                                  {"directory", {1}},
                                                  {"callback", true},
                                                  {"lable", false},
                                                  {"enableFileFormatCombox", 1}});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->allowedTypes, std::vector<Types>{std::vector<std::string>{"5"}});
    EXPECT_EQ(panel->title, "7");
    EXPECT_EQ(panel->prompt, R"({"p":1})");
    EXPECT_EQ(panel->caption, "0");
    EXPECT_EQ(target->scripts(), std::vector<std::string>{R"(true({"success":false});)"});
    // Not a JSON object: no options.
    for (const char* text : {"", "[1]", "{", "null"}) {
        target = std::make_shared<testing::RecordingTarget>();
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
        const auto selector = window->bridgeClass().selectorForScriptName("openFile");
        CallContext context;
        window->bridgeClass().invoke(*window, *selector, {text}, context);
        EXPECT_EQ(panels().made.back()->canChooseFiles, true);
        EXPECT_EQ(target->count(), 0u);
    }
}

TEST_F(WindowPanelsTest, WithoutADesktopNothingShowsAndNothingAnswers) {
    // Created without a desktop, the Window cannot show a panel: openFile only logs, and the page
    // receives nothing.
    auto bare = Window::initWithWebView(target, &host, testAppContext(nullptr));
    testing::LogCapture log;
    CallContext context;
    const auto selector = bare->bridgeClass().selectorForScriptName("openFile");
    bare->bridgeClass().invoke(*bare, *selector, {R"({"callback":"cb"})"}, context);
    EXPECT_EQ(target->count(), 0u);
    EXPECT_TRUE(log.contains("openFile [Line "));
}

}  // namespace
}  // namespace oriole::bridge
