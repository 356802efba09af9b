#pragma once
// A WebSocket-over-TLS client for background workers.
//
// Every call blocks its caller and observes a cancellation token: when the token is cancelled
// (by hand or by its time-out) the call returns at once and the connection is aborted, since a
// WebSocket cannot resume a half-sent or half-read frame. One receive and one send may run at
// the same time on two threads (the room reader and writer); the socket work itself runs on
// the client's own I/O thread. The server's certificate and host name are always verified and
// TCP no-delay is on.

#include "engine/net/CancelToken.h"
#include "engine/net/NetTypes.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Mavowing::Engine {

enum class WsState { Idle = 0, Connecting = 1, Open = 2, Closed = 3, Aborted = 4 };

enum class WsKind { Text = 0, Binary = 1, Close = 2 };

struct WsResult {
    NetError error = NetError::None; // None on success
    std::string detail;              // what failed, for log lines
    bool Ok() const { return error == NetError::None; }
};

// One receive: a piece of a message (or the whole of it), or the peer's close.
struct WsReceive {
    NetError error = NetError::None; // None for data and for a close frame
    std::string detail;              // what failed, for log lines
    WsKind kind = WsKind::Text;      // Close when the peer closed (see WsClient::CloseStatus)
    size_t bytes = 0;                // bytes written into the caller's buffer
    bool endOfMessage = false;       // this piece ends its message
};

class WsClient {
public:
    explicit WsClient(TlsTrust trust = TlsTrust::FromEnvironment());
    ~WsClient(); // aborts the connection and joins the I/O thread
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // Connects to wss://endpoint + path: TCP, TLS with verification, WebSocket upgrade.
    // Once per client. An upgrade the server declines ends as HttpStatus with its status in
    // the detail.
    WsResult Connect(const NetEndpoint& endpoint, std::string_view path, const CancelToken& token);

    // Sends text as one text frame; endOfMessage false leaves the message open for more frames.
    WsResult SendText(std::string_view text, const CancelToken& token, bool endOfMessage = true);

    // Receives the next piece of a message into buffer (which must not be empty). A close
    // frame from the peer is answered and reported as kind Close; the state becomes Closed.
    WsReceive Receive(std::span<char> buffer, const CancelToken& token);

    // Starts the close handshake with code and reason and waits for the peer's answer.
    WsResult Close(int code, std::string_view reason, const CancelToken& token);

    // Drops the connection at once without a close handshake; pending calls return. Any thread.
    void Abort();

    WsState State() const;          // any thread
    WsCloseStatus CloseStatus() const; // the peer's close, once received; any thread

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

} // namespace Mavowing::Engine
