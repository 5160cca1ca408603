/*
 * Exercises StartupSettings::read, chooseStartPage with the port-formatting helpers, the StartMode
 * log lines, and the ValueConv readers. read takes a pointer to the configuration JSON, or
 * nullptr, and a function that expands each text value. Each key is read on its own: a key with
 * the wrong shape keeps its default and logs exactly one line, and the other keys are still read.
 * chooseStartPage takes already-built settings, a StartMode, a port and file tests, and answers
 * the page to open.
 */
#include "ScriptTestSupport.h"
#include "core/config/StartupSettings.h"
#include "core/script/ValueConv.h"

#include <gtest/gtest.h>

namespace oriole {
namespace {

// Expander that leaves every text as it is, so the tests see the raw configured values.
std::string identity(const std::string& s) {
    return s;
}

TEST(StartupSettings, DefaultsWithoutAppExInfo) {
    // nullptr means there is no configuration at all; every field keeps its default, and
    // onlyBuildInServer defaults to true while startPage stays unset.
    const auto s = StartupSettings::read(nullptr, identity);
    EXPECT_FALSE(s.enableShouldTerminateAfterLastWindowClosed);
    EXPECT_FALSE(s.enableSpecPublic);
    EXPECT_EQ(s.userSpecPublic, "");
    EXPECT_FALSE(s.enableHttpServer);
    EXPECT_TRUE(s.onlyBuildInServer);
    EXPECT_EQ(s.serverPort, 0);
    EXPECT_FALSE(s.startPage);
}

// The port is taken modulo 65536, so 65536 reads as 0 and 65537 as 1; the text "8081" is read as a
// number too.
TEST(StartupSettings, ServerPortIsReadModulo65536) {
    for (auto [value, port] : {std::pair{nlohmann::json(65536), 0},
                               {nlohmann::json(65537), 1},
                               {nlohmann::json(8080), 8080},
                               {nlohmann::json("8081"), 8081}}) {
        const nlohmann::json appEx = {{"serverPort", value}};
        EXPECT_EQ(StartupSettings::read(&appEx, identity).serverPort, port) << value;
    }
}

TEST(StartupSettings, BridgeOriginsAreAListOrOneText) {
    using nlohmann::json;
    // A list keeps its order, a single text becomes a one-element list, and an empty list gives no
    // origins.
    const std::pair<json, std::vector<std::string>> cases[] = {
        {json::array({"https://a.example", "http://localhost:5173"}),
         {"https://a.example", "http://localhost:5173"}},
        {"*", {"*"}},
        {json::array(), {}},
    };
    for (const auto& [value, origins] : cases) {
        const json appEx = {{"bridgeOrigins", value}};
        EXPECT_EQ(StartupSettings::read(&appEx, identity).bridgeOrigins, origins) << value;
    }
    // An object, a boolean, or a list that holds a list is refused. Origins stay empty with one
    // log line, and startPage beside it is still read.
    for (const json& wrong : {json::object(), json(true), json::array({json::array()})}) {
        const json appEx = {{"bridgeOrigins", wrong}, {"startPage", "a.html"}};
        oriole::testing::LogCapture log;
        const auto s = StartupSettings::read(&appEx, identity);
        EXPECT_TRUE(s.bridgeOrigins.empty()) << wrong;
        EXPECT_EQ(s.startPage, "a.html");
        EXPECT_EQ(log.lines().size(), 1u) << wrong;
    }
}

TEST(StartupSettings, TextsAreExpanded) {
    const nlohmann::json appEx = {{"startPage", "${X}/a.html"}, {"userSpecPublic", "${X}"}};
    // Every text passes through the expander, and this one replaces a leading "${X}" with "/x". So
    // "${X}/a.html" becomes "/x/a.html" and "${X}" alone becomes "/x".
    const auto s = StartupSettings::read(&appEx, [](const std::string& t) {
        return t.substr(0, 4) == "${X}" ? "/x" + t.substr(4) : t;
    });
    EXPECT_EQ(s.startPage, "/x/a.html");
    EXPECT_EQ(s.userSpecPublic, "/x");

    // A top-level array is not a configuration object, so defaults apply.
    const nlohmann::json array = nlohmann::json::array({1, 2});
    EXPECT_FALSE(StartupSettings::read(&array, identity).enableHttpServer);
}

TEST(StartupSettings, AWrongShapeLeavesThatKeysDefaultWithOneErrorLine) {
    using nlohmann::json;
    // Each entry breaks exactly one key; startPage is tried both as a list and as an object.
    const std::pair<const char*, json> wrong[] = {
        {"enableShouldTerminateAfterLastWindowClosed", json::array()},
        {"enableSpecPublic", json::object()},
        {"userSpecPublic", json::array({"a"})},
        {"enableHttpServer", json::array({1})},
        {"onlyBuildInServer", json::object({{"a", 1}})},
        {"serverPort", json::array({8080})},
        {"startPage", json::array({1})},
        {"startPage", json::object()},
    };
    // Every other key is still read.
    const json good = {{"enableShouldTerminateAfterLastWindowClosed", true},
                       {"enableSpecPublic", true},
                       {"userSpecPublic", "/site"},
                       {"enableHttpServer", true},
                       {"onlyBuildInServer", false},
                       {"serverPort", 8080},
                       {"startPage", "main.html"}};
    // Reference defaults, read with no configuration, for the optional boolean comparison below.
    const StartupSettings defaults = StartupSettings::read(nullptr, identity);
    for (const auto& [key, value] : wrong) {
        // Start from the all-good configuration and overwrite only the one key under test.
        json appEx = good;
        appEx[key] = value;
        oriole::testing::LogCapture log;
        const auto s = StartupSettings::read(&appEx, identity);
        const std::string k = key;
        // This field is an optional<bool>: when broken it must equal the default from a null read,
        // and otherwise true.
        EXPECT_EQ(s.enableShouldTerminateAfterLastWindowClosed,
                  k == "enableShouldTerminateAfterLastWindowClosed"
                      ? defaults.enableShouldTerminateAfterLastWindowClosed
                      : std::optional<bool>(true));
        EXPECT_EQ(s.enableSpecPublic, k != "enableSpecPublic") << key;
        EXPECT_EQ(s.userSpecPublic, k == "userSpecPublic" ? "" : "/site") << key;
        EXPECT_EQ(s.enableHttpServer, k != "enableHttpServer") << key;
        // The good value here is false, so a broken key shows up as the default true.
        EXPECT_EQ(s.onlyBuildInServer, k == "onlyBuildInServer") << key;
        EXPECT_EQ(s.serverPort, k == "serverPort" ? 0 : 8080) << key;
        EXPECT_EQ(s.startPage,
                  k == "startPage" ? std::nullopt : std::optional<std::string>("main.html"))
            << key;
        // The single line must begin with the key and the JSON type name, such as "serverPort of
        // type array", and must end with the default notice.
        ASSERT_EQ(log.lines().size(), 1u) << key;
        EXPECT_TRUE(log.lines()[0].starts_with(k + " of type " + value.type_name()))
            << log.lines()[0];
        EXPECT_TRUE(log.lines()[0].ends_with("; the default applies")) << log.lines()[0];
    }
}

TEST(StartPage, EveryModeAndUserSpecPublicCase) {
    // The first test answers true only for "/dir" and the second only for "/file.html". The cases
    // treat "/dir" as a directory and "/file.html" as a file, and everything else as missing.
    const FileTests tests{[](const std::string& p) { return p == "/dir"; },
                          [](const std::string& p) { return p == "/file.html"; }};
    struct Case {
        const char* name;
        std::optional<std::string> startPage;
        bool enableSpecPublic;
        std::string userSpecPublic;
        // ExternalServer formats the port into the start page ("%hu" becomes 4321, "%%" becomes
        // "%"), while NoServer keeps "%hu" literally. userSpecPublic counts only when
        // enableSpecPublic is set. A directory prefixes the start page or public/index.html, a
        // file replaces it, and http, https and file URLs are used as they are. A missing path
        // falls back to the start page, and an ftp URL is ignored.
        StartMode mode;
        std::string expected;
    } cases[] = {
        {"default page", std::nullopt, false, "", StartMode::NoServer, "public/index.html"},
        {"start page", "web/main.html", false, "", StartMode::NoServer, "web/main.html"},
        {"external formats port", "http://127.0.0.1:%hu/x?q=100%%", false, "",
         StartMode::ExternalServer, "http://127.0.0.1:4321/x?q=100%"},
        {"external without start page", std::nullopt, false, "", StartMode::ExternalServer,
         "public/index.html"},
        {"no-server keeps %hu", "a%hu.html", false, "", StartMode::NoServer, "a%hu.html"},
        {"userSpecPublic disabled", std::nullopt, false, "/dir", StartMode::NoServer,
         "public/index.html"},
        {"userSpecPublic directory", std::nullopt, true, "/dir", StartMode::NoServer,
         "/dir/public/index.html"},
        {"userSpecPublic directory + start page", "main.html", true, "/dir", StartMode::NoServer,
         "/dir/main.html"},
        {"userSpecPublic file", "main.html", true, "/file.html", StartMode::NoServer, "/file.html"},
        {"userSpecPublic http", std::nullopt, true, "http://h/p", StartMode::NoServer,
         "http://h/p"},
        {"userSpecPublic https", std::nullopt, true, "https://h/p", StartMode::NoServer,
         "https://h/p"},
        {"userSpecPublic file url", std::nullopt, true, "file:///p", StartMode::NoServer,
         "file:///p"},
        {"userSpecPublic missing", "main.html", true, "/nowhere", StartMode::NoServer, "main.html"},
        {"userSpecPublic ftp ignored", std::nullopt, true, "ftp://h/p", StartMode::NoServer,
         "public/index.html"},
    };
    for (const auto& c : cases) {
        // Fresh settings with only these three fields set; the port is 4321 in every case.
        StartupSettings s;
        s.startPage = c.startPage;
        s.enableSpecPublic = c.enableSpecPublic;
        s.userSpecPublic = c.userSpecPublic;
        EXPECT_EQ(chooseStartPage(s, c.mode, 4321, tests), c.expected) << c.name;
    }
}

TEST(StartPage, PortFormattingNeverReadsMoreThanOneArgument) {
    // Only the first conversion receives the port; later ones, including "%s", "%n" and a trailing
    // "%", are copied literally. "%d" shows that the first conversion takes the port even when it
    // is not "%hu".
    EXPECT_EQ(formatWithPort("%hu-%hu-%s-%n-%", 80), "80-%hu-%s-%n-%");
    EXPECT_EQ(formatWithPort("%d", 1), "1");
    EXPECT_EQ(builtInServerURL(8080), "http://localhost:8080/index.html");
}

// The exact texts are compared as C strings, one per mode.
TEST(StartMode, LogLinesAreExact) {
    EXPECT_STREQ(startModeLogLine(StartMode::BuiltInServer),
                 "[0x0001] 启动带有http://localhost:端口的服务器地址!");
    EXPECT_STREQ(startModeLogLine(StartMode::ExternalServer),
                 "[0x0002] 使用外部的HttpServer, 引用启动网页地址不变");
    EXPECT_STREQ(startModeLogLine(StartMode::NoServer), "[0x0003] 不使用HttpServer");
}

TEST(ValueConv, BooleanAndNumberReadings) {
    using nlohmann::json;
    // Texts read as booleans by their words or numbers: "YES" and "true" are true, while "no", "0"
    // and "" are false. A text's integer is its leading number after any spaces, so " 12abc" gives
    // 12 and "true" gives 0. Fractions are cut toward zero (2.7 gives 2, -2.7 gives -2).
    struct Case {
        json value;
        bool asBool;
        std::int64_t asInt;
    } cases[] = {{true, true, 1},
                 {0, false, 0},
                 {2.7, true, 2},
                 {"YES", true, 0},
                 {"no", false, 0},
                 {" 12abc", true, 12},
                 {"0", false, 0},
                 {"true", true, 0},
                 {"-3", true, -3},
                 {"", false, 0},
                 // Beyond the integer range a number stays at its end.
                 {1e308, true, INT64_MAX},
                 {-1e308, true, INT64_MIN},
                 {-2.7, true, -2}};
    for (const auto& c : cases) {
        EXPECT_EQ(boolValue(c.value), c.asBool) << c.value;
        EXPECT_EQ(integerValue(c.value), c.asInt) << c.value;
    }
    // Arrays, objects and null have no boolean or integer reading and throw BadValue.
    for (const json& bad : {json::array(), json::object(), json(nullptr)}) {
        EXPECT_THROW(boolValue(bad), BadValue) << bad;
        EXPECT_THROW(integerValue(bad), BadValue) << bad;
    }
    // arrayElement throws on a value that is not an array and on an index past the end (index 1 of
    // a one-element array).
    EXPECT_THROW(arrayElement(json("800"), 0), BadValue);
    EXPECT_THROW(arrayElement(json::array({1}), 1), BadValue);
}

}  // namespace
}  // namespace oriole
