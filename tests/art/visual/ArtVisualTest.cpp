// The flight art on real GL (Mesa through SDL's offscreen driver), in the app's own frame loop:
// one screenshot per showcase view, written to build/<dir>/art/ for a person to open, and checked
// for what a person sees: bright bluish sky above, greenish ground below, the river's water, the
// coral paper of the player's glider where the camera puts it and its shadow on the meadow, the
// blue rival, the chalet's plaster.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "art/FlightArt.h"
#include "art/FlightShaderSet.h"
#include "engine/app/Application.h"
#include "engine/log/Log.h"
#include "engine/render/GlProgram.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Shader.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"
#include "sim/Valley.h"
#include "art/visual/ArtShowcase.h"

namespace Mavowing::Flight {
namespace {

using glm::vec2;
using glm::vec3;
namespace Show = ArtShowcase;

constexpr int Width = 960, Height = 540;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/art";

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // rows from the top

    bool Load(const std::string& path) {
        int channels = 0;
        unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (data == nullptr) return false;
        rgba.assign(data, data + static_cast<size_t>(width) * height * 4);
        stbi_image_free(data);
        return true;
    }
    // Mean colour (0..255) over the box [x0, x1) x [y0, y1), clipped to the picture.
    vec3 Mean(int x0, int y0, int x1, int y1) const {
        vec3 sum(0.0f);
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                sum += vec3(p[0], p[1], p[2]);
                ++n;
            }
        return n > 0 ? sum / static_cast<float>(n) : vec3(-1.0f);
    }
    vec3 Around(vec2 p, int r) const {
        return Mean(static_cast<int>(p.x) - r, static_cast<int>(p.y) - r, static_cast<int>(p.x) + r + 1,
                    static_cast<int>(p.y) + r + 1);
    }
};

