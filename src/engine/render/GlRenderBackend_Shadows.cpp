// The sun's shadow map and the still casters' cache.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

bool GlRenderBackend::MakeShadowTexture(GLuint& texture, GLuint& fbo, int size) {
    if (texture == 0) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // 16 bits of depth: the map spans a few hundred units, so a step is about a hundredth of a unit,
    // well inside the sun's bias; half the memory of 24 bits (which drivers pad to 32).
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (fbo == 0) glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void GlRenderBackend::DrawCaster(MeshRenderer& r, const OrientedBox& volume, const glm::vec3& eye, FrameStats& stats) {
    GpuMesh* gpu = UseMesh(r.mesh);
    if (gpu == nullptr) return;
    const glm::mat4& toWorld = r.Object()->LocalToWorldMatrix();
    glUniformMatrix4fv(shadowObjectToWorld, 1, GL_FALSE, glm::value_ptr(toWorld));
    glBindVertexArray(gpu->vao);
    auto casts = [](const Material* m) {
        return m != nullptr && m->GetShader()->castsShadows && m->RenderQueueValue() < TransparentQueueStart;
    };
    auto draw = [&](const SubMesh& sub) {
        if (sub.indexCount == 0) return;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sub.indexCount), gpu->indexType,
                       reinterpret_cast<const void*>(static_cast<size_t>(sub.firstIndex) * gpu->indexSize));
        ++stats.drawCalls;
        ++stats.shadowDrawCalls;
        stats.triangles += sub.indexCount / 3;
        stats.shadowTriangles += sub.indexCount / 3;
    };
    // Casters take the level the main camera draws them at, so shadows fall on the surface that
    // is seen.
    if (r.mesh->Chunked()) {
        if (!casts(r.materials.front().get())) return;
        SubMesh pending; // neighbouring chunks at the same level follow each other in the list: one draw
        for (size_t c = 0; c < r.mesh->chunks.size(); ++c) {
            const Bounds box = r.mesh->chunks[c].bounds.Transformed(toWorld);
            if (!volume.Intersects(box)) continue;
            const SubMesh sub = r.mesh->ChunkRange(c, r.mesh->LodFor(LodDistance(box, eye)));
            if (sub.indexCount == 0) continue;
            if (pending.indexCount > 0 && pending.firstIndex + pending.indexCount == sub.firstIndex) {
                pending.indexCount += sub.indexCount;
                continue;
            }
            draw(pending);
            pending = sub;
        }
        draw(pending);
        return;
    }
    const int lod = r.mesh->LodFor(LodDistance(r.WorldBounds(), eye));
    const int subMeshes = r.mesh->SubMeshCount();
    const auto& mats = r.materials;
    for (int s = 0; s < subMeshes; ++s)
        if (casts(mats[std::min<size_t>(static_cast<size_t>(s), mats.size() - 1)].get())) draw(r.mesh->DrawRange(s, lod));
}

void GlRenderBackend::MarkDirtyTexels(const Bounds& b, const glm::mat4& viewProjection) {
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner = b.center + b.extents * glm::vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        const glm::vec4 clip = viewProjection * glm::vec4(corner, 1.0f);
        const glm::vec2 texel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * static_cast<float>(shadowSize);
        lo = glm::min(lo, texel);
        hi = glm::max(hi, texel);
    }
    // Two texels of slack for rasterisation at the edges.
    TexelRect rect{std::max(static_cast<int>(std::floor(lo.x)) - 2, 0), std::max(static_cast<int>(std::floor(lo.y)) - 2, 0),
                   std::min(static_cast<int>(std::ceil(hi.x)) + 2, shadowSize),
                   std::min(static_cast<int>(std::ceil(hi.y)) + 2, shadowSize)};
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
    if (dirtyRects.size() < MaxDirtyRects) {
        dirtyRects.push_back(rect);
        return;
    }
    TexelRect& last = dirtyRects.back(); // full: the last one grows to hold the rest
    last = {std::min(last.x0, rect.x0), std::min(last.y0, rect.y0), std::max(last.x1, rect.x1), std::max(last.y1, rect.y1)};
}

