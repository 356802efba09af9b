#pragma once
// Opens a link in the system's browser or handler. Only web links (http, https) and the game's own
// deep links (mavowing) are opened; anything else, including file paths, other schemes and text that
// is not a well-formed link, is refused with a warning before it reaches the system.

#include <string>
#include <string_view>
#include <vector>

namespace Mavowing::Engine {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the link was accepted and handed to the system.
    bool Open(std::string_view url);

    // The rule Open applies: the scheme is http, https or mavowing (any letter case), followed by "://"
    // and a non-empty host or path head; at most MaxUrlLength bytes; only printable ASCII that may
    // appear in a link (no spaces, control characters, quotes, angle brackets, braces, backslashes,
    // carets, backticks or pipes). Non-ASCII text must be percent-encoded.
    static bool IsOpenable(std::string_view url);
    static constexpr size_t MaxUrlLength = 2048;

protected:
    // Hands a link that passed IsOpenable to the system; false when the system refused.
    virtual bool Launch(const std::string& url) = 0;
};

// Records the links it was asked to open instead of opening them: the null platform's, and the tests'.
class RecordingUrlOpener : public UrlOpener {
public:
    std::vector<std::string> opened; // accepted links, in order
    bool refuse = false;             // simulate a system that fails to open links

protected:
    bool Launch(const std::string& url) override {
        if (refuse) return false;
        opened.push_back(url);
        return true;
    }
};

} // namespace Mavowing::Engine
