// The paper gliders: the colour parser, seat colours, the local glider's paper skin, the folded
// 14-triangle glider of the seven other pilots, their per-frame pose and wing flutter, and the
// streamer's shader state on the local glider.

#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Color;
using Engine::Transform::AngleAxis;
using Engine::Transform::Euler;

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Color PracticeFlight::Hex(const char* value) {
    // Every colour of the game is a constant "RRGGBB". Anything else shows as loud magenta, so a
    // mistyped constant is seen at once rather than passing for a real colour.
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = value != nullptr ? HexDigit(value[i]) : -1;
        if (digits[i] < 0) return Color(1.0f, 0.0f, 1.0f, 1.0f);
    }
    if (value[6] != '\0') return Color(1.0f, 0.0f, 1.0f, 1.0f);
    auto channel = [&digits](int i) { return static_cast<float>(digits[i] * 16 + digits[i + 1]) / 255.0f; };
    return Color(channel(0), channel(2), channel(4), 1.0f);
}

Color PracticeFlight::Tint(int seat) const {
    const int s = ((seat % 8) + 8) % 8;
    if (Online()) {
        // The room service names the colour; an index outside the table falls back to the seat's own.
        const int index = onlineColors[s];
        return tones[index >= 0 && index < 8 ? index : s];
    }
    return tones[(s + skin) % 8];
}

void PracticeFlight::Skin(int value) {
    const int n = static_cast<int>(paperColors.size());
    if (n == 0) {
        skin = 0;
        return;
    }
    // A true modulo: any whole number lands on a paper colour, however far below zero.
    skin = ((value % n) + n) % n;
    if (modelRenderer != nullptr && !modelRenderer->materials.empty()) modelRenderer->materials[0] = paperColors[skin];
}

std::shared_ptr<Engine::Mesh> PracticeFlight::FoldGlider() {
    auto mesh = std::make_shared<Engine::Mesh>("Folded training glider");
    mesh->positions.reserve(42);
    mesh->indices.reserve(42);
    auto face = [&mesh](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        const auto n = static_cast<std::uint32_t>(mesh->positions.size());
        mesh->positions.push_back(a);
        mesh->positions.push_back(b);
        mesh->positions.push_back(c);
        mesh->indices.push_back(n);
        mesh->indices.push_back(n + 1);
        mesh->indices.push_back(n + 2);
    };
    for (float s : {-1.0f, 1.0f}) {
        const glm::vec3 N(0.0f, 0.065f, 0.57f);      // nose
        const glm::vec3 K(0.0f, 0.095f, -0.47f);     // top of the tail fold
        const glm::vec3 B(0.0f, -0.13f, -0.42f);     // foot of the keel
        const glm::vec3 R(0.105f * s, -0.008f, -0.41f); // wing root at the trailing edge
        const glm::vec3 F(0.25f * s, 0.025f, -0.12f);   // inner wing
        const glm::vec3 G(0.38f * s, 0.052f, -0.32f);   // outer trailing edge
        const glm::vec3 T(0.53f * s, 0.095f, -0.39f);   // wing tip
        // The mirrored side swaps the winding so both sides face outward.
        auto wing = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
            if (s > 0.0f) face(a, b, c);
            else face(a, c, b);
        };
        wing(N, R, K);
        wing(N, F, R);
        wing(F, G, R);
        wing(F, T, G);
        wing(N, T, F);
        wing(K, R, B);
        wing(B, R, N);
    }
    mesh->RecalculateNormals(); // no shared vertices: every face is flat
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    return mesh;
}

void PracticeFlight::BuildGliders() {
    Engine::Scene& scene = *GetScene();
    foldMesh = FoldGlider();
    foldFaces = foldMesh->positions;
    auto shader = assets->GetShader("PracticeGlider");
    char name[32];
    for (int i = 0; i < Rivals; ++i) {
        std::snprintf(name, sizeof name, "Practice glider %d", i + 1);
        Engine::SceneObject* glider = scene.CreateObject(name, Object());
        glider->SetLocalScale(glm::vec3(GliderScale));
        Engine::MeshRenderer* renderer = scene.AddMeshRenderer(glider);
        renderer->mesh = foldMesh;
        auto material = std::make_shared<Engine::Material>(shader);
        material->name = name;
        material->SetColor(ColorId, Hex(colorHex[i]));
        material->SetColor(PlayerInkId, Hex(colorHex[0]));
        material->SetVector(WetId, glm::vec4(0.0f));
        material->SetVector(MixId, glm::vec4(0.0f));
        renderer->SetMaterial(material);
        renderer->castShadows = false;
        glider->SetActive(false);
        gliders[i] = glider;
        gliderStock[i] = material;
    }
}

void PracticeFlight::MoveGlider(int i) {
    Engine::SceneObject* glider = gliders[i];
    if (glider == nullptr) return;
    const PitMatch::Pilot& p = match.pilots[i + 1];
    const FlightRun& f = p.flight;

    glm::quat rotation = Euler(-f.Pitch(), f.Yaw(), f.Bank() + WingFlutter(i));
    const FlightDodge& trick = p.evasion;
    const float phase = trick.Phase(match.Time);
    switch (trick.Active) {
    case Trick::Roll:
        rotation = rotation * AngleAxis(-360.0f * static_cast<float>(trick.Side) * Mathf::Smoothstep(phase),
                                        glm::vec3(0.0f, 0.0f, 1.0f));
        break;
    case Trick::Reverse:
        rotation = Euler(-180.0f * phase, trick.Heading, 180.0f * Mathf::Smoothstep((phase - 0.53f) / 0.45f));
        break;
    case Trick::Brake:
        rotation = rotation * Euler(-23.0f * std::sin(Mathf::Pi * phase), 0.0f, 0.0f);
        break;
    default:
        break;
    }
    glider->SetLocalScale(glm::vec3(GliderScale * (1.0f - 0.44f * p.fold), GliderScale, GliderScale));
    glider->SetPositionAndRotation(p.Pos(), rotation);
    glider->SetActive(p.Alive() && Run().State() != FlightRun::Ready);
}

float PracticeFlight::WingFlutter(int i) const {
    const float t = flutterAge[i];
    if (!(t < 0.48f)) return 0.0f;
    return flutterRoll[i] * std::exp(-8.5f * t) * std::sin(30.0f * t);
}

void PracticeFlight::ApplyScarfWind() {
    windProperties.SetColor(DyeId, Tint(0));
    windProperties.SetVector(WindId, scarfWind.State);
    windProperties.SetVector(SleeveId, glm::vec4(nozzlePulse[0], nozzlePulse[1], 0.0f, 0.0f));
    if (modelRenderer != nullptr) modelRenderer->SetPropertyBlock(windProperties, 1);
}

} // namespace Mavowing::Flight
