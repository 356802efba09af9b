/*
 * Converts network errors, endpoints and trust settings between their text and typed forms. Parse
 * works on views into the caller's text and writes the endpoint only after both host and port have
 * passed. HostHeader is its inverse: what it writes for a parsed endpoint parses back to the same
 * host and port.
 */
#include "engine/net/NetTypes.h"

#include <cstdlib>

namespace Mavowing::Engine {

const char* NetErrorName(NetError error) {
    switch (error) {
    case NetError::None: return "None";
    case NetError::CannotConnect: return "CannotConnect";
    case NetError::TlsRefused: return "TlsRefused";
    case NetError::TimedOut: return "TimedOut";
    case NetError::HttpStatus: return "HttpStatus";
    case NetError::Broken: return "Broken";
    case NetError::Cancelled: return "Cancelled";
    case NetError::Closed: return "Closed";
    case NetError::Invalid: return "Invalid";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "Unknown";
}

namespace {

// Tests ASCII ranges, so underscores, spaces, slashes and non-ASCII bytes are refused whatever the
// locale.
bool HostCharacter(char c, bool bracketed) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '-' || c == '.') return true;
    return bracketed && c == ':';
}

} // namespace

bool NetEndpoint::Parse(std::string_view text, NetEndpoint& endpoint) {
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        // For "[::1]:8443" close is 4, so host is "::1" and rest is ":8443".
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
        bracketed = true;
    } else {
        // The first colon splits, so an unbracketed "fe80::1" yields port ":1", which the digit
        // check refuses.
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return false;
        }
    }
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!HostCharacter(c, bracketed)) return false;
    unsigned value = 443;
    if (!port.empty()) {
        // Five digits give at most 99999, so value cannot overflow before the range check.
        if (port.size() > 5) return false;
        value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
    }
    endpoint.host = std::string(host);
    endpoint.port = static_cast<uint16_t>(value);
    return true;
}

std::string NetEndpoint::HostHeader() const {
    // host is stored without brackets, so a colon in it marks a v6 literal.
    bool v6 = host.find(':') != std::string::npos;
    std::string text = v6 ? "[" + host + "]" : host;
    if (port != 443) text += ":" + std::to_string(port);
    return text;
}

TlsTrust TlsTrust::FromEnvironment() {
    TlsTrust trust;
    if (const char* file = std::getenv("MAVOWING_ROOM_CA")) trust.extraCaFile = file;
    return trust;
}

} // namespace Mavowing::Engine
