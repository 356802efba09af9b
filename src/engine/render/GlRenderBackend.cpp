/*
 * Draws a scene's cameras and the GUI through GL. Init makes the fixed objects; RenderFrame then
 * gathers the lights, renders the sun's shadow map, draws the active cameras by depth, brings an
 * off-screen image to the window and puts the GUI on top. GPU copies of assets are made on first
 * use, refreshed when the asset's version changes and swept later. Blend, cull, depth and program
 * changes go through cached setters, so a direct GL change must correct the cached value. View
 * data is shared by the cameras, so nested ones must finish before the outer view is set.
 */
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

using namespace Gl;

namespace {
// Only the difference between two readings has a meaning; the steady clock does not jump when the
// system time is set.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


using PackedVertex = RenderVertex;

// Queue 2500 is still sorted as opaque and 2501 is the first sorted back to front. Materials from
// this value on are also left out of the shadow map.
constexpr int TransparentQueueStart = 2501; // queues above the opaque range sort back to front
constexpr int SweepInterval = 300;          // frames between cache sweeps
// At sixty frames a second this is half a second of rest. A caster that reaches it costs one new
// render of the cache, so a small value would pay that price for objects that merely pause.
constexpr int StillCasterFrames = 30;       // frames a caster stays put before its shadow is cached
// With a shadow distance of 40 units the fit gets a margin of 10.
constexpr float ShadowCacheMargin = 0.25f;  // of the shadow distance: how far the view moves before the cache renders again
// Textures seen just through a raw pointer wait this long; meshes whose owner is gone wait a sixth
// of it, 300 frames.
constexpr std::uint64_t UnownedLifetime = 1800; // frames an unused entry without a known owner lives

void SetupPackedAttributes() {
    // The vertex array and the array buffer must both be bound before this runs: the calls are
    // recorded in the one and take their data from the other. Colours are stored as bytes and
    // normalised, so 255 reaches the shader as 1.0 and 51 as 0.2.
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

bool ContainsWord(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

GLint MinFilter(FilterMode filter, bool mipmaps) {
    // A mipmap filter on a texture without mipmaps would make it incomplete, and it would sample
    // as black, so the flag decides first. With mipmaps, Bilinear reads the nearest level and
    // Trilinear blends two levels.
    if (filter == FilterMode::Point) return mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (!mipmaps) return GL_LINEAR;
    return filter == FilterMode::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
}

void SetSampling(FilterMode filter, WrapMode wrap, bool mipmaps) {
    // Acts on whatever 2D texture is bound to the active unit; the caller binds it first.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(filter, mipmaps));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR);
    const GLint w = wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
}

glm::vec3 Rgb(const Color& c) { return {c.r, c.g, c.b}; }

} // namespace

// ---- cache entries ------------------------------------------------------------------------------

struct GlRenderBackend::GpuMesh {
    std::weak_ptr<Mesh> owner;    // the mesh while it lives
    std::uint64_t version = 0;    // uploaded version, 0 = nothing uploaded
    GLuint vao = 0, vbo = 0, ibo = 0;
    // UseMesh sets this and the byte size from the mesh's index format. The size turns an index
    // position into the byte offset glDrawElements takes: index 300 at 2 bytes starts at byte 600.
    GLenum indexType = GL_UNSIGNED_SHORT;
    std::uint32_t indexSize = 2;  // bytes per index
    bool drawable = false;        // the last upload succeeded
    std::uint64_t lastUsed = 0;   // frame
};

struct GlRenderBackend::GpuTexture {
    std::weak_ptr<Texture> owner; // empty when only ever seen through a raw pointer (GUI)
    // Needed beside the weak pointer because an empty one also reports itself expired. Without the
    // flag the sweep would take a texture known by raw pointer alone for one whose owner has died.
    bool owned = false;           // owner was set
    std::uint64_t version = 0;
    GLuint id = 0;
    int width = 0, height = 0;    // texels of the uploaded image
    // The sampling settings last sent to GL. When they differ from the texture's own, new
    // parameters are sent without uploading the pixels again.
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
    // Stays false for a released render texture and after a failed build, so UseTarget answers
    // null without another try until the version changes.
    bool ok = false;
    std::uint64_t lastUsed = 0;
};

struct GlRenderBackend::GpuProgram {
    std::weak_ptr<const Shader> shader;
    GlProgram program;
    bool failed = false;           // compile or link failed; logged once, draws skipped
    // One '_' uniform, resolved when the program is built so that a draw needs no string
    // comparison, just a lookup by property id.
    struct Binding {
        GLint location;            // uniform location
        GLenum type;               // GL type
        int unit;                  // texture unit for samplers, -1 otherwise
        int propertyId;            // PropertyId of the uniform's name
        glm::vec4 fallback;        // value without a property
    };
    std::vector<Binding> bindings; // the material properties the program reads
    // -1 means the program does not use the uniform. The upload code tests for it, so a program
    // costs only the engine values it reads.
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
    // Points into the scene object, or at the backend's own identity matrix, so an item holds good
    // just for the camera pass that collected it.
    const glm::mat4* objectToWorld;      // world matrix (identity for trails)
    GpuMesh* mesh;                       // null for trails
    std::uint32_t first;                 // first index (trails: first vertex)
    std::uint32_t count;                 // index count (trails: vertex count)
    const Material* material;
    const MaterialPropertyBlock* block;  // null when the slot has no overrides
    GpuProgram* program;
    int queue;                           // render queue
    // Used for sorting. The level of detail is chosen from the distance to the box itself, not to
    // its centre.
    float distance;                      // from the eye to the bounds' centre
    bool receiveShadows;
};

// ---- construction -------------------------------------------------------------------------------

GlRenderBackend::GlRenderBackend() {
    // There is one list per nesting depth. The sizes reserved here are starting capacities meant
    // to spare the frame loop heap allocations; the lists still grow when a scene needs more.
    for (auto& list : itemLists) list.reserve(1024);
    frameCameras.reserve(16);
    evict.reserve(64);
    movingCasters.reserve(256);
    dirtyRects.reserve(MaxDirtyRects);
    casterMotion.reserve(4096);
}

GlRenderBackend::~GlRenderBackend() { Shutdown(); }

bool GlRenderBackend::Init(const RenderInit& init) {
    // A repeated Init starts from nothing: objects of an earlier one are freed before the entry
    // points are fetched again.
    Shutdown();
    if (!Gl::Load(init.getProcAddress)) {
        Log::Warn("Renderer: the GL context lacks entry points the renderer needs");
        return false;
    }
    // Set as soon as the pointers can be called, so the failure paths below can free a half-made
    // renderer through Shutdown.
    loaded = true;
    dialect = CurrentDialect();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    Log::Info("Renderer: %s on %s", version ? version : "?", renderer ? renderer : "?");
    if ((dialect == ShaderDialect::Es300) != init.gles)
        Log::Warn("Renderer: the window asked for %s but the context is %s", init.gles ? "GL ES" : "desktop GL",
                  dialect == ShaderDialect::Es300 ? "GL ES" : "desktop GL");

    width = std::max(init.width, 1);
    height = std::max(init.height, 1);
    GLint value = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    maxSamples = std::max(value, 1);
    value = 0;
    // The sample count describes the bound framebuffer, so the window's own is bound before
    // asking.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetIntegerv(GL_SAMPLES, &value);
    screenSamples = std::max(value, 1);
    quality = init.quality;
    glGetError(); // a query the context does not know is not a failure of ours

    // A core context refuses to draw without a vertex array. This one has no attributes and serves
    // the draws that read no vertex buffer, the sky and the edge smoothing.
    glGenVertexArrays(1, &emptyVao);

    // 1 x 1 white for missing textures.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    SetSampling(FilterMode::Point, WrapMode::Clamp, false);

    // 1 x 1 depth at the far plane: every comparison passes, so nothing is in shadow.
    const GLuint far = 0xffffffffu;
    glGenTextures(1, &noShadowTexture);
    glBindTexture(GL_TEXTURE_2D, noShadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &far);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);

    softwareRenderer = IsSoftwareRendererName(renderer ? renderer : "");
    if (!smoothProgram.Build("edge smoothing", BuiltinShaders::EdgeSmoothVertex, BuiltinShaders::EdgeSmoothFragment, dialect)) {
        Log::Warn("Renderer: the edge smoothing does not build; the screen keeps its own multisampling");
    } else {
        smoothTexel = smoothProgram.Location("u_Texel");
        smoothScene = smoothProgram.Location("u_Scene");
    }
    {
        // ApplyQuality reads the software flag, the sample counts and whether the smoothing
        // program was built, so it must come after all of them.
        const QualitySettings initial = quality;
        ApplyQuality(initial); // the edge smoothing follows the renderer's kind
    }
    if (!shadowProgram.Build("shadow caster", BuiltinShaders::ShadowCasterVertex, BuiltinShaders::ShadowCasterFragment,
                             dialect)) {
        Log::Warn("Renderer: the shadow caster does not build; shadows are off");
    } else {
        shadowObjectToWorld = shadowProgram.Location("u_ObjectToWorld");
        shadowWorldToClip = shadowProgram.Location("u_WorldToClip");
    }

    // The engine's shaders, through the asset registry like any other.
    Assets& assets = Assets::Global();
    BuiltinShaders::Register(assets);
    guiShader = assets.GetShader(BuiltinShaders::GuiQuads);
    trailShader = assets.GetShader(BuiltinShaders::Trail);
    defaultTrailMaterial = std::make_shared<Material>(trailShader);
    // Building the GUI program now makes a broken one a start-up failure. The smoothing and shadow
    // programs are optional by contrast: without them the feature is off and start-up goes on.
    GpuProgram* guiProgram = UseProgram(guiShader);
    if (guiProgram == nullptr) {
        Log::Warn("Renderer: the GUI shader does not build");
        Shutdown();
        return false;
    }

    // The GUI's buffers, sized for a full draw list once.
    glGenVertexArrays(1, &guiVao);
    glGenBuffers(1, &guiVbo);
    glGenBuffers(1, &guiIbo);
    glBindVertexArray(guiVao);
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    // Each quad takes four corners and six indices, two triangles, so 100 quads need 400 vertices
    // and 600 indices. No data is given yet; DrawGui fills the storage each time it draws.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Gui::DrawList::MaxQuads) * 4 * sizeof(Gui::Vertex), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(Gui::DrawList::MaxQuads) * 6 * sizeof(std::uint16_t),
                 nullptr, GL_STREAM_DRAW);
    constexpr GLsizei guiStride = sizeof(Gui::Vertex);
    auto guiAttribute = [](GLuint index, GLint size, GLenum type, GLboolean normalized, size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, normalized, guiStride, reinterpret_cast<const void*>(offset));
    };
    // Positions have two components here. GL supplies 0 for the missing z and 1 for w, so the
    // shader's vec3 input still works.
    guiAttribute(AttributePosition, 2, GL_FLOAT, GL_FALSE, offsetof(Gui::Vertex, position));
    guiAttribute(AttributeUv, 2, GL_FLOAT, GL_FALSE, offsetof(Gui::Vertex, uv));
    guiAttribute(AttributeColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Gui::Vertex, color));
    guiAttribute(AttributeLocal, 2, GL_FLOAT, GL_FALSE, offsetof(Gui::Vertex, local));
    guiAttribute(AttributeHalfSize, 2, GL_FLOAT, GL_FALSE, offsetof(Gui::Vertex, halfSize));
    guiAttribute(AttributeRadius, 1, GL_FLOAT, GL_FALSE, offsetof(Gui::Vertex, radius));

    // Trails: one stream of triangle strips per camera.
    trailVertexCapacity = 8192;
    trailVertices.reserve(static_cast<size_t>(trailVertexCapacity));
    glGenVertexArrays(1, &trailVao);
    glGenBuffers(1, &trailVbo);
    glBindVertexArray(trailVao);
    glBindBuffer(GL_ARRAY_BUFFER, trailVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(trailVertexCapacity) * sizeof(PackedVertex), nullptr,
                 GL_STREAM_DRAW);
    // The array remembers the buffer by name, not by its storage, so CollectItems can later give
    // trailVbo more room without setting the attributes up again.
    SetupPackedAttributes();
    glBindVertexArray(0);

    glFrontFace(GL_CW);
    glDepthFunc(GL_LEQUAL);
    // -1 matches no real setting, so the first call of each setter is sure to reach GL. The depth
    // function was just set directly and is recorded as it stands, and the program builds have
    // left no program in use.
    blendState = cullState = depthTestState = depthWriteState = -1;
    depthFuncState = GL_LEQUAL;
    programState = 0;

    // GL errors raised by the steps above surface here together; one is enough to undo the whole
    // start-up.
    ready = CheckErrors("renderer start-up");
    if (!ready) {
        Log::Warn("Renderer: start-up failed");
        Shutdown();
        return false;
    }
    Log::Info("Renderer: %dx%d, %d samples, %s shaders", width, height, screenSamples,
              dialect == ShaderDialect::Es300 ? "GLSL ES 3.00" : "GLSL 3.30 core");
    return true;
}

