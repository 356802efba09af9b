#pragma once
// The game's flight scene in the real application on real GL offscreen (Mesa llvmpipe through
// SDL's offscreen driver), for the picture tests: a fresh home folder, a fixed step, no frame pacing.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "startup/FlightScene.h"

namespace Mavowing::Flight::Testing {

// Starts the application at width x height with `hz` frames a second of play (and any `extra`
// switches) and builds the flight scene; `home` receives the temporary home folder (the caller
// removes it). With `worldOnly` the interface is hidden, for pictures of the world alone. Fails
// the test (fatally) when GL does not start.
inline void StartFlightOnGl(int width, int height, double hz, std::string& home, std::unique_ptr<Engine::Application>& app,
                            PracticeFlight*& flight, const std::vector<std::string>& extra = {}, bool worldOnly = true) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char pattern[] = "/tmp/mavowing-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("MAVOWING_HOME", home.c_str(), 1);
    std::vector<std::string> args = {"--size", std::to_string(width) + "x" + std::to_string(height), "--fixed-step",
                                     std::to_string(hz)};
    args.insert(args.end(), extra.begin(), extra.end());
    Engine::CommandLine options = Engine::CommandLine::Parse(args);
    ASSERT_TRUE(options.ok) << options.error;
    Engine::AppConfig config;
    config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
    app = std::make_unique<Engine::Application>(options, config);
    app->Quality().targetFrameRate = 0;
    app->Quality().level = Engine::QualityLevel::Auto; // the window opens as the game's does
    ASSERT_TRUE(app->Init());
    ASSERT_STREQ(app->Renderer().Name(), "gl") << "the GL renderer did not start";
    Engine::BuiltinShaders::Register(Engine::Assets::Global());
    flight = BuildFlightScene(app->CurrentScene(), Engine::Assets::Global());
    ASSERT_NE(flight, nullptr);
    flight->interfaceHidden = worldOnly; // the HUD and cards have pictures of their own
}

// Ends the application and removes the home folder StartFlightOnGl made.
inline void StopFlightOnGl(std::unique_ptr<Engine::Application>& app, const std::string& home) {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

// While it lives, frames run the game but are not drawn: a test steps to the moment it pictures
// without paying for pictures nobody looks at (the next drawn frame shows that moment whole).
class Undrawn {
public:
    explicit Undrawn(Engine::Application& app) : app(app) { app.SetDrawing(false); }
    ~Undrawn() { app.SetDrawing(true); }
    Undrawn(const Undrawn&) = delete;
    Undrawn& operator=(const Undrawn&) = delete;

private:
    Engine::Application& app;
};

// `frames` frames, only the last of them drawn.
inline void FramesToPicture(Engine::Application& app, int frames) {
    {
        Undrawn quiet(app);
        for (int i = 1; i < frames; ++i) app.Frame();
    }
    if (frames > 0) app.Frame();
}

// Presses and lets go of a key, one frame each.
inline void PressKey(Engine::Application& app, Engine::Key key) {
    app.GetInput().InjectKey(key, true);
    app.Frame();
    app.GetInput().InjectKey(key, false);
    app.Frame();
}

} // namespace Mavowing::Flight::Testing
