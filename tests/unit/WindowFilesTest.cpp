/*
 * Tests the file operations a Window offers to script: copy, move, remove, create, find, file
 * info, capture, reveal and preview. Each call passes its options as JSON text to the bridge
 * selector, with a CallContext pointing at the fake desktop. Each test checks both the direct
 * result and the last callback script the page received. Every test gets its own scratch
 * directory. The fake desktop records what would be revealed, opened or captured. In the
 * table-driven tests the cases share files and run in order, so later cases depend on what earlier
 * ones made or moved.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeFile;

class WindowFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // `root` is a scratch directory of its own, separate from the bundle's.
        root = testing::makeScratchDir();
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    }
    // Only `root` is removed here; the bundle deletes its own directory when the fixture is
    // destroyed.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Calls the operation with the options as JSON text; answers the direct result.
    Value call(const std::string& scriptName, const json& options) {
        return callText(scriptName, options.dump());
    }
    // `answered` compares the script count before and after the call, so it tells whether this
    // call sent a callback, whatever earlier calls did. An unknown script name fails the test and
    // returns an empty Value.
    Value callText(const std::string& scriptName, const Value& argument) {
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        context.desktop = &desktop;
        const std::size_t before = target->count();
        Value result = selector
                           ? window->bridgeClass().invoke(*window, *selector, {argument}, context)
                           : Value();
        answered = target->count() > before;
        return result;
    }
    // The argument of the last callback call "cb(...);".
    json lastAnswer() const {
        // Returns JSON null when no script has been sent yet. Otherwise it strips the
        // three-character "cb(" and the two-character ");", which is why the length is size minus
        // 5, and parses what remains.
        const auto scripts = target->scripts();
        if (scripts.empty()) return nullptr;
        const std::string& text = scripts.back();
        EXPECT_TRUE(text.starts_with("cb(") && text.ends_with(");")) << text;
        return json::parse(text.substr(3, text.size() - 5));
    }
    std::string at(const std::string& relative) const { return (root / relative).string(); }

    // Declared before `bundle` but assigned only in SetUp, after the bundle has been built.
    fs::path root;
    testing::ScratchBundle bundle;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    testing::FakeHost host;
    testing::FakeDesktop desktop;
    std::shared_ptr<Window> window;
    // Set by every callText and kept until the next call.
    bool answered = false;
};

// The cases build on one another: f.txt is copied to f2.txt, then moved to f3.txt; d is copied to
// d2, then moved to d3. The removals below then use f3.txt and d3.
TEST_F(WindowFilesTest, CopyMoveAndRemoveFollowTheOrderOfChecks) {
    writeFile(at("f.txt"), "f");
    writeFile(at("d/in.txt"), "in");
    writeFile(at("taken.txt"), "taken");
    // A file in the real home directory gives the ${HOME} source something to expand to.
    const std::string home = g_get_home_dir();
    writeFile(home + "/from-home.txt", "home");
    struct Case {
        const char* op;
        json options;
        json answer;
        const char* madePath;  // exists afterwards
    } cases[] = {
        {"copyFile",
         {{"src", at("d")}, {"dest", at("x")}},
         {{"success", false}, {"error", "call method error: " + at("d") + " is dirctory"}},
         nullptr},
        {"copyDir",
         {{"src", at("f.txt")}, {"dest", at("x")}},
         {{"success", false}, {"error", "call method error: " + at("f.txt") + " is file"}},
         nullptr},
        {"moveDir",
         {{"src", at("f.txt")}, {"dest", at("x")}},
         {{"success", false}, {"error", "call method error: " + at("f.txt") + " is file"}},
         nullptr},
        {"copyFile",
         {{"src", at("none")}, {"dest", at("x")}},
         {{"success", false}, {"error", at("none") + " is not exists."}},
         nullptr},
        // The macro is expanded in the source only; the prefix rule removes "file://".
        {"copyFile",
         {{"src", "${HOME}/from-home.txt"}, {"dest", at("${HOME}")}},
         {{"success", true}},
         "${HOME}"},
        {"copyFile",
         {{"src", "file://" + at("f.txt")}, {"dest", at("f2.txt")}},
         {{"success", true}},
         "f2.txt"},
        {"copyDir", {{"src", at("d")}, {"dest", at("d2")}}, {{"success", true}}, "d2/in.txt"},
        // An existing destination: no overwrite, and no error text.
        {"moveFile",
         {{"src", at("f.txt")}, {"dest", at("taken.txt")}},
         {{"success", false}},
         "f.txt"},
        {"moveFile",
         {{"src", at("f2.txt")}, {"dest", at("f3.txt")}},
         {{"success", true}},
         "f3.txt"},
        {"moveDir", {{"src", at("d2")}, {"dest", at("d3")}}, {{"success", true}}, "d3/in.txt"},
        {"copyFile", {{"src", at("f.txt")}}, {{"success", false}}, nullptr},
    };
    // Every copy and move answers undefined directly and reports only through the callback.
    // madePath is checked only when it is set.
    for (const auto& c : cases) {
        json options = c.options;
        options["callback"] = "cb";
        EXPECT_TRUE(isUndefined(call(c.op, options))) << "no direct result";
        EXPECT_EQ(lastAnswer(), c.answer) << c.op << " " << c.options;
        if (c.madePath) {
            EXPECT_TRUE(fs::exists(at(c.madePath))) << c.madePath;
        }
    }
    // taken.txt still holds its five bytes, so the refused move did not overwrite it. The two
    // successful moves left neither f2.txt nor d2 behind.
    EXPECT_EQ(fs::file_size(at("taken.txt")), 5u);
    EXPECT_FALSE(fs::exists(at("f2.txt")) || fs::exists(at("d2")));

    // Removal answers and returns whether the item is gone.
    struct Removal {
        const char* op;
        std::string path;
        bool result;
        json error;
    } removals[] = {
        {"removeFile", at("d3"), false, "call method error: " + at("d3") + " is dirctory"},
        {"removeDir", at("f3.txt"), false, "call method error: " + at("f3.txt") + " is file"},
        {"removeDir", at("nothing"), false, at("nothing") + " is not exists."},
        {"removeFile", "file://" + at("f3.txt"), true, nullptr},
        {"removeDir", at("d3"), true, nullptr},
    };
    for (const auto& r : removals) {
        EXPECT_EQ(call(r.op, {{"callback", "cb"}, {"path", r.path}}), r.result) << r.path;
        // The expected answer carries an error key only for failures that have text.
        json expected = {{"success", r.result}};
        if (!r.error.is_null()) expected["error"] = r.error;
        EXPECT_EQ(lastAnswer(), expected) << r.path;
    }
    EXPECT_FALSE(fs::exists(at("d3")) || fs::exists(at("f3.txt")));
}

// A directory symlink inside the removed tree is deleted as a link; the file it leads to outside
// the tree survives.
TEST_F(WindowFilesTest, RemovingATreeRemovesLinksNotWhatTheyPointTo) {
    writeFile(at("outside/keep.txt"), "keep");
    writeFile(at("tree/a.txt"), "a");
    fs::create_directory_symlink(at("outside"), at("tree/link"));
    EXPECT_EQ(call("removeDir", {{"callback", "cb"}, {"path", at("tree")}}), true);
    // symlink_status also counts a dangling link, so any leftover link would fail this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("tree"))));
    EXPECT_TRUE(fs::exists(at("outside/keep.txt")));

    // Named with a trailing step, the link is still the link: removeFile keeps it (the path
    // names a directory), removeDir removes it; what it leads to stays whole.
    for (const char* tail : {"/", "/.", "//"}) {
        // The link is made again each round because the round before removed it.
        fs::create_directory_symlink(at("outside"), at("link"));
        EXPECT_EQ(call("removeFile", {{"callback", "cb"}, {"path", at("link") + tail}}), false);
        EXPECT_TRUE(fs::is_symlink(at("link"))) << tail;
        EXPECT_EQ(call("removeDir", {{"callback", "cb"}, {"path", at("link") + tail}}), true);
        EXPECT_EQ(lastAnswer(), json({{"success", true}})) << tail;
        EXPECT_FALSE(fs::exists(fs::symlink_status(at("link")))) << tail;
        EXPECT_TRUE(fs::exists(at("outside/keep.txt"))) << tail;
    }
}

TEST_F(WindowFilesTest, MissingOrBadPathsEndSilently) {
    // 1,048,576 characters, far longer than any path the system accepts.
    const std::string huge(1 << 20, 'x');
    // Each operation that needs a path: no answer, a false result where there is one.
    for (const char* op :
         {"copyFile", "copyDir", "moveFile", "moveDir", "removeFile", "removeDir", "createDir",
          "createEmptyFile", "capture", "previewFile", "preveiwFile"}) {
        // None of these arguments holds a usable text path: empty text, text that is not JSON, a
        // non-object, no path key, empty paths, paths of the wrong JSON type, an empty object, or
        // undefined.
        for (const Value& argument :
             {Value(""), Value("not json"), Value("[1]"), Value(R"({"callback":"cb"})"),
              Value(R"({"callback":"cb","src":"","path":"","filePath":""})"),
              Value(R"({"callback":"cb","src":5,"path":[],"filePath":{}})"), Value(json::object()),
              undefinedValue()}) {
            const Value result = callText(op, argument);
            // None of these may reach the callback, even when a callback is named.
            EXPECT_FALSE(answered) << op << " " << argument;
            EXPECT_TRUE(result == false || isUndefined(result)) << op << " " << argument;
        }
    }
    // No preview with a bad argument hands anything to the desktop.
    EXPECT_TRUE(desktop.handoff.opened.empty());

    // Paths that name nothing: answered with the failure rule, nothing made anywhere.
    for (const std::string& path :
         {huge, std::string("a\0b", 3), std::string("\"quoted'\n\\"), std::string("\xff\xfe"),
          at("cut") + std::string(1, '\0') + "tail"}) {
        for (const char* op : {"copyFile", "moveDir", "removeFile", "removeDir"}) {
            const json options = {
                {"callback", "cb"}, {"src", path}, {"path", path}, {"dest", at("dest")}};
            // error_handler_t::replace lets dump replace bytes that are not valid UTF-8 instead of
            // throwing, so the options still go out as JSON text.
            const Value result =
                callText(op, options.dump(-1, ' ', false, json::error_handler_t::replace));
            EXPECT_TRUE(answered) << op;
            EXPECT_EQ(lastAnswer()["success"], false)
                << op << " " << target->scripts().back().substr(0, 200);
            EXPECT_TRUE(result == false || isUndefined(result)) << op;
        }
    }
    // None of these calls created anything under root, not even dest.
    EXPECT_TRUE(fs::is_empty(root));
    // A path with an embedded NUL cannot be created, and a directory answers false just as the
    // oversized file path does.
    EXPECT_FALSE(call("createDir", {{"callback", "cb"}, {"path", at("c") + std::string(1, '\0')}})
                     .get<bool>());
    EXPECT_FALSE(call("createEmptyFile", {{"callback", "cb"}, {"path", huge}}).get<bool>());
    EXPECT_EQ(lastAnswer(), json({{"success", false}}));
    EXPECT_TRUE(fs::is_empty(root));
}

// Missing parents are created, and the 0500 permission (owner read and execute) is applied to both
// the new parent a and the leaf a/b.
TEST_F(WindowFilesTest, CreateDirAndEmptyFile) {
    EXPECT_TRUE(call("createDir", {{"callback", "cb"},
                                   {"path", at("a/b")},
                                   {"atts", {{"NSFilePosixPermissions", 0500}}}})
                    .get<bool>());
    EXPECT_EQ(lastAnswer(), json({{"success", true}}));
    for (const char* p : {"a", "a/b"})
        EXPECT_EQ(fs::status(at(p)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_exec)
            << p;
    // An existing directory: false; attributes that mean nothing here are ignored.
    EXPECT_FALSE(call("createDir", {{"callback", "cb"}, {"path", at("a/b")}}).get<bool>());
    EXPECT_EQ(lastAnswer(), json({{"success", false}}));
    // Negative, too large and fractional numbers, a text mode, an owner name, and a value that is
    // not an object: createDir still succeeds for each, here without a callback.
    const json ignored[] = {
        {{"NSFilePosixPermissions", -1}},       {{"NSFilePosixPermissions", 1e9}},
        {{"NSFilePosixPermissions", 0.5}},      {{"NSFilePosixPermissions", "0700"}},
        {{"NSFileOwnerAccountName", "nobody"}}, "0700"};
    for (std::size_t i = 0; i < std::size(ignored); ++i) {
        const std::string path = at("m" + std::to_string(i));
        EXPECT_TRUE(call("createDir", {{"path", path}, {"atts", ignored[i]}}).get<bool>())
            << ignored[i];
        EXPECT_TRUE(fs::is_directory(path));
    }
    EXPECT_TRUE(
        call("createEmptyFile", {{"callback", "cb"}, {"path", at("e/new.txt")}}).get<bool>());
    EXPECT_EQ(lastAnswer(), json({{"success", true}}));
    // e already exists as a directory, made above for new.txt, so createEmptyFile answers false.
    EXPECT_FALSE(call("createEmptyFile", {{"callback", "cb"}, {"path", at("e")}}).get<bool>());
    EXPECT_EQ(lastAnswer(), json({{"success", false}}));
    // Owner write is restored so TearDown's remove_all can delete inside a and a/b.
    fs::permissions(at("a/b"), fs::perms::owner_all);
    fs::permissions(at("a"), fs::perms::owner_all);
}

// findFile matches the text against each path relative to the searched folder, so logs/a.txt is
// found through its folder's name while c.txt is not. It returns the answer as text and also sends
// it to the callback.
TEST_F(WindowFilesTest, FindFileAndGetFileInfo) {
    writeFile(at("t/logs/a.txt"), "");
    writeFile(at("t/b.log"), "");
    writeFile(at("t/c.txt"), "");
    writeFile(at("t/bad-\xff.log"), "");
    const Value text =
        call("findFile", {{"callback", "cb"}, {"dir", at("t")}, {"fileName", "log"}});
    json answer = json::parse(text.get<std::string>());
    EXPECT_EQ(answer, lastAnswer());
    std::vector<std::string> files = answer["files"];
    // Sorted, so the order the search returns does not matter to the check.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"b.log", "bad-\xEF\xBF\xBD.log", "logs", "logs/a.txt"}));
    EXPECT_EQ(answer["success"], true);
    // No match gives success false with an empty list; a missing fileName gives success false with
    // no files key at all.
    EXPECT_EQ(
        json::parse(call("findFile", {{"dir", at("t")}, {"fileName", "zzz"}}).get<std::string>()),
        json({{"success", false}, {"files", json::array()}}));
    EXPECT_EQ(json::parse(call("findFile", {{"dir", at("t")}}).get<std::string>()),
              json({{"success", false}}));
    // Without a folder the bundle is searched; the folder is not expanded.
    const json inBundle =
        json::parse(call("findFile", {{"fileName", "Info.json"}}).get<std::string>());
    // The bundle is searched from its root, so the result is relative to it.
    EXPECT_EQ(inBundle["files"], json::array({"Contents/Info.json"}));
    EXPECT_EQ(json::parse(call("findFile", {{"dir", "file://" + at("t")}, {"fileName", "log"}})
                              .get<std::string>())["success"],
              false);

    writeFile(at("info.bin"), "12345");
    // For a readable, writable five-byte file, the answer holds the size under result plus four
    // permission flags.
    call("getFileInfo", {{"callback", "cb"}, {"filePath", at("info.bin")}});
    EXPECT_EQ(lastAnswer(), json({{"success", true},
                                  {"result", {{"fileSize", 5}}},
                                  {"isReadable", true},
                                  {"isWritable", true},
                                  {"isExecutable", false},
                                  {"isDeletable", true}}));
    for (const json& path : {json(at("none")), json("file://" + at("info.bin")), json(5), json()}) {
        call("getFileInfo", {{"callback", "cb"}, {"filePath", path}});
        EXPECT_EQ(lastAnswer(), json({{"success", false}, {"error", "file is not exists."}}))
            << path;
    }
}

TEST_F(WindowFilesTest, CaptureSaysWhetherThePictureWasWritten) {
    call("capture", {{"callback", "cb"}, {"filePath", at("shot.png")}});
    EXPECT_EQ(lastAnswer(), json({{"success", true}}));
    EXPECT_EQ(fs::file_size(at("shot.png")), 8u);

    // A missing folder is not created; the answer carries the system's error text for the failed
    // write.
    call("capture", {{"callback", "cb"}, {"filePath", at("no/folder/shot.png")}});
    json answer = lastAnswer();
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["error"],
              "cannot write " + at("no/folder/shot.png") + ": No such file or directory");

    // With the fake's picture reset, capture reports that there is no display and writes no file.
    desktop.handoff.picture.reset();
    call("capture", {{"callback", "cb"}, {"filePath", at("none.png")}});
    EXPECT_EQ(lastAnswer(), json({{"success", false}, {"error", "no display to capture"}}));
    EXPECT_FALSE(fs::exists(at("none.png")));
}

TEST_F(WindowFilesTest, RevealAndPreview) {
    writeFile(at("here.txt"), "");
    const std::string a = at("gone-a"), b = at("gone-b");
    struct Case {
        json filePath;
        json answer;
        std::vector<std::string> revealed;
    } cases[] = {
        {json::array({a, b}),
         {{"success", false}, {"error", b + " is not exists.;" + a + " is not exists."}},
         {}},
        {json::array({at("here.txt"), "", a}),
         {{"success", true}, {"error", a + " is not exists."}},
         {at("here.txt")}},
        {"file://" + at("here.txt"), {{"success", true}}, {at("here.txt")}},
        {json::array({5, at("here.txt")}),
         {{"success", true}, {"error", "filePath holds a non-text entry"}},
         {at("here.txt")}},
        {json::object(), {{"success", false}}, {}},
        {"", {{"success", false}}, {}},
    };
    // Missing entries are joined with ";" in reverse input order, b before a in the first case,
    // and empty entries are skipped without a word. In these cases success is true exactly when
    // something was revealed, and all revealed paths go to the desktop in one call.
    for (const auto& c : cases) {
        desktop.handoff.revealed.clear();
        call("revealInFinder", {{"callback", "cb"}, {"filePath", c.filePath}});
        EXPECT_EQ(lastAnswer(), c.answer) << c.filePath;
        EXPECT_EQ(desktop.handoff.revealed, c.revealed.empty()
                                                ? std::vector<std::vector<std::string>>{}
                                                : std::vector<std::vector<std::string>>{c.revealed})
            << c.filePath;
    }

    for (const char* op : {"previewFile", "preveiwFile"}) {
        call(op, {{"callback", "cb"}, {"filePath", "file://" + at("here.txt")}});
        EXPECT_EQ(lastAnswer(), json({{"success", true}}));
        call(op, {{"callback", "cb"}, {"filePath", a}});
        EXPECT_EQ(lastAnswer(), json({{"success", false}, {"error", a + " is not exists."}}));
    }
    EXPECT_EQ(desktop.handoff.opened, (std::vector<std::string>{at("here.txt"), at("here.txt")}));
}

}  // namespace
}  // namespace oriole::bridge
