// Hostile configuration and stored files: devices, FIFOs, oversized and over-deep JSON, and
// values of the wrong shape. Each must be refused or fall back, never stall or crash.
#include "ScriptTestSupport.h"
#include "TestBundle.h"
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/config/ConfigFile.h"
#include "core/script/Archive.h"
#include "core/script/JsonText.h"
#include "core/store/DefaultsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using oriole::testing::LogCapture;
using oriole::testing::TestBundle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Wraps inner in depth pairs of brackets, so nested(2, "x") is "[[x]]".
std::string nested(int depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

class ConfigFiles : public ::testing::Test {
  protected:
    // Each test gets its own scratch directory, removed afterwards with an error code so that a
    // failed removal cannot throw from TearDown.
    void SetUp() override { dir_ = oriole::testing::makeScratchDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& relative) const { return (dir_ / relative).string(); }
    std::string write(const std::string& relative, const std::string& bytes) const {
        oriole::testing::writeFile(dir_ / relative, bytes);
        return at(relative);
    }
    // Makes a named pipe that only the owner can use and answers its path.
    std::string fifo(const std::string& relative) const {
        ::mkfifo(at(relative).c_str(), 0600);
        return at(relative);
    }

    fs::path dir_;
};

TEST_F(ConfigFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    const std::string small = write("small.json", "{}");
    fs::create_symlink(small, at("link.json"));
    fs::create_symlink("/dev/zero", at("zero.json"));
    // Each row is a path, a size limit and the expected problem: 17 bytes against a limit of 16 is
    // too large, and a path through a regular file, an empty path, or a path with an embedded NUL
    // is missing rather than cut at the NUL.
    struct Row {
        std::string path;
        std::size_t limit;
        FileProblem problem;
    } rows[] = {
        {small, 16, FileProblem::None},
        {at("link.json"), 16, FileProblem::None},
        {write("big.json", std::string(17, ' ')), 16, FileProblem::TooLarge},
        {"/dev/zero", kMaxConfigFileBytes, FileProblem::NotRegular},
        {at("zero.json"), kMaxConfigFileBytes, FileProblem::NotRegular},
        // Opening a FIFO for reading would wait for a writer.
        {fifo("pipe.json"), kMaxConfigFileBytes, FileProblem::NotRegular},
        {dir_.string(), kMaxConfigFileBytes, FileProblem::Directory},
        {at("absent.json"), kMaxConfigFileBytes, FileProblem::Missing},
        {at("small.json/below"), kMaxConfigFileBytes, FileProblem::Missing},
        {"", kMaxConfigFileBytes, FileProblem::Missing},
        {small + std::string("\0.nope", 6), kMaxConfigFileBytes, FileProblem::Missing},
    };
    // bytes is set and error is empty exactly when the row expects no problem, so every refusal
    // carries a message.
    for (const auto& row : rows) {
        const FileRead read = readRegularFile(row.path, row.limit);
        EXPECT_EQ(read.problem, row.problem) << row.path;
        EXPECT_EQ(read.bytes.has_value(), row.problem == FileProblem::None) << row.path;
        EXPECT_EQ(read.error.empty(), row.problem == FileProblem::None) << row.path;
    }
    EXPECT_EQ(readRegularFile(small, 16).bytes, "{}");
    // isRegularFile follows the symlink too; a device, a pipe and a directory are not regular.
    EXPECT_TRUE(isRegularFile(at("link.json")));
    for (const std::string& path : {std::string("/dev/null"), at("pipe.json"), dir_.string()})
        EXPECT_FALSE(isRegularFile(path)) << path;
}

TEST_F(ConfigFiles, JsonNestingIsLimited) {
    // At exactly kMaxJsonNesting levels the text reads and one more is too deep; a text that
    // closes before it opens is not JSON, however many brackets follow.
    struct Row {
        std::string text;
        FileProblem problem;
    } rows[] = {
        {nested(kMaxJsonNesting), FileProblem::None},
        {nested(kMaxJsonNesting + 1), FileProblem::TooDeep},
        {R"({"a":)" + nested(100000) + "}", FileProblem::TooDeep},
        // Brackets inside strings, escaped quotes included, are text.
        {R"({"a":"\")" + std::string(2000, '[') + R"("})", FileProblem::None},
        {"{\"a\":\"caf\xe9\"}", FileProblem::NotUtf8},
        {"{\"a\":", FileProblem::NotJson},
        {"]]]" + std::string(600, '['), FileProblem::NotJson},
    };
    for (const auto& row : rows) {
        // Every row rewrites the same file.
        const JsonFileRead read = readJsonFile(write("f.json", row.text));
        EXPECT_EQ(read.problem, row.problem) << row.text.substr(0, 40);
        EXPECT_EQ(read.value.has_value(), row.problem == FileProblem::None);
    }
    // For 600 levels the error names the limit of 512.
    EXPECT_THAT(readJsonFile(write("deep.json", nested(600))).error,
                HasSubstr("nested deeper than 512 levels"));

    // Starting from one empty array and wrapping it kMaxJsonNesting − 1 times gives exactly
    // kMaxJsonNesting levels, the most an in-memory value may have.
    json value = json::array();
    for (int i = 1; i < kMaxJsonNesting; ++i) value = json::array({value});
    EXPECT_TRUE(jsonValueNestingWithin(value));
    EXPECT_FALSE(jsonValueNestingWithin(json::array({value})));
    // A scalar has no nesting, so it fits even a limit of 0.
    EXPECT_TRUE(jsonValueNestingWithin(json(5), 0));
}

