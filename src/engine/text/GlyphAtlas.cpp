/*
 * Turns code points into cached bitmaps packed in one texture, and supplies the spacing figures
 * that text layout needs. Find answers from the map when it can; otherwise it sizes the face,
 * renders the glyph, has Place reserve a spot and copies the coverage there. A FreeType face holds
 * one current size and one glyph slot, so SetSize has to run before anything size-dependent is
 * read from it. Reset empties the map and the packing together, since cached glyphs hold positions
 * in the texture.
 */
#include "engine/text/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

#include "engine/log/Log.h"

namespace Mavowing::Engine::Text {
namespace {

// White even where transparent, so bilinear filtering at a glyph's edge fades only the alpha and
// mixes in no dark fringe.
constexpr Color32 Clear{255, 255, 255, 0};

// Font id in the top 32 bits, size from bit 22, bold at bit 21, code point in the low 21. Sizes
// clamped to 256 stay below bit 32. Font 1, size 16, regular 'A' gives 0x104000041.
std::uint64_t Key(std::uint32_t fontId, int size, bool bold, char32_t cp) {
    return (static_cast<std::uint64_t>(fontId) << 32) | (static_cast<std::uint64_t>(size) << 22) |
           (static_cast<std::uint64_t>(bold ? 1 : 0) << 21) | (static_cast<std::uint64_t>(cp) & 0x1FFFFF);
}

bool SetSize(FT_Face face, int size) {
    if (face->size && face->size->metrics.y_ppem == size) return true;
    return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) == 0;
}

} // namespace

GlyphAtlas::GlyphAtlas() : texture_(Width, InitialHeight, Clear) {
    texture_.name = "GlyphAtlas";
    texture_.filter = FilterMode::Bilinear;
    texture_.wrap = WrapMode::Clamp;
    glyphs_.reserve(4096);
}

// Pointers returned by Find become invalid here. growth_ stays because the height is kept, and the
// metrics cache stays because it does not depend on the texture.
void GlyphAtlas::Reset() {
    glyphs_.clear();
    texture_.Fill(Clear);
    texture_.Apply();
    shelfX_ = shelfY_ = Padding;
    shelfHeight_ = 0;
    full_ = false;
}

bool GlyphAtlas::Place(int width, int height, int& x, int& y) {
    if (width + 2 * Padding > Width) return false;
    if (shelfX_ + width + Padding > Width) { // next shelf
        shelfY_ += shelfHeight_ + Padding;
        shelfX_ = Padding;
        shelfHeight_ = 0;
    }
    while (shelfY_ + height + Padding > texture_.Height()) {
        const int oldHeight = texture_.Height();
        if (oldHeight >= MaxHeight) return false;
        // Grow downwards: rows keep their place, so only v of existing glyphs changes.
        std::vector<Color32> old;
        // The width is fixed, so a row starts at the same index before and after growth, and the
        // old pixels go back as one block at the front.
        old.swap(texture_.pixels);
        texture_.Resize(Width, std::min(oldHeight * 2, MaxHeight), Clear);
        std::copy(old.begin(), old.end(), texture_.pixels.begin());
        ++growth_;
    }
    x = shelfX_;
    y = shelfY_;
    shelfX_ += width + Padding;
    shelfHeight_ = std::max(shelfHeight_, height);
    return true;
}

const Glyph* GlyphAtlas::Find(const Font& font, int pixelSize, bool bold, char32_t codePoint) {
    if (!font.Loaded()) return nullptr;
    const int size = ClampSize(pixelSize);
    const std::uint64_t key = Key(font.Id(), size, bold, codePoint);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;

    FT_Face face = font.Face(bold);
    if (!SetSize(face, size)) return nullptr;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint); // 0: the font's missing-glyph box
    const bool embolden = bold && font.SynthesizesBold();
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return nullptr;
    // Must come before rendering, as it thickens the outline; the advance read below then includes
    // the widening.
    if (embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;

    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph glyph;
    glyph.left = static_cast<float>(slot->bitmap_left);
    glyph.top = static_cast<float>(slot->bitmap_top);
    // FreeType counts in 1/64 pixel here: 640 is 10 pixels.
    glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
    glyph.index = index;
    const int w = static_cast<int>(bitmap.width);
    const int h = static_cast<int>(bitmap.rows);
    // Blank glyphs such as a space take no room in the atlas but are still cached for their
    // advance.
    if (w > 0 && h > 0) {
        int x = 0, y = 0;
        if (!Place(w, h, x, y)) {
            full_ = true;
            if (!warnedFull_) {
                warnedFull_ = true;
                Log::Warn("Glyph atlas full (%d x %d): new glyphs are not drawn until it is reset", Width,
                          texture_.Height());
            }
            return nullptr;
        }
        for (int row = 0; row < h; ++row) {
            const unsigned char* src = bitmap.buffer + row * bitmap.pitch;
            Color32* dst = texture_.pixels.data() + static_cast<size_t>(y + row) * Width + x;
            for (int col = 0; col < w; ++col) dst[col] = {255, 255, 255, src[col]};
        }
        texture_.Apply();
        glyph.x = static_cast<std::int16_t>(x);
        glyph.y = static_cast<std::int16_t>(y);
        glyph.width = static_cast<std::int16_t>(w);
        glyph.height = static_cast<std::int16_t>(h);
    }
    // unordered_map keeps its elements in place on a rehash, so this pointer stays valid until
    // Reset.
    return &glyphs_.emplace(key, glyph).first->second;
}

float GlyphAtlas::Kerning(const Font& font, int pixelSize, bool bold, const Glyph& left, const Glyph& right) {
    if (!font.Loaded()) return 0.0f;
    FT_Face face = font.Face(bold);
    if (!FT_HAS_KERNING(face) || !SetSize(face, ClampSize(pixelSize))) return 0.0f;
    FT_Vector delta{0, 0};
    // Glyph indices belong to one face, so both glyphs must come from Find with this same font and
    // weight.
    if (FT_Get_Kerning(face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0) return 0.0f;
    return static_cast<float>(delta.x) / 64.0f; // grid-fitted: whole pixels
}

LineMetrics GlyphAtlas::Metrics(const Font& font, int pixelSize, bool bold) {
    if (!font.Loaded()) return {};
    const int size = ClampSize(pixelSize);
    for (const MetricsEntry& e : metrics_)
        if (e.fontId == font.Id() && e.size == size && e.bold == bold) return e.metrics;
    FT_Face face = font.Face(bold);
    if (!SetSize(face, size)) return {};
    const FT_Size_Metrics& m = face->size->metrics;
    LineMetrics metrics;
    metrics.ascender = static_cast<float>(m.ascender) / 64.0f;
    metrics.descender = std::fabs(static_cast<float>(m.descender) / 64.0f);
    // Ascender 15, descender 4 and a font height of 18 give 19, so neighbouring lines do not
    // overlap.
    metrics.lineHeight = std::max(static_cast<float>(m.height) / 64.0f, metrics.ascender + metrics.descender);
    // Once all 64 slots are taken, the oldest entry is overwritten.
    MetricsEntry& slot = metrics_[metricsNext_];
    metricsNext_ = (metricsNext_ + 1) % MetricsSlots;
    slot = {font.Id(), size, bold, metrics};
    return metrics;
}

} // namespace Mavowing::Engine::Text
