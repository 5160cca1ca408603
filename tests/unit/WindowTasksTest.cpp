/*
 * Tests the window's task operations through its script bridge. They cover how task tool paths are
 * normalised, which bundle paths may be opened as plug-ins, and which task object and last bundle
 * a choice leaves behind. They also cover how load failures are logged, how the plug-in delegate
 * reports to the page, the built-in checksum task, and background runs of built-in tasks. Most
 * tests use the fixture, whose `call` invokes an operation by its script name with JSON text. It
 * then parses the argument of every callback script the recording target gained during that call.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestBundle.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"
#include "core/plugins/PluginBundle.h"
#include "core/script/LibCallbackService.h"
#include "core/tasks/ChecksumTask.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace oriole::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A compile-time define names the folder where the build puts plug-in bundles; `install` and the
// bundle-path test copy from here.
const fs::path kBuiltPlugins = ORIOLE_PLUGINS_DIR;
// The answer list of a call that made exactly one callback, carrying only success and no result.
const std::vector<json> kJustSuccess{json({{"success", true}})};

// A window object on a fake desktop in a throw-away application bundle, with plug-in bundles
// copied in from the build (each test loads its own copy, so plug-in state starts afresh).
class WindowTasksTest : public ::testing::Test {
  protected:
    // The host's windows point at fixture members, so they are wired before the window is built
    // with that host.
    void SetUp() override {
        host.main = &mainWindow;
        host.page = &pageWindow;
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    }

    // This is the folder that `bundleWithPath` is given as its allowed root in the tests below.
    fs::path contents() const { return bundle.path() / "Contents"; }

    // Copies build/plugins/<name>.bundle to <bundle>/Contents/<relative>.
    fs::path install(const std::string& name, const std::string& relative) {
        // `create_directories` makes `to` itself, so the recursive copy puts the built bundle's
        // contents into it instead of nesting a second folder. For example, install("Probe",
        // "PlugIns/A.bundle") yields Contents/PlugIns/A.bundle/Probe.so.
        const fs::path to = contents() / relative;
        fs::create_directories(to);
        fs::copy(kBuiltPlugins / (name + ".bundle"), to, fs::copy_options::recursive);
        return to;
    }

    // Calls an operation and answers the arguments of the page callbacks it made.
    std::vector<json> call(const std::string& scriptName, const json& options) {
        // The count is taken first so that only scripts made by this call are parsed.
        const std::size_t before = target->count();
        CallContext context;
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        // EXPECT rather than ASSERT, because the helper returns a value; an unknown name fails the
        // test and yields an empty answer list.
        EXPECT_TRUE(selector) << scriptName;
        if (selector) window->bridgeClass().invoke(*window, *selector, {options.dump()}, context);
        return answersSince(before);
    }
    std::vector<json> answersSince(std::size_t before) {
        std::vector<json> answers;
        const auto scripts = target->scripts();
        for (std::size_t i = before; i < scripts.size(); ++i) {
            const std::string& s = scripts[i];
            const auto open = s.find('(');
            // Each script has the form `cb(<json>);`, so the text between the first '(' and the
            // final ");" is parsed. For example, "cb(1);" has size 6 and '(' at 2, so substr(3, 1)
            // gives "1". A script of any other shape makes json::parse throw.
            answers.push_back(json::parse(s.substr(open + 1, s.size() - open - 3)));
        }
        return answers;
    }
    // Scans every log line of the bundle; tests clear the log before each case so an earlier
    // case's text cannot match.
    bool logged(const std::string& text) {
        for (const auto& line : bundle.allLogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so `window` goes first, before the host, desktop and
    // bundle it was built on.
    testing::TestBundle bundle;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    testing::FakeWindow mainWindow, pageWindow;
    testing::FakeHost host;
    testing::FakeDesktop desktop;
    std::shared_ptr<Window> window;
};

TEST(TaskToolPath, PluginFolderSpellingsBecomePlugIns) {
    // Only when a path starts with a "/plugin/" or "/Plugin/" segment is every such segment
    // rewritten to "/PlugIns/". A path without that leading segment, or without a leading slash,
    // comes back as given.
    const std::pair<const char*, const char*> cases[] = {
        {"/plugin/Tool.bundle", "/PlugIns/Tool.bundle"},
        {"/Plugin/Tool.bundle", "/PlugIns/Tool.bundle"},
        {"/PlugIns/Tool.bundle", "/PlugIns/Tool.bundle"},
        {"/plugin/a/Plugin/b/plugin/c", "/PlugIns/a/PlugIns/b/PlugIns/c"},
        {"/Plugins/Tool.bundle", "/Plugins/Tool.bundle"},    // starts with "/Plugin", no "/Plugin/"
        {"/x/plugin/Tool.bundle", "/x/plugin/Tool.bundle"},  // only a leading one counts
        {"plugin/Tool.bundle", "plugin/Tool.bundle"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WindowTasks::normalisedTaskToolPath(given), expected) << given;
}

// Every accepted spelling must resolve to the canonical folder, and anything that leaves Contents,
// lacks a library, or holds one that links out must be refused.
TEST_F(WindowTasksTest, BundlesAreOpenedOnlyInsideTheContentsFolder) {
    install("Probe", "PlugIns/Probe.bundle");
    const fs::path outside = bundle.root() / "Outside";
    fs::create_directories(outside);
    fs::copy(kBuiltPlugins / "Probe.bundle", outside / "Probe.bundle", fs::copy_options::recursive);
    fs::create_directories(bundle.path() / "ContentsX");
    fs::copy(kBuiltPlugins / "Probe.bundle", bundle.path() / "ContentsX" / "Probe.bundle",
             fs::copy_options::recursive);
    // Out.bundle links to a copy outside the application bundle, while In.bundle links to the real
    // bundle inside it.
    fs::create_directory_symlink(outside / "Probe.bundle", contents() / "PlugIns" / "Out.bundle");
    fs::create_directory_symlink(contents() / "PlugIns" / "Probe.bundle",
                                 contents() / "PlugIns" / "In.bundle");
    // The folder is inside, but its library is a symlink to a file outside.
    fs::create_directories(contents() / "PlugIns" / "LinkedLibrary.bundle");
    fs::create_symlink(outside / "Probe.bundle" / "Probe.so",
                       contents() / "PlugIns" / "LinkedLibrary.bundle" / "LinkedLibrary.so");
    fs::create_directories(contents() / "PlugIns" / "Empty.bundle");
    // A full Probe copy whose folder is not named <Name>.bundle, which is also reached again
    // through Lib.bundle.
    fs::create_directories(contents() / "lib");
    fs::copy(kBuiltPlugins / "Probe.bundle", contents() / "lib" / "Probe",
             fs::copy_options::recursive);
    fs::create_directory_symlink(contents() / "lib" / "Probe",
                                 contents() / "PlugIns" / "Lib.bundle");
    bundle.write("Contents/PlugIns/File.bundle", "not a folder");

    const std::string c = contents().string();
    // The expected path for every accepted case is the canonical one, so dots and links are
    // resolved before the check.
    const std::string probe = fs::canonical(contents() / "PlugIns" / "Probe.bundle").string();
    // The length-24 string keeps its embedded NUL ("/PlugIns/Probe.bundle" is 21 characters, then
    // "\0/x"), so the path must be refused and not cut short at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {c + "/PlugIns/Probe.bundle", probe},
        {c + "/PlugIns/../PlugIns/./Probe.bundle", probe},  // ".." that stays inside
        {c + "/PlugIns/In.bundle", probe},                  // a link inside
        {c + "/../Outside/Probe.bundle", ""},
        {c + "/PlugIns/../../../Outside/Probe.bundle", ""},
        {c + outside.string() + "/Probe.bundle", ""},  // an absolute taskToolPath
        {c + "X/Probe.bundle", ""},                    // a sibling whose name starts alike
        {c + "/PlugIns/Out.bundle", ""},               // a link out of the bundle
        {c + "/PlugIns/LinkedLibrary.bundle", ""},     // its library links out
        {c + "/PlugIns/Empty.bundle", ""},             // no library
        {c + "/lib/Probe", ""},                        // a library, not in a <Name>.bundle
        {c + "/PlugIns/Lib.bundle", ""},               // the same through a link
        {c + "/PlugIns/File.bundle", ""},
        {c + "/PlugIns/Missing.bundle", ""},
        {c + std::string("/PlugIns/Probe.bundle\0/x", 24), ""},
        {c, ""},
    };
    for (const auto& [path, expected] : cases) {
        std::string why;
        const auto opened = PluginBundle::bundleWithPath(path, c, why);
        EXPECT_EQ(opened ? opened->path() : "", expected) << path;
        // Every refusal fills `why`, and every success leaves it empty.
        EXPECT_EQ(opened == nullptr, !why.empty()) << path;
    }
    // One object per folder, however it is named.
    std::string why;
    // Both calls must return the very same shared object, so bundles are shared by resolved
    // folder, not by the text given.
    EXPECT_EQ(PluginBundle::bundleWithPath(c + "/PlugIns/Probe.bundle", c, why),
              PluginBundle::bundleWithPath(c + "/PlugIns/In.bundle", c, why));
}

TEST_F(WindowTasksTest, TheLastBundleFollowsTheMostRecentSuccessfulChoice) {
    install("Probe", "PlugIns/A.bundle");
    // Each copied library is renamed to its bundle's name, matching the Probe.bundle/Probe.so
    // layout.
    fs::rename(contents() / "PlugIns/A.bundle/Probe.so", contents() / "PlugIns/A.bundle/A.so");
    install("Probe", "PlugIns/B.bundle");
    fs::rename(contents() / "PlugIns/B.bundle/Probe.so", contents() / "PlugIns/B.bundle/B.so");
    // Each bundle answers its own bundle path and how often it was handed the context; a
    // failed choice in between changes nothing.
    const std::pair<const char*, int> calls[] = {
        {"/PlugIns/A.bundle", 1},   {"/PlugIns/B.bundle", 1}, {"/PlugIns/Missing.bundle", 0},
        {"/PlugIns/A.bundle", 2},   {"/PlugIns/B.bundle", 2}, {"/PlugIns/B.bundle", 3},
        {"/PlugIns/./A.bundle", 3}, {"/PlugIns/A.bundle", 4},
    };
    // The spelling "/PlugIns/./A.bundle" is kept as given in lastBundlePath and
    // lastPluginBundlePath, yet its count of 3 continues A's count. So it reached A's task object.
    for (const auto& [tool, handed] : calls) {
        const auto answers = call("execTask", {{"taskToolPath", tool}, {"callback", "cb"}});
        ASSERT_EQ(answers.size(), 1u) << tool;
        // A failed choice answers plain success with no result.
        if (!handed) {
            EXPECT_EQ(answers[0], json({{"success", true}})) << tool;
            continue;
        }
        EXPECT_EQ(answers[0]["result"]["lastBundlePath"], contents().string() + tool) << tool;
        EXPECT_EQ(answers[0]["result"]["delegate"], handed) << tool;
        EXPECT_EQ(window->tasks().lastPluginBundlePath, contents().string() + tool);
    }
    // The map ends with three entries after these eight calls; which keys they are is not checked.
    EXPECT_EQ(window->tasks().pluginBundlePath2BundelTaskDic.size(), 3u);
}

// One case each: a library that is not a plug-in, a file that is no library, and a class offered
// for another interface version.
TEST_F(WindowTasksTest, LibrariesThatAreNoPluginsAndClassesOfAnotherVersionAreLogged) {
    install("NotAPlugin", "PlugIns/NotAPlugin.bundle");
    install("Probe", "PlugIns/Probe.bundle");
    bundle.write("Contents/PlugIns/Text.bundle/Text.so", "not a library");
    const struct {
        json options;
        std::string logText;
    } cases[] = {
        {{{"taskToolPath", "/PlugIns/NotAPlugin.bundle"}}, "is not a plug-in"},
        {{{"taskToolPath", "/PlugIns/Text.bundle"}}, "cannot load"},
        {{{"taskToolPath", "/PlugIns/Probe.bundle"}, {"bundleClassName", "Future"}},
         "speaks plug-in interface 2"},
    };
    for (const auto& c : cases) {
        bundle.clearLog();
        json options = c.options;
        options["callback"] = "cb";
        // A failed load still answers plain success, so the failure shows only in the log.
        EXPECT_EQ(call("execTask", options), kJustSuccess) << c.logText;
        EXPECT_TRUE(logged("error = ")) << c.logText;
        EXPECT_TRUE(logged(c.logText)) << c.logText;
    }
}

TEST(PluginDelegate, ReportsReachTheServiceWhileItLivesFromAnyThread) {
    testing::LogCapture log;
    const auto target = std::make_shared<testing::RecordingTarget>();
    auto service =
        std::make_shared<LibCallbackService>(target, NotificationCenter::defaultCenter());
    // The delegate is a struct of function pointers, and each call passes the delegate itself as
    // the first argument.
    const OrioleDelegate* delegate = makePluginDelegate(service);
    const auto report = [&](const char* reporter, const char* info, const char* callback) {
        delegate->didPassBackInfo(delegate, reporter, info, callback);
    };
    // Only two scripts reach the page. Valid JSON is passed through, and a null info becomes
    // "cb(null);". Text that is not JSON is logged and dropped, and a null or empty callback name
    // is dropped silently.
    report("Tool", R"({"a":[1,"x"]})", "cb");
    report(nullptr, nullptr, "cb");
    report("Tool", "{not json", "cb");
    report("Tool", "1", nullptr);
    report("Tool", "1", "");
    EXPECT_EQ(target->scripts(), (std::vector<std::string>{R"(cb({"a":[1,"x"]});)", "cb(null);"}));
    EXPECT_TRUE(log.contains("the info is not JSON text"));

    // From another thread the report is queued onto the main loop.
    std::thread([&] { report("Tool", "2", "fromThread"); }).join();
    EXPECT_EQ(target->count(), 2u);
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return target->count() == 3; }));
    EXPECT_EQ(target->scripts().back(), "fromThread(2);");

    // Plug-ins keep the delegate; once the service has gone its reports are dropped.
    service.reset();
    report("Tool", "3", "late");
    testing::runMainLoopFor(50);
    EXPECT_EQ(target->count(), 3u);
}

TEST(ChecksumTask, DigestsOfTextsAndFiles) {
    const fs::path dir = testing::makeScratchDir();
    testing::writeFile(dir / "abc.txt", "abc");
    // A FIFO with no writer would block a plain open for reading; this case must fail without
    // hanging.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string abc = (dir / "abc.txt").string();
    // A "text" argument reports its size, and a "path" argument reports the path. Only the keys
    // listed in `expected` are compared.
    const struct {
        std::string method;
        json argv;
        json expected;  // the report's keys that are checked
    } cases[] = {
        {"sha256",
         {{"text", "abc"}},
         {{"success", true},
          {"digest", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
          {"size", 3}}},
        {"md5",
         {{"path", abc}},
         {{"success", true}, {"digest", "900150983cd24fb0d6963f7d28e17f72"}, {"path", abc}}},
        {"sha1",
         {{"text", ""}},
         {{"success", true}, {"digest", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}}},
        {"sha256", {{"path", (dir / "fifo").string()}}, {{"success", false}}},  // never blocks
        {"sha256", {{"path", dir.string()}}, {{"success", false}}},
        {"sha256", {{"path", abc + std::string("\0x", 2)}}, {{"success", false}}},
        {"sha256", {{"path", (dir / "missing").string()}}, {{"success", false}}},
        {"crc", {{"text", "abc"}}, {{"success", false}}},
        {"sha256", json::array({"abc"}), {{"success", false}}},
        {"sha256", nullptr, {{"success", false}}},
    };
    for (const auto& c : cases) {
        const json report = ChecksumTask::digest(c.method, c.argv);
        EXPECT_EQ(report["method"], c.method);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(report[key], value) << c.method << " " << c.argv.dump() << " " << key;
        // Every report names its method, and it carries "error" exactly when success is false.
        EXPECT_EQ(report.contains("error"), !report["success"].get<bool>()) << report.dump();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(WindowTasksTest, BuildInTasksRunOnTheBackgroundPoolOnlyWithUseThread) {
    const json run = {{"callback", "cb"},         {"className", "ChecksumTask"},
                      {"callMethod", "sha256"},   {"arguments", {{"text", "abc"}}},
                      {"passBack", "onChecksum"}, {"useThread", true}};
    // Without useThread nothing runs; the answer is still success.
    json quiet = run;
    // Without useThread, only the immediate success answer appears, even after 100 ms of main
    // loop.
    quiet.erase("useThread");
    const std::size_t start = target->count();
    EXPECT_EQ(call("execBuildInTask", quiet), kJustSuccess);
    testing::runMainLoopFor(100);
    EXPECT_EQ(target->count(), start + 1);

    // With it the answer comes at once and the report later, from a worker, on the main loop.
    const std::size_t before = target->count();
    EXPECT_EQ(call("execBuildInTask", run), kJustSuccess);
    // Two scripts are expected: the immediate answer, then the passBack report delivered from a
    // worker.
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return target->count() == before + 2; }));
    const std::string report = target->scripts().back();
    EXPECT_TRUE(report.starts_with("onChecksum({")) << report;
    EXPECT_NE(report.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              std::string::npos);

    // A class the shell does not have panics: logged, and no answer.
    for (const json& options :
         {json{{"callback", "cb"}, {"useThread", true}},
          json{{"callback", "cb"}, {"useThread", "YES"}, {"className", "Nope"}}}) {
        bundle.clearLog();
        EXPECT_TRUE(call("execBuildInTask", options).empty()) << options.dump();
        EXPECT_TRUE(logged("-[Window execBuildInTask:] [Line ")) << options.dump();
        EXPECT_TRUE(logged("error = you don’t really want to known")) << options.dump();
    }
}

}  // namespace
}  // namespace oriole::bridge