void GlRenderBackend::Shutdown() {
    // Only what this renderer made on its own context; the entry points may belong to another.
    if (loaded) ReleaseAll();
    loaded = false;
    ready = false;
}

void GlRenderBackend::ReleaseAll() {
    // Objects that were never made have the name 0, which GL's delete calls ignore, so this also
    // works after a start-up that stopped halfway. The context that made the objects must be
    // current.
    for (auto& [id, m] : meshes) {
        glDeleteVertexArrays(1, &m->vao);
        glDeleteBuffers(1, &m->vbo);
        glDeleteBuffers(1, &m->ibo);
    }
    meshes.clear();
    for (auto& [id, t] : textures) glDeleteTextures(1, &t->id);
    textures.clear();
    for (auto& [id, t] : targets) {
        glDeleteFramebuffers(1, &t->fbo);
        glDeleteFramebuffers(1, &t->msFbo);
        glDeleteTextures(1, &t->color);
        glDeleteRenderbuffers(1, &t->depth);
        glDeleteRenderbuffers(1, &t->msColor);
        glDeleteRenderbuffers(1, &t->msDepth);
    }
    targets.clear();
    programs.clear(); // GlProgram releases itself
    shadowProgram.Release();
    GLuint buffers[] = {guiVbo, guiIbo, trailVbo};
    glDeleteBuffers(static_cast<GLsizei>(std::size(buffers)), buffers);
    GLuint arrays[] = {emptyVao, guiVao, trailVao};
    glDeleteVertexArrays(static_cast<GLsizei>(std::size(arrays)), arrays);
    GLuint texturesToFree[] = {whiteTexture, noShadowTexture, shadowTexture, shadowCacheTexture};
    glDeleteTextures(static_cast<GLsizei>(std::size(texturesToFree)), texturesToFree);
    GLuint framebuffers[] = {shadowFbo, shadowCacheFbo, screenFbo, resolveFbo};
    glDeleteFramebuffers(static_cast<GLsizei>(std::size(framebuffers)), framebuffers);
    glDeleteTextures(1, &screenColor);
    GLuint renderbuffers[] = {screenDepth, screenMsColor};
    glDeleteRenderbuffers(static_cast<GLsizei>(std::size(renderbuffers)), renderbuffers);
    // The names must go back to 0 because later code tests for it: ScreenFramebuffer and
    // MakeShadowTexture generate an object when its name is 0 and would otherwise go on using a
    // deleted one.
    screenFbo = screenColor = screenDepth = screenMsColor = resolveFbo = 0;
    screenTargetWidth = screenTargetHeight = screenTargetSamples = 0;
    smoothProgram.Release();
    guiVbo = guiIbo = trailVbo = emptyVao = guiVao = trailVao = 0;
    whiteTexture = noShadowTexture = shadowTexture = shadowFbo = shadowCacheTexture = shadowCacheFbo = 0;
    // The recorded size no longer matches the wanted one, so the first shadowed frame after a new
    // Init makes both maps again.
    shadowSize = 0;
    shadowValid = false;
    shadowCacheValid = false;
    casterMotion.clear();
    dirtyRects.clear();
}

void GlRenderBackend::ApplyQuality(const QualitySettings& q) {
    if (!(q == quality)) shadowCacheValid = false; // the still shadows are rendered again for it
    quality = q;
    const QualityLevel level =
        q.level == QualityLevel::Auto ? (softwareRenderer ? QualityLevel::Medium : QualityLevel::High) : q.level;
    // Smoothing and off-screen multisampling exclude each other: the first needs a level other
    // than High, the second needs High. Auto counts as Medium on a software renderer and as High
    // elsewhere.
    smoothEdges = level != QualityLevel::High && smoothProgram.Valid();
    // A window that multisamples by itself needs no target of its own. For example, at High with 4
    // samples asked for and a limit of 8, a one-sample window gives 4 here, while a four-sample
    // window gives 1 and is drawn to directly.
    offscreenSamples = level == QualityLevel::High && screenSamples < 2 ? std::clamp(q.msaaSamples, 1, maxSamples) : 1;
}

