// The local pilot's part in each match frame: the start countdown, the match tick, respawns, the
// local flight, the rivals, collisions and threat alerts, the glider's look; the arena reset, the
// pit action (land or launch), the pit display and the end of the match with the best record.

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/PracticeFlight.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TrailRenderer.h"
#include "engine/scene/Transform.h"
#include "engine/store/Preferences.h"
#include "engine/app/Application.h"
#include "engine/log/Log.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Transform::Euler;

// Steps run in a fixed order, and two early returns cut the frame short, one for the countdown and
// one for the finished match. The reference me points into the match, so what Tick and Contact
// change in that pilot is seen by the steps after them.
void PracticeFlight::ArenaFrame(float dt, float turn, float climb) {
    PitMatch::Pilot& me = Me();

    // 1. The countdown holds everything, the match clock included.
    if (countdown > 0.0f) {
        boosting = false;
        // The frame in which the countdown reaches zero still returns, so the match clock first
        // moves on the frame after it.
        countdown = std::max(0.0f, countdown - dt);
        return;
    }

    // 2.-3.
    for (int i = 0; i < PitMatch::Seats; ++i) previous[i] = match.pilots[i].Pos();
    // The positions are copied before the tick, so previous holds where each pilot stood
    // beforehand. A respawn makes that copy stale, which is why step 5 overwrites it.
    match.Tick(dt);

    // 4. The end of the match.
    if (match.Done) {
        ResetDodge(false);
        if (tumbling) {
            ClearTumble();
            if (model != nullptr) model->SetActive(false);
        }
        for (Engine::AudioSource* voice : paintVoices)
            if (voice != nullptr) voice->Stop();
        Run().EndMatch();
        FinishTicket();
        return;
    }

    // 5. Respawns, noticed by a new life.
    for (int i = 0; i < PitMatch::Seats; ++i) {
        PitMatch::Pilot& p = match.pilots[i];
        if (p.life == generations[i]) continue;
        generations[i] = p.life;
        previous[i] = p.Pos();
        lockSince[i] = -1.0f;
        if (i == 0) {
            ResetDodge(false);
            ClearTumble();
            RestoreCamera();
            impactAt = lastPulse = lastSound = -10.0f;
            impactForce = 0.0f;
            ClearTouch();
            Pose(0.0f, true);
        } else if (gliders[i - 1] != nullptr) {
            // Rival arrays leave out the local pilot: seat i has index i - 1.
            paper[i - 1].Clear();
            gliders[i - 1]->SetPosition(p.Pos());
        }
    }

    // 6.-7.
    if (!me.CanFly()) boosting = false;
    // The dodge advances before its fold is read, so the flight, the slipstream test and the
    // shader below work with this frame's fold.
    dodge.Tick(match.Time);
    me.fold = dodge.Fold(match.Time);

    // 8. The local flight.
    if (me.CanFly()) {
        const bool brake = dodge.Active == Trick::Brake;
        // A boost that is already on lasts unless the brake trick is active. Otherwise the dodge
        // bonus or a dive turns it on, and the brake wins there too.
        if (boosting) boosting = !brake;
        else boosting = (match.Time < dodge.BonusEnd || dodge.Active == Trick::Dive) && !brake;
        // Damage lowers the factor passed to the flight: 40 damage gives 1 - 0.0025 * 40 = 0.9.
        Run().Move(dt, turn, climb, boosting, 1.0f - 0.0025f * me.damage, &dodge, match.Time, !match.Survival);
    }

    // 9.-10. The rivals.
    warningTime = std::numeric_limits<float>::infinity();
    for (int i = 1; i < PitMatch::Seats; ++i) Rival(match.pilots[i], dt);

    // 11. Collisions; only the local pilot's own contacts give impact feedback.
    for (int i = 0; i < PitMatch::Seats; ++i) {
        for (int j = i + 1; j < PitMatch::Seats; ++j) {
            // Damage is sampled before the contact, so feedback fires only if this contact added
            // some, and its force is the difference.
            const float before = me.damage;
            match.Contact(match.pilots[i], match.pilots[j]);
            // The raw offset: gliders on top of each other read as a hit from ahead.
            if (i == 0 && me.damage > before)
                ReceiveImpact(match.pilots[j].Pos() - me.Pos(), Tint(j), me.damage - before, true);
        }
    }

    // 12.-13.
    RivalPaint(dt);
    CheckAlerts();

    // 14. The slipstream shows while boosting or rolling, unfolded and in the air.
    const bool streaming = (boosting || dodge.Active == Trick::Roll || dodge.Active == Trick::Reverse) &&
                           me.CanFly() && me.fold < 0.1f;
    for (Engine::TrailRenderer* trail : wingTrails)
        if (trail != nullptr) trail->emitting = streaming;

    // 15.-16. A shoot-down starts the fall at once.
    if (!me.Alive() && !tumbling) {
        // The tumbling flag keeps a later frame of the same fall from starting it again.
        StartTumble();
        ResetDodge(false);
        ClearTouch();
    }
    if (model != nullptr) model->SetActive(me.Alive() || (tumbling && !TumbleBroken()));

    // 17. The paper's shader state.
    float broken = 0.0f;
    // The break eases in over 0.26 of match time since me.entered, so 0.13 in, the curve is given
    // 0.5. The factor brokenSide scales the result.
    if (tumbling) broken = brokenSide * Mathf::Smoothstep((match.Time - me.entered) / 0.26f);
    wingState.SetFloat(BrokenWingId, broken);
    wingState.SetFloat(WingFoldId, me.fold);
    wingState.SetColor(StainId, stain);
    wingState.SetFloat(DamageId, me.damage / PitMatch::Limit);
    if (modelRenderer != nullptr) modelRenderer->SetPropertyBlock(wingState, 0);
}

