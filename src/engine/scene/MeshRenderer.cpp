/*
 * Ties a mesh and its materials to a scene object, answers whether it should be drawn and where
 * its box lies, and keeps property overrides per slot. Only setting a block grows the slot list;
 * reads and clears of a slot that does not exist leave it alone.
 */
#include "engine/scene/MeshRenderer.h"

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"

namespace Mavowing::Engine {

namespace {
// The getters return references, so the "none" answers need objects that outlive the call.
const MaterialPropertyBlock EmptyBlock{};
const std::shared_ptr<Material> NoMaterial{};
} // namespace

bool MeshRenderer::Visible() const {
    // Only slot 0 is tested; later slots may be null.
    return enabled && mesh && !materials.empty() && materials[0] && object->ActiveInHierarchy();
}

void MeshRenderer::SetPropertyBlock(const MaterialPropertyBlock& block, int slot) {
    if (slot < 0) return;
    if (static_cast<size_t>(slot) >= blocks.size()) blocks.resize(static_cast<size_t>(slot) + 1);
    MaterialPropertyBlock& mine = blocks[static_cast<size_t>(slot)];
    if (&mine != &block) mine = block; // vector assignment reuses this slot's capacity
}

const MaterialPropertyBlock& MeshRenderer::GetPropertyBlock(int slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= blocks.size()) return EmptyBlock;
    return blocks[static_cast<size_t>(slot)];
}

void MeshRenderer::ClearPropertyBlock(int slot) {
    // Empties the block but keeps the slot, so PropertyBlockSlots does not shrink.
    if (slot >= 0 && static_cast<size_t>(slot) < blocks.size()) blocks[static_cast<size_t>(slot)].Clear();
}

bool MeshRenderer::HasPropertyBlock(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < blocks.size() && !blocks[static_cast<size_t>(slot)].Empty();
}

const std::shared_ptr<Material>& MeshRenderer::SharedMaterial() const {
    return materials.empty() ? NoMaterial : materials[0];
}

void MeshRenderer::SetMaterial(std::shared_ptr<Material> m) {
    materials.assign(1, std::move(m));
}

Bounds MeshRenderer::WorldBounds() const {
    // Without a mesh the box shrinks to the object's position.
    if (!mesh) return {object->Position(), glm::vec3(0.0f)};
    return mesh->bounds.Transformed(object->LocalToWorldMatrix());
}

} // namespace Mavowing::Engine
