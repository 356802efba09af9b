#pragma once
// Keys, mouse, touches, a game controller's stick and the text of the IME, gathered once per frame.
//
// The app pumps SDL events into HandleEvent() after calling BeginFrame(); the game then reads the
// state for the frame, and the GUI passes replay Events() in order. Tests skip SDL and use the
// Inject* calls, which feed exactly the same paths.
//
// A slow frame can hold several presses of one key, or a tap that went down and up between two
// frames: the held state alone would lose them. So every press since the last frame is counted
// (KeyPresses, MouseButtonPresses, PadButtonPresses), every key and button event is kept in order
// with its time (Events, Share), and every finger's path is kept sample by sample (TouchPath). A
// finger id that lifts and goes down again within one frame is two touches.
//
// Coordinates: pointer and touch positions are pixels with the origin at the BOTTOM left of the
// screen (as the game's layout code expects). GUI coordinates run from the top left; the GUI
// converts with the screen height: guiY = ScreenHeight() - y.
//
// Nothing allocates after construction: touches and events live in fixed arrays.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <glm/vec2.hpp>

#include "engine/input/InputEvent.h"
#include "engine/input/ScreenKeyboard.h"

union SDL_Event;

namespace Mavowing::Engine {

struct Touch {
    std::int64_t id = 0;         // stable for the life of the finger on the screen
    glm::vec2 position{0.0f};    // pixels, origin bottom-left
    glm::vec2 delta{0.0f};       // pixels moved since last frame
    TouchPhase phase = TouchPhase::Began;
};

enum class Axis : std::uint8_t { Horizontal, Vertical };

class Input {
public:
    static constexpr int MaxTouches = 16;         // fingers tracked at once; more are ignored
    static constexpr int MaxEvents = 256;         // events kept per frame for the GUI passes
    static constexpr int MaxTouchSamples = 128;   // finger samples kept per frame
    static constexpr float StickDeadZone = 0.19f; // stick deflection below this reads as 0

    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Start of a frame: this frame's pressed / released become last frame's (cleared), ended and
    // cancelled touches are removed, the others become Stationary, and the event list empties.
    void BeginFrame();

    // Screen size in pixels; pointScale converts SDL window points into pixels (high-DPI screens).
    void SetScreenSize(int widthPixels, int heightPixels, float pointScale = 1.0f);
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }

    // Feeds one SDL event (key, mouse, finger, text, IME, game controller). Returns true when the
    // event was input and has been taken.
    bool HandleEvent(const SDL_Event& event);

    // Keys.
    bool GetKey(Key key) const;     // held
    bool GetKeyDown(Key key) const; // went down this frame
    bool GetKeyUp(Key key) const;   // went up this frame
    int KeyPresses(Key key) const;  // times it went down since the last frame (auto-repeat not counted)
    std::uint8_t Modifiers() const; // KeyModifier bits held now

    // Mouse (position in pixels, origin bottom-left).
    glm::vec2 MousePosition() const { return mouse_; }
    bool GetMouseButton(MouseButton button) const;
    bool GetMouseButtonDown(MouseButton button) const;
    bool GetMouseButtonUp(MouseButton button) const;
    int MouseButtonPresses(MouseButton button) const; // times it went down since the last frame

    // Touches of this frame, in the order the fingers went down.
    std::span<const Touch> Touches() const { return {touches_.data(), static_cast<size_t>(touchCount_)}; }
    int TouchCount() const { return touchCount_; }

    // Raw axes in [-1, 1]: arrows and WASD give -1, 0 or +1 (right / up positive); the game
    // controller's left stick adds its deflection beyond the dead zone. The larger magnitude wins.
    float GetAxisRaw(Axis axis) const;

    // Game controller: buttons (held, went down, went up this frame) and the left stick after the
    // dead zone (x right, y up). Hot-plug: a pad added opens, a pad removed lets go of its buttons
    // and the next one plugged in takes over.
    bool GetPadButton(PadButton button) const;
    bool GetPadButtonDown(PadButton button) const;
    bool GetPadButtonUp(PadButton button) const;
    int PadButtonPresses(PadButton button) const; // times it went down since the last frame
    glm::vec2 PadStick() const { return stick_; }
    // The device of the last press, key, touch or stick throw.
    InputDevice LastDevice() const { return lastDevice_; }

    // Desktop touch play: the left mouse button acts as one finger (id MouseFinger) on top of the
    // mouse events, so the touch layout can be tried with a mouse.
    static constexpr std::int64_t MouseFinger = 1'000'000;
    void SetMouseAsTouch(bool on) { mouseAsTouch_ = on; }
    bool MouseAsTouch() const { return mouseAsTouch_; }

    // This frame's events in arrival order, for the GUI passes.
    std::span<const InputEvent> Events() const { return {events_.data(), static_cast<size_t>(eventCount_)}; }
    // Every finger sample of this frame in arrival order (a moving finger's samples are kept apart
    // only while the path has room; the last ones of a long path coalesce).
    std::span<const TouchSample> TouchPath() const { return {path_.data(), static_cast<size_t>(pathCount_)}; }

    // The input clock (seconds): SDL events bring their own time; injected events take the clock's
    // time, which the app moves on once a frame's events are in and tests move on by hand. It never
    // goes back.
    void SetClock(double seconds);
    double Now() const { return clock_; }
    double FrameStart() const { return frameStart_; } // the clock when this frame's input began
    // Where in this frame's input the event or sample happened: 0 at its start (also for what was
    // injected before the frame's input began), 1 at its end.
    float Share(const InputEvent& event) const;
    float Share(const TouchSample& sample) const { return ShareOf(sample.time); }

