// The renderer's rules on a small offscreen GL ES context, one tiny scene each: the world frame on
// screen, face culling and its inversion for mirrors, property blocks, textures by name, the
// transparent order, render-on-request into a render texture, culling counts and shader errors.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/gui/DrawList.h"
#include "engine/log/Log.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Light.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine {
namespace {

constexpr int Size = 64; // pixels of the square screen
const Color Background{0.0f, 0.0f, 0.0f, 1.0f};
const Color Red{1.0f, 0.0f, 0.0f, 1.0f};
const Color Green{0.0f, 1.0f, 0.0f, 1.0f};
const Color Blue{0.0f, 0.0f, 1.0f, 1.0f};

class RendererBehaviour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        window = SDL_CreateWindow("renderer", 0, 0, Size, Size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        if (context != nullptr) SDL_GL_DeleteContext(context);
        if (window != nullptr) SDL_DestroyWindow(window);
        context = nullptr;
        window = nullptr;
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_NE(context, nullptr);
        RenderInit init;
        init.width = Size;
        init.height = Size;
        init.getProcAddress = SDL_GL_GetProcAddress;
        ASSERT_TRUE(renderer.Init(init));
        scene.backend = &renderer;
        scene.screenWidth = Size;
        scene.screenHeight = Size;
        camera = scene.AddCamera(scene.CreateObject("Camera")); // at the origin, looking along +z
        camera->clearFlags = ClearFlags::SolidColor;
        camera->backgroundColor = Background;
        camera->fieldOfView = 60.0f;
    }
    void TearDown() override { renderer.Shutdown(); }

    // An unlit quad of the given colour, facing the camera (-z) unless turned.
    MeshRenderer* Quad(const glm::vec3& position, const Color& color, float scale = 1.0f, float yaw = 0.0f) {
        SceneObject* o = scene.CreateObject("Quad");
        o->SetPosition(position);
        o->SetEulerAngles({0.0f, yaw, 0.0f});
        o->SetLocalScale(glm::vec3(scale));
        MeshRenderer* r = scene.AddMeshRenderer(o);
        r->mesh = BuiltinMesh::Quad();
        auto m = Material::FromShader(BuiltinShaders::UnlitTexture);
        m->SetMainColor(color);
        r->SetMaterial(m);
        return r;
    }

    void Render() {
        renderer.RenderFrame(scene, nullptr, stats);
        ASSERT_TRUE(renderer.ReadPixels(pixels, width, height));
        ASSERT_EQ(width, Size);
        ASSERT_EQ(height, Size);
    }
    // The pixel at (x, y) from the top left, as a float colour.
    Color At(int x, int y) const {
        const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * Size + x) * 4;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f};
    }
    static bool Near(const Color& a, const Color& b, float tolerance = 0.02f) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    static SDL_Window* window;
    static SDL_GLContext context;
    GlRenderBackend renderer;
    Scene scene{"Renderer test"};
    Camera* camera = nullptr;
    FrameStats stats;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
};

SDL_Window* RendererBehaviour::window = nullptr;
SDL_GLContext RendererBehaviour::context = nullptr;

// x right and y up in the world are right and up on the screen, and a face turned to the camera
// is drawn.
TEST_F(RendererBehaviour, WorldRightAndUpShowRightAndUpOnScreen) {
    Quad({1.2f, 0.0f, 5.0f}, Red);
    Quad({0.0f, 1.2f, 5.0f}, Green);
    Render();
    EXPECT_TRUE(Near(At(48, 32), Red)) << "+x is to the right";
    EXPECT_TRUE(Near(At(16, 32), Background)) << "nothing on the left";
    EXPECT_TRUE(Near(At(32, 14), Green)) << "+y is up (rows from the top)";
    EXPECT_TRUE(Near(At(32, 50), Background)) << "nothing below";
}

