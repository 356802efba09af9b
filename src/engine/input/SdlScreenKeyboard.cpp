/*
 * Drives SDL's text input for two users: an editor started by Open, whose text is kept here and
 * edited by OnText and OnKey, and a focused GUI field reported through FollowField. On a touch
 * platform each side checks for the other before stopping the input, so neither cuts the other
 * off. A hidden keyboard is noticed only when Visible or GetStatus is called.
 */
#include <SDL.h>

#include "engine/input/InputEvent.h"
#include "engine/input/ScreenKeyboard.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Engine {

bool SdlScreenKeyboard::Exists() const { return SDL_HasScreenKeyboardSupport() == SDL_TRUE; }

bool SdlScreenKeyboard::Open(std::string_view text, std::string_view /*placeholder*/, int limit) {
    // SDL's text input has no placeholder; the game draws its own hint behind the field.
    if (!Exists()) return false;
    limit_ = limit > 0 ? limit : 0;
    text_.assign(limit_ > 0 ? Utf8::Prefix(text, limit_) : text);
    SDL_StartTextInput();
    status_ = Status::Visible;
    return true;
}

namespace {
void PlaceCandidates(int x, int y, int width, int height) {
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
}
} // namespace

void DesktopKeyboard::FollowField(bool wanted, int x, int y, int width, int height) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return; // headless: no text input to start
    if (wanted && !field_) SDL_StartTextInput();
    if (!wanted && field_) SDL_StopTextInput();
    field_ = wanted;
    if (wanted) PlaceCandidates(x, y, width, height);
}

void SdlScreenKeyboard::FollowField(bool wanted, int x, int y, int width, int height) {
    // Acts only as the focus arrives: starting again each frame would bring back a keyboard the
    // player has put away.
    if (wanted && !field_) SDL_StartTextInput(); // on a phone this shows the keyboard
    // The nickname editor keeps the text input while it is open.
    if (!wanted && field_ && status_ != Status::Visible) SDL_StopTextInput();
    field_ = wanted;
    if (wanted) PlaceCandidates(x, y, width, height);
}

bool SdlScreenKeyboard::Visible() const {
    // For a field alone status_ stays untouched; with no window to ask, the keyboard counts as
    // shown.
    if (field_ && status_ != Status::Visible)
        return !window_ || SDL_IsScreenKeyboardShown(static_cast<SDL_Window*>(window_)) == SDL_TRUE;
    if (status_ != Status::Visible) return false;
    if (window_ && SDL_IsScreenKeyboardShown(static_cast<SDL_Window*>(window_)) != SDL_TRUE) {
        status_ = Status::Cancelled; // hidden by the player (or the system)
        return false;
    }
    return true;
}

SdlScreenKeyboard::Status SdlScreenKeyboard::GetStatus() const {
    Visible(); // notices a keyboard the platform hid
    return status_;
}

void SdlScreenKeyboard::Finish(Status status) {
    if (!field_) SDL_StopTextInput();
    status_ = status;
}

void SdlScreenKeyboard::Close() {
    // A status of Done or Cancelled stays, so a late Close does not erase the player's answer.
    if (status_ == Status::Visible) Finish(Status::Closed);
}

bool SdlScreenKeyboard::OnText(std::string_view utf8) {
    if (status_ != Status::Visible) return false;
    size_t length = 0;
    int count = Utf8::Count(text_);
    for (size_t i = 0; i < utf8.size(); i += length) {
        const char32_t cp = Utf8::Decode(utf8, i, length);
        if (cp < 0x20 || cp == 0x7F) continue; // one line
        // With limit_ 10 and count 9, "ab" adds only the a; the event still counts as the
        // keyboard's.
        if (limit_ > 0 && count >= limit_) break;
        char bytes[4];
        text_.append(bytes, static_cast<size_t>(Utf8::Encode(cp, bytes)));
        ++count;
    }
    return true;
}

bool SdlScreenKeyboard::OnKey(int key) {
    if (status_ != Status::Visible) return false;
    switch (static_cast<Key>(key)) {
    case Key::Backspace:
        // Cuts where the last character starts: an a and a three-byte Hangul syllable are 4 bytes
        // but 2 characters, so 1 byte is left. Empty text would ask for character -1.
        if (!text_.empty()) text_.resize(Utf8::OffsetOf(text_, Utf8::Count(text_) - 1));
        return true;
    case Key::Return:
    case Key::KeypadEnter: Finish(Status::Done); return true;
    case Key::Escape: Finish(Status::Cancelled); return true;
    default: return false;
    }
}

} // namespace Mavowing::Engine
