/*
 * Tests DefaultsStore, a JSON key-value store, against real files in a fresh temporary directory
 * per test. They cover values surviving a second instance, file permissions, setting aside
 * unparseable files, saving only on real changes, failure and retry, the typed readers, concurrent
 * writers and the per-identifier standard instance. Each fixture test points the store at
 * config/org.example.App/defaults.json under its own root, which TearDown deletes. The
 * standard-instance test instead writes under the user config directory and removes its own
 * folders.
 */
#include "core/store/DefaultsStore.h"

#include "core/files/FilePath.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the file as raw bytes so tests can compare exact on-disk text, including bytes that are
// not valid UTF-8.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates and writes the text as given, with no added newline, so a test can plant exact bytes
// behind the store's back.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Names come back sorted, so tests can compare with a fixed vector or index them. For example
// "defaults.json" sorts before "defaults.json.corrupt-…" because it is a prefix.
std::vector<std::string> listDir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class DefaultsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The XXXXXX template makes the root unique per test. The app directory is only named
        // here, not created, so tests can check that saving creates it.
        gchar* dir = g_dir_make_tmp("oriole-defaults-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        root_ = dir;
        g_free(dir);
        appDir_ = root_ / "config" / "org.example.App";
        file_ = appDir_ / "defaults.json";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    fs::path root_, appDir_, file_;
};

TEST_F(DefaultsStoreTest, ValuesSurviveASecondInstance) {
    // Covers a bool, integer, double, non-ASCII string, array and nested object, so each JSON kind
    // must round-trip.
    const json values = {{"flag", true},           {"count", 42},
                         {"ratio", 0.5},           {"name", "Zoë ✓"},
                         {"recent", {"/a", "/b"}}, {"window", {{"x", 10}, {"y", 20}}}};
    {
        DefaultsStore store(file_);
        EXPECT_EQ(store.snapshot(), json::object());
        for (const auto& [key, value] : values.items()) store.set(key, value);
        // A key set and removed before saving must not reach the file, as the reopened store
        // checks.
        store.set("gone", 1);
        store.remove("gone");
        ASSERT_TRUE(store.synchronize());
    }
    // The first store has been destroyed, so these values can only have come from the file.
    DefaultsStore reopened(file_);
    EXPECT_EQ(reopened.snapshot(), values);
    EXPECT_EQ(reopened.get("window"), values["window"]);
    EXPECT_FALSE(reopened.contains("gone"));
    EXPECT_EQ(reopened.get("gone"), std::nullopt);
    EXPECT_EQ(reopened.file(), file_);
}

TEST_F(DefaultsStoreTest, SaveCreatesPrivateDirectoryAndLeavesOnlyReadableJson) {
    DefaultsStore store(file_);
    store.set("key", "value");
    ASSERT_TRUE(store.synchronize());

    EXPECT_EQ(listDir(appDir_), std::vector<std::string>{"defaults.json"});
    struct stat st {};
    ASSERT_EQ(::stat(appDir_.c_str(), &st), 0);
    // The saved directory must be 0700 and the file must have no group or other bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    const std::string text = readFile(file_);
    EXPECT_EQ(json::parse(text), json({{"key", "value"}}));
    // The exact text pins the format: two-space indentation and a trailing newline.
    EXPECT_EQ(text, "{\n  \"key\": \"value\"\n}\n");
}

TEST_F(DefaultsStoreTest, CorruptFileIsKeptAsideOnNextSave) {
    // Truncated JSON, valid JSON that is not an object, a bare number and invalid UTF-8 bytes must
    // all load as an empty store.
    for (const std::string corrupt : {"{\"unterminated\": ", "[1, 2, 3]", "42", "\xff\xfe"}) {
        SCOPED_TRACE(corrupt);
        // Resets the directory each round so a backup left by an earlier round is not counted.
        fs::remove_all(appDir_);
        fs::create_directories(appDir_);
        writeFile(file_, corrupt);

        DefaultsStore store(file_);
        EXPECT_EQ(store.snapshot(), json::object());
        // With nothing changed, synchronize succeeds without touching the unreadable file.
        ASSERT_TRUE(store.synchronize());
        EXPECT_EQ(readFile(file_), corrupt) << "nothing changed, nothing written";

        store.set("fresh", true);
        ASSERT_TRUE(store.synchronize());
        EXPECT_EQ(json::parse(readFile(file_)), json({{"fresh", true}}));
        // After a real save there must be exactly the new file and one backup, whose name starts
        // with defaults.json.corrupt- and which holds the original bytes.
        const auto names = listDir(appDir_);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "defaults.json");
        EXPECT_TRUE(names[1].starts_with("defaults.json.corrupt-")) << names[1];
        EXPECT_EQ(readFile(appDir_ / names[1]), corrupt);
    }
}

TEST_F(DefaultsStoreTest, WritesOnlyWhenThereAreUnsavedChanges) {
    DefaultsStore store(file_);
    ASSERT_TRUE(store.synchronize());
    // An untouched store must not even create the directory.
    EXPECT_FALSE(fs::exists(appDir_)) << "an untouched store writes nothing";

    store.set("a", 1);
    store.set("b", "x");
    ASSERT_TRUE(store.synchronize());

    // A marker written behind the store's back reveals any further save.
    const std::string marker = "{\"marker\": true}";
    writeFile(file_, marker);
    // Setting an equal value, removing an absent key and setting null on an absent key must all
    // count as no change, so the marker survives the save.
    store.set("a", 1);        // equal value
    store.remove("missing");  // absent key
    store.set("missing", nullptr);
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(readFile(file_), marker);

    // Nulling an existing key removes it and counts as a change. The save then writes the store's
    // own state, {"a": 1}, over the marker rather than merging with the file.
    store.set("b", nullptr);  // null removes
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(json::parse(readFile(file_)), json({{"a", 1}}));
}