TEST_F(RendererBehaviour, BackFacesAreCulledUnlessTheCameraInvertsCulling) {
    Quad({0.0f, 0.0f, 3.0f}, Red, 1.0f, 180.0f); // turned away from the camera
    Render();
    EXPECT_TRUE(Near(At(32, 32), Background)) << "a face turned away is not drawn";
    camera->invertCulling = true;
    Render();
    EXPECT_TRUE(Near(At(32, 32), Red)) << "a mirror camera draws what it sees turned over";
}

TEST_F(RendererBehaviour, PropertyBlockOverridesTheSharedMaterialForOneRenderer) {
    MeshRenderer* left = Quad({-1.2f, 0.0f, 5.0f}, Red);
    MeshRenderer* right = Quad({1.2f, 0.0f, 5.0f}, Red);
    right->SetMaterial(left->SharedMaterial()); // one material for both
    MaterialPropertyBlock block;
    block.SetColor("_Color", Green);
    right->SetPropertyBlock(block, 0);
    Render();
    EXPECT_TRUE(Near(At(16, 32), Red));
    EXPECT_TRUE(Near(At(48, 32), Green));
    EXPECT_TRUE(Near(left->SharedMaterial()->MainColor(), Red)) << "the material itself is unchanged";
    right->ClearPropertyBlock(0);
    Render();
    EXPECT_TRUE(Near(At(48, 32), Red)) << "without the block the material shows again";
}

// Texture pixels reach the sampler named in the shader; u runs left to right, v bottom to top on
// the quad; a property without a texture samples white.
TEST_F(RendererBehaviour, TexturesBindToSamplersByName) {
    MeshRenderer* r = Quad({0.0f, 0.0f, 1.0f}, Color(1.0f), 2.0f); // fills the screen
    auto texture = std::make_shared<Texture>(2, 2);
    texture->filter = FilterMode::Point;
    texture->SetPixel(0, 0, ToColor32(Red));   // bottom left
    texture->SetPixel(1, 0, ToColor32(Green)); // bottom right
    texture->SetPixel(0, 1, ToColor32(Blue));  // top left
    texture->SetPixel(1, 1, ToColor32(Color(1.0f)));
    texture->Apply();
    r->SharedMaterial()->SetTexture("_MainTex", texture);
    Render();
    EXPECT_TRUE(Near(At(16, 48), Red));
    EXPECT_TRUE(Near(At(48, 48), Green));
    EXPECT_TRUE(Near(At(16, 16), Blue));

    texture->SetPixel(0, 0, ToColor32(Blue));
    texture->Apply(); // a new version is uploaded again
    Render();
    EXPECT_TRUE(Near(At(16, 48), Blue));

    texture->Resize(4, 4, ToColor32(Green)); // a new size is uploaded whole
    Render();
    EXPECT_TRUE(Near(At(16, 16), Green));
    EXPECT_TRUE(Near(At(48, 48), Green));

    r->SharedMaterial()->SetTexture("_MainTex", std::shared_ptr<Texture>());
    Render();
    EXPECT_TRUE(Near(At(16, 48), Color(1.0f))) << "a missing texture is white";
}

// Transparent renderers are drawn after opaque ones and back to front, whatever their order in
// the scene.
TEST_F(RendererBehaviour, TransparentRenderersBlendBackToFront) {
    auto transparent = [](MeshRenderer* r, const Color& c) {
        auto m = Material::FromShader(BuiltinShaders::Trail); // alpha blended, no depth writes
        m->SetMainColor(c);
        r->SetMaterial(m);
    };
    transparent(Quad({0.0f, 0.0f, 3.0f}, Blue, 2.0f), Color(0.0f, 0.0f, 1.0f, 0.5f)); // near, added first
    transparent(Quad({0.0f, 0.0f, 4.0f}, Red, 3.0f), Color(1.0f, 0.0f, 0.0f, 0.5f));  // far
    Quad({0.0f, 0.0f, 6.0f}, Green, 6.0f);                                             // opaque, farthest
    Render();
    // green, then red over it, then blue over both: b 0.5, r 0.25, g 0.25.
    EXPECT_TRUE(Near(At(32, 32), Color(0.25f, 0.25f, 0.5f, 1.0f), 0.03f))
        << At(32, 32).r << " " << At(32, 32).g << " " << At(32, 32).b;
}

