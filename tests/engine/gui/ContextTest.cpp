#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/log/Log.h"
#include "engine/scene/Texture.h"
#include "engine/text/Utf8.h"
#include "engine/gui/GuiFixture.h"
#include "engine/gui/TextLimit.h"

namespace Mavowing::Engine::Gui {
namespace {

// ---------------------------------------------------------------------------------------------
// Buttons

TEST_F(GuiFixture, ButtonClicksOnlyWhenPressAndReleaseAreOverIt) {
    const Rect button{100, 100, 80, 40};
    struct Case {
        glm::vec2 down, up;
        bool clicked;
    };
    const Case cases[] = {
        {{120, 110}, {150, 130}, true},  // press inside, release inside
        {{120, 110}, {300, 300}, false}, // press inside, slide off, release outside
        {{300, 300}, {120, 110}, false}, // press outside, release inside
        {{100, 100}, {179, 139}, true},  // the top-left edge is inside, so is the last pixel
        {{180, 120}, {150, 120}, false}, // the right edge is outside
    };
    for (const Case& c : cases) {
        int clicks = 0;
        const auto onGui = [&] { clicks += gui.InvisibleButton(button); };
        Press(c.down, true);
        Frame(onGui);
        Move(c.up);
        Frame(onGui);
        Press(c.up, false);
        Frame(onGui);
        Frame(onGui);
        EXPECT_EQ(clicks, c.clicked ? 1 : 0) << c.down.x << "," << c.down.y << " -> " << c.up.x << "," << c.up.y;
        EXPECT_EQ(gui.HotControl(), 0);
    }
}

TEST_F(GuiFixture, PressOnOneButtonReleaseOnAnotherClicksNeither) {
    int a = 0, b = 0;
    const auto onGui = [&] {
        a += gui.InvisibleButton({0, 0, 50, 50});
        b += gui.InvisibleButton({60, 0, 50, 50});
    };
    Press({10, 10}, true);
    Move({70, 10});
    Press({70, 10}, false);
    Frame(onGui); // all within one frame: three passes and a repaint
    EXPECT_EQ(a + b, 0);
    Click({70, 10});
    Frame(onGui);
    EXPECT_EQ(b, 1);
}

TEST_F(GuiFixture, ButtonsFollowTheGuiMatrixAndOnlyRepaintDraws) {
    int clicks = 0;
    int quadsOutsideRepaint = 0;
    const auto onGui = [&] {
        gui.Translate({200, 100});
        gui.ScaleAroundPivot({2, 2}, {0, 0});
        clicks += gui.InvisibleButton({0, 0, 10, 10}); // 200..220 x 100..120 on screen
        const int before = gui.Draws().QuadCount();
        gui.DrawTexture({0, 0, 10, 10}, nullptr);
        if (!gui.Repainting()) quadsOutsideRepaint += gui.Draws().QuadCount() - before;
    };
    Click({215, 115});
    Frame(onGui);
    EXPECT_EQ(clicks, 1);
    Click({15, 15}); // where the button would be without the matrix
    Frame(onGui);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(quadsOutsideRepaint, 0);
    EXPECT_EQ(gui.Draws().QuadCount(), 1); // the repaint list holds this frame's quad only
}

// ---------------------------------------------------------------------------------------------
// Drawing textures

TEST_F(GuiFixture, TextureScaleModesAndSubRectangles) {
    Texture wide(200, 100); // aspect 2
    const Rect box{0, 0, 100, 100};
    const auto corners = [&](int quad) {
        const auto& v = gui.Draws().Vertices();
        return std::pair(v[quad * 4].position, v[quad * 4 + 2].position);
    };
    const auto uvs = [&](int quad) {
        const auto& v = gui.Draws().Vertices();
        return std::pair(v[quad * 4].uv, v[quad * 4 + 2].uv);
    };
    Frame([&] {
        gui.DrawTexture(box, &wide, ScaleMode::StretchToFill);
        gui.DrawTexture(box, &wide, ScaleMode::ScaleToFit);
        gui.DrawTexture(box, &wide, ScaleMode::ScaleAndCrop);
        gui.DrawTextureWithTexCoords({10, 10, 20, 20}, &wide, {0.5f, 0.25f, 0.5f, 0.5f});
    });
    ASSERT_EQ(gui.Draws().QuadCount(), 4);
    EXPECT_EQ(corners(0), std::pair(glm::vec2(0, 0), glm::vec2(100, 100)));
    EXPECT_EQ(uvs(0), std::pair(glm::vec2(0, 0), glm::vec2(1, 1)));
    EXPECT_EQ(corners(1), std::pair(glm::vec2(0, 25), glm::vec2(100, 75))); // letterboxed
    EXPECT_EQ(uvs(1), std::pair(glm::vec2(0, 0), glm::vec2(1, 1)));
    EXPECT_EQ(corners(2), std::pair(glm::vec2(0, 0), glm::vec2(100, 100))); // filled, sides cropped
    EXPECT_EQ(uvs(2), std::pair(glm::vec2(0.25f, 0), glm::vec2(0.75f, 1)));
    EXPECT_EQ(uvs(3), std::pair(glm::vec2(0.5f, 0.25f), glm::vec2(1.0f, 0.75f)));
    EXPECT_EQ(gui.Draws().Commands().size(), 1u); // one texture, one batch
}

TEST_F(GuiFixture, PlateTintRadiusAndRotationUnderTheMatrix) {
    Frame([&] {
        gui.SetColor({1, 1, 1, 0.5f});
        gui.ScaleAroundPivot({2, 2}, {0, 0});
        gui.DrawTexture({10, 10, 40, 20}, nullptr, ScaleMode::StretchToFill, {1, 0, 0, 1}, 6.0f);
        gui.SetMatrix(glm::mat3(1.0f));
        gui.RotateAroundPivot(90, {100, 100});
        gui.DrawTexture({100, 100, 10, 4}, nullptr);
    });
    const auto& v = gui.Draws().Vertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].position, glm::vec2(20, 20));
    EXPECT_EQ(v[2].position, glm::vec2(100, 60));
    EXPECT_EQ(v[0].halfSize, glm::vec2(40, 20)); // pixels, after the scale
    EXPECT_EQ(v[0].radius, 12.0f);
    EXPECT_EQ(v[0].color, (Color32{255, 0, 0, 128})); // tint times the GUI colour
    // Rotated a quarter turn clockwise about its top-left corner: its right edge now points down.
    EXPECT_NEAR(v[5].position.x, 100.0f, 1e-4f);
    EXPECT_NEAR(v[5].position.y, 110.0f, 1e-4f);
    EXPECT_EQ(v[5].local, glm::vec2(5, -2)); // the shader's frame does not rotate
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST_F(GuiFixture, LabelMeasuresKoreanTextAndHonoursAnchors) {
    Style style;
    style.size = 20;
    const glm::vec2 one = gui.CalcSize(style, "구");
    const glm::vec2 three = gui.CalcSize(style, "구름빵");
    EXPECT_GT(one.x, 10.0f);
    EXPECT_GT(one.y, 18.0f);
    EXPECT_NEAR(three.x, one.x * 3, 1.0f);
    EXPECT_EQ(three.y, one.y);
    EXPECT_NEAR(gui.CalcSize(style, "구\n름빵").y, one.y * 2, 1e-3f);
    Style big = style;
    big.size = 40;
    EXPECT_GT(gui.CalcSize(big, "구름빵").x, three.x * 1.8f);
    // Pair kerning: the font pulls A and V together.
    EXPECT_LT(gui.CalcSize(big, "AV").x, gui.CalcSize(big, "A").x + gui.CalcSize(big, "V").x);
    Style bold = style;
    bold.bold = true;
    EXPECT_GT(gui.CalcSize(bold, "구름빵").x, 0.0f);

    // Nine anchors: the glyph block lands in the matching third of a large rectangle.
    const Rect box{100, 100, 600, 300};
    for (int a = 0; a < 9; ++a) {
        style.alignment = static_cast<Anchor>(a);
        Frame([&] { gui.Label(box, "구름빵", style); });
        const auto& v = gui.Draws().Vertices();
        ASSERT_EQ(v.size(), 12u) << a; // three glyphs
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (const Vertex& q : v) {
            lo = glm::min(lo, q.position);
            hi = glm::max(hi, q.position);
        }
        const glm::vec2 centre = (lo + hi) * 0.5f;
        EXPECT_NEAR(centre.x, box.x + box.width * (0.1f + 0.4f * static_cast<float>(a % 3)), box.width * 0.1f) << a;
        EXPECT_NEAR(centre.y, box.y + box.height * (0.1f + 0.4f * static_cast<float>(a / 3)), box.height * 0.1f) << a;
        EXPECT_EQ(v[0].position, glm::round(v[0].position)) << "unscaled text sits on the pixel grid";
    }
}

// Each repaint keeps a record of its texts: what, where on the screen (after the matrix), how big
// and in which colour, and whether the matrix stretched the glyphs; other passes record nothing.
TEST_F(GuiFixture, RepaintRecordsWhatTextsSayAndWhere) {
    Style style;
    style.size = 20;
    style.alignment = Anchor::MiddleCenter;
    style.textColor = Color(0.2f, 0.4f, 0.6f, 1.0f);
    std::string typed = "ab";
    Frame([&] {
        gui.Label({100, 50, 200, 40}, "구름빵", style);
        glm::mat3 m(1.0f);
        m[0][0] = m[1][1] = 2.0f;
        m[2][0] = 10.0f;
        gui.SetMatrix(m);
        gui.SetColor(Color(1.0f, 1.0f, 1.0f, 0.5f));
        gui.Label({10, 10, 50, 20}, "작게", style);
        gui.SetMatrix(glm::mat3(1.0f));
        gui.SetColor(Color(1.0f));
        gui.PasswordField({100, 200, 200, 40}, typed, 8, style);
    });
    const auto& texts = gui.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "구름빵");
    EXPECT_EQ(texts[0].box, (Rect{100, 50, 200, 40}));
    EXPECT_NEAR(texts[0].block.x + texts[0].block.width / 2, 200.0f, 0.5f);
    EXPECT_EQ(texts[0].size, 20);
    EXPECT_FALSE(texts[0].scaled);
    EXPECT_FLOAT_EQ(texts[0].color.b, 0.6f);
    EXPECT_EQ(texts[1].text, "작게");
    EXPECT_EQ(texts[1].box, (Rect{30, 20, 100, 40})) << "the box in screen pixels";
    EXPECT_TRUE(texts[1].scaled);
    EXPECT_FLOAT_EQ(texts[1].color.a, 0.5f) << "the GUI colour tints the text";
    EXPECT_EQ(texts[2].text, "**") << "a password field records its masks, never the password";
    EXPECT_TRUE(texts[2].field);

