#include "engine/input/Input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/log/Log.h"

namespace Mavowing::Engine {
namespace {

TEST(Input, KeyPressedHeldReleasedAcrossFrames) {
    Input in;
    in.BeginFrame();
    in.InjectKey(Key::W, true);
    EXPECT_TRUE(in.GetKeyDown(Key::W));
    EXPECT_TRUE(in.GetKey(Key::W));
    EXPECT_FALSE(in.GetKeyUp(Key::W));

    in.BeginFrame(); // still held, no longer "pressed this frame"; auto-repeat does not press again
    in.InjectKey(Key::W, true, /*repeat*/ true);
    EXPECT_FALSE(in.GetKeyDown(Key::W));
    EXPECT_TRUE(in.GetKey(Key::W));

    in.BeginFrame();
    in.InjectKey(Key::W, false);
    EXPECT_TRUE(in.GetKeyUp(Key::W));
    EXPECT_FALSE(in.GetKey(Key::W));

    in.BeginFrame();
    EXPECT_FALSE(in.GetKeyUp(Key::W));

    // Down and up within one frame: both edges are seen that frame.
    in.InjectKey(Key::Space, true);
    in.InjectKey(Key::Space, false);
    EXPECT_TRUE(in.GetKeyDown(Key::Space));
    EXPECT_TRUE(in.GetKeyUp(Key::Space));
    EXPECT_FALSE(in.GetKey(Key::Space));
    EXPECT_FALSE(in.GetKey(Key::None));
}

TEST(Input, PadButtonsTriggersAndTheLastDevice) {
    Input in;
    // Before any input the last device is the keyboard; from then on it follows whichever device
    // was used last.
    EXPECT_EQ(InputDevice::Keyboard, in.LastDevice());
    in.InjectPadButton(PadButton::A, true);
    EXPECT_TRUE(in.GetPadButton(PadButton::A));
    EXPECT_TRUE(in.GetPadButtonDown(PadButton::A));
    EXPECT_EQ(InputDevice::Pad, in.LastDevice());
    in.BeginFrame();
    EXPECT_TRUE(in.GetPadButton(PadButton::A));
    EXPECT_FALSE(in.GetPadButtonDown(PadButton::A));
    in.InjectPadButton(PadButton::A, false);
    EXPECT_TRUE(in.GetPadButtonUp(PadButton::A));
    // A trigger presses past half way and lets go below a third: no chatter in between.
    struct Step {
        float value;
        bool held;
    };
    // The two thresholds give the same value different meanings. From released, 0.4 is not enough
    // and 0.5 presses; 0.4 then keeps the hold, 0.32 is below a third and releases, and 0.45 does
    // not press again. The steps share one Input, so their order matters.
    for (const Step& s : {Step{0.4f, false}, Step{0.5f, true}, Step{0.4f, true}, Step{0.32f, false}, Step{0.45f, false}}) {
        in.InjectTrigger(PadButton::RightTrigger, s.value);
        EXPECT_EQ(s.held, in.GetPadButton(PadButton::RightTrigger)) << s.value;
    }
    // Focus loss lets go of every pad button.
    in.InjectPadButton(PadButton::X, true);
    in.ReleaseAll();
    EXPECT_FALSE(in.GetPadButton(PadButton::X));
    in.InjectKey(Key::A, true);
    EXPECT_EQ(InputDevice::Keyboard, in.LastDevice());
    // Moving the stick is enough to make the pad the last device again; no button is needed.
    in.InjectStick({0.9f, 0.0f});
    EXPECT_EQ(InputDevice::Pad, in.LastDevice());
    // SDL's button events without an opened pad are not ours.
    SDL_Event e{};
    // The event is well formed, so the refusal comes from the missing pad and not from the button.
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_START;
    EXPECT_FALSE(in.HandleEvent(e));
}

TEST(Input, TheMouseCanActAsOneFinger) {
    Input in;
    in.SetMouseAsTouch(true);
    in.InjectMouse({100, 50}, MouseButton::Left, true);
    ASSERT_EQ(1, in.TouchCount());
    // The finger has a reserved id, so code that tracks touches by id can follow it like a real
    // one.
    EXPECT_EQ(Input::MouseFinger, in.Touches()[0].id);
    EXPECT_EQ(TouchPhase::Began, in.Touches()[0].phase);
    EXPECT_EQ(InputDevice::Touch, in.LastDevice());
    in.BeginFrame();
    in.InjectMouse({130, 60});
    EXPECT_EQ(TouchPhase::Moved, in.Touches()[0].phase);
    EXPECT_EQ(glm::vec2(130, 60), in.Touches()[0].position);
    in.BeginFrame();
    in.InjectMouse({130, 60}, MouseButton::Right, true); // other buttons are not the finger
    // The finger ends with the left button but stays listed for the rest of this frame, so a
    // reader polling once per frame sees Ended. The next BeginFrame removes it.
    in.InjectMouse({130, 60}, MouseButton::Left, false);
    EXPECT_EQ(TouchPhase::Ended, in.Touches()[0].phase);
    in.BeginFrame();
    EXPECT_EQ(0, in.TouchCount());
    in.InjectMouse({10, 10}); // moving without the button held makes no finger
    EXPECT_EQ(0, in.TouchCount());
}

TEST(Input, SdlKeysMapByPositionAndBackIsEscape) {
    struct Case {
        SDL_Scancode code;
        SDL_Keycode sym;
        Key key;
    };
    // The row with SDL_SCANCODE_UNKNOWN can only be recognised by its keycode, so Back has to be
    // found by either of the two. The other rows carry a known scancode.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, Key::A},           {SDL_SCANCODE_Z, SDLK_z, Key::Z},
        {SDL_SCANCODE_0, SDLK_0, Key::Digit0},      {SDL_SCANCODE_9, SDLK_9, Key::Digit9},
        {SDL_SCANCODE_F12, SDLK_F12, Key::F12},     {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, Key::KeypadEnter},
        {SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, Key::Escape}, {SDL_SCANCODE_UNKNOWN, SDLK_AC_BACK, Key::Escape},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, Key::LeftCtrl},
    };
    for (const Case& c : cases) {
        // A fresh Input per row: two rows map to Escape, and a press left over from the first
        // would let the second pass unchecked.
        Input in;
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = c.code;
        e.key.keysym.sym = c.sym;
        EXPECT_TRUE(in.HandleEvent(e)) << c.code;
        EXPECT_TRUE(in.GetKeyDown(c.key)) << c.code;
    }
    Input in;
    in.InjectBack();
    EXPECT_TRUE(in.GetKeyDown(Key::Escape));
}

