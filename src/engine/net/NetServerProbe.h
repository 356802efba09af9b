#pragma once
// The server's HTTP and WebSocket handling without TLS and without a listener, for the fuzzer and
// tests that must feed exact bytes: each Serve() hands it one already-connected stream socket
// (for example one end of a socketpair), served as one accepted connection would be, with the
// routes of a NetServer that need not be started. Never give it a socket from the network: it
// speaks in the clear.

#include <memory>

#include "engine/net/NetServer.h"

namespace Mavowing::Engine {

class NetServerProbe {
public:
    // Copies the routes; runs one I/O thread until destroyed.
    NetServerProbe(const NetServer& routes, const NetServerConfig& config);
    ~NetServerProbe(); // drops every connection and joins the thread
    NetServerProbe(const NetServerProbe&) = delete;
    NetServerProbe& operator=(const NetServerProbe&) = delete;

    // Takes ownership of fd and serves it; returns at once.
    void Serve(int fd);
    int OpenConnections() const; // connections not yet closed

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Mavowing::Engine
