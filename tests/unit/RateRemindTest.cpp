/*
 * Tests the rate-reminder rules over a DefaultsStore kept in a JSON file: whether reminding is
 * allowed, the query URL for the service, how its answer is read, the start counter, the alert's
 * texts and buttons, the stored choice, and which links may be opened. Stored keys carry the app
 * version. Each row works on its own store file and is checked by reading that file afresh.
 */
#include "UtilsTestSupport.h"
#include "core/rate/RateRemind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace oriole::rate {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class RateRemindTest : public ::testing::Test {
  protected:
    // root_ is a fresh scratch folder for each test, and keys_ are the keys for version "2.1".
    void SetUp() override { root_ = oriole::testing::makeScratchDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A fresh store file per call, so table rows never share state.
    std::unique_ptr<DefaultsStore> store(const json& values = json::object()) {
        auto made =
            std::make_unique<DefaultsStore>(root_ / std::to_string(++stores_) / "defaults.json");
        for (const auto& [key, value] : values.items()) made->set(key, value);
        // Written to disk at once so saved() already sees the starting values.
        made->synchronize();
        return made;
    }
    // What a second process would read from the same file.
    json saved(const DefaultsStore& s) { return DefaultsStore(s.file()).snapshot(); }

    fs::path root_;
    int stores_ = 0;
    const RateInfoKeys keys_ = RateInfoKeys::forVersion("2.1");
};

// Each key is the version, then "_RateInfo_", then the name, with the names spelled exactly as
// stored.
TEST_F(RateRemindTest, KeysCarryTheVersion) {
    EXPECT_EQ(keys_.runTimes, "2.1_RateInfo_runTimes");
    EXPECT_EQ(keys_.clickRate, "2.1_RateInfo_ClickRate");
    EXPECT_EQ(keys_.clickDontRemid, "2.1_RateInfo_ClickDontRemid");
}

// Reminding needs three things: the sandbox or a true kEnableInNoSandboxKey, a kCloseKey that is
// not true, and settings that are an object whose enableNativeRate reads true. "YES" reads true.
// false, an array, a missing key, no settings at all, or settings that are not an object refuse.
TEST_F(RateRemindTest, MayRemindOnlyWhenAllowedNotClosedAndEnabled) {
    const json on = {{"enableNativeRate", true}};
    struct Case {
        json stored;
        bool sandboxed;
        json appEx;  // null: no settings at all
        bool expected;
    } cases[] = {
        {{{kEnableInNoSandboxKey, true}}, false, on, true},
        {json::object(), true, on, true},  // the sandbox allows it by itself
        {json::object(), false, on, false},
        {{{kEnableInNoSandboxKey, false}}, false, on, false},
        {{{kEnableInNoSandboxKey, true}, {kCloseKey, true}}, false, on, false},
        {{{kEnableInNoSandboxKey, true}, {kCloseKey, false}}, false, on, true},
        {{{kEnableInNoSandboxKey, true}}, false, nullptr, false},
        {{{kEnableInNoSandboxKey, true}}, false, json::object(), false},
        {{{kEnableInNoSandboxKey, true}}, false, {{"enableNativeRate", false}}, false},
        {{{kEnableInNoSandboxKey, true}}, false, {{"enableNativeRate", "YES"}}, true},
        {{{kEnableInNoSandboxKey, true}},
         false,
         {{"enableNativeRate", {1}}},
         false},                                                            // wrong shape
        {{{kEnableInNoSandboxKey, true}}, false, json::array({1}), false},  // settings no object
    };
    for (const auto& c : cases) {
        auto s = store(c.stored);
        EXPECT_EQ(mayRemind(*s, c.sandboxed, c.appEx.is_null() ? nullptr : &c.appEx), c.expected)
            << c.stored << " sandboxed=" << c.sandboxed << " " << c.appEx;
    }
}