TEST(Input, PointerOriginIsBottomLeft) {
    Input in;
    // The size is given in pixels and the last argument is pixels per window point. Mouse events
    // arrive in points, so both their scale and their y direction need converting.
    in.SetScreenSize(800, 600, 2.0f); // 400 x 300 window points on a 2x screen
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10; // points, y down
    e.button.y = 50;
    ASSERT_TRUE(in.HandleEvent(e));
    // x = 10 * 2 = 20 and y = 600 - 50 * 2 = 500. The queued event must carry the same converted
    // position as the polled state.
    EXPECT_EQ(in.MousePosition(), glm::vec2(20.0f, 500.0f));
    EXPECT_TRUE(in.GetMouseButtonDown(MouseButton::Left));
    ASSERT_EQ(in.Events().size(), 1u);
    EXPECT_EQ(in.Events()[0].type, InputEventType::MouseDown);
    EXPECT_EQ(in.Events()[0].position, glm::vec2(20.0f, 500.0f));

    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    e.tfinger.x = 0.25f; // normalised, y down
    e.tfinger.y = 0.0f;
    ASSERT_TRUE(in.HandleEvent(e));
    ASSERT_EQ(in.TouchCount(), 1);
    // Finger coordinates are fractions of the screen, so the 2x scale plays no part: x = 0.25 *
    // 800 = 200 and y = (1 - 0) * 600 = 600.
    EXPECT_EQ(in.Touches()[0].position, glm::vec2(200.0f, 600.0f)); // top edge is y = height
    EXPECT_EQ(in.Touches()[0].id, 7);

    // Moving with the button held is a drag; the button's up edge is seen once.
    in.BeginFrame();
    in.InjectMouse({30, 40});
    // The release repeats the position of the move, so it adds no second drag: the queue holds
    // exactly one MouseDrag and one MouseUp.
    in.InjectMouse({30, 40}, MouseButton::Left, false);
    ASSERT_EQ(in.Events().size(), 2u);
    EXPECT_EQ(in.Events()[0].type, InputEventType::MouseDrag);
    EXPECT_EQ(in.Events()[1].type, InputEventType::MouseUp);
    EXPECT_TRUE(in.GetMouseButtonUp(MouseButton::Left));
    EXPECT_FALSE(in.GetMouseButton(MouseButton::Left));
    in.BeginFrame();
    EXPECT_FALSE(in.GetMouseButtonUp(MouseButton::Left));
    EXPECT_TRUE(in.Events().empty());
}

