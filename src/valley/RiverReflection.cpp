#include "valley/RiverReflection.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

void RiverReflection::Awake() { Hook(); }
void RiverReflection::Start() { Hook(); }

void RiverReflection::Hook() {
    Engine::Camera* own = Object()->camera;
    if (hooked || own == nullptr) return;
    hooked = true;
    own->preRender = [this](Engine::Camera&) { BeforeSourceRenders(Engine::Time::Main().frameCount); };
}

glm::ivec2 RiverReflection::TextureSize(bool mobile, float sourceAspect) {
    if (!mobile) return {DesktopWidth, DesktopHeight};
    const float aspect = sourceAspect > 0.0f ? sourceAspect : 1.0f;
    return {MobileWidth, std::max(1, Mathf::RoundToEven(static_cast<float>(MobileWidth) / aspect))};
}

glm::mat4 RiverReflection::Reflection() {
    glm::mat4 r(1.0f);
    r[1][1] = -1.0f;          // y -> -y ...
    r[3][1] = 2.0f * WaterY;  // ... + 1.2: the plane y = 0.6 stays where it is
    return r;
}

void RiverReflection::MakeMirror() {
    Engine::Scene* scene = GetScene();
    Engine::SceneObject* object = scene->CreateObject("Reflection camera");
    object->hidden = true;
    mirror = scene->AddCamera(object);
    mirror->enabled = false; // renders only on request

    const glm::ivec2 size = TextureSize(mobile, source->Aspect());
    target = std::make_shared<Engine::RenderTexture>(size.x, size.y, 16);
    target->name = "River reflection";
    target->filter = Engine::FilterMode::Bilinear;
    target->Create();
    river->SetTexture("_Mirror", target);
}

void RiverReflection::BeforeSourceRenders(long long frame) {
    if (!river) return;
    if (source == nullptr) source = Object()->camera;
    if (source == nullptr) return;
    if (mirror == nullptr) {
        MakeMirror();
    } else if (mobile && frame % MobileEvery != 0) {
        return; // phones show the last reflection in between
    }

    mirror->CopyFrom(*source);
    mirror->enabled = false;
    mirror->targetTexture = target;
    mirror->allowMsaa = false;
    mirror->cullingMask = source->cullingMask & ~static_cast<std::uint32_t>(RiverLayerBit);
    mirror->ResetWorldToCameraMatrix();
    mirror->ResetProjectionMatrix();

    // The mirror camera stands at the source's image below the water, looking along the mirrored
    // forward direction; its view matrix is the source's composed with the reflection.
    const Engine::SceneObject* eye = source->Object();
    const glm::vec3 f = eye->Forward(), u = eye->Up();
    mirror->Object()->SetPositionAndRotation(MirrorPosition(eye->Position()),
                                             Engine::Transform::LookRotation({f.x, -f.y, f.z}, {-u.x, u.y, -u.z}));
    const glm::mat4 view = source->WorldToCameraMatrix() * Reflection();
    mirror->SetWorldToCameraMatrix(view);

    // An oblique near plane just above the water, so nothing below the surface is drawn.
    const glm::vec3 n = glm::normalize(glm::vec3(view * glm::vec4(0, 1, 0, 0)));
    const glm::vec3 q = glm::vec3(view * glm::vec4(0, WaterY + ClipAbove, 0, 1));
    mirror->SetProjectionMatrix(source->CalculateObliqueMatrix(glm::vec4(n, -glm::dot(q, n))));

    // A mirror image turns every triangle's winding over: cull the other faces while it renders.
    const bool previous = mirror->invertCulling;
    mirror->invertCulling = true;
    mirror->RenderNow();
    mirror->invertCulling = previous;
}

void RiverReflection::OnDestroy() {
    if (hooked && Object()->camera != nullptr) Object()->camera->preRender = nullptr;
    if (mirror != nullptr) {
        GetScene()->Destroy(mirror->Object());
        mirror = nullptr;
    }
    if (target) {
        target->Release();
        target.reset();
    }
}

} // namespace Mavowing::Flight
