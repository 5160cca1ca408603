/*
 * Tests Utils' file helpers: path splitting, temporary paths, file and directory creation, path
 * checks, removal that never follows links, size sums, attribute JSON, icon rendering and records
 * of other applications. Each test gets a fresh scratch directory from SetUp, and TearDown removes
 * it. A log capture installed for each test collects lines into a vector guarded by a mutex, so a
 * test can assert on what was logged. The ScratchBundle member is built before the Utils
 * reference, so the shared instance answers for that bundle.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/runtime/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <regex>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using oriole::testing::makeScratchDir;
using oriole::testing::ScratchBundle;
using oriole::testing::writeFile;

class UtilsFiles : public ::testing::Test {
  protected:
    // The capture lambda, lines() and clearLines() all take the same mutex, so reading the
    // collected lines never races with logging.
    void SetUp() override {
        dir_ = makeScratchDir();
        log::setCaptureForTesting([this](log::Level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    void TearDown() override {
        // Cleared before the fixture is destroyed, because the capture lambda holds this.
        log::setCaptureForTesting({});
        std::error_code ec;
        // Owner permissions are restored first so remove_all can enter any directory a test left
        // without access.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // Builds an absolute path under the scratch directory from a relative one.
    std::string at(const std::string& relative) const { return (dir_ / relative).string(); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clearLines() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    // Declared before u_ so the bundle exists when sharedInstance() is first asked.
    ScratchBundle bundle_;
    Utils& u_ = Utils::sharedInstance();
    fs::path dir_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Only the last dot splits off the extension ("/a/b.tar.gz" gives "b.tar" and "gz"). Trailing and
// doubled slashes are ignored ("/a/b/" names "b"), and a leading-dot name has no extension. A name
// without a slash has an empty parent, and "/" is its own name and parent. Odd bytes and quotes
// are kept as they are.
TEST_F(UtilsFiles, PathPieces) {
    struct Row {
        std::string path, name, withoutExt, ext, parent;
    };
    const std::vector<Row> rows = {
        {"/a/b/c.txt", "c.txt", "c", "txt", "/a/b"},
        {"/a/b/", "b", "b", "", "/a"},
        {"/a/b.tar.gz", "b.tar.gz", "b.tar", "gz", "/a"},
        {"/a//b", "b", "b", "", "/a"},
        {"/a", "a", "a", "", "/"},
        {"/", "/", "/", "", "/"},
        {"name", "name", "name", "", ""},
        {"/x/.profile", ".profile", ".profile", "", "/x"},
        {"/x/a b.\"q\"", "a b.\"q\"", "a b", "\"q\"", "/x"},
        {"/x/\xff\xfe.d\nat", "\xff\xfe.d\nat", "\xff\xfe", "d\nat", "/x"},
        {"", "", "", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(u_.getFileName(r.path), r.name) << r.path;
        EXPECT_EQ(u_.getFileNameWithoutExt(r.path), r.withoutExt) << r.path;
        EXPECT_EQ(u_.getFileExt(r.path), r.ext) << r.path;
        EXPECT_EQ(u_.getPathParentPath(r.path), r.parent) << r.path;
    }
}

TEST_F(UtilsFiles, TemporaryPaths) {
    const std::string temp = u_.path_get_tempDir();
    // The three groups are a run of digits, a possibly signed run of digits, and the tail after
    // "_"; the first ten digits are taken as epoch seconds.
    const std::regex shape("([0-9]+)(-?[0-9]+)_(.*)", std::regex::extended);
    bool sawNegative = false;
    // The random part is printed signed, so about half the draws carry a "-"; 64 draws make
    // missing one vanishingly unlikely.
    for (int i = 0; i < 64; ++i) {
        const std::string path = u_.getATempFilePath("a%@b.txt");
        ASSERT_TRUE(path.starts_with(temp)) << path;
        const std::string rest = path.substr(temp.size());
        ASSERT_NE(rest[0], '/') << path;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(rest, m, shape)) << path;
        // The "%@" in the tail is kept literally, not filled.
        EXPECT_EQ(m[3], "a%@b.txt");
        const long long seconds = std::stoll(m[1].str().substr(0, 10));
        EXPECT_LE(std::llabs(seconds - static_cast<long long>(std::time(nullptr))), 5);
        sawNegative = sawNegative || rest.find('-') != std::string::npos;
    }
    EXPECT_TRUE(sawNegative) << "the random part is printed signed";
    // No tail is an empty one.
    EXPECT_TRUE(u_.getATempFilePath(std::nullopt).ends_with("_")) << u_.getATempFilePath({});
    // Only a path is made; no file is created.
    EXPECT_FALSE(u_.checkPathisExists(u_.getATempFilePath("x")));
    // The %@ fills put the temp directory first and a generated part second, so the result starts
    // with the temp dir plus "tmp_kx_image_"; a pattern without %@ comes back unchanged.
    const std::string icon = u_.pri_getTmpFilePath("%@tmp_kx_image_%@.png");
    EXPECT_TRUE(icon.starts_with(temp + "tmp_kx_image_")) << icon;
    EXPECT_TRUE(icon.ends_with(".png"));
    EXPECT_EQ(u_.pri_getTmpFilePath("no fills %d"), "no fills %d");
}

// True only when something was created: an existing directory answers false and logs nothing.
TEST_F(UtilsFiles, DirectoryCreation) {
    EXPECT_TRUE(u_.createDirWithPath(at("a/b/c")));
    EXPECT_TRUE(u_.checkPathIsDir(at("a/b/c")));
    EXPECT_FALSE(u_.createDirWithPath(at("a/b/c")));
    EXPECT_TRUE(lines().empty());

    writeFile(at("file"), "x");
    // A file in the way, as the target or as a parent, answers false and logs one "Exception = "
    // line per call.
    EXPECT_FALSE(u_.createDirWithPath(at("file")));
    EXPECT_FALSE(u_.createDirWithPath(at("file/sub")));
    ASSERT_EQ(lines().size(), 2u);
    for (const auto& line : lines()) EXPECT_TRUE(line.starts_with("Exception = ")) << line;

    // The given mode is applied to every level created, checked through the perms::all mask so
    // type bits are ignored.
    EXPECT_TRUE(u_.createDirWithPathEx(at("m/n"), 0700));
    for (const char* p : {"m", "m/n"})
        EXPECT_EQ(fs::status(at(p)).permissions() & fs::perms::all, fs::perms::owner_all) << p;
}

// Missing parents are created, and an existing file answers true without being truncated (still 8
// bytes).
TEST_F(UtilsFiles, EmptyFileCreation) {
    EXPECT_TRUE(u_.createEmptyFileWithPath(at("new/deep/f.txt")));
    EXPECT_EQ(fs::file_size(at("new/deep/f.txt")), 0u);
    writeFile(at("full.txt"), "contents");
    EXPECT_TRUE(u_.createEmptyFileWithPath(at("full.txt")));
    EXPECT_EQ(fs::file_size(at("full.txt")), 8u);
    fs::create_directory(at("dir"));
    // A directory, a dangling link (whose target must not appear) and an empty path all answer
    // false.
    EXPECT_FALSE(u_.createEmptyFileWithPath(at("dir")));
    // A dangling link is not written through.
    fs::create_symlink(at("target"), at("dangling"));
    EXPECT_FALSE(u_.createEmptyFileWithPath(at("dangling")));
    EXPECT_FALSE(fs::exists(at("target")));
    EXPECT_FALSE(u_.createEmptyFileWithPath(""));
}

TEST_F(UtilsFiles, PathTests) {
    writeFile(at("file"), "x");
    fs::create_directory(at("dir"));
    fs::create_symlink(at("dir"), at("dirlink"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    mkfifo(at("fifo").c_str(), 0600);
    struct Row {
        std::string path;
        bool exists, isFile, isDir, writable, readable;
    };
    // Checks follow links: dirlink acts as its directory, dangling acts as missing, and a fifo
    // counts as a file.
    const std::vector<Row> rows = {
        {at("file"), true, true, false, false, true},
        {at("dir"), true, false, true, true, true},
        {at("dirlink"), true, false, true, true, true},
        {at("dangling"), false, false, false, false, false},
        {at("fifo"), true, true, false, false, true},
        {at("missing"), false, false, false, false, false},
        {"", false, false, false, false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(u_.checkPathisExists(r.path), r.exists) << r.path;
        EXPECT_EQ(u_.checkPathIsFile(r.path), r.isFile) << r.path;
        EXPECT_EQ(u_.checkPathIsDir(r.path), r.isDir) << r.path;
        EXPECT_EQ(u_.checkPathIsWritable(r.path), r.writable) << r.path;
        EXPECT_EQ(u_.checkPathIsReadable(r.path), r.readable) << r.path;
    }
    EXPECT_TRUE(u_.checkPathIsExecutable(at("dir")));
    EXPECT_FALSE(u_.checkPathIsExecutable(at("file")));
    EXPECT_TRUE(u_.checkPathIsDeletable(at("file")));
    EXPECT_FALSE(u_.checkPathIsDeletable(""));
    // fileIsZeroSize answers true for a missing path and for an empty path, not just for an empty
    // file.
    EXPECT_TRUE(u_.fileIsZeroSize(at("missing")));
    EXPECT_TRUE(u_.fileIsZeroSize(""));
    writeFile(at("empty"), "");
    EXPECT_TRUE(u_.fileIsZeroSize(at("empty")));
    EXPECT_FALSE(u_.fileIsZeroSize(at("file")));
}

// removeFile refuses a directory and leaves its contents; removeDir also removes a plain file. A
// missing path and an empty path answer true, since nothing is there, and hidden entries are
// removed with their directory.
TEST_F(UtilsFiles, RemovalAnswersWhetherThePathIsGone) {
    fs::create_directories(at("d/sub"));
    writeFile(at("d/sub/f"), "x");
    writeFile(at("f"), "x");
    EXPECT_FALSE(u_.removeFile(at("d")));
    EXPECT_TRUE(fs::exists(at("d/sub/f")));
    EXPECT_TRUE(u_.removeDir(at("f")));
    EXPECT_FALSE(fs::exists(at("f")));
    EXPECT_TRUE(u_.removeDir(at("missing")));
    EXPECT_TRUE(u_.removeFile(at("missing")));
    EXPECT_TRUE(u_.removeDir(""));
    writeFile(at("d/.hidden"), "x");
    EXPECT_TRUE(u_.removeDir(at("d")));
    EXPECT_FALSE(fs::exists(at("d")));
}

// Links inside the tree are removed as links, so the files they point to under "outside" survive.
TEST_F(UtilsFiles, RemovalNeverFollowsLinksOutOfTheTree) {
    writeFile(at("outside/keep.txt"), "keep");
    writeFile(at("outside/sub/deep.txt"), "keep");
    fs::create_directories(at("tree/inner"));
    fs::create_directory_symlink(at("outside"), at("tree/inner/link"));
    fs::create_symlink(at("outside/keep.txt"), at("tree/filelink"));
    EXPECT_TRUE(u_.removeDir(at("tree")));
    // symlink_status makes a leftover dangling link still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("tree"))));

    // A link given as the path is removed as a link, by either operation.
    fs::create_directory_symlink(at("outside"), at("dirlink"));
    EXPECT_TRUE(u_.removeDir(at("dirlink")));
    fs::create_symlink(at("outside/keep.txt"), at("filelink"));
    EXPECT_TRUE(u_.removeFile(at("filelink")));
    fs::create_directory_symlink(at("outside"), at("dirlink2"));
    EXPECT_TRUE(u_.removeFile(at("dirlink2")));

    EXPECT_TRUE(fs::exists(at("outside/keep.txt")));
    EXPECT_TRUE(fs::exists(at("outside/sub/deep.txt")));
}

// A trailing "/", "/." or "//" would make the kernel resolve the link, so these tails must be
// dropped and the link itself removed; the link is re-created each round because the previous
// round removed it.
TEST_F(UtilsFiles, RemovalThroughATrailingStepActsOnTheLinkNotItsTarget) {
    writeFile(at("outside/keep.txt"), "keep");
    writeFile(at("outside/sub/deep.txt"), "keep");
    writeFile(at("w/file"), "x");
    const auto outside = [&] {
        return fs::exists(at("outside/keep.txt")) && fs::exists(at("outside/sub/deep.txt"));
    };
    using Remove = bool (Utils::*)(const std::string&);
    for (const auto& [name, remove] :
         {std::pair<const char*, Remove>{"removeDir", &Utils::removeDir},
          {"removeFile", &Utils::removeFile}}) {
        for (const char* tail : {"/", "/.", "//", "/./", "/.//./"}) {
            // The kernel would follow each of these paths into the link's target.
            fs::create_directory_symlink(at("outside"), at("w/link"));
            EXPECT_TRUE((u_.*remove)(at("w/link") + tail)) << name << " " << tail;
            EXPECT_FALSE(fs::exists(fs::symlink_status(at("w/link")))) << name << " " << tail;
            EXPECT_TRUE(outside()) << name << " " << tail;
        }
    }
    // A real directory named with a trailing step is removed whole.
    writeFile(at("w/real/x"), "x");
    EXPECT_TRUE(u_.removeDir(at("w/real") + "/."));
    EXPECT_FALSE(fs::exists(at("w/real")));
    // "file/" names nothing (the kernel says so): answered as gone, and the file stays.
    EXPECT_TRUE(u_.removeDir(at("w/file") + "/"));
    EXPECT_TRUE(fs::exists(at("w/file")));
    // A path ending in ".." has no item of its own: nothing is removed, through a link or not.
    fs::create_directory_symlink(at("outside/sub"), at("w/link"));
    // Paths ending in ".." answer false from both operations, and neither the link, the file nor
    // the target is touched.
    for (const std::string& path : {at("w/link") + "/..", at("w/link") + "/../", at("w") + "/.."})
        for (Remove remove : {&Utils::removeDir, &Utils::removeFile})
            EXPECT_FALSE((u_.*remove)(path)) << path;
    EXPECT_TRUE(fs::exists(fs::symlink_status(at("w/link"))));
    EXPECT_TRUE(fs::exists(at("w/file")));
    EXPECT_TRUE(outside());
}

// fileSizeAtPath sums apparent sizes, 10 + 20 = 30, with or without a trailing slash; the
// directory link is not followed, so outside's 5000 bytes are left out.
TEST_F(UtilsFiles, Sizes) {
    writeFile(at("d/ten"), std::string(10, 'a'));
    writeFile(at("d/sub/twenty"), std::string(20, 'b'));
    writeFile(at("outside/big"), std::string(5000, 'c'));
    fs::create_directory_symlink(at("outside"), at("d/dirlink"));
    EXPECT_EQ(u_.fileSizeAtPath(at("d")), 30u);
    EXPECT_EQ(u_.fileSizeAtPath(at("d/")), 30u);
    struct stat a {
    }, b{};
    ::lstat(at("d/ten").c_str(), &a);
    ::lstat(at("d/sub/twenty").c_str(), &b);
    // diskSizeAtPath sums allocated blocks in 512-byte units, taken with lstat, for the regular
    // files only.
    EXPECT_EQ(u_.diskSizeAtPath(at("d")),
              static_cast<std::uint64_t>(a.st_blocks + b.st_blocks) * 512u);
    EXPECT_EQ(u_.fileSizeAtPath(at("d/ten")), 10u);
    EXPECT_EQ(u_.fileSizeAtPath(at("missing")), 0u);
    EXPECT_EQ(u_.sizeAtPath(at("missing"), false), 0u);
    // A link to a file counts as the link itself.
    fs::create_symlink("ten", at("d/filelink"));
    EXPECT_EQ(u_.fileSizeAtPath(at("d")), 30u + 3u);
}

TEST_F(UtilsFiles, OddCharactersInPathsNeverCrash) {
    // Each name carries characters with meaning to format strings, shells, option parsers or UTF-8
    // decoders; every helper must treat them as plain bytes.
    for (const std::string name : {"a b", "q\"uo'te", "new\nline", "bad\xff\xfe", "%@%d$HOME",
                                   "\\back\\", "tab\there", "-dash"}) {
        const std::string file = at(name + "/" + name + ".txt");
        EXPECT_TRUE(u_.createEmptyFileWithPath(file)) << name;
        EXPECT_TRUE(u_.checkPathIsFile(file)) << name;
        EXPECT_EQ(u_.getFileName(file), name + ".txt");
        EXPECT_TRUE(u_.getFilePropertyJSONString(file)) << name;
        // The directory holds only the empty file, so its size is 0.
        EXPECT_EQ(u_.fileSizeAtPath(at(name)), 0u);
        EXPECT_TRUE(u_.removeFile(file)) << name;
        EXPECT_TRUE(u_.createDirWithPath(at(name + "/sub"))) << name;
        EXPECT_TRUE(u_.removeDir(at(name))) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(at(name)))) << name;
    }
}

// Keys and type names follow NS-style attribute names; the size is a number and both dates are
// present.
TEST_F(UtilsFiles, AttributeText) {
    writeFile(at("f"), "12345");
    const auto text = u_.getFilePropertyJSONString(at("f"));
    ASSERT_TRUE(text);
    const auto record = nlohmann::json::parse(*text);
    EXPECT_EQ(record["NSFileType"], "NSFileTypeRegular");
    EXPECT_EQ(record["NSFileSize"], 5);
    EXPECT_TRUE(record.contains("NSFileModificationDate"));
    EXPECT_TRUE(record.contains("NSFileCreationDate"));
    EXPECT_FALSE(u_.getFilePropertyJSONString(at("missing")));
    // A link is described as itself, not as its target.
    fs::create_symlink(at("f"), at("link"));
    EXPECT_EQ(nlohmann::json::parse(*u_.getFilePropertyJSONString(at("link")))["NSFileType"],
              "NSFileTypeSymbolicLink");
}

TEST_F(UtilsFiles, IconsGoThroughTheRendererIntoOneFilePerItem) {
    writeFile(at("f.txt"), "x");
    // Without a renderer there is no icon, and the answer is empty.
    EXPECT_EQ(u_.getFileOrDirIconPath(at("f.txt"), {}), "");
    std::vector<std::pair<std::string, int>> calls;
    bool renders = true;
    const IconRenderer render = [&](const std::string& path, const std::string& png, int size) {
        calls.emplace_back(path, size);
        if (renders) writeFile(png, "png");
        return renders;
    };
    const std::string png = u_.getFileOrDirIconPath(at("f.txt"), render);
    EXPECT_TRUE(png.starts_with(u_.path_get_tempDir() + "tmp_kx_image_")) << png;
    EXPECT_TRUE(fs::exists(png));
    // The renderer is called once, with the item's path and a size of 32, and writes the PNG to a
    // temp path with the image prefix.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{at("f.txt"), 32}}));
    // Asking again rewrites the same file: repeated calls leave nothing behind.
    EXPECT_EQ(u_.getFileOrDirIconPath(at("f.txt"), render), png);
    // A missing item answers empty.
    EXPECT_EQ(u_.getFileOrDirIconPath(at("missing"), render), "");
    renders = false;
    fs::remove(png);
    // When the renderer fails, the answer is empty even though a path was chosen.
    EXPECT_EQ(u_.getFileOrDirIconPath(at("f.txt"), render), "");
}

// monostate means no record: the path is missing, or it is a bundle without Info.json.
TEST_F(UtilsFiles, OtherApplicationRecord) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(u_.getOtherAppInfo(at("missing"), {})));
    fs::create_directories(at("NoInfo.app/Contents"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(u_.getOtherAppInfo(at("NoInfo.app"), {})));

    writeFile(at("Plain.app/Contents/Info.json"),
              R"({"CFBundleIdentifier": "org.x.plain", "CFBundleName": "Plain",
                  "CFBundleVersion": 7, "LSApplicationCategoryType": ""})");
    auto plain = u_.getOtherAppInfo(at("Plain.app"), {});
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(plain));
    // A numeric CFBundleVersion becomes the string "7" in both version fields, and an empty
    // category is kept as "".
    EXPECT_EQ(std::get<nlohmann::json>(plain), (nlohmann::json{{"AppId", "org.x.plain"},
                                                               {"AppName", "Plain"},
                                                               {"AppVersion", "7"},
                                                               {"AppBuildVersion", "7"},
                                                               {"AppCategoryType", ""}}));

    // The PNG signature followed by filler, so the copy can be compared byte for byte.
    const std::string pngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    writeFile(at("Icon.app/Contents/Info.json"),
              R"({"CFBundleDisplayName": "Shown", "CFBundleName": "Named",
                  "CFBundleIconFile": "missing", "CFBundleTypeIconFile": "app.png"})");
    writeFile(at("Icon.app/Contents/Resources/app.png"), pngBytes);
    auto icon = u_.getOtherAppInfo(at("Icon.app"), {});
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(icon));
    const auto& record = std::get<nlohmann::json>(icon);
    // CFBundleDisplayName wins over CFBundleName; the icon file that is not found gives way to
    // CFBundleTypeIconFile, resolved under Contents/Resources.
    EXPECT_EQ(record["AppName"], "Shown");
    EXPECT_EQ(record["AppIconValue"], "app.png");
    EXPECT_EQ(record["AppIconPath"], at("Icon.app") + "/Contents/Resources/app.png");
    const std::string png = record["AppIcon2PngPath"];
    std::ifstream in(png, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pngBytes);
    // The PNG copy is removed so repeated runs leave nothing in the temp directory.
    fs::remove(png);

    writeFile(at("viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n"
              "Categories=Graphics;\nX-AppVersion=2.0\n");
    auto desktop = u_.getOtherAppInfo(at("viewer.desktop"), {});
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(desktop));
    // For a .desktop entry the id is the file name without its extension, the version comes from
    // X-AppVersion, and there is no build version field.
    EXPECT_EQ(std::get<nlohmann::json>(desktop),
              (nlohmann::json{{"AppId", "viewer"},
                              {"AppName", "Viewer"},
                              {"AppVersion", "2.0"},
                              {"AppCategoryType", "Graphics;"}}));
}

}  // namespace
}  // namespace oriole