// A disabled camera renders only on request, here from the main camera's preRender hook, into a
// render texture that a material then samples in the same frame; a multisampled texture is
// resolved before it is sampled.
TEST_F(RendererBehaviour, CameraRendersOnRequestIntoARenderTexture) {
    SceneObject* eyeObject = scene.CreateObject("Mirror eye");
    Camera* eye = scene.AddCamera(eyeObject);
    eye->enabled = false;
    eye->clearFlags = ClearFlags::SolidColor;
    eye->cullingMask = 0; // sees only its clear colour
    camera->preRender = [eye](Camera&) { eye->RenderNow(); };
    MeshRenderer* screen = Quad({0.0f, 0.0f, 1.0f}, Color(1.0f), 2.0f);

    std::uint32_t renders = 0;
    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        auto target = std::make_shared<RenderTexture>(32, 32, 16);
        target->msaaSamples = samples;
        eye->targetTexture = target;
        eye->backgroundColor = samples == 1 ? Green : Blue;
        screen->SharedMaterial()->SetTexture("_MainTex", target);
        Render();
        EXPECT_TRUE(Near(At(32, 32), eye->backgroundColor));
        EXPECT_EQ(eye->renderCount, ++renders);
        EXPECT_EQ(stats.camerasRendered, 2);
        Render();
        EXPECT_EQ(eye->renderCount, ++renders) << "once per frame, only through the hook";
    }
}

// Enabled cameras draw by depth, low first: an overlay camera that clears only depth draws over
// the one below it.
TEST_F(RendererBehaviour, CamerasDrawInDepthOrder) {
    Camera* overlay = scene.AddCamera(scene.CreateObject("Overlay"));
    overlay->clearFlags = ClearFlags::Depth;
    overlay->cullingMask = 1u << 1;
    camera->cullingMask = 1u << 0;
    MeshRenderer* under = Quad({0.0f, 0.0f, 2.0f}, Green, 4.0f);
    MeshRenderer* over = Quad({0.0f, 0.0f, 8.0f}, Red, 16.0f); // farther, but its camera comes later
    under->Object()->layer = 0;
    over->Object()->layer = 1;
    overlay->depth = 1.0f;
    camera->depth = 0.0f;
    Render();
    EXPECT_TRUE(Near(At(32, 32), Red));
    overlay->depth = -1.0f;
    Render();
    EXPECT_TRUE(Near(At(32, 32), Green));
    EXPECT_EQ(stats.camerasRendered, 2);
}

TEST_F(RendererBehaviour, CountsDrawsTrianglesAndCulledRenderers) {
    Quad({0.0f, 0.0f, 5.0f}, Red);
    Quad({0.0f, 0.0f, -5.0f}, Red);  // behind the camera
    Quad({40.0f, 0.0f, 5.0f}, Red);  // far off to the side
    Render();
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_EQ(stats.triangles, 2);
    EXPECT_EQ(stats.renderersCulled, 2);
    EXPECT_EQ(stats.camerasRendered, 1);
    EXPECT_EQ(renderer.LastStats().drawCalls, 1);
}

