// The frame and its passes: cameras, culling, the opaque, sky and transparent queues.
#include "engine/render/GlRenderBackend_Internal.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

// ---- frame --------------------------------------------------------------------------------------

void GlRenderBackend::RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) {
    // The counts are cleared before the ready check, so a caller of an unready backend reads zeros
    // and not the last frame's numbers.
    stats.Clear();
    if (!ready) return;
    ++frame;
    // RenderCamera reads this pointer to tell a render inside a frame from one outside it. It
    // refers to the caller's object, so it has to be null again when the frame ends.
    current = &stats;
    drawScale = scaleProgram.Valid() ? ChooseRenderScale(quality, autoScale) : 1.0f;
    // A fixed detail of 0 or more wins. Otherwise the automatic scale supplies the detail, but
    // just at the Auto level with no render scale set by hand; in the remaining cases the detail
    // is 0.
    drawDetail = fixedDetail >= 0 ? fixedDetail
                 : quality.level == QualityLevel::Auto && !(quality.renderScale > 0.0f) ? autoScale.Detail() : 0;
    // Rounded to the nearest pixel and held at 1 or more. A width of 1366 at scale 0.75 gives
    // 1024.5, which lround takes to 1025.
    sceneWidth = drawScale < 1.0f ? std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * drawScale))) : width;
    sceneHeight = drawScale < 1.0f ? std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * drawScale))) : height;
    stats.renderScale = drawScale;
    if (gpuTimer) BeginFrameTimer();
    scene.backend = this;
    if (passTiming) {
        passTimes = PassTimes{};
        // Waits for work issued before the frame, so that its cost is not booked to the first
        // pass.
        glFinish();
        lastMark = passTimes.renderStart = SteadySeconds();
        passNow = Pass::Other;
    }

    // Lights come first, because the programs used by the camera passes read them through
    // SetFrameUniforms.
    CollectLights(scene);
    Camera* main = scene.MainCamera();
    MarkPass(Pass::Shadow);
    RenderShadowMap(scene, main, stats);
    if (flushPasses) Flush();
    MarkPass(Pass::Other);

    frameCameras.clear();
    for (Camera* c : scene.Cameras())
        if (c->Active()) frameCameras.push_back(c);
    // By depth, keeping the scene's order among equals; an insertion sort, as the list is short
    // and a stable sort would take a buffer from the heap.
    for (size_t i = 1; i < frameCameras.size(); ++i)
        for (size_t j = i; j > 0 && frameCameras[j]->depth < frameCameras[j - 1]->depth; --j)
            std::swap(frameCameras[j], frameCameras[j - 1]);
    bool screenDrawn = false;
    for (Camera* c : frameCameras) {
        // DrawCamera comes first in the condition so that it runs for each camera, whatever
        // screenDrawn already holds. A refused camera, or one drawing into a texture, does not
        // count as having drawn the screen.
        if (DrawCamera(*c, scene, stats) && !c->targetTexture) screenDrawn = true;
    }
    // Screen cameras may have drawn into a framebuffer of the backend's own. That picture has to
    // reach the window before the GUI, which is drawn afterwards on top of it.
    if (screenDrawn && screenFbo != 0 && ScreenTargetSamples() > 0) {
        MarkPass(Pass::Resolve);
        if (smoothEdges) SmoothEdgesOntoScreen(stats);
        else ResolveOntoScreen(stats);
        MarkPass(Pass::Other);
    }
    if (!screenDrawn) {
        // Nothing drew to the screen: clear it so the GUI does not sit on stale pixels.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        // A clear obeys the scissor, the colour mask and the depth mask. Whatever an earlier draw
        // left in them is opened up first, or parts of the window would keep their old contents.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        SetDepth(true, true);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    MarkPass(Pass::Gui);
    if (gui != nullptr) DrawGui(gui->DrawListForRenderer(), stats);
    MarkPass(Pass::Other);

    if (gpuTimer) EndFrameTimer();
    if (frame % SweepInterval == 0) SweepCaches();
    if (releasedArrays) {
        // Meshes gave up their arrays this frame (the valley's, once): hand the freed pages back
        // to the system, or they stay resident in the heaps of the threads that built them.
        releasedArrays = false;
        // The upload scratch grew to the largest of them; what is uploaded later (gliders, paint)
        // fits in far less.
        std::vector<std::uint8_t>().swap(staging);
        // Swapping with an empty vector gives the memory back, which clear() would not do. The
        // reserve then restores a small working buffer.
        staging.reserve(StagingKept);
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
    CheckErrors("frame");
    // Taken from the last pass mark and not from a new clock reading, so the cache sweep and the
    // error check above stay out of the frame's time.
    if (passTiming) passTimes.renderEnd = lastMark;
    lastStats = stats;
    current = nullptr;
}

// Closes the running pass and opens the next one. The glFinish makes the clock cover the GPU's
// work as well as the calls. If the last mark was at 2.000 s and it is now 2.004 s, 4 ms are added
// to passNow. Times add up, so a pass entered once per camera ends with the sum. With timing off
// it returns at once and costs no stall.
void GlRenderBackend::MarkPass(Pass next) {
    if (!passTiming) return;
    glFinish();
    const double now = SteadySeconds();
    passTimes.ms[static_cast<size_t>(passNow)] += (now - lastMark) * 1000.0;
    lastMark = now;
    passNow = next;
}

// Renders one camera on request, for example from another camera's preRender hook. Inside a frame
// it adds to that frame's stats and keeps the lights already collected; outside one it needs both
// set up here. It returns false if the backend is not ready or DrawCamera refuses.
bool GlRenderBackend::RenderCamera(Camera& camera, Scene& scene) {
    if (!ready) return false;
    FrameStats* stats = current;
    if (stats == nullptr) {
        // Outside a frame (game code asking for a render): lights from the scene, last shadow map.
        scratchStats.Clear();
        stats = &scratchStats;
        CollectLights(scene);
    }
    return DrawCamera(camera, scene, *stats);
}

// Reduces the scene's lights to one sun and one fill, plus ambient and fog. The result is built in
// a local and assigned at the end, so a missing sun, a missing fill or switched-off fog falls back
// to the defaults of Lights and not to values from an earlier frame.
void GlRenderBackend::CollectLights(Scene& scene) {
    const Lighting& env = scene.lighting;
    Lights l;
    const Light* sun = scene.Sun();
    const Light* fill = nullptr;
    // Without a sun named by the scene, the first active light takes that role, and the next
    // active one becomes the fill. With active lights A, B and C and no named sun, A is the sun, B
    // the fill and C is ignored.
    for (const Light* light : scene.Lights()) {
        if (!light->Active()) continue;
        if (sun == nullptr) {
            sun = light;
        } else if (light != sun && fill == nullptr) {
            fill = light;
        }
    }
    if (sun != nullptr) {
        l.sunDirection = glm::normalize(sun->Direction());
        l.sunColor = Rgb(sun->color) * sun->intensity;
    }
    if (fill != nullptr) {
        l.fillDirection = glm::normalize(fill->Direction());
        l.fillColor = Rgb(fill->color) * fill->intensity;
    }
    l.sun = sun;
    l.ambientSky = Rgb(env.ambientSky) * env.ambientIntensity;
    l.ambientEquator = Rgb(env.ambientEquator) * env.ambientIntensity;
    l.ambientGround = Rgb(env.ambientGround) * env.ambientIntensity;
    if (env.fog) {
        l.fogColor = glm::vec4(Rgb(env.fogColor), 1.0f);
        l.fogRange = glm::vec2(env.fogStart, env.fogEnd);
    }
    lights = l;
}

// Draws one camera from its hook to the finished target: pick the framebuffer, set up the view,
// clear, collect and sort the items, then draw opaque, sky and transparent. It can be entered
// again from the hook, up to MaxNesting deep. False means nothing was drawn for this camera, and
// RenderFrame relies on that to know whether the screen was covered.
bool GlRenderBackend::DrawCamera(Camera& camera, Scene& scene, FrameStats& stats) {
    // Looks through the whole stack and not just its top, so a loop through another camera (A
    // renders B, B renders A) is caught as well.
    for (int i = 0; i < nesting; ++i) {
        if (cameraStack[static_cast<size_t>(i)] == &camera) {
            Log::Warn("Renderer: a camera asked to render itself while rendering; refused");
            return false;
        }
    }
    if (nesting >= MaxNesting) {
        Log::Warn("Renderer: cameras rendering cameras more than %d deep; refused", MaxNesting);
        return false;
    }
    cameraStack[static_cast<size_t>(nesting)] = &camera;
    // One list per depth. The reference stays with this camera while nested cameras fill lists of
    // their own.
    std::vector<DrawItem>& items = itemLists[static_cast<size_t>(nesting)];
    ++nesting;
    // Lowers the depth on each way out, including the early return when the target is not
    // available. Otherwise a failed camera would stay on the stack and be refused from then on.
    struct Pop {
        int& n;
        ~Pop() { --n; }
    } pop{nesting};

    // A camera drawing into a texture (the mirror) books all of its time to the mirror pass.
    const Pass outer = passNow;
    if (camera.targetTexture) MarkPass(Pass::Mirror);
    // Gives the clock back to the pass that was running when this camera began, so a mirror
    // rendered in the middle of another pass does not keep that pass's later time.
    struct RestorePass {
        GlRenderBackend& r;
        bool target;
        Pass outer;
        ~RestorePass() {
            if (target) r.MarkPass(outer);
        }
    } restorePass{*this, static_cast<bool>(camera.targetTexture), outer};

    // The hook may move this camera, set its matrices, or render other cameras (the mirror).
    if (camera.preRender) camera.preRender(camera);

    // From here on the members view, currentTargetColor and trailVertices and the bound
    // framebuffer belong to this camera. Cameras at all depths share them, so the hook has to run
    // before this point: a nested render after it would replace them under the outer camera.
    GpuTarget* target = nullptr;
    int w = width, h = height;
    if (camera.targetTexture) {
        target = UseTarget(camera.targetTexture);
        if (target == nullptr) return false;
        w = target->width;
        h = target->height;
        // Multisampled targets are drawn through msFbo and copied into fbo, the one with the
        // texture, at the end of this method.
        glBindFramebuffer(GL_FRAMEBUFFER, target->msFbo != 0 ? target->msFbo : target->fbo);
    } else {
        const GLuint screenTarget = ScreenFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, screenTarget);
        if (screenTarget != 0) {
            w = screenTargetWidth;
            h = screenTargetHeight;
        }
    }
    currentTargetColor = target != nullptr ? target->color : 0;
    // The camera's part of its target: drawn through the viewport, cleared through the scissor.
    const glm::vec4 rect = glm::clamp(camera.viewportRect, glm::vec4(0.0f), glm::vec4(1.0f));
    const int vx = static_cast<int>(std::lround(rect.x * static_cast<float>(w)));
    const int vy = static_cast<int>(std::lround(rect.y * static_cast<float>(h)));
    // The size is cut to what is left beside the offset, and stays at 1 pixel or more. With w =
    // 1280, x = 0.5 and width 0.75 give vx = 640 and a wish of 960, cut to 640. At x = 1 the min()
    // makes the upper bound 1280 - 1279 = 1, so the clamp's bounds never cross.
    const int vw = std::clamp(static_cast<int>(std::lround(rect.z * static_cast<float>(w))), 1, w - std::min(vx, w - 1));
    const int vh = std::clamp(static_cast<int>(std::lround(rect.w * static_cast<float>(h))), 1, h - std::min(vy, h - 1));
    const bool part = vx > 0 || vy > 0 || vw < w || vh < h;
    glViewport(vx, vy, vw, vh);
    if (part) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(vx, vy, vw, vh);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }

    // The view.
    view.worldToCamera = camera.WorldToCameraMatrix();
    view.projection = camera.ProjectionMatrix();
    view.worldToClip = view.projection * view.worldToCamera;
    // The last column of the inverted view matrix is the camera's position in the world.
    view.eye = glm::vec3(glm::inverse(view.worldToCamera)[3]);
    {
        // Eye-space ray through (ndc x, ndc y) at z = -1, from the projection's scale and offset.
        const glm::mat4& p = view.projection;
        // A zero scale is replaced by 1, so that an unusual projection does not put infinities
        // into the rays.
        const float sx = p[0][0] != 0.0f ? 1.0f / p[0][0] : 1.0f;
        const float sy = p[1][1] != 0.0f ? 1.0f / p[1][1] : 1.0f;
        // Columns for x, y and the constant part. Multiplied by (x, y, 1) it gives ((x + p[2][0])
        // * sx, (y + p[2][1]) * sy, -1). With p[0][0] = 2 and no offset, the right edge x = 1
        // lands at 0.5. The offset terms keep the rays right for an off-centre projection.
        const glm::mat3 toEye(sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, p[2][0] * sx, p[2][1] * sy, -1.0f);
        // Just the rotation part of the view is inverted, so the results are directions in the
        // world, without the eye's position.
        view.viewRays = glm::inverse(glm::mat3(view.worldToCamera)) * toEye;
    }
    view.screenParams = glm::vec4(static_cast<float>(w), static_cast<float>(h), 1.0f / static_cast<float>(w),
                                  1.0f / static_cast<float>(h));
    view.invertCulling = camera.invertCulling;
    // A target with fewer pixels than the screen (the mirror) shows the same world error as fewer
    // pixels, so its levels of detail coarsen as much sooner: the error stays under a pixel.
    // (The screen at a render scale below 1 keeps the screen's levels: coarser ones there drop
    // small far pieces, roofs and pennants, which shows more than the softer picture does.) A
    // camera may ask for coarser levels still (the mirror, whose picture the ripples stir).
    viewLodFactor = target != nullptr && targetLevelsFollowPixels
                        ? std::max(1.0f, static_cast<float>(height) / static_cast<float>(h))
                        : 1.0f;
    // The bias multiplies the factor above. With a window 720 high, a target 360 high and a bias
    // of 1.5, the factor is 2 * 1.5 = 3, and things 10 away pick their level as if 30 away. A
    // negative bias counts as 0.
    if (targetLevelsFollowPixels) viewLodFactor *= std::max(camera.lodBias, 0.0f);
    // The screen drawn at a render scale below 1: a pixel there is 1 / scale window pixels. (A
    // target's own size already follows the scale: the mirror's factor above holds it.)
    scaledLodFactor = target == nullptr && targetLevelsFollowPixels && drawScale > 0.0f && drawScale < 1.0f ? 1.0f / drawScale : 1.0f;
    view.time = scene.time;
    // A new stamp makes SetFrameUniforms send the view's values again to each program this camera
    // uses.
    ++viewStamp;

    // Clear.
    const bool screen = target == nullptr;
    if (screen) MarkPass(Pass::Opaque);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLbitfield clear = 0;
    switch (camera.clearFlags) {
    // The sky colour fills the background even in this mode, since DrawSky draws nothing when the
    // scene has no usable skybox material.
    case ClearFlags::Skybox:
        glClearColor(scene.lighting.skyColor.r, scene.lighting.skyColor.g, scene.lighting.skyColor.b, 1.0f);
        clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        break;
    case ClearFlags::SolidColor:
        glClearColor(camera.backgroundColor.r, camera.backgroundColor.g, camera.backgroundColor.b,
                     camera.backgroundColor.a);
        clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        break;
    case ClearFlags::Depth:
        clear = GL_DEPTH_BUFFER_BIT;
        break;
    case ClearFlags::Nothing:
        break;
    }
    if (clear != 0) {
        // A depth clear has no effect while depth writes are off, as transparent or sky drawing
        // may have left them.
        SetDepth(true, true);
        glClear(clear);
    }

    // Visible renderers, sorted: queue, then opaque by program and front to back, transparent back
    // to front.
    CollectItems(camera, scene, view.worldToClip, view.eye, items, stats);
    // Opaque strictly front to back, so the depth test rejects hidden ground before it is shaded
    // (a software renderer pays per shaded pixel far more than per program change).
    const bool byDistance = opaqueFrontToBack;
    // Transparent items go far to near because blending depends on order. An opaque pair at
    // distances 30 and 5 and a transparent pair at 12 and 40 are drawn as 5, 30, 40, 12. With
    // opaqueFrontToBack off, opaque items of one queue are first grouped by program, which saves
    // program changes.
    std::sort(items.begin(), items.end(), [byDistance](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.queue >= TransparentQueueStart) return a.distance > b.distance;
        if (!byDistance && a.program != b.program) return a.program < b.program;
        return a.distance < b.distance;
    });
    size_t split = 0;
    while (split < items.size() && items[split].queue < TransparentQueueStart) ++split;

    // Remembered so that a target's share, its sky included, can be added to the target counters
    // as a difference below.
    const int drawsBefore = stats.drawCalls;
    const std::int64_t trianglesBefore = stats.triangles;
    DrawItems(items, 0, split, stats);
    if (screen) MarkPass(Pass::Sky);
    // The sky comes after the opaque items, so the depth test skips pixels they cover, and before
    // the transparent ones, which have to blend over it.
    if (camera.clearFlags == ClearFlags::Skybox) DrawSky(scene, stats);
    if (screen) MarkPass(Pass::Transparent);
    DrawItems(items, split, items.size(), stats);
    glBindVertexArray(0);
    if (screen) MarkPass(Pass::Other);
    if (target != nullptr) {
        stats.targetDrawCalls += stats.drawCalls - drawsBefore;
        stats.targetTriangles += stats.triangles - trianglesBefore;
    }

    // Must come before the blit below, which obeys the scissor too and would copy just the
    // camera's part.
    if (part) glDisable(GL_SCISSOR_TEST);
    if (target != nullptr && target->msFbo != 0) {
        // Resolves the samples into the texture others will read. Source and destination have the
        // same size, and just colour is copied, so the depth stays behind in msFbo.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->fbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (target != nullptr && flushPasses) Flush();
    currentTargetColor = 0;
    ++camera.renderCount;
    ++stats.camerasRendered;
    return true;
}

