// The network server's endpoint fed arbitrary bytes as a client would send them: HTTP requests,
// upgrade requests and WebSocket frames, arriving in pieces. The server's own handling runs on a
// plain socket pair (NetServerProbe), so every input costs microseconds rather than a TLS
// handshake. After the client's last byte it half-closes; the server must then end the
// connection and give back its place (no connection may be left open).
//
// Input: byte 0 picks the piece size (0: everything at once), the rest is the client's bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/net/NetServer.h"
#include "engine/net/NetServerProbe.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing::Engine;
using Clock = std::chrono::steady_clock;

namespace {

NetServerProbe& Probe() {
    static NetServer routes;
    static NetServerProbe* probe = [] {
        Mavowing::Fuzz::QuietLog();
        routes.OnHttp("/api", [](const NetRequest& request, NetReply reply) { reply.Send(200, request.body); });
        routes.OnHttp("/empty", [](const NetRequest&, NetReply reply) { reply.Send(204, "dropped"); });
        routes.OnHttp("/throw", [](const NetRequest&, NetReply) { throw std::runtime_error("handler failed"); });
        NetSocketHandlers echo;
        echo.text = [](const std::shared_ptr<NetPeer>& peer, std::string text) {
            if (text == "close") peer->Close(4000, "asked");
            else peer->SendText(std::move(text), text.size() % 2 == 0);
        };
        routes.OnSocket("/echo", echo);
        NetServerConfig config;
        config.maxRequestBody = 4096;
        config.maxMessage = 4096;
        config.handshakeTimeout = std::chrono::milliseconds(500);
        config.socketIdleTimeout = std::chrono::milliseconds(1000);
        config.messageTimeout = std::chrono::milliseconds(500);
        return new NetServerProbe(routes, config);
    }();
    return *probe;
}

// Reads whatever the server sent, waiting up to ms; false once the server closed its end.
bool Drain(int fd, int ms) {
    char buffer[8192];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        ms = 0;
    }
    return true;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "netserver: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NetServerProbe& probe = Probe();
    if (size < 1) return 0;
    const size_t piece = data[0] == 0 ? size : 1 + data[0] % 61;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    probe.Serve(pair[0]);
    const int client = pair[1];
    bool open = true;
    for (size_t at = 0; at < bytes.size() && open; at += piece) {
        const std::string_view part = std::string_view(bytes).substr(at, piece);
        size_t sent = 0;
        while (sent < part.size()) {
            ssize_t n = ::send(client, part.data() + sent, part.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN) break; // the server hung up: the rest is moot
            if (!Drain(client, 0)) {
                open = false;
                break;
            }
        }
    }
    ::shutdown(client, SHUT_WR);
    // The server must notice the end and close its side well within its own timeouts.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Drain(client, 50))
        if (Clock::now() > until) Fail("the server did not end the connection within 3 s");
    ::close(client);
    while (probe.OpenConnections() != 0) {
        if (Clock::now() > until) Fail("a slot not given back within 3 s");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}
