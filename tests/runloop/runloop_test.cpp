#include "platform/runloop/runloop.h"
#include "tests/support/platform_reset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using zv::MainQueue;

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { zv::test_support::resetPlatform(); }
    void TearDown() override { zv::test_support::resetPlatform(); }
    MainQueue& q = MainQueue::main();
};

TEST_F(MainQueueTest, AsyncRunsInOrderOnlyWhenDrained) {
    std::vector<int> seen;
    q.async([&] { seen.push_back(1); });
    q.async([&] {
        seen.push_back(2);
        q.async([&] { seen.push_back(4); });  // queued behind 3
    });
    q.async([&] { seen.push_back(3); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(q.runUntilIdle(), 4u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainQueueTest, VirtualClockRunsTimersInTimeOrderAtTheirDueTime) {
    std::vector<std::pair<std::string, double>> seen;
    auto at = [&](std::string name) { return [&, name] { seen.emplace_back(name, q.now()); }; };
    q.asyncAfter(1.0, at("b"));
    q.asyncAfter(0.4, at("a"));
    q.asyncAfter(1.0, at("c"));  // same due time keeps posting order
    q.asyncAfter(2.5, at("late"));

    q.advance(0.39);
    EXPECT_TRUE(seen.empty());
    q.advance(0.61);  // now exactly 1.0
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "a");
    EXPECT_DOUBLE_EQ(seen[0].second, 0.4);
    EXPECT_EQ(seen[1].first, "b");
    EXPECT_EQ(seen[2].first, "c");
    EXPECT_DOUBLE_EQ(seen[2].second, 1.0);
    EXPECT_DOUBLE_EQ(q.now(), 1.0);
    EXPECT_NEAR(q.nextTimerDelay(), 1.5, 1e-9);
}

TEST_F(MainQueueTest, TimerScheduledByATimerWithinTheAdvanceRuns) {
    int fired = 0;
    q.asyncAfter(1.0, [&] {
        ++fired;
        q.asyncAfter(1.0, [&] { ++fired; });
    });
    q.advance(1.9);
    EXPECT_EQ(fired, 1);
    q.advance(0.1);
    EXPECT_EQ(fired, 2);
}

TEST_F(MainQueueTest, CancelledTimerNeverRuns) {
    bool ran = false;
    auto id = q.asyncAfter(0.5, [&] { ran = true; });
    q.cancel(id);
    q.advance(10);
    EXPECT_FALSE(ran);
    EXPECT_LT(q.nextTimerDelay(), 0);
}

TEST_F(MainQueueTest, PostsFromWorkerThreadsRunOnTheMainThread) {
    constexpr int kThreads = 4, kEach = 500;
    std::atomic<int> wrongThread{0};
    int count = 0;  // touched on the main thread only
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                q.async([&] {
                    if (!q.isMainThread()) ++wrongThread;
                    ++count;
                });
        });
    }
    EXPECT_TRUE(q.runUntil([&] { return count == kThreads * kEach; }, 10.0));
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_FALSE([&] {
        bool other = true;
        std::thread([&] { other = q.isMainThread(); }).join();
        return other;
    }());
}

TEST_F(MainQueueTest, RunUntilGivesUpAfterItsTimeout) {
    EXPECT_FALSE(q.runUntil([] { return false; }, 0.05));
}

TEST_F(MainQueueTest, RealClockTimerFiresAfterItsDelay) {
    q.useRealClock();
    double start = q.now();
    double firedAt = -1;
    q.asyncAfter(0.05, [&] { firedAt = q.now(); });
    EXPECT_TRUE(q.runUntil([&] { return firedAt >= 0; }, 5.0));
    EXPECT_GE(firedAt - start, 0.05);
}

TEST_F(MainQueueTest, WakeupHookCalledForEveryPost) {
    std::atomic<int> wakes{0};
    q.setWakeupHook([&] { ++wakes; });
    q.async([] {});
    q.asyncAfter(1, [] {});
    q.setWakeupHook(nullptr);
    EXPECT_EQ(wakes.load(), 2);
}
