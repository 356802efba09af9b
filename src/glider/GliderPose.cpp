// The local glider's pose and the chase camera: behind the glider in flight, to the side on a pit
// approach, a slow orbit in front of it while parked or counting down, and beside it, off-centre,
// in the hangar menu. The field of view follows cruise, boost, brake and the dodge bonus. Away
// from the hangar the camera keeps the glider in sight: when a tree, a hut, a tank, a house or the
// ground stands in the line from the glider, it comes in along that line. Also the undo of last
// frame's camera shake and the two directional lights.

#include <algorithm>
#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"
#include "sim/OnlineTerrain.h"

namespace Mavowing::Flight {

using Engine::Transform::AngleAxis;
using Engine::Transform::Euler;
using Engine::Transform::LookRotation;

namespace {
constexpr float MenuAspect = 1.97f;      // screens narrower than this make the menu camera back away
constexpr float MenuHalfFovTan = 0.38386405f; // tan 21 degrees: half the menu's field of view
constexpr float MenuShift = 0.31f;       // the glider sits this share of the half width right of centre
// Our paper glider spans wider than the menu camera's distance was set for: at every aspect the
// right wing tip left the screen. The menu camera stands this much further back, so the whole
// glider shows beside the menu column from 4:3 to 21:9.
constexpr float MenuFit = 1.3f;

// Keeping the glider in sight.
constexpr float SightLift = 0.35f;      // the line starts this far above the glider's centre
constexpr float SightMargin = 0.8f;     // the camera stops this far short of what is in the way
constexpr float SightLookAhead = 2.5f;  // volumes this much fatter start the pull early, eased
constexpr float SightClosest = 6.5f;    // never nearer the glider than this: outside its own wings
} // namespace

// The camera position `eye` as the chase wants it, brought in along the line from the glider when
// something stands in that line. The pull eases with the chase's own rate toward what a slightly
// fatter line finds, so the camera glides in as a tree or a roof comes near the line; it is never
// less than what the thin line needs, so the glider is never hidden. The way back out eases too.
glm::vec3 PracticeFlight::KeepInSight(const glm::vec3& P, const glm::vec3& eye, float dt, bool snap) {
    if (!snap && !(dt > 0.0f)) return eye; // nothing moves in a frame without time
    const glm::vec3 A = P + glm::vec3(0.0f, SightLift, 0.0f);
    const glm::vec3 line = eye - A;
    const float full = glm::length(line);
    if (!(full > SightClosest)) {
        sightPull = 0.0f;
        return eye;
    }
    const float clear = sight.Clear(A, eye, SightMargin);
    const float ahead = std::min(clear, sight.Clear(A, eye, SightMargin, SightLookAhead));
    const float goal = full - ahead;
    if (snap) sightPull = goal;
    else sightPull += (goal - sightPull) * Mathf::Clamp01(Mathf::Ease(8.0f, dt));
    sightPull = std::clamp(std::max(sightPull, full - clear), 0.0f, full - SightClosest);
    return sightPull > 0.0f ? A + line * ((full - sightPull) / full) : eye;
}

void PracticeFlight::Pose(float dt, bool snap) {
    if (tumbling) {
        sightPull = 0.0f; // the tumble moves the camera on its own
        TumblePose(dt, snap);
        return;
    }
    const FlightRun& f = Run();
    const PitMatch::Pilot& me = Me();
    const glm::vec3 P = f.Position();

    // 2. The camera frame follows 62 % of the pitch and none of the bank; it swings round behind a
    //    reversing glider.
    glm::quat q = Euler(-0.62f * f.Pitch(), f.Yaw(), 0.0f);
    if (dodge.Active == Trick::Reverse) {
        const float phase = dodge.Phase(match.Time);
        q = Euler(-12.0f * std::sin(Mathf::Pi * phase), dodge.Heading + 180.0f * Mathf::Smoothstep(phase), 0.0f);
    }

    // 3. The glider itself.
    if (model != nullptr) model->SetPositionAndRotation(P, Euler(-f.Pitch(), f.Yaw(), f.Bank()));
    if (cam == nullptr) return;

    const bool ready = f.State() == FlightRun::Ready;

    // 4. Parked or counting down: a fixed slow orbit.
    if (!ready && (me.state == PitMatch::Parked || countdown > 0.0f)) {
        const glm::quat h = Euler(0.0f, f.Yaw(), 0.0f);
        const float t = countdown <= 0.0f ? match.Time - me.entered : CountdownTime - countdown;
        const float l = std::sin(0.61f * t);
        if (countdown <= 0.0f) {
            camObject->SetPosition(KeepInSight(P, P + h * glm::vec3(1.35f * l - 7.0f, 5.1f, 9.5f), dt, snap));
            camObject->LookAt(P + glm::vec3(0.0f, 0.03f, 0.0f));
        } else {
            camObject->SetPosition(KeepInSight(P, P + h * glm::vec3(2.0f * l + 5.0f, 5.8f, -13.0f), dt, snap));
            camObject->LookAt(P + glm::vec3(0.0f, 0.55f, 0.0f));
        }
        cam->fieldOfView = 47.0f;
        return;
    }

    // 5. Goal position E and look target L.
    glm::vec3 E;
    glm::vec3 L;
    const float aspect = cam->Aspect() > 0.0f ? cam->Aspect() : 16.0f / 9.0f;
    if (ready) {
        const float k = MenuFit * 1.13f * std::max(1.0f, MenuAspect / aspect);
        const float s = std::sin(0.46f * static_cast<float>(app != nullptr ? app->Clock().time : 0.0));
        E = P + k * glm::vec3(-6.75f + 0.44f * s, 2.98f + 0.13f * s, 8.15f + 0.4f * s);
        L = P + glm::vec3(0.18f, 0.45f, -0.48f);
    } else if (me.state == PitMatch::Approach) {
        E = P + q * glm::vec3(-8.0f, 11.0f, -21.0f);
        L = P + glm::vec3(0.0f, 1.5f, 0.0f);
    } else {
        E = P + q * glm::vec3(0.0f, 5.4f, boosting ? -16.9f : -14.4f);
        L = P + q * glm::vec3(0.0f, 2.4f, 6.0f);
    }

    // 6. Ease toward E; online a far jump (a respawn, a teleport) is taken at once.
    // The chase eases from where it would be without the pull (the pull is laid on top each frame).
    const glm::vec3 current = sightPull > 0.0f ? chaseEye : camObject->Position();
    float o = snap ? 1.0f : Mathf::Ease(8.0f, dt);
    const glm::vec3 gap = E - current;
    if (Online() && glm::dot(gap, gap) > 900.0f) o = 1.0f;
    glm::vec3 eye = o >= 1.0f ? E : current + gap * Mathf::Clamp01(o);
    chaseEye = eye;
    if (ready) sightPull = 0.0f; // the hangar's camera stands in the open
    else eye = KeepInSight(P, eye, dt, snap);
    if (Online()) eye = OnlineTerrain::Eye(P, eye, me.Ground(), onlineRules > 1);
    camObject->SetPosition(eye);

    // 7. Look at L with a tenth of the bank on the horizon; in the menu the glider sits right of centre.
    glm::quat look = LookRotation(L - eye) * AngleAxis(0.1f * f.Bank(), glm::vec3(0.0f, 0.0f, 1.0f));
    if (ready)
        look = look * AngleAxis(-std::atan(aspect * MenuShift * MenuHalfFovTan) * Mathf::Rad2Deg,
                                glm::vec3(0.0f, 1.0f, 0.0f));
    if (snap) camObject->SetRotation(look);
    else camObject->SetRotation(Engine::Transform::Slerp(camObject->Rotation(), look, o));

    // 8. The field of view.
    float F = 54.0f;
    if (ready) F = 42.0f;
    else if (dodge.Active == Trick::Brake) F = 47.0f;
    else if (match.Time < dodge.BonusEnd) F = 73.0f;
    else if (boosting) F = 68.0f;
    if (snap) cam->fieldOfView = F;
    else cam->fieldOfView += (F - cam->fieldOfView) * Mathf::Clamp01(Mathf::Ease(4.0f, dt));
}

void PracticeFlight::RestoreCamera() {
    if (!cameraKicked || camObject == nullptr) return;
    camObject->SetRotation(cleanCamera);
    cameraKicked = false;
}

Engine::Light* PracticeFlight::SetupLight(Engine::Scene& scene, const glm::vec3& angles, float intensity,
                                          const Engine::Color& colour, bool sun) {
    Engine::SceneObject* holder = scene.CreateObject("Paper studio light");
    holder->SetEulerAngles(angles);
    Engine::Light* light = scene.AddLight(holder);
    light->intensity = intensity;
    light->color = colour;
    if (sun) {
        light->shadows = Engine::ShadowMode::Soft;
        light->shadowStrength = 0.72f;
        light->shadowBias = 0.04f;
        scene.lighting.sun = light;
    } else {
        light->shadows = Engine::ShadowMode::None;
    }
    return light;
}

} // namespace Mavowing::Flight
