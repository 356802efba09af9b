/*
 * Runs the frame loop that ties the window, renderer, audio, input, GUI and scene together. Init
 * has to succeed before Frame does any work; Run calls it if needed, then repeats Frame until a
 * quit is requested. Each frame advances the clock, routes platform events through HandleEvent,
 * updates the scene, runs the GUI passes over that frame's input and draws if the frame is wanted.
 * Destroyed objects and background loading come after drawing, so a scene switch falls between two
 * frames. Quality edits are found by comparing the live settings with the last applied copy.
 */
#include "engine/app/Application.h"

#include <algorithm>
#include <cstdio>

#include <SDL.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "engine/app/SdlLogSink.h"
#include "engine/assets/AssetDirectory.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioDevice.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/scene/NullRenderBackend.h"

namespace Mavowing::Engine {

namespace {
// Set by the constructor. The destructor clears it only if it still points to the object being
// destroyed, so an older instance going away leaves a newer one registered.
Application* current = nullptr;

// The insets of --safe-area, fixed for the run.
class FixedInsets final : public Gui::DisplayInsets {
public:
    explicit FixedInsets(Gui::Insets value) : value_(value) {}
    Gui::Insets Current() const override { return value_; }

private:
    Gui::Insets value_;
};
// If the clock stands at 0.9999999999 after sixty steps of 1/60 s, a screenshot set for 1 s is
// still taken on that frame, not the next.
constexpr double TimeSlack = 1e-9; // seconds: a frame "at" a time includes rounding below this
} // namespace

Application* Application::Current() { return current; }

Application::Application(CommandLine commandLine, AppConfig appConfig)
    : options(std::move(commandLine)), config(std::move(appConfig)), input(std::make_unique<Input>()),
      gui(std::make_unique<Gui::Context>()) {
    headless = options.headless;
    // Flags and requests share their index, so the request list must not change during the run.
    screenshotTaken.assign(options.screenshots.size(), false);
    if (options.safeArea) {
        safeInsets = std::make_unique<FixedInsets>(
            Gui::Insets{static_cast<float>(options.safeLeft), static_cast<float>(options.safeTop),
                        static_cast<float>(options.safeRight), static_cast<float>(options.safeBottom)});
        // The screen gets a raw pointer; ownership stays with safeInsets.
        gui->GetScreen().SetInsetSource(safeInsets.get());
    }
    current = this;
}

Application::~Application() {
    // Scenes end (OnDestroy) while the renderer and window still exist.
    if (loadingInto) loadingInto->EndAll();
    loadingInto.reset();
    if (scene) scene->EndAll();
    scene.reset();
    // The renderer stops before the window closes, since it was started with the window's GL
    // function loader and may still need it to release its resources.
    if (renderer) renderer->Shutdown();
    renderer.reset();
    if (window) window->Close();
    window.reset();
    if (current == this) current = nullptr;
}

// A call after a successful one returns true and does nothing. The window comes first because the
// renderer needs its drawable size, sample count and function loader; the renderer comes before
// the scene, which keeps a pointer to it. On failure initialised stays false, so Frame refuses to
// run.
bool Application::Init() {
    if (initialised) return true;
    InstallSdlLogSink();

    std::string folder = AssetDirectory::Find();
    if (folder.empty()) Log::Warn("Assets: no assets folder found (set MAVOWING_ASSETS); text will be missing");
    Assets::Global().SetDirectory(folder);

    WindowSettings ws;
    ws.title = config.title;
    ws.width = options.width > 0 ? options.width : config.defaultWidth;
    ws.height = options.height > 0 ? options.height : config.defaultHeight;
    // Three states: -1 falls back to the config, while 0 and 1 override it, so --windowed beats a
    // fullscreen default.
    ws.fullscreen = options.fullscreen >= 0 ? options.fullscreen == 1 : config.defaultFullscreen;
    ws.msaaSamples = quality.msaaSamples;
    ws.multisampleOnSoftware = quality.level == QualityLevel::High;
    ws.vsync = quality.vsync;

    if (headless) {
        window = std::make_unique<NullWindow>();
    } else {
        window = MakeSdlWindow();
    }
    if (!window->Open(ws)) {
        Log::Warn("Application: the window could not open; run with --headless to play without a display");
        return false;
    }

    // Headless runs never call makeRenderer and get the null renderer without a warning.
    if (!headless && config.makeRenderer) renderer = config.makeRenderer();
    if (!renderer) {
        if (!headless) Log::Warn("Application: no GL renderer available; nothing will be drawn");
        renderer = std::make_unique<NullRenderBackend>();
    }
    RenderInit ri;
    // These values are read back from the open window, not from ws: the drawable size and sample
    // count can differ from what was requested, for example on a high-density display.
    ri.width = window->DrawableWidth();
    ri.height = window->DrawableHeight();
    ri.gles = window->Gles();
    ri.msaaSamples = window->MsaaSamples();
    ri.getProcAddress = window->ProcAddressLoader();
    ri.quality = quality;
    if (!renderer->Init(ri)) {
        Log::Warn("Application: the %s renderer could not start", renderer->Name());
        return false;
    }

    AudioDeviceOptions ao;
    ao.silent = headless;
    audio = std::make_unique<AudioDevice>(ao);

    if (!headless) gui->SetClipboardReader([] {
        std::string text;
        // SDL hands over an allocated string that must go back through SDL_free, so the text is
        // copied first. A null result gives an empty string.
        if (char* clip = SDL_GetClipboardText()) {
            text = clip;
            SDL_free(clip);
        }
        return text;
    });

    scene = std::make_unique<Scene>("Loading");
    scene->backend = renderer.get();
    // Needs the scene to exist already, because Resize also stores the size in it.
    Resize(window->DrawableWidth(), window->DrawableHeight());

    // The window and renderer have just started with these settings; recording that keeps the
    // first frame from applying them again.
    appliedQuality = quality;
    Time::Main().Reset(options.fixedStepHz);
    stats.Clear();
    initialised = true;
    return true;
}

void Application::Resize(int width, int height) {
    // A minimised window can report 0 by 0; the floor of 1 keeps zero out of anything that divides
    // by the size.
    width = std::max(width, 1);
    height = std::max(height, 1);
    input->SetScreenSize(width, height, window ? window->PointScale() : 1.0f);
    gui->GetScreen().SetSize(width, height);
    if (scene) {
        scene->screenWidth = width;
        scene->screenHeight = height;
    }
    // The scene being built copied its size when the load began, so it needs the new one too or it
    // would take over with the old.
    if (loadingInto) {
        loadingInto->screenWidth = width;
        loadingInto->screenHeight = height;
    }
    if (renderer) renderer->Resize(width, height);
}

void Application::ApplyQuality() {
    if (window && quality.vsync != appliedQuality.vsync) window->SetVsync(quality.vsync);
    if (renderer) renderer->ApplyQuality(quality);
    appliedQuality = quality;
}

// Only records the request: the frame in progress runs to its end before Frame returns false. If
// called twice, the later code wins.
void Application::Quit(int code) {
    quitRequested = true;
    exitCode = code;
}

void Application::LoadSceneInBackground(std::string sceneName, SceneBuilder builder) {
    // An unfinished scene is ended before it is replaced. The new builder is only stored here; its
    // first slice of work runs in StepBackgroundLoad.
    if (loadingInto) loadingInto->EndAll();
    loadingInto = std::make_unique<Scene>(std::move(sceneName));
    loadingInto->backend = renderer.get();
    loadingInto->screenWidth = scene ? scene->screenWidth : 1280;
    loadingInto->screenHeight = scene ? scene->screenHeight : 720;
    pendingBuilder = std::move(builder);
    loadProgress = 0.0f;
}

void Application::StepBackgroundLoad() {
    if (!pendingBuilder || !loadingInto) return;
    float p = pendingBuilder(*loadingInto);
    // The clamp affects only the reported progress, while the raw value decides completion: 1.2
    // shows as 1 and finishes the load, -0.1 shows as 0 and the load goes on.
    loadProgress = std::clamp(p, 0.0f, 1.0f);
    if (p < 1.0f) return;
    // The new scene is complete: the old one ends and the new one takes over from the next frame.
    pendingBuilder = nullptr;
    std::unique_ptr<Scene> old = std::move(scene);
    // The new scene is installed before the old one ends, so code run by EndAll that asks for
    // CurrentScene finds a live scene, not null.
    scene = std::move(loadingInto);
    if (old) old->EndAll();
    old.reset();
    Log::Info("Scene %s loaded", scene->name.c_str());
}

void Application::HandleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        Quit(0);
        return;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The size is asked of the window because the event carries window units, which need
            // not equal drawable pixels.
            Resize(window->DrawableWidth(), window->DrawableHeight());
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            FocusLost();
        }
        return;
    // SDL announces each change twice, before and after it happens; SetBackground ignores the
    // repeat.
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
        SetBackground(true);
        return;
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
        SetBackground(false);
        return;
    default:
        input->HandleEvent(e);
        return;
    }
}