    Frame([&] {}); // the next repaint starts afresh
    EXPECT_TRUE(gui.Texts().empty());
}

TEST_F(GuiFixture, LabelClipsToItsRectangleUnlessAskedNotTo) {
    Style style;
    style.size = 30;
    const Rect narrow{50, 50, 40, 40};
    Frame([&] { gui.Label(narrow, "구름빵구름빵", style); });
    const int clippedQuads = gui.Draws().QuadCount();
    for (const Vertex& v : gui.Draws().Vertices()) {
        EXPECT_GE(v.position.x, narrow.x);
        EXPECT_LE(v.position.x, narrow.Right());
    }
    EXPECT_GT(clippedQuads, 0);
    EXPECT_LT(clippedQuads, 6);
    style.clip = false;
    Frame([&] { gui.Label(narrow, "구름빵구름빵", style); });
    EXPECT_EQ(gui.Draws().QuadCount(), 6);
}

TEST_F(GuiFixture, AtlasGrowthMidFrameKeepsEarlierGlyphsPointingAtTheirTexels) {
    Style style;
    style.size = 120;
    std::string many;
    for (char32_t cp = U'가'; cp < U'가' + 60; ++cp) {
        char bytes[4];
        many.append(bytes, static_cast<size_t>(Utf8::Encode(cp, bytes)));
    }
    Style small;
    small.size = 16;
    Frame([&] {
        gui.Label({0, 0, 100, 30}, "A", small); // first glyph in the fresh atlas
        gui.Label({0, 100, 10000, 200}, many, style); // forces the atlas to grow
    });
    const Text::GlyphAtlas& atlas = gui.Atlas();
    ASSERT_GT(atlas.Growth(), 0);
    const Text::Glyph* a = gui.Atlas().Find(font, 16, false, U'A');
    ASSERT_NE(a, nullptr);
    const Vertex& first = gui.Draws().Vertices()[0];
    EXPECT_NEAR(first.uv.y * static_cast<float>(atlas.Height()), a->y, 1e-3f);
    EXPECT_NEAR(first.uv.x * Text::GlyphAtlas::Width, a->x, 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// Text fields

class TextFieldTest : public GuiFixture {
protected:
    void Type(std::string_view utf8) { input.InjectText(utf8); }
    void KeyPress(Key key, bool ctrl = false) {
        if (ctrl) input.InjectKey(Key::LeftCtrl, true);
        input.InjectKey(key, true);
        input.InjectKey(key, false);
        if (ctrl) input.InjectKey(Key::LeftCtrl, false);
    }
    void Run(int limit = 12, bool password = false) {
        Frame([&] {
            gui.SetNextControlName("Nickname");
            if (password) changed += gui.PasswordField(field, text, limit, style);
            else changed += gui.TextField(field, text, limit, style);
            gui.InvisibleButton({0, 500, 100, 50}); // something else to click
        });
    }
    const Rect field{100, 100, 300, 40};
    Style style;
    std::string text;
    int changed = 0;
};

TEST_F(TextFieldTest, FocusByClickOrNameThenTypeAndEdit) {
    Run();
    Type("abc"); // not focused: ignored
    Run();
    EXPECT_EQ(text, "");
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "");

    Click({150, 120});
    Run();
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "Nickname");
    EXPECT_TRUE(gui.WantsTextInput());
    Type("구름");
    Type("빵");
    Run();
    EXPECT_EQ(text, "구름빵");
    EXPECT_GT(changed, 0);

    KeyPress(Key::Left);
    KeyPress(Key::Backspace); // removes 름, a whole syllable
    Run();
    EXPECT_EQ(text, "구빵");
    KeyPress(Key::Home);
    KeyPress(Key::Delete);
    Type("x");
    KeyPress(Key::End);
    Type("y");
    Run();
    EXPECT_EQ(text, "x빵y");

    Click({50, 520}); // a press elsewhere takes the focus away
    Run();
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "");
    EXPECT_FALSE(gui.WantsTextInput());

    gui.FocusControl("Nickname");
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "Nickname");
    Type("z"); // focus by name puts the caret at the end
    Run();
    EXPECT_EQ(text, "x빵yz");
    gui.FocusControl("");
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "");
}

