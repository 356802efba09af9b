// The local pilot's tricks: reading the gestures (double taps of the flight keys, Q and E, stick
// flicks), starting a trick with its sound and its predicted close passes, settling those passes
// into perfect dodges, the reset, and the trick's pose on the glider.

#include <cmath>
#include <iterator>
#include <span>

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
        stick = controls.FlickStick; // the touch stick with its shorter flick travel
        FlickTouchPath(dt, stick);
    } else if (!coursePreview) {
        FlickKeyPath(dt);
        const Engine::Input& in = app->GetInput();
        auto held = [&in](Key a, Key b) { return in.GetKey(a) || in.GetKey(b) ? 1.0f : 0.0f; };
        stick = glm::vec2(held(Key::D, Key::Right) - held(Key::A, Key::Left), held(Key::S, Key::Down) - held(Key::W, Key::Up));
        const float l = glm::length(stick);
        if (l > 0.0f) stick /= l;
        // The pad's left stick flicks too (its y is up; the flick stick's is down).
        const glm::vec2 pad(in.PadStick().x, -in.PadStick().y);
        if (glm::length(pad) > glm::length(stick)) stick = pad;
        if (in.GetKeyDown(Key::Q)) TryDodge(Trick::Brake, 1);
        if (in.GetKeyDown(Key::E)) TryDodge(Trick::Fold, 1);
    }
    const int d = dodge.Flick(stick.x, stick.y, controlTime);
    if (d == -2) TryDodge(Trick::Reverse, -2);
    else if (d == 2) TryDodge(Trick::Dive, 2);
    else if (d == -1 || d == 1) TryDodge(Trick::Roll, d);
}

// A slow frame can hold a whole double tap: the flick detector sees every change of the flight keys
// since the last frame, in order, each at its place in the frame on the control clock. The frame's
// own reading that follows sees the keys as they are now, which the detector has already seen.
void PracticeFlight::FlickKeyPath(float dt) {
    const Engine::Input& in = app->GetInput();
    struct FlightKey {
        Key key;
        int axis;   // 0: x, 1: y (down positive)
        float sign;
    };
    static constexpr FlightKey Keys[] = {{Key::D, 0, 1}, {Key::Right, 0, 1}, {Key::A, 0, -1}, {Key::Left, 0, -1},
                                         {Key::S, 1, 1}, {Key::Down, 1, 1}, {Key::W, 1, -1}, {Key::Up, 1, -1}};
    constexpr int KeyCount = static_cast<int>(std::size(Keys));
    auto index = [](Key k) {
        for (int i = 0; i < KeyCount; ++i)
            if (Keys[i].key == k) return i;
        return -1;
    };
    // Each key as it was when the frame began: its first change of the frame says.
    bool down[KeyCount];
    bool seen[KeyCount] = {};
    bool any = false;
    for (int i = 0; i < KeyCount; ++i) down[i] = in.GetKey(Keys[i].key);
    for (const Engine::InputEvent& e : in.Events()) {
        if ((e.type != Engine::InputEventType::KeyDown && e.type != Engine::InputEventType::KeyUp) || e.repeat) continue;
        const int i = index(e.key);
        if (i < 0 || seen[i]) continue;
        seen[i] = true;
        down[i] = e.type == Engine::InputEventType::KeyUp;
        any = true;
    }
    if (!any) return;
    const float start = controlTime - dt;
    const std::span<const Engine::InputEvent> events = in.Events();
    auto flightKey = [&](const Engine::InputEvent& e) {
        return (e.type == Engine::InputEventType::KeyDown || e.type == Engine::InputEventType::KeyUp) && !e.repeat &&
               index(e.key) >= 0;
    };
    for (std::size_t n = 0; n < events.size(); ++n) {
        const Engine::InputEvent& e = events[n];
        if (!flightKey(e)) continue;
        down[index(e.key)] = e.type == Engine::InputEventType::KeyDown;
        // Keys that changed at the same moment (a diagonal pressed at once) are read together.
        const float share = in.Share(e);
        bool together = false;
        for (std::size_t m = n + 1; m < events.size() && !together; ++m)
            if (flightKey(events[m])) together = in.Share(events[m]) == share;
        if (together) continue;
        float axes[2] = {0.0f, 0.0f};
        bool held[2][2] = {}; // per axis: negative, positive held
        for (int k = 0; k < KeyCount; ++k)
            if (down[k]) held[Keys[k].axis][Keys[k].sign > 0.0f ? 1 : 0] = true;
        for (int a = 0; a < 2; ++a) axes[a] = (held[a][1] ? 1.0f : 0.0f) - (held[a][0] ? 1.0f : 0.0f);
        glm::vec2 stick(axes[0], axes[1]);
        const float l = glm::length(stick);
        if (l > 0.0f) stick /= l;
        const int d = dodge.Flick(stick.x, stick.y, start + share * dt);
        if (d == -2) TryDodge(Trick::Reverse, -2);
        else if (d == 2) TryDodge(Trick::Dive, 2);
        else if (d == -1 || d == 1) TryDodge(Trick::Roll, d);
    }
}

