#pragma once
// The OpenGL ES 3.0 renderer (GL 3.3 core on desktops without ES, with the same shaders).
//
// Each frame: the sun's shadow map, fitted to the main camera's view out to the shadow distance;
// then every enabled camera by depth (its preRender hook first, which may render other cameras on
// request), each one culling renderers against its frustum and drawing opaque queues front to
// back (strictly, across programs), the sky, then transparent queues and trails back to front;
// then, when the screen cameras drew into the renderer's own target (edge smoothing, offscreen
// multisampling, or a render scale below 1), that target onto the window; then the GUI draw list
// over the screen, always at the window's own pixels. A mesh with levels of detail draws the coarsest level
// whose distance its renderer's world box lies beyond, measured from the eye of the camera being
// drawn (a mirror's own eye, its distances scaled by how many screen pixels each of its own covers);
// shadow casters take the level the main camera sees, and are culled against the sun's turned
// volume itself. Meshes, textures and render targets are uploaded once per version and kept in
// caches keyed by the asset's id; buffers are reused, so a frame allocates nothing after warm-up.
//
// World to GL: a camera's world-to-camera matrix already flips z (GL eye space looks down -z), so
// a triangle facing the camera winds clockwise on screen; the renderer draws with clockwise front
// faces, counter-clockwise for cameras with invertCulling (mirrors).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/AutoRenderScale.h"
#include "engine/render/GlProgram.h"
#include "engine/render/ShadowFit.h"
#include "engine/render/RenderVertex.h"
#include "engine/scene/RenderBackend.h"

namespace Mavowing::Engine {

class Mesh;
struct Bounds;
struct OrientedBox;
class Texture;
class RenderTexture;
class Material;
class MaterialPropertyBlock;
class MeshRenderer;
class TrailRenderer;
class Light;
struct Shader;

class GlRenderBackend final : public RenderBackend {
public:
    GlRenderBackend();
    ~GlRenderBackend() override;

    bool Init(const RenderInit& init) override;
    void Shutdown() override;
    void ApplyQuality(const QualitySettings& quality) override;
    void Resize(int width, int height) override;
    void RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) override;
    bool RenderCamera(Camera& camera, Scene& scene) override;
    bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    const char* Name() const override { return "gl"; }
    void FrameFinished(double now, double busySeconds) override;
    float RenderScale() const override { return drawScale; }
    int TargetRefreshInterval() const override { return 1 + drawDetail; }
    // This frame's level of reduced detail (0 full): Auto on a software renderer, once the render
    // scale sits at its floor, draws levels of detail sooner (by DetailLodFactor per level) and
    // refreshes the mirror every other frame (every third at level 2); level 2 also draws the sun's
    // shadows with a hard edge.
    int Detail() const { return drawDetail; }
    // Fixes the level of reduced detail whatever the quality and Auto say (pictures compare the
    // levels): 0 to SoftwareDetailLevels; below 0 (the default) Auto steers it as above.
    void SetFixedDetail(int level) { fixedDetail = std::min(level, SoftwareDetailLevels); }
    static constexpr int SoftwareDetailLevels = 2;
    static constexpr float DetailLodFactor = 0.5f;

    // What steers the render scale under Auto (its target follows QualitySettings::targetFrameRate,
    // 60 when unpaced); benchmarks read where it settled.
    AutoRenderScale& AutoScale() { return autoScale; }
    // True when Auto steers by the GPU's own time of each frame (a timer query, on a GPU that has
    // one); false when it steers by the frame's wall time (a software renderer, whose "GPU" time
    // leaves out the vertex work it does on the calling thread, or no timer query).
    bool TimesGpu() const { return gpuTimer; }
    // The 3D scene's pixels this frame: the screen's, or fewer at a render scale below 1.
    int SceneWidth() const { return sceneWidth; }
    int SceneHeight() const { return sceneHeight; }

    // Bytes of GL storage this renderer holds, by its own count of what it asked for (not the
    // driver's): uploaded textures (with their mip chains), mesh buffers, render targets (the
    // mirror's and the screen's own, colour, depth and multisampled storage together), the shadow
    // maps, and its own buffers (GUI, trails).
    struct GlBytes {
        std::int64_t textures = 0, meshes = 0, targets = 0, shadows = 0, buffers = 0;
        std::int64_t Total() const { return textures + meshes + targets + shadows + buffers; }
    };
    GlBytes GlMemory() const;

