/*
 * Tests the VDKQueue file watcher against real changes made with POSIX calls in a scratch
 * directory. Each test gets a fresh empty file and a watcher bound to its own NotificationCenter,
 * with a recording delegate attached, and everything is removed afterwards. After each change the
 * main loop is pumped until the expected number of delegate calls has arrived, then a little
 * longer, so that extra or late names also show up in the comparison. The tests cover the names
 * given for each kind of change, directories, subscription masks, duplicate and shared paths,
 * posting to the center, and changes left queued after the watcher is gone.
 */
#include "ScriptTestSupport.h"
#include "UtilsTestSupport.h"
#include "core/runtime/NotificationCenter.h"
#include "core/watch/VDKQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace oriole::watch {
namespace {

namespace fs = std::filesystem;

// Records what a watcher's delegate is told, on the main thread.
struct RecordingDelegate : VDKQueueDelegate {
    // A call that arrives off the main thread fails the test. Each entry joins the notification
    // name and the path with one space.
    void VDKQueue(class VDKQueue&, const std::string& name, const std::string& path) override {
        EXPECT_TRUE(isMainThread());
        received.push_back(name + " " + path);
    }
    // Holds one "name path" string per call, in arrival order; namesAfter keeps only the part
    // before the first space.
    std::vector<std::string> received;
};

class VDKQueueTest : public ::testing::Test {
  protected:
    // The file exists and is empty before any watch starts, so every test begins from a known
    // size. ASSERT ends the test early if init gives no watcher, because every later step uses it.
    void SetUp() override {
        root = oriole::testing::makeScratchDir();
        file = (root / "f.txt").string();
        oriole::testing::writeFile(file, "");
        watcher = VDKQueue::init(center);
        ASSERT_TRUE(watcher);
        watcher->delegate = &delegate;
    }
    // The watcher is released before the directory holding its watched files is deleted. Errors
    // from the removal are ignored.
    void TearDown() override {
        watcher.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The names the delegate got for what `change` did, once `count` arrived and nothing more
    // came for a while.
    std::vector<std::string> namesAfter(const std::function<void()>& change, std::size_t count) {
        // Earlier calls are cleared so that only this change's names are counted.
        delegate.received.clear();
        change();
        // The wait gives up after 5000 ms without failing, so a missing name shows up only in the
        // compared result. The extra 150 ms catches anything that arrives beyond `count`, for
        // example a third name after an append's two.
        oriole::testing::runMainLoopUntil([&] { return delegate.received.size() >= count; }, 5000);
        oriole::testing::runMainLoopFor(150);
        std::vector<std::string> names;
        // The paths are cut off, so only the names are compared.
        for (const auto& line : delegate.received) names.push_back(line.substr(0, line.find(' ')));
        return names;
    }

    fs::path root;
    std::string file;
    // The watcher posts to this center. It is declared before `watcher`, so the watcher is
    // destroyed first and never outlives the center or the delegate it points to.
    NotificationCenter center;
    RecordingDelegate delegate;
    std::shared_ptr<VDKQueue> watcher;
};

// O_APPEND adds the bytes at the end, so the size grows; that is what produces the size-increased
// name. A failed ASSERT here returns only from this helper, not from the test.
void append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The cases run in order on one file, and each relies on the state the one before it left. After
// the rename, the file is reached as moved.txt and its watch still reports, so the watch follows
// the file and not its old path.
TEST_F(VDKQueueTest, EachKindOfChangeGivesItsNamesInTheTablesOrder) {
    oriole::testing::writeFile(file, "1234");  // a size to overwrite in place
    watcher->addPath(file);
    const std::string link = (root / "hard").string();
    const std::string moved = (root / "moved.txt").string();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> names;
    } cases[] = {
        {"append",
         [&] { append(file, "more"); },
         {"VDKQueueFileWrittenNotification", "VDKQueueFileSizeIncreasedNotification"}},
        {"overwrite in place",
         [&] {
             // Writes two bytes at offset 0 over the four already there, so the size stays at 4
             // and only the written name is expected.
             const int fd = ::open(file.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "ab", 2, 0), 2);
             ::close(fd);
         },
         {"VDKQueueFileWrittenNotification"}},
        {"open and close", [&] { ::close(::open(file.c_str(), O_WRONLY)); }, {}},
        {"touch",
         [&] { ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0); },
         {"VDKQueueFileAttributesChangedNotification"}},
        {"chmod",
         [&] { ASSERT_EQ(::chmod(file.c_str(), 0600), 0); },
         {"VDKQueueFileAttributesChangedNotification"}},
        {"hard link",
         [&] { ASSERT_EQ(::link(file.c_str(), link.c_str()), 0); },
         {"VDKQueueLinkCountChangedNotification"}},
        {"its link removed",
         [&] { ASSERT_EQ(::unlink(link.c_str()), 0); },
         {"VDKQueueLinkCountChangedNotification"}},
        {"rename",
         [&] { ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0); },
         {"VDKQueueFileRenamedNotification"}},
        {"write after the rename",
         [&] { append(moved, "x"); },
         {"VDKQueueFileWrittenNotification"}},
        {"delete",
         [&] { ASSERT_EQ(::unlink(moved.c_str()), 0); },
         {"VDKQueueFileDeletedNotification", "VDKQueueLinkCountChangedNotification"}},
    };
    // Each case waits for as many names as it lists. Cases expecting none rely only on the 150 ms
    // quiet period.
    for (const auto& c : cases) EXPECT_EQ(namesAfter(c.change, c.names.size()), c.names) << c.what;
}

