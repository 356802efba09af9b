/*
 * Turns SDL events, or input injected directly by other code, into state that can be polled and an
 * ordered event list for the GUI. HandleEvent translates an SDL event into one of the Inject
 * calls; these update the held state, mark what changed in this frame and, for keys, mouse and
 * text, queue an InputEvent. BeginFrame must run before a frame's input arrives, because it wipes
 * the edges, counts, events and touch path of the frame before while held state carries over.
 * SetClock supplies the time that places events within the frame.
 */
#include "engine/input/Input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/log/Log.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Engine {
namespace {

// Letters, digits 1 to 9 and function keys are mapped by offset, so the Key enumerators of each
// run must stay consecutive and in SDL's order: SDL_SCANCODE_C is A + 2 and becomes Key::A + 2.
// Unmapped codes give Key::None, which HandleEvent treats as not handled.
Key FromScancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Digit1) + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDL_SCANCODE_F1));
    switch (code) {
    // SDL places 0 after 9, so it cannot join the offset mapping that starts at Digit1.
    case SDL_SCANCODE_0: return Key::Digit0;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_RETURN: return Key::Return;
    case SDL_SCANCODE_RETURN2: return Key::Return;
    case SDL_SCANCODE_KP_ENTER: return Key::KeypadEnter;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_AC_BACK: return Key::Escape; // the Android back key
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
    case SDL_SCANCODE_LGUI: return Key::LeftCtrl;  // Command acts as Control for shortcuts
    case SDL_SCANCODE_RGUI: return Key::RightCtrl;
    case SDL_SCANCODE_LALT: return Key::LeftAlt;
    case SDL_SCANCODE_RALT: return Key::RightAlt;
    default: return Key::None;
    }
}

// Applies a radial dead zone and rescales the rest of the throw to [0, 1].
glm::vec2 DeadZone(glm::vec2 raw) {
    const float length = std::sqrt(raw.x * raw.x + raw.y * raw.y);
    // This return also keeps a centred stick, whose length is 0, away from the division by length
    // below.
    if (length <= Input::StickDeadZone) return glm::vec2(0.0f);
    // Output starts at 0 on the edge of the dead zone instead of jumping. With a dead zone of 0.2,
    // a deflection of length 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5. The cap at 1 matters for
    // corners: a raw (1, 1) has length 1.41 and comes out as about (0.71, 0.71).
    const float scaled = std::min((length - Input::StickDeadZone) / (1.0f - Input::StickDeadZone), 1.0f);
    return raw * (scaled / length);
}

// Opposite keys held together cancel to 0.
float AxisFromKeys(bool negative, bool positive) { return (positive ? 1.0f : 0.0f) - (negative ? 1.0f : 0.0f); }

} // namespace

Input::Input() = default;

// The controller is opened in HandleEvent and owned here until it is unplugged or this object goes
// away; the member is untyped, hence the cast.
Input::~Input() {
    if (controller_) SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
}

void Input::BeginFrame() {
    pressed_.fill(false);
    released_.fill(false);
    presses_.fill(0);
    buttonsDown_.fill(false);
    buttonsUp_.fill(false);
    buttonPresses_.fill(0);
    padDown_.fill(false);
    padUp_.fill(false);
    padPresses_.fill(0);
    eventCount_ = 0;
    droppedEvents_ = 0;
    pathCount_ = 0;
    // The latest known time becomes the start of the new frame, and ShareOf measures event times
    // from it. A SetClock call for the new frame therefore belongs after BeginFrame.
    frameStart_ = clock_;

    // Drop the touches that ended last frame, keep the rest in finger order.
    int kept = 0;
    for (int i = 0; i < touchCount_; ++i) {
        Touch t = touches_[i];
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) continue;
        // Read before the slot is rewritten: kept may equal i, and endPending_[kept] is cleared
        // below. Since kept never exceeds i, compacting in place does not overwrite a touch still
        // to be visited.
        const bool pending = endPending_[i];
        t.delta = glm::vec2(0.0f);
        // A finger that went down and up within the last frame was shown as Began there; its end
        // becomes visible now, and the next BeginFrame removes it.
        t.phase = pending ? pendingPhase_[i] : TouchPhase::Stationary;
        touches_[kept] = t;
        endPending_[kept] = false;
        ++kept;
    }
    // Fingers that went down again last frame after a quick tap: they begin now.
    for (int d = 0; d < deferredCount_ && kept < MaxTouches; ++d) {
        touches_[kept] = Touch{deferred_[d].id, deferred_[d].position, glm::vec2(0.0f), TouchPhase::Began};
        // If the second tap was lifted as well, its end waits one more frame. Down, up, down, up
        // in frame 1 reads as Began in frame 1, Ended plus a new Began in frame 2, and Ended in
        // frame 3.
        endPending_[kept] = deferred_[d].ended;
        pendingPhase_[kept] = deferred_[d].endPhase;
        ++kept;
    }
    deferredCount_ = 0;
    touchCount_ = kept;
}