TEST(Input, SdlTextAndImeEventsBecomeGuiEvents) {
    Input in;
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    std::strcpy(e.edit.text, "구");
    // The cursor counts characters, not bytes: 1 is the end of this one syllable, though it takes
    // three bytes in UTF-8.
    e.edit.start = 1;
    ASSERT_TRUE(in.HandleEvent(e));
    // SDL_Event is a union, so it is cleared before reuse; otherwise bytes of the editing event
    // could show through in the text event.
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "구");
    ASSERT_TRUE(in.HandleEvent(e));
    const auto events = in.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, InputEventType::Composition);
    EXPECT_STREQ(events[0].text, "구");
    EXPECT_EQ(events[0].compositionCursor, 1);
    EXPECT_EQ(events[1].type, InputEventType::TextInput);
    EXPECT_STREQ(events[1].text, "구");
}

TEST(Input, TouchPhasesOverFrames) {
    Input in;
    in.InjectTouch(1, {100, 100}, TouchPhase::Began);
    in.InjectTouch(2, {300, 100}, TouchPhase::Began);
    ASSERT_EQ(in.TouchCount(), 2);
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Began);

    in.BeginFrame();
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Stationary);
    // Only finger 1 moves. Its delta is (110 - 100, 95 - 100) = (10, -5), and finger 2 must stay
    // Stationary, as touches are tracked by id.
    in.InjectTouch(1, {110, 95}, TouchPhase::Moved);
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(in.Touches()[0].delta, glm::vec2(10, -5));
    EXPECT_EQ(in.Touches()[1].phase, TouchPhase::Stationary);

    in.BeginFrame();
    // An ending touch still takes over its last position, here (112, 95), and both fingers remain
    // readable with their final phase until the next BeginFrame.
    in.InjectTouch(1, {112, 95}, TouchPhase::Ended);
    in.InjectTouch(2, {300, 100}, TouchPhase::Cancelled);
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Ended);
    EXPECT_EQ(in.Touches()[0].position, glm::vec2(112, 95));
    EXPECT_EQ(in.Touches()[1].phase, TouchPhase::Cancelled);

    in.BeginFrame();
    EXPECT_EQ(in.TouchCount(), 0);

    // Moves or ends of a finger never seen going down are ignored; a duplicate down too.
    in.InjectTouch(9, {1, 1}, TouchPhase::Moved);
    in.InjectTouch(9, {1, 1}, TouchPhase::Ended);
    EXPECT_EQ(in.TouchCount(), 0);
    in.InjectTouch(3, {5, 5}, TouchPhase::Began);
    in.InjectTouch(3, {6, 6}, TouchPhase::Began);
    EXPECT_EQ(in.TouchCount(), 1);
}

// A finger down and up within one frame would be missed by code that polls for Began if the end
// replaced it at once. The end is held back instead: this frame reads Began, the next reads Ended
// at the lift position (52, 60), and the one after has no touch.
TEST(Input, QuickTapWithinOneFrameShowsBeganThenEnded) {
    Input in;
    in.InjectTouch(4, {50, 60}, TouchPhase::Began);
    in.InjectTouch(4, {52, 60}, TouchPhase::Ended);
    ASSERT_EQ(in.TouchCount(), 1);
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Began);
    in.BeginFrame();
    ASSERT_EQ(in.TouchCount(), 1);
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Ended);
    EXPECT_EQ(in.Touches()[0].position, glm::vec2(52, 60));
    in.BeginFrame();
    EXPECT_EQ(in.TouchCount(), 0);
}