GLuint GlRenderBackend::ScreenFramebuffer() {
    // Framebuffer 0 is the window. This is the answer when neither smoothing nor multisampling
    // needs an image in between.
    if (!smoothEdges && offscreenSamples < 2) return 0;
    const int samples = smoothEdges ? 1 : offscreenSamples;
    // The target fits as long as size and sample count are unchanged, so a Resize or a new quality
    // takes effect at the next camera that draws to the screen.
    if (screenFbo != 0 && screenTargetWidth == width && screenTargetHeight == height && screenTargetSamples == samples)
        return screenFbo;
    // Made at the first frame and again only when the screen changes size or kind.
    if (screenColor == 0) glGenTextures(1, &screenColor);
    glBindTexture(GL_TEXTURE_2D, screenColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(FilterMode::Bilinear, WrapMode::Clamp, false);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (screenFbo == 0) glGenFramebuffers(1, &screenFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    // With one sample the cameras draw straight into the texture. With more they draw into a
    // multisampled renderbuffer, and the texture receives the image when ResolveOntoScreen runs.
    if (samples == 1) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenColor, 0);
    } else {
        if (screenMsColor == 0) glGenRenderbuffers(1, &screenMsColor);
        glBindRenderbuffer(GL_RENDERBUFFER, screenMsColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenMsColor);
    }
    if (screenDepth == 0) glGenRenderbuffers(1, &screenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepth);
    // Zero samples means ordinary storage. The depth buffer must have as many samples as the
    // colour buffer, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples == 1 ? 0 : samples, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, screenDepth);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete && samples > 1) {
        // The resolve needs a second framebuffer around the single-sample texture. It is tested on
        // its own, then the drawing framebuffer is bound again.
        if (resolveFbo == 0) glGenFramebuffers(1, &resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenColor, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    }
    if (!complete) {
        Log::Warn("Renderer: the %dx%d screen target (%d sample(s)) could not be made; the screen cameras draw onto "
                  "the window",
                  width, height, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // With both modes off the next calls return 0 at once, so the failure is not retried and
        // logged each frame. A later ApplyQuality may switch a mode on and so allow a new try.
        smoothEdges = false;
        offscreenSamples = 1;
        return 0;
    }
    // Recorded after success alone; these values vouch for the target in the reuse test at the
    // top.
    screenTargetWidth = width;
    screenTargetHeight = height;
    screenTargetSamples = samples;
    return screenFbo;
}

void GlRenderBackend::ResolveOntoScreen() {
    glDisable(GL_SCISSOR_TEST);
    // Done in two steps because GL ES lets a multisampled blit write only to a buffer of the same
    // format, which the window need not have. The first blit averages the samples into the RGBA8
    // texture, the second copies single samples to the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlRenderBackend::SmoothEdgesOntoScreen(FrameStats& stats) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    // The triangle has to reach each pixel of the window, so depth test, blending and culling,
    // which the last camera may have left on, are switched off first.
    SetDepth(false, false);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    UseGlProgram(smoothProgram.Id());
    // The size of one pixel in texture coordinates: at 1280 x 720 it is 1/1280 by 1/720.
    glUniform2f(smoothTexel, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    glUniform1i(smoothScene, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, screenColor);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++stats.drawCalls;
    stats.triangles += 1;
}

void GlRenderBackend::Resize(int w, int h) {
    // At least one pixel each way: the frame divides by both sizes, and a window reported as 0 x 0
    // is treated as 1 x 1. The screen target is not touched here; ScreenFramebuffer notices the
    // change.
    width = std::max(w, 1);
    height = std::max(h, 1);
}

// ---- state cache --------------------------------------------------------------------------------

void GlRenderBackend::SetBlend(int mode) {
    // A blend call that bypassed this method would leave blendState wrong, and the next request
    // for the recorded mode would be skipped.
    if (mode == blendState) return;
    blendState = mode;
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Off:
        glDisable(GL_BLEND);
        return;
    case BlendMode::Alpha:
        // Alpha has its own factors so an opaque target stays opaque: source alpha 0.5 over 1
        // gives 0.5 + 1 x 0.5 = 1. With the colour factors it would be 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Premultiplied:
        // The colour already contains its alpha, so it is added unscaled.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        // Light is added on top while the target keeps its own alpha, through the factors 0 and 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
    glEnable(GL_BLEND);
}

void GlRenderBackend::SetCull(int mode, bool inverted) {
    // Mode and winding share one key, since either may change alone. Mode 1 gives 2 when plain and
    // 3 when inverted.
    const int state = mode * 2 + (inverted ? 1 : 0);
    if (state == cullState) return;
    cullState = state;
    // Triangles facing the camera wind clockwise on screen; a mirror's reflection turns them over.
    glFrontFace(inverted ? GL_CCW : GL_CW);
    switch (static_cast<CullMode>(mode)) {
    case CullMode::Back:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    case CullMode::Front:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case CullMode::Off:
        glDisable(GL_CULL_FACE);
        break;
    }
}

void GlRenderBackend::SetDepth(bool test, bool write) {
    // Test and write are tracked apart, so changing one sends a single GL call. GL writes no depth
    // while the test is off, whatever the mask says.
    if (depthTestState != (test ? 1 : 0)) {
        depthTestState = test ? 1 : 0;
        if (test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (depthWriteState != (write ? 1 : 0)) {
        depthWriteState = write ? 1 : 0;
        glDepthMask(write ? GL_TRUE : GL_FALSE);
    }
}

void GlRenderBackend::UseGlProgram(GLuint id) {
    // A deleted program's name can be handed out again by GL, so programState must be reset
    // whenever a program is deleted or built; otherwise this test could skip a needed switch.
    if (id == programState) return;
    programState = id;
    glUseProgram(id);
}

void GlRenderBackend::ApplyShaderState(const Shader& shader) {
    SetBlend(static_cast<int>(shader.blend));
    SetCull(static_cast<int>(shader.cull), view.invertCulling);
    // The test stays on even for shaders that ignore depth. They use the function GL_ALWAYS
    // instead, because switching the test off would also stop their depth writes.
    SetDepth(true, shader.depthWrite);
    SetDepthFunc(shader.depthTest == DepthTest::Always ? GL_ALWAYS : GL_LEQUAL);
}

void GlRenderBackend::SetDepthFunc(GLenum func) {
    if (static_cast<GLint>(func) == depthFuncState) return;
    depthFuncState = static_cast<GLint>(func);
    glDepthFunc(func);
}

// ---- resources ----------------------------------------------------------------------------------

GlRenderBackend::GpuMesh* GlRenderBackend::UseMesh(const std::shared_ptr<Mesh>& mesh) {
    // The entry lives on the heap behind a unique_ptr, so the pointer returned stays good while
    // other meshes are added to the cache; the draw items rely on that.
    auto it = meshes.find(mesh->Id());
    if (it == meshes.end()) {
        auto entry = std::make_unique<GpuMesh>();
        glGenVertexArrays(1, &entry->vao);
        glGenBuffers(1, &entry->vbo);
        glGenBuffers(1, &entry->ibo);
        it = meshes.emplace(mesh->Id(), std::move(entry)).first;
    }
    GpuMesh& g = *it->second;
    g.lastUsed = frame;
    if (g.version == mesh->Version()) return g.drawable ? &g : nullptr;
    // The version is recorded before the checks, so a mesh with bad or empty arrays is turned down
    // once per version and afterwards returns null without another log line.
    g.version = mesh->Version();
    g.owner = mesh;
    g.drawable = false;
    if (!mesh->Valid() || mesh->positions.empty() || mesh->indices.empty()) {
        if (!mesh->Valid())
            Log::Warn("Renderer: mesh \"%s\" has inconsistent arrays; not drawn", mesh->name.c_str());
        return nullptr;
    }

    // Vertices, with the channels the mesh lacks filled in.
    const size_t n = mesh->positions.size();
    // The staging buffer is shared by the uploads and by ReadPixels. Its contents count just until
    // the next resize, so the vertices must reach GL before the index code reuses it.
    staging.resize(n * sizeof(PackedVertex));
    auto* out = reinterpret_cast<PackedVertex*>(staging.data());
    const bool hasNormals = mesh->normals.size() == n, hasColors = mesh->colors.size() == n;
    const bool hasUv = mesh->uv0.size() == n, hasUv2 = mesh->uv1.size() == n;
    for (size_t i = 0; i < n; ++i) {
        out[i].position = mesh->positions[i];
        // A channel counts as present when it has one entry per vertex. Without normals the mesh
        // is lit as if each vertex faced straight up.
        out[i].normal = hasNormals ? mesh->normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
        out[i].color = hasColors ? mesh->colors[i] : Color32{};
        out[i].uv = hasUv ? mesh->uv0[i] : glm::vec2(0.0f);
        out[i].uv2 = hasUv2 ? mesh->uv1[i] : glm::vec2(0.0f);
    }
    // The index buffer binding and the attributes are stored in the bound vertex array, so it has
    // to be bound before the buffers are.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging.size()), staging.data(), GL_STATIC_DRAW);
    SetupPackedAttributes();

    // Indices in the mesh's format: the full list, then each level of detail in turn (the layout
    // Mesh::DrawRange addresses).
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    size_t total = mesh->indices.size();
    for (const MeshLod& lod : mesh->lods) total += lod.indices.size();
    const bool narrow = mesh->indexFormat == IndexFormat::UInt16;
    g.indexType = narrow ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    g.indexSize = narrow ? 2 : 4;
    // 32-bit indices without further levels already lie in memory as GL wants them and go up
    // without a copy.
    if (!narrow && mesh->lods.empty()) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(total * sizeof(std::uint32_t)), mesh->indices.data(),
                     GL_STATIC_DRAW);
    } else {
        staging.resize(total * g.indexSize);
        size_t at = 0;
        auto append = [&](const std::vector<std::uint32_t>& list) {
            if (narrow) {
                // Here "at" counts indices, not bytes. With 600 full indices and a level of 150,
                // the level starts at index 600, which is byte 1200 in the 16-bit format.
                auto* idx = reinterpret_cast<std::uint16_t*>(staging.data()) + at;
                for (size_t i = 0; i < list.size(); ++i) idx[i] = static_cast<std::uint16_t>(list[i]);
            } else if (!list.empty()) {
                std::memcpy(staging.data() + at * sizeof(std::uint32_t), list.data(), list.size() * sizeof(std::uint32_t));
            }
            at += list.size();
        };
        append(mesh->indices);
        for (const MeshLod& lod : mesh->lods) append(lod.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging.size()), staging.data(), GL_STATIC_DRAW);
    }
    // Unbound so that a later index buffer binding cannot land in this mesh's vertex array.
    glBindVertexArray(0);
    g.drawable = true;
    return &g;
}

GLuint GlRenderBackend::UseTexture(const Texture* texture, const std::shared_ptr<Texture>* owner) {
    if (texture == nullptr) return whiteTexture;
    auto it = textures.find(texture->Id());
    // A texture may be first seen by the GUI, through a raw pointer, and later by a material, with
    // its owner. The entry is the same, and the first call that brings an owner fills it in.
    if (it == textures.end()) {
        auto entry = std::make_unique<GpuTexture>();
        glGenTextures(1, &entry->id);
        it = textures.emplace(texture->Id(), std::move(entry)).first;
    }
    GpuTexture& g = *it->second;
    g.lastUsed = frame;
    if (owner != nullptr && !g.owned) {
        g.owner = *owner;
        g.owned = true;
    }
    const int w = texture->Width(), h = texture->Height();
    if (g.version != texture->Version() || g.filter != texture->filter || g.wrap != texture->wrap ||
        g.mipmaps != texture->mipmaps) {
        // This binds to whichever unit is active. BindMaterial therefore selects the sampler's
        // unit before it calls.
        glBindTexture(GL_TEXTURE_2D, g.id);
        if (g.version != texture->Version()) {
            if (texture->pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
                Log::Warn("Renderer: texture \"%s\" has %zu pixels for %dx%d; shown white", texture->name.c_str(),
                          texture->pixels.size(), w, h);
                g.version = texture->Version();
                return whiteTexture;
            }
            // Pixels take four bytes, so rows are multiples of four and no padding is expected
            // between them.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Same size: the storage is kept and just its contents are replaced, which is cheaper
            // for textures that change often.
            if (g.width == w && g.height == h)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels.data());
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels.data());
            g.width = w;
            g.height = h;
            if (texture->mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
        } else if (texture->mipmaps && !g.mipmaps) {
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        SetSampling(texture->filter, texture->wrap, texture->mipmaps);
        g.version = texture->Version();
        g.filter = texture->filter;
        g.wrap = texture->wrap;
        g.mipmaps = texture->mipmaps;
    }
    // A width of 0 means nothing was ever uploaded, and white stands in.
    return g.width > 0 ? g.id : whiteTexture;
}

GlRenderBackend::GpuTarget* GlRenderBackend::UseTarget(const std::shared_ptr<RenderTexture>& rt) {
    auto it = targets.find(rt->Id());
    if (it == targets.end()) it = targets.emplace(rt->Id(), std::make_unique<GpuTarget>()).first;
    GpuTarget& t = *it->second;
    t.lastUsed = frame;
    // An unchanged version returns at once, with null when the texture was released or its last
    // build failed.
    if (t.version == rt->Version()) return t.ok ? &t : nullptr;

    // New version: drop the old objects, then make them again unless the texture was released.
    glDeleteFramebuffers(1, &t.fbo);
    glDeleteFramebuffers(1, &t.msFbo);
    glDeleteTextures(1, &t.color);
    glDeleteRenderbuffers(1, &t.depth);
    glDeleteRenderbuffers(1, &t.msColor);
    glDeleteRenderbuffers(1, &t.msDepth);
    // Deleting names that are 0 does nothing, so a new entry takes the same path as an old one.
    // The reset clears the names and ok, and the fields needed by the cache are set again before
    // the early return for a released texture.
    t = GpuTarget{};
    t.lastUsed = frame;
    t.owner = rt;
    t.version = rt->Version();
    if (rt->Released()) return nullptr;

    // Made while a camera may be drawing (a material samples it first): its framebuffer and
    // viewport come back afterwards.
    GLint previousFramebuffer = 0, previousViewport[4] = {0, 0, width, height};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    t.width = rt->Width();
    t.height = rt->Height();
    // The request is brought into the range the context offers: 8 samples on a limit of 4 become
    // 4, and 0 becomes 1.
    t.samples = std::clamp(rt->msaaSamples, 1, maxSamples);
    const GLenum depthFormat = rt->depthBits >= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;

    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(rt->filter == FilterMode::Point ? FilterMode::Point : FilterMode::Bilinear, rt->wrap, false);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    // With several samples the scene is drawn in the multisampled framebuffer, which has its own
    // depth buffer. This one merely receives the resolved colour and needs none.
    if (rt->depthBits > 0 && t.samples == 1) {
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, t.width, t.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete && t.samples > 1) {
        glGenFramebuffers(1, &t.msFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.msFbo);
        glGenRenderbuffers(1, &t.msColor);
        glBindRenderbuffer(GL_RENDERBUFFER, t.msColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_RGBA8, t.width, t.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msColor);
        if (rt->depthBits > 0) {
            glGenRenderbuffers(1, &t.msDepth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.msDepth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, depthFormat, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.msDepth);
        }
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (complete) {
        // Start black, so sampling before the first render shows nothing odd.
        glViewport(0, 0, t.width, t.height);
        glDisable(GL_SCISSOR_TEST);
        // glClear obeys the scissor and the colour mask, so both are opened up first, or part of
        // the texture could keep undefined contents.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The names come from the query above, so a camera interrupted in the middle of its draws goes
    // on in its own framebuffer and viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!complete) {
        Log::Warn("Renderer: render texture \"%s\" (%dx%d) could not be made", rt->name.c_str(), t.width, t.height);
        return nullptr;
    }
    t.ok = true;
    return &t;
}

GlRenderBackend::GpuProgram* GlRenderBackend::UseProgram(const std::shared_ptr<const Shader>& shader) {
    if (!shader) return nullptr;
    auto it = programs.find(shader.get());
    // The key is a bare address. Once a shader has been freed another may be created at the same
    // place, and the weak pointer tells the two apart.
    if (it != programs.end() && it->second->shader.lock() != shader) {
        programs.erase(it); // a new shader at the address of a freed one
        it = programs.end();
    }
    if (it != programs.end()) return it->second->failed ? nullptr : it->second.get();

    auto entry = std::make_unique<GpuProgram>();
    entry->shader = shader;
    GpuProgram& p = *entry;
    // Stored before the build, so a shader that does not compile keeps an entry marked failed and
    // is neither compiled nor logged again on later draws.
    programs.emplace(shader.get(), std::move(entry));
    const bool built = p.program.Build(shader->name, shader->vertexSource, shader->fragmentSource, dialect);
    // Also covers the entry erased above: its GL name may have been the one recorded as in use.
    programState = 0; // building leaves no program in use
    if (!built) {
        p.failed = true;
        return nullptr;
    }
    for (const GlUniform& u : p.program.Uniforms()) {
        const std::string_view name = u.name;
        if (name.empty()) continue;
        // The leading underscore separates material properties from engine uniforms. "_MainTex"
        // becomes a binding looked up by id, while "u_Time" goes through the name chain below and
        // ends up in a fixed slot.
        if (name[0] == '_') {
            glm::vec4 fallback(0.0f);
            if (ContainsWord(name, "Color") || ContainsWord(name, "Tint")) fallback = glm::vec4(1.0f);
            p.bindings.push_back({u.location, u.type, u.unit, PropertyId(name), fallback});
            continue;
        }
        // Sampler names leave the slot null, since what matters for them is the texture unit. A
        // name the chain does not know is passed over and gets no value from here.
        GLint* slot = nullptr;
        if (name == "u_ObjectToWorld") slot = &p.objectToWorld;
        else if (name == "u_NormalToWorld") slot = &p.normalToWorld;
        else if (name == "u_WorldToCamera") slot = &p.worldToCamera;
        else if (name == "u_Projection") slot = &p.projection;
        else if (name == "u_WorldToClip") slot = &p.worldToClip;
        else if (name == "u_CameraPosition") slot = &p.cameraPosition;
        else if (name == "u_ScreenParams") slot = &p.screenParams;
        else if (name == "u_ViewRays") slot = &p.viewRays;
        else if (name == "u_Time") slot = &p.time;
        else if (name == "u_SunDirection") slot = &p.sunDirection;
        else if (name == "u_SunColor") slot = &p.sunColor;
        else if (name == "u_FillDirection") slot = &p.fillDirection;
        else if (name == "u_FillColor") slot = &p.fillColor;
        else if (name == "u_AmbientSky") slot = &p.ambientSky;
        else if (name == "u_AmbientEquator") slot = &p.ambientEquator;
        else if (name == "u_AmbientGround") slot = &p.ambientGround;
        else if (name == "u_WorldToShadow") slot = &p.worldToShadow;
        else if (name == "u_ShadowParams") slot = &p.shadowParams;
        else if (name == "u_ShadowFade") slot = &p.shadowFade;
        else if (name == "u_ShadowNormalBias") slot = &p.shadowNormalBias;
        else if (name == "u_FogColor") slot = &p.fogColor;
        else if (name == "u_FogRange") slot = &p.fogRange;
        else if (name == "u_ShadowMap") p.shadowUnit = u.unit;
        else if (name == "u_Texture") p.textureUnit = u.unit;
        if (slot != nullptr) *slot = u.location;
    }
    return &p;
}

void GlRenderBackend::SweepCaches() {
    // The ids are gathered first and erased in a second loop, because erasing inside a range-for
    // over the same map would break its iterator.
    evict.clear();
    for (auto& [id, m] : meshes)
        if (m->owner.expired() && m->lastUsed + UnownedLifetime / 6 < frame) evict.push_back(id);
    for (std::uint64_t id : evict) {
        GpuMesh& m = *meshes[id];
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        meshes.erase(id);
    }
    evict.clear();
    // An owned texture goes as soon as its owner is dead. One without a known owner may still be
    // in use by the GUI, so it goes after 1800 frames without a draw; if it turns up again it is
    // simply uploaded anew.
    for (auto& [id, t] : textures)
        if ((t->owned && t->owner.expired()) || (!t->owned && t->lastUsed + UnownedLifetime < frame))
            evict.push_back(id);
    for (std::uint64_t id : evict) {
        glDeleteTextures(1, &textures[id]->id);
        textures.erase(id);
    }
    evict.clear();
    for (auto& [id, t] : targets)
        if (t->owner.expired()) evict.push_back(id);
    for (std::uint64_t id : evict) {
        GpuTarget& t = *targets[id];
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteFramebuffers(1, &t.msFbo);
        glDeleteTextures(1, &t.color);
        glDeleteRenderbuffers(1, &t.depth);
        glDeleteRenderbuffers(1, &t.msColor);
        glDeleteRenderbuffers(1, &t.msDepth);
        targets.erase(id);
    }
    // Programs are erased while walking, as erase returns the next valid iterator.
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->second->shader.expired()) {
            // GL may give the freed name to the next program it makes; forgetting it here keeps
            // UseGlProgram from skipping that program's first bind.
            if (programState == it->second->program.Id()) programState = 0;
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- frame --------------------------------------------------------------------------------------

void GlRenderBackend::RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) {
    stats.Clear();
    if (!ready) return;
    // The frame number dates the cache entries through lastUsed and marks the shadow casters seen
    // in this frame, so it moves on before either is touched.
    ++frame;
    // While this is set, RenderCamera adds to the frame's numbers and uses the lights already
    // gathered. It is cleared at the end of the frame.
    current = &stats;
    scene.backend = this;
    if (passTiming) {
        passTimes = PassTimes{};
        // Waits until earlier GPU work is done, so it is not booked to this frame's first pass.
        glFinish();
        lastMark = passTimes.renderStart = SteadySeconds();
        passNow = Pass::Other;
    }

    // The shadow map depends on the sun chosen here, and the cameras depend on both, so the order
    // of these steps is fixed.
    CollectLights(scene);
    Camera* main = scene.MainCamera();
    MarkPass(Pass::Shadow);
    RenderShadowMap(scene, main, stats);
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
        if (DrawCamera(*c, scene, stats) && !c->targetTexture) screenDrawn = true;
    }
    // The image moves to the window once, after the last screen camera, so cameras stacked by
    // depth share one target. The GUI comes later and is drawn on the window itself, untouched by
    // the smoothing.
    if (screenDrawn && screenFbo != 0 && (smoothEdges || offscreenSamples > 1)) {
        MarkPass(Pass::Resolve);
        if (smoothEdges) SmoothEdgesOntoScreen(stats);
        else ResolveOntoScreen();
        MarkPass(Pass::Other);
    }
    if (!screenDrawn) {
        // Nothing drew to the screen: clear it so the GUI does not sit on stale pixels.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // With depth writes off, glClear would leave the depth buffer as it was.
        SetDepth(true, true);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    MarkPass(Pass::Gui);
    if (gui != nullptr) DrawGui(gui->DrawListForRenderer(), stats);
    MarkPass(Pass::Other);

    // The sweep runs after drawing, when the draw items that point into the caches are no longer
    // read. That is once in 300 frames.
    if (frame % SweepInterval == 0) SweepCaches();
    CheckErrors("frame");
    if (passTiming) passTimes.renderEnd = lastMark;
    lastStats = stats;
    current = nullptr;
}

void GlRenderBackend::MarkPass(Pass next) {
    if (!passTiming) return;
    // GL queues its work, so without this wait the clock would measure the time to submit a pass,
    // not to draw it. The wait also slows the frame, hence the early return when timing is off.
    glFinish();
    const double now = SteadySeconds();
    // The time since the last mark belongs to the pass that is ending: marks at 2.000 s and 2.003
    // s add 3 ms to it. A pass entered several times in a frame adds up.
    passTimes.ms[static_cast<size_t>(passNow)] += (now - lastMark) * 1000.0;
    lastMark = now;
    passNow = next;
}

bool GlRenderBackend::RenderCamera(Camera& camera, Scene& scene) {
    if (!ready) return false;
    // Set when a camera's hook calls this in the middle of a frame; the drawing is then counted in
    // that frame's statistics.
    FrameStats* stats = current;
    if (stats == nullptr) {
        // Outside a frame (game code asking for a render): lights from the scene, last shadow map.
        scratchStats.Clear();
        stats = &scratchStats;
        CollectLights(scene);
    }
    return DrawCamera(camera, scene, *stats);
}

void GlRenderBackend::CollectLights(Scene& scene) {
    const Lighting& env = scene.lighting;
    // Starts from a fresh value and replaces the member at the end, so a light or fog that has
    // been switched off leaves nothing behind from the last frame.
    Lights l;
    const Light* sun = scene.Sun();
    const Light* fill = nullptr;
    for (const Light* light : scene.Lights()) {
        if (!light->Active()) continue;
        // Without a sun named by the scene, the first active light takes its place and the next
        // active one becomes the fill light. Further lights are passed over.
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

bool GlRenderBackend::MakeShadowTexture(GLuint& texture, GLuint& fbo, int size) {
    if (texture == 0) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering together with the compare mode makes the hardware compare neighbouring
    // texels first and blend the results, which softens the shadow's edge.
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
    // There is no colour attachment. Desktop GL calls a framebuffer incomplete when its draw or
    // read buffer names a missing attachment, so both are set to none.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void GlRenderBackend::DrawCaster(MeshRenderer& r, const OrientedBox& volume, const glm::vec3& eye, FrameStats& stats) {
    // Expects the state RenderShadowMap has set up: the shadow program in use with its view
    // matrix, and the shadow framebuffer bound.
    GpuMesh* gpu = UseMesh(r.mesh);
    if (gpu == nullptr) return;
    const glm::mat4& toWorld = r.Object()->LocalToWorldMatrix();
    glUniformMatrix4fv(shadowObjectToWorld, 1, GL_FALSE, glm::value_ptr(toWorld));
    glBindVertexArray(gpu->vao);
    auto casts = [](const Material* m) {
        // Blended materials write no solid depth of their own, so anything from the transparent
        // queues on throws no shadow.
        return m != nullptr && m->GetShader()->castsShadows && m->RenderQueueValue() < TransparentQueueStart;
    };
    auto draw = [&](const SubMesh& sub) {
        if (sub.indexCount == 0) return;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sub.indexCount), gpu->indexType,
                       reinterpret_cast<const void*>(static_cast<size_t>(sub.firstIndex) * gpu->indexSize));
        ++stats.drawCalls;
        ++stats.shadowDrawCalls;
        stats.triangles += sub.indexCount / 3;
    };
    // Casters take the level the main camera draws them at, so shadows fall on the surface that
    // is seen.
    if (r.mesh->Chunked()) {
        // A chunked mesh uses its first material for all its chunks, so one test settles the whole
        // mesh. Each chunk is then culled against the sun's box and drawn at its own level.
        if (!casts(r.materials.front().get())) return;
        for (size_t c = 0; c < r.mesh->chunks.size(); ++c) {
            const Bounds box = r.mesh->chunks[c].bounds.Transformed(toWorld);
            if (volume.Intersects(box)) draw(r.mesh->ChunkRange(c, r.mesh->LodFor(LodDistance(box, eye))));
        }
        return;
    }
    const int lod = r.mesh->LodFor(LodDistance(r.WorldBounds(), eye));
    const int subMeshes = r.mesh->SubMeshCount();
    const auto& mats = r.materials;
    // Submeshes beyond the last material share that material: with 2 materials, submesh 3 uses
    // material 1.
    for (int s = 0; s < subMeshes; ++s)
        if (casts(mats[std::min<size_t>(static_cast<size_t>(s), mats.size() - 1)].get())) draw(r.mesh->DrawRange(s, lod));
}

void GlRenderBackend::MarkDirtyTexels(const Bounds& b, const glm::mat4& viewProjection) {
    // The starting values lie far outside any map, so the first corner replaces them in both
    // directions.
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner = b.center + b.extents * glm::vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        const glm::vec4 clip = viewProjection * glm::vec4(corner, 1.0f);
        // From clip space to texels: x = 0.5 on a 2048 map gives (0.25 + 0.5) x 2048 = 1536. The
        // corners' smallest and largest texels then enclose the whole box.
        const glm::vec2 texel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * static_cast<float>(shadowSize);
        lo = glm::min(lo, texel);
        hi = glm::max(hi, texel);
    }
    // Two texels of slack for rasterisation at the edges.
    TexelRect rect{std::max(static_cast<int>(std::floor(lo.x)) - 2, 0), std::max(static_cast<int>(std::floor(lo.y)) - 2, 0),
                   std::min(static_cast<int>(std::ceil(hi.x)) + 2, shadowSize),
                   std::min(static_cast<int>(std::ceil(hi.y)) + 2, shadowSize)};
    // Nothing is left after clamping to the map when the box lies beside it, so there is nothing
    // to wipe later.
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
    // Cleared first, so each early return below leaves the frame without shadows: the parameters
    // are zero and the cameras bind the far-plane texture.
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
    // The wanted size is cut to what the context supports; a reported limit below 256 is taken as
    // 256.
    const int size = std::min(QualitySettings::ShadowMapSize(quality.shadowResolution), std::max(maxSize, 256));
    // A new size makes both maps undefined, so neither the cached shadows nor the rectangles
    // measured in old texels can be kept. The two maps share size and depth format because GL
    // demands equal formats for a depth blit.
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
    // The margin widens the fitted volume, so it can stay the same while the camera moves a
    // little. Without caching it is 0 and the texels are spent on the view alone.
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
        // Layer 3 tests bit 8 of the sun's mask. The "& 31" keeps the shift in range, so layer 32
        // falls back on bit 1, like layer 0.
        if ((sun->cullingMask & (1u << (object->layer & 31))) == 0) continue;
        if (!volume.Intersects(r->WorldBounds())) continue;
        CasterMotion& m = casterMotion[i];
        const bool added = m.renderer != r;
        if (added) m = CasterMotion{};
        m.renderer = r;
        const glm::mat4& toWorld = object->LocalToWorldMatrix();
        // A caster is unchanged when its place, mesh and mesh version all match the last frame it
        // was looked at. The matrices are compared exactly, so the slightest motion counts.
        const bool same = !added && m.toWorld == toWorld && m.mesh == r->mesh->Id() && m.meshVersion == r->mesh->Version();
        // The count stops at 30, the value the tests below look for, so a caster at rest for an
        // hour reads the same as one at rest for 30 frames.
        m.stillFrames = same ? std::min(m.stillFrames + 1, StillCasterFrames) : 0;
        m.toWorld = toWorld;
        m.mesh = r->mesh->Id();
        m.meshVersion = r->mesh->Version();
        m.seen = frame;
        // The number tells which render of the cache holds the caster. When the cache is rendered
        // again the number rises, and older marks lose their meaning without being cleared one by
        // one.
        const bool cached = m.cachedIn != 0 && m.cachedIn == shadowCacheRenders;
        // Its shadow is already in the map, so it is neither drawn nor listed. This is where a
        // still scene saves its work.
        if (cached && same) {
            ++cachedSeen;
            continue;
        }
        if (cached) cacheGood = false; // it moved: the cache holds its old shadow
        // It has just come to rest and is not cached yet. The cache is rendered once more to take
        // it in, and from the next frame on it is skipped above.
        if (m.stillFrames >= StillCasterFrames) newlyStill = true;
        movingCasters.push_back(i);
    }
    // A cached caster hidden or gone, or one that came to rest, makes the cache render again.
    if (cachedSeen != shadowCacheCasters || newlyStill) cacheGood = false;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    // The scissor would limit both the clear and the blits below, and the depth clear needs depth
    // writes, so these states are set before either.
    glDisable(GL_SCISSOR_TEST);
    SetDepth(true, true);
    SetDepthFunc(GL_LEQUAL);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false); // thin paper and planes cast from both sides
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth a little away from the sun, more on slanted surfaces, so a lit
    // surface does not shade itself through rounding.
    glPolygonOffset(1.5f, 2.0f);
    UseGlProgram(shadowProgram.Id());
    glUniformMatrix4fv(shadowWorldToClip, 1, GL_FALSE, glm::value_ptr(fit.viewProjection));

    if (!cacheGood) {
        // The still casters into the live map, which is then kept as the cache.
        glClear(GL_DEPTH_BUFFER_BIT);
        // From here on a caster cached last time carries this number minus one, which is how the
        // second loop finds it.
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
                // The casters still in motion are packed to the front of the same list. The write
                // position never passes the read position, so nothing unread is overwritten.
                movingCasters[kept++] = i;
            }
        }
        movingCasters.resize(kept);
        for (size_t i = 0; i < renderers.size(); ++i) {
            // Still casters that were cached before and are still in the volume stay cached.
            CasterMotion& m = casterMotion[i];
            // These were skipped in the scan above and so are missing from the moving list. The
            // test on stillFrames leaves out one that moved in this very frame, whose mark is just
            // as old.
            if (m.seen == frame && m.cachedIn != 0 && m.cachedIn == shadowCacheRenders - 1 && m.stillFrames > 0) {
                DrawCaster(*renderers[i], volume, sv.cameraPosition, stats);
                m.cachedIn = shadowCacheRenders;
                ++shadowCacheCasters;
            }
        }
        // The copy is taken before any moving caster is drawn, so the cache holds the still
        // shadows alone.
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
    // The list now starts over for this frame: the rectangles added below are wiped from the
    // cache's copy at the next frame.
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
    // Each axis is halved and shifted by a half: clip -1 becomes 0, 0 becomes 0.5 and 1 becomes 1.
    // The shift is glm's last column, the final four numbers.
    worldToShadow = toTexture * fit.viewProjection;
    const float filter = sun->shadows == ShadowMode::Soft ? std::max(sun->shadowSoftness, 0.0f) : 0.0f;
    // The bias is given in world units and divided by the volume's depth to match stored depths of
    // 0 to 1: 0.05 over a depth of 100 becomes 0.0005.
    shadowParams = glm::vec4(std::clamp(sun->shadowStrength, 0.0f, 1.0f), std::max(sun->shadowBias, 0.0f) / fit.depthRange,
                             1.0f / static_cast<float>(shadowSize), filter);
    // Scaled by the size of a texel, so the offset grows with coarser maps, where the error to
    // hide is larger too.
    shadowNormalBias = std::max(sun->shadowNormalBias, 0.0f) * fit.texelSize;
    // Shadows fade out at the edge of the square the view alone needs, wherever it lies in the map.
    sv.margin = 0.0f;
    const ShadowFit viewFit = FitShadow(sv);
    const glm::vec4 viewCentre = worldToShadow * glm::vec4(viewFit.center, 1.0f);
    // Holds the centre in texture coordinates and a factor for distances from it. With radii of 50
    // for the map and 40 for the view the factor is 2.5, so an offset of 0.4 in the texture gives
    // 1.
    shadowFade = glm::vec3(viewCentre.x, viewCentre.y, 2.0f * fit.radius / viewFit.radius);
    shadowValid = true;
}