void Input::SetClock(double seconds) {
    // Time does not run backwards: an older time is ignored, which keeps clock_ at or after
    // frameStart_.
    if (seconds > clock_) clock_ = seconds;
}

float Input::ShareOf(double time) const {
    // What came in before the frame's input began (injected between frames) is at its start.
    if (!(time > frameStart_)) return 0.0f;
    const double span = clock_ - frameStart_;
    // The fraction of the frame that had passed at the given time. In a frame from 10.000 to
    // 10.016 seconds, an event at 10.004 gives 0.25. Times past the clock clamp to 1.
    return static_cast<float>(std::clamp((time - frameStart_) / span, 0.0, 1.0));
}

float Input::Share(const InputEvent& event) const {
    // A share of 0 or more was set explicitly, as InjectKeyAt does, and wins over the time; a
    // negative one means it has to be derived.
    return event.share >= 0.0f ? std::min(event.share, 1.0f) : ShareOf(event.time);
}

// Counts presses within the frame, so two quick taps between frames are not lost as they would be
// with the GetKeyDown flag. None and out-of-range values give 0 instead of indexing the array.
int Input::KeyPresses(Key key) const {
    return key != Key::None && key < Key::Count ? presses_[static_cast<int>(key)] : 0;
}
int Input::MouseButtonPresses(MouseButton b) const {
    return b < MouseButton::Count ? buttonPresses_[static_cast<int>(b)] : 0;
}
int Input::PadButtonPresses(PadButton b) const { return b < PadButton::Count ? padPresses_[static_cast<int>(b)] : 0; }

void Input::PushSample(std::int64_t id, glm::vec2 position, TouchPhase phase) {
    // stamp_ is 0 or more while HandleEvent processes an event that carries a time; input injected
    // from elsewhere takes the current clock.
    const double now = stamp_ >= 0.0 ? stamp_ : clock_;
    if (phase == TouchPhase::Moved && pathCount_ > 0) {
        // A full path keeps its last slot for the newest move of that finger.
        TouchSample& last = path_[pathCount_ - 1];
        if (pathCount_ == MaxTouchSamples && last.id == id && last.phase == static_cast<std::uint8_t>(TouchPhase::Moved)) {
            last.position = position;
            last.time = now;
            return;
        }
    }
    // Other samples that find the path full are dropped. The path is a record beside touches_, so
    // losing a sample does not change the state of the touch itself.
    if (pathCount_ >= MaxTouchSamples) return;
    path_[pathCount_++] = TouchSample{id, position, static_cast<std::uint8_t>(phase), now};
}

void Input::SetScreenSize(int widthPixels, int heightPixels, float pointScale) {
    // Sizes of at least 1 and a positive scale are kept even while a window reports 0, so the
    // conversions in HandleEvent work with usable numbers.
    screenWidth_ = std::max(widthPixels, 1);
    screenHeight_ = std::max(heightPixels, 1);
    pointScale_ = pointScale > 0.0f ? pointScale : 1.0f;
}

