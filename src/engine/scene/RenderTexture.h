#pragma once
// Render targets for cameras (the river mirror, the demo's mirror quad).

#include <cstdint>
#include <string>

#include "engine/scene/Texture.h"

namespace Mavowing::Engine {

// A colour (and optionally depth) target a camera renders into, sampled by materials afterwards.
// The renderer makes the GPU objects on first use and again whenever the version changes.
class RenderTexture {
public:
    RenderTexture(int width, int height, int depthBits = 16);

    std::string name;                          // for logs
    FilterMode filter = FilterMode::Bilinear;  // sampling of the colour
    WrapMode wrap = WrapMode::Clamp;
    int depthBits = 16;                        // 0 (no depth buffer), 16 or 24
    int msaaSamples = 1;                       // 1 = none; resolved before sampling

    int Width() const { return width; }
    int Height() const { return height; }
    void Resize(int newWidth, int newHeight);  // sizes below 1 become 1
    // Frees the GPU objects (the renderer drops them the next time it sees the new version).
    void Release() { ++version; released = true; }
    bool Released() const { return released; }
    void Create() { if (released) { released = false; ++version; } }

    std::uint64_t Version() const { return version; }
    std::uint64_t Id() const { return id; }

private:
    int width;                 // texels, >= 1
    int height;                // texels, >= 1
    bool released = false;     // Release() called and not created again
    std::uint64_t id;          // process-unique
    std::uint64_t version = 1; // bumped on resize, release and re-create
};

} // namespace Mavowing::Engine
