/*
 * Tests the window's file and folder change watchers driven through the bridge. They cover which
 * arguments create a watcher, which change events reach the page callbacks and in what order, and
 * how removal by path works. They also check that the threads and descriptors each watcher holds
 * are released. ProcessCounts reads /proc/self to count watcher-named threads and inotify or
 * eventfd descriptors, and settledAt polls until those counts return. The fixture makes a scratch
 * folder with two files and a subfolder, and `callsAfter` makes a change and then collects the
 * callback scripts it produced.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/window/Window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What watchers hold in the process: threads running under the watcher's name, and
// descriptors of the kinds a watcher opens (other code makes threads and files of its own).
struct ProcessCounts {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
    ProcessCounts() {
        // Each thread's comm name is compared with the watcher thread name; the bool adds 0 or 1.
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            threads += name == watch::kWatcherThreadName;
        }
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // A descriptor closed between listing and reading gives an empty target through `ec`
            // and is not counted. The iterator's own descriptor is not an anon_inode, so it is not
            // counted either.
            const auto target = fs::read_symlink(fd.path(), ec).string();
            descriptors += target == "anon_inode:inotify" || target == "anon_inode:[eventfd]";
        }
    }
    bool operator==(const ProcessCounts&) const = default;
};

// The counts once they come back to `expected` (watcher threads end a moment after their
// watchers), or as they are after a few seconds.
ProcessCounts settledAt(const ProcessCounts& expected) {
    ProcessCounts now;
    // Up to 500 tries of 10 ms, about 5 s. The last counts are returned either way so a failed
    // comparison prints them.
    for (int i = 0; i < 500 && !(now == expected); ++i) {
        ::usleep(10 * 1000);
        now = ProcessCounts();
    }
    return now;
}

void append(const std::string& path, const std::string& bytes) {
    // A single write to an O_APPEND descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

class WindowWatchersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testing::makeScratchDir();
        file = at("f.txt");
        other = at("g.txt");
        dir = at("d");
        testing::writeFile(file, "");
        testing::writeFile(other, "");
        fs::create_directory(dir);
        window = Window::initWithWebView(target, &host, testAppContext(&desktop));
    }
    void TearDown() override {
        // The window and its watchers go before the scratch tree is deleted.
        window.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Unlike the tasks fixture, the context carries the fake desktop here. An unknown script name
    // gives an empty Value.
    Value call(const std::string& scriptName, const Value& argument) {
        const auto selector = window->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        context.desktop = &desktop;
        return selector ? window->bridgeClass().invoke(*window, *selector, {argument}, context)
                        : Value();
    }
    bool watch(const std::string& op, const std::string& callback, const std::string& path,
               std::optional<double> flags = std::nullopt) {
        json options = {{"callback", callback}, {"path", path}};
        if (flags) options["flags"] = *flags;
        // Only an exact Value(true) counts as created.
        return call(op, Value(options.dump())) == Value(true);
    }
    bool remove(const std::string& path) {
        // The callback name does not select what is removed: the removal test drops two watchers
        // with other callbacks by path alone.
        const json options = {{"path", path}, {"callback", "x"}};
        return call("removeFromChangeWatcher", Value(options.dump())) == Value(true);
    }
    // The callback calls made for what `change` did, once `count` came and no more followed.
    std::vector<std::string> callsAfter(const std::function<void()>& change, std::size_t count) {
        const std::size_t before = target->count();
        change();
        // This waits up to 5 s for `count` scripts, then 150 ms more so that any extra call would
        // show. With a count of 0 only the quiet spell runs. A shortfall shows in the returned
        // list, not here.
        testing::runMainLoopUntil([&] { return target->count() >= before + count; }, 5000);
        testing::runMainLoopFor(150);
        const auto scripts = target->scripts();
        return {scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()};
    }
    static std::string callText(const std::string& callback, const std::string& path,
                                const std::string& flag) {
        // Expected texts are built with the same Reply::callText the window uses, so only the path
        // and flag are under test.
        return Reply::callText(callback, {{"path", path}, {"flag", flag}});
    }
    std::size_t watcherCount() { return window->watchers().VDKWatcherList.size(); }
    std::string at(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
    std::string file, other, dir;
    testing::ScratchBundle bundle;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    testing::FakeHost host;
    testing::FakeDesktop desktop;
    std::shared_ptr<Window> window;
};

TEST_F(WindowWatchersTest, CreationNeedsAnItemOfTheRightKind) {
    struct Case {
        const char* op;
        Value argument;
        bool created;
    } cases[] = {
        {"createFileChangeWatcher", json{{"path", file}}.dump(), true},
        {"createDirChangeWatcher", json{{"path", dir}}.dump(), true},
        {"createFileChangeWatcher", json{{"path", dir}}.dump(), false},
        {"createDirChangeWatcher", json{{"path", file}}.dump(), false},
        {"createFileChangeWatcher", json{{"path", at("missing")}}.dump(), false},
        {"createFileChangeWatcher", json{{"path", ""}}.dump(), false},
        {"createFileChangeWatcher", json{{"path", 7}}.dump(), false},
        {"createFileChangeWatcher", json{{"callback", "cb"}}.dump(), false},
        {"createFileChangeWatcher", json{{"path", file + std::string(1, '\0')}}.dump(), false},
        {"createFileChangeWatcher", Value(file), false},  // not JSON
        {"createFileChangeWatcher", Value(), false},
        {"createFileChangeWatcher", json{{"path", file}, {"callback", {1}}}.dump(), false},
        {"createDirChangeWatcher", json{{"path", dir}, {"flags", -1}}.dump(), true},
        {"createDirChangeWatcher", json{{"path", dir}, {"flags", "NaN"}}.dump(), true},
    };
    // After each case the watcher count rises only for a created one; flags of -1 or "NaN" still
    // create a watcher.
    std::size_t made = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.op, c.argument), Value(c.created)) << c.op << " " << c.argument.dump();
        made += c.created;
        EXPECT_EQ(watcherCount(), made);
    }
}

// One append must give FileWritten and then FileSizeIncreased, each once; a rename reports the old
// path.
TEST_F(WindowWatchersTest, AWriteReachesTheCallbackOnceAndBeforeTheSizeIncrease) {
    ASSERT_TRUE(watch("createFileChangeWatcher", "cb", file));
    EXPECT_EQ(callsAfter([&] { append(file, "abc"); }, 2),
              (std::vector<std::string>{callText("cb", file, "FileWritten"),
                                        callText("cb", file, "FileSizeIncreased")}));
    const std::string moved = at("moved.txt");
    EXPECT_EQ(callsAfter([&] { fs::rename(file, moved); }, 1),
              std::vector<std::string>{callText("cb", file, "FileRenamed")});
}

TEST_F(WindowWatchersTest, WriteOnlyFlagsIgnoreAttributeChanges) {
    // With flags 2 a chmod brings no call but an append does; the tests below pass 8 to get
    // FileAttributesChanged.
    ASSERT_TRUE(watch("createFileChangeWatcher", "cb", file, 2));
    EXPECT_EQ(callsAfter([&] { ::chmod(file.c_str(), 0600); }, 0), std::vector<std::string>{});
    EXPECT_EQ(callsAfter([&] { append(file, "abc"); }, 1),
              std::vector<std::string>{callText("cb", file, "FileWritten")});
}

TEST_F(WindowWatchersTest, TwoWatchersOfOnePathAreBothCalled) {
    ASSERT_TRUE(watch("createFileChangeWatcher", "first", file, 8));
    ASSERT_TRUE(watch("createFileChangeWatcher", "second", file, 8));
    auto calls = callsAfter([&] { ::chmod(file.c_str(), 0600); }, 2);
    // Sorted because the order in which the two watchers are called is not fixed.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{callText("first", file, "FileAttributesChanged"),
                                               callText("second", file, "FileAttributesChanged")}));
}

TEST_F(WindowWatchersTest, RemovalDropsEmptiedWatchersAndKeepsTheOthers) {
    EXPECT_FALSE(remove(file));  // no watcher yet
    ASSERT_TRUE(watch("createFileChangeWatcher", "cbFile", file, 8));
    ASSERT_TRUE(watch("createFileChangeWatcher", "cbFile2", file, 8));
    ASSERT_TRUE(watch("createFileChangeWatcher", "cbOther", other, 8));
    // Removing the path drops both watchers of `file` and keeps the one for `other`.
    EXPECT_TRUE(remove(file));
    EXPECT_EQ(watcherCount(), 1u);
    EXPECT_EQ(callsAfter([&] { ::chmod(file.c_str(), 0600); }, 0), std::vector<std::string>{});
    EXPECT_EQ(callsAfter([&] { ::chmod(other.c_str(), 0600); }, 1),
              std::vector<std::string>{callText("cbOther", other, "FileAttributesChanged")});
    // This is still true because a watcher remains, even though none of them watches `file`. An
    // empty path and a non-JSON argument are refused.
    EXPECT_TRUE(remove(file));  // a watcher is left, though none watched the path
    EXPECT_EQ(watcherCount(), 1u);
    EXPECT_FALSE(remove(""));
    EXPECT_FALSE(call("removeFromChangeWatcher", Value(other)) == Value(true));
}

TEST_F(WindowWatchersTest, ARemovedPathThatIsGoneFromDiskIsLetGo) {
    ASSERT_TRUE(watch("createFileChangeWatcher", "cb", file, 2));
    // The file is deleted before removal; its watcher must still be found by path and dropped.
    fs::remove(file);
    EXPECT_TRUE(remove(file));
    EXPECT_EQ(watcherCount(), 0u);
    EXPECT_FALSE(remove(file));  // gone and watched by none
}

TEST_F(WindowWatchersTest, NoThreadOrDescriptorOutlivesItsWatcher) {
    const ProcessCounts before;
    // 1000 create-and-remove cycles, alternating between the file and the folder, must leave no
    // thread or descriptor behind.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_TRUE(watch(cycle % 2 ? "createDirChangeWatcher" : "createFileChangeWatcher", "cb",
                          cycle % 2 ? dir : file));
        ASSERT_TRUE(remove(cycle % 2 ? dir : file));
    }
    EXPECT_EQ(settledAt(before), before);

    for (int i = 0; i < 20; ++i) ASSERT_TRUE(watch("createFileChangeWatcher", "cb", file));
    ProcessCounts made = before;
    made.threads += 20;
    // Each watcher adds one named thread and two counted descriptors, so 20 watchers add 20 and
    // 40.
    made.descriptors += 40;
    EXPECT_EQ(settledAt(made), made);  // each thread names itself as it starts
    window.reset();                    // the window goes, and its watchers with it
    EXPECT_EQ(settledAt(before), before);
}

TEST_F(WindowWatchersTest, WithoutDescriptorsNoWatcherIsMade) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const ProcessCounts before;
    // dup(0) returns the lowest free descriptor number, which is closed again at once so that it
    // is free.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;  // room for the inotify instance only
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The watcher needs more descriptors than the limit allows, so creation must fail. The limit
    // is restored straight after, before any check can end the test.
    const bool created = watch("createFileChangeWatcher", "cb", file);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(created);
    EXPECT_EQ(watcherCount(), 0u);
    // A failed creation must also leave no thread or descriptor behind.
    EXPECT_EQ(settledAt(before), before);
}

}  // namespace
}  // namespace oriole::bridge
