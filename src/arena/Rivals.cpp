// The seven rivals' scene half: each step runs the rival rules (sim/RivalRules), warns the local
// pilot of a lock, and fires the rule's pellet from the ring of 56; then every pellet in flight is
// moved, swept against the valley and the pilots, and its hit applied.

#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/RivalRules.h"

namespace Mavowing::Flight {

void PracticeFlight::Rival(PitMatch::Pilot& pilot, float dt) {
    const RivalRules::Turn turn = RivalRules::Step(match, pilot, dt, random, 0, lockSince[pilot.id]);
    if (turn.warned) Warn(pilot.id, turn.warnFrom, turn.warnIn);
    if (!turn.fired) return;

    BotDrop& pellet = pellets[cursor % PelletCount];
    const int slot = cursor % PelletCount;
    cursor += 1;
    if (pellet.age > 0.0f) pelletsReset += 1; // a slot reused while still in flight
    pelletsFired += 1;
    passAt[slot] = 0.0f;
    pellet.owner = pilot.id;
    pellet.age = RivalRules::PelletLife;
    pellet.position = pilot.Pos();
    pellet.velocity = turn.velocity;
    if (Engine::SceneObject* art = pellet.art) {
        art->SetPositionAndRotation(pellet.position, Engine::Transform::LookRotation(turn.velocity / RivalRules::PelletSpeed));
        art->SetLocalScale(glm::vec3(0.54f, 0.54f, 1.18f));
        if (art->meshRenderer != nullptr && paints[pilot.id]) art->meshRenderer->SetMaterial(paints[pilot.id]);
        art->SetActive(true);
    }
}

void PracticeFlight::HidePellet(BotDrop& pellet) {
    pellet.age = 0.0f;
    pelletsEnded += 1;
    if (pellet.art != nullptr) pellet.art->SetActive(false);
}

void PracticeFlight::RivalPaint(float dt) {
    PitMatch::Pilot& me = Me();
    const float T = match.Time;
    for (int i = 0; i < PelletCount; ++i) {
        BotDrop& pellet = pellets[i];
        if (!(pellet.age > 0.0f)) continue;

        // 1.-3. The step, the valley, then the pilots along their own motion.
        const glm::vec3 p = pellet.position;
        const glm::vec3 d = pellet.velocity * dt;
        const glm::vec3 n = p + d;
        glm::vec3 normal;
        const float g = SceneryHit(p, d, normal);
        float fraction = g;
        const int victim = RivalRules::PelletVictim(match, pellet.owner, p, d, previous, fraction);

        // 4. A predicted close pass of the local glider is settled.
        if (passAt[i] > 0.0f) {
            if (victim == 0) PerfectPass(i, true, T < me.rollUntil);
            else if (victim > 0 || g <= 1.0f) PerfectPass(i, true, false);
            else if (glm::dot(n - me.Pos(), pellet.velocity - FlightVelocity()) >= 0.0f) PerfectPass(i, false, false);
        }

        // 5. A pilot is hit; the pellet ends either way.
        if (victim >= 0) {
            PitMatch::Pilot& hit = match.pilots[victim];
            const float before = hit.damage;
            const bool counted = match.PaintHit(hit, &match.pilots[pellet.owner]);
            if (counted && victim == 0) {
                stain = Tint(pellet.owner);
                ReceiveImpact(-pellet.velocity, stain, hit.damage - before, false);
            }
            HidePellet(pellet);
            continue;
        }
        // 6. The valley stops it.
        if (g <= 1.0f) {
            pellet.position = p + d * g;
            HidePellet(pellet);
            continue;
        }
        // 7. It flies on, and dries out at the end of its life.
        pellet.position = n;
        if (pellet.art != nullptr) pellet.art->SetPosition(n);
        pellet.age -= dt;
        if (pellet.age <= 0.0f) HidePellet(pellet);
    }
}

} // namespace Mavowing::Flight