// Keeps the most pressing threat of the frame. ArenaFrame sets warningTime to infinity first,
// since an old small time would otherwise block later threats.
void PracticeFlight::Warn(int id, const glm::vec3& direction, float time) {
    // A pilot that cannot dodge, or takes no damage, needs no alert.
    if (!CanDodge() || Me().Factor(match.Time) == 0.0f) return;
    // Written as a negation so that a NaN time is turned away too. On a tie the earlier threat
    // stays.
    if (!(time < warningTime)) return;
    warningTime = time;
    lastThreat = id;
    // The bearing is measured from +z towards +x: direction (0, 0, 1) gives 0 degrees and (1, 0,
    // 0) gives 90.
    const float bearing = std::atan2(direction.x, direction.z) * Mathf::Rad2Deg;
    warningAngle = Mathf::DeltaAngle(Run().Yaw(), bearing); // in (-180, 180]
}

// Finds when the pellet comes closest to the pilot if both keep their velocities, or returns -1 if
// that is no threat. With r = (0, 0, 10) and w = (0, 0, -40), t = 400 / 1600 = 0.25 and the miss
// distance is 0, so 0.25 is returned if the horizon and age allow it.
float PracticeFlight::ClosingTime(const BotDrop& pellet, const glm::vec3& velocity, float horizon) const {
    const glm::vec3 r = pellet.position - Me().Pos();
    const glm::vec3 w = pellet.velocity - velocity;
    // The floor of 0.01 prevents a division by zero when both move alike. A pellet keeping exact
    // pace then gets t = 0 and counts if it is within 2.5 units.
    const float t = -glm::dot(r, w) / std::max(glm::dot(w, w), 0.01f);
    // A negative time means the two are already drawing apart; the negated test also rejects NaN.
    if (!(t >= 0.0f)) return -1.0f;
    // Here age acts as time left: a pellet that runs out before its closest approach is no threat.
    if (t <= std::min(horizon, pellet.age) && glm::length(r + w * t) < 2.5f) return t;
    return -1.0f;
}

void PracticeFlight::CheckAlerts() {
    if (!CanDodge() || Me().Factor(match.Time) == 0.0f) {
        warningUntil = -1.0f;
        return;
    }
    const glm::vec3 v = FlightVelocity();
    for (const BotDrop& pellet : pellets) {
        if (!(pellet.age > 0.0f)) continue;
        const float t = ClosingTime(pellet, v, 0.65f);
        // The reversed velocity points back to where the pellet comes from, so the alert shows the
        // side of the threat.
        if (t >= 0.0f) Warn(pellet.owner, -pellet.velocity, t);
    }
    // Without a threat warningTime is still infinity and the method ends here, leaving
    // warningUntil to run out by itself.
    if (warningTime > 1.0f) return;
    // The cue is panned by the sine of the angle: a threat at 90 degrees gives 0.48, while one
    // straight ahead or behind is centred.
    const float pan = std::sin(warningAngle * Mathf::Deg2Rad) * 0.48f;
    const bool close = warningTime <= 0.23f;
    if (match.Time >= nextWarning) {
        PlayPigment(lockCue.get(), close ? 0.52f : 0.38f, close ? 1.26f : 1.0f, pan);
        nextWarning = match.Time + 0.75f;
    } else if (close && !urgent && match.Time > nextWarning - 0.48f) {
        // A threat that turns close may sound before the usual 0.75 interval is over, but not
        // within 0.27 of the last cue. After a cue at 10.0, nextWarning is 10.75 and the early cue
        // is possible once the time passes 10.27.
        PlayPigment(lockCue.get(), 0.52f, 1.26f, pan);
        nextWarning = match.Time + 0.75f;
    }
    // Updated after the tests above, which need the value from the previous alert.
    urgent = close;
    warningUntil = match.Time + 0.12f;
}

