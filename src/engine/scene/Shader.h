#pragma once
// A shader asset: GLSL ES 3.00 vertex and fragment source plus the fixed-function state it draws
// with. Registered by name in the Assets registry; materials are made from it.
//
// Sources start with "#version 300 es" (the renderer swaps the header when it runs on a desktop
// core-profile context). Vertex inputs, the engine's built-in uniforms and how material properties
// bind to uniforms and samplers by name are the renderer's contract (engine/render).

#include <cstdint>
#include <string>

namespace Mavowing::Engine {

// Draw order buckets: opaque objects first (front to back), then transparent (back to front).
namespace RenderQueue {
constexpr int Background = 1000;
constexpr int Opaque = 2000;
constexpr int Transparent = 3000;
constexpr int Overlay = 4000;
} // namespace RenderQueue

enum class BlendMode : std::uint8_t {
    Off,           // replace
    Alpha,         // src * a + dst * (1 - a)
    Premultiplied, // src + dst * (1 - a)
    Additive,      // src * a + dst
};

enum class CullMode : std::uint8_t { Back, Front, Off };

enum class DepthTest : std::uint8_t { LessEqual, Always };

struct Shader {
    std::string name;                   // registry name, e.g. "Mavowing/LitVertexColor"
    std::string vertexSource;           // GLSL ES 3.00
    std::string fragmentSource;         // GLSL ES 3.00
    int renderQueue = RenderQueue::Opaque; // default queue of materials made from it
    BlendMode blend = BlendMode::Off;
    CullMode cull = CullMode::Back;     // faces turned away from the camera are culled
    bool depthWrite = true;
    DepthTest depthTest = DepthTest::LessEqual;
    bool castsShadows = true;           // drawn into the sun's shadow map (when the renderer allows)
};

} // namespace Mavowing::Engine