// Traced from the rows: the base loses its trailing slashes and keeps its own %20, while its bare
// space becomes %20. Each value is percent-escaped, including & # % + = ? / and parentheses.
// user_id, token and expire are empty in every row, and the time is written with six decimals. An
// empty base leaves a URL starting at "/services".
TEST_F(RateRemindTest, QueryURLHasThePathParametersAndEscapes) {
    struct Case {
        std::string base, name, version;
        double now;
        std::string expected;
    } cases[] = {
        {"http://127.0.0.1:8086", "E2E App", "1.0", 1700000000.5,
         "http://127.0.0.1:8086/services/get_enable_rate?appName=E2E%20App&version=1.0&app_name="
         "E2E%20App&user_id=&token=&expire=&_=1700000000.500000"},
        // Trailing slashes go; the base's own escapes stay; what a URL may not hold is escaped.
        {"https://svc.example/my api/v%201//", "Zoë", "2.0 beta", 0,
         "https://svc.example/my%20api/v%201/services/get_enable_rate?appName=Zo%C3%AB&version="
         "2.0%20beta&app_name=Zo%C3%AB&user_id=&token=&expire=&_=0.000000"},
        // Query delimiters inside a value stay inside it.
        {"http://h", "Tom & Jerry #1 100%+=?", "1/2", 1.25,
         "http://h/services/get_enable_rate?appName=Tom%20%26%20Jerry%20%231%20100%25%2B%3D%3F"
         "&version=1%2F2&app_name=Tom%20%26%20Jerry%20%231%20100%25%2B%3D%3F"
         "&user_id=&token=&expire=&_=1.250000"},
        {"", "A", "(null)", 2,
         "/services/get_enable_rate?appName=A&version=%28null%29&app_name=A"
         "&user_id=&token=&expire=&_=2.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(queryURL(c.base, c.name, c.version, c.now), c.expected) << c.name;
}

// The defaults are enableRate false, 90 seconds, 3 runs, no user close, empty texts and no review
// page. Text that is not a JSON object, including 100000 '[' characters, keeps all the defaults.
// Loose forms convert: "yes" to true, "12" to 12, 2.9 to 2 and 1 to true. Wrong shapes and a null
// ReviewURL keep the defaults.
TEST_F(RateRemindTest, AnswerKeysTakeTheirDefaultsWhenAbsentOrWrong) {
    struct Expected {
        bool enableRate;
        std::uint64_t secs, max;
        bool userClose;
        std::string message, faq;
        std::optional<std::string> review;
    };
    const Expected defaults{false, 90, 3, false, "", "", std::nullopt};
    struct Case {
        std::string text;
        Expected expected;
    } cases[] = {
        {"not json", defaults},
        {"", defaults},
        {"[1, 2]", defaults},
        {"\"text\"", defaults},
        {"{}", defaults},
        {std::string(100000, '['), defaults},  // far too deep: no parse, no crash
        {R"({"enableRate": true, "startRunningSecs": 5, "maxRunTimes": 0, "enableUserClose": true,
            "rateMessage": "Like it?", "FAQURL": "https://f.example/faq",
            "ReviewURL": "https://r.example/Review", "other": 1})",
         {true, 5, 0, true, "Like it?", "https://f.example/faq", "https://r.example/Review"}},
        // Loose forms read as the configuration reads them.
        {R"({"enableRate": "yes", "startRunningSecs": "12", "maxRunTimes": 2.9,
            "enableUserClose": 1, "ReviewURL": "x"})",
         {true, 12, 2, true, "", "", "x"}},
        // Wrong shapes keep the defaults; a null ReviewURL is none.
        {R"({"enableRate": [true], "startRunningSecs": {}, "maxRunTimes": [1],
            "enableUserClose": {}, "rateMessage": ["m"], "FAQURL": {}, "ReviewURL": null})",
         defaults},
    };
    for (const auto& c : cases) {
        const RateAnswer a = RateAnswer::parse(c.text);
        const Expected& e = c.expected;
        // Cut to 60 characters because one row is 100000 characters long.
        const std::string label = c.text.substr(0, 60);
        EXPECT_EQ(a.enableRate, e.enableRate) << label;
        EXPECT_EQ(a.startRunningSecs, e.secs) << label;
        EXPECT_EQ(a.maxRunTimes, e.max) << label;
        EXPECT_EQ(a.enableUserClose, e.userClose) << label;
        EXPECT_EQ(a.rateMessage, e.message) << label;
        EXPECT_EQ(a.FAQURL, e.faq) << label;
        EXPECT_EQ(a.ReviewURL, e.review) << label;
        EXPECT_TRUE(a.object.is_object()) << label;
    }
    // Keys the answer does not read, such as "k", stay in object unchanged.
    EXPECT_EQ(RateAnswer::parse(R"({"enableRate": true, "k": [1]})").object,
              json({{"enableRate", true}, {"k", {1}}}));
}

