#pragma once
// A loopback HTTPS + WSS server for the network tests, built on NetServer with a few routes:
//   POST /api     answers 200 with "echo:" + body + " type:" + Content-Type
//   POST /refuse  answers 409 with a JSON error body
//   POST /big     answers 200 with a 4096-byte body
//   POST /stall   never answers (the reply is held until the server stops)
//   WSS  /flight  scripted by the text it receives:
//       "fragments"   -> "abc", "def", "ghi" as three frames of one message
//       "binary"      -> the bytes 01 02 03 as one binary message
//       "close:N:why" -> close with code N and reason why
//       "quiet"       -> nothing
//       anything else -> echoed back as one message
// Only 127.0.0.1 is ever bound.

#include "engine/net/NetServer.h"
#include "engine/net/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Mavowing::Testing {

class LoopbackServer {
public:
    // certificate: which of the test certificates the server shows.
    explicit LoopbackServer(const TestCertificates::Pair& certificate) {
        using namespace Mavowing::Engine;
        server.OnHttp("/api", [this](const NetRequest& request, NetReply reply) {
            ++requests;
            reply.Send(200, "echo:" + request.body + " type:" + request.contentType, "text/plain");
        });
        server.OnHttp("/refuse", [](const NetRequest&, NetReply reply) {
            reply.Send(409, R"({"error":"room is full"})");
        });
        server.OnHttp("/big", [](const NetRequest&, NetReply reply) { reply.Send(200, std::string(4096, 'x')); });
        server.OnHttp("/stall", [this](const NetRequest&, NetReply reply) {
            std::lock_guard lock(mutex);
            held.push_back(reply);
        });
        NetSocketHandlers handlers;
        handlers.text = [](const std::shared_ptr<NetPeer>& peer, std::string text) {
            if (text == "fragments") {
                peer->SendText("abc", false);
                peer->SendText("def", false);
                peer->SendText("ghi", true);
            } else if (text == "binary") {
                peer->SendBinary("\x01\x02\x03");
            } else if (text.rfind("close:", 0) == 0) {
                size_t colon = text.find(':', 6);
                peer->Close(std::stoi(text.substr(6, colon - 6)), text.substr(colon + 1));
            } else if (text != "quiet") {
                peer->SendText(text);
            }
        };
        handlers.closed = [this](const std::shared_ptr<NetPeer>&, const WsCloseStatus& status) {
            std::lock_guard lock(mutex);
            closes.push_back(status);
        };
        server.OnSocket("/flight", handlers);

        config.certificateFile = certificate.certificate;
        config.privateKeyFile = certificate.key;
        std::string error;
        started = server.Start(config, &error);
        EXPECT_TRUE(started) << error;
    }

    // Stops and starts again on the same port, as a restarted room service would.
    bool Restart() {
        config.port = server.Port();
        server.Stop();
        std::string error;
        bool ok = server.Start(config, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    ~LoopbackServer() {
        server.Stop();
        std::lock_guard lock(mutex);
        held.clear();
    }

    uint16_t Port() const { return server.Port(); }

    std::vector<Engine::WsCloseStatus> Closes() {
        std::lock_guard lock(mutex);
        return closes;
    }

    Engine::NetServer server;
    Engine::NetServerConfig config;
    bool started = false;
    std::atomic<int> requests{0}; // POSTs that reached /api

private:
    std::mutex mutex;
    std::vector<Engine::NetReply> held;          // stalled answers
    std::vector<Engine::WsCloseStatus> closes;   // how each WebSocket ended, seen by the server
};

// A TCP port on 127.0.0.1 that accepts connections into its backlog and never speaks: a TLS
// handshake against it waits forever.
class SilentPort {
public:
    SilentPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 8);
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

// A port on 127.0.0.1 that is bound but not listening: connecting is refused at once.
class ClosedPort {
public:
    ClosedPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

} // namespace Mavowing::Testing
