/*
 * Tests the task queues. runOnMain queues work for the main loop in FIFO order, never runs it at
 * once even on the main thread, and logs a thrown exception without stopping later tasks.
 * runInBackground and runHighPriority run their tasks off the main thread, and high-priority tasks
 * are expected to run in submission order. isMainThread is true only on the thread that called
 * markMainThread.
 */
#include "ScriptTestSupport.h"
#include "core/runtime/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace oriole {
namespace {

using testing::LogCapture;
using testing::runMainLoopUntil;

class MainQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::markMainThread(); }
};

TEST_F(MainQueueTest, MainQueueIsFifoAndSurvivesThrowingTasks) {
    LogCapture log;
    std::vector<int> order;
    runOnMain([&] { order.push_back(1); });
    // The exception is logged as "boom", and tasks 2 and 3 still run after it.
    runOnMain([] { throw std::runtime_error("boom"); });
    runOnMain([&] {
        order.push_back(2);
        runOnMain([&] { order.push_back(4); });  // queued behind 3
    });
    runOnMain([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());  // never at once, even from the main thread
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(log.contains("boom"));
}

TEST_F(MainQueueTest, BackgroundQueuesRunOffTheMainThread) {
    LogCapture log;
    std::atomic<bool> mainSeen{false};
    std::mutex mutex;
    std::vector<int> high;
    std::atomic<int> done{0};
    // Each pass submits one task to each queue, so done reaches 100 when all have finished.
    for (int i = 0; i < 50; ++i) {
        runInBackground([&] {
            if (isMainThread()) mainSeen = true;
            ++done;
        });
        runHighPriority([&, i] {
            if (isMainThread()) mainSeen = true;
            std::lock_guard lock(mutex);
            high.push_back(i);
            ++done;
        });
    }
    // A throwing background task must be logged too, which the wait below checks.
    runInBackground([] { throw std::runtime_error("ignored"); });
    ASSERT_TRUE(runMainLoopUntil([&] { return done == 100 && log.contains("ignored"); }));
    EXPECT_FALSE(mainSeen);
    std::lock_guard lock(mutex);
    // The mutex guards the vector against the tasks that filled it; high-priority tasks must have
    // run in order 0 to 49.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(high[i], i);
}

TEST_F(MainQueueTest, MainThreadIsTheMarkedOne) {
    EXPECT_TRUE(isMainThread());
    bool worker = true;
    // A worker thread is never the marked main thread.
    std::thread([&] { worker = isMainThread(); }).join();
    EXPECT_FALSE(worker);
}

}  // namespace
}  // namespace oriole