// Removing the file's only name both deletes it and lowers its link count, so the two names arrive
// in that order.
TEST_F(VDKQueueTest, AnUnlinkedFileIsDeletedAndLosesALink) {
    watcher->addPath(file);
    EXPECT_EQ(namesAfter([&] { fs::remove(file); }, 2),
              (std::vector<std::string>{"VDKQueueFileDeletedNotification",
                                        "VDKQueueLinkCountChangedNotification"}));
}

TEST_F(VDKQueueTest, ADirectoryIsWrittenWhenItsListingChanges) {
    const std::string dir = (root / "d").string();
    fs::create_directory(dir);
    // Only write and link-count changes are asked for on the directory.
    watcher->addPath(dir, kNotifyAboutWrite | kNotifyAboutLinkCountChange);
    EXPECT_EQ(namesAfter([&] { oriole::testing::writeFile(dir + "/new", "x"); }, 1),
              std::vector<std::string>{"VDKQueueFileWrittenNotification"});
    // A new subdirectory's ".." entry links back to the parent, so this gives a link-count name as
    // well. The plain file created above did not.
    EXPECT_EQ(namesAfter([&] { fs::create_directory(dir + "/sub"); }, 2),
              (std::vector<std::string>{"VDKQueueFileWrittenNotification",
                                        "VDKQueueLinkCountChangedNotification"}));
    // An entry's own changes are not the directory's.
    EXPECT_EQ(namesAfter(
                  [&] {
                      append(dir + "/new", "more");
                      ::chmod((dir + "/new").c_str(), 0600);
                  },
                  0),
              std::vector<std::string>{});
    // Removing a plain file changes the listing but not the directory's link count, so only the
    // written name arrives.
    EXPECT_EQ(namesAfter([&] { fs::remove(dir + "/new"); }, 1),
              std::vector<std::string>{"VDKQueueFileWrittenNotification"});
}

// A chmod is an attribute change and falls outside the write-only mask, so nothing arrives. The
// append that follows shows the watch is still live.
TEST_F(VDKQueueTest, OnlyTheSubscribedChangesAreDelivered) {
    watcher->addPath(file, kNotifyAboutWrite);
    EXPECT_EQ(namesAfter([&] { ::chmod(file.c_str(), 0600); }, 0), std::vector<std::string>{});
    EXPECT_EQ(namesAfter([&] { append(file, "grows"); }, 1),
              std::vector<std::string>{"VDKQueueFileWrittenNotification"});
}