TEST_F(ConfigFiles, InformationDictionaryThatIsNoJsonFileStopsTheBundle) {
    // Creates the bundle's Contents directory and answers where its Info.json goes.
    const auto info = [&](const std::string& name) {
        fs::create_directories(at(name + "/Contents"));
        return at(name + "/Contents/Info.json");
    };
    fs::create_symlink("/dev/zero", info("Zero.app"));
    ::mkfifo(info("Fifo.app").c_str(), 0600);
    write("Deep.app/Contents/Info.json", R"({"CFBundleName":)" + nested(100000) + "}");
    write("Big.app/Contents/Info.json",
          R"({"CFBundleName":")" + std::string(kMaxConfigFileBytes, 'x') + R"("})");
    const std::pair<std::string, std::string> cases[] = {
        {"Zero.app", "is not a regular file"},
        {"Fifo.app", "is not a regular file"},
        {"Deep.app", "is nested deeper than 512 levels"},
        {"Big.app", "is larger than"},
    };
    // Each bundle fails to open, with a reason on a single line.
    for (const auto& [name, reason] : cases) {
        std::string error;
        EXPECT_FALSE(Bundle::open(at(name), error)) << name;
        EXPECT_THAT(error, HasSubstr(reason)) << name;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    write("Good.app/Contents/Info.json", R"({"CFBundleName":"Good"})");
    std::string error;
    // A NUL inside the path refuses the bundle, even though the part before it names a good one.
    EXPECT_FALSE(Bundle::open(at("Good.app") + std::string("\0/x", 3), error));
    EXPECT_TRUE(Bundle::open(at("Good.app"), error)) << error;
}

TEST(HostileMainConfig, BootstrapEntriesThatAreNoFilesAreNamedAndSkipped) {
    TestBundle bundle;
    const std::string pipe = (bundle.root() / "pipe.json").string();
    ::mkfifo(pipe.c_str(), 0600);
    const auto deep = bundle.writeResource("conf/deep.json", R"({"a":)" + nested(100000) + "}");
    const auto good = bundle.writeResource("conf/good.json", R"({"from": "good"})");
    // The bootstrap list names a device, a pipe, an over-deep file and a directory entry; the
    // first three are each named in the log and skipped, and the configuration then comes from
    // project.json.
    bundle.writeResource(
        "public/tao.json",
        json{{"BootStrapList", {"/dev/zero", pipe, deep, "${BUNDEL_RESOURCE}/conf"}}}.dump());
    bundle.writeResource("public/project.json", R"({"from": "project"})");
    auto config = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["from"], "project");
    EXPECT_THAT(bundle.logLines(),
                ElementsAre("Configuration file /dev/zero is not a regular file; it is not read",
                            "Configuration file " + pipe + " is not a regular file; it is not read",
                            "Configuration file " + deep +
                                " is nested deeper than 512 levels; it is not read"));

    // Once a good file follows the device, its content is the configuration.
    bundle.writeResource("public/tao.json", json{{"BootStrapList", {"/dev/zero", good}}}.dump());
    EXPECT_EQ((*Utils::sharedInstance().getMainconfigDic())["from"], "good");
}

