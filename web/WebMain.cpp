// The browser's entry point: the same start as the desktop's (switches, platform, the loading
// scene), then the page's animation frames drive the application's frames. The page turns its
// address (?seed=7&fixedStep=60) into these switches.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/app/EntryPoint.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/platform/WebPlatform.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/store/WebStore.h"
#include "startup/FlightLoading.h"

#ifndef MAVOWING_VERSION
#define MAVOWING_VERSION "0.0.0"
#endif

using namespace Mavowing::Engine;

namespace {

// Live for the whole page: main returns at once and the frames run from the browser's loop.
struct Game {
    std::unique_ptr<WebPlatform> platform;
    std::unique_ptr<Application> app;
};
Game* game = nullptr;

// Tells the page what stopped the game, so it can show it rather than a still canvas.
void ShowStop(const char* message) {
    EM_ASM({
        if (typeof window !== "undefined" && window.mavowingPage) window.mavowingPage.stopped(UTF8ToString($0));
    }, message);
}

void Frame() {
    if (game->app->Frame()) return;
    emscripten_cancel_main_loop();
    Log::Info("Application: the game ended (code %d)", game->app->Run());
    ShowStop("게임이 끝났습니다");
}

// Appends text as a JSON string: quotes, backslashes and control bytes escaped, UTF-8 as it is.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += '"';
}

} // namespace

// What the last repaint showed, for the page's checks (the game draws into a WebGL canvas, so its
// texts are not in the page): the screen's size and every drawn text with its box (screen pixels
// from the top left), pixel size, weight and colour, as JSON. Built only when asked, on the page's
// main thread between two frames; the game itself never calls it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mavowing_shown_texts() {
    static std::string json;
    json.clear();
    if (game == nullptr || !game->app) return "{}";
    const Gui::Context& gui = game->app->GetGui();
    char number[160];
    std::snprintf(number, sizeof number, "{\"width\":%d,\"height\":%d,\"texts\":[", gui.GetScreen().Width(),
                  gui.GetScreen().Height());
    json += number;
    bool first = true;
    for (const Gui::DrawnText& t : gui.Texts()) {
        if (!first) json += ',';
        first = false;
        json += "{\"text\":";
        AppendJsonString(json, t.text);
        std::snprintf(number, sizeof number,
                      ",\"box\":[%.1f,%.1f,%.1f,%.1f],\"size\":%d,\"bold\":%s,\"color\":[%.4f,%.4f,%.4f,%.4f]}",
                      t.box.x, t.box.y, t.box.width, t.box.height, t.size, t.bold ? "true" : "false", t.color.r,
                      t.color.g, t.color.b, t.color.a);
        json += number;
    }
    json += "]}";
    return json.c_str();
}

int main(int argc, char** argv) {
    CommandLine commandLine = CommandLine::Parse(argc, argv);
    if (!commandLine.ok) {
        std::fprintf(stderr, "mavowing: %s\n", commandLine.error.c_str());
        ShowStop(commandLine.error.c_str());
        return 2;
    }
    Mavowing::Flight::PracticeFlight::SeedSwitches seedSwitches;
    std::string switchError;
    if (!Mavowing::Flight::PracticeFlight::ReadSeedSwitches(commandLine.passthrough, seedSwitches, switchError)) {
        std::fprintf(stderr, "mavowing: %s\n", switchError.c_str());
        ShowStop(switchError.c_str());
        return 2;
    }

    AppConfig config;
    config.title = "Mavowing";
    config.version = MAVOWING_VERSION;
    config.makeRenderer = [] { return std::make_unique<GlRenderBackend>(); };
    config.hostPacesFrames = true;
    config.phoneQuality = true; // a browser may well be a phone's: its mirror, valley and quality

    game = new Game;
    game->platform = std::make_unique<WebPlatform>(argc, argv);
    WebStore::Install();
    game->app = std::make_unique<Application>(commandLine, config);
    Application& app = *game->app;
    app.Quality().level = QualityLevel::Auto;
    game->platform->quit.handler = [&app] { app.Quit(0); };
    // A hidden page is the game sent to the background: the input is let go, a flying run is
    // suspended (as losing the focus does) and the sound pauses until the page shows again.
    game->platform->WatchVisibility([&app](bool hidden) {
        if (hidden) app.FocusLost();
        app.SetBackground(hidden);
    });
    Platform::Install(game->platform->View());
    if (!app.Init()) {
        ShowStop("WebGL 2를 열 수 없습니다");
        return 1;
    }
    BuiltinShaders::Register(Assets::Global());
    Mavowing::Flight::BuildLoadingScene(app.CurrentScene(), Assets::Global());

    // The browser paces the frames (one per display refresh): a page never sleeps on its main thread.
    emscripten_set_main_loop(Frame, 0, 0);
    return 0;
}
