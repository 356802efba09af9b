#pragma once
// A tall tree of the valley standing in the open, and a glider set up to fly level through it: the
// case of the chase camera that must not be left behind a tree's cut-out.

#include <span>

#include <glm/vec3.hpp>

#include "core/PracticeFlight.h"
#include "sim/Valley.h"
#include "valley/SightVolumes.h"

namespace Mavowing::Flight::Testing {

// A tree at least 12 tall on the valley floor, with open ground (below its base, above the water)
// 40 units before and after it along +z; null when the valley has none.
inline const SightVolumes::Tree* TreeInTheOpen(std::span<const SightVolumes::Tree> trees) {
    for (const SightVolumes::Tree& t : trees) {
        if (t.top - t.base < 12.0f) continue;
        bool open = true;
        for (float dz = -40.0f; dz <= 40.0f && open; dz += 4.0f)
            open = Valley::Height(t.x + 1.0f, t.z + dz) < t.base + 2.0f && Valley::Height(t.x + 1.0f, t.z + dz) > 0.7f;
        if (open) return &t;
    }
    return nullptr;
}

// The glider level, heading +z at half the tree's height, a unit beside its trunk and 40 units
// short of it, with the chase camera put straight behind it.
inline void LevelBeforeTree(PracticeFlight& flight, const SightVolumes::Tree& tree) {
    FlightRun& f = flight.Run();
    f.SetYaw(0.0f);
    f.SetPitch(0.0f);
    f.SetBank(0.0f);
    f.SetPosition({tree.x + 1.0f, 0.5f * (tree.base + tree.top), tree.z - 40.0f});
    flight.Pose(0.0f, true);
}

} // namespace Mavowing::Flight::Testing