// Fills items with what this camera can see and uploads the vertices of its trails. The items hold
// pointers to matrices, materials and property blocks in the scene, so the scene must not change
// them before DrawItems has run. The order is that of the scene; DrawCamera sorts afterwards.
void GlRenderBackend::CollectItems(Camera& camera, Scene& scene, const glm::mat4& viewProjection, const glm::vec3& eye,
                                   std::vector<DrawItem>& items, FrameStats& stats) {
    items.clear();
    trailVertices.clear();
    const Frustum frustum = Frustum::FromMatrix(viewProjection);
    const std::uint32_t mask = camera.cullingMask;

    for (MeshRenderer* r : scene.Renderers()) {
        if (!r->Visible()) continue;
        const SceneObject* object = r->Object();
        // The & 31 keeps the shift within the 32 bits of the mask, so layer 33 tests the same bit
        // as layer 1.
        if ((mask & (1u << (object->layer & 31))) == 0) continue;
        const Bounds bounds = r->WorldBounds();
        if (!frustum.Intersects(bounds)) {
            ++stats.renderersCulled;
            continue;
        }
        // Asked for after the culling tests, so a mesh outside the view costs no work on the GPU
        // side.
        GpuMesh* gpu = UseMesh(r->mesh);
        if (gpu == nullptr) continue;
        if (r->mesh->Chunked()) {
            // A large mesh in chunks: each visible chunk is drawn at its own level.
            const Material* material = r->materials.front().get();
            GpuProgram* program = material != nullptr ? UseProgram(material->GetShader()) : nullptr;
            if (program == nullptr) continue;
            const MaterialPropertyBlock* block = r->HasPropertyBlock(0) ? &r->GetPropertyBlock(0) : nullptr;
            // An empty block changes nothing, and dropping it saves a lookup per binding in
            // BindMaterial.
            if (block != nullptr && block->Empty()) block = nullptr;
            const glm::mat4& toWorld = object->LocalToWorldMatrix();
            const size_t firstItem = items.size();
            for (size_t c = 0; c < r->mesh->chunks.size(); ++c) {
                const Bounds box = r->mesh->chunks[c].bounds.Transformed(toWorld);
                if (!frustum.Intersects(box)) continue;
                // The level comes from the chunk's own box, so the near part of a large mesh can
                // be fine while its far part is coarse.
                const SubMesh sub = r->mesh->ChunkRange(c, LevelFor(*r->mesh, LodDistance(box, eye, *r->mesh), camera));
                if (sub.indexCount == 0) continue;
                // Neighbouring chunks at the same level follow each other in the list: one draw.
                const float distance = glm::length(box.center - eye);
                // Joins index ranges that touch. A chunk with indices 0 to 299 followed by one
                // starting at 300 becomes one draw of 600; if the chunk between was culled, the
                // next start does not match and a new item begins. The firstItem test keeps the
                // first chunk from joining an item of another renderer. The nearest distance is
                // kept for the sort.
                if (items.size() > firstItem && items.back().first + items.back().count == sub.firstIndex) {
                    items.back().count += sub.indexCount;
                    items.back().distance = std::min(items.back().distance, distance);
                    continue;
                }
                items.push_back(DrawItem{&toWorld, gpu, sub.firstIndex, sub.indexCount, material, block, program,
                                         material->RenderQueueValue(), distance, r->receiveShadows});
            }
            continue;
        }
        const float distance = glm::length(bounds.center - eye);
        const int lod = LevelFor(*r->mesh, LodDistance(bounds, eye, *r->mesh), camera);
        const int subMeshes = r->mesh->SubMeshCount();
        for (int s = 0; s < subMeshes; ++s) {
            // With fewer materials than submeshes the last one serves the rest: three submeshes
            // and two materials use 0, 1, 1. The list needs at least one entry.
            const Material* material = r->materials[std::min<size_t>(static_cast<size_t>(s), r->materials.size() - 1)].get();
            if (material == nullptr) continue;
            GpuProgram* program = UseProgram(material->GetShader());
            if (program == nullptr) continue;
            const SubMesh sub = r->mesh->DrawRange(s, lod);
            if (sub.indexCount == 0) continue;
            const MaterialPropertyBlock* block = r->HasPropertyBlock(s) ? &r->GetPropertyBlock(s) : nullptr;
            if (block != nullptr && block->Empty()) block = nullptr;
            items.push_back(DrawItem{&object->LocalToWorldMatrix(), gpu, sub.firstIndex, sub.indexCount, material, block,
                                     program, material->RenderQueueValue(), distance, r->receiveShadows});
        }
    }

    for (TrailRenderer* trail : scene.Trails()) {
        if (!trail->enabled || !trail->Object()->ActiveInHierarchy()) continue;
        if ((mask & (1u << (trail->Object()->layer & 31))) == 0) continue;
        const size_t before = trailVertices.size();
        // The strip depends on the eye, so it is rebuilt for each camera. The ways out below cut
        // the array back to before, so that rejected strips are not uploaded.
        AppendTrailStrip(*trail, eye, trailVertices);
        const size_t count = trailVertices.size() - before;
        // Fewer than four vertices do not make even one quad of the strip.
        if (count < 4) {
            trailVertices.resize(before);
            continue;
        }
        // Cull by the strip's box.
        Bounds box{trailVertices[before].position, glm::vec3(0.0f)};
        for (size_t i = before + 1; i < trailVertices.size(); ++i) box.Encapsulate(trailVertices[i].position);
        if (!frustum.Intersects(box)) {
            trailVertices.resize(before);
            ++stats.renderersCulled;
            continue;
        }
        const Material* material = trail->material ? trail->material.get() : defaultTrailMaterial.get();
        GpuProgram* program = UseProgram(material->GetShader());
        if (program == nullptr) {
            trailVertices.resize(before);
            continue;
        }
        // A null mesh tells DrawItems that this is a trail; first and count then mean vertices in
        // the trail buffer, not indices. The identity matrix leaves the strip's positions as they
        // were built.
        items.push_back(DrawItem{&identity, nullptr, static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(count),
                                 material, nullptr, program, material->RenderQueueValue(),
                                 glm::length(box.center - eye), false});
    }

    // One upload for all strips of this camera, made before DrawItems reads the buffer. It grows
    // to twice the need, so 300 vertices against a capacity of 256 give room for 600, and a slowly
    // lengthening trail does not reallocate each time.
    if (!trailVertices.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, trailVbo);
        if (static_cast<int>(trailVertices.size()) > trailVertexCapacity) {
            trailVertexCapacity = static_cast<int>(trailVertices.size()) * 2;
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(trailVertexCapacity) * sizeof(PackedVertex), nullptr,
                         GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(trailVertices.size() * sizeof(PackedVertex)),
                        trailVertices.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

// Applies the camera's limit on detail to the level chosen by distance. With a level of 0 and
// finestLod 2, a mesh with four entries in lods gets 2, while one with two entries is held to 1.
// The outer max means the limit can coarsen the level but not refine it.
int GlRenderBackend::LevelFor(const Mesh& mesh, float distance, const Camera& camera) const {
    const int level = mesh.LodFor(distance);
    if (camera.finestLod < 0 || !targetLevelsFollowPixels) return level;
    return std::max(level, std::min(camera.finestLod, static_cast<int>(mesh.lods.size()) - 1));
}

float GlRenderBackend::LodDistance(const Bounds& worldBounds, const glm::vec3& eye) const {
    return DistanceToBox(worldBounds, eye) * lodDistanceScale * viewLodFactor;
}

// Adds the factors that depend on the frame's detail setting and on the mesh. At detail 0 the
// first is 1. A mesh that follows the render scale counts a distance of 50 as 100 on a screen
// drawn at scale 0.5.
float GlRenderBackend::LodDistance(const Bounds& worldBounds, const glm::vec3& eye, const Mesh& mesh) const {
    const float detail = 1.0f + DetailLodFactor * static_cast<float>(drawDetail);
    return LodDistance(worldBounds, eye) * detail * (mesh.levelsFollowRenderScale ? scaledLodFactor : 1.0f);
}

// Sends the values shared by a whole view, once per program and view. The program must already be
// in use, since glUniform calls write to the current one. Uniform values stay with their program
// across switches, which is why a matching stamp allows the early return. A negative location
// marks a uniform the program does not have.
void GlRenderBackend::SetFrameUniforms(GpuProgram& p) {
    if (p.stamp == viewStamp) return;
    p.stamp = viewStamp;
    if (p.worldToCamera >= 0) glUniformMatrix4fv(p.worldToCamera, 1, GL_FALSE, glm::value_ptr(view.worldToCamera));
    if (p.projection >= 0) glUniformMatrix4fv(p.projection, 1, GL_FALSE, glm::value_ptr(view.projection));
    if (p.worldToClip >= 0) glUniformMatrix4fv(p.worldToClip, 1, GL_FALSE, glm::value_ptr(view.worldToClip));
    if (p.viewRays >= 0) glUniformMatrix3fv(p.viewRays, 1, GL_FALSE, glm::value_ptr(view.viewRays));
    if (p.cameraPosition >= 0) glUniform3f(p.cameraPosition, view.eye.x, view.eye.y, view.eye.z);
    if (p.screenParams >= 0) glUniform4fv(p.screenParams, 1, glm::value_ptr(view.screenParams));
    if (p.time >= 0) glUniform1f(p.time, view.time);
    auto v3 = [](GLint loc, const glm::vec3& v) {
        if (loc >= 0) glUniform3f(loc, v.x, v.y, v.z);
    };
    v3(p.sunDirection, lights.sunDirection);
    v3(p.sunColor, lights.sunColor);
    v3(p.fillDirection, lights.fillDirection);
    v3(p.fillColor, lights.fillColor);
    v3(p.ambientSky, lights.ambientSky);
    v3(p.ambientEquator, lights.ambientEquator);
    v3(p.ambientGround, lights.ambientGround);
    if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, glm::value_ptr(lights.fogColor));
    if (p.fogRange >= 0) glUniform2f(p.fogRange, lights.fogRange.x, lights.fogRange.y);
    if (p.worldToShadow >= 0) glUniformMatrix4fv(p.worldToShadow, 1, GL_FALSE, glm::value_ptr(worldToShadow));
    // Without a valid shadow map the bias is 0.
    if (p.shadowNormalBias >= 0) glUniform1f(p.shadowNormalBias, shadowValid ? shadowNormalBias : 0.0f);
    if (p.shadowFade >= 0) glUniform3f(p.shadowFade, shadowFade.x, shadowFade.y, shadowFade.z);
}

// Sets textures and values for one draw. Each binding looks in the property block first, then in
// the material, and then takes a fallback, so it is written on each draw and nothing carries over
// from the item before. The program must already be in use.
void GlRenderBackend::BindMaterial(GpuProgram& p, const Material& material, const MaterialPropertyBlock* block) {
    for (const GpuProgram::Binding& b : p.bindings) {
        const MaterialProperty* prop = block != nullptr ? block->Find(b.propertyId) : nullptr;
        if (prop == nullptr) prop = material.Find(b.propertyId);
        if (b.unit >= 0) {
            // The unit first: an upload on the way binds to the active unit.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(b.unit));
            // White is the fallback for a missing texture or an unavailable target, so a shader
            // that multiplies by the sample keeps its colour unchanged.
            GLuint id = whiteTexture;
            if (prop != nullptr) {
                if (prop->texture) {
                    id = UseTexture(prop->texture.get(), &prop->texture);
                } else if (prop->renderTexture) {
                    GpuTarget* t = UseTarget(prop->renderTexture);
                    // A camera never samples the target it is drawing into.
                    if (t != nullptr && t->color != currentTargetColor) id = t->color;
                }
            }
            glBindTexture(GL_TEXTURE_2D, id);
            continue;
        }
        const glm::vec4 v = prop != nullptr ? prop->value : b.fallback;
        switch (b.type) {
        case GL_FLOAT:
            glUniform1f(b.location, v.x);
            break;
        case GL_FLOAT_VEC2:
            glUniform2f(b.location, v.x, v.y);
            break;
        case GL_FLOAT_VEC3:
            glUniform3f(b.location, v.x, v.y, v.z);
            break;
        case GL_FLOAT_VEC4:
            glUniform4f(b.location, v.x, v.y, v.z, v.w);
            break;
        case GL_INT:
        case GL_BOOL:
            // The cast drops the fraction: 2.7 becomes 2, and 0.5 becomes 0, which is false for a
            // bool.
            glUniform1i(b.location, static_cast<GLint>(v.x));
            break;
        default:
            break;
        }
    }
    if (p.shadowUnit >= 0) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p.shadowUnit));
        // The sampler gets a texture even without a shadow map, so it does not read one left on
        // that unit.
        glBindTexture(GL_TEXTURE_2D, shadowValid ? shadowTexture : noShadowTexture);
    }
    // Back to unit 0, so later code that binds a texture without choosing a unit does not disturb
    // the last one used here.
    glActiveTexture(GL_TEXTURE0);
}

