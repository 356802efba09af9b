// The valley built ahead of time for phones: the merged strips of the mobile build, kept in the
// scene so that a controller created over it finds it and builds nothing.

#include "core/PracticeFlight.h"
#include "engine/scene/Scene.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight {

void PracticeFlight::BakeMobileValley() {
    if (buildings != nullptr) return;
    buildings = GetScene()->CreateObject("Alpine valley", Object());
    sceneryCollider = ValleyMeshes::Make(buildings, assigned.landscape, assigned.scenery, assigned.river, assigned.leaves,
                                         assigned.treeShade, true, true);
}

} // namespace Mavowing::Flight