void PracticeFlight::PitAction() {
    // Online, the press only sets a sending deadline 0.17 seconds ahead in real time; the local
    // match is not changed here.
    if (Online()) {
        sendPit = static_cast<float>(app->Clock().realtimeSinceStartup) + 0.17f;
        return;
    }
    PitMatch::Pilot& me = Me();
    if (me.state != PitMatch::Parked) {
        const int port = match.Nearest(me, true);
        // Dodge and touch are reset only if the landing succeeds, so a refused one leaves the
        // flight as it was.
        if (port >= 0 && match.Land(me, port)) {
            ResetDodge(false);
            ClearTouch();
        }
    } else if (match.Launch(me)) {
        ClearTouch();
        // Must equal the 0.52 that DisplayPit divides by, so that the crew's run starts from its
        // resting places.
        crewExit = 0.52f;
        Pose(0.0f, true);
    }
}

// Reads lives, positions and ports from the match, so the match must be set up first. The launch
// argument decides only whether the stations show.
void PracticeFlight::ResetArena(bool launch) {
    // 1.
    ClearTumble();
    RestoreCamera();
    impactAt = lastPulse = lastSound = -10.0f;
    impactForce = 0.0f;
    ResetDodge(true);
    crewExit = 0.0f;

    // 2.
    stain = PaintPink;
    if (model != nullptr) model->SetActive(true);
    for (Engine::SceneObject* figure : staff)
        if (figure != nullptr) figure->SetActive(false);

    // 3. Seats: what was seen of each pilot, its station, shield and colours.
    for (int s = 0; s < PitMatch::Seats; ++s) {
        const PitMatch::Pilot& p = match.pilots[s];
        // Taking over the current life keeps ArenaFrame from treating the first frame as a
        // respawn.
        generations[s] = p.life;
        previous[s] = p.Pos();
        // The skin shifts which station art a seat gets: skin 6 and seat 3 give (6 + 3) % 8 = 1.
        // Art arrays use this index, while ports and flags use the seat.
        const int art = (skin + s) % 8;
        if (Engine::SceneObject* station = stations[art]) {
            station->SetPositionAndRotation(match.ports[s], Euler(0.0f, PitMatch::Bearing(s), 0.0f));
            station->SetActive(launch);
            if (pennants[art] && flags[s]) pennants[art]->SetTexture("_MainTex", flags[s]);
        }
        if (shields[s] != nullptr) shields[s]->SetActive(false);
        if (paints[s]) paints[s]->SetColor(ColorId, Tint(s));
        if (s >= 1 && gliderStock[s - 1]) {
            gliderStock[s - 1]->SetColor(ColorId, Tint(s));
            gliderStock[s - 1]->SetColor(PlayerInkId, Tint(0));
        }
    }

    // 4. The local pilot's inks take its colour.
    for (int i = 0; i < 2; ++i) {
        if (dyes[i]) dyes[i]->SetColor(ColorId, Tint(0));
        if (washes[i]) washes[i]->SetColor(ColorId, Tint(0));
        if (crownInks[i]) crownInks[i]->SetColor(ColorId, Tint(0));
    }
    // 5. Every pellet idle and hidden; a new match counts its pellets afresh.
    for (BotDrop& pellet : pellets) {
        // An age of zero marks a pellet as idle, and CheckAlerts skips it.
        pellet.age = 0.0f;
        if (pellet.art != nullptr) pellet.art->SetActive(false);
    }
    cursor = 0;
    pelletsFired = pelletsEnded = pelletsReset = 0;

    // 6.
    windProperties.SetColor(DyeId, Tint(0));
    wingState.SetFloat(DamageId, 0.0f);
    if (modelRenderer != nullptr) modelRenderer->SetPropertyBlock(wingState, 0);
}