bool GlRenderBackend::DrawCamera(Camera& camera, Scene& scene, FrameStats& stats) {
    // The stack holds the cameras being drawn at this moment. A mirror that sees itself through
    // its own hook is stopped here instead of recursing without end.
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
    std::vector<DrawItem>& items = itemLists[static_cast<size_t>(nesting)];
    ++nesting;
    // Lowers the depth again on each way out, including the early return for a target that cannot
    // be made.
    struct Pop {
        int& n;
        ~Pop() { --n; }
    } pop{nesting};

    // A camera drawing into a texture (the mirror) books all of its time to the mirror pass.
    const Pass outer = passNow;
    if (camera.targetTexture) MarkPass(Pass::Mirror);
    // Returns the clock to the pass that was running when this camera began, again on each way
    // out.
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

    // The hook has finished by now. A nested camera has overwritten the view, the trail vertices
    // and the bound framebuffer, so this camera sets them from here on and not earlier.
    GpuTarget* target = nullptr;
    int w = width, h = height;
    if (camera.targetTexture) {
        target = UseTarget(camera.targetTexture);
        if (target == nullptr) return false;
        w = target->width;
        h = target->height;
        glBindFramebuffer(GL_FRAMEBUFFER, target->msFbo != 0 ? target->msFbo : target->fbo);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, ScreenFramebuffer());
    }
    // Remembered so that BindMaterial can keep a material from sampling the texture being drawn
    // into, which GL leaves undefined.
    currentTargetColor = target != nullptr ? target->color : 0;
    // The camera's part of its target: drawn through the viewport, cleared through the scissor.
    const glm::vec4 rect = glm::clamp(camera.viewportRect, glm::vec4(0.0f), glm::vec4(1.0f));
    const int vx = static_cast<int>(std::lround(rect.x * static_cast<float>(w)));
    const int vy = static_cast<int>(std::lround(rect.y * static_cast<float>(h)));
    // The size is cut so the part ends at the target's edge, and is at least one pixel: on 800
    // pixels a start of 0.75 and a width of 0.5 give 600 and 400, cut to 200.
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
    // The last column of the inverse view matrix is the eye's place in the world. Taking it from
    // the matrix and not from the scene object keeps it right for a camera whose matrices were set
    // by its hook.
    view.eye = glm::vec3(glm::inverse(view.worldToCamera)[3]);
    {
        // Eye-space ray through (ndc x, ndc y) at z = -1, from the projection's scale and offset.
        const glm::mat4& p = view.projection;
        const float sx = p[0][0] != 0.0f ? 1.0f / p[0][0] : 1.0f;
        const float sy = p[1][1] != 0.0f ? 1.0f / p[1][1] : 1.0f;
        // Solves the projection for x at z = -1: x = (ndc + p[2][0]) / p[0][0]. With p[0][0] = 2
        // and no offset, the right edge at ndc 1 gives x = 0.5. The offset column serves
        // off-centre projections.
        const glm::mat3 toEye(sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, p[2][0] * sx, p[2][1] * sy, -1.0f);
        view.viewRays = glm::inverse(glm::mat3(view.worldToCamera)) * toEye;
    }
    view.screenParams = glm::vec4(static_cast<float>(w), static_cast<float>(h), 1.0f / static_cast<float>(w),
                                  1.0f / static_cast<float>(h));
    view.invertCulling = camera.invertCulling;
    // A target with fewer pixels than the screen (the mirror) shows the same world error as fewer
    // pixels, so its levels of detail coarsen as much sooner: the error stays under a pixel.
    viewLodFactor = target != nullptr && targetLevelsFollowPixels ? std::max(1.0f, static_cast<float>(height) / static_cast<float>(h)) : 1.0f;
    view.time = scene.time;
    // Each program compares its own stamp with this one, so raising it makes every program upload
    // the new view's uniforms at its first draw.
    ++viewStamp;

    // Clear.
    const bool screen = target == nullptr;
    if (screen) MarkPass(Pass::Opaque);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLbitfield clear = 0;
    switch (camera.clearFlags) {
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
        // glClear skips the depth buffer while depth writes are masked off, as the last
        // transparent draw may have left them.
        SetDepth(true, true);
        glClear(clear);
    }

    // Visible renderers, sorted: queue, then opaque by program and front to back, transparent back
    // to front.
    CollectItems(camera, scene, view.worldToClip, view.eye, items, stats);
    // Opaque strictly front to back, so the depth test rejects hidden ground before it is shaded
    // (a software renderer pays per shaded pixel far more than per program change).
    const bool byDistance = opaqueFrontToBack;
    // Queues rise through the list. Within a transparent queue the farthest comes first, so nearer
    // surfaces blend over it. Within an opaque one the nearest comes first, after grouping by
    // program unless strict distance order is wanted; the order of program pointers has no meaning
    // beyond the grouping.
    std::sort(items.begin(), items.end(), [byDistance](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.queue >= TransparentQueueStart) return a.distance > b.distance;
        if (!byDistance && a.program != b.program) return a.program < b.program;
        return a.distance < b.distance;
    });
    // Finds the first transparent item, so the sky can be drawn between the two halves.
    size_t split = 0;
    while (split < items.size() && items[split].queue < TransparentQueueStart) ++split;

    const int drawsBefore = stats.drawCalls;
    DrawItems(items, 0, split, stats);
    if (screen) MarkPass(Pass::Sky);
    // After the opaque items, so the depth test spares the sky behind them, and before the
    // transparent ones, which must blend over it.
    if (camera.clearFlags == ClearFlags::Skybox) DrawSky(scene, stats);
    if (screen) MarkPass(Pass::Transparent);
    DrawItems(items, split, items.size(), stats);
    glBindVertexArray(0);
    if (screen) MarkPass(Pass::Other);
    // Counts the sky as well, but not the draws of nested cameras, which ended before the starting
    // count was taken.
    if (target != nullptr) stats.targetDrawCalls += stats.drawCalls - drawsBefore;

    if (part) glDisable(GL_SCISSOR_TEST);
    // Averages the samples into the texture that materials read; without this step the sampled
    // image would stay as it was before. The scissor was switched off first because it limits
    // blits.
    if (target != nullptr && target->msFbo != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->fbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    currentTargetColor = 0;
    ++camera.renderCount;
    ++stats.camerasRendered;
    return true;
}

