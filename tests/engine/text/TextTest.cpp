/*
 * Follows text from UTF-8 bytes to drawn glyphs: counting and cutting by code point, loading a
 * font file, and rendering glyphs into one atlas texture. The atlas tests load a font and pass it
 * to each Find call, which returns a cached glyph or renders a new one, and returns null when the
 * font is empty or the atlas has no room left. They also hold the atlas to growing without moving
 * earlier glyphs and to working again after Reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/log/Log.h"
#include "engine/text/Font.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Engine::Text {
namespace {

const std::string FontPath = std::string(MAVOWING_ASSET_DIR) + "/fonts/FlightHangul.ttf";

TEST(Utf8, CountsCodePointsAndSurvivesMalformedBytes) {
    struct Case {
        const char* text;
        int count;
    };
    // The literal "\xEA" "AC" is split because a hex escape takes in every hex digit that follows
    // it, and A and C are hex digits.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"구름빵", 3},          // three syllables, nine bytes
        {"a구b", 3},
        {"\xF0\x9F\x99\x82", 1}, // four-byte emoji
        {"\xEA" "AC", 3},       // a lone lead byte decodes as one replacement, then A, C
        {"\xEA\xB5", 2},        // truncated sequence: two bytes, two replacements
        {"\xC0\xAF", 2},        // overlong encoding is refused byte by byte
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8::Count(c.text), c.count) << c.text;
    EXPECT_EQ(Utf8::Prefix("구름빵", 2), "구름");
    // Asking for more code points than the text has returns the whole text.
    EXPECT_EQ(Utf8::Prefix("구름빵", 12), "구름빵");
    // The offset is in bytes: a takes one and 구 takes three, so code point 2 starts at byte 4.
    EXPECT_EQ(Utf8::OffsetOf("a구b", 2), 4u);
    char out[4];
    EXPECT_EQ(Utf8::Encode(U'구', out), 3);
    // The string is built with a length, since out has room for the longest UTF-8 sequence but
    // holds no terminator here.
    EXPECT_EQ(std::string(out, 3), "구");
}

TEST(Font, LoadsTheGameFontAndItsBoldSibling) {
    Font font;
    ASSERT_TRUE(font.Load(FontPath));
    EXPECT_TRUE(font.HasBoldFace());

    Log::Capture capture;
    Font missing;
    EXPECT_FALSE(missing.Load("/nonexistent/NoSuchFont.ttf"));
    EXPECT_TRUE(capture.Contains("cannot load"));
    GlyphAtlas atlas;
    EXPECT_EQ(atlas.Find(missing, 16, false, U'A'), nullptr); // an empty font draws nothing
}

TEST(GlyphAtlas, RendersKoreanGlyphsOnceAndKeysBySizeAndWeight) {
    Font font;
    ASSERT_TRUE(font.Load(FontPath));
    GlyphAtlas atlas;
    const Glyph* gu = atlas.Find(font, 24, false, U'구');
    ASSERT_NE(gu, nullptr);
    EXPECT_GT(gu->width, 0);
    EXPECT_GT(gu->height, 0);
    EXPECT_GT(gu->advance, 10.0f);
    EXPECT_EQ(atlas.Find(font, 24, false, U'구'), gu); // cached
    const int count = atlas.GlyphCount();

    // The bitmap really is in the atlas: some texel of the glyph is covered.
    int covered = 0;
    for (int y = gu->y; y < gu->y + gu->height; ++y)
        for (int x = gu->x; x < gu->x + gu->width; ++x) covered += atlas.AtlasTexture().GetPixel(x, y).a > 128;
    // Asks for more than an eighth of the box, not all of it, because strokes leave much of a
    // glyph empty. A 20 by 24 box would need over 60 covered texels.
    EXPECT_GT(covered, gu->width * gu->height / 8);

    const Glyph* bigger = atlas.Find(font, 48, false, U'구');
    const Glyph* bold = atlas.Find(font, 24, true, U'구');
    ASSERT_NE(bigger, nullptr);
    ASSERT_NE(bold, nullptr);
    // One new entry for the larger size and one for the bold weight. The repeated lookup above
    // added none.
    EXPECT_EQ(atlas.GlyphCount(), count + 2);
    // gu is read again after two more glyphs were added, so pointers from Find must survive later
    // insertions.
    EXPECT_GT(bigger->height, gu->height);

    const Glyph* space = atlas.Find(font, 24, false, U' ');
    ASSERT_NE(space, nullptr);
    // A blank glyph is still a valid result and not null: it has no bitmap, but its advance moves
    // the pen.
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->advance, 0.0f);

    const LineMetrics m = atlas.Metrics(font, 24, false);
    EXPECT_GT(m.ascender, 0.0f);
    EXPECT_GE(m.lineHeight, m.ascender + m.descender);
}

TEST(GlyphAtlas, GrowsOnDemandAndRefusesOnceFull) {
    Font font;
    ASSERT_TRUE(font.Load(FontPath));
    GlyphAtlas atlas;
    const int startHeight = atlas.Height();
    const std::uint64_t startVersion = atlas.AtlasTexture().Version();
    const Glyph* first = atlas.Find(font, 64, false, U'가');
    ASSERT_NE(first, nullptr);
    const Color32 firstTexel = atlas.AtlasTexture().GetPixel(first->x + first->width / 2, first->y + first->height / 2);
    // Adds 199 more glyphs at size 64, enough to outgrow the starting height.
    for (char32_t cp = U'가' + 1; cp < U'가' + 200; ++cp) ASSERT_NE(atlas.Find(font, 64, false, cp), nullptr);
    EXPECT_GT(atlas.Height(), startHeight);
    EXPECT_GT(atlas.Growth(), 0);
    EXPECT_GT(atlas.AtlasTexture().Version(), startVersion);
    // Growing keeps glyphs where they were.
    EXPECT_EQ(atlas.AtlasTexture().GetPixel(first->x + first->width / 2, first->y + first->height / 2), firstTexel);

    Log::Capture capture;
    int refused = 0;
    // Goes on until three glyphs have been refused. Three refusals against a single log line below
    // show that the warning is given once and not per glyph.
    for (char32_t cp = U'가'; cp < U'가' + 400 && refused < 3; ++cp) refused += atlas.Find(font, 256, false, cp) == nullptr;
    EXPECT_EQ(refused, 3);
    EXPECT_TRUE(atlas.Full());
    EXPECT_EQ(atlas.Height(), GlyphAtlas::MaxHeight);
    EXPECT_EQ(capture.Count("Glyph atlas full"), 1);
    atlas.Reset();
    EXPECT_FALSE(atlas.Full());
    EXPECT_EQ(atlas.GlyphCount(), 0);
    EXPECT_NE(atlas.Find(font, 256, false, U'힣'), nullptr);
}

} // namespace
} // namespace Mavowing::Engine::Text
