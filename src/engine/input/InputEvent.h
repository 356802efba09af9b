#pragma once
// The platform-neutral vocabulary of input: the game's key codes, mouse buttons, touch phases, and
// the events of one frame that the GUI passes replay. Plain data, no SDL: the GUI and the game
// include this header; only Input.cpp speaks SDL.

#include <cstdint>

#include <glm/vec2.hpp>

namespace Mavowing::Engine {

// The game's own key codes (layout-independent: they follow the key's position, so WASD stays WASD).
enum class Key : std::uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Left, Right, Up, Down,
    Space, Return, KeypadEnter, Escape, Backspace, Tab, Delete, Insert, Home, End, PageUp, PageDown,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Count };

// A game controller's buttons; the triggers count as buttons once pressed past half way.
enum class PadButton : std::uint8_t {
    A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
    DpadUp, DpadDown, DpadLeft, DpadRight, LeftTrigger, RightTrigger,
    Count
};

// The kind of device the player used last (the guide card shows its controls).
enum class InputDevice : std::uint8_t { Keyboard, Mouse, Touch, Pad };

enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Cancelled };

// Modifier keys held with a key event.
enum KeyModifier : std::uint8_t {
    ModNone = 0,
    ModShift = 1,
    ModCtrl = 2, // Control, or Command on a Mac keyboard
    ModAlt = 4,
};

enum class InputEventType : std::uint8_t {
    MouseDown,   // a mouse button went down
    MouseUp,     // a mouse button went up
    MouseMove,   // the pointer moved with no button held
    MouseDrag,   // the pointer moved with a button held
    KeyDown,     // a key went down (repeat set for auto-repeat)
    KeyUp,       // a key went up
    TextInput,   // committed text (a typed character, or the IME's finished syllables)
    Composition, // the IME's text being composed (empty text: composition ended)
};

// One event of this frame, in arrival order. Text is UTF-8 and held inline (no allocation).
struct InputEvent {
    static constexpr int MaxText = 64; // bytes of text, terminator included

    InputEventType type = InputEventType::MouseMove;
    glm::vec2 position{0.0f};          // pointer, pixels, origin at the BOTTOM left of the screen
    MouseButton button = MouseButton::Left; // for MouseDown / MouseUp / MouseDrag
    Key key = Key::None;               // for KeyDown / KeyUp
    std::uint8_t modifiers = ModNone;  // KeyModifier bits held at the time of the event
    bool repeat = false;               // KeyDown produced by auto-repeat
    int compositionCursor = 0;         // Composition: caret position in code points
    double time = 0.0;                 // when it happened, on the input's clock (seconds)
    float share = -1.0f;               // where in its frame it happened (0..1) when the sender knew
                                       // it (a replay); -1: from `time` (Input::Share)
    char text[MaxText] = {};           // TextInput / Composition: NUL-terminated UTF-8
};

// A finger going down, moving or lifting, as it happened: every one of a frame, in order, so that
// taps and flicks that begin and end between two frames are still seen (a slow frame).
struct TouchSample {
    std::int64_t id = 0;                   // the finger
    glm::vec2 position{0.0f};              // pixels, origin bottom-left
    std::uint8_t phase = 0;                // a TouchPhase: Began, Moved, Ended or Cancelled
    double time = 0.0;                     // on the input's clock (seconds)
};

} // namespace Mavowing::Engine
