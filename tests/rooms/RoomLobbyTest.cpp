#include "rooms/RoomFixture.h"

#include "engine/input/Input.h"
#include "engine/input/ScreenKeyboard.h"

using namespace Mavowing::Flight;
using namespace Mavowing::Flight::Testing;

// With the on-screen keyboard open on the password field, the panel collapses to a strip at the
// top that keeps only that row; closing the keyboard restores the whole panel. Tapping a field
// empties the message line.
TEST_F(RoomFixture, KeyboardCollapsesThePanelToTheEditedRow) {
    Mavowing::Engine::ScriptedKeyboard keyboard;
    app->GetInput().SetKeyboard(&keyboard);
    flight->OpenRoom();
    flight->joining = true;
    flight->roomMsg = "비밀번호를 입력해 주세요.";
    Step();

    const float scale = 1280.0f / 780.0f;
    const float top = 720.0f / scale / 2 - 158.0f; // the panel's origin Y in layout units
    const glm::vec2 field((136.0f + 164.0f + 155.0f) * scale, 720.0f - (top + 191.0f + 19.0f) * scale);
    app->GetInput().InjectMouse(field, Mavowing::Engine::MouseButton::Left, true);
    Step();
    app->GetInput().InjectMouse(field, Mavowing::Engine::MouseButton::Left, false);
    Step();
    EXPECT_NEAR(flight->activeFieldY, top + 191.0f, 1e-3f);
    EXPECT_EQ(flight->roomMsg, "");

    ASSERT_TRUE(keyboard.Open("", "", 32));
    using Rect = Mavowing::Engine::Gui::Rect;
    EXPECT_EQ(flight->Box(0, 0, 508, 316), (Rect{136, 12, 508, 82}));
    EXPECT_EQ(flight->Box(164, 191, 310, 38), (Rect{300, 34, 310, 38}));
    EXPECT_EQ(flight->Box(29, 191, 131, 38), (Rect{165, 34, 131, 38}));
    EXPECT_EQ(flight->Box(164, 101, 310, 38).y, -600.0f);
    EXPECT_EQ(flight->Box(186, 257, 294, 38).y, -600.0f);

    keyboard.Close();
    EXPECT_EQ(flight->Box(164, 101, 310, 38), (Rect{300, top + 101, 310, 38}));
    app->GetInput().SetKeyboard(nullptr);
}
