#pragma once
// The real controller, headless, talking to a scripted room service on loopback: the test
// answers each room request itself (now, later or never) and scripts the match stream.

#include "game/FlightFixture.h"
#include "rooms/FlightStreamServer.h"

#include "engine/net/TestCertificates.h"
#include "sim/RoomRecords.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Mavowing::Flight::Testing {

class RoomFixture : public FlightFixture {
protected:
    using Peer = std::shared_ptr<Engine::NetPeer>;
    using Clock = std::chrono::steady_clock;

    // Answers one request: return the body to send with status 200, or nullopt to hold the
    // reply (Release() sends it later).
    using Answer = std::function<std::optional<std::string>(const RoomAction& action)>;

    void SetUp() override {
        FlightFixture::SetUp();
        service = std::make_unique<Mavowing::Testing::FlightStreamServer>(
            [this](const Peer& peer, int index, const std::string& text, bool greeting) {
                if (stream) stream(peer, index, text, greeting);
            },
            [this](const Engine::NetRequest& request, Engine::NetReply reply) {
                std::optional<RoomAction> action = ReadRoomAction(request.body);
                std::lock_guard lock(mutex);
                actions.push_back(action.value_or(RoomAction{}));
                std::optional<std::string> body = answer ? answer(actions.back()) : std::optional<std::string>("{}");
                if (body) reply.Send(200, *body);
                else held.push_back(reply);
            });
        const std::string host = "localhost:" + std::to_string(service->server.Port());
        setenv("MAVOWING_ROOM_HOST", host.c_str(), 1);
        setenv("MAVOWING_ROOM_CA", Mavowing::Testing::Certs().caFile.c_str(), 1);
        Launch();
    }

    void TearDown() override {
        FlightFixture::TearDown(); // the controller first: it cancels what it has in flight
        {
            std::lock_guard lock(mutex);
            held.clear();
        }
        service.reset();
        unsetenv("MAVOWING_ROOM_HOST");
        unsetenv("MAVOWING_ROOM_CA");
    }

    void SetAnswer(Answer a) {
        std::lock_guard lock(mutex);
        answer = std::move(a);
    }
    // Sends the oldest held reply.
    void Release(const std::string& body) {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(held.empty());
        held.front().Send(200, body);
        held.pop_front();
    }
    std::vector<RoomAction> Actions() {
        std::lock_guard lock(mutex);
        return actions;
    }
    size_t HeldCount() {
        std::lock_guard lock(mutex);
        return held.size();
    }

    // Steps game frames until done() holds; false after ten seconds of wall time.
    bool StepUntil(const std::function<bool()>& done) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > until) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A room state as the service writes it. seats: (seat, name) pairs, ready flags separately.
    static RoomData Room(const std::string& phase, int me, std::vector<int> seatNumbers) {
        RoomData d;
        d.room = "123456";
        d.token = "seat-token";
        d.invite = std::string(32, 'k');
        d.phase = phase;
        d.me = me;
        d.round = 2;
        d.seq = 10;
        d.host = seatNumbers.empty() ? -1 : seatNumbers.front();
        d.startKey = "start-key";
        for (int n : seatNumbers) {
            RoomSeat s;
            s.seat = n;
            s.color = n % 8;
            s.name = "pilot" + std::to_string(n);
            s.flag = "kr";
            d.seats.push_back(s);
        }
        return d;
    }

    std::unique_ptr<Mavowing::Testing::FlightStreamServer> service;
    Mavowing::Testing::FlightStreamServer::Script stream; // what the match stream does

private:
    std::mutex mutex;
    Answer answer;
    std::vector<RoomAction> actions;    // every request received, in order
    std::deque<Engine::NetReply> held;  // replies held back
};

} // namespace Mavowing::Flight::Testing
