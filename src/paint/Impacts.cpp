// A hit felt from both sides: the local pilot's paint on another glider (a paper slap, a crown of
// wet brush tips, the glider rocking, a light tick) and the local glider hit by a pellet or a
// collision (the incoming cue's state, the knock and camera shake, the splat or crunch, vibration).

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Texture.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Transform::AngleAxis;
using Engine::Transform::Euler;
using Engine::Transform::LookRotation;

namespace {
constexpr float KnockTime = 0.43f;  // s the glider wobbles after an impact
constexpr float ShakeTime = 0.23f;  // s the camera shakes
constexpr float MergeTime = 0.085f; // s within which a weaker impact is dropped

// "0.#": at most one decimal, no trailing ".0", whatever the locale.
void FormatAmount(char* out, size_t size, const char* prefix, float amount) {
    const int tenths = static_cast<int>(std::lround(amount * 10.0f));
    if (tenths % 10 == 0) std::snprintf(out, size, "%s%d%%", prefix, tenths / 10);
    else std::snprintf(out, size, "%s%d.%d%%", prefix, tenths / 10, std::abs(tenths % 10));
}
} // namespace

// ---- hits given ------------------------------------------------------------------------------

void PracticeFlight::PaperImpact(int target, const glm::vec3& local, int hue, bool) {
    if (target < 0 || target >= Rivals || gliders[target] == nullptr) return;
    Engine::SceneObject* g = gliders[target];
    const glm::vec3 world = g->TransformPoint(local);

    // 1. The paper slap, panned by where the hit shows on screen.
    float pan = 0.0f;
    float depth = 0.0f;
    if (cam != nullptr) {
        const glm::vec3 v = cam->WorldToViewportPoint(world);
        pan = Mathf::Clamp(v.x - 0.5f, -0.55f, 0.55f);
        depth = v.z;
    }
    PlayPigment(paperSlap.get(), 0.86f, 0.96f + 0.09f * std::sin(0.81f * static_cast<float>(nextFleck)), pan);

    // 2. The glider rocks away from the wing that was hit.
    flutterAge[target] = 0.0f;
    const float sign = std::fabs(local.x) > 0.035f ? (local.x > 0.0f ? 1.0f : -1.0f) : (hue == 0 ? -1.0f : 1.0f);
    flutterRoll[target] = 11.0f * sign;

    // 3. A crown of brush tips, about 5.5 % of the screen's height at any distance.
    const int k = nextCrown;
    nextCrown = (nextCrown + 1) % CrownCount;
    crownTarget[k] = target;
    crownContact[k] = local;
    crownAge[k] = 0.0f;
    const float fov = cam != nullptr ? cam->fieldOfView : 60.0f;
    crownSize[k] = Mathf::Clamp(std::max(depth, 0.0f) * 2.0f * std::tan(0.5f * fov * Mathf::Deg2Rad) * 0.055f, 1.1f, 5.0f);
    if (Engine::SceneObject* crown = impactCrowns[k]) {
        crown->meshRenderer->SetMaterial(crownInks[hue == 1 ? 1 : 0]);
        crown->SetActive(true);
        PoseCrown(k);
    }

    // 4. A light tick at most every 0.2 s of flight.
    if (Run().Elapsed() >= nextTapTime) {
        PulseTouch(false);
        nextTapTime = Run().Elapsed() + 0.2f;
    }
}

