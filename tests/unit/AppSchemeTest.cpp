#include "core/config/AppOrigins.h"
#include "core/config/AppScheme.h"
#include "core/config/StartupSettings.h"
#include "core/files/FileRangeStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace oriole {
namespace {

namespace fs = std::filesystem;

TEST(AppScheme, TheHostIsTheIdentifierLowerCasedWhenItIsAHostName) {
    const struct {
        std::string identifier;
        std::string host;  // "" for refused
    } cases[] = {
        {"org.oriole.E2E", "org.oriole.e2e"},
        {"com.example.my-app_2", "com.example.my-app_2"},
        {"single", "single"},
        {"", ""},
        {"My App", ""},
        {"org..x", ""},
        {".org.x", ""},
        {"org.x.", ""},
        {"org.x/evil", ""},
        {"org.x:80", ""},
        {"org.x@y", ""},
        {"org.\xc3\xa9t\xc3\xa9", ""},
        {std::string(63, 'a') + ".b", std::string(63, 'a') + ".b"},
        {std::string(64, 'a') + ".b", ""},
        {std::string(126, 'a') + "." + std::string(126, 'b'), ""},  // 253 is the most
    };
    for (const auto& c : cases) {
        std::string why;
        // The out string receives the reason for a refusal.
        const auto host = appSchemeHost(c.identifier, &why);
        EXPECT_EQ(host.value_or(""), c.host) << c.identifier;
        // why is filled exactly when no host comes back, so every refusal carries an explanation
        // and no accepted identifier does.
        EXPECT_EQ(why.empty(), host.has_value()) << c.identifier;
    }
}

TEST(AppScheme, TheStartPageResolvesAgainstTheScheme) {
    const struct {
        std::optional<std::string> startPage;
        const char* url;
    } cases[] = {
        {std::nullopt, "app://org.x/index.html"},
        {"main.html", "app://org.x/main.html"},
        {"/app/main.html?x=1#top", "app://org.x/app/main.html?x=1#top"},
        {"a%20b.html", "app://org.x/a%20b.html"},
        {"../../up.html", "app://org.x/up.html"},
        {"", "app://org.x/"},
    };
    // "none" would mark a start page that failed to resolve, but every row resolves. An absent
    // page becomes index.html, "" the root, "../../" stops at the root, and the query, fragment
    // and percent escapes are kept.
    for (const auto& c : cases)
        EXPECT_EQ(appSchemeStartURL("org.x", c.startPage).value_or("none"), c.url)
            << c.startPage.value_or("(absent)");
}

TEST(AppScheme, ItsOriginIsTheAppsOwnAndNoOtherHostIs) {
    EXPECT_EQ(webOriginOf("app://org.x/index.html").value_or(""), "app://org.x");
    EXPECT_EQ(webOriginOf("APP://Org.X/a?b").value_or(""), "app://org.x");
    EXPECT_EQ(webOriginOf("blob:app://org.x/5b0d-11").value_or(""), "app://org.x");
    // A port makes the URL originless, because the scheme takes none.
    EXPECT_FALSE(webOriginOf("app://org.x:8080/"));  // the scheme has no ports
    AppOrigins origins;
    origins.add(appSchemeOrigin("org.x"));
    // The web process gets the rule as entries: both sides must agree.
    const AppOrigins copied = AppOrigins::fromEntries(origins.entries());
    const AppOrigins& own = origins;
    // Both the in-process rule and the one rebuilt from entries run the same checks.
    for (const AppOrigins* rule : {&own, &copied}) {
        EXPECT_TRUE(rule->allows("app://org.x/sub/page.html"));
        EXPECT_TRUE(rule->allows("blob:app://org.x/5b0d-11"));
        EXPECT_FALSE(rule->allows("app://org.y/index.html"));
        // The host must match exactly; org.x.evil merely begins with org.x.
        EXPECT_FALSE(rule->allows("app://org.x.evil/index.html"));
        // The scheme belongs to the origin, so http with the same host is refused.
        EXPECT_FALSE(rule->allows("http://org.x/index.html"));
    }
}

TEST(AppScheme, ChosenByItsKeyAndServingTheServersDocumentRoot) {
    const auto identity = [](const std::string& s) { return s; };
    // With no JSON object the scheme stays off.
    EXPECT_FALSE(StartupSettings::read(nullptr, identity).enableAppScheme);
    const nlohmann::json appEx = {{"enableAppScheme", true}, {"userSpecPublic", "/custom"}};
    auto settings = StartupSettings::read(&appEx, identity);
    EXPECT_TRUE(settings.enableAppScheme);
    // userSpecPublic is read but ignored until enableSpecPublic is set, so the bundle's own folder
    // is returned.
    EXPECT_EQ(documentRoot(settings, "/bundle/public"), "/bundle/public");  // not enabled
    settings.enableSpecPublic = true;
    EXPECT_EQ(documentRoot(settings, "/bundle/public"), "/custom");
}

class FileRange : public ::testing::Test {
  protected:
    void SetUp() override {
        path = fs::temp_directory_path() / ("file-range-" + std::to_string(::getpid()));
        // The file holds ten bytes, '0' at offset 0 through '9' at offset 9.
        std::ofstream(path) << "0123456789";
    }
    void TearDown() override { fs::remove(path); }
    GObjectPtr<GInputStream> open(std::uint64_t offset, std::uint64_t length) {
        // Each call opens a new descriptor, so every stream in a test has its own.
        return files::fileRangeStream(::open(path.c_str(), O_RDONLY | O_CLOEXEC), offset, length);
    }
    static std::string readAll(GInputStream* stream) {
        std::string out;
        // A three-byte buffer makes even a two-byte range go through the stream's read loop more
        // than once.
        char buffer[3];  // several reads per range
        gssize got = 0;
        while ((got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            out.append(buffer, std::size_t(got));
        // The loop ends on 0 at the end of the range; a -1 read error also ends it and fails this
        // check.
        EXPECT_EQ(got, 0);
        return out;
    }
    fs::path path;
};

TEST_F(FileRange, GivesExactlyItsBytesWhateverTheFileDoesMeanwhile) {
    EXPECT_EQ(readAll(open(0, 10).get()), "0123456789");
    EXPECT_EQ(readAll(open(2, 3).get()), "234");
    auto grown = open(8, 2);
    std::ofstream(path, std::ios::app) << "abc";
    // Bytes appended after opening do not widen the range: offset 8 with length 2 still gives
    // "89".
    EXPECT_EQ(readAll(grown.get()), "89");
    auto shrunk = open(4, 6);
    fs::resize_file(path, 6);
    // The file is cut to six bytes, so the range at offset 4 of length 6 yields only bytes 4 and
    // 5, "45", and ends cleanly without an error.
    EXPECT_EQ(readAll(shrunk.get()), "45");
}

TEST_F(FileRange, ReadsAsynchronouslyOffTheMainLoop) {
    auto stream = open(5, 5);
    GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    struct Read {
        char buffer[16] = {};
        gssize got = -1;
        GMainLoop* loop;
    } read{{}, -1, loop.get()};
    g_input_stream_read_async(
        stream.get(), read.buffer, sizeof read.buffer, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Read*>(data);
            r->got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            g_main_loop_quit(r->loop);
        },
        &read);
    // The loop runs until the callback quits it, so read.got is set when this returns.
    g_main_loop_run(loop.get());
    // The 16-byte buffer exceeds the five-byte range, so one read yields "56789"; std::max maps a
    // -1 error to an empty string instead of a bad length.
    EXPECT_EQ(std::string(read.buffer, std::size_t(std::max<gssize>(read.got, 0))), "56789");
    EXPECT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
}

}  // namespace
}  // namespace oriole
