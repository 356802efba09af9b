#pragma once
// Per-renderer overrides of material properties: a renderer holds one block per material slot, and
// each property set in the block replaces the material's value for that renderer only (the paint
// state of each rival glider goes through these).

#include "engine/scene/MaterialProperties.h"

namespace Mavowing::Engine {

class MaterialPropertyBlock : public MaterialProperties {};

} // namespace Mavowing::Engine