TEST_F(TextFieldTest, ClickPutsTheCaretAtTheNearestCharacterBoundary) {
    text = "구름빵";
    const float w = gui.CalcSize(style, "구").x;
    struct Case {
        float x;
        const char* after;
    };
    const Case cases[] = {
        {field.x + 1, "A구름빵"},
        {field.x + w * 1.4f, "구A름빵"},
        {field.x + w * 1.6f, "구름A빵"},
        {field.Right() - 1, "구름빵A"}, // past the end of the text
    };
    for (const Case& c : cases) {
        text = "구름빵";
        Click({c.x, 120});
        Type("A");
        Run();
        EXPECT_EQ(text, c.after) << c.x;
    }
}

TEST_F(TextFieldTest, LongTextScrollsToKeepTheCaretInView) {
    text = "구름빵구름빵구름빵구름빵구름빵구름빵"; // far wider than the field
    const Rect narrow{100, 100, 80, 40};
    const auto run = [&] {
        Frame([&] {
            gui.SetNextControlName("Nickname");
            gui.TextField(narrow, text, 0, style);
        });
    };
    const auto caretX = [&] { // the caret is the last quad, drawn from the white texture
        const auto& v = gui.Draws().Vertices();
        return v[v.size() - 4].position.x;
    };
    gui.FocusControl("Nickname");
    run(); // focus by name: caret at the end
    run();
    EXPECT_GE(caretX(), narrow.x);
    EXPECT_LE(caretX(), narrow.Right());
    EXPECT_GT(caretX(), narrow.x + narrow.width * 0.5f); // the end of the text is shown at the right
    KeyPress(Key::Home);
    run();
    EXPECT_NEAR(caretX(), narrow.x, 1.0f); // back at the start
    for (const Vertex& v : gui.Draws().Vertices()) {
        EXPECT_GE(v.position.x, narrow.x - 1.0f);
        EXPECT_LE(v.position.x, narrow.Right() + 1.0f);
    }
}