    // Waits until GL has finished every command issued so far (benchmarks time whole frames).
    void Finish();

    // Distances to renderers are multiplied by this before a mesh's level of detail is picked:
    // 1 as the meshes ask, below 1 finer, 0 always the full lists (negative counts as 0).
    void SetLodDistanceScale(float scale) { lodDistanceScale = scale > 0.0f ? scale : 0.0f; }
    float LodDistanceScale() const { return lodDistanceScale; }
    // On (the default): a camera drawing into a texture with fewer pixels than the screen (the
    // mirror) picks coarser levels as much sooner, and a camera's own Camera::lodBias and
    // Camera::finestLod apply. Off: the distances alone (to compare against).
    void SetTargetLevelsFollowPixels(bool on) { targetLevelsFollowPixels = on; }
    // On (the default): opaque draws go strictly front to back. Off: grouped by program first.
    void SetOpaqueFrontToBack(bool on) { opaqueFrontToBack = on; }
    // A software renderer sets up and bins triangles on the calling thread and rasterises them on
    // its own threads once the commands are flushed: a flush every `triangles` (0 never) lets its
    // threads draw what is binned while the next draws are set up, and `passes` flushes after the
    // shadow map and after each camera drawing into a texture. Off on a GPU (the default there).
    void SetFlushing(int triangles, bool passes) {
        flushTriangles = std::max(triangles, 0);
        flushPasses = passes;
    }
    // On (the default): the GUI's batches without a texture are drawn by a program that samples
    // none, which gives the same colours. Off: every batch samples (the white texel), to compare.
    void SetPlainGuiBatches(bool on) { plainGuiBatches = on; }
    int FlushTriangles() const { return flushTriangles; }
    static constexpr int SoftwareFlushTriangles = 20000;
    bool FlushesPasses() const { return flushPasses; }

    // Wall time of each pass of the last frame in milliseconds, measured only while pass timing is on
    // (benchmarks): the renderer then waits for GL at every pass boundary, so passes no longer
    // overlap and the frame runs a little slower than untimed.
    enum class Pass { Other, Shadow, Mirror, Opaque, Sky, Transparent, Resolve, Gui, Count };
    struct PassTimes {
        std::array<double, static_cast<size_t>(Pass::Count)> ms{};
        double renderStart = 0.0; // steady clock seconds when RenderFrame began and ended
        double renderEnd = 0.0;
        double operator[](Pass p) const { return ms[static_cast<size_t>(p)]; }
    };
    void SetPassTiming(bool on) { passTiming = on; }
    const PassTimes& LastPassTimes() const { return passTimes; }

    // On (the default): the still casters' shadow is cached as described below. Off: the whole
    // shadow map is rendered every frame for the view alone (to compare pictures against).
    void SetShadowCaching(bool on) {
        shadowCaching = on;
        shadowCacheValid = false;
    }
    // The context draws in software (no GPU): QualityLevel::Auto then smooths edges after drawing
    // instead of multisampling.
    bool SoftwareRenderer() const { return softwareRenderer; }
    // Screen cameras draw once per pixel into the renderer's own target, whose edges are then
    // smoothed onto the screen (QualitySettings::level below High, or Auto on a software renderer).
    bool SmoothsEdges() const { return smoothEdges; }
    // Samples of the renderer's own multisampled screen target; 1 when the screen cameras draw
    // straight onto the window or into the smoothing target.
    int OffscreenSamples() const { return offscreenSamples; }

    // How many times the still casters' shadow cache has been rendered (tests, the debug overlay).
    std::uint64_t ShadowCacheRenders() const { return shadowCacheRenders; }

    // The stats of the last finished RenderFrame (for the debug overlay).
    const FrameStats& LastStats() const { return lastStats; }
    bool Ready() const { return ready; }

private:
    struct GpuMesh;
    struct GpuTexture;
    struct GpuTarget;
    struct GpuProgram;
    struct DrawItem;

    // ---- resources ----------------------------------------------------------------------------
    int ScreenTargetSamples() const; // of the screen's own target this frame; 0 = none wanted
    void BeginFrameTimer();          // collects finished timer queries, starts this frame's
    void EndFrameTimer();
    GpuMesh* UseMesh(const std::shared_ptr<Mesh>& mesh);
    GLuint UseTexture(const Texture* texture, const std::shared_ptr<Texture>* owner);
    GpuTarget* UseTarget(const std::shared_ptr<RenderTexture>& target);
    GpuProgram* UseProgram(const std::shared_ptr<const Shader>& shader);
    void SweepCaches();
    void ReleaseAll();