std::shared_ptr<Engine::Mesh> PracticeFlight::CrownMesh() {
    auto mesh = std::make_shared<Engine::Mesh>("Seven wet brush tips");
    struct TipPoint {
        float radial, tangential;
        Engine::Color colour;
    };
    for (int i = 0; i < 7; ++i) {
        const float fi = static_cast<float>(i);
        const float theta = 2.0f * Mathf::Pi * fi / 7.0f + 0.11f * std::sin(3.5f * fi);
        const glm::vec2 radial(std::cos(theta), std::sin(theta));
        const glm::vec2 across(-std::sin(theta), std::cos(theta));
        const float e = 0.76f + 0.24f * std::cos(2.7f * fi);
        const TipPoint tip[6] = {
            {0.23f, 0.0f, {0.64f, 0.64f, 0.64f, 0.35f}}, {0.48f, -0.12f, {0.7f, 0.7f, 0.7f, 0.85f}},
            {e, -0.05f, {1, 1, 1, 1}},                   {e + 0.09f, 0.02f, {1, 1, 1, 0.78f}},
            {0.57f, 0.07f, {1, 1, 1, 1}},                {0.42f, 0.08f, {1, 1, 1, 1}},
        };
        for (const TipPoint& t : tip) {
            const glm::vec2 p = radial * t.radial + across * t.tangential;
            mesh->positions.emplace_back(p.x, p.y, 0.0f);
            mesh->colors.push_back(Engine::ToColor32(t.colour));
        }
        const auto b = static_cast<std::uint32_t>(6 * i);
        mesh->indices.insert(mesh->indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3, b, b + 3, b + 4, b, b + 4, b + 5});
    }
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    return mesh;
}

void PracticeFlight::PoseCrown(int k) {
    Engine::SceneObject* crown = impactCrowns[k];
    const int target = crownTarget[k];
    if (crown == nullptr || target < 0 || gliders[target] == nullptr || camObject == nullptr) return;
    const glm::vec3 W = gliders[target]->TransformPoint(crownContact[k]);
    const glm::vec3 toward = camObject->Position() - W;
    const float l = glm::length(toward);
    const glm::vec3 at = l > 0.0f ? W + toward * (0.34f / l) : W;
    const glm::quat turn = camObject->Rotation() * AngleAxis(53.0f * static_cast<float>(k), glm::vec3(0, 0, 1));
    const float o = crownAge[k] / CrownLife;
    const float r = Mathf::Clamp01(1.45f * o);
    const float grow = 0.24f + 0.76f * (1.0f - (1.0f - r) * (1.0f - r) * (1.0f - r));
    const float fade = 1.0f - Mathf::Smoothstep((o - 0.48f) / 0.52f);
    crown->SetPositionAndRotation(at, turn);
    crown->SetLocalScale(glm::vec3(crownSize[k] * grow * fade));
}

// ---- hits taken ------------------------------------------------------------------------------

void PracticeFlight::ReceiveImpact(const glm::vec3& towardSource, const Engine::Color& dye, float amount, bool contact) {
    if (!(amount > 0.0f)) return;
    const float now = match.Time;

    // 2. The direction on screen, in the heading's frame.
    const glm::vec3 v = Euler(0.0f, -Run().Yaw(), 0.0f) * towardSource;
    glm::vec2 direction = v.x * v.x + v.z * v.z < 0.001f ? glm::vec2(0.0f, -1.0f) : glm::vec2(v.x, -v.z);
    const float dl = glm::length(direction);
    direction = dl > 0.00001f ? direction / dl : glm::vec2(0.0f);

    // 3.-4.
    const bool alive = Me().Alive();
    const bool soft = !contact && alive;
    const float force = soft ? Mathf::Clamp(amount / 6.0f, 0.45f, 1.0f) : 1.22f;
    if (now - impactAt < MergeTime && force <= impactForce && alive) return;

    // 5. Accepted.
    impactDirection = direction;
    impactAt = now;
    impactForce = force;
    impactDye = dye;
    FormatAmount(impactText.data(), impactText.size(), contact ? "충돌  +" : "피격  +", amount);

    // 6. Sound.
    if (now - lastSound >= 0.095f) {
        lastSound = now;
        PlayPigment(contact ? wingCrunch.get() : incomingSplat.get(), 0.72f * std::min(force, 1.1f),
                    0.045f * std::sin(33.0f * now) + (soft ? 1.0f : 0.87f), 0.54f * impactDirection.x);
    }
    // 7. Vibration: a soft hit by its force, a collision or a hit while down the strongest pulse.
    if (now - lastPulse >= 0.18f) {
        lastPulse = now;
        if (!soft) PulsePhone(65, 210);
        else if (force < 0.8f) PulsePhone(20, 82);
        else PulsePhone(36, 150);
    }
}

