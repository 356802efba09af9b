/*
 * Gives a scenery object a collider built from its rendered mesh, and finds that collider again
 * later. Attach stores it in a behaviour on the object and registers it in that behaviour's world;
 * Find searches the valley's tree first and attaches only when no holder turns up, so asking again
 * does not build a second one.
 */
#include "valley/SceneryCollision.h"

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight {

Engine::MeshCollider* SceneryCollision::Attach(Engine::SceneObject* object) {
    if (object == nullptr || object->meshRenderer == nullptr || !object->meshRenderer->mesh) return nullptr;
    // Attach does not look for an earlier holder; go through Find when one may exist.
    auto* holder = object->GetScene()->AddBehaviour<SceneryCollision>(object);
    holder->collider = std::make_unique<Engine::MeshCollider>(*object->meshRenderer->mesh, object->LocalToWorldMatrix());
    holder->world.Add(*holder->collider);
    return holder->collider.get();
}

namespace {
SceneryCollision* FindHolder(Engine::SceneObject* object) {
    for (Engine::Behaviour* b : object->behaviours)
        if (auto* holder = dynamic_cast<SceneryCollision*>(b)) return holder;
    for (Engine::SceneObject* child : object->Children())
        if (SceneryCollision* holder = FindHolder(child)) return holder;
    return nullptr;
}
} // namespace

Engine::MeshCollider* SceneryCollision::Find(Engine::SceneObject* valley) {
    if (valley == nullptr) return nullptr;
    if (SceneryCollision* holder = FindHolder(valley)) return holder->Collider();
    if (Engine::SceneObject* scenery = valley->FindChild(ValleyMeshes::SceneryName)) return Attach(scenery);
    return nullptr;
}

} // namespace Mavowing::Flight