TEST_F(TextFieldTest, LimitCountsCharactersHangulIncluded) {
    struct Case {
        int limit;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {12, "구름빵", "구름빵"},                  // 3 characters, 9 bytes, well within 12
        {3, "구름빵빵", "구름빵"},                 // the fourth syllable does not fit
        {8, "마보_pilot-99", "마보_pilot"},       // mixed scripts, 8 characters
        {0, "구름빵구름빵구름빵구름빵구름빵", "구름빵구름빵구름빵구름빵구름빵"}, // 0: no limit
        {5, "a\tb\nc", "abc"},                    // one line: control characters are dropped
    };
    for (const Case& c : cases) {
        text.clear();
        gui.FocusControl("");
        Run(c.limit);
        gui.FocusControl("Nickname");
        Type(c.typed);
        Run(c.limit);
        EXPECT_EQ(text, c.kept) << c.typed;
    }
    // Text set from outside beyond the limit is cut to it.
    text = "구름빵구름";
    Run(3);
    EXPECT_EQ(text, "구름빵");
}

// A nickname of 8 and a password of 32 count code points, never keep half of a syllable spelt in
// conjoining jamo, and never keep bytes a JSON writer would refuse (the profile and the lobby send
// these texts on).
TEST_F(TextFieldTest, LimitsNeverSplitASyllableAndDropMalformedOrUndrawableText) {
    const std::string han = "\u1112\u1161\u11AB"; // 한 as leading consonant, vowel, final consonant
    struct Case {
        int limit;
        std::string typed;
        std::string kept;
    };
    const Case cases[] = {
        {8, "마보마보마보마" + han, "마보마보마보마"},        // one slot left: the syllable needs three
        {3, "a" + han + "b", "a"},                        // the syllable fits only in part: it goes whole
        {4, "a" + han + "b", "a" + han},                  // it fits whole: the next letter is cut
        {8, "ok\xC3\x28\xED\xA0\x80" "bad\xF0\x9F", "ok(bad"}, // broken, surrogate and truncated bytes
        {32, "비밀번호", "비밀번호"},
        {8, "a😀b🛩️c", "abc"},                          // no glyph in the font: it would show as a box
    };
    for (const Case& c : cases) {
        text.clear();
        gui.FocusControl("");
        Run(c.limit, c.limit == 32);
        gui.FocusControl("Nickname");
        input.InjectText(c.typed);
        Run(c.limit, c.limit == 32);
        EXPECT_EQ(text, c.kept) << c.typed;
        EXPECT_TRUE(TextLimit::Valid(text));
    }
    // Set from outside: cut at whole syllables, malformed bytes dropped.
    text = "ab" + han + "\xFF";
    Run(3);
    EXPECT_EQ(text, "ab");
    text = "\xC0\xAF마보";
    Run(8);
    EXPECT_EQ(text, "마보");
}