// Null goes back to the built-in desktop keyboard, so keyboard_ keeps pointing at something. A
// keyboard passed in is not owned and must stay alive while it is installed.
void Input::SetKeyboard(ScreenKeyboard* keyboard) { keyboard_ = keyboard ? keyboard : &desktopKeyboard_; }

void Input::UsePlatformKeyboard(void* sdlWindow) {
    sdlKeyboard_.SetWindow(sdlWindow);
    // Without on-screen keyboard support the current keyboard stays. HandleEvent compares
    // keyboard_ with &sdlKeyboard_ to decide whether typed keys and text go to it first.
    if (sdlKeyboard_.Exists()) keyboard_ = &sdlKeyboard_;
}

bool Input::GetKey(Key key) const { return key != Key::None && key < Key::Count && held_[static_cast<int>(key)]; }
// Edges are stored apart from the held state: a key tapped and let go within one frame reports
// down and up here, while GetKey already returns false.
bool Input::GetKeyDown(Key key) const {
    return key != Key::None && key < Key::Count && pressed_[static_cast<int>(key)];
}
bool Input::GetKeyUp(Key key) const { return key != Key::None && key < Key::Count && released_[static_cast<int>(key)]; }

// Derived from the keys held at the moment of the call, so the caller's order matters. InjectKey
// updates held_ first, so pressing Shift yields a KeyDown that already carries ModShift.
std::uint8_t Input::Modifiers() const {
    std::uint8_t mods = ModNone;
    if (GetKey(Key::LeftShift) || GetKey(Key::RightShift)) mods |= ModShift;
    if (GetKey(Key::LeftCtrl) || GetKey(Key::RightCtrl)) mods |= ModCtrl;
    if (GetKey(Key::LeftAlt) || GetKey(Key::RightAlt)) mods |= ModAlt;
    return mods;
}

bool Input::GetMouseButton(MouseButton b) const { return b < MouseButton::Count && buttons_[static_cast<int>(b)]; }
bool Input::GetMouseButtonDown(MouseButton b) const {
    return b < MouseButton::Count && buttonsDown_[static_cast<int>(b)];
}
bool Input::GetMouseButtonUp(MouseButton b) const { return b < MouseButton::Count && buttonsUp_[static_cast<int>(b)]; }

bool Input::GetPadButton(PadButton b) const { return b < PadButton::Count && pad_[static_cast<int>(b)]; }
bool Input::GetPadButtonDown(PadButton b) const { return b < PadButton::Count && padDown_[static_cast<int>(b)]; }
bool Input::GetPadButtonUp(PadButton b) const { return b < PadButton::Count && padUp_[static_cast<int>(b)]; }

void Input::InjectPadButton(PadButton button, bool down) {
    if (button >= PadButton::Count) return;
    const int b = static_cast<int>(button);
    // Only a change from up to down counts as a press; a repeated down leaves the edge and the
    // count alone. The count stops at 255 instead of wrapping to 0.
    if (down && !pad_[b]) {
        padDown_[b] = true;
        if (padPresses_[b] < 255) ++padPresses_[b];
    }
    if (!down && pad_[b]) padUp_[b] = true;
    pad_[b] = down;
    // Releases do not change the last device, so letting go of the pad during cleanup does not
    // make it look like the device in use.
    if (down) lastDevice_ = InputDevice::Pad;
}

// Makes a button of an analogue trigger by way of InjectPadButton, so it gets the same edges and
// counts as the others. The values 0.4, 0.5, 0.4, 0.3 in turn leave it up, press it, keep it held
// and release it.
void Input::InjectTrigger(PadButton trigger, float value) {
    if (trigger != PadButton::LeftTrigger && trigger != PadButton::RightTrigger) return;
    // Half way down presses; the release waits until it is back below a third (no chatter).
    const bool held = pad_[static_cast<int>(trigger)];
    if (!held && value >= 0.5f) InjectPadButton(trigger, true);
    else if (held && value < 0.33f) InjectPadButton(trigger, false);
}

