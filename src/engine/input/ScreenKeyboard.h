#pragma once
// The platform's on-screen text keyboard (touch devices). The game opens it with the current text,
// a placeholder and a limit in characters, reads Text() while it is Visible(), and looks at Status()
// once it has closed. On the desktop there is none: DesktopKeyboard refuses to open.
//
// The GUI's text fields type through the platform's text input instead, and raise it through the
// same object: the app calls FollowField every frame with whether a field has the focus, and on a
// phone that shows the keyboard, so Visible() is true while it covers the screen for a field too.

#include <string>
#include <string_view>

namespace Mavowing::Engine {

class ScreenKeyboard {
public:
    enum class Status {
        Closed,    // never opened, or closed by Close() without an answer
        Visible,   // open and being typed into
        Done,      // the player confirmed the text
        Cancelled, // the player dismissed the keyboard
    };

    virtual ~ScreenKeyboard() = default;

    // Whether this platform has an on-screen keyboard at all.
    virtual bool Exists() const = 0;
    // Opens the keyboard, single line, not secret, without auto-correction. limit is the maximum
    // length in characters (code points; a Hangul syllable is one), 0 = none. False when it cannot
    // open (no keyboard on this platform, or the platform refused).
    virtual bool Open(std::string_view text, std::string_view placeholder, int limit) = 0;
    virtual bool Visible() const = 0;
    virtual Status GetStatus() const = 0;
    virtual const std::string& Text() const = 0; // current text, UTF-8, within the limit
    virtual void Close() = 0;                    // hides it; a Visible status becomes Closed

    // Once a frame from the app: a GUI text field has the focus (wanted) at (x, y, width, height)
    // in window points from the top left, where the IME puts its candidates. Raises the platform's
    // text input when a field takes the focus and lowers it when none has it; the field gets the
    // typed text as GUI events, never Text().
    virtual void FollowField(bool wanted, int x, int y, int width, int height) = 0;
};

// The desktop: no on-screen keyboard. Open() fails, nothing is ever visible.
// Fields still start the platform's text input, for the IME (once SDL's video is up).
class DesktopKeyboard final : public ScreenKeyboard {
public:
    bool Exists() const override { return false; }
    bool Open(std::string_view, std::string_view, int) override { return false; }
    bool Visible() const override { return false; }
    Status GetStatus() const override { return Status::Closed; }
    const std::string& Text() const override { return text_; }
    void Close() override {}
    void FollowField(bool wanted, int x, int y, int width, int height) override; // SdlScreenKeyboard.cpp

private:
    std::string text_;   // always empty
    bool field_ = false; // the text input was started for a field
};

// A keyboard driven by code: game tests (and a headless run) open it, type into it and close it
// with Done or Cancelled, as a player would on a phone.
class ScriptedKeyboard final : public ScreenKeyboard {
public:
    bool Exists() const override { return true; }
    bool Open(std::string_view text, std::string_view placeholder, int limit) override;
    bool Visible() const override { return status_ == Status::Visible || field_; }
    Status GetStatus() const override { return status_; }
    const std::string& Text() const override { return text_; }
    void Close() override;
    // Shows the keyboard while a field has the focus, like a phone (unless it refuses to open).
    void FollowField(bool wanted, int x, int y, int width, int height) override;

    // The player's side. Type replaces the text (cut to the limit); Finish closes with Done or
    // Cancelled. Both do nothing unless the keyboard is visible.
    void Type(std::string_view text);
    void Finish(bool done);
    const std::string& Placeholder() const { return placeholder_; }
    int Limit() const { return limit_; }
    void RefuseToOpen(bool refuse) { refuse_ = refuse; } // simulate a platform that fails to open
    // The player puts the keyboard away (the phone's back key or its hide key).
    void Dismiss();
    bool RaisedForField() const { return field_; }
    int FieldY() const { return fieldY_; } // where the focused field is, window points

private:
    bool fieldInput_ = false; // a focused GUI field started the text input
    bool field_ = false;      // shown for that field
    int fieldY_ = 0;          // its top, window points
    std::string text_;        // UTF-8, at most limit_ code points when limit_ > 0
    std::string placeholder_; // shown while the text is empty
    int limit_ = 0;           // characters, 0 = none
    Status status_ = Status::Closed;
    bool refuse_ = false;     // Open() fails while set
};

// The platform keyboard through SDL's text input (Android and other touch platforms). Input feeds
// it the frame's text and keys while it is visible: committed text is appended within the limit,
// Backspace removes a character, Return closes with Done and Escape (the back key) with Cancelled.
// A keyboard the player hid by other means closes as Cancelled.
class SdlScreenKeyboard final : public ScreenKeyboard {
public:
    bool Exists() const override;
    bool Open(std::string_view text, std::string_view placeholder, int limit) override;
    bool Visible() const override;
    Status GetStatus() const override;
    const std::string& Text() const override { return text_; }
    void Close() override;
    void FollowField(bool wanted, int x, int y, int width, int height) override;

    void SetWindow(void* sdlWindow) { window_ = sdlWindow; } // SDL_Window*, to ask if it is shown
    // From Input, while visible. Return true when the event was the keyboard's.
    bool OnText(std::string_view utf8);
    bool OnKey(int key); // an Engine::Key value

private:
    void Finish(Status status);

    std::string text_;     // UTF-8, at most limit_ code points when limit_ > 0
    int limit_ = 0;        // characters, 0 = none
    mutable Status status_ = Status::Closed; // Visible turns Cancelled once the platform hid it
    bool field_ = false;     // the text input was started for a focused GUI field
    void* window_ = nullptr; // SDL_Window*, not owned
};

} // namespace Mavowing::Engine
