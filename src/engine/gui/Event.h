#pragma once
// The event a GUI pass runs for. The app runs one pass per input event of the frame (MouseDown,
// KeyDown, TextInput, ...) and then one Repaint pass; controls handle the event and only the
// Repaint pass draws. A control that takes an event marks it Used, so later controls skip it.

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/input/InputEvent.h"

namespace Mavowing::Engine::Gui {

enum class EventType : std::uint8_t {
    MouseDown,
    MouseUp,
    MouseMove,
    MouseDrag,
    KeyDown,
    KeyUp,
    TextInput,   // committed text
    Composition, // IME text being composed; empty text ends the composition
    Repaint,     // the one pass of the frame that draws
    Layout,      // a pass that only measures (nothing handled, nothing drawn)
    Used,        // a control took the event
    Ignore,      // nothing to do
};

struct Event {
    static constexpr int MaxText = InputEvent::MaxText;

    EventType type = EventType::Repaint;
    glm::vec2 mousePosition{0.0f};         // GUI pixels from the top left of the screen
    MouseButton button = MouseButton::Left; // mouse events
    Key key = Key::None;                   // key events
    std::uint8_t modifiers = ModNone;      // KeyModifier bits
    bool repeat = false;                   // KeyDown from auto-repeat
    int compositionCursor = 0;             // Composition: caret in code points
    char text[MaxText] = {};               // TextInput / Composition: NUL-terminated UTF-8

    void Use() { type = EventType::Used; }
    bool IsMouse() const {
        return type == EventType::MouseDown || type == EventType::MouseUp || type == EventType::MouseMove ||
               type == EventType::MouseDrag;
    }

    // The GUI event of one input event; input positions have their origin at the bottom left.
    static Event FromInput(const InputEvent& input, float screenHeight);
    static Event Repaint(glm::vec2 mouseGui);
};

} // namespace Mavowing::Engine::Gui