// Draws items[begin, end) in the order given. The program is made current first, because the
// uniform calls after it write to the current program.
void GlRenderBackend::DrawItems(const std::vector<DrawItem>& items, size_t begin, size_t end, FrameStats& stats) {
    GLuint boundVao = 0;
    for (size_t i = begin; i < end; ++i) {
        const DrawItem& item = items[i];
        GpuProgram& p = *item.program;
        const Shader& shader = *item.material->GetShader();
        UseGlProgram(p.program.Id());
        ApplyShaderState(shader);
        SetFrameUniforms(p);
        if (p.objectToWorld >= 0) glUniformMatrix4fv(p.objectToWorld, 1, GL_FALSE, glm::value_ptr(*item.objectToWorld));
        if (p.normalToWorld >= 0) {
            // The inverse transpose keeps normals at right angles to a surface under uneven scale:
            // a scale of (2, 1, 1) turns into (0.5, 1, 1) for them. Their length is not preserved.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(*item.objectToWorld)));
            glUniformMatrix3fv(p.normalToWorld, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        }
        if (p.shadowParams >= 0) {
            const glm::vec4 sp = item.receiveShadows && shadowValid ? shadowParams : glm::vec4(0.0f);
            glUniform4fv(p.shadowParams, 1, glm::value_ptr(sp));
        }
        BindMaterial(p, *item.material, item.block);
        if (item.mesh != nullptr) {
            if (boundVao != item.mesh->vao) {
                boundVao = item.mesh->vao;
                glBindVertexArray(boundVao);
            }
            // The offset is in bytes: first = 300 with 2-byte indices starts at byte 600.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.count), item.mesh->indexType,
                           reinterpret_cast<const void*>(static_cast<size_t>(item.first) * item.mesh->indexSize));
            stats.triangles += item.count / 3;
            unflushedTriangles += item.count / 3;
            // Hands work to the driver in portions; a flushTriangles of 0 turns this off. Trails
            // are not counted towards it.
            if (flushTriangles > 0 && unflushedTriangles >= flushTriangles) Flush();
        } else {
            if (boundVao != trailVao) {
                boundVao = trailVao;
                glBindVertexArray(boundVao);
            }
            glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(item.first), static_cast<GLsizei>(item.count));
            // A strip makes a triangle from each vertex after the second, so 6 vertices give 4.
            // CollectItems has already dropped strips shorter than four.
            stats.triangles += item.count - 2;
        }
        ++stats.drawCalls;
    }
}