    // The platform's on-screen keyboard (DesktopKeyboard unless the platform installs another).
    ScreenKeyboard& Keyboard() { return *keyboard_; }
    void SetKeyboard(ScreenKeyboard* keyboard); // nullptr restores the desktop one; not owned
    // After SDL starts: use SDL's on-screen keyboard where the platform has one (touch devices);
    // the desktop keeps DesktopKeyboard. sdlWindow (SDL_Window*) lets it notice being hidden.
    void UsePlatformKeyboard(void* sdlWindow);

    // Test and platform injection (positions in pixels, origin bottom-left).
    void InjectKey(Key key, bool down, bool repeat = false);
    void InjectKeyAt(Key key, bool down, float share); // a replayed key, at its share of the frame
    void InjectMouse(glm::vec2 position);                               // pointer moved
    void InjectMouse(glm::vec2 position, MouseButton button, bool down); // button at a position
    void InjectTouch(std::int64_t id, glm::vec2 position, TouchPhase phase);
    void InjectText(std::string_view utf8);                      // committed text (TEXTINPUT)
    void InjectComposition(std::string_view utf8, int cursor = 0); // IME text being composed
    void InjectStick(glm::vec2 deflection);                      // left stick, x right, y up, [-1, 1]
    void InjectBack();                                           // the platform's back key: Escape
    void InjectPadButton(PadButton button, bool down);           // a pad button or trigger
    void InjectTrigger(PadButton trigger, float value);          // LeftTrigger / RightTrigger, 0..1

    // Every finger in progress becomes Cancelled (the app lost focus or went to the background).
    void CancelTouches();
    // Lets go of every key, button, finger and the stick, as events (focus lost: the key-up events
    // went to another window).
    void ReleaseAll();

    bool ControllerConnected() const { return controller_ != nullptr; }
    int DroppedEvents() const { return droppedEvents_; } // events not kept this frame (list full)

private:
    void PushEvent(const InputEvent& event);
    void PushSample(std::int64_t id, glm::vec2 position, TouchPhase phase);
    float ShareOf(double time) const;
    void PushText(InputEventType type, std::string_view utf8, int cursor);
    Touch* FindTouch(std::int64_t id);

    static constexpr int KeyCount = static_cast<int>(Key::Count);
    static constexpr int ButtonCount = static_cast<int>(MouseButton::Count);
    static constexpr int PadCount = static_cast<int>(PadButton::Count);
    void ReleasePad();             // every pad button up (the pad went away)

    std::array<bool, KeyCount> held_{};         // key is down now
    std::array<bool, KeyCount> pressed_{};      // went down this frame
    std::array<bool, KeyCount> released_{};     // went up this frame
    std::array<std::uint8_t, KeyCount> presses_{}; // went down this many times since the last frame
    std::array<bool, ButtonCount> buttons_{};   // mouse button is down now
    std::array<bool, ButtonCount> buttonsDown_{}; // went down this frame
    std::array<bool, ButtonCount> buttonsUp_{};   // went up this frame
    std::array<std::uint8_t, ButtonCount> buttonPresses_{}; // went down this many times
    glm::vec2 mouse_{0.0f};                     // pixels, origin bottom-left

    std::array<Touch, MaxTouches> touches_{};   // first touchCount_ are live, in finger order
    int touchCount_ = 0;
    // A finger that went down and up within one frame keeps Began for that frame; its end is held
    // here and applied at the next BeginFrame, so a quick tap is never lost.
    std::array<bool, MaxTouches> endPending_{};     // parallel to touches_
    std::array<TouchPhase, MaxTouches> pendingPhase_{}; // Ended or Cancelled, when endPending_
    // A finger id that went down again in the frame in which its last touch went down and up: the
    // new touch shows from the next frame (after the old one's end), so ids never overlap.
    struct Deferred {
        std::int64_t id = 0;
        glm::vec2 position{0.0f};
        bool ended = false;         // lifted again within the frame too
        TouchPhase endPhase = TouchPhase::Ended;
    };
    std::array<Deferred, MaxTouches> deferred_{};
    int deferredCount_ = 0;

    std::array<InputEvent, MaxEvents> events_{}; // this frame's events
    int eventCount_ = 0;
    int droppedEvents_ = 0;                      // events refused this frame
    std::array<TouchSample, MaxTouchSamples> path_{}; // this frame's finger samples
    int pathCount_ = 0;
    double clock_ = 0.0;      // seconds; the time of the newest event, or later
    double frameStart_ = 0.0; // the clock at the last BeginFrame
    double stamp_ = -1.0;     // the time of the SDL event being handled, -1 outside HandleEvent
    bool warnedEvents_ = false;                  // the overflow warning was logged

    std::array<bool, PadCount> pad_{};          // pad button is down now
    std::array<bool, PadCount> padDown_{};      // went down this frame
    std::array<bool, PadCount> padUp_{};        // went up this frame
    std::array<std::uint8_t, PadCount> padPresses_{}; // went down this many times
    InputDevice lastDevice_ = InputDevice::Keyboard;
    bool mouseAsTouch_ = false;                 // the left button is also a finger

    glm::vec2 stick_{0.0f};       // left stick after the dead zone, x right, y up
    glm::vec2 stickRaw_{0.0f};    // left stick before the dead zone
    void* controller_ = nullptr;  // SDL_GameController*, opened on device added
    std::int32_t controllerId_ = -1; // its joystick instance id

    int screenWidth_ = 1280;      // pixels
    int screenHeight_ = 720;      // pixels
    float pointScale_ = 1.0f;     // pixels per SDL window point

    DesktopKeyboard desktopKeyboard_;
    SdlScreenKeyboard sdlKeyboard_;
    ScreenKeyboard* keyboard_ = &desktopKeyboard_; // never null
};

} // namespace Mavowing::Engine
