/*
 * Opens and closes the FreeType faces behind a font. The one-argument Load derives the bold file's
 * name and passes it to the two-argument Load, which closes the old faces, takes a new id and
 * opens the files through OpenFace. Only a regular face that cannot be opened makes loading fail.
 */
#include "engine/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <filesystem>

#include "engine/log/Log.h"
#include "engine/text/FreeTypeLibrary.h"

namespace Mavowing::Engine::Text {
namespace {

std::atomic<std::uint32_t> nextFontId{1};

FT_Face OpenFace(const std::string& path) {
    FT_Library library = FreeTypeLibrary();
    if (!library) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) return nullptr;
    // Draws looks glyphs up by Unicode code point, so a face without a Unicode charmap is closed
    // and counts as unreadable.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

} // namespace

Font::Font() : id_(nextFontId.fetch_add(1)) {}

bool Font::Draws(char32_t codePoint) const {
    return regular_ != nullptr && FT_Get_Char_Index(regular_, static_cast<FT_ULong>(codePoint)) != 0;
}

Font::~Font() {
    if (bold_) FT_Done_Face(bold_);
    if (regular_) FT_Done_Face(regular_);
}

bool Font::Load(std::string_view path) {
    std::filesystem::path boldPath(path);
    // For example, "fonts/Sans.ttf" gives "fonts/Sans-Bold.ttf".
    boldPath.replace_filename(boldPath.stem().string() + "-Bold" + boldPath.extension().string());
    std::error_code error;
    return Load(path, std::filesystem::exists(boldPath, error) ? boldPath.string() : std::string());
}

bool Font::Load(std::string_view path, std::string_view boldPath) {
    if (bold_) FT_Done_Face(bold_);
    if (regular_) FT_Done_Face(regular_);
    // Cleared before anything is opened, so after a failed load the destructor does not close the
    // old faces a second time.
    bold_ = regular_ = nullptr;
    // A new face set gets a new id, so glyphs cached from a previous load are never reused.
    id_ = nextFontId.fetch_add(1);
    path_.assign(path);
    regular_ = OpenFace(path_);
    if (!regular_) {
        Log::Warn("Font: cannot load \"%s\"; text in it is not drawn", path_.c_str());
        return false;
    }
    if (!boldPath.empty()) {
        bold_ = OpenFace(std::string(boldPath));
        if (!bold_) Log::Warn("Font: cannot load \"%.*s\"; bold text is emboldened from the regular face",
                              static_cast<int>(boldPath.size()), boldPath.data());
    }
    return true;
}

} // namespace Mavowing::Engine::Text