TEST(HostileMainConfig, OverDeepProjectJsonIsNoConfiguration) {
    TestBundle bundle;
    const auto project = bundle.writeResource("public/project.json",
                                              R"({"AppExInfo":{"size":)" + nested(100000) + "}}");
    // An over-deep project.json gives neither the main nor the AppEx configuration; the reason is
    // logged first, then mainconfigDic = nil.
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    EXPECT_FALSE(Utils::sharedInstance().getAppExConfigDic());
    EXPECT_THAT(bundle.logLines()[0],
                HasSubstr(project + " is nested deeper than 512 levels; it is not read"));
    EXPECT_EQ(bundle.logLines()[1], "mainconfigDic = nil");
}

TEST(HostileMainConfig, DevAsCustomPublicDirectoryIsSearchedAndPassed) {
    // The bundle names /dev as its public directory, and it is taken as the web UI directory while
    // project.json is still found.
    TestBundle bundle(json{{"CFBundleName", "Test"}, {"CFBrightmoorSpecPublicDirectory", "/dev"}});
    bundle.writeResource("public/project.json", R"({"from": "bundle"})");
    bundle.activate();
    EXPECT_EQ(Utils::sharedInstance().webUIDir, "/dev");
    EXPECT_EQ((*Utils::sharedInstance().getMainconfigDic())["from"], "bundle");
}

TEST(HostileMainConfig, WrongShapedSettingsFallBackWithOneErrorLineEach) {
    TestBundle bundle;
    Utils& utils = Utils::sharedInstance();
    const std::pair<json, const char*> settings[] = {
        {json::array({1, 2}), "array"}, {"text", "string"}, {5, "number"}, {true, "boolean"}};
    // For each non-object AppExInfo, getAppExConfigDic and ex_getFAQURL each fall back and log the
    // same line once, so two queries give two lines.
    for (const auto& [appEx, type] : settings) {
        bundle.writeResource("public/project.json", json{{"AppExInfo", appEx}}.dump());
        bundle.clearLog();
        EXPECT_FALSE(utils.getAppExConfigDic()) << appEx;
        EXPECT_EQ(utils.ex_getFAQURL(), "") << appEx;
        const std::string line =
            std::string("AppExInfo of type ") + type + " is not an object; every default applies";
        EXPECT_THAT(bundle.logLines(), ElementsAre(line, line));  // one per query
    }

    // Every setting here has the wrong type except BuyURL, which is still read while the
    // wrong-typed FAQURL beside it falls back.
    bundle.writeResource("public/project.json",
                         R"({"EnableIAP": [], "enableDeveloperDebug": {"a": 1},
                             "AppExInfo": {"FAQURL": ["x"], "BuyURL": "https://buy"}})");
    bundle.clearLog();
    EXPECT_FALSE(utils.getIAP_set_enable());
    EXPECT_FALSE(utils.getEnableDeveloperDebug());
    EXPECT_EQ(utils.ex_getFAQURL(), "");
    EXPECT_EQ(utils.ex_getBuyURL(), "https://buy");
    // One line per wrong-typed setting, in the order they were queried.
    EXPECT_THAT(bundle.logLines(),
                ElementsAre("EnableIAP of type array cannot be read as a boolean; the default "
                            "applies",
                            "enableDeveloperDebug of type object cannot be read as a boolean; the "
                            "default applies",
                            "FAQURL of type array cannot be read as a text; the default applies"));
}

