#pragma once
// A scripted loopback room service for the rooms tests: a "/flight" stream that records every
// connection's greeting and moves with their arrival times and lets each test decide what a
// connection does, and optionally a "/api" handler for the room requests. Only 127.0.0.1 is bound.

#include "engine/net/NetServer.h"
#include "engine/net/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Mavowing::Testing {

class FlightStreamServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        std::string greeting;                // first text of the connection
        std::vector<std::string> moves;      // every later text, in order
        std::vector<Clock::time_point> times; // when each move arrived
    };

    // What a connection does on each text it receives: index counts connections from 0, text
    // is the greeting or a move.
    using Script = std::function<void(const std::shared_ptr<Engine::NetPeer>& peer, int index,
                                      const std::string& text, bool greeting)>;

    // api, when given, answers POST "/api" too (the room requests), on the same port.
    explicit FlightStreamServer(Script script, Engine::NetServer::HttpHandler api = nullptr)
        : script(std::move(script)) {
        if (api) server.OnHttp("/api", std::move(api));
        Engine::NetSocketHandlers handlers;
        handlers.opened = [this](const std::shared_ptr<Engine::NetPeer>& peer) {
            std::lock_guard lock(mutex);
            order[peer->Id()] = static_cast<int>(connections.size());
            connections.emplace_back();
        };
        handlers.text = [this](const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
            int index;
            bool first;
            {
                std::lock_guard lock(mutex);
                index = order[peer->Id()];
                Connection& c = connections[index];
                first = c.greeting.empty();
                if (first) {
                    c.greeting = text;
                } else {
                    c.moves.push_back(text);
                    c.times.push_back(Clock::now());
                }
            }
            if (this->script) this->script(peer, index, text, first);
        };
        server.OnSocket("/flight", handlers);
        config.certificateFile = Certs().localhost.certificate;
        config.privateKeyFile = Certs().localhost.key;
        std::string error;
        EXPECT_TRUE(server.Start(config, &error)) << error;
    }

    ~FlightStreamServer() { server.Stop(); }

    Engine::NetEndpoint Endpoint() const { return {"localhost", server.Port()}; }

    std::vector<Connection> Connections() {
        std::lock_guard lock(mutex);
        return connections;
    }

    // Waits (bounded) until done() holds; returns its last value.
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    Engine::NetServer server;
    Engine::NetServerConfig config;

private:
    Script script;
    std::mutex mutex;
    std::map<uint64_t, int> order;      // peer id -> connection index
    std::vector<Connection> connections; // in the order they opened
};

} // namespace Mavowing::Testing