// A slow frame (a tenth of a second) can hold a whole double tap: every press is counted and kept in
// order with its place in the frame, for keys, mouse buttons and pad buttons alike.
TEST(Input, EveryPressSinceTheLastFrameIsReportedWithItsPlaceInTheFrame) {
    Input in;
    in.SetClock(10.0);
    in.BeginFrame();
    const double times[] = {10.01, 10.03, 10.06, 10.08};
    for (int i = 0; i < 4; ++i) {
        in.SetClock(times[i]);
        in.InjectKey(Key::W, i % 2 == 0);
        in.InjectMouse({5, 5}, MouseButton::Left, i % 2 == 0);
        in.InjectPadButton(PadButton::A, i % 2 == 0);
    }
    in.InjectKey(Key::S, true, /*repeat*/ true); // auto-repeat is no press
    in.SetClock(10.1); // the frame's input is in
    EXPECT_EQ(2, in.KeyPresses(Key::W));
    EXPECT_EQ(2, in.MouseButtonPresses(MouseButton::Left));
    EXPECT_EQ(2, in.PadButtonPresses(PadButton::A));
    EXPECT_EQ(0, in.KeyPresses(Key::S));
    EXPECT_TRUE(in.GetKeyDown(Key::W));
    EXPECT_FALSE(in.GetKey(Key::W)) << "up again at the frame";

    std::vector<std::pair<InputEventType, float>> keys;
    for (const InputEvent& e : in.Events())
        if (e.key == Key::W) keys.push_back({e.type, in.Share(e)});
    ASSERT_EQ(4u, keys.size());
    const float shares[] = {0.1f, 0.3f, 0.6f, 0.8f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i % 2 == 0 ? InputEventType::KeyDown : InputEventType::KeyUp, keys[size_t(i)].first) << i;
        EXPECT_NEAR(shares[i], keys[size_t(i)].second, 1e-4f) << i;
    }

    in.BeginFrame();
    EXPECT_EQ(0, in.KeyPresses(Key::W));
    EXPECT_EQ(0, in.MouseButtonPresses(MouseButton::Left));
    EXPECT_EQ(0, in.PadButtonPresses(PadButton::A));
    EXPECT_TRUE(in.Events().empty());
    // Keys injected before the frame's input began are at its start, whenever the frame ends; a
    // replayed key keeps the place it was given.
    in.InjectKey(Key::D, true);
    in.InjectKeyAt(Key::D, false, 0.25f);
    EXPECT_FLOAT_EQ(0.0f, in.Share(in.Events()[0]));
    in.SetClock(10.2);
    EXPECT_FLOAT_EQ(0.0f, in.Share(in.Events()[0]));
    EXPECT_FLOAT_EQ(0.25f, in.Share(in.Events()[1]));
    in.SetClock(5.0); // the clock never goes back
    EXPECT_DOUBLE_EQ(10.2, in.Now());
}

// SDL events carry their own time, which places them in the frame.
TEST(Input, SdlEventsArePlacedByTheirOwnTime) {
    Input in;
    in.SetClock(2.0);
    in.BeginFrame();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.timestamp = 2050; // ms
    in.HandleEvent(e);
    e.type = SDL_KEYUP;
    e.key.timestamp = 2075;
    in.HandleEvent(e);
    in.SetClock(2.1);
    ASSERT_EQ(2u, in.Events().size());
    EXPECT_NEAR(0.5f, in.Share(in.Events()[0]), 1e-4f);
    EXPECT_NEAR(0.75f, in.Share(in.Events()[1]), 1e-4f);
    EXPECT_EQ(1, in.KeyPresses(Key::A));
}

