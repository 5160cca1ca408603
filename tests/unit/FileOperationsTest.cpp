#include "UtilsTestSupport.h"
#include "core/files/FileOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// Every entry below `root` as relative path -> kind and contents (links by their target).
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            tree[relative] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[relative] = "dir";
        else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            tree[relative] = "file:" + bytes.str();
        } else
            tree[relative] = "other";
    }
    return tree;
}

class FileOperations : public ::testing::Test {
  protected:
    void SetUp() override { root_ = testing::makeScratchDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        if (!shm_.empty()) fs::remove_all(shm_, ec);
    }
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    // A fresh folder on another file system than the scratch folder (/dev/shm is a tmpfs),
    // or "" when there is none.
    fs::path otherFileSystem() {
        char pattern[] = "/dev/shm/oriole-move-XXXXXX";
        if (!g_mkdtemp(pattern)) return {};
        shm_ = pattern;
        struct stat a {
        }, b{};
        if (::stat(root_.c_str(), &a) != 0 || ::stat(shm_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
            return {};
        return shm_;
    }

    // a tree with files, a hidden file, an empty folder, a link loop and a link out of it.
    void makeTree(const std::string& relative) {
        writeFile(at(relative + "/a.txt"), "alpha");
        writeFile(at(relative + "/.hidden"), "h");
        writeFile(at(relative + "/sub/deep/b.log"), "beta");
        fs::create_directories(at(relative + "/empty"));
        fs::create_directory_symlink("..", at(relative + "/sub/loop"));
        fs::create_directory_symlink(root_ / "outside", at(relative + "/out"));
        writeFile(at("outside/keep.txt"), "keep");
    }

    fs::path root_;
    fs::path shm_;
};

TEST_F(FileOperations, CopyTakesTheWholeTreeWithLinksAsLinks) {
    makeTree("src");
    ::chmod(at("src/sub/deep").c_str(), 0500);
    std::string error;
    ASSERT_TRUE(files::copyItem(at("src"), at("copy"), &error)) << error;
    EXPECT_EQ(treeOf(at("copy")), treeOf(at("src")));
    EXPECT_EQ(fs::status(at("copy/sub/deep")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_exec);
    // A file, and a link given as the source, are copied as themselves.
    EXPECT_TRUE(files::copyItem(at("src/a.txt"), at("a-copy.txt")));
    EXPECT_TRUE(files::copyItem(at("src/out"), at("out-copy")));
    EXPECT_TRUE(fs::is_symlink(at("out-copy")));
    EXPECT_EQ(treeOf(at("outside")),
              (std::map<std::string, std::string>{{"keep.txt", "file:keep"}}));
}

TEST_F(FileOperations, NothingIsOverwrittenAndNothingLeftAfterAFailure) {
    makeTree("src");
    writeFile(at("taken/x"), "mine");
    writeFile(at("taken.txt"), "mine");
    const auto before = treeOf(root_);
    struct Case {
        const char* source;
        std::string destination;
    } cases[] = {
        {"src", at("taken")},                                      // a directory is there
        {"src/a.txt", at("taken.txt")},                            // a file is there
        {"src/a.txt", at("taken")},                                // a directory is there
        {"src", at("src/sub/inside")},                             // into itself
        {"src", at("src")},                                        // onto itself
        {"src/a.txt", at("missing/parent/x")},                     // no parent folder
        {"nothing", at("n")},                                      // no source
        {"src/a.txt", ""},                                         // no destination
        {"src/a.txt", at("cut") + std::string(1, '\0') + "tail"},  // a NUL would cut it
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(files::copyItem(at(c.source), c.destination, &error)) << c.source;
        EXPECT_FALSE(error.empty()) << c.source;
        EXPECT_FALSE(files::moveItem(at(c.source), c.destination)) << c.source;
    }
    EXPECT_EQ(treeOf(root_), before);

    // A pipe cannot be copied: the copy stops there (never waiting on the pipe), takes away
    // what it made and leaves the source as it was.
    ASSERT_EQ(::mkfifo(at("src/sub/pipe").c_str(), 0600), 0);
    const auto withPipe = treeOf(at("src"));
    EXPECT_FALSE(files::copyItem(at("src"), at("half")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("half"))));
    EXPECT_EQ(treeOf(at("src")), withPipe);
}

TEST_F(FileOperations, MoveRenamesOrCopiesWholeBeforeRemoving) {
    makeTree("src");
    const auto tree = treeOf(at("src"));
    ASSERT_TRUE(files::moveItem(at("src"), at("moved")));
    EXPECT_FALSE(fs::exists(at("src")));
    EXPECT_EQ(treeOf(at("moved")), tree);

    // To another file system: a copy, then the source goes; a copy that fails half-way
    // leaves the source whole and nothing at the destination.
    if (otherFileSystem().empty()) GTEST_SKIP() << "no /dev/shm on another file system";
    ASSERT_TRUE(files::moveItem(at("moved"), (shm_ / "there").string()));
    EXPECT_EQ(treeOf(shm_ / "there"), tree);
    EXPECT_FALSE(fs::exists(at("moved")));

    ASSERT_EQ(::mkfifo((shm_ / "there/sub/pipe").c_str(), 0600), 0);
    const auto withPipe = treeOf(shm_ / "there");
    EXPECT_FALSE(files::moveItem((shm_ / "there").string(), at("back")));
    EXPECT_EQ(treeOf(shm_ / "there"), withPipe);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("back"))));
    EXPECT_EQ(treeOf(at("outside")),
              (std::map<std::string, std::string>{{"keep.txt", "file:keep"}}));
}