// Goes through InjectPadButton so that each held button reports its up edge. The stick is
// separate; callers centre it with InjectStick.
void Input::ReleasePad() {
    for (int b = 0; b < PadCount; ++b)
        if (pad_[b]) InjectPadButton(static_cast<PadButton>(b), false);
}

float Input::GetAxisRaw(Axis axis) const {
    float keys = 0.0f;
    float stick = 0.0f;
    if (axis == Axis::Horizontal) {
        keys = AxisFromKeys(GetKey(Key::Left) || GetKey(Key::A), GetKey(Key::Right) || GetKey(Key::D));
        stick = stick_.x;
    } else {
        keys = AxisFromKeys(GetKey(Key::Down) || GetKey(Key::S), GetKey(Key::Up) || GetKey(Key::W));
        stick = stick_.y;
    }
    // The stronger source wins and a tie goes to the keys. A held direction key gives 1 or -1,
    // which a stick limited to that range cannot beat; with no key, or two opposite keys, the
    // stick value passes through.
    const float v = std::fabs(stick) > std::fabs(keys) ? stick : keys;
    return std::clamp(v, -1.0f, 1.0f);
}

void Input::PushEvent(const InputEvent& event) {
    if (eventCount_ >= MaxEvents) {
        // The event is lost to the list only: the polled state was set by the caller and stays
        // correct. BeginFrame resets the drop count but not warnedEvents_, so a flood does not log
        // on each frame.
        ++droppedEvents_;
        if (!warnedEvents_) {
            warnedEvents_ = true;
            Log::Warn("Input: more than %d events in one frame; the GUI skips the rest", MaxEvents);
        }
        return;
    }
    InputEvent& kept = events_[eventCount_++];
    kept = event;
    // Overwrites whatever time the caller's event held, so queued events share the time base that
    // ShareOf expects.
    kept.time = stamp_ >= 0.0 ? stamp_ : clock_;
}

void Input::PushText(InputEventType type, std::string_view utf8, int cursor) {
    // Long text is split at code point boundaries into several events of at most MaxText - 1 bytes.
    InputEvent event;
    event.type = type;
    event.position = mouse_;
    event.modifiers = Modifiers();
    event.compositionCursor = cursor;
    if (utf8.empty()) { // an empty composition ends the composition
        PushEvent(event);
        return;
    }
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = start;
        size_t length = 0;
        // Takes whole code points while the piece and its terminating NUL still fit. If MaxText
        // were 32, a run of 3-byte Hangul syllables would break after ten of them, 30 bytes, since
        // an eleventh would reach 33 and pass the 31 allowed. MaxText - 1 must hold at least one
        // code point, or start would not advance.
        while (end < utf8.size()) {
            Utf8::Decode(utf8, end, length);
            if (end + length - start > static_cast<size_t>(InputEvent::MaxText - 1)) break;
            end += length;
        }
        std::memcpy(event.text, utf8.data() + start, end - start);
        event.text[end - start] = '\0';
        PushEvent(event);
        start = end;
        if (type == InputEventType::Composition) break; // a composition is shown whole or cut, never split
    }
}

void Input::InjectKey(Key key, bool down, bool repeat) {
    if (key == Key::None || key >= Key::Count) return;
    const int k = static_cast<int>(key);
    // A key that does not change (up while up, down while down without auto-repeat) is no event:
    // the events say exactly how the keys went.
    if (down == held_[k] && !(down && repeat)) return;
    // Auto-repeat queues another KeyDown for the GUI but sets no press edge and adds no press, so
    // polling code sees one press however long the key is held.
    if (down && !repeat && !held_[k]) {
        pressed_[k] = true;
        if (presses_[k] < 255) ++presses_[k];
    }
    if (!down && held_[k]) released_[k] = true;
    // Must come after the edge tests, which need the old state, and before Modifiers(), which
    // reads the new one.
    held_[k] = down;
    if (down) lastDevice_ = InputDevice::Keyboard;
    InputEvent event;
    event.type = down ? InputEventType::KeyDown : InputEventType::KeyUp;
    event.position = mouse_;
    event.key = key;
    event.modifiers = Modifiers();
    event.repeat = down && repeat;
    PushEvent(event);
}

