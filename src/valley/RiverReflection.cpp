#include "valley/RiverReflection.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Time.h"
#include "engine/scene/Bounds.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/RenderBackend.h"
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

glm::ivec2 RiverReflection::TextureSize(bool mobile, float sourceAspect, float renderScale) {
    const float scale = std::clamp(renderScale, 0.25f, 1.0f);
    auto scaled = [scale](int texels) { return std::max(2, Mathf::RoundToEven(static_cast<float>(texels) * scale)); };
    if (!mobile) return {scaled(DesktopWidth), scaled(DesktopHeight)};
    const float aspect = sourceAspect > 0.0f ? sourceAspect : 1.0f;
    return {scaled(MobileWidth), scaled(std::max(1, Mathf::RoundToEven(static_cast<float>(MobileWidth) / aspect)))};
}

glm::mat4 RiverReflection::Reflection() {
    glm::mat4 r(1.0f);
    r[1][1] = -1.0f;          // y -> -y ...
    r[3][1] = 2.0f * WaterY;  // ... + 1.2: the plane y = 0.6 stays where it is
    return r;
}

glm::vec4 RiverReflection::ScreenRect(const glm::mat4& worldToClip, const Engine::Bounds& box) {
    // The box's corners in clip space; edges that cross the near side (w small) are cut there, so
    // the part behind the camera does not fold over the screen.
    constexpr float NearW = 1e-3f;
    glm::vec4 corners[8];
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 c = box.center + box.extents * glm::vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        corners[i] = worldToClip * glm::vec4(c, 1.0f);
    }
    glm::vec2 lo(1e30f), hi(-1e30f);
    auto take = [&](const glm::vec4& c) {
        const glm::vec2 ndc = glm::vec2(c) / c.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
    };
    for (int i = 0; i < 8; ++i) {
        if (corners[i].w > NearW) take(corners[i]);
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int j = i | bit;
            if (j == i) continue;
            const glm::vec4& a = corners[i];
            const glm::vec4& b = corners[j];
            if ((a.w > NearW) != (b.w > NearW)) take(glm::mix(a, b, (NearW - a.w) / (b.w - a.w)));
        }
    }
    if (hi.x < lo.x) return {1.0f, 1.0f, 0.0f, 0.0f};
    const glm::vec2 from = glm::clamp(lo * 0.5f + 0.5f, 0.0f, 1.0f);
    const glm::vec2 to = glm::clamp(hi * 0.5f + 0.5f, 0.0f, 1.0f);
    if (to.x <= from.x || to.y <= from.y) return {1.0f, 1.0f, 0.0f, 0.0f};
    return {from.x, from.y, to.x, to.y};
}

glm::mat4 RiverReflection::Crop(const glm::mat4& projection, const glm::vec4& rect) {
    // Clip x, y of the part's centre to 0 and its half size to 1.
    const glm::vec2 half = glm::max(glm::vec2(rect.z - rect.x, rect.w - rect.y), glm::vec2(1e-6f));
    const glm::vec2 centre = glm::vec2(rect.x + rect.z, rect.y + rect.w) - 1.0f; // (min + max) / 2 in -1..1
    glm::mat4 crop(1.0f);
    crop[0][0] = 1.0f / half.x;
    crop[1][1] = 1.0f / half.y;
    crop[3][0] = -centre.x / half.x;
    crop[3][1] = -centre.y / half.y;
    return crop * projection;
}

glm::vec4 RiverReflection::RiverOnScreen() const {
    const glm::mat4 worldToClip = source->ViewProjectionMatrix();
    glm::vec4 all(1.0f, 1.0f, 0.0f, 0.0f);
    for (const Engine::MeshRenderer* r : GetScene()->Renderers()) {
        if ((1 << (r->Object()->layer & 31)) != RiverLayerBit || !r->Visible()) continue;
        const glm::vec4 part = ScreenRect(worldToClip, r->WorldBounds());
        if (part.z <= part.x) continue;
        all = {std::min(all.x, part.x), std::min(all.y, part.y), std::max(all.z, part.z), std::max(all.w, part.w)};
    }
    return all;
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
    } else {
        // Phones show the last reflection in between, as does a renderer that gave up detail.
        const Engine::RenderBackend* renderer = GetScene()->backend;
        const int every = std::max(mobile ? MobileEvery : 1, renderer != nullptr ? renderer->TargetRefreshInterval() : 1);
        if (every > 1 && frame % every != 0) return;
    }

    // The texture follows the render scale, so the mirror shades no more texels than the scene
    // around it has pixels; it changes size only when the scale steps.
    const Engine::RenderBackend* backend = GetScene()->backend;
    const glm::ivec2 size = TextureSize(mobile, source->Aspect(), backend != nullptr ? backend->RenderScale() : 1.0f);
    if (size.x != target->Width() || size.y != target->Height()) target->Resize(size.x, size.y);

    mirror->CopyFrom(*source);
    mirror->enabled = false;
    mirror->lodBias = LodBias;
    mirror->finestLod = FinestLod;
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
    const glm::mat4 oblique = source->CalculateObliqueMatrix(glm::vec4(n, -glm::dot(q, n)));
    mirror->viewportRect = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    if (mobile || !cropToRiver) {
        mirror->SetProjectionMatrix(oblique);
    } else {
        // Only the river's part of the screen, padded for the ripples, in whole texels.
        glm::vec4 rect = RiverOnScreen();
        if (rect.z <= rect.x) return; // no river in view: nothing samples the mirror
        const glm::vec2 size(static_cast<float>(target->Width()), static_cast<float>(target->Height()));
        rect = glm::vec4(glm::floor((glm::vec2(rect) - RipplePad) * size) / size, glm::ceil((glm::vec2(rect.z, rect.w) + RipplePad) * size) / size);
        rect = glm::clamp(rect, glm::vec4(0.0f), glm::vec4(1.0f));
        mirror->viewportRect = glm::vec4(rect.x, rect.y, rect.z - rect.x, rect.w - rect.y);
        mirror->SetProjectionMatrix(Crop(oblique, rect));
    }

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
