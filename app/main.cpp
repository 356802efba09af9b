// The desktop executable: parses the command line, starts the application and puts the first
// behaviour into the scene.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/EntryPoint.h"
#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/input/InputRecording.h"
#include "engine/demo/EngineDemo.h"
#include "engine/platform/DesktopPlatform.h"
#include "engine/platform/LinkHandoff.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Behaviour.h"
#include "startup/FlightLoading.h"
#include "startup/GameSwitches.h"

#ifndef MAVOWING_VERSION
#define MAVOWING_VERSION "0.0.0"
#endif

using namespace Mavowing::Engine;

namespace {

// The engine's switches, then the game's own.
std::string Usage() {
    std::string usage = CommandLine::Usage("mavowing") + "\nGame options:\n";
    for (const Mavowing::Flight::GameSwitch& s : Mavowing::Flight::GameSwitchTable) {
        std::string name = s.name;
        if (s.value) name = name.substr(0, name.find('=')) + " " + s.value; // "--seed N", as it is typed
        std::string line = "  " + name;
        line.resize(line.size() < 27 ? 27 : line.size() + 1, ' ');
        usage += line + s.help + "\n";
    }
    return usage;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine commandLine = CommandLine::Parse(argc, argv);
    if (!commandLine.ok) {
        std::fprintf(stderr, "mavowing: %s\n\n%s", commandLine.error.c_str(), Usage().c_str());
        return 2;
    }
    if (commandLine.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    // A mistyped switch is reported, but the game still starts without it.
    std::vector<const char*> gameSwitches;
    for (const Mavowing::Flight::GameSwitch& s : Mavowing::Flight::GameSwitchTable) gameSwitches.push_back(s.name);
    for (const std::string& unknown : commandLine.UnknownSwitches(gameSwitches))
        std::fprintf(stderr, "mavowing: unknown switch \"%s\" ignored (see --help)\n", unknown.c_str());
    if (commandLine.version) {
        std::printf("mavowing %s\n", MAVOWING_VERSION);
        return 0;
    }

    // The game's seed, record and replay switches: a replay brings its own fixed step, and a
    // replay that cannot be used stops the game here with a message.
    Mavowing::Flight::PracticeFlight::SeedSwitches seedSwitches;
    std::string switchError;
    if (!Mavowing::Flight::PracticeFlight::ReadSeedSwitches(commandLine.passthrough, seedSwitches, switchError)) {
        std::fprintf(stderr, "mavowing: %s\n", switchError.c_str());
        return 2;
    }
    if (!seedSwitches.replay.empty()) {
        InputRecording replay;
        if (!replay.Load(seedSwitches.replay, switchError)) {
            std::fprintf(stderr, "mavowing: %s\n", switchError.c_str());
            return 2;
        }
        if (commandLine.fixedStepHz <= 0.0) commandLine.fixedStepHz = replay.stepHz;
    }

    AppConfig config;
    config.title = "Mavowing";
    config.version = MAVOWING_VERSION;
    config.makeRenderer = [] { return std::make_unique<GlRenderBackend>(); };

    // The platform services outlive the application that uses them.
    DesktopPlatform platform(argc, argv);
    // An invite link for a game that is already running goes to it; this start ends there.
    const std::string link = platform.arguments.LaunchLink();
    if (!link.empty() && LinkHandoff::HandOff(link)) return 0;
    LinkHandoff handoff;
    if (!commandLine.headless) handoff.Listen();
    Application app(commandLine, config);
    // The flight resolves the quality switch and preference later; until then the window opens as
    // for auto, so a software renderer gets no multisampling it would only throw away.
    app.Quality().level = QualityLevel::Auto;
    platform.quit.handler = [&app] { app.Quit(0); };
    Platform::Install(platform.View());
    if (!app.Init()) return 1;
    // The engine's shaders are plain assets: registered the same way headless and on screen.
    BuiltinShaders::Register(Assets::Global());

    Scene& scene = app.CurrentScene();
    if (commandLine.Has(Mavowing::Flight::Switches::EngineDemo)) {
        scene.name = "Engine demo";
        scene.AddBehaviour(scene.CreateObject("Engine demo"), MakeEngineDemo());
    } else {
        // The loading screen, which composes the sounds and then builds the flight scene: its
        // art, then the controller (the game's own switches, such as "-mavo-course-preview",
        // reach it through the application's pass-through arguments).
        Mavowing::Flight::BuildLoadingScene(scene, Assets::Global());
    }
    return app.Run();
}