void Input::InjectKeyAt(Key key, bool down, float share) {
    const int before = eventCount_;
    InjectKey(key, down);
    // The count grows only if InjectKey queued something. Without this check, an unchanged key or
    // a full list would put the share on an unrelated earlier event.
    if (eventCount_ > before) events_[eventCount_ - 1].share = std::clamp(share, 0.0f, 1.0f);
}

void Input::InjectMouse(glm::vec2 position) {
    mouse_ = position;
    InputEvent event;
    event.position = position;
    event.modifiers = Modifiers();
    event.type = InputEventType::MouseMove;
    // A drag names the first held button in enum order, even if several are down.
    for (int b = 0; b < ButtonCount; ++b) {
        if (buttons_[b]) {
            event.type = InputEventType::MouseDrag;
            event.button = static_cast<MouseButton>(b);
            break;
        }
    }
    // Done before the coalescing below, which may return early: the touch path needs each move,
    // while the event list keeps just the latest.
    if (mouseAsTouch_ && buttons_[static_cast<int>(MouseButton::Left)]) InjectTouch(MouseFinger, position, TouchPhase::Moved);
    // Consecutive moves coalesce into the latest one: the GUI needs the pointer, not its path.
    if (eventCount_ > 0) {
        InputEvent& last = events_[eventCount_ - 1];
        // Only the newest entry is compared, so order survives: move, press, move stays three
        // events. A change of modifiers or of the dragged button also starts a new entry. A merged
        // entry keeps the time it was first queued with.
        if (last.type == event.type && last.button == event.button && last.modifiers == event.modifiers) {
            last.position = position;
            return;
        }
    }
    PushEvent(event);
}

void Input::InjectMouse(glm::vec2 position, MouseButton button, bool down) {
    if (button >= MouseButton::Count) return;
    mouse_ = position;
    const int b = static_cast<int>(button);
    if (down && !buttons_[b]) {
        buttonsDown_[b] = true;
        if (buttonPresses_[b] < 255) ++buttonPresses_[b];
    }
    if (!down && buttons_[b]) buttonsUp_[b] = true;
    // Compared before the state is overwritten. A repeated down still queues an event but must not
    // start a second touch for the mouse finger.
    const bool changed = buttons_[b] != down;
    buttons_[b] = down;
    if (down) lastDevice_ = mouseAsTouch_ ? InputDevice::Touch : InputDevice::Mouse;
    if (mouseAsTouch_ && button == MouseButton::Left && changed)
        InjectTouch(MouseFinger, position, down ? TouchPhase::Began : TouchPhase::Ended);
    InputEvent event;
    event.type = down ? InputEventType::MouseDown : InputEventType::MouseUp;
    event.position = position;
    event.button = button;
    event.modifiers = Modifiers();
    PushEvent(event);
}

// Finds a finger that is still down. One whose end is pending still shows Began this frame but
// counts as lifted, so it is skipped, and the same id can be taken up again.
Touch* Input::FindTouch(std::int64_t id) {
    for (int i = 0; i < touchCount_; ++i)
        if (touches_[i].id == id && touches_[i].phase != TouchPhase::Ended && touches_[i].phase != TouchPhase::Cancelled &&
            !endPending_[i])
            return &touches_[i];
    return nullptr;
}