TEST_F(TextFieldTest, ImeCompositionShowsInTheFieldThenCommits) {
    gui.FocusControl("Nickname");
    Run();
    Type("마");
    input.InjectComposition("ㅂ", 1);
    Run();
    EXPECT_EQ(text, "마"); // composing does not change the text
    EXPECT_EQ(gui.Composition(), "ㅂ");
    const int quadsWithJamo = gui.Draws().QuadCount();
    input.InjectComposition("보", 1);
    KeyPress(Key::Backspace); // the IME's own backspace while composing never eats the text
    Run();
    EXPECT_EQ(text, "마");
    EXPECT_EQ(gui.Composition(), "보");
    EXPECT_EQ(gui.Draws().QuadCount(), quadsWithJamo); // two glyphs and the underline (no caret)
    EXPECT_EQ(quadsWithJamo, 3);
    input.InjectComposition("", 0);
    Type("보");
    Run();
    EXPECT_EQ(text, "마보");
    EXPECT_EQ(gui.Composition(), "");

    // A full field shows no composition, since it could not be committed.
    Run(2);
    input.InjectComposition("ㄱ", 1);
    Run(2);
    EXPECT_EQ(gui.Composition(), "");
}

TEST_F(TextFieldTest, PasswordFieldDrawsOnlyMasks) {
    text = "구름빵";
    gui.FocusControl("");
    Run(12, /*password*/ true);
    const auto passwordVertices = gui.Draws().Vertices();
    std::string stars = "***";
    Frame([&] { gui.TextField(field, stars, 12, style); });
    ASSERT_EQ(gui.Draws().Vertices().size(), passwordVertices.size());
    for (size_t i = 0; i < passwordVertices.size(); ++i)
        EXPECT_EQ(gui.Draws().Vertices()[i].uv, passwordVertices[i].uv) << i;
    EXPECT_EQ(text, "구름빵"); // the caller's text is untouched
}

