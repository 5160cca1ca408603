/*
 * Exercises NotificationCenter, whose observers listen either to one name or, with the empty name,
 * to every name, and are called during post in the order they were added. The token from
 * addObserver removes exactly that observer. Inside an observer, removing, adding and posting
 * again are all allowed: a removal takes effect within the running post, while an addition waits
 * for the next post. An observer that throws is contained so later ones still run, posts from
 * several threads are each delivered once, and defaultCenter answers one shared instance.
 */
#include "core/runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace oriole {
namespace {

using nlohmann::json;

TEST(NotificationCenterTest, DeliversByNameInOrderAdded) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // record makes an observer that logs its tag, the name and the object's JSON. "all" runs
    // between A and C for "x" because the order of adding decides, and a post with no object
    // delivers null.
    auto record = [&calls](std::string tag) {
        return [&calls, tag](const Notification& n) {
            calls.push_back(tag + ":" + n.name + ":" + n.object.dump());
        };
    };
    center.addObserver("x", record("A"));
    center.addObserver("", record("all"));
    center.addObserver("x", record("C"));
    center.addObserver("y", record("D"));

    center.post("x", {{"n", 1}});
    center.post("y");
    center.post("z", "s");
    EXPECT_EQ(calls, (std::vector<std::string>{"A:x:{\"n\":1}", "all:x:{\"n\":1}", "C:x:{\"n\":1}",
                                               "all:y:null", "D:y:null", "all:z:\"s\""}));
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
    NotificationCenter center;
    std::vector<int> calls;
    const auto a = center.addObserver("n", [&](const Notification&) { calls.push_back(1); });
    const auto b = center.addObserver("n", [&](const Notification&) { calls.push_back(2); });
    const auto c = center.addObserver("n", [&](const Notification&) { calls.push_back(3); });
    // Tokens are nonzero and distinct; removing one twice, removing zero or removing one never
    // issued changes nothing.
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    center.removeObserver(b);
    center.removeObserver(b);  // twice
    center.removeObserver(0);  // never issued
    center.removeObserver(c + 100);
    center.post("n");
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(NotificationCenterTest, ObserversMayChangeObserversAndPostDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::Token self = 0, later = 0;
    // self is assigned only after addObserver returns; that is enough because the lambda reads it
    // only during the later post.
    self = center.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);
        center.removeObserver(later);
        center.addObserver("n", [&](const Notification&) { calls.push_back("added"); });
        center.post("inner");
    });
    later = center.addObserver("n", [&](const Notification&) { calls.push_back("later"); });
    center.addObserver("inner", [&](const Notification&) { calls.push_back("inner"); });

    // The inner post runs inside the outer one. later is skipped because it was removed first, and
    // the added observer waits for the next post.
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "inner"}));
    calls.clear();
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenterTest, ThrowingObserverDoesNotStopTheNextOne) {
    const std::vector<std::function<void()>> throwers = {
        [] { throw std::runtime_error("boom"); },
        [] { throw 7; },
    };
    // Both a std::exception and a thrown int must be contained.
    for (const auto& thrower : throwers) {
        NotificationCenter center;
        int after = 0;
        center.addObserver("n", [&](const Notification&) { thrower(); });
        center.addObserver("n", [&](const Notification&) { ++after; });
        EXPECT_NO_THROW(center.post("n"));
        EXPECT_EQ(after, 1);
    }
}

TEST(NotificationCenterTest, ConcurrentPostsAreAllDelivered) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 1000;
    NotificationCenter center;
    // Observers run on the posting threads, hence atomics; 4 threads times 1000 posts each
    // carrying 1 must make named reach 4000 and all count 4000.
    std::atomic<int> named{0}, all{0};
    center.addObserver("tick", [&](const Notification& n) { named += n.object.get<int>(); });
    center.addObserver("", [&](const Notification&) { ++all; });

    std::atomic<bool> done{false};
    // Observers come and go meanwhile; they must not disturb the others.
    std::thread churn([&] {
        // Runs until every poster has joined, so additions and removals overlap all the posts.
        while (!done) {
            auto t = center.addObserver("tick", [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) center.post("tick", 1);
        });
    }
    for (auto& poster : posters) poster.join();
    done = true;
    churn.join();
    EXPECT_EQ(named.load(), kThreads * kPosts);
    EXPECT_EQ(all.load(), kThreads * kPosts);
}

TEST(NotificationCenterTest, DefaultCenterIsShared) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int seen = 0;
    auto& center = NotificationCenter::defaultCenter();
    // The default center outlives the test, so the observer is removed before the end, and the
    // second post checks that the removal holds.
    const auto token =
        center.addObserver(KLX_NOTICE_APP_TERMINATE, [&](const Notification&) { ++seen; });
    center.post(KLX_NOTICE_APP_TERMINATE);
    center.removeObserver(token);
    center.post(KLX_NOTICE_APP_TERMINATE);
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace oriole
