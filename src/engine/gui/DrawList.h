#pragma once
// The GUI's draw list: every quad the repaint pass emits, in screen pixels, batched into draw
// commands. The renderer uploads Vertices() and Indices() once per frame and issues one indexed draw
// per command; tests read the same arrays.
//
// Coordinates are pixels from the top-left corner of the screen (the GUI's own frame). Each vertex
// also carries what the fragment shader needs to round the quad's corners: the vertex's position in
// the quad's own frame (pixels, relative to the quad's centre, before any rotation of the GUI
// matrix), the quad's half size and its corner radius. The shader computes the rounded-box distance
// from those three and fades the edge over about one pixel; a radius of 0 leaves a plain quad.
//
// Batching: quads go into the current command while the texture, the clip rectangle and the blend
// state stay the same; any change opens a new command. Capacities are fixed and reserved at
// construction; when a frame fills them, further quads are dropped and one warning is logged.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/scene/Color.h"
#include "engine/scene/RenderBackend.h"

namespace Mavowing::Engine {
class Texture; // CPU RGBA8 pixels with a version counter (engine/scene/Texture.h)
}

namespace Mavowing::Engine::Gui {

// An 8-bit RGBA colour, laid out r, g, b, a in memory (GL: 4 x GL_UNSIGNED_BYTE, normalised).
using Color8 = Engine::Color32;

struct Vertex {
    glm::vec2 position; // pixels from the top-left of the screen, after the GUI matrix
    glm::vec2 uv;       // texture coordinates, (0,0) top-left of the texture
    Color8 color;       // tint, already multiplied by the GUI colour
    glm::vec2 local;    // pixels from the quad's centre in the quad's own (unrotated) frame
    glm::vec2 halfSize; // the quad's half width and half height in pixels
    float radius;       // corner radius in pixels, 0 = square corners; at most min(halfSize)
};

// A rectangle in screen pixels, origin top-left.
struct ClipRect {
    float x = 0, y = 0;          // top-left corner, pixels
    float width = 0, height = 0; // pixels; >= 0
    friend bool operator==(const ClipRect&, const ClipRect&) = default;
};

enum class Blend : std::uint8_t {
    Alpha,    // straight alpha: src * a + dst * (1 - a)
    Additive, // src * a + dst
};

struct DrawCommand {
    const Texture* texture = nullptr; // nullptr = the renderer's 1x1 white texture
    bool clipped = false;             // false: no scissor (the whole screen)
    ClipRect clip;                    // scissor rectangle in pixels, used when clipped
    Blend blend = Blend::Alpha;       // blend state of the batch
    std::uint32_t firstIndex = 0;     // offset into Indices()
    std::uint32_t indexCount = 0;     // six per quad
};

class DrawList final : public GuiSubmission {
public:
    static constexpr int MaxQuads = 16384;   // quads per frame; 4 vertices and 6 indices each
    static constexpr int MaxCommands = 2048; // batches per frame
    static_assert(MaxQuads * 4 <= 65536, "16-bit indices address every vertex");

    DrawList();

    // Empties the list for a new frame; keeps every buffer's capacity.
    void Clear();

    // State of the quads added next. Changing it only opens a new command when a quad arrives.
    void SetClip(const ClipRect& clip); // scissor to this rectangle (pixels, top-left origin)
    void ClearClip();                   // no scissor
    bool Clipped() const { return clipped_; }
    const ClipRect& Clip() const { return clip_; }
    void SetBlend(Blend blend) { blend_ = blend; }
    Blend CurrentBlend() const { return blend_; }

    // Adds one quad. corners: top-left, top-right, bottom-right, bottom-left of the quad in screen
    // pixels (already transformed); uvs in the same order. halfSize is the quad's half size in its
    // own frame (pixels), radius its corner radius in pixels (clamped to the half size).
    // Returns false when the quad was dropped because a capacity is full.
    bool AddQuad(const Texture* texture, const glm::vec2 corners[4], const glm::vec2 uvs[4], Color8 color,
                 glm::vec2 halfSize, float radius);

    // An axis-aligned quad: the rectangle (x, y, w, h) in pixels with uvs from uv0 (top-left) to
    // uv1 (bottom-right).
    bool AddRect(const Texture* texture, float x, float y, float w, float h, glm::vec2 uv0, glm::vec2 uv1,
                 Color8 color, float radius = 0.0f);

    // Multiplies the uvs of every vertex drawn with texture by factor (the glyph atlas grew, so
    // the texture coordinates of glyphs already in the list shrink to address the same texels).
    void ScaleUVs(const Texture* texture, glm::vec2 factor);

    const std::vector<Vertex>& Vertices() const { return vertices_; }
    const std::vector<std::uint16_t>& Indices() const { return indices_; }
    const std::vector<DrawCommand>& Commands() const { return commands_; }
    int QuadCount() const { return static_cast<int>(vertices_.size() / 4); }
    int DroppedQuads() const { return dropped_; } // quads refused since the last Clear

    // What the renderer interface reads of the list.
    int DrawCallCount() const override { return static_cast<int>(commands_.size()); }
    std::int64_t TriangleCount() const override { return static_cast<std::int64_t>(indices_.size() / 3); }
    const DrawList& DrawListForRenderer() const override { return *this; }

private:
    std::vector<Vertex> vertices_;       // 4 per quad; capacity MaxQuads * 4
    std::vector<std::uint16_t> indices_; // 6 per quad; capacity MaxQuads * 6
    std::vector<DrawCommand> commands_;  // capacity MaxCommands
    bool clipped_ = false;               // the state quads are added with
    ClipRect clip_;                      // valid when clipped_
    Blend blend_ = Blend::Alpha;
    int dropped_ = 0;                    // quads refused this frame
    bool warned_ = false;                // the overflow warning was logged (once per list)
};

} // namespace Mavowing::Engine::Gui