TEST_F(FileOperations, ALinkNamedWithATrailingStepMovesAndCopiesAsTheLink) {
    makeTree("src");
    const auto outside = treeOf(at("outside"));
    const fs::path other = otherFileSystem();
    struct Case {
        const char* what;
        std::string source;
        fs::path destination;
    };
    std::vector<Case> cases = {
        {"copy", at("src/out") + "/", at("copied")},
        {"move", at("src/out") + "/", at("moved")},
    };
    if (!other.empty()) cases.push_back({"move across", at("src/out") + "/.", other / "moved"});
    for (const auto& c : cases) {
        if (!fs::exists(fs::symlink_status(at("src/out"))))
            fs::create_directory_symlink(root_ / "outside", at("src/out"));
        const bool move = std::string(c.what).starts_with("move");
        std::string error;
        ASSERT_TRUE(move ? files::moveItem(c.source, c.destination, &error)
                         : files::copyItem(c.source, c.destination, &error))
            << c.what << ": " << error;
        EXPECT_EQ(fs::read_symlink(c.destination), root_ / "outside") << c.what;
        EXPECT_EQ(fs::exists(fs::symlink_status(at("src/out"))), !move) << c.what;
        EXPECT_EQ(treeOf(at("outside")), outside) << c.what;
    }
    // A source ending in ".." has no item of its own to move.
    const auto before = treeOf(root_);
    EXPECT_FALSE(files::moveItem(at("src/sub/loop") + "/..", at("up")));
    EXPECT_FALSE(files::moveItem(at("src") + "/../", at("up")));
    EXPECT_EQ(treeOf(root_), before);
}

TEST_F(FileOperations, SubpathsInListingOrderWithoutFollowingLinks) {
    makeTree("t");
    writeFile(at("t/logs/a.txt"), "");
    writeFile(at("t/b.log"), "");
    writeFile(at("t/Log.txt"), "");
    std::vector<std::string> found = files::subpathsContaining(at("t"), "log");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"b.log", "logs", "logs/a.txt", "sub/deep/b.log"}));
    // Each directory comes before what it holds; links are names, not ways in.
    const auto all = files::subpathsContaining(at("t"), "/");
    const auto position = [&all](const std::string& p) {
        return std::find(all.begin(), all.end(), p) - all.begin();
    };
    EXPECT_LT(position("sub/deep"), position("sub/deep/b.log"));
    EXPECT_EQ(std::count(all.begin(), all.end(), "sub/loop"), 1);
    for (const auto& p : all) EXPECT_EQ(p.find("loop/"), std::string::npos) << p;
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& p) { return p.starts_with("out/"); }),
              0);
    for (const std::string& dir :
         {at("missing"), at("t/a.txt"), std::string(), at("t") + std::string(1, '\0')})
        EXPECT_TRUE(files::subpathsContaining(dir, "a").empty()) << dir;
}

TEST_F(FileOperations, AtomicWrite) {
    std::string error;
    ASSERT_TRUE(files::writeFileAtomically(at("p.png"), std::string("a\0b", 3), &error)) << error;
    EXPECT_EQ(fs::file_size(at("p.png")), 3u);
    ASSERT_TRUE(files::writeFileAtomically(at("p.png"), "new", &error));
    EXPECT_EQ(treeOf(root_), (std::map<std::string, std::string>{{"p.png", "file:new"}}));
    EXPECT_FALSE(files::writeFileAtomically(at("no/folder/p.png"), "x", &error));
    // The reason names the destination, never the temporary file written first.
    EXPECT_EQ(error, "cannot write " + at("no/folder/p.png") + ": No such file or directory");
    EXPECT_FALSE(files::writeFileAtomically("", "x", &error));
    // A path that ends in a step past a name names no file: nothing is made where it leads.
    fs::create_directories(at("dir"));
    fs::create_directory_symlink(at("dir"), at("link"));
    for (const char* odd : {"dir/", "link/", "link/.", "link//./", "dir/.."}) {
        EXPECT_FALSE(files::writeFileAtomically(at(odd), "x", &error)) << odd;
        EXPECT_TRUE(fs::is_empty(at("dir"))) << odd;
    }
}

}  // namespace
}  // namespace oriole
