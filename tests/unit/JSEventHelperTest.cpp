/*
 * Checks the exact script text that JSEventHelper builds for plain, data and detail events, and
 * how triggerEvent hands those scripts to a RecordingTarget. Data and detail events reach the
 * target during the call itself. Plain events go through the main queue and appear only once the
 * main loop runs, in posting order, even when a worker thread posted them. The fixture marks the
 * test thread as main before each test, so the queue and isMainThread both treat it as the main
 * thread.
 */
#include "ScriptTestSupport.h"
#include "core/runtime/MainQueue.h"
#include "core/script/JSEventHelper.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace oriole {
namespace {

using nlohmann::json;
using testing::RecordingTarget;
using testing::runMainLoopUntil;

class JSEventHelperTest : public ::testing::Test {
  protected:
    // Must run before any trigger, so that queued plain events run on this thread and
    // evaluatedOffMainThread stays false.
    void SetUp() override { MainQueue::markMainThread(); }
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

// Expected scripts are compared byte for byte, so every space, including the doubled one before
// e.data, is part of the template.
constexpr const char* kPlain =
    "var e = document.createEvent('Events'); e.initEvent('orientationchange', true, false); "
    "document.dispatchEvent(e); ";
constexpr const char* kData =
    "var e = document.createEvent('Events'); e.initEvent('wake', true, false);  "
    "e.data={\"a\":1,\"b\":\"x/y\"}; window.dispatchEvent(e); ";
constexpr const char* kDetail =
    "var e = new CustomEvent('note', { 'detail': decodeURIComponent(\"say%20%22hi%22%20100%25\") "
    "}); document.dispatchEvent(e); ";

TEST_F(JSEventHelperTest, TemplatesAreExact) {
    EXPECT_EQ(JSEventHelper::plainEventScript("orientationchange", "document"), kPlain);
    // The object is built with "b" before "a", yet kData has "a" first, because nlohmann objects
    // keep their keys sorted; the slash in "x/y" stays unescaped.
    EXPECT_EQ(JSEventHelper::dataEventScript("wake", {{"b", "x/y"}, {"a", 1}}, "window"), kData);
    EXPECT_EQ(JSEventHelper::detailEventScript("note", "say \"hi\" 100%", "document"), kDetail);
    // Null data is written as "(null)" in parentheses rather than as a JSON literal.
    EXPECT_EQ(JSEventHelper::dataEventScript("e", nullptr, "document"),
              "var e = document.createEvent('Events'); e.initEvent('e', true, false);  "
              "e.data=(null); document.dispatchEvent(e); ");
}

TEST_F(JSEventHelperTest, DataAndDetailEventsAreEvaluatedAtOnce) {
    // The payload (WithArgs or ForDetail) and the ForObject receiver are both optional; without
    // ForObject the script dispatches on "document", as the expected texts below show.
    JSEventHelper::triggerEvent("wake", JSEventHelper::WithArgs{{{"a", 1}, {"b", "x/y"}}},
                                JSEventHelper::ForObject{"window"}, target);
    JSEventHelper::triggerEvent("note", JSEventHelper::ForDetail{"say \"hi\" 100%"}, target);
    JSEventHelper::triggerEvent("d", JSEventHelper::WithArgs{json::object()}, target);
    JSEventHelper::triggerEvent("c", JSEventHelper::ForDetail{""}, JSEventHelper::ForObject{"w"},
                                target);
    // No main loop has run, yet all four scripts are already recorded, so data and detail events
    // are evaluated during triggerEvent.
    EXPECT_EQ(target->scripts(),
              (std::vector<std::string>{
                  kData, kDetail, JSEventHelper::dataEventScript("d", json::object(), "document"),
                  JSEventHelper::detailEventScript("c", "", "w")}));
}

TEST_F(JSEventHelperTest, PlainEventsPassThroughTheQueuesInOrder) {
    JSEventHelper::triggerEvent("orientationchange", target);
    EXPECT_EQ(target->count(), 0u);  // never before the current main-thread work ends
    // Twenty events are posted from another thread, after the one posted on the main thread; join
    // makes sure all of them are queued before the loop runs.
    std::thread([&] {
        for (int i = 0; i < 20; ++i)
            JSEventHelper::triggerEvent("e" + std::to_string(i), JSEventHelper::ForObject{"window"},
                                        target);
    }).join();
    // 21 is the main-thread event plus the 20 from the worker.
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 21; }));
    const auto scripts = target->scripts();
    EXPECT_EQ(scripts[0], kPlain);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scripts[i + 1],
                  JSEventHelper::plainEventScript("e" + std::to_string(i), "window"));
    EXPECT_FALSE(target->evaluatedOffMainThread());
}

TEST_F(JSEventHelperTest, DetailEscapingDecodesBackAndStaysInsideTheQuotes) {
    // Each pair is raw text and its expected escape: letters, digits and the punctuation in the
    // first and last cases pass unchanged, while other bytes become %XX of their UTF-8 encoding,
    // so é becomes the two escapes %C3%A9.
    const std::pair<std::string, std::string> cases[] = {
        {"plain-text_1.2~", "plain-text_1.2~"},
        {"a\"b%c", "a%22b%25c"},
        {"a b\nc\\d", "a%20b%0Ac%5Cd"},
        {"é\u2028", "%C3%A9%E2%80%A8"},
        {"<>[]{}|^`", "%3C%3E%5B%5D%7B%7D%7C%5E%60"},
        {"!#$&'()*+,/:;=?@", "!#$&'()*+,/:;=?@"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(JSEventHelper::escapeDetail(text), escaped);
        // g_uri_unescape_string returns a newly allocated string that must be released with
        // g_free; it must give back the original text exactly.
        gchar* decoded = g_uri_unescape_string(escaped.c_str(), nullptr);
        EXPECT_EQ(std::string(decoded), text);
        g_free(decoded);
    }
}

}  // namespace
}  // namespace oriole
