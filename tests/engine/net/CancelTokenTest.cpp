/*
 * Exercises cancellation from source to token to registered callback or blocked waiter. A source
 * is cancelled by hand, by its own time-out or through a parent it was linked to, and its tokens
 * then report the state and the reason. Several tests use real threads and short sleeps, so their
 * margins matter: each wait that should end early has a bound well above the expected delay.
 */
#include "engine/net/CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Mavowing::Engine;
using namespace std::chrono_literals;

namespace {
// Polls until done() or two seconds have passed; the bound keeps a broken cancel from hanging.
template <class Done>
bool Within2s(Done done) {
    auto until = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

TEST(CancelToken, CancelRunsEachCallbackOnceAndLateCallbacksAtOnce) {
    CancelSource source;
    CancelToken token = source.Token();
    // Each callback adds a different power of ten, so the total shows which ones ran. Two Cancel
    // calls must give 1 + 10 = 11; a repeated run would give 22, and the dropped registration
    // would add 100.
    int calls = 0;
    CancelRegistration a = token.OnCancel([&] { ++calls; });
    CancelRegistration b = token.OnCancel([&] { calls += 10; });
    CancelRegistration dropped = token.OnCancel([&] { calls += 100; });
    dropped.Reset();
    EXPECT_FALSE(token.IsCancelled());
    source.Cancel();
    source.Cancel();
    EXPECT_EQ(calls, 11);
    EXPECT_TRUE(token.IsCancelled());
    EXPECT_EQ(token.Reason(), CancelReason::Requested);
    CancelRegistration late = token.OnCancel([&] { calls += 1000; });
    // Read without any wait: OnCancel on a cancelled token has run the callback by the time it
    // returns, so 11 becomes 1011.
    EXPECT_EQ(calls, 1011);
}

TEST(CancelToken, DefaultTokenNeverCancelsAndWaitsItsFullTime) {
    CancelToken none;
    EXPECT_FALSE(none.CanBeCancelled());
    EXPECT_FALSE(none.WaitFor(1ms));
    EXPECT_FALSE(none.IsCancelled());
}

TEST(CancelToken, LinkedSourceFollowsEitherParentButNotTheOtherWay) {
    CancelSource parentA, parentB;
    {
        CancelSource child(parentA.Token(), parentB.Token());
        child.Cancel();
        EXPECT_FALSE(parentA.IsCancelled());
        EXPECT_FALSE(parentB.IsCancelled());
    }
    // A fresh child is needed because the first one was cancelled by hand; this one has to be
    // cancelled through parentB alone.
    CancelSource child(parentA.Token(), parentB.Token());
    CancelSource grandchild(child.Token());
    parentB.Cancel();
    EXPECT_TRUE(child.IsCancelled());
    EXPECT_TRUE(grandchild.IsCancelled());
    EXPECT_FALSE(parentA.IsCancelled());

    CancelSource already(parentB.Token()); // linking to a cancelled parent cancels at once
    EXPECT_TRUE(already.IsCancelled());
}

TEST(CancelToken, TimeOutCancelsWithItsReasonAndPassesItToLinkedTokens) {
    CancelSource root;
    CancelSource timed(root.Token());
    CancelSource linked(timed.Token());
    timed.CancelAfter(30ms);
    EXPECT_TRUE(linked.Token().WaitFor(2s)); // wakes at the time-out, not after the full wait
    EXPECT_EQ(timed.Token().Reason(), CancelReason::TimedOut);
    EXPECT_EQ(linked.Token().Reason(), CancelReason::TimedOut);
    EXPECT_FALSE(root.IsCancelled());
}

TEST(CancelToken, ReplacedOrDestroyedTimeOutNeverFires) {
    CancelSource replaced;
    replaced.CancelAfter(20ms);
    // The second call replaces the 20 ms deadline, and its own 10 s lie far beyond the end of this
    // test.
    replaced.CancelAfter(10s);
    CancelToken orphan;
    {
        CancelSource gone;
        // The token outlives its source, so it can still be asked after the source and its pending
        // deadline are gone.
        orphan = gone.Token();
        gone.CancelAfter(20ms);
    }
    // Give a wrongly kept deadline every chance to fire.
    CancelSource probe;
    // 120 ms is well past both 20 ms deadlines, and the probe firing shows that time-outs were
    // being served meanwhile.
    probe.CancelAfter(120ms);
    EXPECT_TRUE(probe.Token().WaitFor(2s));
    EXPECT_FALSE(replaced.IsCancelled());
    EXPECT_FALSE(orphan.IsCancelled());
}

TEST(CancelToken, WaitWakesWhenAnotherThreadCancels) {
    CancelSource source;
    std::atomic<bool> woke{false};
    std::atomic<bool> result{false};
    std::thread waiter([&] {
        // The 30 s wait is much longer than the 2 s bound below, so waking within that bound can
        // only come from the cancel.
        result = source.Token().WaitFor(30s);
        woke = true;
    });
    std::this_thread::sleep_for(20ms);
    source.Cancel();
    EXPECT_TRUE(Within2s([&] { return woke.load(); }));
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(CancelToken, DroppingARegistrationWaitsForItsRunningCallback) {
    CancelSource source;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    auto registration = std::make_unique<CancelRegistration>(source.Token().OnCancel([&] {
        inside = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    }));
    std::thread canceller([&] { source.Cancel(); });
    // The registration must be dropped while the callback is inside its 100 ms sleep; dropping it
    // earlier could simply remove a callback that never started.
    ASSERT_TRUE(Within2s([&] { return inside.load(); }));
    registration.reset(); // must not return while the callback still runs
    EXPECT_TRUE(finished);
    canceller.join();
}
