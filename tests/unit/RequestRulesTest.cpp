#include "server/RequestRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace oriole::server {
namespace {

namespace fs = std::filesystem;

TEST(RequestRules, TokensAreReplacedOnlyWhereTheyHaveValues) {
    const std::map<std::string, std::string> values{{"A", "1"}, {"LONG", "x%%y"}};
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%%A%%", "1"},
        {"a%%A%%b%%LONG%%c", "a1bx%%yc"},
        {"%%NOPE%%A%%", "%%NOPE1"},
        {"100%% and %%A%%", "100%% and 1"},
        {"%%A", "%%A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(replaceTokens(c.text, values), c.expected) << c.text;
}

TEST(RequestRules, HostsAndRanges) {
    EXPECT_TRUE(isLoopbackHost("localhost:8080", 8080));
    EXPECT_TRUE(isLoopbackHost("127.0.0.1:8080", 8080));
    EXPECT_TRUE(isLoopbackHost("[::1]:8080", 8080));
    for (const char* host : {"localhost", "localhost:8081", "evil.example:8080",
                             "localhost.evil.example:8080", "127.0.0.2:8080", ""})
        EXPECT_FALSE(isLoopbackHost(host, 8080)) << host;
    EXPECT_EQ(rangeCount("bytes=0-1"), 1u);
    EXPECT_EQ(rangeCount("bytes=0-1,4-5,-3"), 3u);
}

TEST(RequestRules, OnlyTheExactAccessCookieOpensTheServer) {
    const struct {
        const char* header;
        bool opens;
    } cases[] = {
        {"k=secret", true},
        {"a=1; k=secret; b=2", true},
        {"  k = secret  ", true},
        {"k=wrong; k=secret", true},  // a page's own cookie of the same name cannot hide it
        {"", false},
        {"k=", false},
        {"k=secre", false},
        {"k=secretX", false},
        {"kk=secret", false},
        {"xk=secret; k", false},
        {"K=secret", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carriesAccessCookie(c.header, "k", "secret"), c.opens) << c.header;
    EXPECT_FALSE(carriesAccessCookie("k=", "k", ""));  // no secret set opens nothing
}

TEST(RequestRules, RequestPathsStayInsideTheRoot) {
    const fs::path base = fs::temp_directory_path() / ("rules-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root" / "sub" / "empty");
    fs::create_directories(base / "outside");
    for (const auto& file : {base / "root" / "index.html", base / "root" / "sub" / "a b.js",
                             base / "root" / "sub" / "index.htm", base / "outside" / "secret"})
        std::ofstream(file) << "x";
    fs::create_directory_symlink(base / "outside", base / "root" / "out");
    fs::create_symlink(base / "root" / "index.html", base / "root" / "inside-link.html");
    const std::string root = *canonicalRoot((base / "root").string());
    const struct {
        const char* path;
        const char* file;  // under the root, or nullptr for nothing
    } cases[] = {
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/sub/a%20b.js", "/sub/a b.js"},
        {"/sub", "/sub/index.htm"},
        {"//sub//a%20b.js", "/sub/a b.js"},
        {"/inside-link.html", "/index.html"},
        {"/sub/empty/", nullptr},
        {"/../outside/secret", nullptr},
        {"/%2e%2e/outside/secret", nullptr},
        {"/sub/..%2f..%2foutside/secret", nullptr},
        {"/sub%2fa%20b.js", nullptr},
        {"/index.html%00", nullptr},
        {"/out/secret", nullptr},
        {"/missing", nullptr},
        {"index.html", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = fileForRequestPath(root, c.path);
        if (c.file)
            EXPECT_EQ(file.value_or("(none)"), root + c.file) << c.path;
        else
            EXPECT_FALSE(file) << c.path << " -> " << *file;
    }
    fs::remove_all(base);
}

}  // namespace
}  // namespace oriole::server