// The same finger id tapping twice between two frames: both taps show, one after the other, and
// the finger's whole path is kept in order.
TEST(Input, AFingerThatTapsTwiceWithinOneFrameIsTwoTouches) {
    Input in;
    in.SetClock(1.0);
    in.BeginFrame();
    const glm::vec2 a(100, 100), b(130, 100), c(300, 200);
    in.SetClock(1.01);
    in.InjectTouch(0, a, TouchPhase::Began);
    in.SetClock(1.02);
    in.InjectTouch(0, b, TouchPhase::Moved);
    in.SetClock(1.03);
    in.InjectTouch(0, b, TouchPhase::Ended);
    in.SetClock(1.05);
    in.InjectTouch(0, c, TouchPhase::Began);
    in.SetClock(1.07);
    in.InjectTouch(0, c, TouchPhase::Ended);
    in.SetClock(1.1);

    struct Expect {
        glm::vec2 at;
        TouchPhase phase;
        float share;
    };
    const Expect path[] = {{a, TouchPhase::Began, 0.1f}, {b, TouchPhase::Moved, 0.2f}, {b, TouchPhase::Ended, 0.3f},
                           {c, TouchPhase::Began, 0.5f}, {c, TouchPhase::Ended, 0.7f}};
    ASSERT_EQ(5u, in.TouchPath().size());
    for (size_t i = 0; i < 5; ++i) {
        const TouchSample& s = in.TouchPath()[i];
        EXPECT_EQ(0, s.id);
        EXPECT_EQ(path[i].at, s.position) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(path[i].phase), s.phase) << i;
        EXPECT_NEAR(path[i].share, in.Share(s), 1e-4f) << i;
    }
    // The frame shows the first tap; the next frame its end and the second tap; then that one's end.
    ASSERT_EQ(1, in.TouchCount());
    EXPECT_EQ(TouchPhase::Began, in.Touches()[0].phase);
    EXPECT_EQ(b, in.Touches()[0].position);
    in.BeginFrame();
    EXPECT_TRUE(in.TouchPath().empty());
    ASSERT_EQ(2, in.TouchCount());
    EXPECT_EQ(TouchPhase::Ended, in.Touches()[0].phase);
    EXPECT_EQ(TouchPhase::Began, in.Touches()[1].phase);
    EXPECT_EQ(c, in.Touches()[1].position);
    in.BeginFrame();
    ASSERT_EQ(1, in.TouchCount());
    EXPECT_EQ(TouchPhase::Ended, in.Touches()[0].phase);
    in.BeginFrame();
    EXPECT_EQ(0, in.TouchCount());
}

TEST(Input, CancelAndReleaseAllOnFocusLoss) {
    Input in;
    in.InjectKey(Key::Left, true);
    in.InjectTouch(1, {1, 1}, TouchPhase::Began);
    // Moves past the frame of the press, so the key is merely held when focus goes. Its up edge
    // below can then come only from the focus loss.
    in.BeginFrame();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_TRUE(in.HandleEvent(e));
    EXPECT_FALSE(in.GetKey(Key::Left));
    EXPECT_TRUE(in.GetKeyUp(Key::Left));
    // Cancelled rather than Ended, so a reader can tell an interrupted touch from a finger that
    // was lifted.
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Cancelled);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0.0f);
}

TEST(Input, RawAxesFromKeysAndStick) {
    Input in;
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0.0f);
    in.InjectKey(Key::D, true);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 1.0f);
    in.InjectKey(Key::Left, true); // opposite keys cancel
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0.0f);
    in.InjectKey(Key::D, false);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), -1.0f);
    in.InjectKey(Key::Left, false);
    in.InjectKey(Key::W, true);
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), 1.0f);
    in.InjectKey(Key::W, false);
    in.InjectKey(Key::Down, true);
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), -1.0f);
    in.InjectKey(Key::Down, false);

    in.InjectStick({0.1f, -0.15f}); // inside the dead zone
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0.0f);
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), 0.0f);
    in.InjectStick({1.0f, 0.0f}); // full throw stays full
    EXPECT_FLOAT_EQ(in.GetAxisRaw(Axis::Horizontal), 1.0f);
    in.InjectStick({0.0f, -0.6f}); // past the dead zone, rescaled so the edge of the zone reads 0
    // The remaining travel is stretched to the full range: (|v| - zone) / (1 - zone), with the
    // sign put back. With a zone of 0.2, for example, 0.6 would read 0.4 / 0.8 = 0.5, while 1.0
    // gives 1 for whatever zone is set.
    const float expected = -(0.6f - Input::StickDeadZone) / (1.0f - Input::StickDeadZone);
    EXPECT_NEAR(in.GetAxisRaw(Axis::Vertical), expected, 1e-5f);
    // The stick is still at -0.6 here, so the result is neither the sum nor the last value set:
    // the larger magnitude wins.
    in.InjectKey(Key::Up, true); // a key beats a smaller stick deflection
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), 1.0f);
}

