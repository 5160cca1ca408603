/*
 * Exercises UtilTool's three ways of evaluating "name(argument);" in a web view:
 * EvalJsWithWebView, EvalJsWithWebViewNormal and EvalJsWithWebViewOpt. The tests cover the exact
 * script text, evaluation on the main thread, queuing from worker threads in order, and views that
 * have expired. They also cover file size texts, JSON validity, binary property list archives
 * checked against libplist itself, time stamps, and runInBackground. The runMainLoop helpers drain
 * work queued for the main thread.
 */
#include "ScriptTestSupport.h"
#include "core/UtilTool.h"
#include "core/files/SizeText.h"
#include "core/runtime/MainQueue.h"
#include "core/script/Archive.h"
#include "core/script/JsonText.h"
#include "core/script/TimeStamp.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::RecordingTarget;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

class UtilToolTest : public ::testing::Test {
  protected:
    // Marks the test thread as the main thread, so calls from it count as main-thread calls and
    // calls from a std::thread are queued.
    void SetUp() override { MainQueue::markMainThread(); }
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

// On the main thread the script runs before the call returns. The argument is serialised with
// sorted keys ("path" before "success"), and the name may be any expression. An argument with no
// JSON form, such as a date marker or binary data, makes the whole argument null.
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
        // Each call must add exactly one script.
        const auto before = target->count();
        UtilTool::EvalJsWithWebView(target, c.name, c.argument);
        ASSERT_EQ(target->count(), before + 1) << c.text;
        EXPECT_EQ(target->scripts().back(), c.text);
    }
}

TEST_F(UtilToolTest, EmptyNameOrNoWebViewEvaluatesAndLogsNothing) {
    LogCapture log;
    // An empty name and an empty weak pointer are refused by all three variants without logging.
    // The worker call and the 50 ms of loop show that nothing was queued either.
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
    // Quotes, backslashes, a closing script tag, U+2028 and U+2029, control characters, and text
    // that would end the call early if it were copied raw.
    const json nasty = {
        {"text", "a\"b\\c'd</script><!--\u2028\u2029\n\r\t\x01"},
        {"list", {"\"", "\\", "\u2028", "});alert(1);//"}},
        {"\u2028key\"", nullptr},
    };
    for (const json& argument : {nasty, json(nasty["text"]), json(nasty["list"])}) {
        UtilTool::EvalJsWithWebView(target, "cb", argument);
        const std::string text = target->scripts().back();
        ASSERT_TRUE(text.starts_with("cb(") && text.ends_with(");")) << text;
        // Strip "cb(" (3 characters) and ");" (2 characters), leaving just the argument literal.
        const std::string literal = text.substr(3, text.size() - 5);
        // The literal is exactly argumentsAsJSON's output, parses back to the same value, and
        // holds no raw newline.
        EXPECT_EQ(literal, UtilTool::argumentsAsJSON(argument));
        EXPECT_EQ(json::parse(literal), argument) << literal;
        EXPECT_EQ(literal.find('\n'), std::string::npos);
    }
}

TEST_F(UtilToolTest, CallsFromAWorkerRunOnTheMainThreadInOrder) {
    // 10000 calls from one worker: none runs on the worker, and all then run on the main loop in
    // the order they were made.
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
    // The counter lives in a shared atomic, so it can still be read after the view is destroyed.
    struct CountingTarget : ScriptTarget {
        std::shared_ptr<std::atomic<int>> evaluated = std::make_shared<std::atomic<int>>(0);
        void evaluateScript(const std::string&) override { ++*evaluated; }
    };
    auto view = std::make_shared<CountingTarget>();
    const auto evaluated = view->evaluated;
    std::weak_ptr<ScriptTarget> weak = view;
    // Queued while the view is alive, but run only after it is gone; the expired weak pointer must
    // stop the evaluation.
    std::thread([&] { UtilTool::EvalJsWithWebView(weak, "cb", 1); }).join();  // queued alive
    view.reset();
    // Direct calls with the expired view, for every variant.
    UtilTool::EvalJsWithWebView(weak, "cb", 2);
    UtilTool::EvalJsWithWebViewNormal(weak, "cb", 3);
    UtilTool::EvalJsWithWebViewOpt(weak, "cb", 4);
    runMainLoopFor(100);
    EXPECT_EQ(*evaluated, 0);
}