void Application::FocusLost() {
    // Once focus is gone, the release of a held key may never arrive, and the key would seem stuck
    // down.
    input->ReleaseAll();
    if (scene) scene->FocusLost();
}

void Application::SetBackground(bool background) {
    if (background == backgrounded) return;
    backgrounded = background;
    if (background) {
        input->ReleaseAll();
        if (audio) audio->PauseAll();
    } else if (audio) {
        audio->ResumeAll();
    }
    if (scene) scene->ApplicationPause(background);
}

void Application::RunGuiPasses() {
    const float screenHeight = static_cast<float>(gui->GetScreen().Height());
    gui->SetTime(Time::Main().realtimeSinceStartup);
    // One pass per input event of this frame, then the repaint (the only pass that draws).
    for (const InputEvent& e : input->Events()) {
        gui->BeginPass(Gui::Event::FromInput(e, screenHeight));
        scene->OnGui();
        gui->EndPass();
    }
    glm::vec2 mouse = input->MousePosition();
    // Input counts y up from the bottom and the GUI down from the top: on a screen 720 high, mouse
    // y 100 becomes 620.
    gui->BeginPass(Gui::Event::Repaint({mouse.x, screenHeight - mouse.y}));
    scene->OnGui();
    gui->EndPass();
    UpdateTextInput();
}

