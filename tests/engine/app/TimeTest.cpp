// The frame clocks: the fixed step, time scale, the frame-time cap and the counter.

#include <gtest/gtest.h>

#include "engine/app/Time.h"

using namespace Mavowing::Engine;

namespace {

TEST(TimeTest, FixedStepAdvancesEveryClockByExactlyOneStep) {
    Time t;
    t.Reset(30.0);
    t.BeginFrame(); // frame 0 starts at zero
    EXPECT_EQ(0, t.frameCount);
    EXPECT_EQ(0.0, t.unscaledTime);
    EXPECT_EQ(0.0f, t.deltaTime);
    for (int i = 1; i <= 300; ++i) t.BeginFrame();
    EXPECT_EQ(300, t.frameCount);
    // Exact multiples of the step, however long the frames really took.
    EXPECT_DOUBLE_EQ(10.0, t.unscaledTime);
    EXPECT_DOUBLE_EQ(10.0, t.realtimeSinceStartup);
    EXPECT_NEAR(10.0, t.time, 1e-9);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, t.unscaledDeltaTime);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, t.deltaTime);

    // Slow motion scales game time only.
    t.timeScale = 0.36f;
    for (int i = 0; i < 30; ++i) t.BeginFrame();
    EXPECT_DOUBLE_EQ(11.0, t.unscaledTime);
    EXPECT_NEAR(10.36, t.time, 1e-6);
    EXPECT_FLOAT_EQ(0.36f / 30.0f, t.deltaTime);

    // A step longer than the frame-time cap stays exact.
    t.Reset(2.0);
    t.BeginFrame();
    t.BeginFrame();
    EXPECT_FLOAT_EQ(0.5f, t.unscaledDeltaTime);
}

TEST(TimeTest, WallClockFramesAreCappedAndScaled) {
    Time t;
    t.Reset();
    EXPECT_FALSE(t.Fixed());
    t.BeginFrame();
    t.Advance(0.016);
    EXPECT_NEAR(0.016f, t.unscaledDeltaTime, 1e-7f);
    t.Advance(3.0); // a hitch counts as the cap
    EXPECT_FLOAT_EQ(t.maximumDeltaTime, t.unscaledDeltaTime);
    EXPECT_NEAR(0.016 + 0.25, t.unscaledTime, 1e-6);
    t.timeScale = 0.5f;
    t.Advance(0.1);
    EXPECT_FLOAT_EQ(0.05f, t.deltaTime);
    EXPECT_NEAR(0.016 + 0.25 + 0.05, t.time, 1e-6);
    t.Advance(-1.0); // a clock that went back counts as nothing
    EXPECT_EQ(0.0f, t.unscaledDeltaTime);
    // Real frames follow the wall clock and never run backwards.
    double before = t.realtimeSinceStartup;
    t.BeginFrame();
    EXPECT_GE(t.realtimeSinceStartup, before);
    EXPECT_EQ(1, t.frameCount);
}

TEST(TimeTest, CounterIsMonotonicAndFine) {
    EXPECT_GE(Time::CounterFrequency(), 1000000u);
    std::uint64_t a = Time::CounterTicks();
    double s = Time::Counter();
    std::uint64_t b = Time::CounterTicks();
    EXPECT_GE(b, a);
    EXPECT_GE(Time::Counter(), s);
}

} // namespace
