#pragma once
// The app's window: the real one (SDL2 with an OpenGL ES 3.0 context, desktop GL 3.3 core as the
// fallback) and the null one of headless runs and tests (no display, no events, a pretend size).

#include <functional>
#include <memory>
#include <string>

union SDL_Event;

namespace Mavowing::Engine {

// Looks up a GL entry point by name (SDL_GL_GetProcAddress).
using GlLoader = void* (*)(const char* name);

struct WindowSettings {
    std::string title = "Mavowing";
    int width = 1280;         // window size in pixels (windowed)
    int height = 720;
    bool fullscreen = false;  // desktop-sized borderless fullscreen
    bool resizable = true;
    int msaaSamples = 4;      // asked of the default framebuffer; 1 = none (dropped when refused)
    // False: a context that turns out to draw on the CPU is opened again without multisampling
    // (the renderer smooths edges itself there, or multisamples off screen when asked to).
    bool multisampleOnSoftware = true;
    bool vsync = false;
};

class Window {
public:
    virtual ~Window() = default;

    // Opens the window and makes its GL context current. False with a log line when it cannot.
    virtual bool Open(const WindowSettings& settings) = 0;
    virtual void Close() = 0;
    // Hands every pending platform event to `sink`; the window itself reacts to resizes first.
    virtual void PumpEvents(const std::function<void(const SDL_Event&)>& sink) = 0;
    virtual void Swap() = 0;

    virtual int DrawableWidth() const = 0;  // pixels of the GL drawable
    virtual int DrawableHeight() const = 0;
    virtual float PointScale() const = 0;   // drawable pixels per window point (high DPI)
    virtual bool SetFullscreen(bool on) = 0;
    virtual bool Fullscreen() const = 0;
    virtual bool SetSize(int width, int height) = 0;
    virtual void SetVsync(bool on) = 0;

    // What the renderer needs to know about the context.
    virtual bool HasGlContext() const = 0;
    virtual bool Gles() const = 0;          // OpenGL ES (true) or desktop core profile
    virtual int MsaaSamples() const = 0;    // samples the default framebuffer got
    virtual GlLoader ProcAddressLoader() const = 0;
};

// The headless window: opens at the asked size, has no context and no events.
class NullWindow final : public Window {
public:
    bool Open(const WindowSettings& settings) override;
    void Close() override {}
    void PumpEvents(const std::function<void(const SDL_Event&)>&) override {}
    void Swap() override {}
    int DrawableWidth() const override { return width; }
    int DrawableHeight() const override { return height; }
    float PointScale() const override { return 1.0f; }
    bool SetFullscreen(bool on) override { fullscreen = on; return true; }
    bool Fullscreen() const override { return fullscreen; }
    bool SetSize(int w, int h) override;
    void SetVsync(bool) override {}
    bool HasGlContext() const override { return false; }
    bool Gles() const override { return true; }
    int MsaaSamples() const override { return 1; }
    GlLoader ProcAddressLoader() const override { return nullptr; }

private:
    int width = 1280;        // pixels
    int height = 720;
    bool fullscreen = false;
};

// The SDL window with its GL context.
std::unique_ptr<Window> MakeSdlWindow();

} // namespace Mavowing::Engine