void Application::UpdateTextInput() {
    // The focused field raises the platform's text input through the keyboard object, so what the
    // game asks of the keyboard (Visible) is what the player sees.
    const bool wants = gui->WantsTextInput();
    ScreenKeyboard& keyboard = input->Keyboard();
    int x = 0, y = 0, w = 0, h = 0;
    if (wants) {
        const Gui::Rect& r = gui->TextInputRect();
        // Turns pixels into window points: at a point scale of 2, a field at x 300 is reported at
        // 150. Without a window or a positive scale, 1 is used.
        const float scale = window && window->PointScale() > 0 ? window->PointScale() : 1.0f;
        x = static_cast<int>(r.x / scale);
        y = static_cast<int>(r.y / scale);
        w = static_cast<int>(r.width / scale);
        h = static_cast<int>(r.height / scale);
    }
    keyboard.FollowField(wants, x, y, w, h);
    // A phone keyboard the player put away lets go of the field, so the next tap on it raises the
    // keyboard again.
    if (!wants || !keyboard.Exists()) {
        fieldKeyboardUp = false;
    } else if (keyboard.Visible()) {
        fieldKeyboardUp = true;
    } else if (fieldKeyboardUp) {
        // Reached only when the keyboard was seen up for a field and is now hidden while the field
        // still wants it. A keyboard that has not appeared yet leaves the flag false and so keeps
        // the focus.
        fieldKeyboardUp = false;
        gui->FocusControl("");
        keyboard.FollowField(false, 0, 0, 0, 0);
    }
}

