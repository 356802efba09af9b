// A match stream relayed to the instance that owns its room, on the serving instance's own
// network threads: the owner's frames and close codes reach the game, the game's close reaches
// the owner, an owner that is not one of ours never sees the instances' key, many streams cost
// no threads, and a game that stops reading gets the newest frame rather than a backlog.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoomsClient.h"
#include "engine/net/NetServer.h"
#include "server/RedisShare.h"
#include "server/Tls.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::RoomsStream;

namespace {

const std::string Key = "the instances' key for relays";

int ThreadsNow() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// An owning instance's /internal/flight, scripted by the game's greeting: it answers with one
// frame, then "close N" closes with N, "abort" drops the connection, "flood" sends Floods
// numbered frames and closes with 1000, and anything else stays open.
struct Owner {
    static constexpr int Floods = 1500;
    struct Stream {
        std::vector<std::string> messages; // what arrived after the hello, in order
        bool hello = false;                // the first message was the instances' hello
        bool closed = false;
        Engine::WsCloseStatus status;
    };
    Engine::NetServer server;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint64_t, Stream> streams; // by peer
    int opened = 0;

    explicit Owner(const Tls::Files& tls) {
        Engine::NetSocketHandlers h;
        h.opened = [this](const std::shared_ptr<Engine::NetPeer>& peer) {
            std::lock_guard lock(mutex);
            streams[peer->Id()];
            opened += 1;
        };
        h.text = [this](const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
            std::unique_lock lock(mutex);
            Stream& s = streams[peer->Id()];
            if (!s.hello) {
                std::string remote;
                std::string_view rest;
                s.hello = ReadInternalHello(text, Key, remote, rest) && remote == "127.0.0.1";
                if (!s.hello) peer->Close(CloseRefused, "not an instance");
                return;
            }
            s.messages.push_back(text);
            lock.unlock();
            changed.notify_all();
            if (s.messages.size() > 1) return; // a move
            peer->SendText("frame for " + text);
            if (text.rfind("close ", 0) == 0) peer->Close(std::stoi(text.substr(6)), "as told");
            if (text == "abort") peer->Abort();
            if (text == "flood") {
                for (int i = 0; i < Floods; ++i) {
                    std::string frame = std::to_string(i) + ":";
                    frame.resize(16 * 1024, 'x');
                    peer->SendText(std::move(frame));
                }
                peer->Close(1000, "flooded");
            }
        };
        h.closed = [this](const std::shared_ptr<Engine::NetPeer>& peer, const Engine::WsCloseStatus& status) {
            {
                std::lock_guard lock(mutex);
                Stream& s = streams[peer->Id()];
                s.closed = true;
                s.status = status;
            }
            changed.notify_all();
        };
        server.OnSocket("/internal/flight", h);
        Engine::NetServerConfig config;
        config.certificateFile = tls.certificate;
        config.privateKeyFile = tls.key;
        config.threads = 2;
        std::string error;
        EXPECT_TRUE(server.Start(config, &error)) << error;
    }
    // The server's handlers use the members below it: it stops (its threads joined) before they go.
    ~Owner() { server.Stop(); }

    // The stream whose greeting was greeting, once it satisfies done (at most 30 s).
    template <class Done>
    bool WaitFor(const std::string& greeting, Done done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (auto& [id, s] : streams)
                if (!s.messages.empty() && s.messages[0] == greeting && done(s)) return true;
            return false;
        });
    }
};

// The serving instance: its /flight relays every stream to the owner the lookup names; the
// greeting stands for the room.
struct Front {
    Engine::NetServer server;
    std::unique_ptr<RelayHub> hub;
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<StreamRelay>> relays;