TEST_F(UtilToolTest, NormalEvaluatesAtOnceAndLogs) {
    LogCapture log;
    // Normal runs at once and logs the script inside the "jsString = [...]" wrapper, followed by
    // its method tag.
    UtilTool::EvalJsWithWebViewNormal(target, "onDone", "abc");
    EXPECT_EQ(target->scripts(), std::vector<std::string>{R"(onDone("abc");)"});
    EXPECT_TRUE(
        log.contains("jsString = [\nonDone(\"abc\"); \n]+[UtilTool "
                     "EvalJsWithWebViewNormal:callbackFunc:paramsDic:] [Line 157] "));
}

TEST_F(UtilToolTest, OptEvaluatesOnTheMainThreadInTheSharedInstancesWebView) {
    LogCapture log;
    // Opt queues even when called on the main thread: nothing has run right after the call. The
    // shared instance then remembers the view, and its jsStringList is empty once the script has
    // run.
    UtilTool::EvalJsWithWebViewOpt(target, "onDone", {{"n", 1}});
    EXPECT_EQ(target->count(), 0u);
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 1; }));
    EXPECT_EQ(target->scripts().front(), R"(onDone({"n":1});)");
    EXPECT_FALSE(target->evaluatedOffMainThread());
    EXPECT_EQ(UtilTool::instance().refWebView().lock(), target);
    EXPECT_TRUE(UtilTool::instance().jsStringList.empty());
    EXPECT_TRUE(log.contains("jsString = [\nonDone({\"n\":1}); \n]"));
}

TEST_F(UtilToolTest, ConcurrentOptCallsEachEvaluateInTheirOwnWebView) {
    // 40 threads alternate between two views through the one shared instance. Odd i goes to
    // `other` and even i to `target`, and no script may land in the wrong view.
    const auto other = std::make_shared<RecordingTarget>();
    constexpr int kCalls = 40;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCalls; ++i)
        callers.emplace_back([&, i] {
            UtilTool::EvalJsWithWebViewOpt(i % 2 ? std::weak_ptr<ScriptTarget>(other) : target,
                                           i % 2 ? "inOther" : "inTarget", i);
        });
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() + other->count() == kCalls; }));
    EXPECT_EQ(target->count(), kCalls / 2u);
    for (const auto& script : target->scripts())
        EXPECT_TRUE(script.starts_with("inTarget(")) << script;
    for (const auto& script : other->scripts())
        EXPECT_TRUE(script.starts_with("inOther(")) << script;
}

TEST_F(UtilToolTest, FileSizeStrings) {
    struct Case {
        std::uint64_t size;
        bool si;
        const char* text;
    };
    // The binary mode steps by 1024: 1048576 is still "1024.0KB" and one byte more becomes
    // "1.0MB". Zero shows as "0.1KB", the si mode steps by 1000 (1500000 gives "1.5MB"), and the
    // largest uint64 is 2^64 / 2^60, so "16.0EB".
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
        EXPECT_EQ(files::fileSizeString(c.size, c.si), c.text) << c.size << " " << c.si;
}

TEST_F(UtilToolTest, ValidJSONObjects) {
    // Only an object or an array at the top counts as valid. Date markers, binary data, NaN, or
    // text that is not UTF-8 anywhere inside make it invalid.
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
        EXPECT_EQ(isValidJSONObject(value), valid)
            << value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST_F(UtilToolTest, ArchivesRoundTripValueGraphs) {
    // One value of each supported kind, including the largest uint64, non-UTF-8 text, a date
    // marker, binary data, empty containers and an empty key.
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
    const auto data = archiveList(graph);
    ASSERT_FALSE(data.empty());
    const auto back = unarchiveList(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, graph);

    // Empty input, three stray bytes, and an archive missing its last three bytes all unarchive to
    // nothing.
    for (const auto& junk : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3},
                             std::vector<std::uint8_t>(data.begin(), data.end() - 3)})
        EXPECT_FALSE(unarchiveList(junk));
}

