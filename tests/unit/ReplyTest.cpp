/*
 * Checks how a Reply answers the page. A named callback becomes a script evaluated on a
 * RecordingTarget, and a ScriptFunction is posted with its arguments. A send made on the main
 * thread is expected to run at once. Sends from worker threads are expected to wait for the
 * default main loop and then arrive in the order they were sent. runMainLoopUntil drives that
 * loop, and both recording types note whether anything reached them off the main thread.
 */
#include "ScriptTestSupport.h"
#include "core/runtime/MainQueue.h"
#include "core/script/Reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace oriole {
namespace {

using testing::RecordingTarget;
using testing::runMainLoopUntil;

// Records calls and posts instead of running script, so the test can see which path a Reply took
// and on which thread.
class RecordingFunction : public ScriptFunction {
  public:
    bool isFunction() const override { return true; }
    std::optional<nlohmann::json> call(const std::vector<nlohmann::json>& args) override {
        calls.push_back(args);
        return nlohmann::json();
    }
    void post(const std::vector<nlohmann::json>& args) override {
        posted.push_back(args);
        // Once any post lands off the main thread, the flag stays true.
        postedOffMain = postedOffMain || !isMainThread();
    }
    ~RecordingFunction() override { *releasedOnMain = isMainThread(); }

    std::vector<std::vector<nlohmann::json>> calls, posted;
    bool postedOffMain = false;
    // Held through a shared_ptr so the test can still read it after the destructor has run.
    std::shared_ptr<bool> releasedOnMain = std::make_shared<bool>(false);
};

TEST(Reply, ANamedCallbackIsEvaluatedAtOnceOnTheMainThreadAndQueuedInOrderFromWorkers) {
    auto target = std::make_shared<RecordingTarget>();
    const Reply reply(target, "done");
    reply.send({{"a", "x\u2028y"}});
    ASSERT_EQ(target->scripts(), std::vector<std::string>{"done({\"a\":\"x\u2028y\"});"});

    // The lambda captures its own copy of reply, and join() ensures all 100 sends are made before
    // the main loop runs once.
    std::thread([reply] {
        for (int i = 0; i < 100; ++i) reply.send(i);
    }).join();
    EXPECT_EQ(target->count(), 1u);  // nothing runs off the main thread
    // 101 is the first send plus the 100 sent from the worker.
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 101; }));
    EXPECT_FALSE(target->evaluatedOffMainThread());
    const auto scripts = target->scripts();
    // Offset by one past the first script, so scripts[1] must be "done(0);" and scripts[100] must
    // be "done(99);".
    for (int i = 0; i < 100; ++i) EXPECT_EQ(scripts[i + 1], "done(" + std::to_string(i) + ");");
}

TEST(Reply, NothingIsAnsweredWithoutACallbackOrAPage) {
    auto target = std::make_shared<RecordingTarget>();
    Reply().send(1);
    Reply(target, "").send(1);
    EXPECT_TRUE(Reply().empty());
    // A null function counts as empty, just as a default Reply does.
    EXPECT_TRUE(Reply(std::shared_ptr<ScriptFunction>()).empty());
    std::weak_ptr<ScriptTarget> gone;
    {
        auto shortLived = std::make_shared<RecordingTarget>();
        gone = shortLived;
    }
    // The weak_ptr has expired by now, so sending must quietly do nothing.
    Reply(gone, "cb").send(1);  // the page went: no crash, nothing to record
    EXPECT_EQ(target->count(), 0u);
}

TEST(Reply, AFunctionIsPostedOnTheMainThreadAndReleasedThere) {
    auto function = std::make_shared<RecordingFunction>();
    auto* raw = function.get();
    const auto releasedOnMain = raw->releasedOnMain;
    // Held in an optional so the test can drop its own copy later with reset().
    std::optional<Reply> reply(Reply(std::move(function)));
    std::thread([copy = *reply] { copy.send({{"k", 1}}); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return raw->posted.size() == 1; }));
    const std::vector<nlohmann::json> expected{nlohmann::json{{"k", 1}}};
    EXPECT_EQ(raw->posted[0], expected);
    EXPECT_FALSE(raw->postedOffMain);
    // The function was posted, never called.
    EXPECT_TRUE(raw->calls.empty());  // an answer never waits for the page

    // The last copy dropped on a worker hands the function back to the main thread.
    std::thread([moved = std::move(*reply)] {}).join();
    reply.reset();
    // The destructor writes the flag, so it turns true only once the main loop runs the release
    // handed over from the worker.
    ASSERT_TRUE(runMainLoopUntil([&] { return *releasedOnMain; }));
}

}  // namespace
}  // namespace oriole