void GlRenderBackend::CollectItems(Camera& camera, Scene& scene, const glm::mat4& viewProjection, const glm::vec3& eye,
                                   std::vector<DrawItem>& items, FrameStats& stats) {
    // Both lists keep their capacity when cleared. The trail vertices are shared by all cameras,
    // so the strips collected here last until the next camera collects its own.
    items.clear();
    trailVertices.clear();
    const Frustum frustum = Frustum::FromMatrix(viewProjection);
    const std::uint32_t mask = camera.cullingMask;

    for (MeshRenderer* r : scene.Renderers()) {
        if (!r->Visible()) continue;
        const SceneObject* object = r->Object();
        if ((mask & (1u << (object->layer & 31))) == 0) continue;
        const Bounds bounds = r->WorldBounds();
        // Tested before UseMesh, so a mesh that is never in view is never uploaded by this path.
        if (!frustum.Intersects(bounds)) {
            ++stats.renderersCulled;
            continue;
        }
        GpuMesh* gpu = UseMesh(r->mesh);
        if (gpu == nullptr) continue;
        if (r->mesh->Chunked()) {
            // A large mesh in chunks: each visible chunk is drawn at its own level.
            const Material* material = r->materials.front().get();
            GpuProgram* program = material != nullptr ? UseProgram(material->GetShader()) : nullptr;
            if (program == nullptr) continue;
            const MaterialPropertyBlock* block = r->HasPropertyBlock(0) ? &r->GetPropertyBlock(0) : nullptr;
            // An empty block is treated as none, which spares BindMaterial a lookup per property.
            if (block != nullptr && block->Empty()) block = nullptr;
            const glm::mat4& toWorld = object->LocalToWorldMatrix();
            for (size_t c = 0; c < r->mesh->chunks.size(); ++c) {
                const Bounds box = r->mesh->chunks[c].bounds.Transformed(toWorld);
                if (!frustum.Intersects(box)) continue;
                // The level follows the distance to the chunk's own box, so near and far parts of
                // one large mesh are drawn with different detail.
                const SubMesh sub = r->mesh->ChunkRange(c, r->mesh->LodFor(LodDistance(box, eye)));
                if (sub.indexCount == 0) continue;
                items.push_back(DrawItem{&toWorld, gpu, sub.firstIndex, sub.indexCount, material, block, program,
                                         material->RenderQueueValue(), glm::length(box.center - eye), r->receiveShadows});
            }
            continue;
        }
        const float distance = glm::length(bounds.center - eye);
        const int lod = r->mesh->LodFor(LodDistance(bounds, eye));
        const int subMeshes = r->mesh->SubMeshCount();
        for (int s = 0; s < subMeshes; ++s) {
            // With fewer materials than submeshes, the last material covers the rest. A slot that
            // is empty skips its submesh alone.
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
        // The start of this trail's strip in the shared buffer, used both as the item's first
        // vertex and as the point to roll back to.
        const size_t before = trailVertices.size();
        AppendTrailStrip(*trail, eye, trailVertices);
        const size_t count = trailVertices.size() - before;
        // A strip needs two pairs of vertices to make one quad. Shorter ones are taken out again,
        // so the next trail starts at the same place.
        if (count < 4) {
            trailVertices.resize(before);
            continue;
        }
        // Cull by the strip's box.
        Bounds box{trailVertices[before].position, glm::vec3(0.0f)};
        for (size_t i = before + 1; i < trailVertices.size(); ++i) box.Encapsulate(trailVertices[i].position);
        if (!frustum.Intersects(box)) {
            // The vertices are dropped too, which keeps hidden trails out of the upload.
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
        // Strip vertices are culled and measured against the world-space view directly, so the
        // matrix is the identity. With strips of 10 and 6 vertices the items start at 0 and 10.
        items.push_back(DrawItem{&identity, nullptr, static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(count),
                                 material, nullptr, program, material->RenderQueueValue(),
                                 glm::length(box.center - eye), false});
    }

    if (!trailVertices.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, trailVbo);
        // Twice the need is allocated, so a slowly growing trail does not reallocate each frame:
        // 9000 vertices on the first capacity of 8192 raise it to 18000.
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

float GlRenderBackend::LodDistance(const Bounds& worldBounds, const glm::vec3& eye) const {
    // A larger result picks a coarser level. With the window 1080 pixels high and the target 540,
    // viewLodFactor is 2, so a box 10 units away is judged as if it were 20 away at a scale of 1.
    return DistanceToBox(worldBounds, eye) * lodDistanceScale * viewLodFactor;
}

void GlRenderBackend::SetFrameUniforms(GpuProgram& p) {
    // The uniforms stay in the program between draws, so they are sent once per program and view,
    // however many items share it. The program must already be in use, as glUniform writes to the
    // current one.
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
    // The shadow strength is left out here, because it depends on whether the single item receives
    // shadows; DrawItems sends it with each draw.
    if (p.shadowNormalBias >= 0) glUniform1f(p.shadowNormalBias, shadowValid ? shadowNormalBias : 0.0f);
    if (p.shadowFade >= 0) glUniform3f(p.shadowFade, shadowFade.x, shadowFade.y, shadowFade.z);
}

void GlRenderBackend::BindMaterial(GpuProgram& p, const Material& material, const MaterialPropertyBlock* block) {
    for (const GpuProgram::Binding& b : p.bindings) {
        // The renderer's own override wins over the material, and the fallback stands in when
        // neither has the property. So one material can serve many renderers that differ in a
        // colour.
        const MaterialProperty* prop = block != nullptr ? block->Find(b.propertyId) : nullptr;
        if (prop == nullptr) prop = material.Find(b.propertyId);
        if (b.unit >= 0) {
            // The unit first: an upload on the way binds to the active unit.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(b.unit));
            // White leaves a multiplied colour unchanged, so a missing texture shows the plain
            // tint. It also stands in when a render texture cannot be used.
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
            // Whole numbers and flags travel as floats and lose their fraction here: 2.9 becomes
            // 2.
            glUniform1i(b.location, static_cast<GLint>(v.x));
            break;
        default:
            break;
        }
    }
    // A shadow sampler needs a depth texture with a compare mode even when shadows are off, so it
    // gets the one-texel far-plane map instead of the white texture.
    if (p.shadowUnit >= 0) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p.shadowUnit));
        glBindTexture(GL_TEXTURE_2D, shadowValid ? shadowTexture : noShadowTexture);
    }
    // Other code binds textures without choosing a unit and counts on unit 0.
    glActiveTexture(GL_TEXTURE0);
}

