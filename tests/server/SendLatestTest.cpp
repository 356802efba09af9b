// The network layer's newest-state sending, which the match streams rely on: messages sent with
// SendLatest while earlier ones wait are replaced, so the reader gets the first and the newest.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "RoomsClient.h"
#include "engine/net/NetServer.h"
#include "server/Tls.h"

using namespace Mavowing;

TEST(SendLatest, AWaitingStateIsReplacedByTheNewestOne) {
    const auto dir = std::filesystem::temp_directory_path() / ("send-latest-" + std::to_string(getpid()));
    Rooms::Tls::Files files;
    std::string error;
    ASSERT_TRUE(Rooms::Tls::EnsurePrivateCa(dir.string(), files, &error)) << error;

    Engine::NetServer server;
    Engine::NetSocketHandlers handlers;
    handlers.text = [](const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
        if (text != "burst") return;
        for (int i = 1; i <= 100; ++i) peer->SendLatest(std::to_string(i));
        peer->SendText("end");
    };
    server.OnSocket("/flight", handlers);
    Engine::NetServerConfig config;
    config.certificateFile = files.certificate;
    config.privateKeyFile = files.key;
    ASSERT_TRUE(server.Start(config, &error)) << error;

    Testing::RoomsStream stream(Engine::TlsTrust{files.ca});
    Engine::CancelSource cancel;
    cancel.CancelAfter(std::chrono::seconds(5));
    ASSERT_TRUE(stream.ws.Connect({"localhost", server.Port()}, "/flight", cancel.Token()).Ok());
    ASSERT_TRUE(stream.Send("burst"));
    std::vector<std::string> got;
    while (stream.Next() && stream.message != "end") got.push_back(stream.message);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "100");  // the newest state always arrives
    EXPECT_LT(got.size(), 10u);    // the ones overtaken while waiting never do
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(std::stoi(got[i - 1]), std::stoi(got[i]));
    server.Stop();
    std::filesystem::remove_all(dir);
}

namespace {

// A server whose one stream's peer the test holds, as the rooms' tick thread holds its seats.
struct OneStream {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("send-latest-" + std::to_string(getpid()) + "-one");
    Rooms::Tls::Files files;
    Engine::NetServer server;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Engine::NetPeer> peer; // guarded
    bool closed = false;                   // guarded
    std::unique_ptr<Testing::RoomsStream> stream;

    OneStream() {
        std::string error;
        EXPECT_TRUE(Rooms::Tls::EnsurePrivateCa(dir.string(), files, &error)) << error;
        Engine::NetSocketHandlers handlers;
        handlers.opened = [this](const std::shared_ptr<Engine::NetPeer>& p) {
            std::lock_guard lock(mutex);
            peer = p;
            changed.notify_all();
        };
        handlers.closed = [this](const std::shared_ptr<Engine::NetPeer>&, const Engine::WsCloseStatus&) {
            std::lock_guard lock(mutex);
            closed = true;
            changed.notify_all();
        };
        server.OnSocket("/flight", handlers);
        Engine::NetServerConfig config;
        config.certificateFile = files.certificate;
        config.privateKeyFile = files.key;
        config.threads = 2;
        EXPECT_TRUE(server.Start(config, &error)) << error;
        stream = std::make_unique<Testing::RoomsStream>(Engine::TlsTrust{files.ca});
        Engine::CancelSource cancel;
        cancel.CancelAfter(std::chrono::seconds(5));
        EXPECT_TRUE(stream->ws.Connect({"localhost", server.Port()}, "/flight", cancel.Token()).Ok());
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return peer != nullptr; });
    }
    ~OneStream() {
        stream.reset();
        peer.reset();
        server.Stop();
        std::filesystem::remove_all(dir);
    }
    bool WaitClosed() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return closed; });
    }
};

std::shared_ptr<const std::string> Frame(int n) { return std::make_shared<const std::string>(std::to_string(n)); }

} // namespace

// Texts queued while others go out (the write queue grows and is compacted under a write under
// way) arrive whole and in order.
TEST(SendLatest, QueuedTextsArriveWholeAndInOrder) {
    OneStream s;
    ASSERT_TRUE(s.peer);
    for (int n = 0; n < 300; ++n) s.peer->SendText(n % 7 ? "t" + std::to_string(n) : std::string(2000, 'a' + n % 26));
    s.peer->Close(1000, "over");
    int n = 0;
    for (; s.stream->Next(); ++n)
        ASSERT_EQ(s.stream->message, n % 7 ? "t" + std::to_string(n) : std::string(2000, 'a' + n % 26));
    EXPECT_EQ(n, 300);
    EXPECT_EQ(s.stream->CloseCode(), 1000);
}

// The tick's way: newest frames set in place from another thread, idle streams woken together.
// Frames arrive in order, the newest always, and a close goes out behind the frame set before it
// even when no wake came between them.
TEST(SendLatest, FramesHandedOverInPlaceKeepTheNewestAndGoBeforeALaterClose) {
    OneStream s;
    ASSERT_TRUE(s.peer);
    std::vector<std::shared_ptr<Engine::NetPeer>> woken;
    std::vector<int> got;
    for (int tick = 1; tick <= 100; ++tick) {
        for (int n = 3 * tick - 2; n <= 3 * tick; ++n) // a tick may set a frame more than once
            if (s.peer->PublishLatest(Frame(n))) woken.push_back(s.peer);
        s.server.Wake(woken);
        EXPECT_TRUE(woken.empty());
        // The tick's newest frame always arrives; an older one only if its write began first.
        while (got.empty() || got.back() < 3 * tick) {
            ASSERT_TRUE(s.stream->Next()) << "tick " << tick << " never delivered its newest frame";
            got.push_back(std::stoi(s.stream->message));
        }
        ASSERT_EQ(got.back(), 3 * tick);
    }
    s.peer->PublishLatest(Frame(1000)); // set, never woken: the close takes it out first
    s.peer->Close(1000, "over");
    while (s.stream->Next()) got.push_back(std::stoi(s.stream->message));
    EXPECT_EQ(s.stream->CloseCode(), 1000);
    EXPECT_EQ(got.back(), 1000);
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
}

// A frame waiting for a connection that ends is let go with it, and one set after the end is not
// kept: the tick writes its next frame into the same bytes only once nobody holds them.
TEST(SendLatest, AFrameForAConnectionThatEndedIsLetGo) {
    OneStream s;
    ASSERT_TRUE(s.peer);
    auto waiting = Frame(1);
    EXPECT_TRUE(s.peer->PublishLatest(waiting)); // an idle stream asks to be woken
    EXPECT_FALSE(s.peer->PublishLatest(waiting)); // once
    s.peer->Abort();
    ASSERT_TRUE(s.WaitClosed());
    EXPECT_EQ(waiting.use_count(), 1);
    auto late = Frame(2);
    EXPECT_FALSE(s.peer->PublishLatest(late));
    EXPECT_EQ(late.use_count(), 1);
    std::vector<std::shared_ptr<Engine::NetPeer>> woken{s.peer};
    s.server.Wake(woken); // a wake after the end does nothing
    EXPECT_TRUE(woken.empty());
}
