#pragma once
// The computer pilots' decisions: which pilot to chase, the point to steer to, when to boost,
// when and where to fire, when to go to a pit and when to launch again, and the evasive trick
// after being hit. Pure rules on the match and a Random, so the game's rivals and the room
// service's computer pilots fly the same way; the game adds the pellets' objects, paint and sound.
//
// Every draw comes from the Random handed in, in a fixed order, so a seeded match is repeatable.

#include <array>

#include <glm/vec3.hpp>

#include "sim/PitMatch.h"
#include "sim/Random.h"

namespace Mavowing::Flight {

class RivalRules {
public:
    using Pilot = PitMatch::Pilot;

    static constexpr float PelletSpeed = 125.0f;  // units/s, straight flight
    static constexpr float PelletLife = 1.25f;    // s of flight (about 156 units)
    static constexpr float FireRange = 125.0f;    // units
    static constexpr float FireCone = 0.89f;      // cosine between heading and target, at least
    static constexpr float LockDelay = 0.42f;     // s a rival holds its aim on the watched pilot
    static constexpr float PelletRadius = 2.5f;   // units of an unfolded glider
    static constexpr float FoldShrink = 1.1f;     // units the pellet radius shrinks per unit of fold
    static constexpr float WaterLevel = 0.6f;     // world height of the river's surface
    static constexpr int Pellets = 56;            // the ring of pellets: eight per rival

    // What one rival step did, for the scene half.
    struct Turn {
        bool launched = false;            // left its pad
        bool landed = false;              // began a landing approach
        bool warned = false;              // aims at the watched pilot: warn it
        glm::vec3 warnFrom{0.0f};         // from the watched pilot towards the rival
        float warnIn = 0.0f;              // s until the first pellet may come, >= 0
        bool fired = false;               // a pellet left
        glm::vec3 velocity{0.0f};         // that pellet's velocity, units/s
    };

    // Stalemate pressure 0..1: grows from 30 s to 60 s after the last shoot-down.
    static float Pressure(const PitMatch& m);
    // The rival must go to a pit: worn (damage above 35 + 1.8 id) or short of paint.
    static bool NeedsPit(const Pilot& p);
    // max(terrain height, water level) below a point.
    static float Surface(const glm::vec3& point);

    // One step of rival `p` on the game step dt. `watched` is the seat whose alerts and lock delay
    // count (the local pilot, or -1 for none); `lockSince` is this rival's lock on it (-1 none).
    static Turn Step(PitMatch& m, Pilot& p, float dt, Random& random, int watched, float& lockSince);
    // After being hit: maybe start an evasive trick. True when one started.
    static bool ReactToThreat(PitMatch& m, Pilot& p, Random& random);
    // Target choice and the point circled near it (run when the rival's think time has come).
    static void ChooseTarget(PitMatch& m, Pilot& p, Random& random, float& lockSince);
    // Turn and climb in [-1, 1] towards a point.
    static void SteerTowards(const Pilot& p, const glm::vec3& point, float& turn, float& climb);

    // The swept test of a pellet stepping from `at` by `step` against a pilot that moved from
    // `start` to `now` in the same step: true when it passes within the hit radius at a fraction
    // below `best`, written to `fraction`.
    static bool Sweep(const glm::vec3& at, const glm::vec3& step, const glm::vec3& start, const glm::vec3& now,
                      float fold, float best, float& fraction);
    // The first pilot a pellet of `owner` meets in this step (alive pilots other than the owner,
    // in seat order, against their motion from `previous`), or -1. `fraction` starts at the
    // scenery's fraction (above 1 when none) and ends at the hit's.
    static int PelletVictim(const PitMatch& m, int owner, const glm::vec3& at, const glm::vec3& step,
                            const std::array<glm::vec3, PitMatch::Seats>& previous, float& fraction);

    // A uniform point inside the unit sphere.
    static glm::vec3 InsideSphere(Random& random);
};

} // namespace Mavowing::Flight