void GlRenderBackend::DrawItems(const std::vector<DrawItem>& items, size_t begin, size_t end, FrameStats& stats) {
    // Remembers the vertex array within this call, so neighbouring items of one mesh share a bind.
    // It starts at 0, so nothing is assumed about what was bound before.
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
            // Normals need the inverse transpose to stay at right angles to a stretched surface: a
            // scale of (2, 1, 1) multiplies a normal's x by 0.5, not by 2. The result is not of
            // unit length.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(*item.objectToWorld)));
            glUniformMatrix3fv(p.normalToWorld, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        }
        if (p.shadowParams >= 0) {
            // Zero strength switches the shadow off for this draw. It is sent each time because
            // items that share a program may differ in receiving shadows.
            const glm::vec4 sp = item.receiveShadows && shadowValid ? shadowParams : glm::vec4(0.0f);
            glUniform4fv(p.shadowParams, 1, glm::value_ptr(sp));
        }
        BindMaterial(p, *item.material, item.block);
        if (item.mesh != nullptr) {
            if (boundVao != item.mesh->vao) {
                boundVao = item.mesh->vao;
                glBindVertexArray(boundVao);
            }
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.count), item.mesh->indexType,
                           reinterpret_cast<const void*>(static_cast<size_t>(item.first) * item.mesh->indexSize));
            stats.triangles += item.count / 3;
        } else {
            if (boundVao != trailVao) {
                boundVao = trailVao;
                glBindVertexArray(boundVao);
            }
            glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(item.first), static_cast<GLsizei>(item.count));
            // After the first two vertices of a strip each further one adds a triangle, so 10
            // vertices make 8.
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
    // The setters are called directly, not through ApplyShaderState, so the sky has the same state
    // whatever its shader asks for: no blending, both sides, tested against depth but not written
    // to it.
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    SetDepth(true, false);
    SetDepthFunc(GL_LEQUAL);
    SetFrameUniforms(*p);
    BindMaterial(*p, *material, nullptr);
    // The draw has three vertices and no buffers behind them; a core context still wants a vertex
    // array bound.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
    stats.triangles += 1;
}