bool Application::WriteScreenshot(const std::string& path) {
    int w = 0, h = 0;
    // The picture is four bytes per pixel without row padding, so 1280x720 needs 3686400 bytes.
    // The buffer length is checked before the PNG writer reads it, and widened to size_t so the
    // product cannot overflow int.
    if (!renderer->ReadPixels(pixels, w, h) || w <= 0 || h <= 0 ||
        pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
        Log::Warn("Screenshot %s: the frame could not be read", path.c_str());
        return false;
    }
    if (!stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4)) {
        Log::Warn("Screenshot %s: the file could not be written", path.c_str());
        return false;
    }
    Log::Info("Screenshot %s (%dx%d) at %.3f s%s", path.c_str(), w, h, Time::Main().unscaledTime,
              headless ? " (headless: nothing is drawn, the picture is blank)" : "");
    return true;
}

// Lets Frame draw a frame that --draw-every would skip. The time test must match the one in
// TakeDueScreenshots.
bool Application::ScreenshotDue() const {
    const double now = Time::Main().unscaledTime;
    for (size_t i = 0; i < options.screenshots.size(); ++i)
        if (!screenshotTaken[i] && now + TimeSlack >= options.screenshots[i].seconds) return true;
    return false;
}

void Application::TakeDueScreenshots() {
    const double now = Time::Main().unscaledTime;
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        if (screenshotTaken[i] || now + TimeSlack < options.screenshots[i].seconds) continue;
        // Marked before writing, so a failed write is not retried on every later frame; the
        // failure only affects the exit code.
        screenshotTaken[i] = true;
        if (!WriteScreenshot(options.screenshots[i].path)) screenshotFailed = true;
    }
}

void Application::PaceFrame(double frameStart) {
    if (headless || config.hostPacesFrames || quality.vsync || quality.targetFrameRate <= 0) return;
    double budget = 1.0 / quality.targetFrameRate;
    double spent = Time::Counter() - frameStart;
    // At 60 frames per second the budget is 16.67 ms; after 10 ms of work, 6.67 is cut to a 6 ms
    // delay. Rounding down avoids asking for more than is left.
    if (spent < budget) SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0));
}

bool Application::Frame() {
    if (!initialised || quitRequested) return false;
    const double frameStart = Time::Counter();
    Time& clock = Time::Main();
    clock.BeginFrame();
    if (!(quality == appliedQuality)) ApplyQuality();

    window->PumpEvents([this](const SDL_Event& e) { HandleEvent(e); });
    audio->Update(clock.unscaledDeltaTime);

    scene->Update();
    scene->LateUpdate();
    scene->time = static_cast<float>(clock.time);
    // Runs after LateUpdate, so trails record where objects ended up this frame.
    scene->RecordTrails(scene->time);
    RunGuiPasses();

    ++framesRun;
    // With --draw-every 10, frames 10, 20 and 30 are drawn, plus those with a screenshot due.
    if (drawing && (options.drawEvery <= 1 || framesRun % options.drawEvery == 0 || ScreenshotDue())) {
        renderer->RenderFrame(*scene, &gui->Draws(), stats);
        // Taken before the swap, after which the contents of a back buffer are no longer
        // guaranteed.
        TakeDueScreenshots();
        window->Swap();
    }

    scene->FlushDestroyed();
    StepBackgroundLoad();
    // This frame's presses become history now, so that input injected between frames (tests,
    // platform bridges) belongs to the next frame, as pumped events do.
    input->BeginFrame();

    // Passing exitCode back keeps a code set earlier in the frame. The check follows drawing, so a
    // screenshot due at the same second as --quit-after is still taken.
    if (options.quitAfter >= 0.0 && clock.unscaledTime + TimeSlack >= options.quitAfter) Quit(exitCode);
    PaceFrame(frameStart);
    return !quitRequested;
}

int Application::Run() {
    if (!initialised && !Init()) return 1;
    while (Frame()) {
    }
    // Screenshots asked for after the last frame cannot be taken: say so rather than stay silent,
    // and let a scripted capture see the failure in the exit code.
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        if (!screenshotTaken[i]) {
            Log::Warn("Screenshot %s: the run ended before %.3f s", options.screenshots[i].path.c_str(),
                      options.screenshots[i].seconds);
            screenshotFailed = true;
        }
    }
    // A non-zero code given to Quit takes priority over the screenshot failure.
    if (screenshotFailed && exitCode == 0) return ScreenshotFailedExitCode;
    return exitCode;
}

} // namespace Mavowing::Engine
