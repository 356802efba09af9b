// The computer pilots' rules: whom they chase, when they give up, the lock delay on the watched
// pilot, the pit, and the swept pellet test.

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "sim/RivalRules.h"

namespace Mavowing::Flight {
namespace {

using Pilot = PitMatch::Pilot;

// Every draw returns the same value, so scores depend on geometry alone.
class FixedRandom final : public Random {
public:
    explicit FixedRandom(float v) : v(v) {}
    float Value() override { return v; }
    float v;
};

// A match ten seconds in, every pilot in the air and out of its spawn protection, parked far
// from the others unless a test moves them.
struct Arena {
    Arena() {
        m.Reset(false, PitMatch::Seats);
        m.Time = 10.0f;
        for (Pilot& p : m.pilots) {
            p.until = 0.0f;
            p.think = 0.0f;
            p.fire = 0.0f;
            p.reactAt = 100.0f;
            Place(p, glm::vec3(1000.0f + 100.0f * static_cast<float>(p.id), 400.0f, 0.0f), 0.0f);
        }
    }
    static void Place(Pilot& p, glm::vec3 at, float yaw) {
        p.flight.SetPosition(at);
        p.flight.SetYaw(yaw);
        p.flight.SetPitch(0.0f);
    }
    PitMatch m;
    float lock = -1.0f;
};

TEST(RivalRules, FliesToTheCentreWithNobodyToChase) {
    Arena a;
    FixedRandom r(0.5f);
    for (Pilot& p : a.m.pilots)
        if (p.id != 1) p.state = PitMatch::Down;
    RivalRules::ChooseTarget(a.m, a.m.pilots[1], r, a.lock);
    EXPECT_EQ(-1, a.m.pilots[1].rival);
    EXPECT_EQ(glm::vec3(0.0f, 167.0f, 0.0f), a.m.pilots[1].goal);
}

TEST(RivalRules, NeverChasesAProtectedPilot) {
    // Pilot 2 sits right ahead of rival 1; everyone else is far away and behind.
    struct Case {
        const char* what;
        void (*protect)(Pilot&, float now);
    };
    const Case cases[] = {
        {"spawn protection", [](Pilot& q, float now) { q.until = now + 1.0f; }},
        {"shielded park, first 10 s",
         [](Pilot& q, float now) {
             q.state = PitMatch::Parked;
             q.covered = true;
             q.entered = now - 4.0f;
         }},
        {"a roll's half second", [](Pilot& q, float now) { q.rollUntil = now + 0.3f; }},
    };
    for (const Case& c : cases) {
        Arena a;
        FixedRandom r(0.5f);
        Pilot& rival = a.m.pilots[1];
        Arena::Place(rival, {0.0f, 200.0f, 0.0f}, 0.0f);
        Arena::Place(a.m.pilots[2], {0.0f, 200.0f, 40.0f}, 0.0f);
        RivalRules::ChooseTarget(a.m, rival, r, a.lock);
        ASSERT_EQ(2, rival.rival) << c.what << ": the open target is taken";
        c.protect(a.m.pilots[2], a.m.Time);
        rival.think = 0.0f;
        RivalRules::ChooseTarget(a.m, rival, r, a.lock);
        EXPECT_NE(2, rival.rival) << c.what;
    }
}

TEST(RivalRules, GivesUpALongPursuitAndAvoidsThatTargetForThreeSeconds) {
    Arena a;
    FixedRandom r(0.5f);
    Pilot& rival = a.m.pilots[3]; // gives up after 9 + 3 s
    Arena::Place(rival, {0.0f, 200.0f, 0.0f}, 0.0f);
    Arena::Place(a.m.pilots[2], {0.0f, 200.0f, 40.0f}, 0.0f);
    Arena::Place(a.m.pilots[4], {0.0f, 200.0f, 90.0f}, 0.0f);
    RivalRules::ChooseTarget(a.m, rival, r, a.lock);
    ASSERT_EQ(2, rival.rival);
    const float began = a.m.Time;

    a.m.Time = began + 11.9f;
    RivalRules::ChooseTarget(a.m, rival, r, a.lock);
    EXPECT_EQ(2, rival.rival) << "12 s have not passed yet";

    a.m.Time = began + 12.1f;
    RivalRules::ChooseTarget(a.m, rival, r, a.lock);
    EXPECT_EQ(4, rival.rival);
    EXPECT_EQ(2, rival.lastPursued);
    EXPECT_FLOAT_EQ(a.m.Time + 3.0f, rival.avoidUntil);

    a.m.Time += 2.9f;
    RivalRules::ChooseTarget(a.m, rival, r, a.lock);
    EXPECT_EQ(4, rival.rival) << "still avoiding pilot 2";
    a.m.Time += 0.2f;
    RivalRules::ChooseTarget(a.m, rival, r, a.lock);
    EXPECT_EQ(2, rival.rival) << "the avoidance is over";
}

TEST(RivalRules, HoldsItsAimOnTheWatchedPilotBeforeTheFirstPellet) {
    Arena a;
    FixedRandom r(0.5f);
    Pilot& rival = a.m.pilots[1];
    Pilot& me = a.m.pilots[0];
    Arena::Place(rival, {0.0f, 200.0f, 0.0f}, 0.0f);
    Arena::Place(me, {0.0f, 200.0f, 60.0f}, 0.0f);
    rival.think = 1000.0f;
    rival.rival = 0;
    rival.goal = me.Pos();

    const float step = 1.0f / 60.0f;
    float firedAt = -1.0f;
    float lockedAt = -1.0f;
    int warnings = 0;
    for (int i = 0; i < 60 && firedAt < 0.0f; ++i) {
        a.m.Time += step;
        Arena::Place(me, rival.Pos() + glm::vec3(0.0f, 0.0f, 60.0f), 0.0f); // stays ahead
        const RivalRules::Turn turn = RivalRules::Step(a.m, rival, step, r, 0, a.lock);
        if (a.lock >= 0.0f && lockedAt < 0.0f) lockedAt = a.lock;
        if (turn.warned) ++warnings;
        if (turn.fired) {
            firedAt = a.m.Time;
            EXPECT_NEAR(RivalRules::PelletSpeed, glm::length(turn.velocity), 0.01f);
            EXPECT_GT(turn.velocity.z, 100.0f) << "fired at the pilot ahead";
        }
    }
    ASSERT_GE(lockedAt, 0.0f);
    ASSERT_GT(firedAt, 0.0f);
    EXPECT_GE(firedAt - lockedAt, RivalRules::LockDelay - 1e-4f);
    EXPECT_GE(warnings, 20) << "warned through the wait";
    EXPECT_EQ(1, rival.shots);

    // Another rival's target gets no such delay: it fires at once.
    Arena b;
    Pilot& other = b.m.pilots[1];
    Arena::Place(other, {0.0f, 200.0f, 0.0f}, 0.0f);
    Arena::Place(b.m.pilots[2], {0.0f, 200.0f, 60.0f}, 0.0f);
    other.think = 1000.0f;
    other.rival = 2;
    other.goal = b.m.pilots[2].Pos();
    b.m.Time += step;
    EXPECT_TRUE(RivalRules::Step(b.m, other, step, r, 0, b.lock).fired);
}

TEST(RivalRules, AWornRivalLandsWithinReachAndDoesNotReact) {
    Arena a;
    FixedRandom r(0.1f); // would always react
    Pilot& rival = a.m.pilots[1];
    rival.damage = 40.0f; // above 35 + 1.8
    rival.ammo = 200;
    rival.lastHit = a.m.Time;
    rival.reactAt = 0.0f;
    const glm::vec3 port = a.m.ports[1];
    const glm::vec3 out = glm::normalize(glm::vec3(port.x, 0.0f, port.z)); // away from the valley
    Arena::Place(rival, port + out * 130.0f + glm::vec3(0.0f, 20.0f, 0.0f), 180.0f);
    const RivalRules::Turn far = RivalRules::Step(a.m, rival, 0.01f, r, -1, a.lock);
    EXPECT_FALSE(far.landed) << "130 units away";
    EXPECT_EQ(Trick::None, rival.evasion.Active) << "no tricks while it needs the pit";
    Arena::Place(rival, port + out * 100.0f + glm::vec3(0.0f, 20.0f, 0.0f), 180.0f);
    EXPECT_TRUE(RivalRules::Step(a.m, rival, 0.01f, r, -1, a.lock).landed);
    EXPECT_EQ(PitMatch::Approach, rival.state);
}

TEST(RivalRules, AHitRivalReactsWithItsFirstChoiceOfTrick) {
    Arena a;
    FixedRandom r(0.1f); // reacts, takes its first choice (id - 1) mod 5, rolls left
    Pilot& rival = a.m.pilots[1];
    rival.reactAt = 0.0f;
    rival.lastHit = a.m.Time - 0.5f;
    EXPECT_TRUE(RivalRules::ReactToThreat(a.m, rival, r));
    EXPECT_EQ(Trick::Roll, rival.evasion.Active);
    EXPECT_FLOAT_EQ(a.m.Time + 0.5f, rival.rollUntil);
    EXPECT_GE(rival.reactAt, a.m.Time + 3.1f);
}

TEST(RivalRules, SweptPelletTestFollowsThePilotsOwnMotion) {
    float at = 2.0f;
    // The pellet and the glider cross within one step: both ends are far apart, the paths meet.
    EXPECT_TRUE(RivalRules::Sweep({0, 0, -3}, {0, 0, 6}, {-3, 0, 0}, {3, 0, 0}, 0.0f, 2.0f, at));
    EXPECT_NEAR(0.5f, at, 1e-5f);
    // Folded, the glider is hit only within 1.4 units.
    EXPECT_TRUE(RivalRules::Sweep({1.3f, 0, -3}, {0, 0, 6}, {0, 0, 0}, {0, 0, 0}, 1.0f, 2.0f, at));
    EXPECT_FALSE(RivalRules::Sweep({1.5f, 0, -3}, {0, 0, 6}, {0, 0, 0}, {0, 0, 0}, 1.0f, 2.0f, at));
    EXPECT_TRUE(RivalRules::Sweep({2.4f, 0, -3}, {0, 0, 6}, {0, 0, 0}, {0, 0, 0}, 0.0f, 2.0f, at));
    // A hit later along the step than the best so far does not count.
    EXPECT_FALSE(RivalRules::Sweep({0, 0, -3}, {0, 0, 6}, {0, 0, 0}, {0, 0, 0}, 0.0f, 0.4f, at));
}

} // namespace
} // namespace Mavowing::Flight
