#pragma once
// The system clipboard, for text (the lobby copies the room's invite link to it).

#include <string>
#include <string_view>

namespace Mavowing::Engine {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text (UTF-8); empty when it holds none or cannot be read.
    virtual std::string GetText() = 0;
    // Puts UTF-8 text on the clipboard; false when the platform refused.
    virtual bool SetText(std::string_view text) = 0;
    virtual bool HasText() { return !GetText().empty(); }
};

// A clipboard that lives in memory: the null platform's, and the tests'.
class MemoryClipboard : public Clipboard {
public:
    std::string GetText() override { return text; }
    bool SetText(std::string_view value) override {
        text.assign(value);
        ++writes;
        return true;
    }

    std::string text; // what the clipboard holds
    int writes = 0;   // SetText calls
};

} // namespace Mavowing::Engine