// Of the five addPath calls only two paths are counted: the second add of `file` is ignored, and
// the missing file and the empty path add nothing.
TEST_F(VDKQueueTest, PathsAreAddedOnceAndRemovedWithTheirWatch) {
    const std::string other = (root / "other.txt").string();
    oriole::testing::writeFile(other, "");
    watcher->addPath(file, kNotifyAboutWrite);
    watcher->addPath(file, kNotifyAboutAttributeChange);  // kept with its first mask
    watcher->addPath(other);
    watcher->addPath((root / "missing").string());
    watcher->addPath("");
    EXPECT_EQ(watcher->numberOfWatchedPaths(), 2u);
    // Nothing arrives for the chmod because `file` kept its first, write-only mask.
    EXPECT_EQ(namesAfter([&] { ::chmod(file.c_str(), 0600); }, 0), std::vector<std::string>{});

    // After `other` is removed, writes to it are silent while `file` still reports.
    watcher->removePath(other);
    EXPECT_EQ(watcher->numberOfWatchedPaths(), 1u);
    EXPECT_EQ(namesAfter([&] { append(other, "x"); }, 0), std::vector<std::string>{});
    EXPECT_EQ(namesAfter([&] { append(file, "x"); }, 1),
              std::vector<std::string>{"VDKQueueFileWrittenNotification"});
    watcher->removeAllPaths();
    EXPECT_EQ(watcher->numberOfWatchedPaths(), 0u);
}

// The symlink and its target are one file, so a single append reaches both entries and gives two
// calls.
TEST_F(VDKQueueTest, TwoPathsOfOneFileShareItsWatch) {
    const std::string link = (root / "link").string();
    fs::create_symlink(file, link);
    watcher->addPath(file, kNotifyAboutWrite);
    watcher->addPath(link, kNotifyAboutWrite);
    delegate.received.clear();
    append(file, "x");
    // Waits for exactly two calls, one per path, before the link's entry is removed.
    ASSERT_TRUE(oriole::testing::runMainLoopUntil([&] { return delegate.received.size() == 2; }));
    watcher->removePath(link);  // the file's own entry keeps watching
    EXPECT_EQ(namesAfter([&] { append(file, "y"); }, 1),
              std::vector<std::string>{"VDKQueueFileWrittenNotification"});
}

// In the first round there is no delegate, so the change is only posted. In the second round there
// is a delegate and alwaysPostNotifications is set, so the change is both delivered and posted.
TEST_F(VDKQueueTest, WithoutADelegateOrWhenAskedTheChangesArePosted) {
    std::vector<std::string> posted;
    // The observer is registered under an empty name and, as the test expects, receives the
    // watcher's posts, whose object carries the path.
    const auto token = center.addObserver("", [&](const Notification& n) {
        posted.push_back(n.name + " " + n.object.value("path", ""));
    });
    watcher->addPath(file, kNotifyAboutAttributeChange);
    for (const bool withDelegate : {false, true}) {
        watcher->delegate = withDelegate ? &delegate : nullptr;
        watcher->alwaysPostNotifications = withDelegate;
        posted.clear();
        delegate.received.clear();
        ::chmod(file.c_str(), withDelegate ? 0600 : 0640);
        ASSERT_TRUE(oriole::testing::runMainLoopUntil([&] { return !posted.empty(); }));
        EXPECT_EQ(posted,
                  std::vector<std::string>{"VDKQueueFileAttributesChangedNotification " + file});
        EXPECT_EQ(delegate.received.size(), withDelegate ? 1u : 0u);
    }
    center.removeObserver(token);
}

TEST_F(VDKQueueTest, ChangesQueuedForAWatcherThatWentAreDropped) {
    watcher->addPath(file);
    append(file, "x");
    ::usleep(50 * 1000);  // the thread has handed the change to the main queue
    // The watcher goes away after it has handed the change on. Pumping the loop afterwards must
    // then deliver nothing to the delegate.
    watcher.reset();
    oriole::testing::runMainLoopFor(100);
    EXPECT_TRUE(delegate.received.empty());
}

}  // namespace
}  // namespace oriole::watch