// A mesh whose levels are measured in screen pixels (the ground) takes its coarser level as
// much sooner as the render scale makes the pixels larger; any other mesh keeps the screen's
// distances at every scale, and so does every mesh at scale 1.
TEST_F(RendererBehaviour, LevelsFollowTheRenderScaleOnlyWhereTheMeshAsks) {
    // Two quads side by side (four triangles); from 10 units on, one of them alone.
    auto mesh = std::make_shared<Mesh>("Levels");
    mesh->positions = {{-1, -0.5f, 0}, {0, -0.5f, 0}, {0, 0.5f, 0}, {-1, 0.5f, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}};
    mesh->indices = {0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5};
    mesh->lods.push_back(MeshLod{10.0f, {0, 2, 1, 0, 3, 2}});
    mesh->RecalculateBounds();
    MeshRenderer* r = Quad({0.0f, 0.0f, 7.0f}, Red); // 7 units off: the full list at scale 1
    r->mesh = mesh;

    struct Case {
        float scale;
        bool follows;
        std::int64_t triangles;
    };
    for (const Case c : {Case{1.0f, false, 4}, Case{1.0f, true, 4}, Case{0.5f, false, 4}, Case{0.5f, true, 2},
                         Case{0.75f, true, 4}}) {
        mesh->levelsFollowRenderScale = c.follows;
        QualitySettings quality;
        quality.renderScale = c.scale;
        renderer.ApplyQuality(quality);
        Render();
        EXPECT_EQ(stats.renderScale, c.scale);
        const std::int64_t scaleUp = c.scale < 1.0f ? 1 : 0; // the scaled scene goes onto the screen as one triangle
        EXPECT_EQ(stats.triangles - scaleUp, c.triangles) << "scale " << c.scale << (c.follows ? ", levels follow it" : "");
        EXPECT_TRUE(Near(At(Size / 2 - 4, Size / 2), Red)) << "scale " << c.scale; // the level kept drawn
    }
}

// Resources made in the middle of a frame leave the frame's GL state alone: a shader first seen
// in a later frame keeps the earlier program's draws, and a render texture first seen through a
// material while a camera draws into another texture keeps that camera drawing into its own.
TEST_F(RendererBehaviour, ResourcesMadeMidFrameKeepTheRestOfTheFrame) {
    Quad({-1.2f, 0.0f, 5.0f}, Red);
    Render();
    ASSERT_TRUE(Near(At(16, 32), Red));
    MeshRenderer* lit = Quad({1.2f, 0.0f, 5.0f}, Green);
    lit->SetMaterial(Material::FromShader(BuiltinShaders::LitVertexColor)); // built during this frame
    Render();
    EXPECT_TRUE(Near(At(16, 32), Red)) << "the program in use before the new one was built";
}

TEST_F(RendererBehaviour, RenderTextureMadeWhileDrawingIntoAnotherKeepsTheTarget) {
    // An eye renders layer 1 into `seen`; the screen shows `seen` on a quad of layer 0.
    Camera* eye = scene.AddCamera(scene.CreateObject("Eye"));
    eye->enabled = false;
    eye->clearFlags = ClearFlags::SolidColor;
    eye->backgroundColor = Background;
    eye->cullingMask = 1u << 1;
    auto seen = std::make_shared<RenderTexture>(Size, Size, 16);
    eye->targetTexture = seen;
    camera->cullingMask = 1u << 0;
    camera->preRender = [eye](Camera&) { eye->RenderNow(); };
    MeshRenderer* screen = Quad({0.0f, 0.0f, 1.0f}, Color(1.0f), 2.0f);
    screen->SharedMaterial()->SetTexture("_MainTex", seen);

    // In the eye's view: a quad sampling a texture nobody renders (made on first use, mid-draw),
    // then a blue one behind it.
    MeshRenderer* unrendered = Quad({0.0f, 0.0f, 3.0f}, Color(1.0f));
    unrendered->SharedMaterial()->SetTexture("_MainTex", std::make_shared<RenderTexture>(8, 8, 0));
    unrendered->Object()->layer = 1;
    MeshRenderer* blue = Quad({0.0f, 0.0f, 6.0f}, Blue, 6.0f);
    blue->Object()->layer = 1;
    Render();
    int bluePixels = 0, blackPixels = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            if (Near(At(x, y), Blue, 0.05f)) ++bluePixels;
            if (Near(At(x, y), Background, 0.05f)) ++blackPixels;
        }
    EXPECT_GT(bluePixels, Size * Size / 4) << "the eye's drawing reached its texture";
    EXPECT_GT(blackPixels, 20) << "the never-rendered texture shows black";
}