    Front(const std::string& ca, RelayHub::Lookup lookup) {
        hub = std::make_unique<RelayHub>(server, ca, std::move(lookup));
        Engine::NetSocketHandlers h;
        h.text = [this](const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
            std::shared_ptr<StreamRelay> relay;
            {
                std::lock_guard lock(mutex);
                if (auto it = relays.find(peer->Id()); it != relays.end()) relay = it->second;
            }
            if (relay) return relay->FromGame(std::move(text));
            relay = std::make_shared<StreamRelay>(peer, *hub, text, InternalHello(Key, peer->Remote()), text);
            {
                std::lock_guard lock(mutex);
                relays[peer->Id()] = relay;
            }
            relay->Start();
        };
        h.closed = [this](const std::shared_ptr<Engine::NetPeer>& peer, const Engine::WsCloseStatus&) {
            std::shared_ptr<StreamRelay> relay;
            {
                std::lock_guard lock(mutex);
                if (auto it = relays.find(peer->Id()); it != relays.end()) {
                    relay = std::move(it->second);
                    relays.erase(it);
                }
            }
            if (relay) relay->Stop();
        };
        server.OnSocket("/flight", h);
    }

    bool Start(const Tls::Files& tls) {
        Engine::NetServerConfig config;
        config.certificateFile = tls.certificate;
        config.privateKeyFile = tls.key;
        config.threads = 2;
        config.messageTimeout = std::chrono::seconds(60); // a game that stops reading a while is kept
        std::string error;
        const bool ok = hub->Ready(&error) && server.Start(config, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    ~Front() {
        hub->Close();
        std::map<uint64_t, std::shared_ptr<StreamRelay>> left;
        {
            std::lock_guard lock(mutex);
            left.swap(relays);
        }
        for (auto& [id, relay] : left) relay->Stop();
        server.Stop();
        hub.reset();
    }
};

struct SharedRelay : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rooms-relay-" + std::to_string(::getpid()));
    Tls::Files ours, strangers; // the instances' CA and certificate; another CA's
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Tls::EnsurePrivateCa((dir / "ours").string(), ours, &error)) << error;
        ASSERT_TRUE(Tls::EnsurePrivateCa((dir / "strangers").string(), strangers, &error)) << error;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

OwnerLookup At(uint16_t port) { return {OwnerLookup::Kind::Elsewhere, "localhost:" + std::to_string(port)}; }

} // namespace

TEST_F(SharedRelay, FramesAndClosesPassBothWaysAndOnlyOurOwnersSeeTheKey) {
    Owner owner(ours), stranger(strangers);
    Front front(ours.ca, [&](const std::string& room) {
        if (room == "moving") return OwnerLookup{OwnerLookup::Kind::Moving, ""};
        if (room == "stranger") return At(stranger.server.Port());
        return At(owner.server.Port());
    });
    ASSERT_TRUE(front.Start(ours));
    const Engine::NetEndpoint at{"localhost", front.server.Port()};

    // The game's messages reach the owner after the hello, in order; the owner's frame comes back.
    {
        RoomsStream game{Engine::TlsTrust{ours.ca}};
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::seconds(5));
        ASSERT_TRUE(game.ws.Connect(at, "/flight", cancel.Token()).Ok());
        ASSERT_TRUE(game.Send("stay"));
        ASSERT_TRUE(game.Next(5000)) << game.lastError;
        EXPECT_EQ(game.message, "frame for stay");
        ASSERT_TRUE(game.Send("a move"));
        EXPECT_TRUE(owner.WaitFor("stay", [](const Owner::Stream& s) { return s.messages.size() == 2; }));
        {
            std::lock_guard lock(owner.mutex);
            for (auto& [id, s] : owner.streams) {
                if (s.messages.empty() || s.messages[0] != "stay") continue;
                EXPECT_TRUE(s.hello);
                EXPECT_EQ(s.messages[1], "a move");
            }
        }
        // The game leaves: the owner's side ends with a close handshake, not a dropped socket.
        ASSERT_TRUE(game.ws.Close(1000, "bye", cancel.Token()).Ok());
        EXPECT_TRUE(owner.WaitFor("stay", [](const Owner::Stream& s) { return s.closed; }));
        std::lock_guard lock(owner.mutex);
        for (auto& [id, s] : owner.streams) {
            if (s.messages.empty() || s.messages[0] != "stay") continue;
            EXPECT_TRUE(s.status.received);
            EXPECT_EQ(s.status.code, 1001);
        }
    }

    // How the owner's side ends is what the game is told.
    const struct {
        const char* greeting;
        bool frame; // the owner's frame arrives first
        int code;
    } ends[] = {
        {"close 4002", true, 4002}, // the owner's own close code, passed through
        {"close 1000", true, 1000},
        {"abort", false, 1001},     // the owner vanished: the game reconnects through the front
        {"moving", false, 1001},    // the room is between owners
        {"stranger", false, 1001},  // its certificate is not from the instances' CA
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.greeting);
        RoomsStream game{Engine::TlsTrust{ours.ca}};
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::seconds(5));
        ASSERT_TRUE(game.ws.Connect(at, "/flight", cancel.Token()).Ok());
        ASSERT_TRUE(game.Send(e.greeting));
        std::vector<std::string> got;
        while (game.Next(5000)) got.push_back(game.message);
        if (e.frame) {
            EXPECT_EQ(got, std::vector<std::string>{std::string("frame for ") + e.greeting});
        }
        EXPECT_EQ(game.CloseCode(), e.code);
    }
    std::lock_guard lock(stranger.mutex);
    EXPECT_EQ(stranger.opened, 0); // the key never went to an instance we cannot verify
}