void GlRenderBackend::DrawSky(Scene& scene, FrameStats& stats) {
    const Material* material = scene.lighting.skybox ? scene.lighting.skybox.get() : nullptr;
    if (material == nullptr) return; // the clear colour is the sky
    GpuProgram* p = UseProgram(material->GetShader());
    if (p == nullptr) return;
    UseGlProgram(p->program.Id());
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    // Depth is tested but not written, so the sky stays behind the opaque items and leaves their
    // depth as it is for the transparent ones. LEQUAL lets a fragment pass whose depth equals the
    // cleared value.
    SetDepth(true, false);
    SetDepthFunc(GL_LEQUAL);
    SetFrameUniforms(*p);
    BindMaterial(*p, *material, nullptr);
    // The three vertices carry no attributes, so the shader has to make their positions itself. A
    // vertex array is bound all the same, as a core profile refuses to draw without one.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
    stats.triangles += 1;
}

// Starts the queued work without waiting for it, unlike Finish. The counter restarts here, so a
// flush after a pass also begins a new portion for DrawItems.
void GlRenderBackend::Flush() {
    glFlush();
    unflushedTriangles = 0;
}

void GlRenderBackend::Finish() {
    if (ready) glFinish();
}

// Reads the window's back buffer, so it belongs after RenderFrame and before the buffers are
// swapped, when their contents become undefined. On a GL error it returns false with w, h and the
// size of rgba already changed.
bool GlRenderBackend::ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) {
    if (!ready) return false;
    w = width;
    h = height;
    const size_t row = static_cast<size_t>(w) * 4;
    rgba.resize(row * static_cast<size_t>(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (!CheckErrors("reading the screen")) return false;
    // GL's rows run bottom-up; callers get the top row first.
    staging.resize(row);
    // Swaps rows from both ends towards the middle, with staging holding one row. For h = 5 it
    // swaps 0 with 4 and 1 with 3, and row 2 stays in place.
    for (int y = 0; y < h / 2; ++y) {
        std::uint8_t* a = rgba.data() + static_cast<size_t>(y) * row;
        std::uint8_t* b = rgba.data() + static_cast<size_t>(h - 1 - y) * row;
        std::memcpy(staging.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, staging.data(), row);
    }
    return true;
}

} // namespace Mavowing::Engine