TEST(Input, TextAndCompositionEventsKeepOrderAndSplitLongText) {
    Input in;
    // Each composition update stays an event of its own, so the queue shows every stage of the
    // syllable before the committed text.
    in.InjectComposition("ㄱ", 1);
    in.InjectComposition("구", 1);
    in.InjectText("구");
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "름"; // 90 bytes: more than one event holds
    in.InjectText(longText);
    const auto events = in.Events();
    // Two compositions, the short text and at least two pieces of the long one.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].type, InputEventType::Composition);
    EXPECT_STREQ(events[1].text, "구");
    EXPECT_EQ(events[1].compositionCursor, 1);
    EXPECT_EQ(events[2].type, InputEventType::TextInput);
    std::string joined;
    for (size_t i = 3; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, InputEventType::TextInput);
        // Each of these syllables is three bytes in UTF-8, so a piece whose length is no multiple
        // of three would have been cut inside one. The join below then proves that nothing was
        // lost or reordered.
        EXPECT_EQ(std::string(events[i].text).size() % 3, 0u) << "split inside a syllable";
        joined += events[i].text;
    }
    EXPECT_EQ(joined, longText);
}

TEST(Input, EventOverflowDropsWithOneWarning) {
    Log::Capture capture;
    Input in;
    // Even i presses and odd i releases, so each call is a real change that queues one event. The
    // last ten find the queue full and are counted as dropped.
    for (int i = 0; i < Input::MaxEvents + 10; ++i) in.InjectKey(Key::A, i % 2 == 0);
    EXPECT_EQ(static_cast<int>(in.Events().size()), Input::MaxEvents);
    EXPECT_EQ(in.DroppedEvents(), 10);
    EXPECT_EQ(capture.Count("more than"), 1);
    EXPECT_TRUE(in.GetKeyDown(Key::A)); // state still follows every event
}

TEST(Input, OnScreenKeyboards) {
    Input in;
    EXPECT_FALSE(in.Keyboard().Exists()); // the desktop has none
    // Without an on-screen keyboard Keyboard() can still be called; Open just returns false, so
    // callers need no null check.
    EXPECT_FALSE(in.Keyboard().Open("마보", "닉네임", 8));
    EXPECT_FALSE(in.Keyboard().Visible());

    ScriptedKeyboard phone;
    // Input uses the keyboard without owning it: phone is a local of this test and has to outlive
    // its use through in.
    in.SetKeyboard(&phone);
    ASSERT_TRUE(in.Keyboard().Open("마보", "닉네임", 3));
    EXPECT_TRUE(in.Keyboard().Visible());
    EXPECT_EQ(phone.Placeholder(), "닉네임");
    phone.Type("구름빵빵"); // four syllables, cut to the limit of three characters
    // The limit counts characters, not bytes: three syllables are kept although they take nine
    // bytes.
    EXPECT_EQ(in.Keyboard().Text(), "구름빵");
    phone.Finish(true);
    EXPECT_FALSE(in.Keyboard().Visible());
    EXPECT_EQ(in.Keyboard().GetStatus(), ScreenKeyboard::Status::Done);

    ASSERT_TRUE(phone.Open("", "", 0));
    // The argument of Finish decides the status: true gave Done above, false gives Cancelled.
    // Opening again after a finished session works.
    phone.Finish(false);
    EXPECT_EQ(phone.GetStatus(), ScreenKeyboard::Status::Cancelled);
    phone.RefuseToOpen(true);
    EXPECT_FALSE(phone.Open("", "", 0));

    // Null brings back the keyboard that does not exist. It also detaches phone, which is
    // destroyed before in because it was declared later.
    in.SetKeyboard(nullptr);
    EXPECT_FALSE(in.Keyboard().Exists());
}

} // namespace
} // namespace Mavowing::Engine
