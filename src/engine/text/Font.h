#pragma once
// A TrueType font loaded through FreeType: a regular face and, when the family ships one, a bold
// face (the file "<name>-Bold.ttf" beside the regular one). Without a bold file, bold glyphs are
// emboldened from the regular outlines. Glyphs are rasterised by GlyphAtlas; a Font only owns the
// faces. Faces are not thread-safe: fonts are used on the main thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/assets/Font.h"

struct FT_FaceRec_;

namespace Mavowing::Engine::Text {

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Loads the regular face from path and looks for the bold sibling. False (with a warning) when
    // the regular face cannot be read; the font is then empty and draws nothing.
    bool Load(std::string_view path);
    // Loads the regular face and an explicit bold file ("" = embolden the regular face).
    bool Load(std::string_view path, std::string_view boldPath);
    // Loads a font asset (its path and bold path).
    bool Load(const Engine::Font& asset) { return Load(asset.path, asset.boldPath); }
    bool Loaded() const { return regular_ != nullptr; }
    bool HasBoldFace() const { return bold_ != nullptr; }
    const std::string& Path() const { return path_; }

    // A process-unique number for this font's faces (glyph cache keys), >= 1.
    std::uint32_t Id() const { return id_; }

    // The face to rasterise from; bold falls back to the regular face (emboldened by the atlas).
    FT_FaceRec_* Face(bool bold) const { return bold && bold_ ? bold_ : regular_; }
    bool SynthesizesBold() const { return bold_ == nullptr; }
    // The face has a glyph of its own for the character (not the missing-glyph box). An empty
    // font draws nothing.
    bool Draws(char32_t codePoint) const;

private:
    std::string path_;               // the regular face's file
    FT_FaceRec_* regular_ = nullptr; // owned
    FT_FaceRec_* bold_ = nullptr;    // owned, null when the family has no bold file
    std::uint32_t id_;               // process-unique, assigned at construction
};

} // namespace Mavowing::Engine::Text
