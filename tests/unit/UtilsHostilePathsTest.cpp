// Paths a hostile page hands the file helpers: NUL bytes, items that are not there, and
// temporary-file tails that try to leave the temporary folder.
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/runtime/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using oriole::testing::makeScratchDir;
using oriole::testing::ScratchBundle;
using oriole::testing::writeFile;

// Each test gets a fresh scratch folder holding a one-byte file f, a folder d and image.png, plus
// a log capture. The helpers build absolute paths into that folder and NUL-cut variants of them.
class HostilePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeScratchDir();
        writeFile(dir_ / "f", "x");
        // image.png begins with the eight-byte PNG signature, so it passes as an image when
        // getPNGFromImagePath is given a cut output path. That row is then refused for its output
        // path, not its source.
        writeFile(dir_ / "image.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
        fs::create_directory(dir_ / "d");
        // Every log line the helpers write is kept, so the NUL test can look for the refusal
        // message. The mutex guards lines_ between this callback and lines().
        log::setCaptureForTesting([this](log::Level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    void TearDown() override {
        // The capture is cleared first because its callback holds this. Otherwise a log line
        // written after the fixture is gone would reach a destroyed object.
        log::setCaptureForTesting({});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& relative) const { return (dir_ / relative).string(); }
    /// `path` with a NUL byte and `rest` after it: the system would read only `path`.
    static std::string cut(const std::string& path, const std::string& rest = ".nope") {
        return path + std::string(1, '\0') + rest;
    }
    // Returns a copy taken under the lock, so callers can look at it while logging goes on.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // bundle_ is declared before u_, so the scratch bundle already exists when
    // Utils::sharedInstance() is reached during member initialisation.
    ScratchBundle bundle_;
    Utils& u_ = Utils::sharedInstance();
    fs::path dir_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(HostilePaths, NulBytesAreRefusedByEveryFileHelper) {
    // Each path would name an existing item if it were cut at its NUL.
    const std::vector<std::string> paths = {cut(at("f")), cut(at("d"), "/x"), cut(at("d"), ""),
                                            cut("/etc/passwd")};
    // Set only if a helper calls the icon renderer. It must stay false, because a refused path
    // should never get as far as rendering.
    bool rendered = false;
    const IconRenderer render = [&](const std::string&, const std::string&, int) {
        return rendered = true;
    };
    // refused maps each helper's result to true when it rejected the path. For the size helpers
    // rejection reads as 0, for fileIsZeroSize as true, and for getOtherAppInfo as an empty
    // variant.
    struct Check {
        const char* operation;
        std::function<bool(const std::string&)> refused;
    };
    const std::vector<Check> checks = {
        {"checkPathisExists", [&](auto& p) { return !u_.checkPathisExists(p); }},
        {"checkPathIsFile", [&](auto& p) { return !u_.checkPathIsFile(p); }},
        {"checkPathIsDir", [&](auto& p) { return !u_.checkPathIsDir(p); }},
        {"checkPathIsReadable", [&](auto& p) { return !u_.checkPathIsReadable(p); }},
        {"checkPathIsWritable", [&](auto& p) { return !u_.checkPathIsWritable(p); }},
        {"checkPathIsExecutable", [&](auto& p) { return !u_.checkPathIsExecutable(p); }},
        {"checkPathIsDeletable", [&](auto& p) { return !u_.checkPathIsDeletable(p); }},
        {"isAlias", [&](auto& p) { return !u_.isAlias(p); }},
        {"resolvingAlias", [&](auto& p) { return !u_.resolvingAlias(p); }},
        // Missing or unreadable answers true.
        {"fileIsZeroSize", [&](auto& p) { return u_.fileIsZeroSize(p); }},
        {"fileSizeAtPath", [&](auto& p) { return u_.fileSizeAtPath(p) == 0; }},
        {"diskSizeAtPath", [&](auto& p) { return u_.diskSizeAtPath(p) == 0; }},
        {"sizeAtPath", [&](auto& p) { return u_.sizeAtPath(p, false) == 0; }},
        {"getFilePropertyJSONString", [&](auto& p) { return !u_.getFilePropertyJSONString(p); }},
        {"getFileOrDirIconPath", [&](auto& p) { return u_.getFileOrDirIconPath(p, render) == ""; }},
        {"getOtherAppInfo",
         [&](auto& p) {
             return std::holds_alternative<std::monostate>(u_.getOtherAppInfo(p, {}));
         }},
        {"getPNGFromImagePath (image)",
         [&](auto& p) { return !u_.getPNGFromImagePath(p, at("out.png"), {}); }},
        {"removeFile", [&](auto& p) { return !u_.removeFile(p); }},
        {"removeDir", [&](auto& p) { return !u_.removeDir(p); }},
        {"createDirWithPath", [&](auto& p) { return !u_.createDirWithPath(p); }},
        {"createEmptyFileWithPath", [&](auto& p) { return !u_.createEmptyFileWithPath(p); }},
        {"createAlias (alias)", [&](auto& p) { return !u_.createAlias(p, at("f")); }},
        {"createAlias (target)", [&](auto& p) { return !u_.createAlias(at("alias"), p); }},
        {"getPNGFromImagePath (output)",
         [&](auto& p) { return !u_.getPNGFromImagePath(at("image.png"), p, {}); }},
    };
    // All four cut paths meet every helper. The message streams c_str(), which stops at the NUL,
    // so a failure shows the part the system would have read.
    for (const auto& path : paths)
        for (const auto& check : checks)
            EXPECT_TRUE(check.refused(path)) << check.operation << " of " << path.c_str();
    EXPECT_FALSE(rendered);
    EXPECT_FALSE(u_.pathForResource(cut("public")));
    // Nothing was made, removed or written through the cut paths.
    for (const char* left : {"f", "d", "image.png"}) EXPECT_TRUE(fs::exists(at(left))) << left;
    // alias and out.png are what createAlias and getPNGFromImagePath would have made through a cut
    // target or output.
    for (const char* made : {"alias", "out.png"}) EXPECT_FALSE(fs::exists(at(made))) << made;
    // At least one refusal must be logged with exactly this text.
    EXPECT_THAT(lines(), ::testing::Contains("Exception = the path holds a NUL byte"));
}

TEST_F(HostilePaths, OnlyItemsThatAreThereAreDeletable) {
    // A link to a name that does not exist, so the link is present while its target is not.
    fs::create_symlink(at("nowhere"), at("dangling"));
    // Odd texts a page might send, and the empty string, name nothing in the folder and must read
    // as not deletable.
    const std::pair<std::string, bool> rows[] = {
        {at("f"), true},
        {at("d"), true},
        {at("dangling"), true},  // the link itself is there
        {at("missing"), false},
        {"%n%s", false},
        {"1", false},
        {"[object Object]", false},
        {"", false},
    };
    for (const auto& [path, deletable] : rows)
        EXPECT_EQ(u_.checkPathIsDeletable(path), deletable) << path;
}

TEST_F(HostilePaths, TemporaryPathsStayDirectlyInTheTemporaryFolder) {
    // parent_path of a folder path ending in "/" drops only that slash, so "/tmp/" becomes "/tmp",
    // the same form each generated file's parent takes.
    const fs::path temp = fs::path(u_.path_get_tempDir()).parent_path();  // without its "/"
    // tail is handed to getATempFilePath, and end is the suffix the name must have: an underscore,
    // then the tail with "/", NUL and newline escaped as %2F, %00 and %0A. "%" itself is kept, so
    // "%n%s%@" stays as it is.
    struct Row {
        std::optional<std::string> tail;
        std::string end;  // how the path ends
    } rows[] = {
        {"report.txt", "_report.txt"},
        {"..", "_.."},  // "<token>_..": one name, no step up
        {".", "_."},
        {"%n%s%@", "_%n%s%@"},
        {std::nullopt, "_"},
        {"", "_"},
        // Separators, NULs and line breaks are escaped into the one name.
        {"../../etc/passwd", "_..%2F..%2Fetc%2Fpasswd"},
        {"sub/name", "_sub%2Fname"},
        {"/abs", "_%2Fabs"},
        {std::string("x\0/../y", 7), "_x%00%2F..%2Fy"},
        {"two\nlines", "_two%0Alines"},
    };
    for (const auto& row : rows) {
        const std::string path = u_.getATempFilePath(row.tail);
        // Matching the parent proves the result is a single entry directly in the temp folder,
        // whatever the tail held.
        EXPECT_EQ(fs::path(path).parent_path(), temp) << path;
        EXPECT_TRUE(path.ends_with(row.end)) << path;
    }
    // A tail too long for one name is cut and hashed, still one name in the folder.
    const std::string longPath = u_.getATempFilePath(std::string(300, 'x'));
    EXPECT_EQ(fs::path(longPath).parent_path(), temp) << longPath;
    // 255 bytes is the usual longest single file name on Linux file systems.
    EXPECT_LE(fs::path(longPath).filename().string().size(), 255u);
}

}  // namespace
}  // namespace oriole
