#include "ScriptTestSupport.h"
#include "core/MainQueue.h"
#include "core/UtilTool.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::RecordingTarget;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

class UtilToolTest : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::markMainThread(); }
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

TEST_F(UtilToolTest, CallTextOnTheMainThreadIsEvaluatedBeforeReturning) {
    struct Case {
        std::string name;
        json argument;
        std::string text;
    };
    const Case cases[] = {
        {"onDone", {{"success", true}}, R"(onDone({"success":true});)"},
        {"onDone",
         {{"success", true}, {"path", "/tmp/a b/ü"}},
         R"(onDone({"path":"/tmp/a b/ü","success":true});)"},
        {"onDone", "abc", R"(onDone("abc");)"},
        {"onDone", nullptr, "onDone(null);"},
        {"app.results[2]", json::array({1, 2.5, false}), "app.results[2]([1,2.5,false]);"},
        // No JSON form: the callback still runs, with null.
        {"onDone", {{"when", {{"$date", 1000}}}}, "onDone(null);"},
        {"onDone", json::binary({1, 2}), "onDone(null);"},
    };
    for (const auto& c : cases) {
        const auto before = target->count();
        UtilTool::EvalJsWithWebView(target, c.name, c.argument);
        ASSERT_EQ(target->count(), before + 1) << c.text;
        EXPECT_EQ(target->scripts().back(), c.text);
    }
}

TEST_F(UtilToolTest, EmptyNameOrNoWebViewEvaluatesAndLogsNothing) {
    LogCapture log;
    UtilTool::EvalJsWithWebView(target, "", {{"success", true}});
    UtilTool::EvalJsWithWebViewNormal(target, "", {{"success", true}});
    UtilTool::EvalJsWithWebViewOpt(target, "", {{"success", true}});
    UtilTool::EvalJsWithWebView({}, "onDone", {{"success", true}});
    std::thread([&] { UtilTool::EvalJsWithWebView(target, "", 1); }).join();
    runMainLoopFor(50);
    EXPECT_EQ(target->count(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(UtilToolTest, ArgumentIsAlwaysSerialiserOutput) {
    const json nasty = {
        {"text", "a\"b\\c'd</script><!--\u2028\u2029\n\r\t\x01"},
        {"list", {"\"", "\\", "\u2028", "});alert(1);//"}},
        {"\u2028key\"", nullptr},
    };
    for (const json& argument : {nasty, json(nasty["text"]), json(nasty["list"])}) {
        UtilTool::EvalJsWithWebView(target, "cb", argument);
        const std::string text = target->scripts().back();
        ASSERT_TRUE(text.starts_with("cb(") && text.ends_with(");")) << text;
        const std::string literal = text.substr(3, text.size() - 5);
        EXPECT_EQ(literal, UtilTool::argumentsAsJSON(argument));
        EXPECT_EQ(json::parse(literal), argument) << literal;
        EXPECT_EQ(literal.find('\n'), std::string::npos);
    }
}

TEST_F(UtilToolTest, CallsFromAWorkerRunOnTheMainThreadInOrder) {
    constexpr int kCalls = 10000;
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) UtilTool::EvalJsWithWebView(target, "cb", i);
    });
    worker.join();
    EXPECT_EQ(target->count(), 0u);  // queued, not run on the worker
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() >= kCalls; }));
    const auto scripts = target->scripts();
    ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(scripts[i], "cb(" + std::to_string(i) + ");");
    EXPECT_FALSE(target->evaluatedOffMainThread());
}

TEST_F(UtilToolTest, EvaluationIntoAnExpiredWebViewIsANoOp) {
    struct CountingTarget : ScriptTarget {
        std::shared_ptr<std::atomic<int>> evaluated = std::make_shared<std::atomic<int>>(0);
        void evaluateScript(const std::string&) override { ++*evaluated; }
    };
    auto view = std::make_shared<CountingTarget>();
    const auto evaluated = view->evaluated;
    std::weak_ptr<ScriptTarget> weak = view;
    std::thread([&] { UtilTool::EvalJsWithWebView(weak, "cb", 1); }).join();  // queued alive
    view.reset();
    UtilTool::EvalJsWithWebView(weak, "cb", 2);
    UtilTool::EvalJsWithWebViewNormal(weak, "cb", 3);
    UtilTool::EvalJsWithWebViewOpt(weak, "cb", 4);
    runMainLoopFor(100);
    EXPECT_EQ(*evaluated, 0);
}

