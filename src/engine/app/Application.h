#pragma once
// The application: window, renderer, clocks, input and GUI, the current scene and the frame loop.
//
// It starts in a loading scene and can build the next scene (the flight scene) in the background
// step by step, with its progress readable from the loading scene; when the builder reports 1 the
// new scene replaces the old one at the end of that frame.
//
// One frame:
//   1. clocks advance (Time::Main())
//   2. platform events are pumped into Input (window resizes, focus and background handled here);
//      input injected since the last frame counts as this frame's too
//   3. Update, then LateUpdate of every behaviour; trails record their positions
//   4. the GUI passes: one per input event of the frame, then the repaint pass
//   5. render (every enabled camera, then the GUI draw list), screenshots due, swap
//   6. destroyed objects are removed; a finished background load switches scenes; Input's
//      per-frame state is reset for the next frame
//
// With --headless the window and renderer are the null ones and everything else is the same.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/CommandLine.h"
#include "engine/app/Time.h"
#include "engine/app/Window.h"
#include "engine/scene/FrameStats.h"
#include "engine/scene/QualitySettings.h"
#include "engine/scene/RenderBackend.h"
#include "engine/scene/Scene.h"

namespace Mavowing::Engine {

class Input;
class AudioDevice;
namespace Gui {
class Context;
class DisplayInsets;
}

struct AppConfig {
    std::string title = "Mavowing";
    std::string version = "0.0.0";
    int defaultWidth = 1280;   // window size when --size is not given
    int defaultHeight = 720;
    bool defaultFullscreen = false;
    // Makes the GL renderer (the app cannot name it: engine/render links the app, not the other
    // way round). Unset or returning null: no picture, the null renderer is used with a warning.
    std::function<std::unique_ptr<RenderBackend>()> makeRenderer;
    // The host paces the frames (a browser's animation frames): the loop never sleeps to the
    // target frame rate itself.
    bool hostPacesFrames = false;
};

class Application {
public:
    // Builds a scene step by step: each call does a slice of work and returns the progress 0..1;
    // 1 (or more) means the scene is complete.
    using SceneBuilder = std::function<float(Scene& scene)>;

    Application(CommandLine commandLine, AppConfig config);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The running application, or null.
    static Application* Current();
    // True on phones (touch controls, lower quality), false on the desktop.
    static constexpr bool IsMobilePlatform() {
#if defined(__ANDROID__)
        return true;
#else
        return false;
#endif
    }

    // Opens the window and renderer (null ones when headless or when the display fails) and makes
    // the loading scene. False when nothing can run.
    bool Init();
    // Runs frames until Quit, --quit-after or the window closes. Returns the exit code: the one
    // given to Quit, or ScreenshotFailedExitCode when it was 0 but a screenshot asked for on the
    // command line was not written or its time was never reached.
    int Run();
    static constexpr int ScreenshotFailedExitCode = 3;
    // One frame. False once the app should stop.
    bool Frame();
    // Off: frames still run the game and the GUI but are not drawn, swapped or screenshot, and
    // LastFrameStats keeps the last drawn frame's (a test stepping to the moment it pictures).
    void SetDrawing(bool on) { drawing = on; }
    void Quit(int exitCode = 0);
    bool QuitRequested() const { return quitRequested; }

    // ---- scenes -----------------------------------------------------------------------------------
    Scene& CurrentScene() { return *scene; }
    // Starts building a scene named `name` with `builder`, one call per frame after the frame's
    // behaviours ran. A load already in progress is replaced.
    void LoadSceneInBackground(std::string name, SceneBuilder builder);
    bool Loading() const { return static_cast<bool>(pendingBuilder); }
    float LoadProgress() const { return loadProgress; } // 0..1; 1 after the switch

    // ---- services -----------------------------------------------------------------------------------
    Time& Clock() { return Time::Main(); }
    // The live quality settings; changes reach the window and renderer at the next frame's start
    // (or at once with ApplyQuality). MSAA of the screen is fixed when the window opens.
    QualitySettings& Quality() { return quality; }
    void ApplyQuality();
    Input& GetInput() { return *input; }
    Gui::Context& GetGui() { return *gui; }
    AudioDevice& Audio() { return *audio; }
    Window& GetWindow() { return *window; }
    RenderBackend& Renderer() { return *renderer; }
    const FrameStats& LastFrameStats() const { return stats; }
    const CommandLine& Options() const { return options; }
    const std::vector<std::string>& Arguments() const { return options.passthrough; }
    bool Headless() const { return headless; }
    bool Paused() const { return backgrounded; }          // the app is in the background
    const AppConfig& Config() const { return config; }

    // Platform notifications (the SDL event pump calls these; Android bridges may too).
    void FocusLost();                   // input let go, behaviours get OnFocusLost
    void SetBackground(bool background); // audio paused, behaviours get OnApplicationPause

    // Writes the screen as PNG now (after a frame was rendered). False when it cannot.
    bool WriteScreenshot(const std::string& path);

private:
    void HandleEvent(const SDL_Event& event);
    void RunGuiPasses();
    void TakeDueScreenshots();
    bool ScreenshotDue() const;
    void StepBackgroundLoad();
    void PaceFrame(double frameStart);
    void UpdateTextInput();
    void Resize(int width, int height);

    CommandLine options;                       // parsed switches
    AppConfig config;
    bool headless = false;                     // null window and renderer
    bool drawing = true;                       // see SetDrawing
    std::uint64_t framesRun = 0;               // frames since Init, for --draw-every
    QualitySettings quality;                   // live settings
    QualitySettings appliedQuality;            // what the window and renderer last received
    std::unique_ptr<Window> window;            // never null after Init
    std::unique_ptr<RenderBackend> renderer;   // never null after Init
    std::unique_ptr<Input> input;              // never null
    std::unique_ptr<Gui::Context> gui;         // the GUI context and its draw list, never null
    std::unique_ptr<Gui::DisplayInsets> safeInsets; // --safe-area's fixed insets, when given
    std::unique_ptr<AudioDevice> audio;        // never null after Init (silent when headless)
    bool fieldKeyboardUp = false;              // the on-screen keyboard showed for the focused field
    std::unique_ptr<Scene> scene;              // the current scene, never null after Init
    std::unique_ptr<Scene> loadingInto;        // the scene being built in the background
    SceneBuilder pendingBuilder;               // set while a load is in progress
    float loadProgress = 0.0f;                 // 0..1 of the current or last load
    FrameStats stats;                          // of the last rendered frame
    std::vector<bool> screenshotTaken;         // per options.screenshots entry
    std::vector<std::uint8_t> pixels;          // screenshot scratch, kept
    bool quitRequested = false;
    bool screenshotFailed = false;             // one was not written, or its time never came
    int exitCode = 0;
    bool backgrounded = false;                 // paused by the platform
    bool initialised = false;
};

} // namespace Mavowing::Engine