void GlRenderBackend::DrawGui(const Gui::DrawList& gui, FrameStats& stats) {
    if (gui.Commands().empty() || gui.Vertices().empty()) return;
    GpuProgram* p = UseProgram(guiShader);
    if (p == nullptr) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The GUI covers the whole window in pixels, whatever part of it the last camera drew to.
    glViewport(0, 0, width, height);
    UseGlProgram(p->program.Id());
    SetDepth(false, false);
    SetCull(static_cast<int>(CullMode::Off), false);
    if (p->screenParams >= 0)
        glUniform4f(p->screenParams, static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
                    1.0f / static_cast<float>(height));
    p->stamp = 0; // its screen uniform is not the view's

    // Binding the array also brings back guiIbo, which is part of its state, so the index uploads
    // below need no bind of their own. The array buffer is not part of it and is bound by hand.
    glBindVertexArray(guiVao);
    // Orphan and refill: the driver may still read last frame's contents.
    const auto& vertices = gui.Vertices();
    const auto& indices = gui.Indices();
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Gui::DrawList::MaxQuads) * 4 * sizeof(Gui::Vertex), nullptr,
                 GL_STREAM_DRAW);
    // Writes just the quads in use. The storage holds MaxQuads quads, so a draw list must keep
    // within that limit.
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(Gui::Vertex)), vertices.data());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(Gui::DrawList::MaxQuads) * 6 * sizeof(std::uint16_t),
                 nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                    indices.data());

    bool scissor = false;
    for (const Gui::DrawCommand& cmd : gui.Commands()) {
        if (cmd.indexCount == 0) continue;
        if (cmd.clipped) {
            // Top-left pixels to GL's bottom-left window coordinates.
            const int x0 = static_cast<int>(std::floor(cmd.clip.x));
            const int y0 = static_cast<int>(std::floor(cmd.clip.y));
            const int x1 = static_cast<int>(std::ceil(cmd.clip.x + cmd.clip.width));
            const int y1 = static_cast<int>(std::ceil(cmd.clip.y + cmd.clip.height));
            if (x1 <= x0 || y1 <= y0) continue; // nothing inside the clip
            if (!scissor) {
                glEnable(GL_SCISSOR_TEST);
                scissor = true;
            }
            // GL counts rows from the bottom: on a window 1080 high, a clip from row 100 to 300
            // starts at 1080 - 300 = 780 and is 200 high.
            glScissor(x0, height - y1, x1 - x0, y1 - y0);
        } else if (scissor) {
            glDisable(GL_SCISSOR_TEST);
            scissor = false;
        }
        SetBlend(static_cast<int>(cmd.blend == Gui::Blend::Additive ? BlendMode::Additive : BlendMode::Alpha));
        if (p->textureUnit >= 0) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p->textureUnit));
            // The GUI has no shared pointer to offer, so the texture is cached without an owner
            // and ages out by its last use.
            glBindTexture(GL_TEXTURE_2D, UseTexture(cmd.texture, nullptr));
            glActiveTexture(GL_TEXTURE0);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(static_cast<size_t>(cmd.firstIndex) * sizeof(std::uint16_t)));
        ++stats.drawCalls;
        ++stats.guiDrawCalls;
        stats.triangles += cmd.indexCount / 3;
    }
    // Left on, the last clip would also cut whatever is cleared or drawn next.
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

void GlRenderBackend::Finish() {
    // Blocks until the GPU has carried out what was submitted so far.
    if (ready) glFinish();
}

bool GlRenderBackend::ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) {
    if (!ready) return false;
    w = width;
    h = height;
    const size_t row = static_cast<size_t>(w) * 4;
    // Four bytes per pixel: 1920 x 1080 takes 7680 bytes a row and 8,294,400 in all. The caller's
    // vector is resized even if the read then fails.
    rgba.resize(row * static_cast<size_t>(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The frame is drawn into the back buffer, whose contents are no longer defined after a swap,
    // so the read belongs before the frame is presented.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (!CheckErrors("reading the screen")) return false;
    // GL's rows run bottom-up; callers get the top row first.
    staging.resize(row);
    // Swaps rows from both ends towards the middle, with one spare row as the go-between. With 5
    // rows, 0 trades with 4 and 1 with 3, and row 2 stays where it is.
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