// Keeps two promises to code that polls once per frame: a touch is seen as Began before it is seen
// to end, and a tap is not lost when the same finger taps twice. A finger's state is either in
// touches_ or, for a second tap in the same frame, in deferred_ until BeginFrame moves it over.
void Input::InjectTouch(std::int64_t id, glm::vec2 position, TouchPhase phase) {
    Touch* touch = FindTouch(id);
    Deferred* later = nullptr;
    for (int d = 0; d < deferredCount_; ++d)
        if (deferred_[d].id == id) later = &deferred_[d];
    if (phase == TouchPhase::Began) {
        if (touch || later) return; // a duplicate down (or a third tap of one finger in one frame)
        // Only a tap that also began this frame forces a wait. A finger held since an earlier
        // frame that lifts and lands again already shows Ended, so the new touch gets its own slot
        // at once and both entries share the id for this frame.
        bool tappedThisFrame = false;
        for (int i = 0; i < touchCount_; ++i)
            if (touches_[i].id == id && endPending_[i]) tappedThisFrame = true;
        if (tappedThisFrame) {
            // The same finger id again after a tap within this frame: it begins next frame.
            if (deferredCount_ >= MaxTouches) return;
            deferred_[deferredCount_++] = Deferred{id, position, false, TouchPhase::Ended};
        } else {
            if (touchCount_ >= MaxTouches) return; // too many fingers
            const int i = touchCount_++;
            touches_[i] = Touch{id, position, glm::vec2(0.0f), TouchPhase::Began};
            endPending_[i] = false;
        }
        lastDevice_ = InputDevice::Touch;
        PushSample(id, position, phase);
        return;
    }
    // While the second tap waits, the finger's moves and its end are recorded on the deferred
    // entry; its visible touch belongs to the first tap and must stay as it is.
    if (later && !later->ended) {
        later->position = position;
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            later->ended = true;
            later->endPhase = phase;
        }
        PushSample(id, position, phase == TouchPhase::Stationary ? TouchPhase::Moved : phase);
        return;
    }
    if (!touch) return; // a finger we never saw go down, one beyond the limit, or one already lifted
    // endPending_ and pendingPhase_ run parallel to touches_, so the slot number is recovered from
    // the pointer.
    const int i = static_cast<int>(touch - touches_.data());
    if (phase != TouchPhase::Stationary) PushSample(id, position, phase);
    // Several moves in a frame add up: from x 10 to 14 to 19 leaves a delta of 9. It has to be
    // computed before position is replaced, and BeginFrame sets it back to 0.
    touch->delta += position - touch->position;
    touch->position = position;
    switch (phase) {
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        // A finger that began this frame reports Began until the next frame.
        if (phase == TouchPhase::Moved && touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        if (touch->phase == TouchPhase::Began) { // down and up in one frame: show Began first
            endPending_[i] = true;
            pendingPhase_[i] = phase;
        } else {
            touch->phase = phase;
        }
        break;
    case TouchPhase::Began: break;
    }
}

void Input::InjectText(std::string_view utf8) {
    // Empty text is ignored here, whereas InjectComposition passes it on because it ends the
    // composition.
    if (!utf8.empty()) PushText(InputEventType::TextInput, utf8, 0);
}

void Input::InjectComposition(std::string_view utf8, int cursor) {
    PushText(InputEventType::Composition, utf8, std::max(cursor, 0));
}

void Input::InjectStick(glm::vec2 deflection) {
    // The raw deflection is kept because SDL reports one axis at a time: HandleEvent combines the
    // new axis with the stored other one. Reusing stick_ for that would apply the dead zone twice.
    stickRaw_ = glm::vec2(std::clamp(deflection.x, -1.0f, 1.0f), std::clamp(deflection.y, -1.0f, 1.0f));
    stick_ = DeadZone(stickRaw_);
    // Drift inside the dead zone does not make the pad the last used device.
    if (stick_ != glm::vec2(0.0f)) lastDevice_ = InputDevice::Pad;
}

// Both halves land in one frame, so Escape reports down and up together and is not held
// afterwards.
void Input::InjectBack() {
    InjectKey(Key::Escape, true);
    InjectKey(Key::Escape, false);
}

// Cancels at the last known positions. A touch that began this frame, or one still deferred, is
// first shown as Began and turns Cancelled a frame later, the same way as a quick tap; the path
// records the cancel right away.
void Input::CancelTouches() {
    for (int d = 0; d < deferredCount_; ++d) {
        if (deferred_[d].ended) continue;
        deferred_[d].ended = true;
        deferred_[d].endPhase = TouchPhase::Cancelled;
        PushSample(deferred_[d].id, deferred_[d].position, TouchPhase::Cancelled);
    }
    for (int i = 0; i < touchCount_; ++i) {
        if (touches_[i].phase == TouchPhase::Ended || touches_[i].phase == TouchPhase::Cancelled || endPending_[i]) continue;
        PushSample(touches_[i].id, touches_[i].position, TouchPhase::Cancelled);
        if (touches_[i].phase == TouchPhase::Began) {
            endPending_[i] = true;
            pendingPhase_[i] = TouchPhase::Cancelled;
        } else {
            touches_[i].phase = TouchPhase::Cancelled;
        }
    }
}