TEST_F(DefaultsStoreTest, FailedSaveReportsFalseAndKeepsChangesPending) {
    fs::create_directories(root_ / "config");
    // A regular file sits where the app directory must go, so creating that directory fails.
    writeFile(root_ / "config" / "org.example.App", "a file where the directory should be");

    DefaultsStore store(file_);
    store.set("key", 1);
    EXPECT_FALSE(store.synchronize());

    // The retry succeeds with no new set, which shows the unsaved change stayed pending after the
    // failure.
    fs::remove(root_ / "config" / "org.example.App");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(json::parse(readFile(file_)), json({{"key", 1}}));
}

TEST_F(DefaultsStoreTest, TypedReaders) {
    struct Case {
        json value;
        bool asBool;
        std::string asString;
        std::optional<std::vector<std::string>> asList;
    };
    // boolForKey is true for nonzero numbers, "YES" and "1", and false for "no", arrays and
    // objects. stringForKey answers only strings, or "" otherwise. stringListForKey answers only
    // arrays of strings, an empty array giving an empty list and a mixed array giving nullopt.
    const std::vector<Case> cases = {
        {true, true, "", std::nullopt},
        {false, false, "", std::nullopt},
        {0, false, "", std::nullopt},
        {-3, true, "", std::nullopt},
        {0.25, true, "", std::nullopt},
        {"YES", true, "YES", std::nullopt},
        {"1", true, "1", std::nullopt},
        {"no", false, "no", std::nullopt},
        {json::array(), false, "", std::vector<std::string>{}},
        {{"a", "b"}, false, "", std::vector<std::string>{"a", "b"}},
        {{"a", 1}, false, "", std::nullopt},
        {{{"k", "v"}}, false, "", std::nullopt},
    };
    DefaultsStore store(file_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // One key is reused, so each set replaces the previous case's value.
        store.set("k", c.value);
        EXPECT_EQ(store.boolForKey("k"), c.asBool);
        EXPECT_EQ(store.stringForKey("k"), c.asString);
        EXPECT_EQ(store.stringListForKey("k"), c.asList);
    }
    EXPECT_FALSE(store.boolForKey("absent"));
    EXPECT_EQ(store.stringForKey("absent"), "");
    EXPECT_EQ(store.stringListForKey("absent"), std::nullopt);
}

TEST_F(DefaultsStoreTest, ConcurrentWritersAndSavesLoseNothing) {
    DefaultsStore store(file_);
    std::vector<std::thread> threads;
    // Four threads each write 100 distinct keys, 400 in all, and save on every tenth iteration, so
    // saves run while other threads are still setting keys.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 100; ++i) {
                store.set("t" + std::to_string(t) + "-" + std::to_string(i), i);
                if (i % 10 == 0) {
                    EXPECT_TRUE(store.synchronize());
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(store.snapshot().size(), 400u);
    EXPECT_EQ(json::parse(readFile(file_)), store.snapshot());
    // After the concurrent saves, only the final file may remain, with no temporary files left
    // behind.
    EXPECT_EQ(listDir(appDir_), std::vector<std::string>{"defaults.json"});
}

TEST(DefaultsStoreStandard, EveryIdentifierHasItsOwnSafeFolder) {
    // Uses the real user config directory, so files from earlier runs may already be there.
    const fs::path config(g_get_user_config_dir());
    const auto defaultsFiles = [&] {
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(config))
            if (entry.path().filename() == "defaults.json") found.insert(entry.path());
        return found;
    };
    std::set<fs::path> files = defaultsFiles();  // other tests' files
    const std::size_t others = files.size();
    // The pid keeps the first identifier unique per run. The rest bring spaces, non-ASCII text, a
    // slash, dot-dot and the empty string, each of which must map to one folder directly under
    // config.
    const std::vector<std::string> ids = {
        "org.oriole.unit-test-" + std::to_string(::getpid()),
        "my app (A)",
        "Ünïcode.B",
        "a/b",
        "..",
        "../escape",
        "",
    };
    for (const auto& id : ids) {
        DefaultsStore::setStandardIdentifier(id);
        DefaultsStore& store = DefaultsStore::standard();
        // Repeated calls to standard() for the same identifier must return the same object.
        EXPECT_EQ(&DefaultsStore::standard(), &store) << id;
        EXPECT_EQ(store.file(), config / safePathComponent(id) / "defaults.json") << id;
        EXPECT_EQ(store.file().parent_path().parent_path(), config) << id;
        // The insert must succeed, so no two identifiers share a file, and none reuses a file
        // found before the loop.
        EXPECT_TRUE(files.insert(store.file()).second) << id;
        store.set("id", id);
        ASSERT_TRUE(store.synchronize()) << id;
        // A separate instance on the same path reads the value back, which shows it was saved.
        EXPECT_EQ(DefaultsStore(store.file()).stringForKey("id"), id) << id;
    }
    // Every file is where its identifier put it, and nowhere else.
    EXPECT_EQ(defaultsFiles(), files);
    EXPECT_EQ(files.size(), others + ids.size());
    // Restores the default identifier so later code gets the usual standard store.
    DefaultsStore::setStandardIdentifier(DefaultsStore::kDefaultIdentifier);
    for (const auto& id : ids) fs::remove_all(config / safePathComponent(id));
}

}  // namespace
}  // namespace oriole