void PracticeFlight::ClearImpact() {
    RestoreCamera();
    impactAt = lastPulse = lastSound = -10.0f;
    impactForce = 0.0f;
}

void PracticeFlight::PoseImpact() {
    const float a = ImpactAge();
    if (!(a >= 0.0f && a < KnockTime) || Run().State() != FlightRun::Flying) return;
    const float F = impactForce;
    const float x = impactDirection.x;
    const float y = impactDirection.y;

    // 1. The glider is pushed away from the source, dips and rolls in a damped wobble.
    if (Me().Alive() && model != nullptr) {
        const float k = 1.0f - a / KnockTime;
        const float s = std::cos(22.0f * a) * k * k * F;
        model->SetLocalRotation(model->LocalRotation() * Euler(-4.3f * s, 1.6f * x * s, 10.0f * x * s));
        model->SetLocalPosition(model->LocalPosition() +
                                s * (Euler(0.0f, Run().Yaw(), 0.0f) * glm::vec3(-0.31f * x, -0.14f, 0.21f * y)));
    }
    // 2. The camera shakes; RestoreCamera undoes it next frame.
    if (a < ShakeTime && camObject != nullptr) {
        cleanCamera = camObject->Rotation();
        cameraKicked = true;
        const float k = 1.0f - a / ShakeTime;
        const float s2 = k * k * F;
        camObject->SetRotation(cleanCamera * Euler(0.68f * std::cos(59.0f * a) * s2, -0.6f * x * std::cos(48.0f * a) * s2,
                                                   0.95f * x * std::cos(43.0f * a) * s2));
    }
}

// ---- the incoming arc ------------------------------------------------------------------------

void PracticeFlight::SetupIncoming() {
    incomingSplat = LoadClip("IncomingSplat");
    wingCrunch = LoadClip("WingCrunch");

    constexpr int N = 256;
    impactArc = std::make_shared<Engine::Texture>(N, N, Engine::Color32{255, 255, 255, 0});
    impactArc->name = "Incoming paint arc";
    impactArc->wrap = Engine::WrapMode::Clamp;
    impactArc->mipmaps = false;
    // Row i of the crescent counts up the picture (p = +1 at its top, where it points); GUI pictures
    // are stored top row first, so row i lands in stored row N - 1 - i.
    for (int i = 0; i < N; ++i) {
        const float p = (static_cast<float>(i) + 0.5f) * 2.0f / N - 1.0f;
        const size_t stored = static_cast<size_t>(N - 1 - i) * N;
        for (int j = 0; j < N; ++j) {
            const float q = (static_cast<float>(j) + 0.5f) * 2.0f / N - 1.0f;
            const float A = std::fabs(std::atan2(q, p)) / 0.63f;
            const float R = std::sqrt(p * p + q * q);
            const float D = 0.92f - R;
            const float c = Mathf::Clamp01(12.0f * (1.0f - A));
            const float B = std::max(0.0f, 1.0f - A * A);
            const float d = Mathf::Clamp01(92.0f * D);
            const float e = Mathf::Clamp01(110.0f * (0.076f * B - D));
            const float g = B * 0.37f * Mathf::Clamp01(1.0f - D / 0.31f);
            const float alpha = c * d * std::max(e, g);
            impactArc->pixels[stored + j] =
                Engine::Color32{255, 255, 255, static_cast<std::uint8_t>(std::lround(Mathf::Clamp01(alpha) * 255.0f))};
        }
    }
    impactArc->Apply();
}

} // namespace Mavowing::Flight
