/*
 * Answers from the owning object on each call, so the light follows its rotation.
 */
#include "engine/scene/Light.h"

#include "engine/scene/SceneObject.h"

namespace Mavowing::Engine {

glm::vec3 Light::Direction() const { return object->Forward(); }

bool Light::Active() const { return enabled && object->ActiveInHierarchy(); }

} // namespace Mavowing::Engine
