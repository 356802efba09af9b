// The per-seat share of the pit stations: each seat's colour, the paint material its pellets wear,
// and the 56 pooled pellet objects of the rivals.

#include "core/PracticeFlight.h"
#include "engine/scene/Material.h"
#include "engine/scene/SceneObject.h"

namespace Mavowing::Flight {

void PracticeFlight::BuildSeatPaints() {
    if (!dropMesh) dropMesh = InkMesh(false);
    for (int k = 0; k < PitMatch::Seats; ++k) {
        tones[k] = Hex(colorHex[k]);
        if (!paints[k]) {
            paints[k] = dyes[0] ? dyes[0]->Copy() : std::make_shared<Engine::Material>(nullptr);
            paints[k]->name = "Seat paint";
            paints[k]->SetColor(ColorId, tones[k]);
        }
    }
    for (BotDrop& pellet : pellets) {
        if (pellet.art == nullptr) pellet.art = PaintVisual("Rival paint", dropMesh);
        pellet.age = 0.0f;
    }
}

} // namespace Mavowing::Flight
