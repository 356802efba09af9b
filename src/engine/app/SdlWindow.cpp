// The SDL window and its GL context: OpenGL ES 3.0 first (the same API as on phones), desktop
// GL 3.3 core when the system offers no ES; multisampling asked for and dropped when refused.

#include <SDL.h>

#include "engine/app/Window.h"
#include "engine/log/Log.h"
#include "engine/scene/QualitySettings.h"

namespace Mavowing::Engine {

namespace {

// Gives SDL's lookup the exact signature of GlLoader, so its address can be handed out as one.
void* LoadGl(const char* name) { return SDL_GL_GetProcAddress(name); }

// One SDL window with one GL context. Open tries the context kinds in turn through TryOpen, and
// Close undoes it. Between calls, window and context are either both set or both null. The size
// fields are a cache that ReadSize refreshes, so the getters do not ask SDL.
class SdlWindow final : public Window {
public:
    // Close tests each handle and the started flag, so running it again after an explicit Close
    // does nothing more.
    ~SdlWindow() override { Close(); }

    bool Open(const WindowSettings& settings) override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
            // A machine without a game controller subsystem can still show a window.
            if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
                Log::Warn("Window: SDL video could not start: %s", SDL_GetError());
                return false;
            }
        }
        // Set before any window is tried, so that Close shuts SDL's subsystems down even when no
        // context can be made.
        sdlStarted = true;
        struct Attempt {
            bool es;
            int samples;
        };
        const int samples = settings.msaaSamples > 1 ? settings.msaaSamples : 1;
        // Each context kind is tried with the asked sample count and then with one. For
        // msaaSamples 4 the order is ES with 4, ES with 1, core with 4, core with 1; the odd
        // indices are the single-sample retries.
        const Attempt attempts[] = {{true, samples}, {true, 1}, {false, samples}, {false, 1}};
        for (size_t i = 0; i < 4; ++i) {
            const Attempt& a = attempts[i];
            if (i % 2 == 1 && samples == 1) continue; // without multisampling it is the same attempt
            if (TryOpen(settings, a.es, a.samples)) {
                // The renderer's name can be read only once a context is current, so the window
                // has to be opened before this can be decided. A single-sample attempt is kept
                // even on a software renderer, as there is nothing left to drop.
                if (a.samples > 1 && !settings.multisampleOnSoftware && DrawsInSoftware()) {
                    // The next attempt is the same context kind with one sample.
                    CloseWindow();
                    continue;
                }
                gles = a.es;
                msaa = a.samples;
                Log::Info("Window: %dx%d, %s context, %d sample(s), driver %s", DrawableWidth(), DrawableHeight(),
                          gles ? "OpenGL ES 3.0" : "OpenGL 3.3 core", msaa, SDL_GetCurrentVideoDriver());
                SetVsync(settings.vsync);
                return true;
            }
        }
        Log::Warn("Window: no OpenGL ES 3.0 or OpenGL 3.3 context: %s", SDL_GetError());
        // Comes after the warning, since shutting SDL down may replace the error text.
        Close();
        return false;
    }

    void Close() override {
        // The context and window must go before the video subsystem they depend on.
        CloseWindow();
        if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        sdlStarted = false;
    }

    void PumpEvents(const std::function<void(const SDL_Event&)>& sink) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // The cached size is refreshed before the sink sees the event, so a handler that asks
            // for DrawableWidth() gets the new value.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) ReadSize();
            sink(e);
        }
    }

    void Swap() override {
        if (window) SDL_GL_SwapWindow(window);
    }

    int DrawableWidth() const override { return width; }
    int DrawableHeight() const override { return height; }
    float PointScale() const override { return pointScale; }

    bool SetFullscreen(bool on) override {
        if (!window) return false;
        // A flag of 0 means windowed; SDL returns 0 on success.
        if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            Log::Warn("Window: fullscreen %s refused: %s", on ? "on" : "off", SDL_GetError());
            return false;
        }
        // Changed only after SDL has agreed, so a refusal leaves Fullscreen() with its old answer.
        fullscreen = on;
        ReadSize();
        return true;
    }
    bool Fullscreen() const override { return fullscreen; }

    bool SetSize(int w, int h) override {
        // Sizes below 1 are refused here, whereas the null window raises them to 1.
        if (!window || w < 1 || h < 1) return false;
        SDL_SetWindowSize(window, w, h);
        // On a high-DPI display the drawable can have more pixels than the size just asked for, so
        // it is read back rather than copied from w and h.
        ReadSize();
        return true;
    }

    void SetVsync(bool on) override {
        // The swap interval belongs to the current context, so without one nothing is done. Only a
        // refusal to turn it on is logged.
        if (context && SDL_GL_SetSwapInterval(on ? 1 : 0) != 0 && on)
            Log::Warn("Window: vertical sync refused: %s", SDL_GetError());
    }

    bool HasGlContext() const override { return context != nullptr; }
    bool Gles() const override { return gles; }
    int MsaaSamples() const override { return msaa; }
    GlLoader ProcAddressLoader() const override { return &LoadGl; }

private:
    // Makes a window with a current context, or leaves both handles null so that Open can go
    // straight to the next attempt. An earlier window must be closed first, because the handles
    // are overwritten.
    bool TryOpen(const WindowSettings& s, bool es, int samples) {
        // SDL keeps these attributes globally and uses them when it creates the window and
        // context, so they must be set before both. The reset clears what an earlier attempt left
        // behind.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
        if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width, s.height, flags);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        if (!context) {
            SDL_DestroyWindow(window);
            window = nullptr;
            return false;
        }
        SDL_GL_MakeCurrent(window, context);
        fullscreen = s.fullscreen;
        ReadSize();
        return true;
    }

    void CloseWindow() {
        // The context is deleted before the window it was made for. Clearing both handles lets a
        // second call pass through without effect.
        if (context) SDL_GL_DeleteContext(context);
        context = nullptr;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
    }

    // The current context's renderer draws on the CPU.
    static bool DrawsInSoftware() {
        using GetString = const unsigned char* (*)(unsigned int);
        // Looked up at run time through SDL, so a context must be current when this is called.
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        // A missing function or name counts as not software, so the multisampled context is kept.
        if (getString == nullptr) return false;
        const unsigned char* name = getString(0x1F01); // GL_RENDERER
        return name != nullptr && IsSoftwareRendererName(reinterpret_cast<const char*>(name));
    }

    void ReadSize() {
        if (!window) return;
        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(window, &pw, &ph);
        SDL_GetWindowSize(window, &ww, &wh);
        // Raised to at least 1, so the size getters never return 0.
        width = pw > 0 ? pw : 1;
        height = ph > 0 ? ph : 1;
        // A drawable 2560 pixels wide in a window 1280 points wide gives 2.0. A window width of 0
        // gives 1.0 instead of a division by zero.
        pointScale = ww > 0 ? float(width) / float(ww) : 1.0f;
    }

    SDL_Window* window = nullptr;    // null until opened
    SDL_GLContext context = nullptr; // current on the main thread
    bool sdlStarted = false;         // our SDL subsystems are initialised
    bool gles = true;                // the context is OpenGL ES
    int msaa = 1;                    // samples of the default framebuffer
    bool fullscreen = false;
    int width = 1;                   // drawable pixels
    int height = 1;
    float pointScale = 1.0f;         // drawable pixels per window point
};

} // namespace

std::unique_ptr<Window> MakeSdlWindow() { return std::make_unique<SdlWindow>(); }

} // namespace Mavowing::Engine
