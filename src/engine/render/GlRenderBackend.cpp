// The GL renderer: construction, start-up, shutdown and quality.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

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
    Shutdown();
    if (!Gl::Load(init.getProcAddress)) {
        Log::Warn("Renderer: the GL context lacks entry points the renderer needs");
        return false;
    }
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
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetIntegerv(GL_SAMPLES, &value);
    screenSamples = std::max(value, 1);
    quality = init.quality;
    glGetError(); // a query the context does not know is not a failure of ours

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
    if (!scaleProgram.Build("scale up", BuiltinShaders::EdgeSmoothVertex, BuiltinShaders::ScaleUpFragment, dialect)) {
        Log::Warn("Renderer: the scale-up pass does not build; the scene is drawn at every pixel");
    } else {
        scaleScene = scaleProgram.Location("u_Scene");
    }
    autoScale.Reset(1.0f, SteadySeconds());
    // A software renderer pays per triangle about as much as per pixel: below its lowest scale it
    // may still give up detail. A GPU is held by its pixels alone.
    autoScale.SetDetailLevels(softwareRenderer ? SoftwareDetailLevels : 0);
    // A software renderer bins on this thread and rasterises on its own: flushed scenes of about
    // this many triangles overlap the two (measured in the flight benchmark; fewer or more
    // triangles a scene gained less). A GPU queues its work already.
    if (softwareRenderer) SetFlushing(SoftwareFlushTriangles, true);
    {
        // Timer queries: core in desktop GL 3.3, an extension on GL ES.
        bool timer = dialect != ShaderDialect::Es300;
        GLint extensions = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; !timer && i < extensions; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            timer = name != nullptr && std::string_view(name) == "GL_EXT_disjoint_timer_query";
        }
        gpuTimer = timer && !softwareRenderer;
        if (gpuTimer) glGenQueries(TimerQueries, timerIds.data());
        glGetError();
    }
    {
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
    GpuProgram* guiProgram = UseProgram(guiShader);
    if (guiProgram == nullptr) {
        Log::Warn("Renderer: the GUI shader does not build");
        Shutdown();
        return false;
    }
    guiPlainShader = assets.GetShader(BuiltinShaders::GuiPlainQuads);
    if (UseProgram(guiPlainShader) == nullptr) guiPlainShader = nullptr; // every batch samples, as before

    // The GUI's buffers, sized for the largest draw list so far (DrawGui grows them).
    guiQuadCapacity = GuiQuadsFirst;
    glGenVertexArrays(1, &guiVao);
    glGenBuffers(1, &guiVbo);
    glGenBuffers(1, &guiIbo);
    glBindVertexArray(guiVao);
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(guiQuadCapacity) * 4 * sizeof(Gui::Vertex), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(guiQuadCapacity) * 6 * sizeof(std::uint16_t), nullptr,
                 GL_STREAM_DRAW);
    constexpr GLsizei guiStride = sizeof(Gui::Vertex);
    auto guiAttribute = [](GLuint index, GLint size, GLenum type, GLboolean normalized, size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, normalized, guiStride, reinterpret_cast<const void*>(offset));
    };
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
    SetupPackedAttributes();
    glBindVertexArray(0);

    glFrontFace(GL_CW);
    glDepthFunc(GL_LEQUAL);
    blendState = cullState = depthTestState = depthWriteState = -1;
    depthFuncState = GL_LEQUAL;
    programState = 0;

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
    for (auto& [id, m] : meshes) {
        glDeleteVertexArrays(1, &m->vao);
        glDeleteBuffers(1, &m->vbo);
        glDeleteBuffers(1, &m->ibo);
    }
    meshes.clear();
    for (auto& [id, t] : textures) glDeleteTextures(1, &t->id);
    textures.clear();
    for (auto& [id, t] : targets) t->DeleteNames();
    targets.clear();
    programs.clear(); // GlProgram releases itself
    shadowProgram.Release();
    GLuint buffers[] = {guiVbo, guiIbo, trailVbo};
    glDeleteBuffers(static_cast<GLsizei>(std::size(buffers)), buffers);
    GLuint arrays[] = {emptyVao, guiVao, trailVao};
    glDeleteVertexArrays(static_cast<GLsizei>(std::size(arrays)), arrays);
    GLuint texturesToFree[] = {whiteTexture, noShadowTexture, shadowTexture, shadowCacheTexture};
    glDeleteTextures(static_cast<GLsizei>(std::size(texturesToFree)), texturesToFree);
    GLuint framebuffers[] = {shadowFbo, shadowCacheFbo, screenFbo, resolveFbo, smoothFbo};
    glDeleteFramebuffers(static_cast<GLsizei>(std::size(framebuffers)), framebuffers);
    glDeleteTextures(1, &screenColor);
    glDeleteTextures(1, &smoothColor);
    smoothFbo = smoothColor = 0;
    smoothWidth = smoothHeight = 0;
    GLuint renderbuffers[] = {screenDepth, screenMsColor};
    glDeleteRenderbuffers(static_cast<GLsizei>(std::size(renderbuffers)), renderbuffers);
    screenFbo = screenColor = screenDepth = screenMsColor = resolveFbo = 0;
    screenTargetWidth = screenTargetHeight = screenTargetSamples = 0;
    smoothProgram.Release();
    scaleProgram.Release();
    if (gpuTimer) {
        if (timerRunning) glEndQuery(TimeElapsed);
        glDeleteQueries(TimerQueries, timerIds.data());
    }
    timerIds = {};
    timerPending = {};
    timerRunning = false;
    gpuTimer = false;
    gpuFrameSeconds = -1.0;
    guiVbo = guiIbo = trailVbo = emptyVao = guiVao = trailVao = 0;
    whiteTexture = noShadowTexture = shadowTexture = shadowFbo = shadowCacheTexture = shadowCacheFbo = 0;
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
    smoothEdges = level != QualityLevel::High && smoothProgram.Valid();
    highLevel = level == QualityLevel::High;
    autoScale.SetTarget(q.targetFrameRate > 0 ? 1.0 / q.targetFrameRate : 1.0 / 60.0);
    offscreenSamples = level == QualityLevel::High && screenSamples < 2 ? std::clamp(q.msaaSamples, 1, maxSamples) : 1;
}