// Plist owns a libplist tree and releases it with plist_free.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// root stays null if the bytes do not parse, which leaves the Plist empty.
Plist parsePlist(const std::vector<std::uint8_t>& bytes) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::uint32_t>(bytes.size()), &root);
    return Plist(root);
}

std::vector<std::uint8_t> writePlist(plist_t root) {
    char* raw = nullptr;
    std::uint32_t length = 0;
    // The bytes are copied out, and then libplist's own buffer is released with its matching free
    // function.
    plist_to_bin(root, &raw, &length);
    std::vector<std::uint8_t> bytes(raw, raw + length);
    plist_to_bin_free(raw);
    return bytes;
}

// Archives start with the 8-byte "bplist00" marker. Index 9, which is (1 << 53) + 1, must come
// back exact, beyond what a double can hold. Index 7 is INT64_MIN and index 17 keeps its
// milliseconds.
TEST_F(UtilToolTest, ArchivesAreBinaryPropertyListsThatRoundTrip) {
    const json graph = json::array({
        json::array({1, json::array(), json::array({"deep"})}),
        {{"name", "Oriole"}, {"nested", {{"k", json::array({false})}}}, {"empty", json::object()}},
        "",
        "plain",
        "ünïcödé 中文 😀",
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        (std::uint64_t{1} << 53) + 1,
        std::uint64_t{1} << 63,
        std::numeric_limits<std::uint64_t>::max(),
        0.1,
        -1e300,
        3.0,
        true,
        false,
        {{"$date", 1700000000123.0}},
        {{"$date", 978307200000.0}},
        {{"$date", 978307199500.0}},
        {{"$date", 0.0}},
        {{"$date", -86400001.0}},
        {{"$date", 7258118400000.0}},
        json::binary({}),
        json::binary({0, 1, 2, 254, 255}),
    });
    const auto data = archiveList(graph);
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "bplist00");
    const auto back = unarchiveList(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, graph);
    EXPECT_EQ((*back)[9].get<std::uint64_t>(), (std::uint64_t{1} << 53) + 1);
    EXPECT_EQ((*back)[7].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((*back)[17]["$date"].get<double>(), 1700000000123.0);
}

