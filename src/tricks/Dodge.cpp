// The local pilot's tricks: reading the gestures (double taps of the flight keys, Q and E, stick
// flicks), starting a trick with its sound and its predicted close passes, settling those passes
// into perfect dodges, the reset, and the trick's pose on the glider.

#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Key;
using Engine::Transform::AngleAxis;
using Engine::Transform::Euler;

void PracticeFlight::SetupDodge() {
    dodgeCue = LoadClip("PaperRush");
    lockCue = LoadClip("LockBell");
    clearCue = LoadClip("PerfectFlight");
}

void PracticeFlight::ReadDodge(float dt) {
    controlTime += dt;
    if (!CanDodge()) {
        dodge.ClearGesture();
        return;
    }
    glm::vec2 stick(0.0f);
    if (mobileControls) {
        // The touch piece hands over its flick stick through the controls' stick values.
        stick = glm::vec2(controls.Stick.x, controls.Stick.y);
    } else if (!coursePreview) {
        const Engine::Input& in = app->GetInput();
        auto held = [&in](Key a, Key b) { return in.GetKey(a) || in.GetKey(b) ? 1.0f : 0.0f; };
        stick = glm::vec2(held(Key::D, Key::Right) - held(Key::A, Key::Left), held(Key::S, Key::Down) - held(Key::W, Key::Up));
        const float l = glm::length(stick);
        if (l > 0.0f) stick /= l;
        if (in.GetKeyDown(Key::Q)) TryDodge(Trick::Brake, 1);
        if (in.GetKeyDown(Key::E)) TryDodge(Trick::Fold, 1);
    }
    const int d = dodge.Flick(stick.x, stick.y, controlTime);
    if (d == -2) TryDodge(Trick::Reverse, -2);
    else if (d == 2) TryDodge(Trick::Dive, 2);
    else if (d == -1 || d == 1) TryDodge(Trick::Roll, d);
}

bool PracticeFlight::TryDodge(Trick action, int sign) {
    const float T = match.Time;
    if (!CanDodge() || !dodge.Begin(action, T, Run().Yaw(), sign)) return false;
    PitMatch::Pilot& me = Me();
    // Online the rooms piece sends the trick to the room service.
    if (action == Trick::Roll) me.rollUntil = T + 0.5f;

    // Pellets that would pass close by in the next 0.32 s can turn into a perfect dodge.
    const glm::vec3 v = FlightVelocity();
    const bool canTakeDamage = me.Factor(T) > 0.0f;
    for (int j = 0; j < PelletCount; ++j) {
        passAt[j] = 0.0f;
        if (!(pellets[j].age > 0.0f) || !canTakeDamage) continue;
        const float t = ClosingTime(pellets[j], v, 0.32f);
        if (t >= 0.0f) passAt[j] = T + t;
    }
    const float pitch = action == Trick::Brake ? 0.78f : (action == Trick::Fold ? 1.38f : 1.0f);
    PlayPigment(dodgeCue.get(), 0.52f, pitch, action == Trick::Roll ? static_cast<float>(sign) * 0.38f : 0.0f);
    PulsePhone(16, 75);
    return true;
}

void PracticeFlight::PerfectPass(int pellet, bool intercepted, bool rolled) {
    if (pellet < 0 || pellet >= PelletCount) return;
    const float T = match.Time;
    if (intercepted && !rolled) {
        passAt[pellet] = 0.0f;
        return;
    }
    if (!rolled && T < passAt[pellet]) return;
    passAt[pellet] = 0.0f;
    const PitMatch::Pilot& me = Me();
    if (CanDodge() && me.lastHit < dodge.Start && me.Factor(T) > 0.0f && dodge.Reward(T)) {
        perfectDodges += 1;
        PlayPigment(clearCue.get(), 0.77f, 1.0f, 0.0f);
        PulsePhone(42, 165);
    }
}

void PracticeFlight::ResetDodge(bool fresh) {
    dodge.Reset(fresh);
    Me().fold = 0.0f;
    Me().rollUntil = 0.0f;
    lastThreat = -1;
    warningUntil = -1.0f;
    nextWarning = -1.0f;
    lockSince.fill(-1.0f);
    passAt.fill(0.0f);
    wingState.SetFloat(WingFoldId, 0.0f);
}

void PracticeFlight::DodgePose() {
    if (!CanDodge() || model == nullptr) return;
    const float p = dodge.Phase(match.Time);
    switch (dodge.Active) {
    case Trick::Roll:
        model->SetLocalRotation(model->LocalRotation() *
                                AngleAxis(-360.0f * static_cast<float>(dodge.Side) * Mathf::Smoothstep(p), glm::vec3(0, 0, 1)));
        break;
    case Trick::Reverse:
        model->SetRotation(Euler(-180.0f * p, dodge.Heading, 180.0f * Mathf::Smoothstep((p - 0.53f) / 0.45f)));
        break;
    case Trick::Brake:
        model->SetLocalRotation(model->LocalRotation() * Euler(-23.0f * std::sin(Mathf::Pi * p), 0.0f, 0.0f));
        break;
    default:
        break;
    }
}

} // namespace Mavowing::Flight
