// Counts heap allocations made by warm GUI frames: once glyphs are cached and the draw list has
// its capacity, a frame of labels, plates, buttons and fields must allocate nothing.

#include <gtest/gtest.h>

#include <string>

#include "engine/gui/GuiFixture.h"
#include "support/HeapCounter.h"

namespace Mavowing::Engine::Gui {
namespace {

TEST_F(GuiFixture, WarmFramesAllocateNothing) {
    std::string name;
    name.reserve(64);
    std::string password = "구름빵";
    password.reserve(64);
    Style label;
    label.size = 18;
    label.alignment = Anchor::MiddleCenter;
    int clicks = 0;
    const auto onGui = [&] {
        gui.Translate({20, 10});
        gui.ScaleAroundPivot({1.5f, 1.5f}, {0, 0});
        gui.DrawTexture({0, 0, 300, 200}, nullptr, ScaleMode::StretchToFill, {1, 1, 1, 1}, 20);
        gui.Label({0, 0, 300, 40}, "일반전 8인 처치전 05:00.0", label);
        clicks += gui.InvisibleButton({0, 150, 100, 40});
        gui.SetNextControlName("PilotNickname");
        gui.TextField({0, 60, 300, 30}, name, 8, label);
        gui.PasswordField({0, 100, 300, 30}, password, 16, label);
        (void)gui.GetNameOfFocusedControl();
    };
    const auto script = [&] {
        Click({60, 115}); // into the nickname field (1.5 x (0..300, 60..90) + (20, 10))
        input.InjectText("마");
        input.InjectComposition("보", 1);
        input.InjectComposition("", 0);
        input.InjectText("보");
        input.InjectKey(Key::Backspace, true);
        input.InjectKey(Key::Backspace, false);
        input.InjectText("보");
        Click({60, 250}); // the button
    };
    // Warm-up: every glyph, event and name once.
    script();
    Frame(onGui);
    Frame(onGui);
    name.clear();

    const long before = Mavowing::Testing::HeapAllocations();
    script();
    Frame(onGui);
    Frame(onGui);
    EXPECT_EQ(Mavowing::Testing::HeapAllocations() - before, 0);
    EXPECT_EQ(name, "마보");
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace Mavowing::Engine::Gui
