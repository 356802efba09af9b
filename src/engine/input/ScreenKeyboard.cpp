#include "engine/input/ScreenKeyboard.h"

#include "engine/text/Utf8.h"

namespace Mavowing::Engine {

bool ScriptedKeyboard::Open(std::string_view text, std::string_view placeholder, int limit) {
    if (refuse_) return false;
    limit_ = limit > 0 ? limit : 0;
    placeholder_.assign(placeholder);
    text_.assign(limit_ > 0 ? Utf8::Prefix(text, limit_) : text);
    status_ = Status::Visible;
    return true;
}

// An answer already given stays: Close after Done or Cancelled leaves the status readable.
void ScriptedKeyboard::Close() {
    if (status_ == Status::Visible) status_ = Status::Closed;
}

void ScriptedKeyboard::Type(std::string_view text) {
    if (status_ != Status::Visible) return;
    text_.assign(limit_ > 0 ? Utf8::Prefix(text, limit_) : text);
}

void ScriptedKeyboard::FollowField(bool wanted, int /*x*/, int y, int /*width*/, int /*height*/) {
    // Like a phone: starting the text input shows the keyboard; while it stays started, a keyboard
    // the player put away stays away.
    if (wanted && !fieldInput_) field_ = !refuse_;
    if (!wanted) field_ = false;
    fieldInput_ = wanted;
    if (wanted) fieldY_ = y;
}

void ScriptedKeyboard::Dismiss() {
    field_ = false;
    if (status_ == Status::Visible) status_ = Status::Cancelled;
}

void ScriptedKeyboard::Finish(bool done) {
    if (status_ == Status::Visible) status_ = done ? Status::Done : Status::Cancelled;
}

} // namespace Mavowing::Engine
