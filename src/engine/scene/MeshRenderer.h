#pragma once
// Draws a mesh with one material per sub-mesh, at its scene object's world pose.

#include <memory>
#include <vector>

#include "engine/scene/Bounds.h"
#include "engine/scene/MaterialPropertyBlock.h"

namespace Mavowing::Engine {

class Mesh;
class Material;
class SceneObject;

class MeshRenderer {
public:
    explicit MeshRenderer(SceneObject* object) : object(object) {}

    std::shared_ptr<Mesh> mesh;                       // nothing is drawn without one
    std::vector<std::shared_ptr<Material>> materials; // slot i draws sub-mesh i; the last slot repeats
    bool enabled = true;
    bool castShadows = true;
    bool receiveShadows = true;

    SceneObject* Object() const { return object; }
    // Drawn when enabled, the object is active in the hierarchy, a mesh is set and it has a material.
    bool Visible() const;

    // Per-slot property overrides. Set copies the block (keeping this renderer's capacity);
    // Clear removes the slot's overrides. Slots grow on demand.
    void SetPropertyBlock(const MaterialPropertyBlock& block, int slot = 0);
    // The current overrides of a slot (empty block when none).
    const MaterialPropertyBlock& GetPropertyBlock(int slot = 0) const;
    void ClearPropertyBlock(int slot = 0);
    bool HasPropertyBlock(int slot) const;
    int PropertyBlockSlots() const { return static_cast<int>(blocks.size()); }

    // The first material (slot 0), or null.
    const std::shared_ptr<Material>& SharedMaterial() const;
    void SetMaterial(std::shared_ptr<Material> m); // replaces the slots with one material

    // World-space box of the mesh at the object's current pose.
    Bounds WorldBounds() const;

private:
    SceneObject* object;                        // owner, never null
    std::vector<MaterialPropertyBlock> blocks;  // per slot; empty blocks mean no override
};

} // namespace Mavowing::Engine
