#pragma once
// Plain records shared by the HTTPS client, the WebSocket client and the room server.
// No Boost here: the game includes this freely.

#include <cstdint>
#include <string>
#include <string_view>

namespace Mavowing::Engine {

// How a network call ended.
enum class NetError {
    None = 0,          // success
    CannotConnect = 1, // the host did not resolve or nothing accepted the connection
    TlsRefused = 2,    // the TLS handshake failed: unknown CA, wrong host name, no TLS at all
    TimedOut = 3,      // the call's time-out ran out
    HttpStatus = 4,    // the server answered with a status outside 200..299 (body kept)
    Broken = 5,        // the connection dropped or the peer sent something malformed or too long
    Cancelled = 6,     // the caller cancelled
    Closed = 7,        // the WebSocket is closed (or was never opened)
    Invalid = 8,       // the call itself was malformed (bad host, path or header)
};

// A short stable name for log lines: "CannotConnect", "TimedOut", ...
const char* NetErrorName(NetError error);

// A host and port; the text form is "host", "host:port" or "[v6 address]:port".
struct NetEndpoint {
    std::string host;   // DNS name or IP address literal, never empty when valid
    uint16_t port = 443; // TCP port

    // Parses the text form; false (and endpoint untouched) for an empty host, a bad port or
    // characters that cannot be in a host name.
    static bool Parse(std::string_view text, NetEndpoint& endpoint);
    // "host" when the port is 443, else "host:port" (brackets around v6 literals); the value
    // of the Host header.
    std::string HostHeader() const;
};

// Which certificates a client trusts. The system store is always trusted; a self-hosted room
// service adds its own CA file. There is deliberately no switch that skips verification.
struct TlsTrust {
    std::string extraCaFile; // PEM file of additional CA certificates; empty for none

    // The extra CA file named by the setting MAVOWING_ROOM_CA (environment), if any.
    static TlsTrust FromEnvironment();
};

// The status of a WebSocket close handshake as the peer sent it.
struct WsCloseStatus {
    bool received = false; // a close frame arrived from the peer
    int code = 0;          // its status code; 1005 when the frame carried none; 0 when none arrived
    std::string reason;    // its reason text (UTF-8, at most 123 bytes)
};

// Close codes the game uses.
constexpr int WsNormalClosure = 1000;
constexpr int WsNoStatus = 1005;
constexpr int WsAbnormalClosure = 1006;

} // namespace Mavowing::Engine