// Uses the Inject calls rather than clearing the arrays, so pollers get their up edges and the GUI
// its KeyUp and MouseUp events. Keys go first, so the mouse releases that follow carry no
// modifiers.
void Input::ReleaseAll() {
    for (int k = 0; k < KeyCount; ++k)
        if (held_[k]) InjectKey(static_cast<Key>(k), false);
    for (int b = 0; b < ButtonCount; ++b)
        if (buttons_[b]) InjectMouse(mouse_, static_cast<MouseButton>(b), false);
    CancelTouches();
    ReleasePad();
    InjectStick(glm::vec2(0.0f));
}

// Returns true when the event was consumed and false when it means nothing here, such as an
// unmapped key or an event of a pad other than the open one.
bool Input::HandleEvent(const SDL_Event& e) {
    // The event's own time (SDL's milliseconds) stamps what it injects.
    struct Stamp {
        // The destructor resets stamp_ on each of the many return paths, so a later direct
        // injection does not inherit this event's time.
        double& stamp;
        ~Stamp() { stamp = -1.0; }
    } stamping{stamp_};
    if (e.common.timestamp != 0) {
        // 12500 ms becomes 12.5 s. The stamp also advances the clock, so the times given to
        // SetClock must count from the same origin as SDL's.
        stamp_ = static_cast<double>(e.common.timestamp) / 1000.0;
        SetClock(stamp_);
    }
    // SDL gives mouse positions in window points, y down; the result is in pixels, y up. With a
    // scale of 2 and a height of 1440, (100, 50) becomes (200, 1340).
    const auto toPixels = [&](float x, float y) {
        return glm::vec2(x * pointScale_, static_cast<float>(screenHeight_) - y * pointScale_);
    };
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Key key = FromScancode(e.key.keysym.scancode);
        if (key == Key::None && e.key.keysym.sym == SDLK_AC_BACK) key = Key::Escape;
        if (key == Key::None) return false;
        // While the on-screen keyboard is up, its Return / back / Backspace edit and close it.
        if (e.type == SDL_KEYDOWN && keyboard_ == &sdlKeyboard_ && sdlKeyboard_.OnKey(static_cast<int>(key)))
            return true;
        // A key down taken by the on-screen keyboard was not marked held, so its key up arriving
        // here changes nothing and InjectKey queues no event.
        InjectKey(key, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        return true;
    }
    case SDL_MOUSEMOTION:
        InjectMouse(toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        MouseButton button;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: button = MouseButton::Left; break;
        case SDL_BUTTON_RIGHT: button = MouseButton::Right; break;
        case SDL_BUTTON_MIDDLE: button = MouseButton::Middle; break;
        default: return false;
        }
        InjectMouse(toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), button,
                    e.type == SDL_MOUSEBUTTONDOWN);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger positions are normalised to the window, y down.
        const glm::vec2 p(e.tfinger.x * static_cast<float>(screenWidth_),
                          (1.0f - e.tfinger.y) * static_cast<float>(screenHeight_));
        const TouchPhase phase = e.type == SDL_FINGERDOWN   ? TouchPhase::Began
                                 : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                          : TouchPhase::Moved;
        // A lost or repeated finger event needs no handling here; InjectTouch ignores ids it is
        // not tracking and duplicate downs.
        InjectTouch(static_cast<std::int64_t>(e.tfinger.fingerId), p, phase);
        return true;
    }
    case SDL_TEXTINPUT: {
        // The text sits in a fixed-size array, so strnlen keeps the view inside it.
        const std::string_view text(e.text.text, strnlen(e.text.text, sizeof(e.text.text)));
        if (keyboard_ == &sdlKeyboard_ && sdlKeyboard_.OnText(text)) return true; // typed into the keyboard
        InjectText(text);
        return true;
    }
    case SDL_TEXTEDITING:
        InjectComposition(std::string_view(e.edit.text, strnlen(e.edit.text, sizeof(e.edit.text))), e.edit.start);
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        if (!controller_) {
            // For this event SDL passes a device index, but removal, axis and button events carry
            // an instance id. That id is looked up here and kept for the comparisons below. One
            // pad is used at a time; others are left closed while it is open.
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (pad) {
                controller_ = pad;
                controllerId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                Log::Info("Input: game controller \"%s\" connected", SDL_GameControllerName(pad));
            } else {
                Log::Warn("Input: game controller could not be opened: %s", SDL_GetError());
            }
        }
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (controller_ && e.cdevice.which == controllerId_) {
            SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
            controller_ = nullptr;
            controllerId_ = -1;
            // Nothing more will arrive from the lost pad, so its stick is centred and its buttons
            // released before another one takes over.
            InjectStick(glm::vec2(0.0f));
            ReleasePad();
            Log::Info("Input: game controller disconnected");
            // Another pad still plugged in takes over.
            for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i) {
                if (!SDL_IsGameController(i)) continue;
                if (SDL_GameController* pad = SDL_GameControllerOpen(i)) {
                    controller_ = pad;
                    controllerId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                    Log::Info("Input: game controller \"%s\" connected", SDL_GameControllerName(pad));
                }
            }
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (controller_ && e.caxis.which == controllerId_) {
            // SDL's range is -32768 to 32767, so full negative throw would come out just below -1
            // without the max. Triggers report 0 to 32767 and give 0 to 1, as InjectTrigger
            // expects.
            const float v = std::max(static_cast<float>(e.caxis.value) / 32767.0f, -1.0f);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) InjectStick({v, stickRaw_.y});
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) InjectStick({stickRaw_.x, -v}); // SDL's y is down
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) InjectTrigger(PadButton::LeftTrigger, v);
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) InjectTrigger(PadButton::RightTrigger, v);
            // Axes not listed above, such as the right stick, are accepted without effect.
            return true;
        }
        return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (controller_ && e.cbutton.which == controllerId_) {
            // Count is a placeholder; an unlisted button returns in the default case before it
            // could be used.
            PadButton button = PadButton::Count;
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A: button = PadButton::A; break;
            case SDL_CONTROLLER_BUTTON_B: button = PadButton::B; break;
            case SDL_CONTROLLER_BUTTON_X: button = PadButton::X; break;
            case SDL_CONTROLLER_BUTTON_Y: button = PadButton::Y; break;
            case SDL_CONTROLLER_BUTTON_BACK: button = PadButton::Back; break;
            case SDL_CONTROLLER_BUTTON_GUIDE: button = PadButton::Guide; break;
            case SDL_CONTROLLER_BUTTON_START: button = PadButton::Start; break;
            case SDL_CONTROLLER_BUTTON_LEFTSTICK: button = PadButton::LeftStick; break;
            case SDL_CONTROLLER_BUTTON_RIGHTSTICK: button = PadButton::RightStick; break;
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: button = PadButton::LeftShoulder; break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: button = PadButton::RightShoulder; break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: button = PadButton::DpadUp; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: button = PadButton::DpadDown; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: button = PadButton::DpadLeft; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: button = PadButton::DpadRight; break;
            default: return false;
            }
            InjectPadButton(button, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        return false;
    case SDL_WINDOWEVENT:
        // Keys released while another window had focus never reach us: let go of everything.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            ReleaseAll();
            return true;
        }
        return false;
    // Gives the same clean slate when a mobile system moves the app to the background, so nothing
    // is still held or touched on return.
    case SDL_APP_WILLENTERBACKGROUND:
        ReleaseAll();
        return true;
    default:
        return false;
    }
}

} // namespace Mavowing::Engine
