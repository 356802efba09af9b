#pragma once
// The interface between the app and a renderer. The GL renderer (engine/render) draws the scene on
// the window's GL context; the null backend (headless runs and tests) draws nothing but walks the
// same cameras, hooks and counts, so everything above it runs unchanged.
//
// Per frame the app calls RenderFrame once, then (for screenshots) ReadPixels, then swaps the
// window. Cameras may render on request (Camera::RenderNow -> RenderCamera) from a camera's
// preRender hook during RenderFrame, or from game code.

#include <cstdint>
#include <vector>

#include "engine/scene/FrameStats.h"
#include "engine/scene/QualitySettings.h"

namespace Mavowing::Engine {

class Scene;
class Camera;
namespace Gui {
class DrawList;
}

// The GUI's share of a frame as the renderer interface sees it. The scene layer knows only its
// counts (what the null renderer adds to a frame's stats); a renderer that draws the GUI, and so
// knows the GUI layer, takes the draw list itself. Gui::DrawList is one.
class GuiSubmission {
public:
    virtual int DrawCallCount() const = 0;            // batches the GUI would draw
    virtual std::int64_t TriangleCount() const = 0;   // triangles in them
    virtual const Gui::DrawList& DrawListForRenderer() const = 0;

protected:
    ~GuiSubmission() = default;
};

struct RenderInit {
    int width = 1280;                 // drawable size in pixels
    int height = 720;
    bool gles = true;                 // the context is OpenGL ES 3.0 (false: desktop GL 3.3 core)
    int msaaSamples = 1;              // samples of the default framebuffer the window got
    void* (*getProcAddress)(const char* name) = nullptr; // GL entry points (SDL_GL_GetProcAddress)
    QualitySettings quality;          // initial quality
};

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // Sets up for the current context. False (with a log line saying why) when it cannot render.
    virtual bool Init(const RenderInit& init) = 0;
    virtual void Shutdown() {}
    virtual void ApplyQuality(const QualitySettings& quality) = 0;
    // The drawable was resized.
    virtual void Resize(int width, int height) = 0;

    // Renders every enabled camera of the scene (by depth; each camera's preRender first), then the
    // GUI draw list (if any) over the screen. Fills `stats` for this frame (cleared first).
    virtual void RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) = 0;
    // Renders one camera into its target now (render on request). Calls its preRender hook first.
    virtual bool RenderCamera(Camera& camera, Scene& scene) = 0;
    // The last rendered screen as RGBA8, rows from the top. False when nothing can be read.
    virtual bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;

    // The app's word that a frame is done: `now` on the steady clock in seconds, `busySeconds`
    // the frame's own work from its start to its swap (the pacing sleep left out). A renderer that
    // steers its render scale to hold the frame rate measures by it when it cannot time the GPU.
    virtual void FrameFinished(double now, double busySeconds) {
        (void)now;
        (void)busySeconds;
    }
    // The share of the screen's width and height the 3D scene is drawn at (1 without a scale).
    // Targets that follow the screen's pixels (the river mirror) size themselves by it.
    virtual float RenderScale() const { return 1.0f; }
    // Every how many frames a target that may show an older picture (the river mirror) is drawn
    // again: 1 unless the renderer has given up detail to hold the frame rate.
    virtual int TargetRefreshInterval() const { return 1; }

    virtual const char* Name() const = 0;
};

} // namespace Mavowing::Engine
