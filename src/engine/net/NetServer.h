#pragma once
// The server side of the network layer: HTTPS requests and WebSocket-over-TLS connections on
// one port. The room service and the loopback tests are built from it.
//
// Routes are exact paths (the query string is ignored when matching) and are set before Start; a
// route ending in "/*" takes every path under it that no exact route takes (the longest wins).
// Handlers run on the server's I/O threads and must not block: an HTTP handler answers through
// its NetReply, now or later from any thread; a WebSocket connection is a NetPeer whose sends
// are queued and may come from any thread. The handlers of one connection never overlap; with
// more than one I/O thread, those of different connections may. A handler must not stop or
// destroy the server. No request or message content is ever logged.
//
// Nothing a handler or a peer does takes the process down: an exception thrown by a handler is
// logged and answered 500 (HTTP, when no answer was sent yet) or closes the socket with 1011
// (WebSocket); statuses that carry no body (1xx, 204, 304) are sent without one whatever the
// handler gave. When accepting fails for want of descriptors or buffers (EMFILE, ENFILE,
// ENOBUFS, ENOMEM) the listener backs off on a timer with one warning per back-off, and at
// maxConnections open connections it stops accepting until one closes (new ones wait in the
// listen backlog). A connection counts from its accept: one that has sent nothing yet holds
// only its socket (its TLS stream is made when its first bytes arrive) and counts toward its
// address's share (maxConnectionsPerAddress) as well. Bytes a client sent right behind its upgrade request (a pipelined first
// message) reach the WebSocket. A message whose frames do not all arrive within messageTimeout of
// its first data is dropped with the connection, however busy the peer keeps it, and so is one
// whose frame we write does not go out within messageTimeout.

#include "engine/net/NetTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace Mavowing::Engine {

struct NetServerConfig {
    std::string address = "127.0.0.1";      // interface to listen on
    uint16_t port = 0;                      // 0 picks a free port (see NetServer::Port)
    std::string certificateFile;            // PEM certificate chain of the server
    std::string privateKeyFile;             // PEM private key
    int threads = 1;                        // I/O threads
    int threadNice = 0;                     // added to the I/O threads' nice value (Linux: per thread), so
                                            // that the caller's own threads run first on a shared core
    size_t maxRequestBody = 64 * 1024;      // bytes; a longer body is answered 413
    size_t maxMessage = 32 * 1024;          // bytes of one WebSocket message; longer closes with 1009
    std::chrono::milliseconds handshakeTimeout{10000}; // TLS handshake plus one request head and body
    std::chrono::milliseconds socketIdleTimeout{30000}; // a WebSocket with no traffic (pings answered) is dropped
    std::chrono::milliseconds messageTimeout{10000}; // a WebSocket message, from its first data to its last frame
    int maxConnections = 1024;              // open HTTP and WebSocket connections; 0 = no cap
    int maxConnectionsPerAddress = 0;       // open connections of one peer address, counted from the
                                            // accept (before TLS); more are closed at once; 0 = no cap
    std::chrono::milliseconds greetingTimeout{0}; // an upgraded stream's first whole message; 0 = no deadline
    std::chrono::milliseconds stopGrace{2000}; // Stop waits this long for connections to close, then
                                               // drops whatever is left
};

// Header fields as name and value; names in lower case.
using NetHeaders = std::vector<std::pair<std::string, std::string>>;

struct NetRequest {
    std::string method;      // "POST", "GET", ...
    std::string target;      // path with query, as sent
    std::string contentType; // value of Content-Type; empty when absent
    std::string body;        // request body
    std::string remote;      // peer IP address
    NetHeaders headers;      // every header field of the request

    // The value of a header field (name in lower case); empty when absent. A repeated field's
    // values are joined with ", ".
    std::string Header(std::string_view name) const;
};

// The answer of one HTTP request. Copies share the request; the first Send wins. Dropping every
// copy without sending closes the connection without an answer.
class NetReply {
public:
    void Send(int status, std::string body, std::string contentType = "application/json") const;
    // The same with header fields of the route's own. A Cache-Control among them replaces the
    // server's "no-store"; the server sets Content-Length, Content-Type and Server itself. The
    // answer to a HEAD request carries the length of body but never the body.
    void Send(int status, std::string body, std::string contentType, NetHeaders headers) const;
    bool Sent() const;
    // Header fields that every answer through this reply carries, whoever gives it (a route that
    // hands the reply on sets them first).
    void AddHeaders(const NetHeaders& headers) const;

