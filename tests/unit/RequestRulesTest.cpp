/*
 * Tests the server's request checks as plain functions, each against a table of inputs and
 * expected results. Every EXPECT streams the input row into its failure message, so a failing row
 * names itself. The path test builds a real tree in the temp directory, with files, symlinks and a
 * FIFO. It then expects fileForRequestPath and openRequestedFile to reach the same decisions, and
 * it removes the tree at the end.
 */
#include "server/RequestRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oriole::server {
namespace {

namespace fs = std::filesystem;

TEST(RequestRules, TokensAreReplacedOnlyWhereTheyHaveValues) {
    // The value of LONG itself contains "%%", so the second case shows that substituted text is
    // not scanned again: "a%%A%%b%%LONG%%c" gives "a1bx%%yc".
    const std::map<std::string, std::string> values{{"A", "1"}, {"LONG", "x%%y"}};
    // An unknown token is left in place and its closing "%%" can open the next token: in
    // "%%NOPE%%A%%", "%%A%%" still pairs and gives "%%NOPE1". A "%%" with no closing pair stays as
    // it is.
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
    // The Host must be a loopback name with exactly the given port.
    EXPECT_TRUE(isLoopbackHost("localhost:8080", 8080));
    EXPECT_TRUE(isLoopbackHost("127.0.0.1:8080", 8080));
    EXPECT_TRUE(isLoopbackHost("[::1]:8080", 8080));
    for (const char* host : {"localhost", "localhost:8081", "evil.example:8080",
                             "localhost.evil.example:8080", "127.0.0.2:8080", ""})
        EXPECT_FALSE(isLoopbackHost(host, 8080)) << host;
    EXPECT_TRUE(isLoopbackHost("localhost", 80));  // the default port goes unsaid
    EXPECT_TRUE(isLoopbackHost("[::1]", 80));
    EXPECT_FALSE(isLoopbackHost("localhost", 8080));
}

TEST(RequestRules, HostHeadersAreCountedInTheHeadAsItArrived) {
    // Names match case-insensitively ("hOsT:b" counts) and only as a whole name ("X-Host" does
    // not).
    EXPECT_EQ(hostHeaderCount("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), 1u);
    EXPECT_EQ(hostHeaderCount("GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\nhOsT:b\r\n\r\n"), 2u);
    EXPECT_EQ(hostHeaderCount("GET / HTTP/1.1\r\nX-Host: a\r\nHost: b\r\n\r\n"), 1u);
    // Only the head counts, not a body or the next request on the connection.
    EXPECT_EQ(hostHeaderCount("GET / HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\nHost: b\r\n"),
              1u);
    EXPECT_EQ(hostHeaderCount(""), 0u);
}

TEST(RequestRules, RangesAreClampedSortedAndCoalesced) {
    // Builds "bytes=0-,0-,...", which holds sixteen ranges.
    const std::string sixteenOverlapping = [] {
        std::string h = "bytes=0-";
        for (int i = 1; i < 16; ++i) h += ",0-";
        return h;
    }();
    // Examples against a 100-byte file: "-10" means the last ten bytes, 90..99. "50-1000" clamps
    // its end to 99. "100-" starts at the size, so nothing is left and the result is 416.
    // Seventeen ranges are refused outright even though they overlap.
    const struct {
        std::string header;
        // Each pair holds an inclusive first and last byte.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // empty: 416
    } cases[] = {
        {"bytes=0-9", {{0, 9}}},
        {"bytes=90-", {{90, 99}}},
        {"bytes=-10", {{90, 99}}},
        {"bytes=-1000", {{0, 99}}},
        {"bytes=50-1000", {{50, 99}}},
        {"bytes=10-19,0-4", {{0, 4}, {10, 19}}},
        {"bytes=0-10,5-20,21-30", {{0, 30}}},  // overlapping and touching become one
        {sixteenOverlapping, {{0, 99}}},       // never more than the file
        {"bytes= 0-1 , 3-4", {{0, 1}, {3, 4}}},
        {"bytes=0-1,200-300", {{0, 1}}},  // a range past the end is left out
        {"bytes=100-", {}},
        {"bytes=99999999999999999999-", {}},
        {"bytes=5-1", {}},
        {"bytes=-0", {}},
        {"bytes=-", {}},
        {"bytes=a-b", {}},
        {"items=0-1", {}},
        {"bytes=", {}},
        {sixteenOverlapping + ",0-", {}},  // seventeen ranges
    };
    for (const auto& c : cases) {
        const auto ranges = byteRanges(c.header, 100);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& r : ranges.value_or(std::vector<ByteRange>{}))
            got.emplace_back(r.first, r.last);
        EXPECT_EQ(got, c.ranges) << c.header;
        // A nullopt result must match exactly the rows that expect no ranges.
        EXPECT_EQ(ranges.has_value(), !c.ranges.empty()) << c.header;
    }
    // A zero-size file satisfies no range.
    EXPECT_FALSE(byteRanges("bytes=0-", 0));  // nothing to give of an empty file
}

TEST(RequestRules, OnlyTheExactAccessCookieOpensTheServer) {
    // Whitespace around the name and value is ignored. The name is case-sensitive. A duplicate
    // name opens the server as long as one copy matches exactly.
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
    // An empty expected value must never match, even against an empty cookie value.
    EXPECT_FALSE(carriesAccessCookie("k=", "k", ""));  // no secret set opens nothing
}

TEST(RequestRules, RequestPathsStayInsideTheRoot) {
    // The pid keeps parallel runs apart, and remove_all clears a tree left by an earlier run.
    const fs::path base = fs::temp_directory_path() / ("rules-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root" / "sub" / "empty");
    fs::create_directories(base / "outside");
    for (const auto& file : {base / "root" / "index.html", base / "root" / "sub" / "a b.js",
                             base / "root" / "sub" / "index.htm", base / "outside" / "secret"})
        std::ofstream(file) << "x";
    // "out" leads outside the root, "inside-link.html" is an absolute link that stays inside, and
    // "start.html" is a relative link.
    fs::create_directory_symlink(base / "outside", base / "root" / "out");
    fs::create_symlink(base / "root" / "index.html", base / "root" / "inside-link.html");
    fs::create_symlink("index.html", base / "root" / "start.html");
    // Opening a FIFO for reading would block until a writer appears, which the open test must
    // avoid.
    ASSERT_EQ(::mkfifo((base / "root" / "pipe").c_str(), 0600), 0);
    fs::create_directories(base / "root" / "linked-index");
    // A relative link named index.html that points into another folder, so "/linked-index/" must
    // serve its target.
    fs::create_symlink("../sub/a b.js", base / "root" / "linked-index" / "index.html");
    // Dereferenced directly: the root just created is expected to resolve.
    const std::string root = *canonicalRoot((base / "root").string());
    // "/sub" without a slash finds index.htm, while "/sub/empty/" has no index. Encoded ".." and
    // "%2f" are refused, even "/sub%2fa%20b.js", which would stay inside. "%00", the link to
    // outside, the FIFO and a path without a leading "/" are refused too.
    const struct {
        const char* path;
        const char* file;  // under the root, or nullptr for nothing
    } cases[] = {
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/start.html", "/index.html"},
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
        {"/pipe", nullptr},
        {"/sub/a%20b.js/x", nullptr},
        {"/linked-index/", "/sub/a b.js"},
        {"index.html", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = fileForRequestPath(root, c.path);
        if (c.file)
            EXPECT_EQ(file ? file->path : "(none)", root + c.file) << c.path;
        else
            EXPECT_FALSE(file) << c.path << " -> " << file->path;
    }
    // Opening takes the same decisions, without ever blocking on the pipe.
    const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const auto& c : cases) {
        const auto opened = openRequestedFile(rootFd, root, c.path);
        if (!c.file) {
            EXPECT_FALSE(opened) << c.path << " -> " << opened->path();
            continue;
        }
        ASSERT_TRUE(opened) << c.path;
        EXPECT_EQ(opened->path(), root + c.file) << c.path;
        // Every fixture file holds the single byte "x", so a size of 1 and a one-byte pread show
        // that the descriptor reaches the real file.
        EXPECT_EQ(opened->size(), 1u) << c.path;
        char byte = 0;
        EXPECT_EQ(::pread(opened->fd(), &byte, 1, 0), 1) << c.path;
    }
    ::close(rootFd);
    // How a file is answered goes by the path asked for, before links are resolved.
    const struct {
        const char* path;
        const char* relative;
    } relatives[] = {{"/", "/index.html"},
                     {"//index.html", "/index.html"},
                     {"/sub", "/sub/index.htm"},
                     {"/start.html", "/start.html"},
                     {"/sub/a%20b.js", "/sub/a b.js"}};
    // value() throws if no file was found, which fails the test.
    for (const auto& c : relatives)
        EXPECT_EQ(fileForRequestPath(root, c.path).value().relative, c.relative) << c.path;
    fs::remove_all(base);
}

}  // namespace
}  // namespace oriole::server