// The same for the touch stick: its finger's samples of this frame, replayed from the controls as
// they were before the frame's touches (a finger that went down, flicked and lifted between two
// frames never shows in the frame's touches as it moved). `last` becomes the stick where the path
// ended.
void PracticeFlight::FlickTouchPath(float dt, glm::vec2& last) {
    const Engine::Input& in = app->GetInput();
    if (in.TouchPath().empty()) return;
    const Layout l = CurrentLayout();
    const glm::vec2 stick = l.Stick(), boost = l.Boost(), paint = l.Paint();
    FlightTouch path = controlsBefore;
    const float start = controlTime - dt;
    for (const Engine::TouchSample& s : in.TouchPath()) {
        const glm::vec2 q = l.ToHud(s.position.x, s.position.y);
        const auto phase = static_cast<Engine::TouchPhase>(s.phase);
        const bool wasStick = s.id == path.stickFinger;
        if (phase == Engine::TouchPhase::Began) {
            if (path.Steering() || !FlightTouch::HitsStick(q, stick) || Hit(l, q.x, q.y).action != Tap::None) continue;
            path.Begin(s.id, q, stick, boost, paint);
        } else if (phase == Engine::TouchPhase::Moved) {
            path.Move(s.id, q, stick);
        } else {
            path.End(s.id, phase == Engine::TouchPhase::Cancelled);
        }
        if (!wasStick && s.id != path.stickFinger) continue;
        const int d = dodge.Flick(path.FlickStick.x, path.FlickStick.y, start + in.Share(s) * dt);
        if (d == -2) TryDodge(Trick::Reverse, -2);
        else if (d == 2) TryDodge(Trick::Dive, 2);
        else if (d == -1 || d == 1) TryDodge(Trick::Roll, d);
    }
    // Where the path ended is this frame's reading (a finger that lifted within the frame is not on
    // the stick any more, though the frame's touches show it until the next frame).
    last = path.FlickStick;
}

bool PracticeFlight::TryDodge(Trick action, int sign) {
    const float T = match.Time;
    if (!CanDodge() || !dodge.Begin(action, T, Run().Yaw(), sign)) return false;
    PitMatch::Pilot& me = Me();
    if (action == Trick::Roll) me.rollUntil = T + 0.5f;
    // Online the trick goes to the room service with the next moves for 0.13 s.
    if (Online()) {
        static constexpr const char* WireNames[] = {"", "Roll", "Reverse", "Dive", "Brake", "Fold"};
        netTrick = WireNames[static_cast<int>(action)];
        netTrickSide = sign < 0 ? -1 : 1;
        sendTrick = RealNow() + 0.13;
    }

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
