// The paint feedback bookkeeping that runs with every paint step: the sleeve pulses die away, the
// wing flutter and the crowns age, and a paint reset clears them all.

#include <algorithm>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"

namespace Mavowing::Flight {

std::shared_ptr<const Engine::AudioClip> PracticeFlight::LoadClip(const char* name) const {
    return assets->HasClip(name) ? assets->GetClip(name) : nullptr; // a missing clip stays silent
}

// Runs from SetupPaint once the dyes exist, because PaintVisual gives each crown dyes[0] until
// PaperImpact sets the ink of the hit.
void PracticeFlight::SetupFeedback() {
    pump = LoadClip("PaintPump");
    paperSlap = LoadClip("PaperTap");
    mixedChime = LoadClip("PigmentMix");
    auto shader = assets->GetShader("PaintCrown");
    const Engine::Color inks[3] = {Dyes[0], Dyes[1], Hex("B251E6")};
    for (int i = 0; i < 3; ++i) {
        crownInks[i] = std::make_shared<Engine::Material>(shader);
        crownInks[i]->name = "Paint crown";
        crownInks[i]->SetColor(ColorId, inks[i]);
    }
    auto mesh = CrownMesh();
    for (Engine::SceneObject*& crown : impactCrowns) crown = PaintVisual("Watercolour splash petals", mesh);
    // A target of -1 marks a free crown, which AdvanceFeedback and PoseCrown skip.
    crownTarget.fill(-1);
}

// Called by ResetPaint. It hides the crowns as well as freeing them, since a crown without a
// target is no longer visited by AdvanceFeedback and would hang in the air.
void PracticeFlight::ResetFeedback() {
    nozzlePulse = {0.0f, 0.0f};
    mixedGlider.fill(false);
    flutterRoll.fill(0.0f);
    for (int k = 0; k < CrownCount; ++k) {
        crownTarget[k] = -1;
        if (impactCrowns[k]) impactCrowns[k]->SetActive(false);
    }
    for (auto& material : gliderStock)
        if (material) material->SetVector(MixId, glm::vec4(0.0f));
    for (Engine::AudioSource* voice : paintVoices)
        if (voice != nullptr) voice->Stop();
    mixTagTime = 0.0f;
    // PaperImpact compares this with the flight's elapsed time, so zero lets the first hit tick at
    // once.
    nextTapTime = 0.0f;
}

void PracticeFlight::AdvanceFeedback(float dt) {
    mixTagTime = std::max(0.0f, mixTagTime - dt);
    // A pulse set to 1 by PaintReleased is gone after about 0.15 s.
    for (float& pulse : nozzlePulse) pulse = std::max(0.0f, pulse - 6.5f * dt);
    for (float& age : flutterAge) age += dt;
    for (int k = 0; k < CrownCount; ++k) {
        if (crownTarget[k] < 0) continue;
        crownAge[k] += dt;
        // Ends the crown before posing it, so PoseCrown sees an age below CrownLife.
        if (crownAge[k] >= CrownLife) {
            crownTarget[k] = -1;
            if (impactCrowns[k]) impactCrowns[k]->SetActive(false);
        } else {
            // Posed again at each step because both the glider it sticks to and the camera it
            // faces move.
            PoseCrown(k);
        }
    }
}

} // namespace Mavowing::Flight