TEST(HostileStoredFiles, DefaultsStoreNeitherStallsNorTakesWhatItCannotReadBack) {
    const fs::path dir = oriole::testing::makeScratchDir();
    LogCapture log;
    {
        ::mkfifo((dir / "fifo.json").c_str(), 0600);
        // A FIFO in place of the store file gives an empty store instead of a wait on open.
        DefaultsStore store(dir / "fifo.json");
        EXPECT_EQ(store.snapshot(), json::object());
        EXPECT_TRUE(log.contains("is not a regular file"));
    }
    {
        DefaultsStore store(dir / "defaults.json");
        json deep = json::array();
        // The loop wraps kMaxJsonNesting − 2 times, giving a value one level under the file limit;
        // anything deeper is refused, as the logged 511 shows.
        for (int i = 1; i < kMaxJsonNesting - 1; ++i) deep = json::array({deep});
        store.set("fits", deep);
        store.set("deeper", json::array({deep}));
        EXPECT_TRUE(store.contains("fits"));
        EXPECT_FALSE(store.contains("deeper"));
        EXPECT_TRUE(log.contains("Refusing defaults value \"deeper\": nested deeper than 511"));
        // synchronize writes out the accepted value, so reopening the file finds it.
        ASSERT_TRUE(store.synchronize());
    }
    DefaultsStore reopened(dir / "defaults.json");
    EXPECT_TRUE(reopened.contains("fits"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A binary property list of the given objects (raw bytes each), object 0 at the top, with
// 4-byte offsets and 4-byte references.
std::vector<std::uint8_t> bplist(const std::vector<std::string>& objects) {
    // The header comes first, then each object in order, recording where each one starts for the
    // offset table.
    std::string body = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(body.size()));
        body += object;
    }
    const std::uint64_t table = body.size();
    auto bigEndian = [&](std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            body.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    for (auto offset : offsets) bigEndian(offset, 4);
    // Trailer: six zero bytes, then the offset and reference sizes, the object count, the top
    // object's index 0 and the position of the offset table.
    body.append(6, '\0');
    body.push_back(4);
    body.push_back(4);
    bigEndian(objects.size(), 8);
    bigEndian(0, 8);
    bigEndian(table, 8);
    return {body.begin(), body.end()};
}

// An array object referring to the given objects.
std::string arrayOf(const std::vector<std::uint32_t>& refs) {
    std::string object;
    // With fewer than 15 references, the count sits in the marker byte's low bits; from 15 on, the
    // count follows the marker as an integer object.
    if (refs.size() < 15) {
        object.push_back(static_cast<char>(0xA0 | refs.size()));
    } else {
        object += "\xAF\x12";  // the count as a 4-byte integer object
        for (int shift = 24; shift >= 0; shift -= 8)
            object.push_back(static_cast<char>((refs.size() >> shift) & 0xff));
    }
    // Each reference is four bytes, most significant first, matching the reference size written in
    // the trailer.
    for (auto ref : refs)
        for (int shift = 24; shift >= 0; shift -= 8)
            object.push_back(static_cast<char>((ref >> shift) & 0xff));
    return object;
}

TEST(HostileStoredFiles, ArchivesTooDeepTooLargeOrCyclicAreRefusedBeforeTheyAreRead) {
    // chain(d) is d arrays, each holding the next, plus an empty one at the bottom, so it has d +
    // 1 levels and chain(511) has exactly 512.
    const auto chain = [](int depth) {  // [[[...[]...]]]
        std::vector<std::string> objects;
        for (int i = 0; i < depth; ++i)
            objects.push_back(arrayOf({static_cast<std::uint32_t>(i + 1)}));
        objects.push_back(arrayOf({}));
        return objects;
    };
    // Forty levels of an array holding the next level twice: 2^40 nodes once read.
    std::vector<std::string> doubling;
    for (std::uint32_t i = 0; i < 40; ++i) doubling.push_back(arrayOf({i + 1, i + 1}));
    doubling.push_back("\x10\x01");
    LogCapture log;
    struct Row {
        const char* name;
        std::vector<std::string> objects;
        bool reads;
    } rows[] = {
        {"512 levels", chain(511), true},
        {"513 levels", chain(512), false},
        {"100000 levels", chain(100000), false},
        {"shared references", doubling, false},
        {"a cycle", {arrayOf({1}), arrayOf({0})}, false},
        {"a reference beyond the table", {arrayOf({7})}, false},
    };
    // Each row's objects become one archive with object 0 at the top, and only the rows marked
    // reads may answer a list.
    for (const auto& row : rows) {
        EXPECT_EQ(unarchiveList(bplist(row.objects)).has_value(), row.reads) << row.name;
    }
    EXPECT_TRUE(log.contains(
        "NSData2NSArray error = the archive is malformed, nested deeper than 512 levels or too "
        "large"));
    // What the shell archives reads back.
    json list = json::array({1, "x"});
    for (int i = 0; i < 500; ++i) list = json::array({list});
    EXPECT_EQ(unarchiveList(archiveList(list)), list);
}

TEST(HostileStoredFiles, OptionTextNestedTooDeeplyIsNoObject) {
    LogCapture log;
    // An options text nested 100000 deep answers no object and logs both the reason and the null
    // result.
    EXPECT_FALSE(JSONObject(R"({"a":)" + nested(100000) + "}"));
    EXPECT_TRUE(log.contains("NSString JSONObject error: nested deeper than 512 levels"));
    EXPECT_TRUE(log.contains("jsonObj = (null)"));
    // At exactly the limit, the text still parses.
    EXPECT_TRUE(JSONObject(nested(kMaxJsonNesting)));
}

}  // namespace
}  // namespace oriole