void GlRenderBackend::FrameFinished(double now, double busySeconds) {
    // Frames timed pass by pass wait for GL at every pass: they do not steer.
    if (!ready || passTiming || quality.renderScale > 0.0f || quality.level != QualityLevel::Auto) return;
    if (!gpuTimer) {
        autoScale.Update(now, busySeconds);
    } else if (gpuFrameSeconds >= 0.0) {
        autoScale.Update(now, gpuFrameSeconds);
        gpuFrameSeconds = -1.0;
    }
}

void GlRenderBackend::BeginFrameTimer() {
    // Oldest first: the next one to be reused is the oldest in flight.
    for (int k = 0; k < TimerQueries; ++k) {
        const int i = (timerNext + k) % TimerQueries;
        if (!timerPending[static_cast<size_t>(i)]) continue;
        GLuint available = 0;
        glGetQueryObjectuiv(timerIds[static_cast<size_t>(i)], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) break; // later ones are not done either
        GLuint nanoseconds = 0;
        glGetQueryObjectuiv(timerIds[static_cast<size_t>(i)], GL_QUERY_RESULT, &nanoseconds);
        timerPending[static_cast<size_t>(i)] = false;
        GLint disjoint = 0;
        if (dialect == ShaderDialect::Es300) glGetIntegerv(GpuDisjoint, &disjoint); // the clock jumped: not a measure
        // 32 bits of nanoseconds hold 4.29 s: a frame that long (a load) reads as the top value.
        if (disjoint == 0 && nanoseconds != 0xffffffffu) gpuFrameSeconds = static_cast<double>(nanoseconds) * 1e-9;
    }
    if (timerPending[static_cast<size_t>(timerNext)]) return; // every query still in flight: this frame goes untimed
    glBeginQuery(TimeElapsed, timerIds[static_cast<size_t>(timerNext)]);
    timerRunning = true;
}

void GlRenderBackend::EndFrameTimer() {
    if (!timerRunning) return;
    glEndQuery(TimeElapsed);
    timerRunning = false;
    timerPending[static_cast<size_t>(timerNext)] = true;
    timerNext = (timerNext + 1) % TimerQueries;
}

GlRenderBackend::GlBytes GlRenderBackend::GlMemory() const {
    GlBytes b;
    for (const auto& [id, t] : textures) {
        const std::int64_t level0 = static_cast<std::int64_t>(t->width) * t->height * 4;
        b.textures += t->mipmaps ? level0 * 4 / 3 : level0;
    }
    for (const auto& [id, m] : meshes) b.meshes += m->bytes;
    for (const auto& [id, t] : targets) {
        if (!t->ok) continue;
        const std::int64_t pixels = static_cast<std::int64_t>(t->width) * t->height;
        const std::int64_t depth = t->depth != 0 || t->msDepth != 0 ? 4 : 0; // 16-bit depth is padded by most drivers
        b.targets += pixels * 4 + (t->samples > 1 ? pixels * t->samples * (4 + depth) : pixels * depth);
    }
    if (screenFbo != 0) {
        const std::int64_t pixels = static_cast<std::int64_t>(screenTargetWidth) * screenTargetHeight;
        const int samples = std::max(screenTargetSamples, 1);
        b.targets += pixels * 4 + pixels * samples * 4 + (samples > 1 ? pixels * samples * 4 : 0);
    }
    if (smoothColor != 0) b.targets += static_cast<std::int64_t>(smoothWidth) * smoothHeight * 4;
    const std::int64_t shadowTexels = static_cast<std::int64_t>(shadowSize) * shadowSize;
    b.shadows = (shadowTexture != 0 ? shadowTexels * 2 : 0) + (shadowCacheTexture != 0 ? shadowTexels * 2 : 0); // 16-bit depth
    b.buffers = static_cast<std::int64_t>(guiQuadCapacity) * (4 * sizeof(Gui::Vertex) + 6 * sizeof(std::uint16_t)) +
                static_cast<std::int64_t>(trailVertexCapacity) * static_cast<std::int64_t>(sizeof(RenderVertex));
    return b;
}

void GlRenderBackend::Resize(int w, int h) {
    // At least one pixel each way: the frame divides by both sizes, and a window reported as 0 x 0
    // is treated as 1 x 1. The screen target is not touched here; ScreenFramebuffer notices the
    // change.
    width = std::max(w, 1);
    height = std::max(h, 1);
}

} // namespace Mavowing::Engine
