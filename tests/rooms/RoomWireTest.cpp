#include "rooms/FlightStreamServer.h"
#include "rooms/RoomWire.h"

#include "engine/log/Log.h"
#include "engine/net/CloseResetServer.h"
#include "engine/net/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Mavowing::Flight;
using namespace Mavowing::Testing;
using namespace std::chrono_literals;
using Mavowing::Engine::NetPeer;
using Peer = std::shared_ptr<NetPeer>;

namespace {

// Back-off waits seen by the connection loop, in order.
struct Waits {
    std::mutex mutex;
    std::vector<int> list;
    std::vector<int> Get() {
        std::lock_guard lock(mutex);
        return list;
    }
};

RoomWire::Settings SettingsFor(FlightStreamServer& server, Waits* waits = nullptr, double scale = 1.0) {
    RoomWire::Settings settings;
    settings.endpoint = server.Endpoint();
    settings.trust = TestTrust();
    settings.greeting = [](int attempt) { return R"({"op":"status","attempt":)" + std::to_string(attempt) + "}"; };
    if (waits) {
        settings.backoffSeen = [waits](int ms) {
            std::lock_guard lock(waits->mutex);
            waits->list.push_back(ms);
        };
    }
    settings.backoffScale = scale;
    return settings;
}

bool Finish(RoomWire& wire) {
    wire.Dispose();
    return FlightStreamServer::WaitUntil([&] { return wire.Finished(); }, 5s);
}

} // namespace

TEST(FlightConnection, NoticeThresholds) {
    struct Case {
        bool received;
        double age;
        const char* notice;
    } cases[] = {
        {false, 1.0, nullptr},  {false, 1.5, nullptr},  {false, 1.6, "서버 연결 중"},
        {true, 2.0, nullptr},   {true, 2.01, "연결 복구 중"}, {true, 0.1, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = FlightConnection::Notice(c.received, c.age);
        if (c.notice == nullptr) {
            EXPECT_EQ(got, nullptr) << c.received << " " << c.age;
        } else {
            ASSERT_NE(got, nullptr) << c.received << " " << c.age;
            EXPECT_STREQ(got, c.notice);
        }
    }
}

// Two frames between two game frames: the game sees only the second.
TEST(RoomWire, GameTakesOnlyTheNewestFrame) {
    FlightStreamServer server([](const Peer& peer, int, const std::string&, bool greeting) {
        if (!greeting) return;
        peer->SendText(R"({"t":1})");
        peer->SendText(R"({"t":2})");
    });
    RoomWire wire(SettingsFor(server));
    std::string frame;
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Frames() == 2; }));
    EXPECT_TRUE(wire.TakeFrame(frame));
    EXPECT_EQ(frame, R"({"t":2})");
    EXPECT_FALSE(wire.TakeFrame(frame));
    EXPECT_EQ(wire.Notice(), nullptr);
    EXPECT_TRUE(Finish(wire));
}

// Fragments are joined before the frame is published; a text of 32 767 bytes passes and one of
// 32 768 is refused, ending that connection with a warning.
TEST(RoomWire, FragmentsJoinedAndOversizeRefused) {
    const std::string longest(RoomWire::BufferSize - 1, 'a');
    FlightStreamServer server([&](const Peer& peer, int index, const std::string& text, bool greeting) {
        if (index != 0) return;
        if (greeting) {
            peer->SendText(R"({"t":)", false);
            peer->SendText("3.5", false);
            peer->SendText("}", true);
        } else if (text == "more") {
            peer->SendText(longest);
            peer->SendText(std::string(RoomWire::BufferSize, 'b'));
        }
    });
    Mavowing::Engine::Log::Capture log;
    Waits waits;
    RoomWire wire(SettingsFor(server, &waits, 0.01));
    std::string frame;
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Frames() == 1; }));
    ASSERT_TRUE(wire.TakeFrame(frame));
    EXPECT_EQ(frame, R"({"t":3.5})");

    wire.PublishMove("more");
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return log.Contains("Invalid frame"); }));
    EXPECT_EQ(wire.Frames(), 2);
    ASSERT_TRUE(wire.TakeFrame(frame));
    EXPECT_EQ(frame, longest);
    EXPECT_EQ(log.Count("Room connection: WebSocketError Invalid frame"), 1);
    EXPECT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Attempts() == 2; })); // it reconnects
    EXPECT_EQ(waits.Get().front(), 250); // that connection delivered frames
    EXPECT_TRUE(Finish(wire));
}

