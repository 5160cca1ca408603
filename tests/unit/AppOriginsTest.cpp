/*
 * Checks how URLs map to web origins and which URLs an AppOrigins rule admits. webOriginOf
 * lowercases the scheme and host, drops default ports and unwraps blob: URLs; it yields nothing
 * for file:, data:, about:, javascript: and unparsable text. An AppOrigins admits a URL whose
 * origin was added, or a file under an added folder, judged by normalised path and by the folder's
 * real path. Every rule is also rebuilt through entries() and fromEntries and must judge each case
 * identically. addDocument adds a web document's origin or a file's folder, "*" admits everything,
 * and inheritsOrigin marks URLs that take their creator's origin.
 */
#include "core/config/AppOrigins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace oriole {
namespace {

namespace fs = std::filesystem;

TEST(AppOrigins, WebOriginsAreSchemeHostAndPort) {
    const struct {
        const char* url;
        const char* origin;  // "" for none
    } cases[] = {
        {"http://localhost:8080/index.html?x#y", "http://localhost:8080"},
        {"HTTP://LocalHost:8080/", "http://localhost:8080"},
        {"http://example.com:80/a", "http://example.com"},
        {"https://example.com:443", "https://example.com"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"http://[::1]:9000/x", "http://[::1]:9000"},
        {"blob:http://localhost:8080/5b0d-11", "http://localhost:8080"},
        {"file:///tmp/x.html", ""},
        {"data:text/html,<b>x</b>", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"not a url", ""},
        {"", ""},
    };
    // value_or("") turns a missing origin into the empty expectation, so each row is a single
    // comparison; streaming c.url names the failing row.
    for (const auto& c : cases) EXPECT_EQ(webOriginOf(c.url).value_or(""), c.origin) << c.url;
}

class AppOriginsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes running at the same time from
        // sharing one tree.
        root = fs::temp_directory_path() / ("origins-" + std::to_string(::getpid()));
        fs::create_directories(root / "app" / "public" / "sub");
        fs::create_directories(root / "appx");
        fs::create_directories(root / "other");
        // The symlink lets a test add the folder through the link and then check URLs that reach
        // it by the real path.
        fs::create_directory_symlink(root / "app", root / "link-to-app");
        // This is the only file created, yet other allowed cases name files that do not exist, so
        // allows judges by path alone.
        std::ofstream(root / "app" / "public" / "sub" / "page.html") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string url(const std::string& relative) const {
        return "file://" + (root / relative).string();
    }
    fs::path root;
};

TEST_F(AppOriginsFiles, OnlyListedOriginsAndFilesInListedFoldersAreTheApplications) {
    AppOrigins origins;
    // Only the linked folder is added; no row relies on app being added directly.
    origins.addFolder((root / "link-to-app").string());
    EXPECT_TRUE(origins.add("http://localhost:8080/index.html"));
    // add returns false and admits nothing for a URL with no origin and for a relative path.
    EXPECT_FALSE(origins.add("data:,x"));
    EXPECT_FALSE(origins.add("relative/folder"));
    const struct {
        std::string url;
        bool allowed;
    } cases[] = {
        {"http://localhost:8080/other.html", true},
        {"http://localhost:8081/index.html", false},
        {"http://127.0.0.1:8080/index.html", false},  // another origin, though the same server
        {"https://localhost:8080/", false},
        {url("app/public/index.html"), true},
        {url("app/public/sub/page.html?q=1#top"), true},
        {url("link-to-app/public/index.html"), true},  // the folder as written and its real path
        {url("app/public/../public/index.html"), true},
        {url("app/../other/x.html"), false},
        {url("appx/index.html"), false},  // a sibling whose name starts the same
        {url("other/x.html"), false},
        {"file:///etc/passwd", false},
        {"about:blank", false},  // judged by the document it inherits from
        {"about:srcdoc", false},
        {"data:text/html,x", false},
        {"", false},
    };
    // The appx row shows a shared name prefix is not enough, and the ".." rows show segments are
    // resolved before the folder test.
    for (const auto& c : cases) EXPECT_EQ(origins.allows(c.url), c.allowed) << c.url;

    // The web process gets the same rule as text entries.
    const AppOrigins copy = AppOrigins::fromEntries(origins.entries());
    for (const auto& c : cases) EXPECT_EQ(copy.allows(c.url), c.allowed) << c.url;
}

TEST_F(AppOriginsFiles, ADocumentAddsItsOriginOrItsFolder) {
    AppOrigins origins;
    origins.addDocument(url("app/public/sub/page.html?x#y"));  // a file: its folder
    origins.addDocument((root / "other").string());            // a folder: itself
    origins.addDocument("https://start.example/app/index.html");
    origins.addDocument("relative.html");  // names nothing
    EXPECT_TRUE(origins.allows(url("app/public/sub/other.html")));
    // A file contributes only its own folder (sub here), not that folder's parent.
    EXPECT_FALSE(origins.allows(url("app/public/index.html")));
    EXPECT_TRUE(origins.allows(url("other/x.html")));
    // A web document adds its whole origin, so any path on that host is admitted.
    EXPECT_TRUE(origins.allows("https://start.example/elsewhere"));
    EXPECT_FALSE(origins.allows(url("appx/index.html")));
}

TEST(AppOrigins, EverythingAndInheritance) {
    AppOrigins origins;
    // An empty rule admits nothing.
    EXPECT_FALSE(origins.allows("http://example.com/"));
    EXPECT_TRUE(origins.add("*"));
    EXPECT_TRUE(origins.allows("http://example.com/"));
    // The wildcard survives the text entries, so the rebuilt rule admits everything too.
    EXPECT_TRUE(AppOrigins::fromEntries(origins.entries()).allowsEverything());
    // Matching ignores case and the fragment, and the empty URL also counts as inheriting.
    for (const char* url : {"", "about:blank", "about:srcdoc", "ABOUT:BLANK#x"})
        EXPECT_TRUE(inheritsOrigin(url)) << url;
    for (const char* url : {"about:config", "data:,x", "http://localhost/"})
        EXPECT_FALSE(inheritsOrigin(url)) << url;
}

}  // namespace
}  // namespace oriole
