#include <gtest/gtest.h>

#include <cmath>

#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"
#include "sim/Mathf.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {
namespace {

constexpr float Step = 1.0f / 30.0f; // a phone's game step

// A launched flight posed at p with the given heading and speed.
FlightRun Launched(glm::vec3 p, float yaw = 0.0f, float speed = FlightRun::Cruise) {
    FlightRun run;
    run.Reset(true);
    run.SetPosition(p);
    run.SetYaw(yaw);
    run.SetSpeed(speed);
    return run;
}

// High over the valley centre, far from the ground and the ceiling.
const glm::vec3 HighAir{0.0f, 220.0f, 0.0f};

void ExpectSamePose(const FlightRun& a, const FlightRun& b) {
    EXPECT_EQ(a.Position(), b.Position());
    EXPECT_EQ(a.Yaw(), b.Yaw());
    EXPECT_EQ(a.Pitch(), b.Pitch());
    EXPECT_EQ(a.Bank(), b.Bank());
    EXPECT_EQ(a.Speed(), b.Speed());
    EXPECT_EQ(a.Elapsed(), b.Elapsed());
    EXPECT_EQ(a.State(), b.State());
}

TEST(FlightRun, NewAndResetFlights) {
    FlightRun fresh;
    EXPECT_EQ(fresh.State(), FlightRun::Ready);
    EXPECT_EQ(fresh.Position(), glm::vec3(2.508892f, 44.0f, -640.0f));
    EXPECT_EQ(fresh.Speed(), 0.0f);

    FlightRun run = Launched({5, 6, 7}, 33.0f, 12.0f);
    run.SetPitch(10.0f);
    run.SetBank(-20.0f);
    run.Move(Step, 1, 1, false, 1, nullptr, 0, true);
    run.Reset(true);
    EXPECT_EQ(run.State(), FlightRun::Flying);
    EXPECT_EQ(run.Position(), FlightRun::Start());
    EXPECT_EQ(run.Speed(), 20.0f);
    EXPECT_EQ(run.Yaw(), 0.0f);
    EXPECT_EQ(run.Pitch(), 0.0f);
    EXPECT_EQ(run.Bank(), 0.0f);
    EXPECT_EQ(run.Elapsed(), 0.0f);
    run.Reset(false);
    EXPECT_EQ(run.State(), FlightRun::Ready);
    EXPECT_EQ(run.Speed(), 0.0f);
    run.EndMatch();
    EXPECT_EQ(run.State(), FlightRun::Finished);
    // Headings set directly are kept within [0, 360].
    run.SetYaw(-90.0f);
    EXPECT_EQ(run.Yaw(), 270.0f);
}

TEST(FlightRun, MoveDoesNothingWithoutTimeOrBeforeLaunch) {
    struct Case { float dt; bool launched; } cases[] = {{0.0f, true}, {-0.1f, true}, {NAN, true}, {Step, false}};
    for (const Case& c : cases) {
        FlightRun run = Launched(HighAir, 40.0f, 10.0f);
        if (!c.launched) run.Reset(false);
        const FlightRun before = run;
        run.Move(c.dt, 1.0f, 1.0f, true, 1.0f, nullptr, 3.0f, true);
        ExpectSamePose(run, before);
    }
}

TEST(FlightRun, FullTurnBanksAndYawsTowardItsLimits) {
    for (float turn : {1.0f, -1.0f}) {
        FlightRun run = Launched(HighAir);
        // One time constant (1/3.6 s) covers 1 - 1/e of the way to -42 x turn.
        const int steps = 30;
        const float dt = 1.0f / 3.6f / steps;
        for (int i = 0; i < steps; ++i) run.Move(dt, turn, 0, false, 1, nullptr, 0, true);
        EXPECT_NEAR(run.Bank(), -42.0f * turn * (1.0f - std::exp(-1.0f)), 1e-3f);

        for (int i = 0; i < 150; ++i) run.Move(Step, turn, 0, false, 1, nullptr, 0, true);
        EXPECT_NEAR(run.Bank(), -42.0f * turn, 1e-3f);
        const float yaw = run.Yaw();
        run.Move(Step, turn, 0, false, 1, nullptr, 0, true);
        EXPECT_NEAR(Mathf::DeltaAngle(yaw, run.Yaw()) / Step, 0.99f * 42.0f * turn, 1e-2f);
    }
}

TEST(FlightRun, PositiveYawTurnsFromZTowardX) {
    // Level at yaw 90 the glider flies along +x; a climb lifts it.
    FlightRun run = Launched(HighAir, 90.0f);
    run.Move(Step, 0, 0, false, 1, nullptr, 0, true);
    EXPECT_NEAR(run.Position().x - HighAir.x, FlightRun::Cruise * Step, 1e-4f);
    EXPECT_NEAR(run.Position().z, HighAir.z, 1e-4f);
    EXPECT_EQ(run.Position().y, HighAir.y);

    run.SetPitch(30.0f);
    run.SetYaw(0.0f);
    EXPECT_NEAR(run.Velocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(run.Velocity().y, 0.5f * FlightRun::Cruise, 1e-4f);
    EXPECT_NEAR(run.Velocity().z, std::cos(30.0f * Mathf::Deg2Rad) * FlightRun::Cruise, 1e-4f);
}

TEST(FlightRun, PitchFadesNearTheCeilingAndTheGround) {
    // With a very long step the easing factor is 1, so the pitch lands on its target at once.
    const float x = 400.0f, z = 900.0f;
    const float ground = Valley::Height(x, z);
    struct Case { float y, climb; bool ordinary; float pitch; } cases[] = {
        {288.0f, 1.0f, true, 27.0f},   // 12 under the ceiling: full climb
        {294.0f, 1.0f, true, 13.5f},   // halfway through the last 12 units
        {300.0f, 1.0f, true, 0.0f},    // at the ceiling
        {294.0f, 0.5f, true, 6.75f},
        {ground + 394.0f, 1.0f, false, 13.5f}, // survival: the ceiling is 400 over the ground
        {ground + 6.2f, -1.0f, true, -27.0f},  // 4 above the 2.2 clearance: full dive
        {ground + 4.2f, -1.0f, true, -13.5f},
        {ground + 2.2f, -1.0f, true, 0.0f},
        {ground + 4.2f, 1.0f, true, 27.0f},    // climbing near the ground is never faded
    };
    for (const Case& c : cases) {
        FlightRun run = Launched({x, c.y, z});
        run.Move(60.0f, 0, c.climb, false, 1, nullptr, 0, c.ordinary);
        EXPECT_NEAR(run.Pitch(), c.pitch, 1e-3f) << "height " << c.y << " climb " << c.climb;
    }
}

TEST(FlightRun, StaysBetweenTheGroundAndTheCeiling) {
    struct Case { glm::vec3 from; float yaw, climb; bool ordinary; } cases[] = {
        {{0, 250, -300}, 10, 1, true},      // climbing into the fixed ceiling
        {{-300, 120, 900}, 200, -1, true},   // diving into the hills
        {{600, 80, -1200}, 95, -1, false},   // survival: diving too
        {{20, 10, 0}, 180, -1, true},        // over the river: never below 3
        {{-50, 250, 200}, 300, 1, false},    // survival: climbing to 400 above the ground
    };
    for (const Case& c : cases) {
        FlightRun run = Launched(c.from, c.yaw);
        bool touched = false;
        for (int i = 0; i < 900; ++i) {
            run.Move(Step, i % 200 < 100 ? 0.3f : -0.4f, c.climb, i % 3 == 0, 1, nullptr, 0, c.ordinary);
            const glm::vec3 p = run.Position();
            const float ground = Valley::Height(p.x, p.z);
            const float ceiling = c.ordinary ? 300.0f : ground + 400.0f;
            const float floor = std::fmax(ground + 2.2f, 3.0f);
            ASSERT_LE(p.y, ceiling) << "step " << i;
            ASSERT_GE(p.y, std::fmin(floor, ceiling)) << "step " << i;
            touched = touched || p.y == (c.climb > 0 ? ceiling : floor);
        }
        EXPECT_TRUE(touched) << "never reached the limit from " << c.from.x << ", " << c.from.z;
    }
}

TEST(FlightRun, TurnsBackTowardTheArenaTheShorterWay) {
    struct Case { glm::vec3 from; float yaw, turn; float bankSign; } cases[] = {
        {{0, 250, 2400}, 0, -1, -1},     // straight outward: turns right
        {{2400, 250, 0}, 80, 1, 1},      // home lies at 270: left is shorter from 80
        {{2400, 250, 0}, 100, -1, -1},   // ...and right is shorter from 100
        {{-1800, 250, -1800}, 200, 1, 1}, // home at 45: left from 200
        {{2300, 250, 0}, 90, -1, 1},     // inside the edge: the pilot's turn stands
        {{2400, 250, 0}, 270, 1, -1},    // beyond it but heading home: the pilot's turn stands
        {{2400, 250, 0}, 182, -1, 1},    // ...also when heading home only just
    };
    for (const Case& c : cases) {
        FlightRun run = Launched(c.from, c.yaw);
        run.Move(Step, c.turn, 0, false, 1, nullptr, 0, true);
        EXPECT_EQ(std::signbit(run.Bank()), c.bankSign < 0) << c.from.x << ", " << c.from.z << " yaw " << c.yaw;
        EXPECT_NEAR(std::fabs(run.Bank()), 42.0f * Mathf::Ease(3.6f, Step), 1e-4f);
    }
}

// Flies straight for `seconds` and returns the speed at the end.
float SpeedAfter(FlightRun& run, float seconds, bool boost, float power, const FlightDodge* dodge = nullptr,
                 float start = 0.0f) {
    const int steps = static_cast<int>(std::lround(seconds / Step));
    for (int i = 0; i < steps; ++i)
        run.Move(Step, 0, 0, boost, power, dodge, start + static_cast<float>(i) * Step, true);
    return run.Speed();
}

TEST(FlightRun, SpeedMovesAtAFixedRateTowardItsTarget) {
    struct Case { float from; bool boost; float power, seconds, expected; } cases[] = {
        {FlightRun::Cruise, true, 1.0f, 0.5f, FlightRun::Cruise + 7.0f},  // boost gains 14/s
        {FlightRun::Cruise, true, 1.0f, 1.0f, 40.8f},                     // ...and holds at 40.8
        {40.8f, false, 1.0f, 1.0f, 33.8f},                                // released: loses 7/s
        {40.8f, false, 1.0f, 3.0f, FlightRun::Cruise},
        {20.0f, false, 1.0f, 0.5f, 23.5f},                                // a launch picks up speed
        {FlightRun::Cruise, false, 0.85f, 2.0f, 0.85f * FlightRun::Cruise}, // shot up to the limit
        {FlightRun::Cruise, true, 0.85f, 2.0f, 0.85f * 40.8f},
    };
    for (const Case& c : cases) {
        FlightRun run = Launched(HighAir, 0, c.from);
        EXPECT_NEAR(SpeedAfter(run, c.seconds, c.boost, c.power), c.expected, 1e-3f)
            << c.from << (c.boost ? " boosting" : "") << " for " << c.seconds << " s at power " << c.power;
    }
    // Boost from cruise takes about 0.93 s to reach full boost speed.
    FlightRun run = Launched(HighAir);
    int steps = 0;
    while (run.Speed() < 40.8f && steps < 100) {
        run.Move(Step, 0, 0, true, 1, nullptr, 0, true);
        ++steps;
    }
    EXPECT_EQ(steps, 28); // ceil(0.93 s * 30)
}

TEST(FlightRun, ElapsedCountsOnlyWhileFlying) {
    FlightRun run = Launched(HighAir);
    for (int i = 0; i < 30; ++i) run.Move(Step, 0, 0, false, 1, nullptr, 0, true);
    EXPECT_NEAR(run.Elapsed(), 1.0f, 1e-5f);
    run.EndMatch();
    const glm::vec3 p = run.Position();
    run.Move(Step, 0, 0, false, 1, nullptr, 0, true);
    EXPECT_NEAR(run.Elapsed(), 1.0f, 1e-5f);
    EXPECT_NE(run.Position(), p); // a finished flight still moves when stepped
}

TEST(FlightRun, AnIdleOrFoldingDodgeFliesLikeNone) {
    FlightDodge idle;
    FlightDodge fold;
    ASSERT_TRUE(fold.Begin(Trick::Fold, 0.0f, 0.0f, 1));
    FlightRun plain = Launched(HighAir, 30.0f, 25.0f), withIdle = plain, folding = plain;
    for (int i = 0; i < 40; ++i) {
        const float now = static_cast<float>(i) * Step;
        plain.Move(Step, 0.4f, 0.2f, i > 20, 0.95f, nullptr, now, true);
        withIdle.Move(Step, 0.4f, 0.2f, i > 20, 0.95f, &idle, now, true);
        folding.Move(Step, 0.4f, 0.2f, i > 20, 0.95f, &fold, now, true);
    }
    ExpectSamePose(withIdle, plain);
    ExpectSamePose(folding, plain);
}

TEST(FlightRun, BrakeSlowsHardThenRecovers) {
    FlightDodge dodge;
    ASSERT_TRUE(dodge.Begin(Trick::Brake, 0.0f, 0.0f, 1));
    FlightRun run = Launched(HighAir, 0, 40.0f);
    run.Move(Step, 0, 0, true, 1, &dodge, 0.0f, true); // boost does not apply during a brake
    EXPECT_NEAR(run.Speed(), 40.0f - 145.0f * Step, 1e-3f);
    // Through the first 68 % (0.5168 s) it falls to 4 and stays there.
    EXPECT_NEAR(SpeedAfter(run, 0.4666f, true, 1, &dodge, Step), 4.0f, 1e-4f);
    // Then back toward cruise at 64 per second.
    const float before = run.Speed();
    run.Move(Step, 0, 0, true, 1, &dodge, 0.55f, true);
    EXPECT_NEAR(run.Speed(), before + 64.0f * Step, 1e-3f);
    run.SetSpeed(27.0f);
    run.Move(Step, 0, 0, true, 0.9f, &dodge, 0.7f, true);
    EXPECT_NEAR(run.Speed(), 0.9f * FlightRun::Cruise, 1e-4f);
}

TEST(FlightRun, ReverseFlipsTheHeadingAtTheTop) {
    FlightDodge dodge;
    ASSERT_TRUE(dodge.Begin(Trick::Reverse, 0.0f, 30.0f, 1)); // from 0 the half time is exactly 0.5
    const float duration = FlightDodge::Duration[static_cast<int>(Trick::Reverse)];
    struct Case { float phase, yaw, pitch; } cases[] = {
        {0.25f, 30, 45}, {0.49f, 30, 88.2f}, {0.5f, 210, 90}, {0.75f, 210, 45}, {0.95f, 210, 9},
    };
    for (const Case& c : cases) {
        FlightRun run = Launched(HighAir, 300.0f);
        run.SetBank(-30.0f);
        run.Move(Step, 1, -1, false, 1, &dodge, c.phase * duration, true);
        EXPECT_NEAR(run.Yaw(), c.yaw, 1e-3f) << "phase " << c.phase;
        EXPECT_NEAR(run.Pitch(), c.pitch, 1e-2f) << "phase " << c.phase;
        EXPECT_EQ(run.Bank(), 0.0f);
    }
    // Halfway the glider climbs straight up.
    FlightRun run = Launched(HighAir, 300.0f);
    run.Move(Step, 0, 0, false, 1, &dodge, 0.5f * duration, true);
    EXPECT_NEAR(run.Position().x, HighAir.x, 1e-4f);
    EXPECT_NEAR(run.Position().z, HighAir.z, 1e-4f);
    EXPECT_GT(run.Position().y, HighAir.y);
}

TEST(FlightRun, DiveNosesDownWithinTheRoomAboveTheGround) {
    FlightDodge dodge;
    ASSERT_TRUE(dodge.Begin(Trick::Dive, 0.0f, 0.0f, 1));
    const float half = 0.5f * FlightDodge::Duration[static_cast<int>(Trick::Dive)];
    const float x = 400.0f, z = 900.0f, ground = Valley::Height(x, z);
    struct Case { float y, pitch; } cases[] = {{ground + 80.0f, -61.0f}, {ground + 4.2f, -30.5f}, {ground + 2.2f, 0.0f}};
    for (const Case& c : cases) {
        FlightRun run = Launched({x, c.y, z});
        run.Move(Step, 0, 1, false, 1, &dodge, half, true);
        EXPECT_NEAR(run.Pitch(), c.pitch, 1e-3f) << "height above ground " << c.y - ground;
    }
    // It speeds up toward at least 45.696 at 63 per second, even from boost speed's target.
    FlightRun run = Launched({x, ground + 80.0f, z}, 0, 30.0f);
    run.Move(Step, 0, 0, false, 1, &dodge, half, true);
    EXPECT_NEAR(run.Speed(), 30.0f + 63.0f * Step, 1e-3f);
}

TEST(FlightRun, RollShiftsSidewaysAndEndsAtItsHeight) {
    const float duration = FlightDodge::Duration[static_cast<int>(Trick::Roll)];
    const int steps = 264;
    const float dt = duration / steps;
    struct Case { float heading; int side; glm::vec3 shift; } cases[] = {
        {0.0f, 1, {14.0f * duration, 0, 0}},     // heading +z: right is +x
        {0.0f, -1, {-14.0f * duration, 0, 0}},
        {90.0f, 1, {0, 0, -14.0f * duration}},   // heading +x: right is -z
    };
    for (const Case& c : cases) {
        FlightDodge dodge;
        ASSERT_TRUE(dodge.Begin(Trick::Roll, 0.0f, c.heading, c.side));
        FlightRun rolled = Launched(HighAir, c.heading), plain = rolled;
        float highest = HighAir.y;
        for (int i = 0; i < steps; ++i) {
            const float now = static_cast<float>(i) * dt;
            rolled.Move(dt, 0, 0, false, 1, &dodge, now, true);
            plain.Move(dt, 0, 0, false, 1, nullptr, now, true);
            highest = std::fmax(highest, rolled.Position().y);
        }
        const glm::vec3 shift = rolled.Position() - plain.Position();
        EXPECT_NEAR(shift.x, c.shift.x, 1e-3f) << "heading " << c.heading << " side " << c.side;
        EXPECT_NEAR(shift.y, 0.0f, 1e-3f);
        EXPECT_NEAR(shift.z, c.shift.z, 1e-3f);
        EXPECT_GT(highest, HighAir.y + 1.0f); // it rose and came back down
    }
}

TEST(FlightRun, PerfectDodgeBonusStartsLateAndEnds) {
    FlightDodge dodge;
    ASSERT_TRUE(dodge.Begin(Trick::Roll, 5.0f, 0.0f, 1));
    ASSERT_TRUE(dodge.Reward(5.1f)); // bonus from 5.205 until 6.38
    struct Case { float now; bool boost; float power, target, rate; } cases[] = {
        {5.15f, true, 1.0f, 40.8f, 14.0f},        // the first 0.105 s fly as boost
        {5.15f, false, 1.0f, FlightRun::Cruise, 7.0f},
        {5.21f, false, 1.0f, 48.552f, 88.0f},     // then the bonus pulls hard
        {6.0f, true, 0.85f, 48.552f * 0.85f, 88.0f},
        {6.38f, false, 1.0f, FlightRun::Cruise, 7.0f}, // over at BonusEnd
    };
    for (const Case& c : cases) {
        for (float from : {32.0f, 44.0f}) {
            FlightRun run = Launched(HighAir, 0, from);
            run.Move(Step, 0, 0, c.boost, c.power, &dodge, c.now, true);
            const float expected = Mathf::MoveTowards(from, c.target, c.rate * Step);
            EXPECT_NEAR(run.Speed(), expected, 1e-4f) << "at " << c.now << " from " << from;
        }
    }
}

TEST(FlightRun, SyncPoseSnapsFarPosesAndBlendsNearOnes) {
    const glm::vec3 here{100.0f, 250.0f, 100.0f};
    struct Case { glm::vec3 pose; float blend; glm::vec3 expected; } cases[] = {
        {{130.0f, 250.0f, 120.0f}, 0.5f, {115.0f, 250.0f, 110.0f}}, // 36 away: blended
        {{141.0f, 250.0f, 100.0f}, 0.5f, {141.0f, 250.0f, 100.0f}}, // 41 away: taken at once
        {{120.0f, 250.0f, 100.0f}, 2.0f, {120.0f, 250.0f, 100.0f}}, // blend clamped to 1
        {{120.0f, 250.0f, 100.0f}, -1.0f, here},                     // ...and to 0
    };
    for (const Case& c : cases) {
        FlightRun run = Launched(here, 350.0f, 10.0f);
        run.SyncPose(true, c.pose, 10.0f, 5.0f, -12.0f, 33.0f, c.blend, 42.0f);
        EXPECT_NEAR(run.Position().x, c.expected.x, 1e-4f);
        EXPECT_NEAR(run.Position().y, c.expected.y, 1e-4f);
        EXPECT_NEAR(run.Position().z, c.expected.z, 1e-4f);
        EXPECT_EQ(run.Pitch(), 5.0f);
        EXPECT_EQ(run.Bank(), -12.0f);
        EXPECT_EQ(run.Speed(), 33.0f);
        EXPECT_EQ(run.Elapsed(), 42.0f);
    }
    // The heading blends the shorter way round and stays within [0, 360].
    FlightRun run = Launched(here, 350.0f);
    run.SyncPose(false, here, 30.0f, 0, 0, 0, 0.25f, 0);
    EXPECT_NEAR(run.Yaw(), 0.0f, 1e-4f);
    run.SyncPose(false, here, 300.0f, 0, 0, 0, 0.5f, 0);
    EXPECT_NEAR(run.Yaw(), 330.0f, 1e-4f);
}

TEST(FlightRun, SyncPoseLiftsAirbornePosesClearOfTheGround) {
    const float x = 400.0f, z = 900.0f, ground = Valley::Height(x, z);
    FlightRun run = Launched({x, ground + 5.0f, z});
    run.SyncPose(false, {x, ground + 1.0f, z}, 0, 0, 0, 0, 1.0f, 0);
    EXPECT_NEAR(run.Position().y, ground + 1.0f, 1e-4f); // parked on the ground: kept
    run.SyncPose(true, {x, ground + 1.0f, z}, 0, 0, 0, 0, 1.0f, 0);
    EXPECT_NEAR(run.Position().y, ground + 16.0f, 1e-4f);
}

TEST(FlightRun, AltitudeMetersRoundsHalvesToEven) {
    struct Case { float height; int meters; } cases[] = {
        {4.25f, 42}, {4.35f, 44}, {0.0f, 0}, {30.0f, 300}, {14.449f, 144}, {14.46f, 145}, {-0.25f, -2}, {0.05f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FlightRun::AltitudeMeters(c.height), c.meters) << c.height;
    EXPECT_FLOAT_EQ(FlightRun::SpeedKmh(FlightRun::Cruise), 999.99997f);
}

TEST(FlightRun, SteerCurveByControlSensitivity) {
    struct Case { float v; int level; float expected; } cases[] = {
        {0.3f, 2, 0.3f}, {-0.7f, 2, -0.7f},     // the default is linear
        {0.5f, 0, 0.4f}, {0.5f, 1, 0.45f},      // soft levels damp small deflections
        {0.5f, 3, 0.55f}, {-0.5f, 4, -0.6f},    // sharp levels boost them
        {1.0f, 0, 1.0f}, {-1.0f, 4, -1.0f}, {1.0f, 3, 1.0f}, // full deflection is always full
        {0.0f, 4, 0.0f},
        {1.7f, 0, 1.0f}, {0.5f, 9, 0.6f}, {0.5f, -3, 0.4f}, // out-of-range input is clamped
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FlightRun::Steer(c.v, c.level), c.expected, 1e-6f) << c.v << " at level " << c.level;
}

} // namespace
} // namespace Mavowing::Flight