// Moves written every millisecond go out at most once per 50 ms tick, newest first, and the
// last one written is the last one sent.
TEST(RoomWire, MovesAreThrottledToTheNewest) {
    FlightStreamServer server([](const Peer& peer, int, const std::string&, bool greeting) {
        if (greeting) peer->SendText(R"({"t":0})");
    });
    RoomWire wire(SettingsFor(server));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Frames() == 1; }));
    auto begin = FlightStreamServer::Clock::now();
    int written = 0;
    while (FlightStreamServer::Clock::now() - begin < 600ms) {
        wire.PublishMove("{\"n\":" + std::to_string(++written) + "}");
        std::this_thread::sleep_for(1ms);
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(FlightStreamServer::Clock::now() - begin);
    const std::string last = "{\"n\":" + std::to_string(written) + "}";
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] {
        auto c = server.Connections();
        return !c.empty() && !c[0].moves.empty() && c[0].moves.back() == last;
    }));
    auto moves = server.Connections()[0].moves;
    EXPECT_LE(static_cast<long>(moves.size()), elapsed.count() / RoomWire::PumpTickMs + 2);
    EXPECT_GE(moves.size(), 3u);
    int previous = 0;
    for (const std::string& move : moves) { // strictly newer each time: nothing queued, nothing repeated
        int n = std::stoi(move.substr(5));
        EXPECT_GT(n, previous);
        previous = n;
    }
    EXPECT_LT(static_cast<int>(moves.size()), written / 5);
    EXPECT_EQ(server.Connections()[0].greeting, R"({"op":"status","attempt":1})");
    EXPECT_TRUE(Finish(wire));
}

// Failures without frames back off 250, 500, 1000, 2000, 2000 ms; a connection that delivered a
// frame brings the next wait back to 250. The greeting's attempt counts connections. A move
// pending when a connection dies is never sent on the next one.
TEST(RoomWire, BackOffGrowsAndResetsAfterFrames) {
    FlightStreamServer server([](const Peer& peer, int index, const std::string&, bool greeting) {
        if (!greeting) return;
        if (index == 5) peer->SendText(R"({"t":1})");
        if (index <= 5) peer->Close(4000, "try again");
    });
    Mavowing::Engine::Log::Capture log;
    Waits waits;
    RoomWire wire(SettingsFor(server, &waits, 0.01));
    wire.PublishMove(R"({"n":1})"); // before the first connection is up; that connection dies at once
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return waits.Get().size() >= 6 && wire.Attempts() >= 7; }));
    EXPECT_TRUE(Finish(wire));
    std::vector<int> seen = waits.Get();
    seen.resize(6);
    EXPECT_EQ(seen, (std::vector<int>{250, 500, 1000, 2000, 2000, 250}));
    auto connections = server.Connections();
    for (size_t i = 0; i < connections.size(); ++i) {
        EXPECT_EQ(connections[i].greeting, R"({"op":"status","attempt":)" + std::to_string(i + 1) + "}");
        if (i > 0) {
            EXPECT_TRUE(connections[i].moves.empty()) << "a stale move reached connection " << i;
        }
    }
    EXPECT_GE(log.Count("Room connection: WebSocketError Invalid frame"), 6);
}

// A close with status 1000 ends the loop for good: no back-off, no warning, no reconnection.
TEST(RoomWire, NormalCloseEndsTheStream) {
    FlightStreamServer server([](const Peer& peer, int, const std::string&, bool greeting) {
        if (!greeting) return;
        peer->SendText(R"({"t":9})");
        peer->Close(1000, "match over");
    });
    Mavowing::Engine::Log::Capture log;
    Waits waits;
    RoomWire wire(SettingsFor(server, &waits));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Finished(); }));
    std::string frame;
    EXPECT_TRUE(wire.TakeFrame(frame));
    EXPECT_EQ(frame, R"({"t":9})");
    EXPECT_TRUE(waits.Get().empty());
    EXPECT_EQ(server.Connections().size(), 1u);
    EXPECT_FALSE(log.Contains("Room connection"));
}

// The close 1000 still ends the loop for good when a connection reset follows it (the service's
// host went away after closing the stream).
TEST(RoomWire, NormalCloseFollowedByAResetEndsTheStream) {
    CloseResetServer server(1000, R"({"t":9})");
    Mavowing::Engine::Log::Capture log;
    Waits waits;
    RoomWire::Settings settings;
    settings.endpoint = {"localhost", server.Port()};
    settings.trust = TestTrust();
    settings.greeting = [](int) { return std::string(R"({"op":"status"})"); };
    settings.backoffSeen = [&waits](int ms) {
        std::lock_guard lock(waits.mutex);
        waits.list.push_back(ms);
    };
    settings.backoffScale = 0.01;
    RoomWire wire(std::move(settings));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Finished(); }, 5s)) << "it reconnected";
    std::string frame;
    EXPECT_TRUE(wire.TakeFrame(frame));
    EXPECT_EQ(frame, R"({"t":9})");
    EXPECT_EQ(server.Reset(), 1);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_TRUE(waits.Get().empty());
    EXPECT_FALSE(wire.Refused());
    EXPECT_FALSE(log.Contains("Room connection"));
}

