#pragma once
// The switches every build of the app understands. Anything else is passed through, in order, to
// the game (Application::Arguments()), which has switches of its own.
//
//   --help, -h                    print the usage and exit
//   --version                     print the version and exit
//   --windowed / --fullscreen     window mode (the last one given wins)
//   --size WxH                    window size in pixels (also --size=WxH)
//   --headless                    null renderer and window: the same code without a display
//   --screenshot PATH@SECONDS     write a PNG after the frame at that time is rendered (repeatable)
//   --quit-after SECONDS          quit after the frame at that time
//   --fixed-step HZ               every frame advances every clock by exactly 1/HZ (1 to 10000)
//   --safe-area L,T,R,B           pixel insets of the safe area, as a phone's notch would make
//   --draw-every N                draw one frame in N (the others run the game unseen; screenshots
//                                 are drawn all the same): long scripted runs on a slow renderer
//
// Values may also be given as --switch=value; a switch that takes no value refuses one
// ("--headless=1" is an error, so a mistyped switch never silently opens a window).

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Mavowing::Engine {

struct ScreenshotRequest {
    std::string path;     // PNG file to write
    double seconds = 0.0; // game time (unscaled time since start) at which to take it
};

struct CommandLine {
    bool ok = true;                 // false: `error` says which switch was wrong
    std::string error;              // message for the user
    bool help = false;
    bool version = false;
    bool headless = false;
    int fullscreen = -1;            // -1 = not given, 0 = windowed, 1 = fullscreen
    int width = 0;                  // pixels; 0 = not given
    int height = 0;
    std::vector<ScreenshotRequest> screenshots; // in the order given
    double quitAfter = -1.0;        // seconds; < 0 = run until closed
    double fixedStepHz = 0.0;       // 0 = wall clock
    int drawEvery = 1;              // draw one frame in this many (1 = every frame)
    bool safeArea = false;          // --safe-area given: the insets below replace the platform's
    int safeLeft = 0, safeTop = 0, safeRight = 0, safeBottom = 0; // pixels
    std::vector<std::string> passthrough; // everything else, in order, for the game
    size_t switchesChecked = std::string::npos; // passthrough entries before a lone "--"

    static constexpr double MinFixedStepHz = 1.0;
    static constexpr double MaxFixedStepHz = 10000.0;
    static constexpr int MaxDrawEvery = 1000;

    static CommandLine Parse(int argc, const char* const* argv); // argv[0] is skipped
    static CommandLine Parse(const std::vector<std::string>& args); // without the program name
    static std::string Usage(const std::string& program);
    bool Has(const std::string& gameSwitch) const; // a pass-through argument equals it
    // Pass-through arguments before any lone "--" that look like switches (start with '-') but are
    // none of gameSwitches, for a warning: the game still starts. A flag matches whole; a name
    // ending in '=' ("--room-host=") takes a value, after '=' or as the next argument.
    std::vector<std::string> UnknownSwitches(std::span<const char* const> gameSwitches) const;
};

} // namespace Mavowing::Engine
