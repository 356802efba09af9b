#pragma once
// How a label or a text field draws its text: font, pixel size, weight, one of nine anchors,
// colour, and whether text that does not fit is clipped. Text never wraps and is never parsed for
// markup; an explicit newline starts a new line.

#include <cstdint>

#include "engine/scene/Color.h"

namespace Mavowing::Engine::Text {
class Font;
}

namespace Mavowing::Engine::Gui {

// The nine anchors, numbered row by row from the upper left (0) to the lower right (8).
enum class Anchor : std::uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

struct Style {
    const Text::Font* font = nullptr;     // nullptr: the context's default font
    int size = 14;                        // pixels (em size), clamped to [1, 256] when drawn
    bool bold = false;
    Anchor alignment = Anchor::UpperLeft; // where the text block sits in its rectangle
    Color textColor{1.0f, 1.0f, 1.0f, 1.0f}; // multiplied by the GUI colour
    bool clip = true;                     // cut text at the rectangle's edges
    float padding = 0.0f;                 // inner margin on every side, in the rectangle's units
    Color background{0.0f, 0.0f, 0.0f, 0.0f}; // plate drawn behind the text; alpha 0 = none
    float backgroundRadius = 0.0f;        // corner radius of that plate
};

// The default looks a screen starts from (and copies to change a few fields).
struct Skin {
    Style label;     // white text, upper left, no margins, clipped
    Style textField; // dark text on a light rounded plate, middle left, small margins
    Skin() {
        textField.alignment = Anchor::MiddleLeft;
        textField.textColor = {0.1f, 0.1f, 0.12f, 1.0f};
        textField.padding = 4.0f;
        textField.background = {0.96f, 0.96f, 0.94f, 1.0f};
        textField.backgroundRadius = 4.0f;
    }
};

} // namespace Mavowing::Engine::Gui