// The GUI pass over the scene: rounded corners cut by the fragment shader, the tint, straight
// alpha, and a clip rectangle given from the top left.
TEST_F(RendererBehaviour, GuiQuadsAreRoundedTintedAndClipped) {
    Gui::DrawList gui;
    gui.AddRect(nullptr, 8, 8, 48, 24, {0, 0}, {1, 1}, ToColor32(Red), 10.0f);       // rounded plate, top
    gui.SetClip({0, 40, 32, 24});                                                   // left half of the bottom band
    gui.AddRect(nullptr, 0, 40, 64, 24, {0, 0}, {1, 1}, Gui::Color8{0, 255, 0, 128}); // half-transparent green
    gui.ClearClip();
    renderer.RenderFrame(scene, &gui, stats);
    ASSERT_TRUE(renderer.ReadPixels(pixels, width, height));
    EXPECT_TRUE(Near(At(32, 20), Red)) << "inside the plate";
    EXPECT_TRUE(Near(At(18, 20), Red)) << "inside along the straight edge";
    EXPECT_TRUE(Near(At(9, 9), Background)) << "the rounded corner is cut away";
    EXPECT_TRUE(Near(At(16, 52), Color(0.0f, 0.5f, 0.0f, 1.0f), 0.03f)) << "half green over black";
    EXPECT_TRUE(Near(At(48, 52), Background)) << "clipped away on the right";
    EXPECT_EQ(stats.guiDrawCalls, 2);
}

// A shader that does not compile is reported with its name and the compiler's words, and its
// renderers are skipped; the rest of the frame is drawn.
TEST_F(RendererBehaviour, BrokenShaderIsReportedAndSkipped) {
    auto broken = std::make_shared<Shader>();
    broken->name = "Test/Broken";
    broken->vertexSource = "#version 300 es\nin vec3 a_Position;\nvoid main() { gl_Position = vec4(a_Position, 1.0); }\n";
    broken->fragmentSource = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = undefinedThing; }\n";
    Log::Capture log;
    MeshRenderer* bad = Quad({-1.2f, 0.0f, 5.0f}, Red);
    bad->SetMaterial(std::make_shared<Material>(broken));
    Quad({1.2f, 0.0f, 5.0f}, Green);
    Render();
    Render(); // reported once, not every frame
    EXPECT_EQ(log.Count("shader \"Test/Broken\" failed"), 1);
    EXPECT_TRUE(log.Contains("undefinedThing"));
    EXPECT_TRUE(Near(At(16, 32), Background));
    EXPECT_TRUE(Near(At(48, 32), Green));
}

// Time-driven looks (river ripples, swaying trees) read the scene's game seconds as u_Time.
TEST_F(RendererBehaviour, ShadersReadTheScenesGameTime) {
    auto clock = std::make_shared<Shader>();
    clock->name = "Test/Clock";
    clock->vertexSource = "#version 300 es\nin vec3 a_Position;\nuniform mat4 u_ObjectToWorld;\nuniform mat4 u_WorldToClip;\n"
                          "void main() { gl_Position = u_WorldToClip * u_ObjectToWorld * vec4(a_Position, 1.0); }\n";
    clock->fragmentSource = "#version 300 es\nprecision highp float;\nuniform float u_Time;\nout vec4 c;\n"
                            "void main() { c = vec4(fract(u_Time), 0.0, 0.0, 1.0); }\n";
    Quad({0.0f, 0.0f, 3.0f}, Red)->SetMaterial(std::make_shared<Material>(clock));
    for (float t : {0.25f, 2.75f}) {
        scene.time = t;
        Render();
        EXPECT_NEAR(At(32, 32).r, t - std::floor(t), 0.01f) << "at " << t << " s";
    }
}


