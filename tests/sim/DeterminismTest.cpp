// A whole ordinary match of eight scripted pilots must come out the same bit for bit on every
// build: the room service and every client fly the same rules, so a change in the float results of
// the flight model, the terrain or the match shows up here as a different hash.
//
// When a rule is changed on purpose, run this test, check the new value is stable across the
// debug (sanitizer, -O0) and release builds, and pin it again.

// The script below must not fuse multiply-adds either (CPUs with FMA would fly a different
// script), whatever flags this file is built with. The rules themselves are built without them.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <array>
#include <algorithm>

#include <gtest/gtest.h>

#include "sim/Mathf.h"
#include "sim/PitMatch.h"
#include "sim/Random.h"
#include "sim/RivalRules.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {
namespace {

using Pilot = PitMatch::Pilot;

// FNV-1a over the exact bits of the state.
class Fnv1a {
public:
    void Add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (v >> (8 * i)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    void Add(int v) { Add(static_cast<uint32_t>(v)); }
    void Add(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Add(bits);
    }
    void Add(glm::vec3 v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    uint64_t hash = 0xCBF29CE484222325ull;
};

// What the script made happen, so the run is known to exercise every rule it hashes.
struct Tally {
    int steps = 0;
    int shots = 0;
    int paintHits = 0;
    int contacts = 0;
    int tricks = 0;
    int perfect = 0;
    int landings = 0;
    int launches = 0;
    int respawns = 0;
    int kills = 0;
};

struct Outcome {
    uint64_t hash;
    Tally tally;
};

void HashPilot(Fnv1a& h, const Pilot& p) {
    h.Add(p.Pos());
    h.Add(p.flight.Yaw());
    h.Add(p.flight.Pitch());
    h.Add(p.flight.Bank());
    h.Add(p.flight.Speed());
    h.Add(p.damage);
    h.Add(p.fold);
    h.Add(p.ammo);
    h.Add(static_cast<int>(p.state));
    h.Add(p.kills);
    h.Add(p.deaths);
    h.Add(p.life);
    h.Add(p.shots);
    h.Add(p.hits);
    h.Add(p.lane);
    h.Add(p.covered ? 1 : 0);
    h.Add(static_cast<int>(p.evasion.Active));
}

// Turn and climb inputs that steer a glider toward a point.
void SteerTo(const Pilot& p, glm::vec3 goal, float& turn, float& climb) {
    const glm::vec3 at = p.Pos();
    const float bearing = std::atan2(goal.x - at.x, goal.z - at.z) * Mathf::Rad2Deg;
    turn = Mathf::Clamp(Mathf::DeltaAngle(p.flight.Yaw(), bearing) / 30.0f, -1.0f, 1.0f);
    climb = Mathf::Clamp((goal.y - at.y) / 20.0f, -1.0f, 1.0f);
}

Outcome FlyScriptedMatch() {
    constexpr float Step = 1.0f / 30.0f;
    PitMatch m;
    SeededRandom rng(20261223);
    Fnv1a h;
    Tally t;
    int lives[PitMatch::Seats] = {};

    m.Reset(false, PitMatch::Seats);
    for (int i = 0; i < PitMatch::Seats; ++i) lives[i] = m.pilots[i].life;

    while (!m.Done && t.steps < 20000) {
        ++t.steps;
        m.Tick(Step);
        if (m.Done) break;
        const float now = m.Time;

        for (int i = 0; i < PitMatch::Seats; ++i) {
            Pilot& p = m.pilots[i];
            if (p.life != lives[i]) {
                lives[i] = p.life;
                ++t.respawns;
            }
            p.evasion.Tick(now);
            p.fold = p.evasion.Fold(now);

            if (p.state == PitMatch::Parked) {
                const bool ready = p.ammo == PitMatch::MaxAmmo && p.damage <= 0.0f;
                if ((ready || now - p.entered > 12.0f) && m.Launch(p)) ++t.launches;
                continue;
            }
            if (!p.CanFly()) continue;

            // Worn or empty gliders head for the nearest open pit; the rest chase the next pilot
            // round the ring, weaving so the chase closes now and then.
            float turn = 0.0f;
            float climb = 0.0f;
            bool boost = false;
            const bool needsPit = p.ammo < 60 || p.damage >= 36.0f;
            if (needsPit) {
                const int port = m.Nearest(p, true);
                if (port >= 0) {
                    if (m.Land(p, port)) {
                        ++t.landings;
                        continue;
                    }
                    SteerTo(p, m.ports[port] + glm::vec3(0.0f, 8.0f, 0.0f), turn, climb);
                    boost = true;
                }
            } else {
                const Pilot& quarry = m.pilots[(i + 1) % PitMatch::Seats];
                const glm::vec3 chase = quarry.Alive() ? quarry.Pos() : p.goal;
                SteerTo(p, chase, turn, climb);
                turn = Mathf::Clamp(turn + 0.4f * std::sin(0.7f * now + static_cast<float>(i)), -1.0f, 1.0f);
                boost = glm::vec3(chase - p.Pos()).y > 0.0f || ((t.steps / 45 + i) % 3) == 0;
            }

            // Now and then a trick; a roll dodges hits for half a second.
            if (rng.Value() < 0.012f) {
                const Trick move = static_cast<Trick>(1 + rng.Pick(5));
                const int side = rng.Value() < 0.5f ? -1 : 1;
                if (p.evasion.Begin(move, now, p.flight.Yaw(), side)) {
                    ++t.tricks;
                    if (move == Trick::Roll) p.rollUntil = now + 0.5f;
                    if (rng.Value() < 0.3f && p.evasion.Reward(now + 0.2f)) ++t.perfect;
                }
            }

            p.flight.Move(Step, turn, climb, boost, 1.0f - 0.0025f * p.damage, &p.evasion, now, !m.Survival);

            // Fire at the quarry; close shots land some of the time.
            if (!needsPit && m.Shoot(p)) {
                ++t.shots;
                Pilot& quarry = m.pilots[(i + 1) % PitMatch::Seats];
                const glm::vec3 d = quarry.Pos() - p.Pos();
                const float near = 90.0f * 90.0f;
                if (d.x * d.x + d.y * d.y + d.z * d.z < near && rng.Value() < 0.35f &&
                    m.PaintHit(quarry, &p))
                    ++t.paintHits;
                p.fire = now + 0.35f + 0.3f * rng.Value();
            }
        }

        for (int a = 0; a < PitMatch::Seats; ++a)
            for (int b = a + 1; b < PitMatch::Seats; ++b) {
                const float before = m.pilots[a].damage + m.pilots[b].damage;
                const int down = m.Alive();
                m.Contact(m.pilots[a], m.pilots[b]);
                if (m.pilots[a].damage + m.pilots[b].damage != before || m.Alive() != down) ++t.contacts;
            }

        h.Add(m.Time);
        h.Add(m.LastElimination);
        for (const Pilot& p : m.pilots) HashPilot(h, p);
    }
    h.Add(m.Done ? 1 : 0);
    for (const Pilot& p : m.pilots) {
        t.kills += p.kills;
        h.Add(m.Place(p));
    }
    return {h.hash, t};
}

TEST(Determinism, ScriptedEightPilotMatchHashesTheSameOnEveryBuild) {
    const Outcome first = FlyScriptedMatch();
    const Outcome again = FlyScriptedMatch();
    EXPECT_EQ(first.hash, again.hash) << "the same script flew two different matches";

    // The script reaches every rule the hash covers.
    const Tally& t = first.tally;
    EXPECT_NEAR(t.steps, 9000, 2); // 300 s of 1/30 s steps
    EXPECT_GT(t.shots, 100);
    EXPECT_GT(t.paintHits, 20);
    EXPECT_GT(t.contacts, 0);
    EXPECT_GT(t.tricks, 50);
    EXPECT_GT(t.perfect, 0);
    EXPECT_GT(t.landings, 0);
    EXPECT_GT(t.launches, 0);
    EXPECT_GT(t.respawns, 0);
    EXPECT_GT(t.kills, 0);

    constexpr uint64_t Pinned = 0xFB88C753A2B4492Cull;
    EXPECT_EQ(first.hash, Pinned) << std::hex << "hash 0x" << first.hash << " steps " << std::dec
                                  << t.steps << " shots " << t.shots << " hits " << t.paintHits
                                  << " contacts " << t.contacts << " tricks " << t.tricks << " perfect "
                                  << t.perfect << " landings " << t.landings << " launches " << t.launches
                                  << " respawns " << t.respawns << " kills " << t.kills;
}

// Eight computer pilots fly a whole match on the rivals' rules: target choice, steering, pits,
// tricks, lock delays, the ring of pellets with its swept hits and the ground under them.
struct RivalOutcome {
    uint64_t hash;
    int shots = 0, hits = 0, landings = 0, tricks = 0, kills = 0;
};

RivalOutcome FlyRivalMatch() {
    constexpr float Step = 1.0f / 30.0f;
    struct Pellet {
        glm::vec3 at{0.0f}, velocity{0.0f};
        int owner = 0;
        float age = 0.0f;
    };
    std::array<Pellet, RivalRules::Pellets> pellets{};
    std::array<float, PitMatch::Seats> lock{};
    lock.fill(-1.0f);
    std::array<glm::vec3, PitMatch::Seats> previous{};
    int cursor = 0;
    PitMatch m;
    SeededRandom rng(7);
    Fnv1a h;
    RivalOutcome out{};
    m.Reset(false, PitMatch::Seats);
    while (!m.Done) {
        for (int i = 0; i < PitMatch::Seats; ++i) previous[i] = m.pilots[i].Pos();
        m.Tick(Step);
        if (m.Done) break;
        for (Pilot& p : m.pilots) {
            const RivalRules::Turn turn = RivalRules::Step(m, p, Step, rng, 0, lock[p.id]);
            if (turn.landed) ++out.landings;
            if (!turn.fired) continue;
            Pellet& b = pellets[cursor++ % RivalRules::Pellets];
            b = {p.Pos(), turn.velocity, p.id, RivalRules::PelletLife};
        }
        for (int a = 0; a < PitMatch::Seats; ++a)
            for (int b = a + 1; b < PitMatch::Seats; ++b) m.Contact(m.pilots[a], m.pilots[b]);
        for (Pellet& b : pellets) {
            if (!(b.age > 0.0f)) continue;
            const glm::vec3 d = b.velocity * Step;
            const glm::vec3 end = b.at + d;
            float fraction = end.y <= std::max(Valley::Height(end.x, end.z), RivalRules::WaterLevel) ? 1.0f : 2.0f;
            const int victim = RivalRules::PelletVictim(m, b.owner, b.at, d, previous, fraction);
            if (victim >= 0) {
                if (m.PaintHit(m.pilots[victim], &m.pilots[b.owner])) ++out.hits;
                b.age = 0.0f;
            } else if (fraction <= 1.0f) {
                b.age = 0.0f;
            } else {
                b.at = end;
                b.age -= Step;
            }
        }
        h.Add(m.Time);
        for (const Pilot& p : m.pilots) {
            HashPilot(h, p);
            h.Add(p.rival);
            h.Add(p.goal);
        }
        for (const Pellet& b : pellets) h.Add(b.age > 0.0f ? b.at : glm::vec3(0.0f));
    }
    for (const Pilot& p : m.pilots) {
        out.kills += p.kills;
        out.shots += p.shots;
        out.tricks += p.evasion.ready[1] > 0.0f ? 1 : 0;
    }
    out.hash = h.hash;
    return out;
}

TEST(Determinism, ARivalsMatchWithPelletsHashesTheSameOnEveryBuild) {
    const RivalOutcome first = FlyRivalMatch();
    EXPECT_EQ(first.hash, FlyRivalMatch().hash);
    EXPECT_GT(first.shots, 500);
    EXPECT_GT(first.hits, 50);
    EXPECT_GT(first.kills, 0);
    EXPECT_GT(first.landings, 0);
    constexpr uint64_t Pinned = 0x9D103D908AC19719ull;
    EXPECT_EQ(first.hash, Pinned) << std::hex << "0x" << first.hash << std::dec << " shots " << first.shots
                                  << " hits " << first.hits << " kills " << first.kills;
}

} // namespace
} // namespace Mavowing::Flight
