#pragma once
// Shared by the GL renderer's source files (GlRenderBackend*.cpp) and no one else: the small GL
// helpers, the renderer's constants and its cache entries.

#include "engine/render/GlRenderBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <glm/gtc/type_ptr.hpp>

#include "engine/assets/Assets.h"
#include "engine/gui/DrawList.h"
#include "engine/log/Log.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/Frustum.h"
#include "engine/render/OrientedBox.h"
#include "engine/render/TrailStrip.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Material.h"
#include "engine/scene/MaterialPropertyBlock.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Shader.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TrailRenderer.h"

namespace Mavowing::Engine {
namespace GlRender {

using namespace Gl;

inline double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


using PackedVertex = RenderVertex;

constexpr int TransparentQueueStart = 2501; // queues above the opaque range sort back to front
constexpr int SoftwareAutoShadowMap = 2048; // texels: the largest shadow map Auto takes on a software renderer
constexpr int SweepInterval = 300;
constexpr GLenum TimeElapsed = 0x88BF;  // GL_TIME_ELAPSED(_EXT)
constexpr GLenum GpuDisjoint = 0x8FBB;  // GL_GPU_DISJOINT_EXT          // frames between cache sweeps
constexpr int StillCasterFrames = 30;       // frames a caster stays put before its shadow is cached
constexpr float ShadowCacheMargin = 0.25f;  // of the shadow distance: how far the view moves before the cache renders again
constexpr std::uint64_t UnownedLifetime = 1800; // frames an unused entry without a known owner lives

inline void SetupPackedAttributes() {
    const GLsizei stride = sizeof(PackedVertex);
    glEnableVertexAttribArray(AttributePosition);
    glVertexAttribPointer(AttributePosition, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(PackedVertex, position)));
    glEnableVertexAttribArray(AttributeNormal);
    glVertexAttribPointer(AttributeNormal, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(PackedVertex, normal)));
    glEnableVertexAttribArray(AttributeColor);
    glVertexAttribPointer(AttributeColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(PackedVertex, color)));
    glEnableVertexAttribArray(AttributeUv);
    glVertexAttribPointer(AttributeUv, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(PackedVertex, uv)));
    glEnableVertexAttribArray(AttributeUv2);
    glVertexAttribPointer(AttributeUv2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(PackedVertex, uv2)));
}

inline bool ContainsWord(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

inline GLint MinFilter(FilterMode filter, bool mipmaps) {
    if (filter == FilterMode::Point) return mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (!mipmaps) return GL_LINEAR;
    return filter == FilterMode::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
}

inline void SetSampling(FilterMode filter, WrapMode wrap, bool mipmaps) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(filter, mipmaps));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR);
    const GLint w = wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
}

inline glm::vec3 Rgb(const Color& c) { return {c.r, c.g, c.b}; }

} // namespace GlRender

// ---- cache entries ------------------------------------------------------------------------------

struct GlRenderBackend::GpuMesh {
    std::weak_ptr<Mesh> owner;    // the mesh while it lives
    std::uint64_t version = 0;    // uploaded version, 0 = nothing uploaded
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
    std::uint32_t indexSize = 2;  // bytes per index
    bool drawable = false;        // the last upload succeeded
    std::int64_t bytes = 0;       // vertex and index storage uploaded
    std::uint64_t lastUsed = 0;   // frame
};

struct GlRenderBackend::GpuTexture {
    std::weak_ptr<Texture> owner; // empty when only ever seen through a raw pointer (GUI)
    bool owned = false;           // owner was set
    std::uint64_t version = 0;
    GLuint id = 0;
    int width = 0, height = 0;    // texels of the uploaded image
    FilterMode filter = FilterMode::Bilinear;
    WrapMode wrap = WrapMode::Clamp;
    bool mipmaps = false;
    std::uint64_t lastUsed = 0;
};

struct GlRenderBackend::GpuTarget {
    std::weak_ptr<RenderTexture> owner;
    std::uint64_t version = 0;
    GLuint fbo = 0, color = 0, depth = 0;       // the sampled colour texture and its framebuffer
    GLuint msFbo = 0, msColor = 0, msDepth = 0; // multisampled framebuffer, resolved into fbo
    int width = 0, height = 0, samples = 1;
    bool ok = false;
    std::uint64_t lastUsed = 0;

    // Gives back every GL name it holds (names never made are 0, which GL ignores).
    void DeleteNames() {
        Gl::glDeleteFramebuffers(1, &fbo);
        Gl::glDeleteFramebuffers(1, &msFbo);
        Gl::glDeleteTextures(1, &color);
        Gl::glDeleteRenderbuffers(1, &depth);
        Gl::glDeleteRenderbuffers(1, &msColor);
        Gl::glDeleteRenderbuffers(1, &msDepth);
    }
};

struct GlRenderBackend::GpuProgram {
    std::weak_ptr<const Shader> shader;
    GlProgram program;
    bool failed = false;           // compile or link failed; logged once, draws skipped
    struct Binding {
        GLint location;            // uniform location
        GLenum type;               // GL type
        int unit;                  // texture unit for samplers, -1 otherwise
        int propertyId;            // PropertyId of the uniform's name
        glm::vec4 fallback;        // value without a property
    };
    std::vector<Binding> bindings; // the material properties the program reads
    GLint objectToWorld = -1, normalToWorld = -1, worldToCamera = -1, projection = -1, worldToClip = -1;
    GLint cameraPosition = -1, screenParams = -1, viewRays = -1, time = -1;
    GLint sunDirection = -1, sunColor = -1, fillDirection = -1, fillColor = -1;
    GLint ambientSky = -1, ambientEquator = -1, ambientGround = -1;
    GLint shadowFade = -1;
    GLint worldToShadow = -1, shadowParams = -1, shadowNormalBias = -1, fogColor = -1, fogRange = -1;
    int shadowUnit = -1;           // texture unit of u_ShadowMap
    int textureUnit = -1;          // texture unit of u_Texture (the GUI)
    std::uint64_t stamp = 0;       // view stamp of the frame uniforms last uploaded
};

struct GlRenderBackend::DrawItem {
    const glm::mat4* objectToWorld;      // world matrix (identity for trails)
    GpuMesh* mesh;                       // null for trails
    std::uint32_t first;                 // first index (trails: first vertex)
    std::uint32_t count;                 // index count (trails: vertex count)
    const Material* material;
    const MaterialPropertyBlock* block;  // null when the slot has no overrides
    GpuProgram* program;
    int queue;                           // render queue
    float distance;                      // from the eye to the bounds' centre
    bool receiveShadows;
};

} // namespace Mavowing::Engine
