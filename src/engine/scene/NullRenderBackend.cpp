#include "engine/scene/NullRenderBackend.h"

#include <algorithm>

#include <glm/glm.hpp>

#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Scene.h"

namespace Mavowing::Engine {

bool NullRenderBackend::Init(const RenderInit& init) {
    // At least one pixel each way, so ReadPixels has an image to return.
    width = std::max(init.width, 1);
    height = std::max(init.height, 1);
    quality = init.quality;
    return true;
}

void NullRenderBackend::Resize(int w, int h) {
    width = std::max(w, 1);
    height = std::max(h, 1);
}

namespace {
// The level the GL renderer picks: the mesh's for the distance, no finer than the camera allows.
int Level(const Mesh& mesh, float distance, const Camera& camera) {
    const int level = mesh.LodFor(distance);
    if (camera.finestLod < 0) return level;
    return std::max(level, std::min(camera.finestLod, static_cast<int>(mesh.lods.size()) - 1));
}
} // namespace

void NullRenderBackend::DrawCamera(Camera& camera, Scene& scene, FrameStats& stats) {
    if (camera.preRender) camera.preRender(camera);
    ++camera.renderCount;
    ++stats.camerasRendered;
    // The eye as the GL renderer finds it: from the view matrix, which a mirror sets itself.
    const glm::vec3 eye = glm::vec3(glm::inverse(camera.WorldToCameraMatrix())[3]);
    const int drawsBefore = stats.drawCalls;
    struct Count {
        const Camera& camera;
        FrameStats& stats;
        int before;
        ~Count() {
            if (camera.targetTexture) stats.targetDrawCalls += stats.drawCalls - before;
        }
    } count{camera, stats, drawsBefore};
    for (MeshRenderer* r : scene.Renderers()) {
        if (!r->Visible() || !(camera.cullingMask & (1u << (r->Object()->layer & 31)))) continue;
        const Bounds bounds = r->WorldBounds();
        if (!camera.SeesBounds(bounds)) {
            ++stats.renderersCulled;
            continue;
        }
        const Mesh& mesh = *r->mesh;
        if (mesh.Chunked()) {
            std::uint32_t end = 0; // where the last draw's range ends: a neighbouring chunk at the same level joins it
            bool drawn = false;
            for (size_t c = 0; c < mesh.chunks.size(); ++c) {
                const Bounds box = mesh.chunks[c].bounds.Transformed(r->Object()->LocalToWorldMatrix());
                if (!camera.SeesBounds(box)) continue;
                const SubMesh sm = mesh.ChunkRange(c, Level(mesh, DistanceToBox(box, eye) * camera.lodBias, camera));
                if (sm.indexCount == 0) continue;
                if (!drawn || sm.firstIndex != end) ++stats.drawCalls;
                drawn = true;
                end = sm.firstIndex + sm.indexCount;
                stats.triangles += sm.indexCount / 3;
            }
            continue;
        }
        const int lod = Level(mesh, DistanceToBox(bounds, eye) * camera.lodBias, camera);
        for (int s = 0; s < mesh.SubMeshCount(); ++s) {
            SubMesh sm = mesh.DrawRange(s, lod);
            if (sm.indexCount == 0) continue;
            ++stats.drawCalls;
            stats.triangles += sm.indexCount / 3;
        }
    }
    for (TrailRenderer* t : scene.Trails()) {
        if (!t->enabled || !t->Object()->ActiveInHierarchy()) continue;
        if (!(camera.cullingMask & (1u << (t->Object()->layer & 31)))) continue;
        int points = t->PointCount() + (t->HasHead() ? 1 : 0);
        if (points < 2) continue;
        ++stats.drawCalls;
        stats.triangles += 2 * (points - 1);
    }
}

void NullRenderBackend::RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) {
    stats.Clear();
    ++frames;
    current = &stats;
    // The same order as the GL renderer: enabled cameras by depth, low first.
    sorted.clear();
    for (Camera* c : scene.Cameras())
        if (c->Active()) sorted.push_back(c);
    // Insertion sort: stable like the GL renderer's order, and without the temporary buffer that
    // std::stable_sort allocates every frame. There are only a few cameras.
    for (size_t i = 1; i < sorted.size(); ++i)
        for (size_t j = i; j > 0 && sorted[j]->depth < sorted[j - 1]->depth; --j) std::swap(sorted[j], sorted[j - 1]);
    for (Camera* c : sorted) DrawCamera(*c, scene, stats);
    if (gui) {
        stats.guiDrawCalls = gui->DrawCallCount();
        stats.drawCalls += stats.guiDrawCalls;
        stats.triangles += gui->TriangleCount();
    }
    current = nullptr;
}

bool NullRenderBackend::RenderCamera(Camera& camera, Scene& scene) {
    FrameStats scratch;
    // Outside a frame the counts go to a scratch object and are dropped.
    DrawCamera(camera, scene, current ? *current : scratch);
    return true;
}

bool NullRenderBackend::ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) {
    w = width;
    h = height;
    rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // Every fourth byte is alpha, so the image is opaque black.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
}

} // namespace Mavowing::Engine
