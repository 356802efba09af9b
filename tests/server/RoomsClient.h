#pragma once
// A small blocking client of the room service for tests and the load benchmark: room requests
// over HTTPS and a match stream over WSS, both verified against the service's private CA.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/net/CancelToken.h"
#include "engine/net/HttpClient.h"
#include "engine/net/WsClient.h"
#include "sim/RoomRecords.h"

namespace Mavowing::Testing {

struct RoomsClient {
    Engine::NetEndpoint endpoint;
    Engine::TlsTrust trust;
    std::shared_ptr<Engine::HttpClient> http;

    RoomsClient(const std::string& host, uint16_t port, const std::string& ca)
        : endpoint{host, port}, trust{ca}, http(std::make_shared<Engine::HttpClient>(trust)) {}

    // One POST /api (or another path); waits for the answer.
    Engine::HttpAnswer Post(const std::string& body, const std::string& path = "/api") const {
        Engine::HttpPost post;
        post.endpoint = endpoint;
        post.path = path;
        post.body = body;
        post.headers = {{"Content-Type", "application/json"}};
        auto call = http->Post(std::move(post));
        while (!call->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return call->Answer();
    }
    Flight::RoomReply Ask(const Flight::RoomAction& a) const { return Flight::ReadRoomReply(Post(Flight::Write(a)).body); }
};

// A room action as the game builds it from its last accepted state.
inline Flight::RoomAction ActionFrom(const Flight::RoomData& d, const std::string& op) {
    Flight::RoomAction a;
    a.op = op;
    a.room = d.room;
    a.token = d.token;
    a.startKey = d.startKey;
    a.round = d.round;
    a.seq = d.seq + 1;
    a.ready = d.Mine() && !d.Mine()->ready;
    if (d.Mine()) {
        a.name = d.Mine()->name;
        a.flag = d.Mine()->flag;
        a.color = d.Mine()->color;
    }
    return a;
}

inline Flight::RoomAction Newcomer(const std::string& op, const std::string& name, const std::string& room = "") {
    Flight::RoomAction a;
    a.op = op;
    a.room = room;
    a.name = name;
    a.flag = "kr";
    a.password = "비밀";
    a.seq = 1;
    return a;
}

// One match stream.
struct RoomsStream {
    Engine::WsClient ws;
    std::string message;
    std::string lastError; // what ended the stream, for messages
    char buffer[65536];

    explicit RoomsStream(const Engine::TlsTrust& trust) : ws(trust) {}

    bool Open(const Engine::NetEndpoint& endpoint, const Flight::RoomAction& greeting, int timeoutMs = 5000) {
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::milliseconds(timeoutMs));
        if (!ws.Connect(endpoint, "/flight", cancel.Token()).Ok()) return false;
        return ws.SendText(Flight::Write(greeting), cancel.Token()).Ok();
    }
    bool Send(const std::string& text, int timeoutMs = 2000) {
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::milliseconds(timeoutMs));
        return ws.SendText(text, cancel.Token()).Ok();
    }
    // The next whole text message; false on close, failure or time-out.
    bool Next(int timeoutMs = 3000) {
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::milliseconds(timeoutMs));
        message.clear();
        for (;;) {
            auto r = ws.Receive(std::span<char>(buffer, sizeof buffer), cancel.Token());
            if (r.error != Engine::NetError::None || r.kind == Engine::WsKind::Close) { lastError = r.detail; return false; }
            message.append(buffer, r.bytes);
            if (r.endOfMessage) return true;
        }
    }
    int CloseCode() const { return ws.CloseStatus().code; }
};

} // namespace Mavowing::Testing
