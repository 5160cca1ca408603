/*
 * LibCallbackService subscribes to kPluginSendMessageAndInfoNotification on the given center for
 * as long as it lives. For a dictionary with a non-empty "passback" it evaluates "passback(data);"
 * on its own target, with data as compact JSON or null, and always on the main thread. A post from
 * a worker is delivered later through the main loop, while one made on the main thread is
 * evaluated before post returns. taskService evaluates the same form directly and skips an empty
 * callback name.
 */
#include "ScriptTestSupport.h"
#include "core/runtime/MainQueue.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/LibCallbackService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::RecordingTarget;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

class LibCallbackServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::markMainThread(); }
    // Posts on the shared default center, so every live service in a test receives it.
    static void post(const json& object) {
        NotificationCenter::defaultCenter().post(kPluginSendMessageAndInfoNotification, object);
    }
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

TEST_F(LibCallbackServiceTest, NotificationFromAWorkerIsDeliveredOnceOnTheMainThread) {
    LogCapture log;
    const LibCallbackService service(target, NotificationCenter::defaultCenter());
    // The notification comes from a worker thread, but its script must run on the main thread.
    std::thread([] {
        post({{"service", "zip"}, {"passback", "page.done"}, {"data", {{"ok", true}}}});
    }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() > 0; }));
    // The extra 50 ms of loop after the first delivery would reveal a second, duplicate delivery.
    runMainLoopFor(50);
    EXPECT_EQ(target->scripts(), std::vector<std::string>{R"(page.done({"ok":true});)"});
    EXPECT_FALSE(target->evaluatedOffMainThread());
    EXPECT_TRUE(
        log.contains("[MainThread]##Notice by zip  #####  -[LibCallbackService "
                     "receivePluginNotification:] [Line 44] "));
}

TEST_F(LibCallbackServiceTest, IgnoredNotifications) {
    // The service is held in an optional so the test can destroy it partway through and then post
    // to no subscriber.
    std::optional<LibCallbackService> service(std::in_place, target,
                                              NotificationCenter::defaultCenter());
    post({{"service", "s"}, {"passback", ""}, {"data", 1}});  // empty callback name
    post({{"service", "s"}, {"data", 1}});                    // no callback name
    post(json::array({"passback", "cb"}));                    // not a dictionary
    post("cb");
    NotificationCenter::defaultCenter().post("otherNotification", {{"passback", "cb"}});
    // Destroying the service unsubscribes it, so the next post reaches nothing.
    service.reset();
    post({{"passback", "cb"}, {"data", 1}});  // after unsubscribing
    // Running the loop gives any queued delivery a chance to appear before the count is checked.
    runMainLoopFor(50);
    EXPECT_EQ(target->count(), 0u);
}

TEST_F(LibCallbackServiceTest, EachServiceAnswersItsOwnPage) {
    auto other = std::make_shared<RecordingTarget>();
    const LibCallbackService first(target, NotificationCenter::defaultCenter()),
        second(other, NotificationCenter::defaultCenter());
    // Posted on the main thread, so both targets are checked at once; with no "data" key the
    // argument is null.
    post({{"passback", "cb"}});
    EXPECT_EQ(target->scripts(), std::vector<std::string>{"cb(null);"});
    EXPECT_EQ(other->scripts(), std::vector<std::string>{"cb(null);"});
}

TEST_F(LibCallbackServiceTest, TaskServiceCallsTheCallback) {
    LogCapture log;
    LibCallbackService service(target, NotificationCenter::defaultCenter());
    service.taskService("ZipTask", {{"progress", 0.5}}, "onProgress");
    // An empty callback name evaluates nothing, so only the first call is recorded.
    service.taskService("ZipTask", {{"progress", 1}}, "");
    EXPECT_EQ(target->scripts(), std::vector<std::string>{R"(onProgress({"progress":0.5});)"});
    EXPECT_TRUE(
        log.contains("Notice by ZipTask  #####  -[LibCallbackService "
                     "taskService:didPassBackInfo:withCallback:] [Line 54] "));
}

}  // namespace
}  // namespace oriole