void PracticeFlight::DisplayPit(float dt) {
    if (Run().State() != FlightRun::Flying) return;
    const PitMatch::Pilot& me = Me();

    // 1. Pit shields over parked pilots that are still protected.
    for (int id = 0; id < PitMatch::Seats; ++id) {
        Engine::SceneObject* shield = shields[id];
        if (shield == nullptr) continue;
        const PitMatch::Pilot& p = match.pilots[id];
        const float factor = p.Factor(match.Time);
        const bool shown = p.state == PitMatch::Parked && factor < 1.0f;
        shield->SetActive(shown);
        if (!shown) continue;
        shield->SetPosition(p.Pos() - glm::vec3(0.0f, 1.0f, 0.0f));
        shield->SetLocalScale(glm::vec3(11.7f, 9.8f, 12.0f));
        // A factor of 0 means no damage gets through and shows SeaGlass; partial protection shows
        // Gold.
        if (barriers[id]) barriers[id]->SetColor(ColorId, factor == 0.0f ? SeaGlass : Gold);
    }

    // 2.-3. The ground crew walks in while parked and runs off after a launch.
    crewExit = std::max(0.0f, crewExit - dt);
    const bool parked = me.state == PitMatch::Parked;
    const bool shown = parked || crewExit > 0.0f;
    const float a = match.Time - me.entered;
    bool rivalNear = false;
    if (shown) {
        for (int i = 1; i < PitMatch::Seats; ++i) {
            const PitMatch::Pilot& p = match.pilots[i];
            const glm::vec3 d = p.Pos() - Run().Position();
            if (p.CanFly() && glm::dot(d, d) < 100.0f * 100.0f) rivalNear = true;
        }
    }
    const glm::quat bearing = Euler(0.0f, PitMatch::Bearing(me.port), 0.0f);
    const glm::vec3 pad = PitMatch::Pad(me.port, me.lane);
    for (int i = 0; i < static_cast<int>(staff.size()); ++i) {
        Engine::SceneObject* figure = staff[i];
        if (figure == nullptr) continue;
        figure->SetActive(shown);
        if (!shown) continue;
        // Odd figures stand on the positive side and even ones on the negative, and each enters
        // from its own side.
        const float d = (i % 2 == 1) ? 1.0f : -1.0f;
        glm::vec2 rest;
        if (i <= 1) rest = {4.4f * d, 0.8f};
        else if (i <= 3) rest = {3.85f * d, -2.1f + 0.54f * std::sin(6.0f * a)};
        else if (i == 4) rest = {0.0f, 4.5f};
        else rest = {4.5f, 3.6f};
        // Each figure starts 0.04 after the one before, so figure 3 sets off at 0.12 and arrives
        // at 0.84. After a launch p falls from 1 to 0 and the same path runs backwards.
        const float p = parked ? Mathf::Smoothstep((a - 0.04f * static_cast<float>(i)) / 0.72f) : crewExit / 0.52f;
        const glm::vec2 start = rest + glm::vec2(3.1f * d, 0.0f);
        const glm::vec2 at = start + (rest - start) * Mathf::Clamp01(p);
        // Figures hop higher while walking than at rest.
        const float hop = std::fabs(std::sin(10.0f * a + static_cast<float>(i))) * (p < 1.0f ? 0.17f : 0.045f);
        const glm::vec3 offset(at.x, -1.21f + hop, at.y);
        float yaw = -90.0f * d;
        float roll = 4.0f * std::sin(7.0f * a + static_cast<float>(i));
        if (i == 4) yaw = 180.0f;
        if (i == 5) {
            yaw = -145.0f;
            if (rivalNear) roll = 26.0f * std::sin(14.0f * a);
        }
        // Offsets are local to the pad, so they are turned by the port's bearing before being
        // added to it.
        figure->SetPositionAndRotation(pad + bearing * offset, bearing * Euler(0.0f, yaw, roll));
    }
}

void PracticeFlight::FinishTicket() {
    ClearTouch();
    for (Engine::TrailRenderer* trail : wingTrails)
        if (trail != nullptr) trail->emitting = false;
    const int kills = Me().kills;
    LogMatchOver();
    // Despite its name, bestTime holds a kill count. The comparison is strict, so equalling the
    // record is not a new best. PrepareResults runs before the update and still finds the old
    // record.
    newBest = bestTime < kills;
    PrepareResults();
    if (newBest) {
        bestTime = kills;
        store->SetInt(BestKey, kills);
        store->Save();
    }
}

bool PracticeFlight::CanDodge() const {
    return !Paused() && countdown <= 0.0f && Me().CanFly() && Run().State() == FlightRun::Flying;
}

void PracticeFlight::LogMatchOver() const {
    int total = 0;
    for (const PitMatch::Pilot& p : match.pilots) total += p.kills;
    const PitMatch::Pilot& me = Me();
    Engine::Log::Info("MAVO_MATCH_OVER place=%d kills=%d deaths=%d hits=%d shots=%d total_kills=%d", match.Place(me),
                      me.kills, me.deaths, me.hits, me.shots, total);
}

// With no saved record the best is 0, so a single kill is enough to set one.
void PracticeFlight::LoadBest() { bestTime = store->GetInt(BestKey, 0); }

} // namespace Mavowing::Flight
