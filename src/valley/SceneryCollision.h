#pragma once
// The collider that paint hits in the valley: one triangle-mesh collider over the combined scenery
// mesh (houses, fields, roads, arches, mills, boulders and stands), in a collision world of its
// own so a drop's sphere cast needs one test. The behaviour sits on the scenery object and owns
// both, so they live exactly as long as the valley does, also when the valley was baked in advance.

#include <memory>

#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Behaviour.h"

namespace Mavowing::Engine {
class SceneObject;
}

namespace Mavowing::Flight {

class SceneryCollision final : public Engine::Behaviour {
public:
    // Builds the collider from the object's mesh at its current world placement. Null when the
    // object has no mesh (nothing to hit).
    static Engine::MeshCollider* Attach(Engine::SceneObject* object);
    // The collider of a valley built earlier: the one attached under `valley`, or, when the valley
    // carries the scenery mesh without one, a collider attached to it now. Null when it has neither.
    static Engine::MeshCollider* Find(Engine::SceneObject* valley);

    Engine::MeshCollider* Collider() const { return collider.get(); }
    Engine::Physics& World() { return world; }

private:
    Engine::Physics world;                          // holds only the scenery collider
    std::unique_ptr<Engine::MeshCollider> collider; // declared after the world: leaves it first
};

} // namespace Mavowing::Flight