// A refused greeting (close 4001) ends the loop at once with one warning: no back-off, no
// further attempt, no "Invalid frame".
TEST(RoomWire, RefusedGreetingMakesNoFurtherAttempt) {
    FlightStreamServer server([](const Peer& peer, int, const std::string&, bool greeting) {
        if (greeting) peer->Close(4001, "old round\n");
    });
    Mavowing::Engine::Log::Capture log;
    Waits waits;
    RoomWire wire(SettingsFor(server, &waits, 0.01));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Finished(); }, 5s));
    EXPECT_TRUE(wire.Refused());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.Connections().size(), 1u);
    EXPECT_EQ(wire.Attempts(), 1);
    EXPECT_TRUE(waits.Get().empty());
    EXPECT_EQ(log.Count("Room connection: "), 1);
    EXPECT_EQ(log.Count("Room connection: Refused the service refused this stream (4001 old round?)"), 1);
    EXPECT_FALSE(log.Contains("Invalid frame"));
}

// Dispose during a back-off wait returns at once; the wait runs out and the loop ends without a
// further attempt. Disposing while streaming logs nothing.
TEST(RoomWire, DisposeDuringBackOffMakesNoFurtherAttempt) {
    FlightStreamServer server([](const Peer& peer, int index, const std::string&, bool greeting) {
        if (!greeting) return;
        if (index == 0) peer->Abort();
        else peer->SendText(R"({"t":1})");
    });
    Waits waits;
    RoomWire wire(SettingsFor(server, &waits, 1.0));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return !waits.Get().empty(); }));
    wire.Dispose();
    EXPECT_FALSE(wire.Finished()); // still waiting out its 250 ms
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Finished(); }, 3s));
    EXPECT_EQ(server.Connections().size(), 1u);
    EXPECT_EQ(wire.Attempts(), 1);

    Mavowing::Engine::Log::Capture log;
    auto streaming = std::make_unique<RoomWire>(SettingsFor(server));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return streaming->Frames() == 1; }));
    streaming->PublishMove(R"({"n":1})");
    streaming.reset(); // the destructor disposes; the workers end on their own
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(log.Contains("Room connection"));
}

// Before any frame the notice says it is connecting, once 1.5 s have passed.
TEST(RoomWire, NoticeWhileTheServerIsSilent) {
    FlightStreamServer server(nullptr); // takes the greeting, never streams
    RoomWire wire(SettingsFor(server));
    EXPECT_EQ(wire.Notice(), nullptr);
    std::this_thread::sleep_for(1600ms);
    ASSERT_NE(wire.Notice(), nullptr);
    EXPECT_STREQ(wire.Notice(), "서버 연결 중");
    EXPECT_TRUE(Finish(wire));
}

// A stream that goes silent is given up after the quiet time and five silent checks, and the
// next connection follows; a frame now and then keeps it alive.
TEST(RoomWire, SilentStreamIsGivenUp) {
    FlightStreamServer server([](const Peer& peer, int index, const std::string&, bool greeting) {
        if (greeting && index == 0) peer->SendText(R"({"t":1})"); // then nothing more
    });
    Mavowing::Engine::Log::Capture log;
    RoomWire::Settings settings = SettingsFor(server, nullptr, 0.01);
    settings.quietSeconds = 0.3;
    RoomWire wire(std::move(settings));
    ASSERT_TRUE(FlightStreamServer::WaitUntil([&] { return wire.Attempts() >= 2; }));
    EXPECT_GE(log.Count("Room connection: TimeoutError No flight frames"), 1);
    EXPECT_TRUE(Finish(wire));
}

// The game may end while a disposed loop is still winding down (here: waiting out a back-off
// after the service refused it). Exit waits for it before the TLS library cleans up under it: by
// the time the process's first exit hook runs (the last to run), the loop has ended. Run in a
// fresh process, where that hook is the first.
static void QuitDuringABackOff(uint16_t refusingPort) {
    static RoomWire* wire = nullptr;
    static std::atomic<bool> backingOff{false};
    std::atexit([] { _exit(wire != nullptr && wire->Finished() ? 0 : 1); });
    RoomWire::Settings settings;
    settings.endpoint.host = "127.0.0.1";
    settings.endpoint.port = refusingPort;
    settings.trust = TestTrust();
    settings.greeting = [](int) { return std::string(R"({"op":"status"})"); };
    settings.backoffSeen = [](int) { backingOff = true; };
    wire = new RoomWire(std::move(settings)); // outlives main, as with a game quitting mid-connect
    while (!backingOff) std::this_thread::sleep_for(5ms);
    wire->Dispose(); // the 250 ms back-off still runs out first
    std::exit(0);
}

TEST(RoomWire, ExitWaitsForALoopStillWindingDown) {
    const int closed = socket(AF_INET, SOCK_STREAM, 0); // bound, never listening: refused at once
    ASSERT_GE(closed, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length));
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts the test program afresh
    EXPECT_EXIT(QuitDuringABackOff(ntohs(address.sin_port)), ::testing::ExitedWithCode(0), "")
        << "the loop was still running when the process ended";
    close(closed);
}
