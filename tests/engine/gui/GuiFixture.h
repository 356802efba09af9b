#pragma once
// A GUI context with the game's font on an 800 x 600 screen, fed through Input the way the app
// feeds it: every input event of a frame runs one pass, then one Repaint pass.

#include <gtest/gtest.h>

#include <string>

#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/text/Font.h"

namespace Mavowing::Engine::Gui {

class GuiFixture : public testing::Test {
protected:
    static constexpr int ScreenW = 800;
    static constexpr int ScreenH = 600;

    void SetUp() override {
        ASSERT_TRUE(font.Load(std::string(MAVOWING_ASSET_DIR) + "/fonts/FlightHangul.ttf"));
        gui.SetDefaultFont(&font);
        gui.GetScreen().SetSize(ScreenW, ScreenH);
        input.SetScreenSize(ScreenW, ScreenH);
    }

    // Runs the frame's passes over whatever was injected into input since the last frame.
    template <class OnGui>
    void Frame(const OnGui& onGui) {
        for (const InputEvent& e : input.Events()) {
            gui.BeginPass(Event::FromInput(e, ScreenH));
            onGui();
            gui.EndPass();
        }
        const glm::vec2 mouse = input.MousePosition();
        gui.BeginPass(Event::Repaint({mouse.x, ScreenH - mouse.y}));
        onGui();
        gui.EndPass();
        input.BeginFrame();
    }

    // Mouse injection in GUI coordinates (top-left origin), converted to input's bottom-left.
    void Press(glm::vec2 gui, bool down) {
        input.InjectMouse({gui.x, ScreenH - gui.y}, MouseButton::Left, down);
    }
    void Move(glm::vec2 gui) { input.InjectMouse({gui.x, ScreenH - gui.y}); }
    void Click(glm::vec2 gui) {
        Press(gui, true);
        Press(gui, false);
    }

    Text::Font font;
    Context gui;
    Input input;
};

} // namespace Mavowing::Engine::Gui
