/*
 * Screens a link by its text alone and passes it to the platform's Launch only if it qualifies.
 * Open relies on IsOpenable, which checks length, then characters, then scheme, then what follows
 * the scheme; the first failed check refuses the link.
 */
#include "engine/platform/UrlOpener.h"

#include <cctype>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter because tolower is undefined for negative values other than EOF, which
        // a plain char may hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool AllowedInLink(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false; // controls, space, DEL and non-ASCII
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

} // namespace

bool UrlOpener::IsOpenable(std::string_view url) {
    if (url.empty() || url.size() > MaxUrlLength) return false;
    for (char c : url) {
        if (!AllowedInLink(static_cast<unsigned char>(c))) return false;
    }
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https") &&
        !EqualsIgnoringCase(scheme, "mavowing")) {
        return false;
    }
    const std::string_view rest = url.substr(colon + 1);
    if (rest.size() < 3 || rest.substr(0, 2) != "//") return false;
    const char head = rest[2];
    return head != '/' && head != '?' && head != '#';
}

bool UrlOpener::Open(std::string_view url) {
    if (!IsOpenable(url)) {
        // Only the length is logged: the text may be anything, from anywhere.
        Log::Warn("Open link: refused a link that is not an http, https or mavowing link (%zu bytes)", url.size());
        return false;
    }
    // A string_view need not end in a NUL, so Launch gets a real string.
    const std::string link(url);
    if (!Launch(link)) {
        Log::Warn("Open link: the system could not open the link");
        return false;
    }
    return true;
}

} // namespace Mavowing::Engine