TEST_F(UtilToolTest, NormalEvaluatesAtOnceAndLogs) {
    LogCapture log;
    UtilTool::EvalJsWithWebViewNormal(target, "onDone", "abc");
    EXPECT_EQ(target->scripts(), std::vector<std::string>{R"(onDone("abc");)"});
    EXPECT_TRUE(
        log.contains("jsString = [\nonDone(\"abc\"); \n]+[UtilTool "
                     "EvalJsWithWebViewNormal:callbackFunc:paramsDic:] [Line 157] "));
}

TEST_F(UtilToolTest, OptEvaluatesOnTheMainThreadInTheSharedInstancesWebView) {
    LogCapture log;
    UtilTool::EvalJsWithWebViewOpt(target, "onDone", {{"n", 1}});
    EXPECT_EQ(target->count(), 0u);
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 1; }));
    EXPECT_EQ(target->scripts().front(), R"(onDone({"n":1});)");
    EXPECT_FALSE(target->evaluatedOffMainThread());
    EXPECT_EQ(UtilTool::instance().refWebView().lock(), target);
    EXPECT_TRUE(UtilTool::instance().jsStringList.empty());
    EXPECT_TRUE(log.contains("jsString = [\nonDone({\"n\":1}); \n]"));
}

TEST_F(UtilToolTest, FileSizeStrings) {
    struct Case {
        std::uint64_t size;
        bool si;
        const char* text;
    };
    const Case cases[] = {
        {1024, false, "1.0KB"},
        {1048576, false, "1024.0KB"},
        {1048577, false, "1.0MB"},
        {0, false, "0.1KB"},
        {0, true, "0.1KB"},
        {500, false, "0.5KB"},
        {500, true, "0.5KB"},
        {1500000, true, "1.5MB"},
        {std::numeric_limits<std::uint64_t>::max(), false, "16.0EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTool::getFileSizeString(c.size, c.si), c.text) << c.size << " " << c.si;
}

TEST_F(UtilToolTest, ValidJSONObjects) {
    const std::pair<json, bool> cases[] = {
        {json::object(), true},
        {json::array({1, "a", nullptr, {{"k", false}}}), true},
        {"text", false},
        {42, false},
        {nullptr, false},
        {json::array({{{"$date", 1}}}), false},
        {{{"data", json::binary({1})}}, false},
        {json::array({std::nan("")}), false},
        {json::array({std::string("\xff")}), false},
    };
    for (const auto& [value, valid] : cases)
        EXPECT_EQ(UtilTool::isValidJSONObject(value), valid)
            << value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST_F(UtilToolTest, ArchivesRoundTripValueGraphs) {
    const json graph = json::array({
        nullptr,
        true,
        -5,
        std::numeric_limits<std::uint64_t>::max(),
        2.5,
        "text ü",
        std::string("not utf-8 \xff"),
        {{"$date", 1700000000000.0}},
        json::binary({0, 1, 255}),
        {{"nested", {{"list", json::array()}, {"", json::object()}}}},
    });
    const auto data = UtilTool::NSArray2NSData(graph);
    ASSERT_FALSE(data.empty());
    const auto back = UtilTool::NSData2NSArray(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, graph);

    for (const auto& junk : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3},
                             std::vector<std::uint8_t>(data.begin(), data.end() - 3)})
        EXPECT_FALSE(UtilTool::NSData2NSArray(junk));
}

TEST_F(UtilToolTest, TimeStampIsAbsoluteTimeInSeconds) {
    json dictionary = {{"a", 1}};
    UtilTool::addTimeStampKeyValue(dictionary);
    ASSERT_TRUE(dictionary["timestramp"].is_number_float());
    const double expected = static_cast<double>(g_get_real_time()) / 1e6 - 978307200.0;
    EXPECT_NEAR(dictionary["timestramp"].get<double>(), expected, 5.0);
    EXPECT_EQ(dictionary["a"], 1);
}

TEST_F(UtilToolTest, RunInBackgroundRunsOffTheMainThread) {
    std::atomic<int> state{0};
    UtilTool::runInBackground([&] { state = isMainThread() ? 1 : 2; });
    ASSERT_TRUE(runMainLoopUntil([&] { return state != 0; }));
    EXPECT_EQ(state, 2);
}

}  // namespace
}  // namespace oriole
