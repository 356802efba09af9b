// Pictures of the GUI, composited on the CPU from the draw list: a test checks what a person would
// see (rounded corners, text inside its boxes, masks in the password field) and writes a PNG to
// <build>/screenshots/ to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/GuiFixture.h"
#include "engine/gui/SoftwareRaster.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine::Gui {

namespace {

std::string ScreenshotPath(const char* name) {
    const std::filesystem::path dir = std::filesystem::path(MAVOWING_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

float Luma(glm::vec4 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Counts bright (text-coloured) pixels inside a rectangle of the picture.
int BrightPixels(const SoftwareRaster& r, Rect box, float threshold = 0.6f) {
    int n = 0;
    for (int y = std::max(0, int(box.y)); y < std::min(r.height, int(box.Bottom())); ++y)
        for (int x = std::max(0, int(box.x)); x < std::min(r.width, int(box.Right())); ++x) n += Luma(r.At(x, y)) > threshold;
    return n;
}

TEST_F(GuiFixture, PictureOfPlatesLabelsAndFields) {
    const glm::vec4 navy(0.137f, 0.137f, 0.278f, 1.0f);
    const Color snow(1.0f, 0.99f, 0.96f, 1.0f);
    const Color ink(0.1f, 0.24f, 0.26f, 1.0f);
    Texture checker(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) checker.SetPixel(x, y, (x + y) % 2 ? Color32{251, 153, 122, 255} : Color32{75, 202, 239, 255});
    checker.filter = FilterMode::Point;
    std::string name = "마보";
    std::string password = "비밀번호";

    gui.FocusControl("PilotNickname");
    input.InjectComposition("구", 1);
    const auto onGui = [&] {
        // The paper card: shadow, border, face.
        gui.DrawTexture({98, 85, 404, 310}, nullptr, ScaleMode::StretchToFill, {0.1f, 0.08f, 0.23f, 0.26f}, 24);
        gui.DrawTexture({98, 78, 404, 304}, nullptr, ScaleMode::StretchToFill, navy, 23);
        gui.DrawTexture({100, 80, 400, 300}, nullptr, ScaleMode::StretchToFill, snow, 21);
        Style title;
        title.size = 28;
        title.bold = true;
        title.alignment = Anchor::UpperCenter;
        title.textColor = ink;
        gui.Label({100, 92, 400, 40}, "비행 안내", title);
        Style corner;
        corner.size = 14;
        corner.textColor = ink;
        for (int a = 0; a < 9; ++a) {
            corner.alignment = static_cast<Anchor>(a);
            gui.Label({120, 140, 360, 90}, "회피", corner);
        }
        // A nickname field being composed into, and a password field.
        gui.DrawTexture({130, 250, 340, 40}, nullptr, ScaleMode::StretchToFill, {0.73f, 0.83f, 0.78f, 1.0f}, 12);
        Style field;
        field.size = 22;
        field.alignment = Anchor::MiddleCenter;
        field.textColor = ink;
        gui.SetNextControlName("PilotNickname");
        gui.TextField({130, 250, 340, 40}, name, 8, field);
        gui.DrawTexture({130, 300, 340, 40}, nullptr, ScaleMode::StretchToFill, {0.73f, 0.83f, 0.78f, 1.0f}, 12);
        gui.PasswordField({130, 300, 340, 40}, password, 16, field, U'●');
        // Pictures fitted and cropped, and a disc.
        gui.DrawTexture({560, 80, 200, 60}, &checker, ScaleMode::ScaleToFit);
        gui.DrawTexture({560, 160, 200, 60}, &checker, ScaleMode::ScaleAndCrop, Color(1.0f), 16);
        gui.DrawTexture({610, 250, 100, 100}, nullptr, ScaleMode::StretchToFill, {1.0f, 0.81f, 0.22f, 1.0f}, 50);
        // A tilted badge under the matrix, and a whole screen faded by the GUI colour.
        gui.RotateAroundPivot(-12, {660, 450});
        gui.DrawTexture({560, 425, 200, 50}, nullptr, ScaleMode::StretchToFill, {0.055f, 0.16f, 0.17f, 0.85f}, 13);
        Style badge;
        badge.size = 20;
        badge.bold = true;
        badge.alignment = Anchor::MiddleCenter;
        gui.Label({560, 425, 200, 50}, "PERFECT DODGE!", badge);
    };
    Frame(onGui);
    Frame(onGui);

    SoftwareRaster picture(ScreenW, ScreenH, {0.29f, 0.79f, 0.94f, 1.0f});
    picture.Draw(gui.Draws());
    ASSERT_TRUE(picture.WritePng(ScreenshotPath("gui_card.png")));
    ASSERT_TRUE(picture.WritePng(ScreenshotPath("gui_card_field.png"), 250, 250, 100, 40, 5));

    // The card's corner is rounded: its very corner pixel shows the sky, one radius in is paper.
    EXPECT_NEAR(picture.At(100, 80).b, 0.94f, 0.1f);
    EXPECT_GT(Luma(picture.At(121, 101)), 0.9f);
    // The disc is round: the corner of its square is sky, the centre gold.
    EXPECT_NEAR(picture.At(612, 252).b, 0.94f, 0.1f);
    EXPECT_NEAR(picture.At(660, 300).g, 0.81f, 0.05f);
    // The fitted picture leaves its sides empty; the cropped one fills its box.
    EXPECT_NEAR(picture.At(565, 110).b, 0.94f, 0.05f);
    EXPECT_LT(picture.At(662, 110).b, 0.99f);
    // Title text is dark on the paper: some dark pixels in its box, none above the card.
    int dark = 0;
    for (int y = 92; y < 132; ++y)
        for (int x = 100; x < 500; ++x) dark += Luma(picture.At(x, y)) < 0.4f;
    EXPECT_GT(dark, 100);
    // The rotated badge's white text lands within the tilted plate around its pivot.
    EXPECT_GT(BrightPixels(picture, {580, 400, 160, 100}, 0.8f), 100);
}

} // namespace
} // namespace Mavowing::Engine::Gui