TEST_F(TextFieldTest, PasteInsertsClipboardTextWithinTheLimit) {
    gui.SetClipboardReader([] { return std::string("빵\n빵빵빵"); });
    gui.FocusControl("Nickname");
    text = "구름";
    Run(4);
    KeyPress(Key::V, /*ctrl*/ true);
    Run(4);
    EXPECT_EQ(text, "구름빵빵");
    KeyPress(Key::V); // a plain V is not a paste
    Run(4);
    EXPECT_EQ(text, "구름빵빵");
}

TEST_F(TextFieldTest, FocusLeavesAFieldThatIsNoLongerDrawn) {
    gui.FocusControl("Nickname");
    Run();
    EXPECT_TRUE(gui.WantsTextInput());
    Frame([] {}); // the card closed
    EXPECT_FALSE(gui.WantsTextInput());
    EXPECT_EQ(gui.GetNameOfFocusedControl(), "");
    Type("abc");
    Run();
    EXPECT_EQ(text, "");
}

TEST_F(TextFieldTest, SkinFieldDrawsItsPlateAndKeepsTextInsideItsMargins) {
    Style skinned = gui.GetSkin().textField;
    skinned.padding = 10;
    std::string longText = "구름빵구름빵구름빵구름빵";
    Frame([&] { gui.TextField(field, longText, 0, skinned); });
    const auto& v = gui.Draws().Vertices();
    ASSERT_GT(v.size(), 4u);
    EXPECT_EQ(v[0].position, glm::vec2(field.x, field.y)); // the plate first, over the whole box
    EXPECT_EQ(v[2].position, glm::vec2(field.Right(), field.Bottom()));
    EXPECT_EQ(v[0].radius, skinned.backgroundRadius);
    for (size_t i = 4; i < v.size(); ++i) {
        EXPECT_GE(v[i].position.x, field.x + 10 - 1e-3f);
        EXPECT_LE(v[i].position.x, field.Right() - 10 + 1e-3f);
    }
}

// ---------------------------------------------------------------------------------------------
// Screen

TEST(Screen, SafeAreaIsTheWholeScreenOrTheInsetPart) {
    struct Fixed : DisplayInsets {
        Insets value;
        Insets Current() const override { return value; }
    };
    Screen screen;
    screen.SetSize(2400, 1080);
    SafeRect whole = screen.SafeArea();
    EXPECT_EQ(whole.x, 0);
    EXPECT_EQ(whole.width, 2400);
    EXPECT_EQ(whole.height, 1080);

    Fixed notch;
    notch.value = {120, 0, 40, 30}; // left, top, right, bottom
    screen.SetInsetSource(&notch);
    const SafeRect safe = screen.SafeArea();
    EXPECT_EQ(safe.x, 120);
    EXPECT_EQ(safe.y, 30); // origin bottom-left: the bottom inset lifts the area
    EXPECT_EQ(safe.width, 2240);
    EXPECT_EQ(safe.height, 1050);

    notch.value = {3000, 0, 0, 0};
    EXPECT_EQ(screen.SafeArea().width, 0); // never negative
}

TEST_F(GuiFixture, InputBottomLeftBecomesGuiTopLeft) {
    input.InjectMouse({10, 590}, MouseButton::Left, true); // 10 px above the top edge... of 600
    const Event e = Event::FromInput(input.Events()[0], ScreenH);
    EXPECT_EQ(e.type, EventType::MouseDown);
    EXPECT_EQ(e.mousePosition, glm::vec2(10, 10));
}

} // namespace
} // namespace Mavowing::Engine::Gui