TEST_F(UtilToolTest, ArchivesHoldStandardPropertyListObjects) {
    const json graph = json::array({"text",
                                    -5,
                                    std::numeric_limits<std::uint64_t>::max(),
                                    2.5,
                                    true,
                                    {{"$date", 978307201500.0}},
                                    json::binary({7}),
                                    {{"k", "v"}}});
    // libplist reads the archive as a plain array of 8 typed nodes. The date 978307201500 ms minus
    // the 978307200000 ms that libplist dates count from leaves 1500 ms, which is 1 s and 500000
    // µs.
    const Plist root = parsePlist(archiveList(graph));
    ASSERT_TRUE(root);
    ASSERT_EQ(plist_get_node_type(root.get()), PLIST_ARRAY);
    ASSERT_EQ(plist_array_get_size(root.get()), 8u);
    const auto item = [&](std::uint32_t i) { return plist_array_get_item(root.get(), i); };
    EXPECT_EQ(plist_get_node_type(item(0)), PLIST_STRING);
    EXPECT_EQ(plist_string_val_compare(item(0), "text"), 0);
    std::uint64_t integer = 0;
    plist_get_uint_val(item(1), &integer);
    // -5 is stored as a 64-bit integer whose bits, read through the unsigned getter, cast back to
    // -5.
    EXPECT_EQ(static_cast<std::int64_t>(integer), -5);
    plist_get_uint_val(item(2), &integer);
    EXPECT_EQ(integer, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(plist_get_node_type(item(3)), PLIST_REAL);
    EXPECT_EQ(plist_bool_val_is_true(item(4)), 1);
    std::int32_t sec = 0, usec = 0;
    ASSERT_EQ(plist_get_node_type(item(5)), PLIST_DATE);
    plist_get_date_val(item(5), &sec, &usec);
    EXPECT_EQ(sec, 1);
    EXPECT_EQ(usec, 500000);
    EXPECT_EQ(plist_get_node_type(item(6)), PLIST_DATA);
    EXPECT_EQ(plist_get_node_type(item(7)), PLIST_DICT);

    // A list written by libplist itself reads back as native values.
    const Plist made(plist_new_array());
    plist_array_append_item(made.get(), plist_new_string("é"));
    plist_array_append_item(made.get(), plist_new_uint(42));
    // 2 s and 250000 µs after that same starting point reads back as 978307202250.0 ms.
    plist_array_append_item(made.get(), plist_new_date(2, 250000));
    plist_array_append_item(made.get(), plist_new_data("\x01\x02", 2));
    const auto read = unarchiveList(writePlist(made.get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, json::array({"é", 42, {{"$date", 978307202250.0}}, json::binary({1, 2})}));
}

TEST_F(UtilToolTest, ArchivesKeepAnyTextBytesAndRefuseWhatIsNoList) {
    // Texts with embedded NUL bytes, keys that are not UTF-8, and "$class" keys all come back
    // unchanged.
    const json graph = json::array({
        std::string("nul\0inside", 10),
        {{std::string("key \xfe", 5), 1}, {std::string("k\0", 2), "v"}, {"plain", nullptr}},
        {{"$class", nullptr}},
        {{"$class", 1}},
    });
    const auto data = archiveList(graph);
    ASSERT_FALSE(data.empty());
    const auto back = unarchiveList(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, graph);

    // Only a list can be archived, and any other value gives no bytes. A dictionary at the top, or
    // a list holding a UID, unarchives to nothing.
    EXPECT_TRUE(archiveList(json::object()).empty());
    EXPECT_TRUE(archiveList("text").empty());
    const Plist dictionary(plist_new_dict());
    EXPECT_FALSE(unarchiveList(writePlist(dictionary.get())));
    const Plist uid(plist_new_array());
    plist_array_append_item(uid.get(), plist_new_uid(7));
    EXPECT_FALSE(unarchiveList(writePlist(uid.get())));

    // Truncated and altered archives never crash.
    for (std::size_t size = 0; size < data.size(); ++size)
        EXPECT_FALSE(unarchiveList(std::vector<std::uint8_t>(data.begin(), data.begin() + size)));
    // Every shorter prefix has already failed above. Here every byte is flipped with three masks
    // and the result ignored: the call only has to return.
    for (std::size_t at = 0; at < data.size(); ++at)
        for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
            auto altered = data;
            altered[at] ^= flip;
            (void)unarchiveList(altered);
        }
}

TEST_F(UtilToolTest, TimeStampIsAbsoluteTimeInSeconds) {
    json dictionary = {{"a", 1}};
    // addTimeStamp adds the key "timestramp", spelled that way. Its value is float seconds: Unix
    // time minus 978307200, checked here within 5 s. The existing keys stay.
    addTimeStamp(dictionary);
    ASSERT_TRUE(dictionary["timestramp"].is_number_float());
    const double expected = static_cast<double>(g_get_real_time()) / 1e6 - 978307200.0;
    EXPECT_NEAR(dictionary["timestramp"].get<double>(), expected, 5.0);
    EXPECT_EQ(dictionary["a"], 1);
}

TEST_F(UtilToolTest, RunInBackgroundRunsOffTheMainThread) {
    std::atomic<int> state{0};
    // State 2 means the closure ran on a thread that is not the main one; the loop waits until it
    // has run.
    runInBackground([&] { state = isMainThread() ? 1 : 2; });
    ASSERT_TRUE(runMainLoopUntil([&] { return state != 0; }));
    EXPECT_EQ(state, 2);
}

}  // namespace
}  // namespace oriole
