/*
 * Plays PitMatch through its calls and fields and pins the rules of a match: ports, spawning, the
 * clock, damage, landing, repair, collisions, survival and ranking. Tests put gliders in place by
 * writing their position, state or timers directly, then move time on with Tick, which turns an
 * approach into a parked glider and, in an ordinary match, brings a downed one back. Time matters
 * throughout: protection, shields, shot waits and collision guards are compared with the match's
 * Time, so each Tick in a test shifts all of them. Most tests use the fixture; those for survival,
 * the clock's end and the static helpers build their own match.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "sim/Mathf.h"
#include "sim/PitMatch.h"

namespace Mavowing::Flight {
namespace {

using Pilot = PitMatch::Pilot;

// An ordinary match three seconds in, when the spawn protection has just run out.
class PitMatchTest : public ::testing::Test {
protected:
    // Spawning at 0 sets until to 3, and protection lasts while Time is below until. One step to
    // exactly 3 therefore leaves all eight pilots open to damage.
    void SetUp() override {
        m.Reset(false, 8);
        m.Tick(3.0f);
    }

    // Moves pilot i out over the valley, away from every port and every other pilot.
    void Fly(int i, glm::vec3 at) { m.pilots[i].flight.SetPosition(at); }

    // Lands pilot i at its own port and ticks until it has parked.
    void Park(int i) {
        // CanLand turns down a full, undamaged glider, so a caller has to leave the pilot short of
        // ammo or damaged first. The pilot must also be in the air.
        Pilot& p = m.pilots[i];
        p.flight.SetPosition(m.ports[p.port] + glm::vec3(20.0f, 10.0f, 0.0f));
        ASSERT_TRUE(m.Land(p, p.port));
        // An approach takes 2.4 s, so 2.5 s completes it. The whole match moves on by that time,
        // which later expectations have to count in. A failed ASSERT here leaves this helper, not
        // the test that called it.
        m.Tick(2.5f);
        ASSERT_EQ(p.state, PitMatch::Parked);
    }

    PitMatch m;
};

TEST(PitMatchPorts, PortsRingTheValleyFacingItsCentre) {
    // Heights repeat every three ports as 148 + 6 * (i % 3), so port 7 gets 154.
    const float heights[8] = {148, 154, 160, 148, 154, 160, 148, 154};
    for (int i = 0; i < PitMatch::Seats; ++i) {
        SCOPED_TRACE(i);
        const glm::vec3 port = PitMatch::PortPosition(i);
        const float b = PitMatch::Bearing(i);
        EXPECT_FLOAT_EQ(b, 22.5f + 45.0f * i);
        EXPECT_FLOAT_EQ(port.y, heights[i]);
        EXPECT_NEAR(std::hypot(port.x, port.z), 310.0f, 1e-3f);
        // Facing the bearing from the port looks straight at the origin.
        const float r = Mathf::Deg2Rad * b;
        // Dot product of the facing direction with the unit vector towards the origin; it reaches
        // 1 when the two agree.
        EXPECT_NEAR((std::sin(r) * -port.x + std::cos(r) * -port.z) / 310.0f, 1.0f, 1e-5f);
        // The pads lie 6 to either side and 6 behind the port, 1.33 up.
        for (int lane = 0; lane < 2; ++lane) {
            // Turning the offset into the port's own axes lets one pair of numbers hold for all
            // eight bearings.
            const glm::vec3 d = PitMatch::Pad(i, lane) - port;
            const float right = d.x * std::cos(r) - d.z * std::sin(r);
            const float ahead = d.x * std::sin(r) + d.z * std::cos(r);
            EXPECT_NEAR(right, lane == 0 ? -6.0f : 6.0f, 1e-4f);
            EXPECT_NEAR(ahead, -6.0f, 1e-4f);
            EXPECT_NEAR(d.y, 1.33f, 1e-5f);
        }
    }
    // Port 0 has bearing 22.5, and -310 * sin(22.5°) = -118.631, -310 * cos(22.5°) = -286.402: a
    // port lies on the side opposite to the way it faces.
    const glm::vec3 p0 = PitMatch::PortPosition(0);
    EXPECT_NEAR(p0.x, -118.631f, 1e-3f);
    EXPECT_NEAR(p0.z, -286.402f, 1e-3f);
    PitMatch m;
    for (int i = 0; i < PitMatch::Seats; ++i) EXPECT_EQ(m.ports[i], PitMatch::PortPosition(i));
}

TEST(PitMatchReset, OrdinaryMatchSpawnsEightPilotsOnTheirOwnPads) {
    PitMatch m;
    // Leftovers of an earlier match. Reset has to clear the score and the trick timer, which the
    // loop and the last line check.
    m.pilots[4].kills = 3;
    m.pilots[4].evasion.ready[1] = 50.0f;
    // The seat count of 2 has no effect here, because an ordinary match fills all eight seats.
    m.Reset(false, 2);
    EXPECT_EQ(m.Count, 8);
    EXPECT_EQ(m.Alive(), 8);
    EXPECT_FALSE(m.Done);
    for (int i = 0; i < PitMatch::Seats; ++i) {
        SCOPED_TRACE(i);
        const Pilot& p = m.pilots[i];
        EXPECT_EQ(p.id, i);
        EXPECT_EQ(p.state, PitMatch::Air);
        EXPECT_EQ(p.life, 1);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.ammo, 200);
        EXPECT_EQ(p.port, i);
        EXPECT_EQ(p.flight.State(), FlightRun::Flying);
        EXPECT_EQ(p.Pos(), PitMatch::Pad(i, 0));
        EXPECT_FLOAT_EQ(p.flight.Yaw(), PitMatch::Bearing(i));
        EXPECT_FLOAT_EQ(p.flight.Speed(), 20.0f);
        EXPECT_FLOAT_EQ(p.until, 3.0f);
        // Think times are staggered by 0.16 s, so no two pilots share one: pilot 0 gets 3.5 and
        // pilot 7 gets 4.62.
        EXPECT_FLOAT_EQ(p.think, 3.5f + 0.16f * i);
        // First goals lie on a circle of radius 44 around the centre, 2 radians apart from one
        // pilot to the next.
        EXPECT_NEAR(p.goal.x, 44.0f * std::sin(2.0f * i), 1e-4f);
        EXPECT_FLOAT_EQ(p.goal.y, 162.0f + 3.0f * (i % 3));
        EXPECT_NEAR(p.goal.z, 44.0f * std::cos(2.0f * i), 1e-4f);
    }
    EXPECT_FLOAT_EQ(m.pilots[4].evasion.Left(Trick::Roll, 0.0f), 0.0f);
}

TEST(PitMatchReset, SurvivalSeats) {
    struct Case {
        int seats, count;
    };
    // Survival clamps the seats to 2..8: -3 becomes 2 and 12 becomes 8. Seats past the count start
    // as Down and are left out of Alive.
    const Case cases[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}, {8, 8}, {12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seats);
        PitMatch m;
        m.Reset(true, c.seats);
        EXPECT_TRUE(m.Survival);
        EXPECT_EQ(m.Count, c.count);
        EXPECT_EQ(m.Alive(), c.count);
        for (int i = 0; i < PitMatch::Seats; ++i)
            EXPECT_EQ(m.pilots[i].state, i < c.count ? PitMatch::Air : PitMatch::Down) << i;
    }
}

TEST_F(PitMatchTest, SpawnTakesTheFreeLaneOrHoversAboveAFullPort) {
    // Pilot 3 sits on lane 0 of port 0: pilot 0 respawns on lane 1.
    m.pilots[3].state = PitMatch::Parked;
    // Whether a pad is taken is read from the pilots' state, port and lane, so writing these
    // fields occupies it without a landing.
    m.pilots[3].port = 0;
    m.pilots[3].lane = 0;
    m.Spawn(m.pilots[0]);
    EXPECT_EQ(m.pilots[0].Pos(), PitMatch::Pad(0, 1));
    // Each spawn counts a life; Reset gave the first one.
    EXPECT_EQ(m.pilots[0].life, 2);
    // Both lanes taken: 16 units above the port.
    m.pilots[5].state = PitMatch::Approach;
    // A glider still on its approach holds its lane just as a parked one does.
    m.pilots[5].port = 0;
    m.pilots[5].lane = 1;
    m.Spawn(m.pilots[0]);
    EXPECT_EQ(m.pilots[0].Pos(), m.ports[0] + glm::vec3(0.0f, 16.0f, 0.0f));
    EXPECT_FLOAT_EQ(m.pilots[0].until, m.Time + 3.0f);
}

TEST_F(PitMatchTest, OrdinaryClockStopsExactlyAtTheEndAndThatStepMovesNoPilot) {
    Pilot& p = m.pilots[2];
    ASSERT_TRUE(m.Hit(p, nullptr, 60.0f));
    // Zero and negative steps must leave the clock alone.
    m.Tick(0.0f);
    m.Tick(-1.0f);
    EXPECT_FLOAT_EQ(m.Time, 3.0f);
    m.Tick(290.0f); // 293: pilot 2 came back after 6 s
    ASSERT_EQ(p.state, PitMatch::Air);
    EXPECT_EQ(p.life, 2);
    Pilot& parked = m.pilots[3];
    // Missing ammo gives the pilot a reason to land.
    parked.ammo = 10;
    Park(3); // 295.5
    parked.damage = 30.0f;
    m.Tick(1.5f); // 297
    // Repair runs at 2.5 per second: 1.5 s takes off 3.75 and leaves 26.25.
    EXPECT_FLOAT_EQ(parked.damage, 30.0f - 2.5f * 1.5f);
    p.until = m.Time;
    ASSERT_TRUE(m.Hit(p, &m.pilots[1], 60.0f));
    EXPECT_EQ(PitMatch::EndingCountdown(m.Time), 3);
    // With 3 s left, the 50 s step is cut short at 300. Without the cut, pilot 2 would have been
    // down for more than 6 s and come back.
    m.Tick(50.0f);
    EXPECT_FLOAT_EQ(m.Time, 300.0f);
    EXPECT_TRUE(m.Done);
    EXPECT_EQ(p.state, PitMatch::Down); // down since 297: the match ended first
    EXPECT_EQ(p.life, 2);
    EXPECT_FLOAT_EQ(parked.damage, 30.0f - 2.5f * 1.5f); // the last step repaired nothing

    // A finished match refuses everything.
    Pilot& q = m.pilots[1];
    // With 100 rounds q has something to shoot and a reason to land, so neither a full nor an
    // empty magazine explains the refusals below.
    q.ammo = 100;
    m.Tick(1.0f);
    EXPECT_FLOAT_EQ(m.Time, 300.0f);
    EXPECT_FALSE(m.Shoot(q));
    EXPECT_FALSE(m.Hit(q, nullptr, 10.0f));
    EXPECT_FALSE(m.CanLand(q, q.port));
    EXPECT_FALSE(m.Land(q, q.port));
    // At distance 0 the two gliders would collide in a running match.
    q.flight.SetPosition(m.pilots[4].Pos());
    m.Contact(q, m.pilots[4]);
    EXPECT_FLOAT_EQ(q.damage, 0.0f);
}

TEST(PitMatchClock, SurvivalRunsPastFiveMinutesAndFollowsTheServer) {
    PitMatch m;
    m.Reset(true, 4);
    m.Tick(400.0f);
    EXPECT_FLOAT_EQ(m.Time, 400.0f);
    EXPECT_FALSE(m.Done);
    // In survival the given time replaces the clock even when it lies in the past; an ordinary
    // match ignores the call, as the second half shows.
    m.SyncClock(12.5f);
    EXPECT_FLOAT_EQ(m.Time, 12.5f);

    PitMatch ordinary;
    ordinary.Reset(false, 8);
    ordinary.Tick(5.0f);
    ordinary.SyncClock(100.0f);
    EXPECT_FLOAT_EQ(ordinary.Time, 5.0f);
}

TEST(PitMatchClock, AStepThatOnlyRoundsUpToTheEndUpdatesNoPilot) {
    PitMatch m;
    m.Reset(false, PitMatch::Seats);
    // Just below the end, a step shorter than what is left but whose sum rounds to 300.
    m.Time = std::nextafter(PitMatch::Duration, 0.0f);
    // Floats just under 300 are 2^-15 apart. Adding 0.6 of that gap puts the sum nearer to 300
    // than to the old Time, so it rounds up. Comparing dt with the time left would miss the end;
    // the new Time has to be looked at.
    const float dt = 0.6f * (PitMatch::Duration - m.Time);
    ASSERT_LT(dt, PitMatch::Duration - m.Time);
    ASSERT_EQ(PitMatch::Duration, m.Time + dt);
    PitMatch::Pilot& p = m.pilots[3];
    p.state = PitMatch::Down;
    p.entered = m.Time - 10.0f; // would respawn in an updated step
    const int life = p.life;
    m.Tick(dt);
    EXPECT_TRUE(m.Done);
    EXPECT_EQ(PitMatch::Duration, m.Time);
    EXPECT_EQ(life, p.life) << "no respawn at the very end";
}

TEST(PitMatchClock, EndingCountdown) {
    // The countdown rounds the time left up to whole seconds within the last ten: at 290.5 there
    // are 9.5 s left and it shows 10, at 299.99 it shows 1. From 300 on it is 0.
    const float times[] = {0.0f, 289.9f, 290.0f, 290.5f, 299.0f, 299.99f, 300.0f, 310.0f};
    const int shown[] = {0, 0, 10, 10, 1, 1, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(PitMatch::EndingCountdown(times[i]), shown[i]) << times[i];
}

TEST_F(PitMatchTest, ShootingSpendsAmmoEndsProtectionAndWaitsBetweenShots) {
    Pilot& p = m.pilots[1];
    m.Spawn(p); // protected again until 6
    ASSERT_FLOAT_EQ(p.Factor(m.Time), 0.0f);
    EXPECT_TRUE(m.Shoot(p));
    EXPECT_EQ(p.ammo, 199);
    EXPECT_EQ(p.shots, 1);
    EXPECT_FLOAT_EQ(p.Factor(m.Time), 1.0f); // firing ends the protection
    EXPECT_FALSE(m.Shoot(p));                // 0.18 s between shots
    // The wait is over at 0.18 s itself, not just after it.
    m.Tick(0.18f);
    EXPECT_TRUE(m.Shoot(p));
    // A full second clears the wait, so the next refusal comes from the empty magazine, and shots
    // stays at 2.
    m.Tick(1.0f);
    p.ammo = 0;
    EXPECT_FALSE(m.Shoot(p));
    EXPECT_EQ(p.shots, 2);
    // Five rounds in hand, and by the time Park returns the wait is long over: what stops the shot
    // is being parked.
    p.ammo = 5;
    Park(1);
    EXPECT_FALSE(m.Shoot(p));
}

TEST_F(PitMatchTest, DamageFactorByState) {
    Pilot p;
    struct Case {
        PitMatch::Mode state;
        bool covered;
        float sinceEntered;
        float factor;
    };
    // A covered pad blocks all damage for the first 10 s, halves it until 20 s and then stops
    // helping. Each limit belongs to the later stage, so exactly 10.0 already gives 0.5.
    const Case cases[] = {
        {PitMatch::Down, false, 0.0f, 0.0f},     {PitMatch::Approach, false, 0.0f, 1.0f},
        {PitMatch::Parked, false, 1.0f, 1.0f},   {PitMatch::Parked, true, 9.9f, 0.0f},
        {PitMatch::Parked, true, 10.0f, 0.5f},   {PitMatch::Parked, true, 19.9f, 0.5f},
        {PitMatch::Parked, true, 20.0f, 1.0f},
    };
    for (const Case& c : cases) {
        p.state = c.state;
        p.covered = c.covered;
        p.entered = 100.0f;
        EXPECT_FLOAT_EQ(p.Factor(100.0f + c.sinceEntered), c.factor)
            << static_cast<int>(c.state) << " " << c.sinceEntered;
    }
    p.state = PitMatch::Air;
    p.until = 50.0f;
    EXPECT_FLOAT_EQ(p.Factor(49.9f), 0.0f);
    EXPECT_FLOAT_EQ(p.Factor(50.0f), 1.0f);
    // At 50.5 the spawn protection has run out, so it is rollUntil alone that makes the pilot
    // invulnerable. Its end is exclusive too.
    p.rollUntil = 51.0f;
    EXPECT_FALSE(p.Vulnerable(50.5f));
    EXPECT_TRUE(p.Vulnerable(51.0f));
}

TEST_F(PitMatchTest, TenthPaintHitShootsDownAndCreditsTheShooter) {
    Pilot& victim = m.pilots[2];
    Pilot& shooter = m.pilots[5];
    // A paint hit costs 6 at full factor: nine make 54, and the tenth reaches the limit of 60.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(m.PaintHit(victim, &shooter));
    EXPECT_FLOAT_EQ(victim.damage, 54.0f);
    EXPECT_EQ(victim.state, PitMatch::Air);
    // Moves the clock to 3.5, so that entered and LastElimination can be told apart from the time
    // of the first nine hits.
    m.Tick(0.5f);
    EXPECT_TRUE(m.PaintHit(victim, &shooter));
    EXPECT_FLOAT_EQ(victim.damage, 60.0f);
    EXPECT_EQ(victim.state, PitMatch::Down);
    EXPECT_EQ(victim.deaths, 1);
    EXPECT_FLOAT_EQ(victim.entered, 3.5f);
    EXPECT_FLOAT_EQ(m.LastElimination, 3.5f);
    EXPECT_EQ(shooter.kills, 1);
    EXPECT_EQ(shooter.hits, 10);
    EXPECT_EQ(m.Alive(), 7);
    // A glider that is down takes nothing more.
    EXPECT_FALSE(m.PaintHit(victim, &shooter));
    EXPECT_EQ(shooter.hits, 10);
    // A big hit is capped at the limit.
    ASSERT_TRUE(m.Hit(m.pilots[3], nullptr, 500.0f));
    EXPECT_FLOAT_EQ(m.pilots[3].damage, 60.0f);
}

TEST_F(PitMatchTest, RefusedHits) {
    Pilot& victim = m.pilots[2];
    Pilot& shooter = m.pilots[5];
    // Inside a trick's evasion window the hit is ignored entirely.
    victim.rollUntil = m.Time + 0.5f;
    EXPECT_FALSE(m.PaintHit(victim, &shooter));
    EXPECT_FLOAT_EQ(victim.damage, 0.0f);
    // Still the value of a pilot that was never hit: an evaded hit does not even leave its time
    // behind.
    EXPECT_FLOAT_EQ(victim.lastHit, -100.0f);
    EXPECT_EQ(shooter.hits, 0);
    // With the window closed, the refusals below depend on the amount. NaN needs care, because a
    // check for amount <= 0 is false for it and would let it through into damage.
    victim.rollUntil = 0.0f;
    EXPECT_FALSE(m.Hit(victim, &shooter, 0.0f));
    EXPECT_FALSE(m.Hit(victim, &shooter, -5.0f));
    EXPECT_FALSE(m.Hit(victim, &shooter, std::nanf("")));
    EXPECT_FLOAT_EQ(victim.damage, 0.0f);
    // Shooting oneself down credits nobody.
    EXPECT_TRUE(m.Hit(victim, &victim, 60.0f));
    EXPECT_EQ(victim.kills, 0);
    EXPECT_EQ(victim.deaths, 1);
}

TEST_F(PitMatchTest, PitShieldBlocksThenHalvesThenEndsOnLaunch) {
    Pilot& p = m.pilots[1];
    Pilot& shooter = m.pilots[6];
    p.damage = 0.0f;
    p.ammo = 100;
    Park(1);
    EXPECT_TRUE(p.covered);
    m.Tick(5.0f);
    // Five seconds in, the factor is 0. A fully blocked hit returns false and does not count
    // towards the shooter's hits.
    EXPECT_FALSE(m.PaintHit(p, &shooter));
    EXPECT_EQ(shooter.hits, 0);
    EXPECT_FLOAT_EQ(p.damage, 0.0f);
    m.Tick(6.0f); // 11 s parked
    // At 11 s the factor is 0.5, so a paint hit of 6 costs 3, and this time the shooter is
    // credited.
    EXPECT_TRUE(m.PaintHit(p, &shooter));
    EXPECT_FLOAT_EQ(p.damage, 3.0f);
    EXPECT_EQ(shooter.hits, 1);

    const float launchedAt = m.Time;
    EXPECT_TRUE(m.Launch(p));
    EXPECT_EQ(p.state, PitMatch::Air);
    EXPECT_FALSE(p.covered);
    EXPECT_FLOAT_EQ(p.until, launchedAt + 3.0f);
    EXPECT_FLOAT_EQ(p.nextShield, launchedAt + 30.0f);
    EXPECT_FLOAT_EQ(p.flight.Speed(), 20.0f);
    EXPECT_FLOAT_EQ(p.flight.Yaw(), PitMatch::Bearing(1));
    EXPECT_FALSE(m.Launch(p)); // only from a pad

    // Back within 30 s: no shield, and the next launch gives no protection.
    m.Tick(3.0f);
    // Parked again 5.5 s after the launch, well before nextShield.
    Park(1);
    EXPECT_FALSE(p.covered);
    EXPECT_TRUE(m.PaintHit(p, &shooter));
    EXPECT_TRUE(m.Launch(p));
    // An until equal to Time has already expired, so the glider can be hit at once.
    EXPECT_FLOAT_EQ(p.until, m.Time);
}

TEST_F(PitMatchTest, ParkedPilotsRepairAndRefillAlongTheCurve) {
    Pilot& p = m.pilots[4];
    p.ammo = 150;
    p.damage = 30.0f;
    Park(4);
    // preload keeps the ammo held on arrival, and the refill counts from there. 150 rounds sit at
    // 18 s on the fill curve: one second on is 19 s, or 160 rounds, and six seconds on is 24 s, or
    // 180.
    EXPECT_EQ(p.preload, 150);
    m.Tick(1.0f);
    EXPECT_EQ(p.ammo, 160);
    EXPECT_FLOAT_EQ(p.damage, 30.0f - 2.5f * 1.0f);
    m.Tick(5.0f);
    EXPECT_EQ(p.ammo, 180);
    m.Tick(10.0f);
    EXPECT_EQ(p.ammo, 200);
    m.Tick(20.0f);
    EXPECT_EQ(p.ammo, 200);
    // The 30 damage is gone after 12 s, and the time beyond that must not take it below zero.
    EXPECT_FLOAT_EQ(p.damage, 0.0f);
}

TEST(PitMatchRefill, FillTimeAndRefill) {
    struct Fill {
        int n;
        float seconds;
    };
    // A round takes 0.25 s up to 20, 0.1 s up to 160, 0.25 s up to 180 and 0.5 s up to 200. So 150
    // takes 5 + 130 * 0.1 = 18 s.
    const Fill fills[] = {{0, 0.0f},    {19, 4.75f},  {20, 5.0f},   {150, 18.0f}, {159, 18.9f},
                          {160, 19.0f}, {179, 23.75f}, {180, 24.0f}, {200, 34.0f}};
    for (const Fill& f : fills) EXPECT_FLOAT_EQ(PitMatch::FillTime(f.n), f.seconds) << f.n;

    struct Case {
        int n;
        float seconds;
        int ammo;
    };
    // Refill is FillTime read backwards: start at the time for n, add the seconds, look up the
    // ammo. Negative time adds nothing and 200 is the ceiling. The last two cases end exactly
    // where the rate changes, where a small rounding error would lose a round.
    const Case cases[] = {{0, 0.0f, 0},    {0, 2.5f, 10},    {0, 34.0f, 200}, {150, 1.0f, 160},
                          {150, 6.0f, 180}, {150, 16.0f, 200}, {10, -5.0f, 10}, {200, 60.0f, 200},
                          {19, 0.25f, 20}, {179, 0.25f, 180}};
    for (const Case& c : cases)
        EXPECT_EQ(PitMatch::Refill(c.n, c.seconds), c.ammo) << c.n << " after " << c.seconds;
}

TEST_F(PitMatchTest, LandingApproachArcsToThePadAndTurnsToTheValley) {
    Pilot& p = m.pilots[6];
    // Ammo is full here, so the damage is what allows the landing.
    p.damage = 12.0f;
    const glm::vec3 start = m.ports[6] + glm::vec3(40.0f, 30.0f, 40.0f);
    p.flight.SetPosition(start);
    p.flight.SetYaw(10.0f);
    p.flight.SetSpeed(30.0f);
    // A trick in progress and a partly folded glider: Land has to cancel both.
    p.evasion.Begin(Trick::Fold, m.Time, 10.0f, 1);
    p.fold = 0.7f;
    ASSERT_TRUE(m.Land(p, 6));
    EXPECT_EQ(p.state, PitMatch::Approach);
    EXPECT_EQ(p.evasion.Active, Trick::None);
    EXPECT_FLOAT_EQ(p.fold, 0.0f);
    EXPECT_EQ(p.lane, 0);
    EXPECT_FLOAT_EQ(p.Factor(m.Time), 1.0f); // landing gives up the protection

    m.Tick(1.2f); // half way: smoothstep 0.5, 12 units of arc
    const glm::vec3 pad = PitMatch::Pad(6, 0);
    const glm::vec3 mid = p.Pos();
    EXPECT_NEAR(mid.x, (start.x + pad.x) * 0.5f, 1e-3f);
    EXPECT_NEAR(mid.y, (start.y + pad.y) * 0.5f + 12.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p.flight.Speed(), 0.0f);
    // The turn takes the shorter way. From 10 to bearing 292.5 is -77.5, so halfway is -28.75, the
    // same heading as 331.25; comparing through DeltaAngle accepts either form.
    const float halfway = 10.0f + Mathf::DeltaAngle(10.0f, PitMatch::Bearing(6)) * 0.5f;
    EXPECT_NEAR(Mathf::DeltaAngle(p.flight.Yaw(), halfway), 0.0f, 1e-3f);
    EXPECT_EQ(p.state, PitMatch::Approach);

    m.Tick(1.3f);
    EXPECT_EQ(p.state, PitMatch::Parked);
    EXPECT_NEAR(glm::distance(p.Pos(), pad), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p.flight.Yaw(), PitMatch::Bearing(6));
    // Parked time counts from the end of the step that completes the approach, 2.5 s after Land,
    // not from the 2.4 s mark inside it.
    EXPECT_FLOAT_EQ(p.entered, m.Time);
}

TEST_F(PitMatchTest, LandingRefusals) {
    Pilot& p = m.pilots[2];
    p.flight.SetPosition(m.ports[2] + glm::vec3(0.0f, 20.0f, 0.0f));
    // Full and undamaged: no reason to land.
    EXPECT_FALSE(m.CanLand(p, 2));
    // One missing round is reason enough.
    p.ammo = 199;
    EXPECT_TRUE(m.CanLand(p, 2));
    // Port numbers outside 0..7 are refused rather than used as an index.
    EXPECT_FALSE(m.CanLand(p, -1));
    EXPECT_FALSE(m.CanLand(p, 8));
    EXPECT_FALSE(m.Land(p, 8));
    // Exactly 125 units away is too far; just inside is fine.
    p.flight.SetPosition(m.ports[2] + glm::vec3(0.0f, 125.0f, 0.0f));
    EXPECT_FALSE(m.CanLand(p, 2));
    p.flight.SetPosition(m.ports[2] + glm::vec3(0.0f, 124.9f, 0.0f));
    EXPECT_TRUE(m.CanLand(p, 2));
    // Only from the air.
    p.state = PitMatch::Down;
    EXPECT_FALSE(m.CanLand(p, 2));
}

TEST_F(PitMatchTest, AThirdPilotFindsThePortFullAndNearestSkipsIt) {
    for (int i : {1, 2, 3}) {
        m.pilots[i].ammo = 50;
        m.pilots[i].flight.SetPosition(m.ports[0] + glm::vec3(0.0f, 10.0f * i, 0.0f));
    }
    // With false, Nearest looks at all ports; with true it passes over those without a free lane.
    // The answers agree until both lanes of port 0 are taken.
    EXPECT_EQ(m.Nearest(m.pilots[3], false), 0);
    EXPECT_EQ(m.Nearest(m.pilots[3], true), 0);
    ASSERT_TRUE(m.Land(m.pilots[1], 0));
    EXPECT_EQ(m.FreeLane(0), 1);
    ASSERT_TRUE(m.Land(m.pilots[2], 0));
    EXPECT_EQ(m.pilots[2].lane, 1);
    EXPECT_EQ(m.FreeLane(0), -1);
    EXPECT_FALSE(m.CanLand(m.pilots[3], 0));
    EXPECT_FALSE(m.Land(m.pilots[3], 0));
    EXPECT_EQ(m.Nearest(m.pilots[3], false), 0);
    const int open = m.Nearest(m.pilots[3], true);
    // Ports 1 and 7 lie symmetrically about port 0 and are both 154 high, so from straight above
    // port 0 they are equally far and rounding may pick either.
    EXPECT_TRUE(open == 1 || open == 7) << open; // a neighbouring port
    EXPECT_EQ(m.FreeLane(-1), -1);
    EXPECT_EQ(m.FreeLane(8), -1);

    // Shot down on the approach frees the lane.
    ASSERT_TRUE(m.Hit(m.pilots[1], nullptr, 60.0f));
    EXPECT_EQ(m.FreeLane(0), 0);
}

TEST_F(PitMatchTest, CollisionDamagesBothAndGuardsForASecond) {
    Pilot& a = m.pilots[1];
    Pilot& b = m.pilots[2];
    Fly(1, {0.0f, 200.0f, 0.0f});
    Fly(2, {0.0f, 200.0f, 4.9f});
    a.flight.SetSpeed(27.8f);
    b.flight.SetSpeed(27.8f);
    m.Contact(a, b);
    // Base damage of 8 plus 0.12 times the two speeds added together: 8 + 0.12 * 55.6 = 14.672 for
    // each glider.
    const float amount = 8.0f + 0.12f * 55.6f;
    EXPECT_NEAR(a.damage, amount, 1e-4f);
    EXPECT_NEAR(b.damage, amount, 1e-4f);
    EXPECT_FLOAT_EQ(a.bump, m.Time + 1.0f);
    // bump holds the time until which a further contact is ignored. 0.9 s is still inside that
    // second; the next step brings it to 1.05 s.
    m.Tick(0.9f);
    m.Contact(a, b);
    EXPECT_NEAR(a.damage, amount, 1e-4f);
    m.Tick(0.15f);
    m.Contact(a, b);
    EXPECT_NEAR(a.damage, 2.0f * amount, 1e-4f);

    // Both gliders go down: each is credited with the other.
    m.Tick(1.0f);
    // 50 + 14.672 passes 60 for both. The second glider's damage must still be dealt after the
    // first has gone down, or one kill would be missing.
    a.damage = 50.0f;
    b.damage = 50.0f;
    m.Contact(b, a);
    EXPECT_EQ(a.state, PitMatch::Down);
    EXPECT_EQ(b.state, PitMatch::Down);
    EXPECT_EQ(a.kills, 1);
    EXPECT_EQ(b.kills, 1);
    EXPECT_EQ(a.deaths, 1);
}

TEST_F(PitMatchTest, CollisionReachShrinksWithFoldAndSparesTheProtected) {
    struct Case {
        float distance, foldA, foldB;
        bool touch;
    };
    // Fold shortens the reach of 5: with one glider fully folded it ends between 3.85 and 3.95,
    // with both between 2.75 and 2.85.
    const Case cases[] = {{5.0f, 0.0f, 0.0f, true},  {5.01f, 0.0f, 0.0f, false},
                          {3.85f, 1.0f, 0.0f, true}, {3.95f, 1.0f, 0.0f, false},
                          {2.75f, 1.0f, 1.0f, true}, {2.85f, 1.0f, 1.0f, false},
                          {3.0f, 0.5f, 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // A new match for each case, since damage and the collision guard would carry over from
        // the one before.
        PitMatch fresh;
        fresh.Reset(false, 8);
        fresh.Tick(3.0f);
        Pilot& a = fresh.pilots[3];
        Pilot& b = fresh.pilots[4];
        a.flight.SetPosition({100.0f, 200.0f, 0.0f});
        b.flight.SetPosition({100.0f + c.distance, 200.0f, 0.0f});
        a.fold = c.foldA;
        b.fold = c.foldB;
        fresh.Contact(a, b);
        EXPECT_EQ(a.damage > 0.0f, c.touch);
        EXPECT_EQ(b.damage > 0.0f, c.touch);
    }

    Pilot& a = m.pilots[1];
    Pilot& b = m.pilots[2];
    Fly(1, {0.0f, 200.0f, 0.0f});
    Fly(2, {0.0f, 200.0f, 1.0f});
    m.Spawn(b);
    // Spawn put b back on its pad, so it has to be moved next to a again.
    b.flight.SetPosition({0.0f, 200.0f, 1.0f});
    m.Contact(a, b); // b is protected: neither takes damage
    EXPECT_FLOAT_EQ(a.damage, 0.0f);
    // Ends the spawn protection, leaving the roll as the reason for the second refusal.
    b.until = m.Time;
    b.rollUntil = m.Time + 0.5f;
    m.Contact(a, b); // b is rolling
    EXPECT_FLOAT_EQ(a.damage, 0.0f);
    m.Contact(a, a); // a glider never collides with itself
    EXPECT_FLOAT_EQ(a.damage, 0.0f);
}

TEST_F(PitMatchTest, ShotDownPilotsComeBackAfterSixSeconds) {
    Pilot& p = m.pilots[7];
    p.ammo = 3;
    ASSERT_TRUE(m.Hit(p, &m.pilots[0], 60.0f));
    // The two steps stop on either side of the 6 s wait, at 5.9 and 6.1.
    m.Tick(5.9f);
    EXPECT_EQ(p.state, PitMatch::Down);
    m.Tick(0.2f);
    EXPECT_EQ(p.state, PitMatch::Air);
    EXPECT_EQ(p.life, 2);
    EXPECT_EQ(p.ammo, 200);
    EXPECT_FLOAT_EQ(p.damage, 0.0f);
    // A respawn restores ammo and damage but keeps the score.
    EXPECT_EQ(p.deaths, 1);
    EXPECT_EQ(p.Pos(), PitMatch::Pad(7, 0));
    EXPECT_FLOAT_EQ(p.Factor(m.Time), 0.0f); // three seconds of protection
}

TEST(PitMatchSurvival, DownStaysDownShieldsEndAtTheLastTwoAndTheLastOneWins) {
    PitMatch m;
    m.Reset(true, 3);
    m.Tick(3.0f);
    Pilot& parked = m.pilots[0];
    parked.ammo = 20;
    parked.flight.SetPosition(m.ports[0] + glm::vec3(0.0f, 10.0f, 0.0f));
    ASSERT_TRUE(m.Land(parked, 0));
    m.Tick(2.5f);
    ASSERT_TRUE(parked.covered);

    ASSERT_TRUE(m.Hit(m.pilots[2], &m.pilots[1], 60.0f));
    // Longer than the 6 s after which an ordinary match would bring the pilot back.
    m.Tick(10.0f);
    EXPECT_EQ(m.pilots[2].state, PitMatch::Down);
    EXPECT_FALSE(parked.covered); // two left: shields end
    EXPECT_FALSE(m.Done);
    EXPECT_TRUE(m.PaintHit(parked, &m.pilots[1]));

    ASSERT_TRUE(m.Hit(m.pilots[1], &parked, 60.0f));
    EXPECT_FALSE(m.Done); // decided on the next tick
    m.Tick(0.1f);
    EXPECT_TRUE(m.Done);
    EXPECT_EQ(m.Alive(), 1);
}

TEST(PitMatchSurvival, NoShieldWhenParkingAmongTheLastTwo) {
    PitMatch m;
    m.Reset(true, 2);
    m.Tick(3.0f);
    Pilot& p = m.pilots[1];
    // Gives the pilot a reason to land. With two seats the match begins at its last two, so no
    // shield is ever due.
    p.damage = 5.0f;
    p.flight.SetPosition(m.ports[1] + glm::vec3(0.0f, 10.0f, 0.0f));
    ASSERT_TRUE(m.Land(p, 1));
    m.Tick(2.5f);
    EXPECT_EQ(p.state, PitMatch::Parked);
    EXPECT_FALSE(p.covered);
}

TEST(PitMatchRanking, CompareAndPlace) {
    PitMatch m;
    m.Reset(false, 8);
    struct Row {
        int kills, deaths, hits, shots;
    };
    const Row rows[8] = {
        {5, 1, 10, 40}, // 0: accuracy 1/4
        {5, 1, 20, 80}, // 1: equal to 0
        {5, 1, 11, 40}, // 2: better accuracy than 0
        {5, 0, 0, 0},   // 3: fewer deaths beats accuracy
        {6, 9, 0, 0},   // 4: most kills
        {0, 0, 3, 0},   // 5: 0 shots counts as 1 shot
        {0, 0, 2, 1},   // 6: 2 hits of 1 shot: worse than 5
        {0, 0, 0, 0},   // 7
    };
    for (int i = 0; i < 8; ++i) {
        m.pilots[i].kills = rows[i].kills;
        m.pilots[i].deaths = rows[i].deaths;
        m.pilots[i].hits = rows[i].hits;
        m.pilots[i].shots = rows[i].shots;
    }
    // A negative result ranks the first pilot higher. 10 of 40 and 20 of 80 are the same accuracy
    // and must compare as exactly 0.
    EXPECT_EQ(PitMatch::Compare(m.pilots[0], m.pilots[1]), 0);
    EXPECT_LT(PitMatch::Compare(m.pilots[2], m.pilots[0]), 0);
    EXPECT_GT(PitMatch::Compare(m.pilots[0], m.pilots[2]), 0);
    EXPECT_LT(PitMatch::Compare(m.pilots[3], m.pilots[2]), 0);
    EXPECT_LT(PitMatch::Compare(m.pilots[5], m.pilots[6]), 0);
    // A place is one more than the number of better pilots, so 0 and 1 share fourth and the next
    // pilot is sixth.
    const int places[8] = {4, 4, 3, 2, 1, 6, 7, 8};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Place(m.pilots[i]), places[i]) << i;

    // Only pilots taking part are ranked.
    PitMatch s;
    s.Reset(true, 2);
    // Pilot 5 has no seat in a match of two; if it were ranked, its 9 kills would push pilot 0 to
    // second.
    s.pilots[5].kills = 9;
    EXPECT_EQ(s.Place(s.pilots[0]), 1);
}

} // namespace
} // namespace Mavowing::Flight