// The sun's shadow of still things is rendered once into a cache; a moving box's shadow follows
// it frame by frame over the cached ground, the texels it left are lit again, and only a change
// of quality (or the view leaving the cached volume) renders the cache again.
TEST_F(RendererBehaviour, MovingShadowsFollowOverTheCachedStillShadow) {
    QualitySettings quality;
    quality.shadowDistance = 20.0f;
    quality.shadowResolution = ShadowResolution::Low;
    renderer.ApplyQuality(quality);
    camera->Object()->SetPosition({0.0f, 10.0f, 0.0f});
    camera->Object()->SetEulerAngles({90.0f, 0.0f, 0.0f}); // looking straight down, +x to the right
    scene.lighting.ambientSky = scene.lighting.ambientEquator = scene.lighting.ambientGround = Color(0.3f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetEulerAngles({70.0f, 0.0f, 0.0f});
    Light* sun = scene.AddLight(sunObject);
    sun->shadows = ShadowMode::Hard;
    auto lit = [&](MeshRenderer* r) { r->SetMaterial(Material::FromShader(BuiltinShaders::LitVertexColor)); };
    SceneObject* groundObject = scene.CreateObject("Ground");
    MeshRenderer* ground = scene.AddMeshRenderer(groundObject);
    ground->mesh = BuiltinMesh::Plane(30.0f);
    lit(ground);
    SceneObject* box = scene.CreateObject("Glider");
    MeshRenderer* boxRenderer = scene.AddMeshRenderer(box);
    boxRenderer->mesh = BuiltinMesh::Box(glm::vec3(1.2f));
    lit(boxRenderer);

    // The middle of the darkest pixels: the box's shadow (its lit top is bright).
    auto shadowMiddle = [&]() {
        glm::vec2 sum(0.0f);
        int count = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (At(x, y).g < 0.5f) {
                    sum += glm::vec2(static_cast<float>(x), static_cast<float>(y));
                    ++count;
                }
        EXPECT_GT(count, 10) << "a shadow is seen";
        return count > 0 ? sum / static_cast<float>(count) : glm::vec2(-1.0f);
    };
    float x = -2.0f;
    auto step = [&](float dx) {
        x += dx;
        box->SetPosition({x, 2.0f, 0.0f});
        Render();
    };
    for (int i = 0; i < 40; ++i) step(0.0f + (i % 2 == 0 ? 0.01f : -0.01f)); // the box never rests
    const std::uint64_t cached = renderer.ShadowCacheRenders();
    ASSERT_GE(cached, 1u);
    const glm::vec2 before = shadowMiddle();
    const glm::ivec2 spot(glm::round(before));
    const Color shaded = At(spot.x, spot.y);
    for (int i = 0; i < 20; ++i) step(0.2f); // four units to the right
    const glm::vec2 after = shadowMiddle();
    EXPECT_EQ(renderer.ShadowCacheRenders(), cached) << "the ground's shadow is not rendered again";
    const float pixelsPerUnit = static_cast<float>(Size) / (2.0f * 10.0f * std::tan(glm::radians(30.0f)));
    EXPECT_NEAR(after.x - before.x, 4.0f * pixelsPerUnit, 2.0f) << "the shadow moved with the box";
    EXPECT_NEAR(after.y, before.y, 1.0f);
    EXPECT_GT(At(spot.x, spot.y).g, shaded.g + 0.2f) << "the old shadow is lit again";

    renderer.ApplyQuality(quality); // the same quality: the cache stays
    step(0.0f);
    EXPECT_EQ(renderer.ShadowCacheRenders(), cached);
    quality.shadowResolution = ShadowResolution::Medium;
    renderer.ApplyQuality(quality);
    step(0.0f);
    EXPECT_EQ(renderer.ShadowCacheRenders(), cached + 1) << "a new quality renders the still shadow again";
    EXPECT_NEAR(shadowMiddle().x, after.x, 1.5f);
}

} // namespace
} // namespace Mavowing::Engine
