/*
 * A keyboard with no platform behind it: text is accepted only while Visible, and is cut to the
 * limit in Open and Type alike.
 */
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

void ScriptedKeyboard::Finish(bool done) {
    if (status_ == Status::Visible) status_ = done ? Status::Done : Status::Cancelled;
}

} // namespace Mavowing::Engine