float Luma(const vec3& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

std::string Describe(const vec3& c) {
    char s[64];
    std::snprintf(s, sizeof s, "(%.0f, %.0f, %.0f)", c.r, c.g, c.b);
    return s;
}

// Screen positions (pixels from the top left) of world points, seen from a showcase view.
class Probe {
public:
    explicit Probe(const Show::View& v) : scene("Art probes") {
        scene.screenWidth = Width;
        scene.screenHeight = Height;
        Engine::SceneObject* o = scene.CreateObject("Probe camera");
        o->SetPosition(v.eye);
        o->LookAt(v.target);
        camera = scene.AddCamera(o);
        camera->fieldOfView = v.fieldOfView;
        camera->nearClip = Show::NearClip;
        camera->farClip = Show::FarClip;
        glider = scene.CreateObject("Probe glider");
        glider->SetLocalScale(vec3(Show::GliderScale));
        glider->SetPosition(Show::GliderPosition());
        glider->SetEulerAngles({-4.0f, 8.0f, -9.0f});
    }
    vec2 Screen(const vec3& world) const {
        const vec3 s = camera->WorldToScreenPoint(world);
        return {s.x, static_cast<float>(Height) - s.y};
    }
    vec2 OnGlider(const vec3& model) const { return Screen(glider->TransformPoint(model)); }

private:
    Engine::Scene scene;
    Engine::Camera* camera = nullptr;
    Engine::SceneObject* glider = nullptr;
};

bool Coral(const vec3& c) { return c.r > c.g + 40.0f && c.r > c.b + 30.0f; }
bool Greenish(const vec3& c) { return c.g > c.b + 8.0f && c.g > c.r - 25.0f; }
bool SkyBlue(const vec3& c) { return c.b > c.r + 10.0f && Luma(c) > 140.0f; }

// Where the sun's ray through a point meets the ground.
vec3 ShadowOnGround(const vec3& p) {
    const vec3 sun = glm::normalize(Show::SunTravel);
    vec3 q = p;
    for (int i = 0; i < 400 && q.y > Show::GroundY(q.x, q.z); ++i) q += sun * 0.05f;
    return q;
}

class FlightArtPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Each test process renders its own set (CTest may run the cases side by side) and moves
        // the finished pictures into the shared folder for a person to open.
        runDir = OutputDir + "/.run-" + std::to_string(getpid());
        std::filesystem::create_directories(runDir);
        std::vector<std::string> args = {"--size", std::to_string(Width) + "x" + std::to_string(Height), "--fixed-step", "10"};
        for (int i = 0; i < Show::ViewCount; ++i) {
            const std::string path = PathOf(i);
            args.push_back("--screenshot");
            args.push_back(path + "@" + std::to_string(i * Show::SecondsPerView + Show::ShotAt));
        }
        args.push_back("--quit-after");
        args.push_back(std::to_string(Show::ViewCount * Show::SecondsPerView - 0.1));
        Engine::CommandLine options = Engine::CommandLine::Parse(args);
        ASSERT_TRUE(options.ok) << options.error;
        Engine::AppConfig config;
        config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
        Engine::Log::Capture log;
        Engine::Application app(options, config);
        app.Quality().targetFrameRate = 0;
        ASSERT_TRUE(app.Init());
        renderer = app.Renderer().Name();
        // Every flight shader on the live context, whether or not the showcase draws it.
        if (renderer == "gl") {
            const auto dialect = log.Contains("GLSL ES 3.00") ? Engine::ShaderDialect::Es300 : Engine::ShaderDialect::Core330;
            for (const auto& shader : MakeFlightShaderSet()) {
                Engine::GlProgram program;
                if (!program.Build(shader->name, shader->vertexSource, shader->fragmentSource, dialect))
                    unbuilt.push_back(shader->name);
            }
        }
        Engine::Scene& scene = app.CurrentScene();
        scene.AddBehaviour(scene.CreateObject("Art showcase"), Show::MakeShowcase());
        exitCode = app.Run();
        for (const auto& line : log.Lines())
            if (line.level != Engine::Log::Level::Info &&
                (line.text.find("Renderer:") != std::string::npos || line.text.rfind("  ", 0) == 0))
                rendererWarnings.push_back(line.text);
    }

    static void TearDownTestSuite() {
        std::error_code error;
        for (int i = 0; i < Show::ViewCount; ++i)
            std::filesystem::rename(PathOf(i), OutputDir + "/" + Show::Views()[i].name + ".png", error);
        std::filesystem::remove_all(runDir, error);
    }

    static std::string PathOf(int view) { return runDir + "/" + Show::Views()[view].name + ".png"; }

    static Picture Shot(int view) {
        Picture p;
        EXPECT_TRUE(p.Load(PathOf(view))) << "no screenshot at " << PathOf(view);
        return p;
    }

    static int ViewIndex(const char* name) {
        for (int i = 0; i < Show::ViewCount; ++i)
            if (std::string(Show::Views()[i].name) == name) return i;
        return -1;
    }

    static inline std::string runDir;   // this process's screenshots
    static inline std::string renderer;
    static inline int exitCode = -1;
    static inline std::vector<std::string> rendererWarnings;
    static inline std::vector<std::string> unbuilt;     // flight shaders that did not compile or link
};

TEST_F(FlightArtPictures, EveryShaderBuildsAndDrawsWithoutGlErrors) {
    ASSERT_EQ(renderer, "gl") << "the GL renderer did not start";
    EXPECT_EQ(exitCode, 0);
    for (const std::string& name : unbuilt) ADD_FAILURE() << "shader " << name << " does not build";
    for (const std::string& w : rendererWarnings) ADD_FAILURE() << w;
}