// Traced from the rows: every counted start adds one to the stored counter, and a start answers
// startRunningSecs only when the counter read before it is above maxRunTimes. With maxRunTimes 0,
// the first start reads 0 and answers nothing, and the next reads 1 and answers 1. With the
// default 3, the fifth start reads 4 and answers 90. An array counter reads as 0, "4" reads as 4,
// and UINT64_MAX stays put while still answering.
TEST_F(RateRemindTest, AlertIsDueOnceTheCounterPassedMaxRunTimes) {
    struct Case {
        std::string answer;
        json stored;  // the counter before the first start, or null
        std::vector<std::optional<std::uint64_t>> starts;  // what each start answers
        json counterAfter;
    } cases[] = {
        {R"({"enableRate": true, "ReviewURL": "u", "maxRunTimes": 0, "startRunningSecs": 1})",
         nullptr,
         {std::nullopt, 1, 1},
         3},
        // Defaults: the fifth start, 90 seconds in.
        {R"({"enableRate": true, "ReviewURL": "u"})",
         nullptr,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 90, 90},
         6},
        // Not enabled, or no review page: the start is not counted.
        {R"({"enableRate": false, "ReviewURL": "u", "maxRunTimes": 0})", 5, {std::nullopt}, 5},
        {R"({"enableRate": true, "maxRunTimes": 0})", nullptr, {std::nullopt}, nullptr},
        {"not json", 5, {std::nullopt}, 5},
        // An unreadable counter counts as none; a text counter reads as its number.
        {R"({"enableRate": true, "ReviewURL": "u", "maxRunTimes": 0})",
         json::array(),
         {std::nullopt, 90},
         2},
        {R"({"enableRate": true, "ReviewURL": "u", "maxRunTimes": 0})", "4", {90}, 5},
        // The counter stops at its largest value.
        {R"({"enableRate": true, "ReviewURL": "u"})", json(UINT64_MAX), {90}, json(UINT64_MAX)},
    };
    for (const auto& c : cases) {
        // A null row value leaves the counter key out of the store.
        auto s = store(c.stored.is_null() ? json::object() : json{{keys_.runTimes, c.stored}});
        const RateAnswer answer = RateAnswer::parse(c.answer);
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(countRun(*s, keys_, answer), c.starts[i]) << c.answer << " start " << i + 1;
        const json after = saved(*s);
        // A missing key compares as null, which is what the row without a ReviewURL expects.
        EXPECT_EQ(after.contains(keys_.runTimes) ? after[keys_.runTimes] : json(), c.counterAfter)
            << c.answer;
    }
}

