// The shot-down fall of the local glider: a wing tears, a first burst of scraps and paint beads
// flies off it, the glider tumbles along a scripted path while the camera swings round to watch,
// then it breaks apart in a second burst that falls and fades by the respawn.

#include <algorithm>
#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TrailRenderer.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Transform::Euler;
using Engine::Transform::LookRotation;
using Engine::Transform::Slerp;
using Mathf::Smoothstep;

// Splits the pool by index: in the first burst two scraps of three are wet (0 is dry, 1 and 2 are
// wet), in the second one of four. SetupTumble picks mesh and material by this and TumblePose
// picks fall and size, so both must ask the same function.
bool PracticeFlight::WetScrap(int i) { return i < FirstBurst ? i % 3 != 0 : i % 4 == 0; }

float PracticeFlight::TumbleTime() const { return std::max(0.0f, match.Time - Me().entered); }

// Needs the dyes made by SetupPaint, since PaintVisual hands out dyes[0] and the torn materials
// are copied from it.
void PracticeFlight::SetupTumble() {
    // Kept because TumblePose shrinks the model to nothing and ClearTumble has to bring this scale
    // back.
    normalScale = model != nullptr ? model->LocalScale() : glm::vec3(ModelScale);
    paperFall = LoadClip("PaperFall");
    // Copies, so that StartTumble can recolour the scraps without tinting the paint drops that use
    // the dyes themselves.
    tornStock = dyes[0] ? dyes[0]->Copy() : std::make_shared<Engine::Material>(nullptr);
    tornInk = dyes[0] ? dyes[0]->Copy() : std::make_shared<Engine::Material>(nullptr);
    tornStock->name = "Torn paper";
    tornInk->name = "Torn paint";

    scrapMesh = std::make_shared<Engine::Mesh>("Creased paper scraps");
    const glm::vec3 crease0(-0.07f, 0.18f, -0.34f);
    const glm::vec3 crease1(-0.19f, 0.13f, 0.62f);
    // Both crease points are listed twice so the two triangles share no vertex and each can keep
    // its own normal along the fold.
    scrapMesh->positions = {glm::vec3(-0.56f, 0.0f, -0.43f), crease0, crease1, crease0, glm::vec3(0.51f, -0.12f, -0.13f), crease1};
    scrapMesh->indices = {0, 2, 1, 3, 5, 4};
    scrapMesh->RecalculateNormals();
    scrapMesh->RecalculateBounds();
    scrapMesh->MarkChanged();
    if (!dropMesh) dropMesh = InkMesh(false);

    for (int i = 0; i < ScrapCount; ++i) {
        const bool wet = WetScrap(i);
        Engine::SceneObject* s = PaintVisual(wet ? "Paint bead" : "Torn fold", wet ? dropMesh : scrapMesh);
        s->meshRenderer->SetMaterial(wet || i % 7 == 0 ? tornInk : tornStock);
        scraps[i] = s;
    }
}

// Freezes the state the fall starts from. TumblePose then works from these values and the time
// alone, so ReceiveImpact must have stored the impact's direction and dye before this runs.
void PracticeFlight::StartTumble() {
    tumbling = true;
    broken = false;
    fallStart = Me().Pos();
    // A glider at 30 units/s gets 17.1; the upper limit is reached from about 36.8 units/s.
    fallSpeed = Mathf::Clamp(0.57f * Run().Speed(), 5.0f, 21.0f);
    fallHeading = Euler(0.0f, Run().Yaw(), 0.0f);
    firstRotation = model != nullptr ? model->Rotation() : fallHeading;
    if (camObject != nullptr) {
        eyeStart = camObject->Position();
        eyeRotation = camObject->Rotation();
    }
    initialFov = cam != nullptr ? cam->fieldOfView : 60.0f;
    brokenSide = impactDirection.x < 0.0f ? -1.0f : 1.0f;

    tornInk->SetColor(ColorId, impactDye);
    const Engine::Color t = Tint(0);
    // The torn paper lies 42 % of the way from the glider's own tint to Ivory.
    tornStock->SetColor(ColorId, Engine::Color(t.r + (Ivory.r - t.r) * 0.42f, t.g + (Ivory.g - t.g) * 0.42f,
                                                t.b + (Ivory.b - t.b) * 0.42f, t.a + (Ivory.a - t.a) * 0.42f));
    PlayPigment(paperFall.get(), 0.85f, 1.0f, 0.12f * brokenSide);
    // The first burst starts 2.65 units out on the torn side. These origins stay fixed while the
    // glider falls on; the second burst gets its own at the break.
    for (int i = 0; i < FirstBurst; ++i) scrapOrigins[i] = fallStart + firstRotation * glm::vec3(2.65f * brokenSide, 0.0f, 0.0f);
}

