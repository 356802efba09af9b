#include <gtest/gtest.h>

#include "sim/FlightDodge.h"

namespace Mavowing::Flight {
namespace {

TEST(FlightDodge, CooldownsArePerTrickButOnlyOneTrickRuns) {
    FlightDodge d;
    EXPECT_TRUE(d.Begin(Trick::Roll, 10.0f, 90.0f, -3));
    EXPECT_EQ(d.Active, Trick::Roll);
    EXPECT_EQ(d.Side, -1);
    EXPECT_FLOAT_EQ(d.Heading, 90.0f);
    // While the roll runs nothing else starts.
    EXPECT_FALSE(d.Begin(Trick::Reverse, 10.3f, 0.0f, 1));
    // Once the roll is over a reverse is fine, even without a Tick in between.
    EXPECT_TRUE(d.Begin(Trick::Reverse, 10.7f, 0.0f, 0));
    EXPECT_EQ(d.Active, Trick::Reverse);
    EXPECT_EQ(d.Side, 1);
    d.Tick(12.2f);
    EXPECT_EQ(d.Active, Trick::None);
    // The roll's cooldown counts from its start: refused at 14.9, allowed at 15.
    EXPECT_FLOAT_EQ(d.Left(Trick::Roll, 14.0f), 1.0f);
    EXPECT_FALSE(d.Begin(Trick::Roll, 14.9f, 0.0f, 1));
    EXPECT_TRUE(d.Begin(Trick::Roll, 15.0f, 0.0f, 1));
    EXPECT_FLOAT_EQ(d.Left(Trick::Reverse, 15.0f), 3.7f);
}

TEST(FlightDodge, RefusesNoTrickAndValuesOutsideTheTable) {
    FlightDodge d;
    EXPECT_FALSE(d.Begin(Trick::None, 1.0f, 0.0f, 1));
    EXPECT_FALSE(d.Begin(static_cast<Trick>(6), 1.0f, 0.0f, 1));
    EXPECT_FALSE(d.Begin(static_cast<Trick>(-1), 1.0f, 0.0f, 1));
    EXPECT_EQ(d.Active, Trick::None);
    EXPECT_FLOAT_EQ(d.Left(static_cast<Trick>(9), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(d.Phase(5.0f), 0.0f);
}

TEST(FlightDodge, EveryTrickRunsItsDurationAndCoolsDownForItsWait) {
    struct Case {
        Trick move;
        float duration;
        float wait;
    };
    const Case cases[] = {{Trick::Roll, 0.66f, 5.0f},
                          {Trick::Reverse, 1.48f, 8.0f},
                          {Trick::Dive, 0.94f, 5.0f},
                          {Trick::Brake, 0.76f, 6.0f},
                          {Trick::Fold, 1.8f, 12.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.move));
        FlightDodge d;
        ASSERT_TRUE(d.Begin(c.move, 2.0f, 0.0f, 1));
        EXPECT_NEAR(d.Phase(2.0f + 0.5f * c.duration), 0.5f, 1e-5f);
        d.Tick(2.0f + 0.99f * c.duration);
        EXPECT_EQ(d.Active, c.move);
        d.Tick(2.0f + c.duration);
        EXPECT_EQ(d.Active, Trick::None);
        EXPECT_NEAR(d.Left(c.move, 2.0f), c.wait, 1e-5f);
        EXPECT_FALSE(d.Begin(c.move, 2.0f + c.wait - 0.01f, 0.0f, 1));
        EXPECT_TRUE(d.Begin(c.move, 2.0f + c.wait, 0.0f, 1));
    }
}

TEST(FlightDodge, FoldRisesOverTheFirstSeventhAndFallsOverTheLast) {
    FlightDodge d;
    EXPECT_FLOAT_EQ(d.Fold(0.0f), 0.0f);
    ASSERT_TRUE(d.Begin(Trick::Fold, 0.0f, 0.0f, 1));
    const float t = FlightDodge::Duration[static_cast<int>(Trick::Fold)];
    const float x = 0.35f;
    EXPECT_NEAR(d.Fold(0.05f * t), 3 * x * x - 2 * x * x * x, 1e-5f);
    EXPECT_NEAR(d.Fold(0.95f * t), 3 * x * x - 2 * x * x * x, 1e-5f);
    EXPECT_FLOAT_EQ(d.Fold(0.5f * t), 1.0f);
    EXPECT_FLOAT_EQ(d.Fold(t / 7.0f + 0.01f), 1.0f);
    EXPECT_FLOAT_EQ(d.Fold(t), 0.0f);

    FlightDodge roll;
    ASSERT_TRUE(roll.Begin(Trick::Roll, 0.0f, 0.0f, 1));
    EXPECT_FLOAT_EQ(roll.Fold(0.3f), 0.0f);
}

TEST(FlightDodge, RewardOncePerTrickWithinFourTenthsOfItsStart) {
    FlightDodge none;
    EXPECT_FALSE(none.Reward(1.0f));
    EXPECT_FLOAT_EQ(none.PerfectAt, -10.0f);

    FlightDodge d;
    ASSERT_TRUE(d.Begin(Trick::Dive, 20.0f, 0.0f, 1));
    EXPECT_TRUE(d.Reward(20.4f));
    EXPECT_TRUE(d.Awarded);
    EXPECT_FLOAT_EQ(d.SlowLeft, 0.3f);
    EXPECT_FLOAT_EQ(d.PerfectAt, 20.4f);
    EXPECT_FLOAT_EQ(d.BonusEnd, 20.4f + 1.28f);
    EXPECT_FALSE(d.Reward(20.41f)); // already awarded

    FlightDodge late;
    ASSERT_TRUE(late.Begin(Trick::Roll, 20.0f, 0.0f, 1));
    EXPECT_FALSE(late.Reward(20.45f));
    EXPECT_FALSE(late.Awarded);
    EXPECT_FLOAT_EQ(late.SlowLeft, 0.0f);
}

TEST(FlightDodge, SlowMotionRunsAtThirtySixPercentForThreeTenthsOfRealTime) {
    FlightDodge d;
    EXPECT_FLOAT_EQ(d.GameStep(1.0f / 30.0f), 1.0f / 30.0f);
    ASSERT_TRUE(d.Begin(Trick::Roll, 0.0f, 0.0f, 1));
    ASSERT_TRUE(d.Reward(0.1f));
    EXPECT_NEAR(d.GameStep(1.0f / 30.0f), 0.36f / 30.0f, 1e-7f);

    // A step that does not move time does not use up the slow motion.
    const float before = d.SlowLeft;
    EXPECT_FLOAT_EQ(d.GameStep(-0.02f), -0.02f);
    EXPECT_FLOAT_EQ(d.SlowLeft, before);

    float real = 1.0f / 30.0f;
    float game = 0.36f / 30.0f;
    while (d.SlowLeft > 0.0f && real < 1.0f) {
        real += 1.0f / 30.0f;
        game += d.GameStep(1.0f / 30.0f);
    }
    EXPECT_NEAR(real, 0.3f, 1.0f / 30.0f + 1e-4f);
    // 0.3 s of real time at 36 % plus whatever of the last frame ran at full speed.
    EXPECT_NEAR(game, 0.108f + (real - 0.3f), 1e-4f);
    EXPECT_FLOAT_EQ(d.GameStep(0.05f), 0.05f);
}

// Flicks the stick out to (x, y) at `clock` and returns it to rest just after.
int FlickOnce(FlightDodge& d, float x, float y, float clock) {
    const int dir = d.Flick(x, y, clock);
    d.Flick(0.0f, 0.0f, clock + 0.01f);
    return dir;
}

TEST(FlightDodge, DoubleFlickTiming) {
    struct Case {
        float gap;
        int expected;
    };
    const Case cases[] = {{0.05f, 0}, {0.055f, 2}, {0.2f, 2}, {0.36f, 2}, {0.37f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // The first flick at clock 0 keeps the gap exact in single precision.
        FlightDodge d;
        EXPECT_EQ(d.Flick(0.0f, 1.0f, 0.0f), 0);
        EXPECT_EQ(d.lastDir, 2);
        EXPECT_EQ(d.Flick(0.0f, 0.0f, c.gap * 0.5f), 0);
        EXPECT_EQ(d.Flick(0.0f, 1.0f, c.gap), c.expected);
    }
}

TEST(FlightDodge, FlickDirections) {
    struct Case {
        float x, y;
        int dir;
    };
    const Case cases[] = {{-1.0f, 0.0f, -1}, {1.0f, 0.0f, 1}, {0.0f, -1.0f, -2}, {0.0f, 1.0f, 2},
                          {-0.8f, 0.5f, -1}, {0.3f, -0.9f, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        FlightDodge d;
        FlickOnce(d, c.x, c.y, 1.0f);
        EXPECT_EQ(d.Flick(c.x, c.y, 1.2f), c.dir);
        EXPECT_EQ(d.lastDir, 0); // a completed double flick starts a fresh gesture
    }
}

TEST(FlightDodge, DiagonalFlickResetsTheGesture) {
    FlightDodge d;
    FlickOnce(d, 1.0f, 0.0f, 1.0f);
    // |x| / |y| = 1.3, below 1.35: a diagonal.
    EXPECT_EQ(FlickOnce(d, 0.78f, 0.6f, 1.1f), 0);
    EXPECT_EQ(d.lastDir, 0);
    EXPECT_EQ(d.Flick(1.0f, 0.0f, 1.2f), 0); // starts over instead of completing
    EXPECT_EQ(d.lastDir, 1);
}

TEST(FlightDodge, HeldStickMustComeBackBelowThreeTenthsToFlickAgain) {
    FlightDodge d;
    EXPECT_EQ(d.Flick(1.0f, 0.0f, 1.0f), 0);
    // Held out: repeated full deflections do not count.
    EXPECT_EQ(d.Flick(1.0f, 0.0f, 1.1f), 0);
    // Back only to 0.4 of the travel: still held.
    EXPECT_EQ(d.Flick(0.4f, 0.0f, 1.15f), 0);
    EXPECT_TRUE(d.held);
    EXPECT_EQ(d.Flick(1.0f, 0.0f, 1.2f), 0);
    // Below 0.3 re-arms it; a small push (under the flick threshold) is not a flick.
    EXPECT_EQ(d.Flick(0.29f, 0.0f, 1.22f), 0);
    EXPECT_FALSE(d.held);
    EXPECT_EQ(d.Flick(0.7f, 0.0f, 1.24f), 0);
    EXPECT_FALSE(d.held);
    EXPECT_EQ(d.Flick(1.0f, 0.0f, 1.25f), 1);
}

TEST(FlightDodge, ResetKeepsCooldownsUnlessANewMatch) {
    FlightDodge d;
    ASSERT_TRUE(d.Begin(Trick::Fold, 3.0f, 0.0f, 1));
    ASSERT_TRUE(d.Reward(3.1f));
    FlickOnce(d, 1.0f, 0.0f, 3.2f);
    d.held = true;

    d.Reset(false);
    EXPECT_EQ(d.Active, Trick::None);
    EXPECT_FALSE(d.held);
    EXPECT_FALSE(d.Awarded);
    EXPECT_EQ(d.lastDir, 0);
    EXPECT_FLOAT_EQ(d.SlowLeft, 0.0f);
    EXPECT_FLOAT_EQ(d.BonusEnd, 0.0f);
    EXPECT_FLOAT_EQ(d.PerfectAt, -10.0f);
    EXPECT_GT(d.Left(Trick::Fold, 4.0f), 0.0f);

    d.Reset(true);
    EXPECT_FLOAT_EQ(d.Left(Trick::Fold, 4.0f), 0.0f);
    EXPECT_TRUE(d.Begin(Trick::Fold, 4.0f, 0.0f, 1));

    d.lastDir = -2;
    d.held = true;
    d.ClearGesture();
    EXPECT_EQ(d.lastDir, 0);
    EXPECT_FALSE(d.held);
    EXPECT_EQ(d.Active, Trick::Fold);
}

} // namespace
} // namespace Mavowing::Flight