TEST_F(SharedRelay, ManyRelayedStreamsAddNoThreads) {
    Owner owner(ours);
    Front front(ours.ca, [&](const std::string&) { return At(owner.server.Port()); });
    ASSERT_TRUE(front.Start(ours));
    const Engine::NetEndpoint at{"localhost", front.server.Port()};
    constexpr int Streams = 64;
    std::vector<std::unique_ptr<RoomsStream>> games;
    for (int i = 0; i < Streams; ++i) {
        games.push_back(std::make_unique<RoomsStream>(Engine::TlsTrust{ours.ca}));
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::seconds(5));
        ASSERT_TRUE(games[i]->ws.Connect(at, "/flight", cancel.Token()).Ok());
    }
    const int before = ThreadsNow(); // the games' own client threads are counted already; a relay
                                     // starts with its stream's greeting
    for (int i = 0; i < Streams; ++i) ASSERT_TRUE(games[i]->Send("stream " + std::to_string(i)));
    for (int i = 0; i < Streams; ++i) {
        ASSERT_TRUE(games[i]->Next(10000)) << i << ": " << games[i]->lastError;
        EXPECT_EQ(games[i]->message, "frame for stream " + std::to_string(i));
    }
    EXPECT_LE(ThreadsNow() - before, 2) << "threads grew with " << Streams << " relayed streams";
}

TEST_F(SharedRelay, AGameThatStopsReadingGetsTheNewestFrameNotABacklog) {
    Owner owner(ours);
    Front front(ours.ca, [&](const std::string&) { return At(owner.server.Port()); });
    ASSERT_TRUE(front.Start(ours));
    RoomsStream game{Engine::TlsTrust{ours.ca}};
    Engine::CancelSource cancel;
    cancel.CancelAfter(std::chrono::seconds(5));
    ASSERT_TRUE(game.ws.Connect(Engine::NetEndpoint{"localhost", front.server.Port()}, "/flight", cancel.Token()).Ok());
    ASSERT_TRUE(game.Send("flood"));
    // The owner sends 24 MB of frames while the game reads nothing; its close comes back once the
    // relay has read every one.
    ASSERT_TRUE(owner.WaitFor("flood", [](const Owner::Stream& s) { return s.closed; }));

    int frames = 0, last = -1;
    while (game.Next(5000)) {
        if (game.message.rfind("frame for", 0) == 0) continue;
        frames += 1;
        last = std::stoi(game.message.substr(0, game.message.find(':')));
    }
    EXPECT_EQ(game.CloseCode(), 1000);
    EXPECT_EQ(last, Owner::Floods - 1);          // the newest frame is never lost
    EXPECT_LT(frames, Owner::Floods / 2) << "the relay queued frames for a game that was not reading";
}