TEST_F(FlightArtPictures, ValleyShowsSkyAboveGroundBelowAndTheRiver) {
    const int view = ViewIndex("valley");
    const Picture p = Shot(view);
    ASSERT_EQ(p.width, Width);
    const vec3 top = p.Mean(0, 0, Width, Height / 8);
    const vec3 bottom = p.Mean(0, Height * 7 / 8, Width, Height);
    EXPECT_TRUE(SkyBlue(top)) << "sky above should be bright and bluish, is " << Describe(top);
    EXPECT_TRUE(Greenish(bottom)) << "ground below should be greenish, is " << Describe(bottom);
    // The river's middle a little way ahead: water, bluer than the meadow around it.
    const Probe probe(Show::Views()[view]);
    const float z = 200.0f;
    const vec3 water = p.Around(probe.Screen({Valley::River(z), Valley::WaterLevel, z}), 3);
    EXPECT_GT(water.b, water.r + 10.0f) << "the river should read as water, is " << Describe(water);
}

TEST_F(FlightArtPictures, GliderPaperWhereTheCameraPutsItFromTheSideAndBehind) {
    for (const char* name : {"glider-side", "glider-behind"}) {
        const int view = ViewIndex(name);
        const Picture p = Shot(view);
        const Probe probe(Show::Views()[view]);
        // The keel from the side; the inner right wing from behind and above.
        const vec3 model = std::string(name) == "glider-side" ? vec3(0.0f, -0.02f, -0.18f) : vec3(0.2f, 0.07f, -0.15f);
        const vec3 paper = p.Around(probe.OnGlider(model), 2);
        EXPECT_TRUE(Coral(paper)) << name << ": the coral paper should be at the glider, is " << Describe(paper);
    }
}

TEST_F(FlightArtPictures, LowGliderCastsItsShadowOnTheMeadow) {
    const int view = ViewIndex("glider-behind");
    const Picture p = Shot(view);
    const Probe probe(Show::Views()[view]);
    const vec3 s = ShadowOnGround(Show::GliderPosition());
    // Meadow in the sun beside the shadow, nearer the camera and to the right of it.
    const vec3 lit(s.x + 10.0f, Show::GroundY(s.x + 10.0f, s.z - 4.0f), s.z - 4.0f);
    const vec3 shade = p.Around(probe.Screen(s), 3);
    const vec3 sunny = p.Around(probe.Screen(lit), 3);
    EXPECT_TRUE(Greenish(sunny)) << "the probe beside the shadow should be meadow, is " << Describe(sunny);
    EXPECT_LT(Luma(shade), 0.85f * Luma(sunny)) << "shadow " << Describe(shade) << " vs sunlit " << Describe(sunny);
    // Soft and bright: shade is tinted, never black.
    EXPECT_GT(Luma(shade), 40.0f) << "shadow too dark: " << Describe(shade);
}

TEST_F(FlightArtPictures, RivalGliderInItsSeatColour) {
    const int view = ViewIndex("rival");
    const Picture p = Shot(view);
    const Probe probe(Show::Views()[view]);
    const vec3 c = p.Around(probe.Screen(Show::RivalPosition(view * Show::SecondsPerView + Show::ShotAt)), 2);
    EXPECT_GT(c.b, c.r + 30.0f) << "the blue rival should be at the centre of the view, is " << Describe(c);
}

TEST_F(FlightArtPictures, ChaletWallShowsItsPlasterPrint) {
    const int view = ViewIndex("village");
    const Picture p = Shot(view);
    const Probe probe(Show::Views()[view]);
    const vec3 f = Show::FixtureCentre();
    // The front (camera-facing) gable wall, between its windows and its plinth.
    const vec3 c = p.Around(probe.Screen(f + vec3(-2.3f, 1.6f, -4.3f)), 2);
    EXPECT_GT(c.r, c.b + 15.0f) << "warm plaster expected, is " << Describe(c);
    EXPECT_GT(Luma(c), 120.0f) << "the plaster should be bright, is " << Describe(c);
}

TEST_F(FlightArtPictures, LookingUpShowsThePaintedSky) {
    const Picture p = Shot(ViewIndex("sky"));
    const vec3 upper = p.Mean(0, 0, Width, Height / 3);
    EXPECT_TRUE(SkyBlue(upper)) << "sky expected, is " << Describe(upper);
}

} // namespace
} // namespace Mavowing::Flight