// Gives the place at script time e as an offset in the heading's frame, zero at e = 0 so the fall
// starts without a jump. The height first rises about 0.59 units at e = 0.33 and is back at the
// start level at e = 0.66. The forward throw levels off towards fallSpeed units because k decays.
glm::vec3 PracticeFlight::TumblePoint(float e) const {
    const float side = brokenSide;
    const float k = std::exp(-1.15f * e);
    const glm::vec3 offset(side * (0.9f * e + 3.5f * (1.0f - std::cos(2.4f * e))), 3.6f * e - 5.45f * e * e,
                           2.4f * std::sin(2.4f * e) + 0.9f * e + (1.0f - k) * fallSpeed);
    glm::vec3 p = fallStart + fallHeading * offset;
    // Keeps the glider 2.3 units above ground or water, even where the scripted path would dive
    // below it.
    p.y = std::max(p.y, Surface(p) + 2.3f);
    return p;
}

void PracticeFlight::TumblePose(float, bool) {
    if (!tumbling) return;
    const float T = TumbleTime();
    const float side = brokenSide;

    // 1.-3. The scripted fall and its rotation.
    const float e = T < 0.32f ? T : 0.32f + 2.3f * Mathf::Clamp01((T - 0.32f) / 3.88f);
    // Script time e equals T for the first 0.32 s, then runs at 2.3 / 3.88, about 0.59 of real
    // speed, and stops at 2.62 when T reaches 4.2 s.
    const glm::vec3 P = TumblePoint(e);
    const float ax = 54.0f * Smoothstep(e / 1.8f) - 13.0f * std::sin(10.0f * e) * std::exp(-2.0f * e);
    const float ay = side * (31.0f * e + 21.0f * std::sin(2.4f * e));
    // The roll snaps 40 degrees over towards the torn side in the first 0.32 s, then speeds up; at
    // e = 2.62 it has reached about 839 degrees, a little over two turns.
    const float az = side * (-40.0f * Smoothstep(e / 0.32f) - 0.68f * 142.0f * e * e - 52.0f * e);
    const glm::quat spin = fallHeading * Euler(ax, ay, az);
    // Starting from the rotation the glider really had hides the jump to the scripted spin during
    // the first 0.28 s.
    const glm::quat rotation = Slerp(firstRotation, spin, Smoothstep(e / 0.28f));

    // 4.-5. The glider shrinks away before it breaks.
    if (model != nullptr) {
        model->SetPositionAndRotation(P, rotation);
        model->SetLocalScale(normalScale * (1.0f - Smoothstep((T - 3.99f) / 0.21f)));
    }
    // The flag makes this run once per fall, however many frames follow, so the burst point and
    // the scrap origins stay where the glider broke.
    if (!broken && T >= BreakAt) {
        broken = true;
        burstPoint = P;
        // Stays hidden until ClearTumble shows it again.
        if (model != nullptr) model->SetActive(false);
        for (int i = FirstBurst; i < ScrapCount; ++i) {
            const float fi = static_cast<float>(i);
            scrapOrigins[i] = P + spin * glm::vec3(2.8f * std::sin(2.4f * fi), 0.35f * std::sin(fi), 1.6f * std::cos(1.7f * fi));
        }
        PlayPigment(wingCrunch.get(), 0.81f, 0.84f, 0.0f);
    }

    // 6.-7. The camera keeps most of the drift and swings round away from the torn side.
    const glm::vec3 F = broken ? burstPoint - glm::vec3(0.0f, 1.3f * (T - BreakAt), 0.0f) : P;
    if (camObject != nullptr && cam != nullptr) {
        const float S = Smoothstep(T / 0.74f);
        const float K = Smoothstep(e / 2.62f);
        // Starts at the old camera place, since F equals fallStart at first, and then takes 78 %
        // of the fall's movement. After the break F sinks from the burst point at 1.3 units/s.
        const glm::vec3 B = eyeStart + 0.78f * (F - fallStart);
        // The watching place behind the glider: as K goes from 0 to 1 it swings from 18 to 72
        // degrees, climbs from 4 to 12 units and backs off from 13 to 16.
        const glm::vec3 G = F + (fallHeading * Euler(0.0f, -side * (18.0f + 54.0f * K), 0.0f)) *
                                    glm::vec3(0.0f, 4.0f + 8.0f * K, -13.0f - 3.0f * K);
        glm::vec3 eye = B + (G - B) * S;
        eye.y = std::max(eye.y, Surface(eye) + 2.0f);
        const glm::vec3 look = F - eye;
        // A camera sitting on the point it watches has no direction to look in, and normalizing a
        // zero vector would give NaN.
        const glm::quat facing = glm::dot(look, look) > 1e-8f ? LookRotation(glm::normalize(look)) : eyeRotation;
        camObject->SetPositionAndRotation(eye, Slerp(eyeRotation, facing, S));
        cam->fieldOfView = initialFov + (47.0f + 7.0f * K - initialFov) * S;
    }

    // 8. The scraps.
    for (int i = 0; i < ScrapCount; ++i) {
        Engine::SceneObject* s = scraps[i];
        if (s == nullptr) continue;
        const bool early = i < FirstBurst;
        const bool wet = WetScrap(i);
        const float fi = static_cast<float>(i);
        const float lag = 0.018f * static_cast<float>(i % 4);
        // The first burst runs on real time, the second at 0.79 speed from the break. The lag
        // staggers the start by up to 0.054 s.
        const float t = early ? T - lag : 0.79f * (T - BreakAt - lag);
        const float L = 0.065f * static_cast<float>(i % 5) + (early ? 1.02f : 1.14f);
        // Before the break t is negative for the second burst, so its origins are not read until
        // they have been set.
        if (t < 0.0f || t >= L) {
            s->SetActive(false);
            continue;
        }
        const float theta = 2.39996f * fi;
        // The spread slows as if by drag. Its starting rate is 0.54 * 1.85, about 1, so n and h
        // act as launch speeds in units/s, and a scrap with n = 7 gets no farther than 3.78 units
        // sideways.
        const float m = 0.54f * (1.0f - std::exp(-1.85f * t));
        const float n = 1.47f * static_cast<float>(i % 6) + (early ? 7.0f : 5.0f);
        const float h = 1.58f * static_cast<float>(i % 7) + 2.0f;
        const float d = early ? 0.7f * fallSpeed : 0.0f;
        glm::vec3 at = scrapOrigins[i] + fallHeading * glm::vec3(m * n * std::cos(theta), m * h, m * (n * std::sin(theta) + d));
        at.y -= t * t * (wet ? 8.7f : 5.3f);
        if (!wet) at += t * 0.66f * glm::vec3(std::sin(8.0f * t + fi), std::cos(7.0f * t + fi), 0.0f);
        at.y = std::max(at.y, Surface(at) + 0.06f);
        // Full size until 48 % of the lifetime L, then shrinking to nothing at its end, so hiding
        // the scrap does not show.
        const float z = (1.0f + 0.19f * static_cast<float>(i % 4)) * (wet ? 0.26f : 0.71f) *
                        (1.0f - Smoothstep((t / L - 0.48f) / 0.52f));
        s->SetActive(true);
        s->SetLocalScale(wet ? glm::vec3(z, z, z * 1.54f) : glm::vec3(z, z, z * 1.24f));
        // Subtracting 301, which is 7 * 43, per group of seven keeps the first spin rate between
        // 200 and 458 degrees/s: scrap 8 gets 200 + 344 - 301 = 243.
        s->SetPositionAndRotation(at, Euler(37.0f * theta + (200.0f + 43.0f * fi - 301.0f * std::floor(fi / 7.0f)) * t,
                                            70.0f * theta + 228.0f * t, 21.0f * theta - 281.0f * t));
    }
}

// Undoes what the fall changed. It does nothing unless a fall was running, so normalScale is not
// forced on a model that was never shrunk.
void PracticeFlight::ClearTumble() {
    if (!tumbling) return;
    tumbling = false;
    broken = false;
    for (Engine::SceneObject* s : scraps)
        if (s != nullptr) s->SetActive(false);
    if (model != nullptr) {
        model->SetLocalScale(normalScale);
        model->SetActive(true);
    }
    wingState.SetFloat(BrokenWingId, 0.0f);
    for (Engine::TrailRenderer* trail : wingTrails)
        if (trail != nullptr) trail->Clear();
}

} // namespace Mavowing::Flight