// The title joins the app name and version. "Rate App" and "Remind Later" always come first, "FAQ"
// follows for a non-empty FAQURL, and "Don't remind" comes last when the user may close or "Rate
// App" was chosen before. A stored ClickDontRemid of true means no alert at all.
TEST_F(RateRemindTest, AlertTextsAndButtons) {
    const std::string title = "My App (Ver.2.1) Tip Info";
    const std::vector<std::string> plain = {"Rate App", "Remind Later"};
    struct Case {
        json answer;
        json stored;
        std::optional<std::string> message;  // nullopt: no alert
        std::vector<std::string> buttons;
    } cases[] = {
        {json::object(), json::object(), "Your evaluation, our motivation.", plain},
        {{{"rateMessage", "Five stars?"}}, json::object(), "Five stars?", plain},
        {{{"FAQURL", "https://f"}},
         json::object(),
         kDefaultRateMessage,
         {"Rate App", "Remind Later", "FAQ"}},
        {{{"FAQURL", ""}}, json::object(), kDefaultRateMessage, plain},
        {{{"enableUserClose", true}},
         json::object(),
         kDefaultRateMessage,
         {"Rate App", "Remind Later", "Don't remind"}},
        // After "Rate App", later alerts also offer "Don't remind".
        {{{"FAQURL", "https://f"}},
         {{"2.1_RateInfo_ClickRate", true}},
         kDefaultRateMessage,
         {"Rate App", "Remind Later", "FAQ", "Don't remind"}},
        {json::object(), {{"2.1_RateInfo_ClickDontRemid", true}}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto s = store(c.stored);
        const auto alert =
            prepareAlert(*s, keys_, RateAnswer::fromObject(c.answer), "My App", "2.1");
        // The choice flags exist from the first alert on.
        const json after = saved(*s);
        EXPECT_TRUE(after.contains(keys_.clickRate) && after.contains(keys_.clickDontRemid));
        ASSERT_EQ(alert.has_value(), c.message.has_value()) << c.answer;
        if (!alert) continue;
        EXPECT_EQ(alert->title, title);
        EXPECT_EQ(alert->message, *c.message);
        EXPECT_EQ(alert->informative, "");
        EXPECT_EQ(alert->buttons, c.buttons) << c.answer;
    }
    // With no flags stored, a single call writes both of them as false.
    auto fresh = store();
    prepareAlert(*fresh, keys_, RateAnswer{}, "A", "2.1");
    EXPECT_EQ(saved(*fresh), json({{keys_.clickRate, false}, {keys_.clickDontRemid, false}}));
}

// Indices follow the alert's button list: 0 to 3 give the four choices, and -1 or 4 give None.
// "Rate App" stores ClickRate true and answers the ReviewURL with its letter case kept. "FAQ"
// answers the FAQURL, and "Don't remind" stores ClickDontRemid true. The other choices answer
// nothing and change no flag.
TEST_F(RateRemindTest, ChosenButtonIsStoredAndNamesThePageToOpen) {
    const RateAnswer answer = RateAnswer::fromObject(
        {{"ReviewURL", "https://Store.Example/App/Review?id=7"}, {"FAQURL", "http://f.example/q"}});
    RateAlert alert;
    alert.buttons = {"Rate App", "Remind Later", "FAQ", "Don't remind"};
    struct Case {
        int index;
        RateChoice choice;
        std::optional<std::string> page;
        bool clickRate, clickDontRemid;
    } cases[] = {
        {0, RateChoice::RateApp, "https://Store.Example/App/Review?id=7", true, false},
        {1, RateChoice::RemindLater, std::nullopt, false, false},
        {2, RateChoice::FAQ, "http://f.example/q", false, false},
        {3, RateChoice::DontRemind, std::nullopt, false, true},
        {-1, RateChoice::None, std::nullopt, false, false},
        {4, RateChoice::None, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Both flags start false so every row can read them back.
        auto s = store({{keys_.clickRate, false}, {keys_.clickDontRemid, false}});
        EXPECT_EQ(choiceFor(alert, c.index), c.choice) << c.index;
        EXPECT_EQ(applyChoice(*s, keys_, answer, c.choice), c.page) << c.index;
        const json after = saved(*s);
        EXPECT_EQ(after[keys_.clickRate], c.clickRate) << c.index;
        EXPECT_EQ(after[keys_.clickDontRemid], c.clickDontRemid) << c.index;
    }
}

// http and https, in any letter case, open when a host follows and the rest has only valid escapes
// and no spaces, control characters or non-ASCII characters. mailto needs an address and a query
// without bare spaces. Every other scheme, a bare path and the empty string are refused.
TEST_F(RateRemindTest, OnlyWebPagesAndMailLinksFromTheServiceAreOpened) {
    struct Case {
        std::string url;
        bool opens;
    } cases[] = {
        {"https://store.example/app/review", true},
        {"HTTP://store.example/a%20b?x=1#top", true},
        {"mailto:help@example.com", true},
        {"MAILTO:help@example.com?subject=App%20FAQ", true},
        {"mailto:", false},
        {"mailto:?subject=x", false},
        {"mailto:help@example.com?subject=a b", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"data:text/plain;base64,eA==", false},
        {"apt:bash", false},
        {"/home/user/app.desktop", false},
        {"https://", false},
        {"https://store.example/a b", false},
        {"https://store.example/\n", false},
        {"https://store.example/%zz", false},
        {"https://store.example/é", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableLink(c.url), c.opens) << c.url;

    // "Rate App" with a page that is no web page is still remembered, but nothing opens.
    auto s = store();
    const RateAnswer answer = RateAnswer::fromObject({{"ReviewURL", "file:///bin/sh"}});
    EXPECT_EQ(applyChoice(*s, keys_, answer, RateChoice::RateApp), std::nullopt);
    EXPECT_EQ(saved(*s)[keys_.clickRate], true);
}

}  // namespace
}  // namespace oriole::rate