void GlRenderBackend::RenderShadowMap(Scene& scene, Camera* main, FrameStats& stats) {
    viewLodFactor = 1.0f; // casters take the screen's levels
    shadowValid = false;
    shadowParams = glm::vec4(0.0f);
    const Light* sun = lights.sun;
    if (!quality.shadows || sun == nullptr || sun->shadows == ShadowMode::None || main == nullptr ||
        !shadowProgram.Valid()) {
        shadowCacheValid = false; // the live map is no longer kept up
        return;
    }

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Auto on a software renderer draws the scene at no more than the screen's pixels, often far
    // fewer (the render scale), and a 4096 map there only costs memory (64 MiB for the live map
    // and its cache of still casters); it keeps to 2048, as Medium does.
    int asked = QualitySettings::ShadowMapSize(quality.shadowResolution);
    if (quality.level == QualityLevel::Auto && softwareRenderer) asked = std::min(asked, SoftwareAutoShadowMap);
    const int size = std::min(asked, std::max(maxSize, 256));
    if (size != shadowSize) {
        shadowCacheValid = false;
        dirtyRects.clear();
        if (!MakeShadowTexture(shadowTexture, shadowFbo, size) ||
            !MakeShadowTexture(shadowCacheTexture, shadowCacheFbo, size)) {
            Log::Warn("Renderer: the %d texel shadow map could not be made; shadows are off", size);
            shadowSize = 0;
            return;
        }
        shadowSize = size;
    }

    const SceneObject* camObject = main->Object();
    ShadowView sv;
    sv.cameraPosition = camObject->Position();
    sv.cameraRotation = camObject->Rotation();
    sv.fieldOfView = main->fieldOfView;
    sv.aspect = main->Aspect();
    sv.nearPlane = main->nearClip;
    sv.shadowDistance = std::min(quality.shadowDistance, main->farClip);
    sv.sunDirection = lights.sunDirection;
    sv.resolution = shadowSize;
    sv.margin = shadowCaching ? sv.shadowDistance * ShadowCacheMargin : 0.0f;
    if (!shadowCaching) shadowCacheValid = false;
    const ShadowFit fit = FitShadow(sv);
    // The shadow volume is a box turned along the sun; casters are culled against the box itself.
    const OrientedBox volume = OrientedBox::FromOrthographic(fit.viewProjection);

    // Which casters in the volume are still, and whether the cache still shows what they throw.
    bool cacheGood = shadowCacheValid && fit.viewProjection == shadowCacheVolume && lights.sunDirection == shadowCacheSun;
    int cachedSeen = 0;
    bool newlyStill = false;
    movingCasters.clear();
    // One entry per place in the scene's renderer list; an entry that names another renderer (the
    // list changed) starts afresh. The list only grows while a scene is built, so this allocates
    // nothing in play.
    const std::vector<MeshRenderer*>& renderers = scene.Renderers();
    if (casterMotion.size() < renderers.size()) casterMotion.resize(renderers.size());
    for (size_t i = 0; i < renderers.size(); ++i) {
        MeshRenderer* r = renderers[i];
        if (!r->castShadows || !r->Visible()) continue;
        const SceneObject* object = r->Object();
        if ((sun->cullingMask & (1u << (object->layer & 31))) == 0) continue;
        if (!volume.Intersects(r->WorldBounds())) continue;
        CasterMotion& m = casterMotion[i];
        const bool added = m.renderer != r;
        if (added) m = CasterMotion{};
        m.renderer = r;
        const glm::mat4& toWorld = object->LocalToWorldMatrix();
        const bool same = !added && m.toWorld == toWorld && m.mesh == r->mesh->Id() && m.meshVersion == r->mesh->Version();
        m.stillFrames = same ? std::min(m.stillFrames + 1, StillCasterFrames) : 0;
        m.toWorld = toWorld;
        m.mesh = r->mesh->Id();
        m.meshVersion = r->mesh->Version();
        m.seen = frame;
        const bool cached = m.cachedIn != 0 && m.cachedIn == shadowCacheRenders;
        if (cached && same) {
            ++cachedSeen;
            continue;
        }
        if (cached) cacheGood = false; // it moved: the cache holds its old shadow
        if (m.stillFrames >= StillCasterFrames) newlyStill = true;
        movingCasters.push_back(i);
    }
    // A cached caster hidden or gone, or one that came to rest, makes the cache render again.
    if (cachedSeen != shadowCacheCasters || newlyStill) cacheGood = false;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    glDisable(GL_SCISSOR_TEST);
    SetDepth(true, true);
    SetDepthFunc(GL_LEQUAL);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false); // thin paper and planes cast from both sides
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    UseGlProgram(shadowProgram.Id());
    glUniformMatrix4fv(shadowWorldToClip, 1, GL_FALSE, glm::value_ptr(fit.viewProjection));

    if (!cacheGood) {
        // The still casters into the live map, which is then kept as the cache.
        glClear(GL_DEPTH_BUFFER_BIT);
        ++shadowCacheRenders;
        shadowCacheCasters = 0;
        size_t kept = 0;
        for (const size_t i : movingCasters) {
            CasterMotion& m = casterMotion[i];
            if (m.stillFrames >= StillCasterFrames) {
                DrawCaster(*renderers[i], volume, sv.cameraPosition, stats);
                m.cachedIn = shadowCacheRenders;
                ++shadowCacheCasters;
            } else {
                movingCasters[kept++] = i;
            }
        }
        movingCasters.resize(kept);
        for (size_t i = 0; i < renderers.size(); ++i) {
            // Still casters that were cached before and are still in the volume stay cached.
            CasterMotion& m = casterMotion[i];
            if (m.seen == frame && m.cachedIn != 0 && m.cachedIn == shadowCacheRenders - 1 && m.stillFrames > 0) {
                DrawCaster(*renderers[i], volume, sv.cameraPosition, stats);
                m.cachedIn = shadowCacheRenders;
                ++shadowCacheCasters;
            }
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shadowFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowCacheFbo);
        glBlitFramebuffer(0, 0, shadowSize, shadowSize, 0, 0, shadowSize, shadowSize, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        shadowCacheVolume = fit.viewProjection;
        shadowCacheSun = lights.sunDirection;
        shadowCacheValid = true;
    } else if (!dirtyRects.empty()) {
        // Last frame's moving shadows wiped: their texels back from the cache.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shadowCacheFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo);
        for (const TexelRect& t : dirtyRects)
            glBlitFramebuffer(t.x0, t.y0, t.x1, t.y1, t.x0, t.y0, t.x1, t.y1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    }
    dirtyRects.clear();
    for (const size_t i : movingCasters) {
        DrawCaster(*renderers[i], volume, sv.cameraPosition, stats);
        MarkDirtyTexels(renderers[i]->WorldBounds(), fit.viewProjection);
    }
    glBindVertexArray(0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Clip space -1..1 to texture coordinates and depth 0..1.
    const glm::mat4 toTexture(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f,
                              1.0f);
    worldToShadow = toTexture * fit.viewProjection;
    // The last level of reduced detail gives up the soft edge: one filtered comparison a pixel
    // in place of a grid of nine, most of what a shadowed pixel costs a software renderer.
    const bool soft = sun->shadows == ShadowMode::Soft && drawDetail < SoftwareDetailLevels;
    const float filter = soft ? std::max(sun->shadowSoftness, 0.0f) : 0.0f;
    shadowParams = glm::vec4(std::clamp(sun->shadowStrength, 0.0f, 1.0f), std::max(sun->shadowBias, 0.0f) / fit.depthRange,
                             1.0f / static_cast<float>(shadowSize), filter);
    shadowNormalBias = std::max(sun->shadowNormalBias, 0.0f) * fit.texelSize;
    // Shadows fade out at the edge of the square the view alone needs, wherever it lies in the map.
    sv.margin = 0.0f;
    const ShadowFit viewFit = FitShadow(sv);
    const glm::vec4 viewCentre = worldToShadow * glm::vec4(viewFit.center, 1.0f);
    shadowFade = glm::vec3(viewCentre.x, viewCentre.y, 2.0f * fit.radius / viewFit.radius);
    shadowValid = true;
}

} // namespace Mavowing::Engine