    // ---- passes -------------------------------------------------------------------------------
    bool DrawCamera(Camera& camera, Scene& scene, FrameStats& stats);
    void RenderShadowMap(Scene& scene, Camera* mainCamera, FrameStats& stats);
    bool MakeShadowTexture(GLuint& texture, GLuint& fbo, int size);
    void DrawCaster(MeshRenderer& r, const OrientedBox& volume, const glm::vec3& eye, FrameStats& stats);
    void MarkDirtyTexels(const Bounds& worldBounds, const glm::mat4& viewProjection);
    void CollectLights(Scene& scene);
    void CollectItems(Camera& camera, Scene& scene, const glm::mat4& viewProjection, const glm::vec3& eye,
                      std::vector<DrawItem>& items, FrameStats& stats);
    void DrawItems(const std::vector<DrawItem>& items, size_t begin, size_t end, FrameStats& stats);
    void DrawSky(Scene& scene, FrameStats& stats);
    void DrawGui(const Gui::DrawList& gui, FrameStats& stats);
    GLuint ScreenFramebuffer();          // where screen cameras draw: 0, or the target to smooth
    void SmoothEdgesOntoScreen(FrameStats& stats);
    void DrawScreenTriangle(GLuint texture, FrameStats& stats); // the viewport, sampling texture
    void ResolveOntoScreen(FrameStats& stats);
    void ScaleOntoScreen(GLuint texture, FrameStats& stats); // a scene-sized texture onto the window, bilinear
    bool MakeSmoothTarget();             // smoothColor at the scene's size; false when it cannot be made
    void SizeColorTexture(GLuint& texture, int w, int h); // colour storage at w x h, bilinear, clamped
    void BindMaterial(GpuProgram& program, const Material& material, const MaterialPropertyBlock* block);
    void SetFrameUniforms(GpuProgram& program);
    float LodDistance(const Bounds& worldBounds, const glm::vec3& eye) const; // scaled, for Mesh::LodFor
    float LodDistance(const Bounds& worldBounds, const glm::vec3& eye, const Mesh& mesh) const; // and the render scale's share
    int LevelFor(const Mesh& mesh, float lodDistance, const Camera& camera) const; // Mesh::LodFor within the camera's finest
    void ApplyShaderState(const Shader& shader);

    // Waits for GL and books the time since the last mark to the pass in progress, then starts `next`.
    void MarkPass(Pass next);
    // Hands the commands so far to GL to execute (SetFlushing).
    void Flush();

    // ---- state cache --------------------------------------------------------------------------
    void SetBlend(int mode);       // BlendMode as int; -1 forces the next set
    void SetCull(int mode, bool inverted);
    void SetDepth(bool test, bool write);
    void SetDepthFunc(GLenum func);
    void UseGlProgram(GLuint id);

    bool ready = false;                  // Init succeeded and the context is live
    bool loaded = false;                 // entry points loaded for this renderer's context
    ShaderDialect dialect = ShaderDialect::Es300;
    int width = 1280;                    // drawable pixels
    int height = 720;
    int screenSamples = 1;               // samples of the default framebuffer
    int maxSamples = 1;                  // GL_MAX_SAMPLES
    QualitySettings quality;
    float lodDistanceScale = 1.0f;       // >= 0; multiplies the distances levels of detail are picked by
    bool targetLevelsFollowPixels = true;
    bool opaqueFrontToBack = true;
    int flushTriangles = 0;              // SetFlushing: a flush after this many triangles, 0 never
    bool flushPasses = false;
    std::int64_t unflushedTriangles = 0; // triangles drawn since the last flush
    float viewLodFactor = 1.0f;          // the camera being drawn: screen pixels per pixel of its target
    float scaledLodFactor = 1.0f;        // the camera being drawn: window pixels per pixel drawn, for
                                         // meshes whose levels follow the render scale (>= 1)
    std::uint64_t frame = 0;             // RenderFrame calls
    FrameStats lastStats;
    bool passTiming = false;
    PassTimes passTimes;
    Pass passNow = Pass::Other;
    double lastMark = 0.0;
    FrameStats scratchStats;             // for cameras rendered outside RenderFrame
    FrameStats* current = nullptr;       // the stats of the frame being rendered

