#pragma once
// The glyph cache: FreeType renders each (font, pixel size, weight, code point) once into one atlas
// texture, white with the coverage in alpha, so the GUI draws text with the same tinted-quad path
// as everything else. The atlas starts small and doubles its height on demand; the GUI rescales
// the texture coordinates it already emitted when that happens (see Growth()). Once a frame's
// glyphs are cached, looking them up allocates nothing.

#include <cstdint>
#include <unordered_map>

#include "engine/scene/Texture.h"
#include "engine/text/Font.h"

namespace Mavowing::Engine::Text {

struct Glyph {
    std::int16_t x = 0, y = 0;          // top-left of the bitmap in the atlas, pixels
    std::int16_t width = 0, height = 0; // bitmap size in pixels; 0 for blank glyphs (space)
    float left = 0;                     // pixels from the pen to the bitmap's left edge
    float top = 0;                      // pixels from the baseline up to the bitmap's top edge
    float advance = 0;                  // pixels the pen moves right after this glyph
    std::uint32_t index = 0;            // the face's glyph index (for kerning pairs)
};

struct LineMetrics {
    float ascender = 0;  // pixels above the baseline
    float descender = 0; // pixels below the baseline (>= 0)
    float lineHeight = 0; // baseline-to-baseline distance in pixels
};

class GlyphAtlas {
public:
    static constexpr int Width = 1024;        // texels; fixed, so growth only changes v
    static constexpr int InitialHeight = 256; // texels
    static constexpr int MaxHeight = 4096;    // texels; beyond this new glyphs are refused
    static constexpr int Padding = 1;         // empty texels around each glyph (no bleeding)
    static constexpr int MaxPixelSize = 256;  // larger sizes are drawn at this size

    GlyphAtlas();

    // The glyph for one code point, rendered on first use. nullptr when the font is not loaded, or
    // when the atlas is at its largest and full (one warning; Reset() frees it between frames).
    const Glyph* Find(const Font& font, int pixelSize, bool bold, char32_t codePoint);
    LineMetrics Metrics(const Font& font, int pixelSize, bool bold);
    // Pixels to add between two glyphs of one run (the font's pair kerning; 0 without a table).
    float Kerning(const Font& font, int pixelSize, bool bold, const Glyph& left, const Glyph& right);

    const Texture& AtlasTexture() const { return texture_; }
    int Height() const { return texture_.Height(); }
    // Counts how often the atlas grew; a change means earlier texture coordinates must be scaled.
    int Growth() const { return growth_; }
    int GlyphCount() const { return static_cast<int>(glyphs_.size()); }
    bool Full() const { return full_; }

    // Forgets every glyph and clears the texture (keeps its size).
    void Reset();

    static int ClampSize(int pixelSize) { return pixelSize < 1 ? 1 : (pixelSize > MaxPixelSize ? MaxPixelSize : pixelSize); }

private:
    bool Place(int width, int height, int& x, int& y); // shelf packing; grows when needed

    Texture texture_;                                 // RGBA8: white, coverage in alpha
    std::unordered_map<std::uint64_t, Glyph> glyphs_; // by Key(); reserved up front
    int shelfX_ = Padding;      // next free x on the current shelf
    int shelfY_ = Padding;      // top of the current shelf
    int shelfHeight_ = 0;       // tallest glyph on the current shelf
    int growth_ = 0;            // number of times the texture grew
    bool full_ = false;         // a glyph was refused since the last Reset
    bool warnedFull_ = false;   // the full warning was logged

    struct MetricsEntry {
        std::uint32_t fontId = 0; // 0 = unused
        int size = 0;
        bool bold = false;
        LineMetrics metrics;
    };
    static constexpr int MetricsSlots = 64;
    MetricsEntry metrics_[MetricsSlots];
    int metricsNext_ = 0;       // round-robin replacement slot
};

} // namespace Mavowing::Engine::Text
