#pragma once
// The browser's clipboard: text goes out through the page's Clipboard API, which browsers allow
// only right after the player's tap or key. Where the browser refuses (no permission, no secure
// page, no API), the page shows the text in a card of its own, selected, for the player to copy
// by hand. Reading gives back what was last put there (pages may not read the clipboard freely).
//
// Built only for the browser (the desktop compiles this to nothing).

#include "engine/platform/Clipboard.h"

#include <string>

namespace Mavowing::Engine {

class WebClipboard : public Clipboard {
public:
    std::string GetText() override { return last; }
    // True once the text is handed to the page: the browser's answer comes later, and a refusal
    // brings up the card.
    bool SetText(std::string_view text) override;

private:
    std::string last;
};

} // namespace Mavowing::Engine
