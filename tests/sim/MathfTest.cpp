/*
 * Pins the angle, rounding and easing helpers to exact values, and checks that two generators with
 * the same seed stay in step while they receive the same calls.
 */
#include "sim/Mathf.h"
#include "sim/Random.h"

#include <gtest/gtest.h>

using namespace Mavowing::Flight;

TEST(Mathf, WrapAndDeltaAngle) {
    // The delta is the shorter way round: 0 to 181 becomes -179, while exactly half a turn stays
    // +180.
    struct Case { float a, b, delta; } cases[] = {
        {0, 90, 90}, {350, 10, 20}, {10, 350, -20}, {0, 180, 180}, {0, 181, -179}, {720, -90, -90},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(Mathf::DeltaAngle(c.a, c.b), c.delta) << c.a << " -> " << c.b;
    EXPECT_FLOAT_EQ(Mathf::Wrap(-30), 330);
    EXPECT_FLOAT_EQ(Mathf::Wrap(725), 5);
}

TEST(Mathf, RoundingHalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(Mathf::RoundToEven(42.5f), 42);
    EXPECT_EQ(Mathf::RoundToEven(43.5f), 44);
    EXPECT_EQ(Mathf::RoundToEven(-0.5f), 0);
    EXPECT_EQ(Mathf::RoundToEven(2.6f), 3);
}

TEST(Mathf, SmoothstepAndEase) {
    EXPECT_FLOAT_EQ(Mathf::Smoothstep(-1), 0);
    EXPECT_FLOAT_EQ(Mathf::Smoothstep(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Mathf::Smoothstep(2), 1);
    EXPECT_NEAR(Mathf::Ease(2, 0.5f), 1 - std::exp(-1.0f), 1e-6);
}

TEST(Random, SeededSequenceRepeatsAndStaysInRange) {
    SeededRandom a(445), b(445), c(705);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        float va = a.Value();
        ASSERT_GE(va, 0.0f);
        ASSERT_LT(va, 1.0f);
        ASSERT_EQ(va, b.Value());
        differs |= va != c.Value();
        int p = a.Pick(3, 8);
        // The result is dropped on purpose: b has to make the same calls as a, in the same order,
        // for the next Value comparison to be fair.
        b.Pick(3, 8);
        ASSERT_GE(p, 3);
        ASSERT_LT(p, 8);
    }
    EXPECT_TRUE(differs);
}