    // Caches keyed by asset id; entries live while their asset does.
    std::unordered_map<std::uint64_t, std::unique_ptr<GpuMesh>> meshes;
    std::unordered_map<std::uint64_t, std::unique_ptr<GpuTexture>> textures;
    std::unordered_map<std::uint64_t, std::unique_ptr<GpuTarget>> targets;
    std::unordered_map<const Shader*, std::unique_ptr<GpuProgram>> programs;
    std::vector<std::uint8_t> staging;   // vertex / index upload scratch, grows to the largest mesh
    bool releasedArrays = false;         // a mesh gave up its arrays after its upload this frame
    static constexpr size_t StagingKept = 512 * 1024; // the scratch kept once the large meshes are up
    std::vector<std::uint64_t> evict;    // ids found stale by a sweep

    // Per nesting level of render-on-request: the camera being drawn and its draw items.
    static constexpr int MaxNesting = 4;
    std::array<Camera*, MaxNesting> cameraStack{};
    std::array<std::vector<DrawItem>, MaxNesting> itemLists;
    int nesting = 0;                     // cameras currently being drawn
    std::vector<Camera*> frameCameras;   // the frame's enabled cameras, sorted by depth

    // The camera being drawn (for engine uniforms).
    struct View {
        glm::mat4 worldToCamera{1.0f};
        glm::mat4 projection{1.0f};
        glm::mat4 worldToClip{1.0f};
        glm::mat3 viewRays{1.0f};
        glm::vec3 eye{0.0f};
        glm::vec4 screenParams{1.0f};
        bool invertCulling = false;
        float time = 0.0f; // the scene's game seconds (u_Time)
    } view;

    // Lights of the frame.
    struct Lights {
        glm::vec3 sunDirection{0.0f, -1.0f, 0.0f};
        glm::vec3 sunColor{0.0f};
        glm::vec3 fillDirection{0.0f, -1.0f, 0.0f};
        glm::vec3 fillColor{0.0f};
        glm::vec3 ambientSky{0.0f}, ambientEquator{0.0f}, ambientGround{0.0f};
        glm::vec4 fogColor{0.0f};
        glm::vec2 fogRange{0.0f, 1.0f};
        const Light* sun = nullptr;
    } lights;

    // The sun's shadow map.
    GLuint shadowTexture = 0;            // depth texture, shadowSize square
    GLuint shadowFbo = 0;
    GLuint noShadowTexture = 0;          // 1 x 1 depth texture at the far plane: "lit everywhere"
    int shadowSize = 0;                  // texels of the current map
    bool shadowValid = false;            // a map was rendered this frame (or last, for on-request cameras)
    glm::mat4 worldToShadow{1.0f};       // world to shadow texture coordinates and depth
    glm::vec4 shadowParams{0.0f};        // strength, depth bias, texel, filter radius
    glm::vec3 shadowFade{0.5f, 0.5f, 2.0f}; // the view's square in the map: centre, 2 / width
    float shadowNormalBias = 0.0f;       // world units
    // The sun never moves, so what still casters throw is cached: the cache texture holds their
    // shadow for a volume with a margin around the view and is rendered again only when the volume
    // moves past that margin, the quality changes, or a cached caster moves or goes. Each frame the
    // texels the moving casters covered last frame are copied back from the cache, then the moving
    // casters (gliders, sails) are drawn into the live map over it.
    GLuint shadowCacheTexture = 0;
    GLuint shadowCacheFbo = 0;
    bool shadowCaching = true;
    bool shadowCacheValid = false;
    glm::mat4 shadowCacheVolume{1.0f};    // the volume's world to clip when the cache was rendered
    glm::vec3 shadowCacheSun{0.0f};
    int shadowCacheCasters = 0;           // casters drawn into the cache
    std::uint64_t shadowCacheRenders = 0;
    struct CasterMotion {
        const MeshRenderer* renderer = nullptr; // whose entry this is (compared only, never followed)
        glm::mat4 toWorld{1.0f};
        std::uint64_t mesh = 0, meshVersion = 0;
        int stillFrames = 0;              // frames its matrix and mesh stayed the same
        std::uint64_t seen = 0;           // the frame it was last in the shadow volume
        std::uint64_t cachedIn = 0;       // the cache render that drew it (0: none)
    };
    std::vector<CasterMotion> casterMotion; // by place in the scene's renderer list
    std::vector<size_t> movingCasters;      // places of the casters drawn every frame
    struct TexelRect {
        int x0, y0, x1, y1;
    };
    static constexpr size_t MaxDirtyRects = 64;
    std::vector<TexelRect> dirtyRects;    // live-map texels moving casters drew into last frame
    GlProgram shadowProgram;
    GLint shadowObjectToWorld = -1, shadowWorldToClip = -1;