    struct State;
    explicit NetReply(std::shared_ptr<State> state) : state(std::move(state)) {}

private:
    std::shared_ptr<State> state; // the waiting connection
};

// One WebSocket connection on the server. Every call is thread-safe and returns at once.
class NetPeer {
public:
    virtual ~NetPeer() = default;
    virtual uint64_t Id() const = 0;                 // unique within the server's life
    virtual const std::string& Target() const = 0;   // path with query of the upgrade request
    virtual const std::string& Remote() const = 0;   // peer IP address
    // Queues a text frame; endOfMessage false keeps the message open for further frames.
    virtual void SendText(std::string text, bool endOfMessage = true) = 0;
    // Queues one whole binary message.
    virtual void SendBinary(std::string bytes) = 0;
    // Queues one whole text message that stands for the newest state: it replaces an earlier one
    // sent this way that has not started going out, so a slow reader gets the latest state rather
    // than a growing backlog.
    virtual void SendLatest(std::string text) { SendText(std::move(text)); }
    // The same for bytes shared with other connections (one text sent to many): they are kept,
    // not copied, until written; the sender must not change them while it is held here.
    virtual void SendLatestShared(std::shared_ptr<const std::string> text) { SendLatest(std::string(*text)); }
    // The same without waking the connection's thread, for a sender of many connections at once
    // (the rooms' tick): true when nothing else will take the bytes up, and the caller must then
    // hand the peer to NetServer::Wake. False when a write under way or a wake already due takes
    // them, or when the connection is closing (they are dropped).
    virtual bool PublishLatest(std::shared_ptr<const std::string> text) {
        SendLatestShared(std::move(text));
        return false;
    }
    // Queues the close handshake after every queued frame; later sends are dropped.
    virtual void Close(int code, std::string reason) = 0;
    // Drops the connection at once.
    virtual void Abort() = 0;

protected:
    friend class NetServer;
    // Takes up what PublishLatest left, on an I/O thread outside the connection's own handlers
    // (NetServer::Wake).
    virtual void TakeUp() {}
};

struct NetSocketHandlers {
    // Before the upgrade, with the upgrade request (its body empty): 0 lets it through, any other
    // value refuses it with that HTTP status. Absent: every upgrade is let through.
    std::function<int(const NetRequest&)> admit;
    std::function<void(const std::shared_ptr<NetPeer>&)> opened;                    // after the upgrade
    std::function<void(const std::shared_ptr<NetPeer>&, std::string text)> text;    // one whole text message
    std::function<void(const std::shared_ptr<NetPeer>&, const WsCloseStatus&)> closed; // once per opened peer
};

class NetServer {
public:
    using HttpHandler = std::function<void(const NetRequest& request, NetReply reply)>;

    NetServer();
    ~NetServer(); // Stop()
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    void OnHttp(std::string path, HttpHandler handler);
    void OnSocket(std::string path, NetSocketHandlers handlers);

    // Loads the certificate, binds and starts the I/O threads. False with a reason on failure.
    // A stopped server can be started again (on the same port, for a restart).
    bool Start(const NetServerConfig& config, std::string* error = nullptr);
    // Closes the listener and drops every connection, then joins the I/O threads. Connections
    // that have not closed within stopGrace are destroyed with whatever they wait on: Stop
    // always returns.
    void Stop();
    bool Running() const;
    uint16_t Port() const; // the bound port while running
    // The current run's I/O context, for connections of the server's own that should run on its
    // I/O threads (the caller uses Boost.Asio itself); holding it keeps the run's context alive.
    // Null when stopped. Whatever runs on it must end when the server stops.
    std::shared_ptr<boost::asio::io_context> IoContext() const;
    // Connections taken in since the last Start (those refused at accept not counted); 0 when
    // stopped. Any thread but while Start or Stop runs.
    uint64_t AcceptedConnections() const;
    // Wakes the connections that PublishLatest asked to be woken, with one post to each I/O thread
    // at most, whatever their number; peers is left empty with its capacity kept. After warm-up
    // this allocates nothing. Any thread but while Start or Stop runs.
    void Wake(std::vector<std::shared_ptr<NetPeer>>& peers);

    struct Impl;

private:
    static void TakeUp(NetPeer& peer) { peer.TakeUp(); }
    friend class NetServerProbe; // serves these routes without a listener (NetServerProbe.h)
    std::unique_ptr<Impl> impl;
};

} // namespace Mavowing::Engine
