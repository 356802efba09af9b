#pragma once
// Reads a text back from the GUI's draw list: whether it was drawn in the last repaint, where (in
// screen pixels) and in which colour. The GUI draws each visible glyph as one quad of the glyph
// atlas, so a text is found as a run of consecutive atlas quads whose bitmaps are its glyphs and
// whose pen positions follow the font's advances and kerning; spaces draw nothing but move the
// pen, so "A  ·  B" and "A · B" are told apart by where the glyphs after them stand.

#include <cmath>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "engine/gui/Context.h"
#include "engine/text/Font.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Flight::Testing {

struct DrawnText {
    bool found = false;
    glm::vec2 min{0.0f}, max{0.0f}; // the box of its glyph quads, pixels from the top left
    Engine::Color32 colour{};       // the first glyph's tint
    glm::vec2 Center() const { return (min + max) * 0.5f; }
};

// `pixels` is the drawn pixel size (a label of layout size s under scale k uses round(k * s)).
inline DrawnText FindDrawnText(Engine::Gui::Context& gui, const Engine::Text::Font& font, int pixels, bool bold,
                               std::string_view text) {
    DrawnText result;
    Engine::Text::GlyphAtlas& atlas = gui.Atlas();
    // The glyphs that leave a quad, with the pen offset of each bitmap's corner from the first.
    struct Expected {
        const Engine::Text::Glyph* glyph;
        glm::vec2 at;
    };
    std::vector<Expected> expected;
    float pen = 0.0f;
    const Engine::Text::Glyph* previous = nullptr;
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length) {
        const Engine::Text::Glyph* g = atlas.Find(font, pixels, bold, Engine::Utf8::Decode(text, i, length));
        if (g == nullptr) continue;
        if (previous != nullptr) pen += atlas.Kerning(font, pixels, bold, *previous, *g);
        previous = g;
        if (g->width > 0) expected.push_back({g, {pen + g->left, -g->top}});
        pen += g->advance;
    }
    if (expected.empty()) return result;

    const Engine::Gui::DrawList& draws = gui.Draws();
    const auto& v = draws.Vertices();
    const float height = static_cast<float>(atlas.Height());
    const auto matches = [&](size_t quad, const Engine::Text::Glyph& g) {
        const Engine::Gui::Vertex& a = v[4 * quad];
        const glm::vec2 size = v[4 * quad + 2].position - a.position;
        return std::fabs(a.uv.x * Engine::Text::GlyphAtlas::Width - static_cast<float>(g.x)) < 0.05f &&
               std::fabs(a.uv.y * height - static_cast<float>(g.y)) < 0.05f &&
               std::fabs(size.x - static_cast<float>(g.width)) < 0.05f &&
               std::fabs(size.y - static_cast<float>(g.height)) < 0.05f;
    };
    for (const Engine::Gui::DrawCommand& c : draws.Commands()) {
        if (c.texture != &atlas.AtlasTexture()) continue;
        const size_t first = c.firstIndex / 6, end = (c.firstIndex + c.indexCount) / 6;
        for (size_t q = first; q + expected.size() <= end; ++q) {
            if (!matches(q, *expected[0].glyph)) continue;
            const glm::vec2 origin = v[4 * q].position - expected[0].at;
            bool all = true;
            for (size_t k = 1; k < expected.size() && all; ++k) {
                const glm::vec2 corner = v[4 * (q + k)].position;
                all = matches(q + k, *expected[k].glyph) && glm::all(glm::lessThan(glm::abs(corner - origin - expected[k].at), glm::vec2(0.5f)));
            }
            if (!all) continue;
            result.found = true;
            result.min = v[4 * q].position;
            result.max = v[4 * q + 2].position;
            for (size_t k = 0; k < expected.size(); ++k) {
                result.min = glm::min(result.min, v[4 * (q + k)].position);
                result.max = glm::max(result.max, v[4 * (q + k) + 2].position);
            }
            result.colour = v[4 * q].color;
            return result;
        }
    }
    return result;
}

} // namespace Mavowing::Flight::Testing