    // The screen's own target. Edge smoothing: screen cameras draw into the texture screenColor
    // (with its own depth), then one full-screen pass puts it on the screen with its edges
    // blended. Multisampling asked of a window that has none (a software renderer's window opens
    // with one sample): they draw into multisampled renderbuffers, resolved into screenColor
    // (through resolveFbo: a multisampled blit needs the same format on both sides, which the
    // window's framebuffer need not have) and copied from there onto the screen.
    bool softwareRenderer = false;
    bool smoothEdges = false;
    int offscreenSamples = 1;     // > 1: the multisampled target above
    GlProgram smoothProgram;
    GLint smoothTexel = -1, smoothScene = -1;
    GLuint screenFbo = 0, screenColor = 0, screenDepth = 0, screenMsColor = 0, resolveFbo = 0;
    // The render scale: screen cameras draw into the target above at sceneWidth x sceneHeight,
    // which the smoothing pass (or a plain bilinear pass) then scales up onto the window; the GUI
    // is drawn after, at the window's own pixels.
    AutoRenderScale autoScale;
    int drawDetail = 0;                  // this frame's level of reduced detail, 0..SoftwareDetailLevels
    int fixedDetail = -1;                // < 0: Auto's; else the level every frame draws at
    float drawScale = 1.0f;              // this frame's
    int sceneWidth = 1280, sceneHeight = 720;
    bool highLevel = false;              // the quality resolved to High (multisampled)
    GlProgram scaleProgram;
    GLint scaleScene = -1;
    // The GPU's time of each frame, by timer queries in a ring (results are read frames later, when
    // the GPU has them, never waited for).
    static constexpr int TimerQueries = 3;
    bool gpuTimer = false;
    std::array<GLuint, TimerQueries> timerIds{};
    std::array<bool, TimerQueries> timerPending{};
    int timerNext = 0;
    bool timerRunning = false;
    double gpuFrameSeconds = -1.0;       // the newest result not yet given to autoScale; < 0 none
    // Below scale 1 the edges are smoothed at the scene's own pixels into this target, which is
    // then scaled up (smoothing every window pixel would cost as much as a quarter of the scene).
    GLuint smoothFbo = 0, smoothColor = 0;
    int smoothWidth = 0, smoothHeight = 0;
    int screenTargetWidth = 0, screenTargetHeight = 0, screenTargetSamples = 0;

    // Built-in programs and buffers.
    std::shared_ptr<const Shader> guiShader, trailShader; // from the registry
    std::shared_ptr<const Shader> guiPlainShader;         // the GUI's batches without a texture; may be null
    bool plainGuiBatches = true;
    std::shared_ptr<Material> defaultTrailMaterial; // for trails without a material
    const glm::mat4 identity{1.0f};      // the world matrix of trails
    GLuint currentTargetColor = 0;       // colour texture of the target being drawn, 0 = the screen
    std::uint64_t viewStamp = 0;         // bumped whenever the view or lights change
    GLuint whiteTexture = 0;             // 1 x 1 white, for missing textures
    GLuint emptyVao = 0;                 // the sky's attribute-less draw
    GLuint guiVao = 0, guiVbo = 0, guiIbo = 0;
    GLuint trailVao = 0, trailVbo = 0;
    std::vector<RenderVertex> trailVertices; // the camera's trail strips, reserved
    int trailVertexCapacity = 0;         // vertices the trail buffer holds
    int guiQuadCapacity = 0;             // quads the GUI's buffers hold: the largest list so far
    static constexpr int GuiQuadsFirst = 1024;

    // State cache (-1 = unknown).
    int blendState = -1, cullState = -1, depthTestState = -1, depthWriteState = -1;
    GLint depthFuncState = -1;
    GLuint programState = 0;
};

} // namespace Mavowing::Engine
