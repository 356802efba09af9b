// The server under what real and hostile clients do on the wire: a first frame sent together
// with the upgrade request, handlers that throw or answer with a body where none is allowed,
// messages that never finish, running out of descriptors, and the cap on open connections.

#include "engine/net/NetServer.h"
#include "engine/net/NetServerProbe.h"
#include "engine/log/Log.h"
#include "engine/net/TestCertificates.h"
#include "RawPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Mavowing::Engine;
using namespace Mavowing::Testing;
using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;

// A server with the routes these tests need:
//   /status?N   answers status N with a body (which N may not allow)
//   /throw      throws before answering;  /answer-then-throw answers 202, then throws
//   WSS /echo   echoes each message; "throw" makes the handler throw
struct Server {
    explicit Server(NetServerConfig base = {}) : config(std::move(base)) {
        server.OnHttp("/status", [](const NetRequest& request, NetReply reply) {
            reply.Send(std::stoi(request.target.substr(request.target.find('?') + 1)), "a body that must not go out");
        });
        server.OnHttp("/throw", [](const NetRequest&, NetReply) { throw std::runtime_error("room table missing"); });
        server.OnHttp("/answer-then-throw", [](const NetRequest&, NetReply reply) {
            reply.Send(202, "taken");
            throw std::logic_error("late failure");
        });
        server.OnHttp("/api", [](const NetRequest&, NetReply reply) { reply.Send(200, "ok", "text/plain"); });
        NetSocketHandlers echo;
        echo.text = [](const std::shared_ptr<NetPeer>& peer, std::string text) {
            if (text.size() == 5 && text.compare(0, 5, "throw") == 0) throw std::runtime_error("bad message");
            peer->SendText(text);
        };
        echo.closed = [this](const std::shared_ptr<NetPeer>&, const WsCloseStatus& status) {
            closedCode = status.code;
            ++closed;
        };
        server.OnSocket("/echo", echo);
        config.certificateFile = Certs().localhost.certificate;
        config.privateKeyFile = Certs().localhost.key;
    }
    bool Start() {
        std::string error;
        bool ok = server.Start(config, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    NetServerConfig config;
    NetServer server;
    std::atomic<int> closed{0};
    std::atomic<int> closedCode{0};
};

// The head of the answer to one request on peer (its body, by Content-Length, is read past).
std::string Ask(RawPeer& peer, const std::string& path) {
    peer.Send("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string head = peer.ReadHead();
    size_t length = head.find("Content-Length: ");
    if (length != std::string::npos) peer.ReadBytes(std::stoul(head.substr(length + 16)));
    return head;
}

bool Upgrade(RawPeer& peer, const std::string& path = "/echo") {
    peer.Send(UpgradeRequest(path));
    return peer.ReadHead().rfind("HTTP/1.1 101", 0) == 0;
}

TEST(NetServerWire, AFirstFrameSentWithTheUpgradeIsRead) {
    Server s;
    ASSERT_TRUE(s.Start());
    const std::string request = UpgradeRequest("/echo");
    const std::string hello = ClientFrame(1, "안녕"), second = ClientFrame(1, "second");
    struct Cut {
        const char* name;
        std::string first, rest; // sent in two writes, 50 ms apart
    } cuts[] = {
        {"frame in the same write", request + hello, ""},
        {"two frames in the same write", request + hello + second, ""},
        {"cut inside the frame header", request + hello.substr(0, 1), hello.substr(1)},
        {"cut inside the payload", request + hello.substr(0, 8), hello.substr(8)},
        {"cut inside the request", request.substr(0, 20), request.substr(20) + hello},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        RawPeer peer(s.server.Port());
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(peer.Send(cut.first));
        if (!cut.rest.empty()) {
            std::this_thread::sleep_for(50ms);
            ASSERT_TRUE(peer.Send(cut.rest));
        }
        EXPECT_EQ(0u, peer.ReadHead().rfind("HTTP/1.1 101", 0));
        RawPeer::Frame answer = peer.ReadFrame();
        EXPECT_EQ(1, answer.opcode);
        EXPECT_EQ("안녕", answer.payload);
        if (cut.first.find(second) != std::string::npos) {
            EXPECT_EQ("second", peer.ReadFrame().payload);
        }
    }
}

TEST(NetServerWire, StatusesWithoutABodyGoOutWithoutOne) {
    Server s;
    ASSERT_TRUE(s.Start());
    for (int status : {204, 304}) {
        SCOPED_TRACE(status);
        RawPeer peer(s.server.Port());
        const std::string head = Ask(peer, "/status?" + std::to_string(status));
        EXPECT_EQ(0u, head.rfind("HTTP/1.1 " + std::to_string(status), 0)) << head;
        EXPECT_EQ(std::string::npos, head.find("Content-Type")) << head;
        EXPECT_EQ(std::string::npos, head.find("Content-Length")) << head;
        // Nothing of the body follows: the next answer on the same connection starts right away.
        EXPECT_EQ(0u, Ask(peer, "/api").rfind("HTTP/1.1 200", 0));
    }
    // An informational status cannot end an exchange: it goes out bare, then the connection ends.
    RawPeer peer(s.server.Port());
    const std::string head = Ask(peer, "/status?100");
    EXPECT_EQ(0u, head.rfind("HTTP/1.1 100", 0)) << head;
    EXPECT_TRUE(peer.Ended());
    // And the process is still serving.
    RawPeer after(s.server.Port());
    EXPECT_EQ(0u, Ask(after, "/api").rfind("HTTP/1.1 200", 0));
}

TEST(NetServerWire, AThrowingHandlerIsLoggedAndAnsweredNotFatal) {
    Server s;
    ASSERT_TRUE(s.Start());
    Log::Capture log;
    {
        RawPeer peer(s.server.Port());
        EXPECT_EQ(0u, Ask(peer, "/throw").rfind("HTTP/1.1 500", 0));
        EXPECT_TRUE(log.Contains("room table missing"));
        // An answer given before the throw stands.
        EXPECT_EQ(0u, Ask(peer, "/answer-then-throw").rfind("HTTP/1.1 202", 0));
        EXPECT_EQ(0u, Ask(peer, "/api").rfind("HTTP/1.1 200", 0));
    }
    {
        // A WebSocket handler that throws closes that connection with 1011, and no other.
        RawPeer peer(s.server.Port());
        ASSERT_TRUE(Upgrade(peer));
        peer.Send(ClientFrame(1, "throw"));
        RawPeer::Frame close = peer.ReadFrame();
        EXPECT_EQ(8, close.opcode);
        EXPECT_EQ(1011, RawPeer::CloseCode(close.payload));
        RawPeer other(s.server.Port());
        ASSERT_TRUE(Upgrade(other));
        other.Send(ClientFrame(1, "still here"));
        EXPECT_EQ("still here", other.ReadFrame().payload);
    }
}

TEST(NetServerWire, AMessageThatNeverFinishesIsDroppedWhateverElseArrives) {
    NetServerConfig config;
    config.messageTimeout = 400ms;
    config.socketIdleTimeout = 10s;
    Server s(config);
    ASSERT_TRUE(s.Start());
    Log::Capture log;

    // A message that finishes in time is delivered, and its deadline does not outlive it.
    RawPeer quick(s.server.Port());
    ASSERT_TRUE(Upgrade(quick));
    quick.Send(ClientFrame(1, "par", false));
    std::this_thread::sleep_for(100ms);
    quick.Send(ClientFrame(0, "ts"));
    EXPECT_EQ("parts", quick.ReadFrame().payload);
    std::this_thread::sleep_for(600ms);
    quick.Send(ClientFrame(1, "later"));
    EXPECT_EQ("later", quick.ReadFrame().payload);

    // A peer that drips continuation frames (and answers pings) keeps the connection busy but
    // cannot keep the message open past its deadline.
    RawPeer dripping(s.server.Port());
    ASSERT_TRUE(Upgrade(dripping));
    const auto start = Steady::now();
    dripping.Send(ClientFrame(1, "a", false));
    bool sending = true;
    while (sending && Steady::now() - start < 3s) {
        std::this_thread::sleep_for(50ms);
        sending = dripping.Send(ClientFrame(0, "b", false)) && dripping.Send(ClientFrame(10, ""));
    }
    EXPECT_TRUE(dripping.Ended());
    EXPECT_LT(Steady::now() - start, 2s);
    EXPECT_TRUE(log.Contains("not finished within 400 ms"));
    EXPECT_EQ("later", (quick.Send(ClientFrame(1, "later")), quick.ReadFrame().payload)) << "others go on";
}

// Not in the AddressSanitizer build: UBSan checks some memory through a pipe of its own, and
// starved of descriptors it reports its own failure as a bad object. The optimised and
// ThreadSanitizer runs have this test.
#if !defined(__SANITIZE_ADDRESS__)
// File descriptors this process has open.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(NetServerWire, RunningOutOfDescriptorsBacksOffWithOneWarning) {
    Server s;
    ASSERT_TRUE(s.Start());
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 64);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));

    // Client sockets first, then every descriptor left is taken, then the clients connect: the
    // server's accepts fail with EMFILE.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
    Log::Capture log;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(s.server.Port());
    for (int fd : clients) EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    std::this_thread::sleep_for(700ms);
    const int warnings = log.Count("accept failed");

    for (int fd : filler) ::close(fd);
    for (int fd : clients) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(1, warnings) << "one warning for the whole spell, not one per retry";

    // Once descriptors are free again the server accepts as before.
    RawPeer peer(s.server.Port());
    ASSERT_TRUE(peer.Ok());
    EXPECT_EQ(0u, Ask(peer, "/api").rfind("HTTP/1.1 200", 0));
}
#endif

TEST(NetServerWire, OpenConnectionsAreCappedAndAnUpgradeKeepsItsPlace) {
    NetServerConfig config;
    config.maxConnections = 2;
    Server s(config);
    ASSERT_TRUE(s.Start());
    auto socket = std::make_unique<RawPeer>(s.server.Port());
    ASSERT_TRUE(Upgrade(*socket));
    RawPeer http(s.server.Port());
    ASSERT_EQ(0u, Ask(http, "/api").rfind("HTTP/1.1 200", 0));

    // A third connection waits in the backlog: its TLS handshake cannot finish...
    auto third = std::async(std::launch::async, [&] {
        RawPeer peer(s.server.Port());
        return peer.Ok() && Ask(peer, "/api").rfind("HTTP/1.1 200", 0) == 0;
    });
    EXPECT_EQ(std::future_status::timeout, third.wait_for(400ms));
    // ...until a connection closes; the upgraded one held its place until then.
    socket.reset();
    ASSERT_EQ(std::future_status::ready, third.wait_for(5s));
    EXPECT_TRUE(third.get());
}

// The bytes of a client that upgrades, sends one binary message (answered with a 1003 close)
// and, right behind it, a frame without a mask (a protocol error), then half-closes. The read
// that found the bad frame used to wait on the close being written, which waited on the read:
// the connection never ended and its slot was never given back.
std::string BinaryThenUnmasked() {
    return UpgradeRequest("/echo") + ClientFrame(2, "binary") + std::string("\x81\x03" "bad", 5);
}

TEST(NetServerWire, AStreamFailedWhileClosingGivesItsSlotBack) {
    NetServerConfig config;
    config.maxConnections = 4;
    config.stopGrace = 1s;
    auto s = std::make_unique<Server>(config);
    ASSERT_TRUE(s->Start());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        RawPeer peer(s->server.Port());
        ASSERT_TRUE(peer.Ok()) << "no slot left: earlier connections still hold theirs";
        ASSERT_TRUE(peer.Send(BinaryThenUnmasked()));
        peer.HalfClose();
        EXPECT_TRUE(peer.Ended());
    }
    // A fresh client is served...
    RawPeer fresh(s->server.Port());
    ASSERT_TRUE(fresh.Ok());
    EXPECT_EQ(0u, Ask(fresh, "/api").rfind("HTTP/1.1 200", 0));
    // ...and the server stops, with a stream still open, within its grace.
    RawPeer open(s->server.Port());
    ASSERT_TRUE(Upgrade(open));
    auto stopped = std::async(std::launch::async, [&] { s->server.Stop(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(config.stopGrace + 5s));
}

TEST(NetServerProbe, AStreamFailedWhileClosingGivesItsSlotBack) {
    // The same bytes straight into the server's handling, every way they can be cut.
    Server s;
    NetServerProbe probe(s.server, s.config);
    const std::string bytes = BinaryThenUnmasked();
    for (size_t piece : {bytes.size(), size_t{1}, size_t{7}, bytes.size() - 5}) {
        SCOPED_TRACE(piece);
        int pair[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
        probe.Serve(pair[0]);
        RawPeer peer(pair[1]);
        for (size_t at = 0; at < bytes.size(); at += piece) peer.Send(bytes.substr(at, piece));
        peer.HalfClose();
        EXPECT_TRUE(peer.Ended());
        for (auto until = Steady::now() + 3s; probe.OpenConnections() != 0 && Steady::now() < until;)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(0, probe.OpenConnections());
    }
}

// A TCP connection from another loopback address that never sends anything.
int SilentFrom(const char* address, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &from.sin_addr);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from));
    EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
    return fd;
}

TEST(NetServerWire, OneAddressFloodingSilentConnectionsLocksNoOneElseOut) {
    NetServerConfig config;
    config.maxConnections = 16;
    config.maxConnectionsPerAddress = 4;
    Server s(config);
    ASSERT_TRUE(s.Start());
    std::vector<int> flood;
    for (int i = 0; i < 40; ++i) flood.push_back(SilentFrom("127.0.0.2", s.server.Port()));
    std::this_thread::sleep_for(200ms);
    // The flood's share is taken; the rest of it was closed at once.
    int closed = 0;
    for (int fd : flood) {
        char byte;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++closed;
    }
    EXPECT_EQ(36, closed);
    // Another address is served as usual, over a new connection and a stream.
    RawPeer bystander(s.server.Port());
    ASSERT_TRUE(bystander.Ok());
    EXPECT_EQ(0u, Ask(bystander, "/api").rfind("HTTP/1.1 200", 0));
    RawPeer stream(s.server.Port());
    ASSERT_TRUE(Upgrade(stream));
    stream.Send(ClientFrame(1, "here"));
    EXPECT_EQ("here", stream.ReadFrame().payload);
    for (int fd : flood) ::close(fd);
}

TEST(NetServerWire, AStreamThatNeverSendsItsGreetingIsDropped) {
    NetServerConfig config;
    config.greetingTimeout = 300ms;
    config.socketIdleTimeout = 20s;
    Server s(config);
    ASSERT_TRUE(s.Start());
    // One greets in time and stays past the deadline.
    RawPeer greeted(s.server.Port());
    ASSERT_TRUE(Upgrade(greeted));
    greeted.Send(ClientFrame(1, "hello"));
    EXPECT_EQ("hello", greeted.ReadFrame().payload);
    // One only answers pings (and pings itself) and never says anything.
    RawPeer silent(s.server.Port());
    ASSERT_TRUE(Upgrade(silent));
    for (int i = 0; i < 4; ++i) {
        silent.Send(ClientFrame(9, ""));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(silent.Ended());
    for (auto until = Steady::now() + 3s; s.closed.load() == 0 && Steady::now() < until;) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(1, s.closed.load());
    EXPECT_EQ(WsAbnormalClosure, s.closedCode.load());
    greeted.Send(ClientFrame(1, "still"));
    EXPECT_EQ("still", greeted.ReadFrame().payload);
}

TEST(NetServer, StopReturnsAfterItsGraceWhateverIsStillOpen) {
    // The only I/O thread is held by a handler past the grace, so nothing can close by itself:
    // open streams, a connection that never spoke and the held request are all dropped.
    NetServerConfig config;
    config.stopGrace = 200ms;
    Server s(config);
    std::atomic<bool> held{false};
    s.server.OnHttp("/hold", [&held](const NetRequest&, NetReply reply) {
        held = true;
        std::this_thread::sleep_for(600ms);
        reply.Send(200, "late");
    });
    ASSERT_TRUE(s.Start());
    RawPeer a(s.server.Port()), b(s.server.Port());
    ASSERT_TRUE(Upgrade(a));
    ASSERT_TRUE(Upgrade(b));
    int silent = SilentFrom("127.0.0.2", s.server.Port());
    RawPeer holder(s.server.Port());
    holder.Send("GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n");
    while (!held) std::this_thread::sleep_for(5ms);
    Log::Capture log;
    auto stopped = std::async(std::launch::async, [&] { s.server.Stop(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(5s));
    EXPECT_TRUE(log.Contains("did not close within 200 ms"));
    EXPECT_TRUE(a.Ended());
    EXPECT_TRUE(b.Ended());
    ::close(silent);
    // And the same server starts again.
    ASSERT_TRUE(s.Start());
    RawPeer after(s.server.Port());
    EXPECT_EQ(0u, Ask(after, "/api").rfind("HTTP/1.1 200", 0));
}

TEST(NetServer, ABadCertificateOrKeyIsRefusedNamingTheFileAndTheReason) {
    const TestCertificates& certs = Certs();
    const std::string folder = certs.folder;
    const std::string garbage = folder + "/garbage.pem", locked = folder + "/locked.key";
    std::ofstream(garbage) << "not a certificate\n";
    ASSERT_EQ(0, std::system(("openssl pkey -in '" + certs.localhost.key + "' -aes256 -passout pass:wings -out '" + locked +
                              "' 2>/dev/null").c_str()));
    struct Case {
        const char* name;
        std::string certificate, key;
        std::string file;                 // the file the message names
        std::vector<std::string> reason;  // words the message holds
    } cases[] = {
        {"missing certificate", folder + "/none.pem", certs.localhost.key, folder + "/none.pem", {"No such file"}},
        {"certificate not PEM", garbage, certs.localhost.key, garbage, {"not a PEM certificate"}},
        {"missing key", certs.localhost.certificate, folder + "/none.key", folder + "/none.key", {"No such file"}},
        {"key not PEM", certs.localhost.certificate, garbage, garbage, {"not a PEM private key"}},
        {"key with a passphrase", certs.localhost.certificate, locked, locked, {"passphrase"}},
        {"key of another certificate", certs.localhost.certificate, certs.stranger.key, certs.stranger.key,
         {"does not belong", certs.localhost.certificate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetServerConfig config;
        config.certificateFile = c.certificate;
        config.privateKeyFile = c.key;
        NetServer server;
        std::string error;
        // Refused at once: a key with a passphrase is never asked for on the terminal.
        auto started = std::async(std::launch::async, [&] { return server.Start(config, &error); });
        ASSERT_EQ(std::future_status::ready, started.wait_for(10s));
        EXPECT_FALSE(started.get());
        EXPECT_NE(std::string::npos, error.find(c.file)) << error;
        for (const std::string& word : c.reason) EXPECT_NE(std::string::npos, error.find(word)) << error;
    }
}

TEST(NetServerProbe, ServesPlainSocketsWithTheServersRoutes) {
    Server s; // routes only: the probe needs no listener
    NetServerProbe probe(s.server, s.config);
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    probe.Serve(pair[0]);
    RawPeer peer(pair[1]);
    peer.Send(UpgradeRequest("/echo") + ClientFrame(1, "probe"));
    EXPECT_EQ(0u, peer.ReadHead().rfind("HTTP/1.1 101", 0));
    EXPECT_EQ("probe", peer.ReadFrame().payload);
}

} // namespace


namespace {
TEST(NetServerProbe, AStreamThatBreaksTheProtocolWhileItsFramesWaitGivesItsSlotBack) {
    // Echoes pile up unread until the server's writes wait; the handler then closes the stream and
    // the client sends a frame without a mask, having read a little or a lot of what waits, and
    // stops reading. Depending on where the writes stood, the bad frame's reader waits on a write
    // that never goes out or on the close: every time the connection ends and gives its slot back.
    NetServerConfig config;
    config.handshakeTimeout = 300ms;
    config.messageTimeout = 300ms;
    config.maxMessage = 64 * 1024;
    Server s(config);
    NetSocketHandlers echo;
    echo.text = [](const std::shared_ptr<NetPeer>& peer, std::string text) {
        if (text == "close") peer->Close(4000, "asked");
        else peer->SendText(std::move(text));
    };
    std::atomic<int> closed{0};
    echo.closed = [&closed](const std::shared_ptr<NetPeer>&, const WsCloseStatus&) { ++closed; };
    s.server.OnSocket("/slow", echo);
    NetServerProbe probe(s.server, s.config);
    const std::string big(8000, 'x');
    const size_t echoed = 8 * (big.size() + 4);
    int served = 0;
    for (size_t unread : {100, 2000, 4000, 6000, 8000, 10000}) {
        SCOPED_TRACE(unread);
        int pair[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
        const int small = 4096;
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        probe.Serve(pair[0]);
        RawPeer peer(pair[1], 300ms);
        peer.Send(UpgradeRequest("/slow"));
        ASSERT_EQ(0u, peer.ReadHead().rfind("HTTP/1.1 101", 0));
        for (int i = 0; i < 8; ++i) peer.Send(ClientFrame(1, big));
        std::this_thread::sleep_for(50ms);
        peer.Send(ClientFrame(1, "close"));
        std::this_thread::sleep_for(20ms);
        peer.ReadBytes(echoed - unread);
        std::this_thread::sleep_for(20ms);
        peer.Send(std::string("\x81\x03" "bad", 5));
        ++served;
        for (auto until = Steady::now() + 3s; probe.OpenConnections() != 0 && Steady::now() < until;)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(0, probe.OpenConnections());
        EXPECT_EQ(served, closed.load());
    }
}
}

namespace {
TEST(NetServerProbe, AFrameThatCannotGoOutDropsItsStreamWhileFlowingFramesNeverDo) {
    // Frames go out to two streams for four times messageTimeout, through small socket buffers
    // so that a frame is nearly always on its way: one peer reads each as it comes, the other never
    // reads, so a write to it soon waits for good.
    NetServerConfig config;
    config.messageTimeout = 300ms;
    config.socketIdleTimeout = 10s;
    Server s(config);
    std::mutex mutex;
    std::vector<std::shared_ptr<NetPeer>> open;
    std::atomic<int> closed{0};
    NetSocketHandlers stream;
    stream.opened = [&](const std::shared_ptr<NetPeer>& peer) {
        std::lock_guard lock(mutex);
        open.push_back(peer);
    };
    stream.closed = [&](const std::shared_ptr<NetPeer>&, const WsCloseStatus&) { ++closed; };
    s.server.OnSocket("/stream", stream);
    NetServerProbe probe(s.server, s.config);
    Log::Capture log;
    auto serve = [&] {
        int pair[2];
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
        const int size = 4096;
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        probe.Serve(pair[0]);
        auto peer = std::make_unique<RawPeer>(pair[1], 2s);
        peer->Send(UpgradeRequest("/stream"));
        EXPECT_EQ(0u, peer->ReadHead().rfind("HTTP/1.1 101", 0));
        return peer;
    };
    auto reader = serve();
    auto stalled = serve();
    for (auto until = Steady::now() + 2s; Steady::now() < until;) {
        std::lock_guard lock(mutex);
        if (open.size() == 2) break;
    }
    const std::string frame(4000, 'f'); // one frame each (longer messages go out in pieces)
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) {
            {
                std::lock_guard lock(mutex);
                for (auto& peer : open)
                    for (int i = 0; i < 10; ++i) peer->SendText(frame);
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    int read = 0;
    for (auto until = Steady::now() + 1200ms; Steady::now() < until; ++read) {
        RawPeer::Frame f = reader->ReadFrame();
        if (f.payload != frame) break;
    }
    sending = false;
    sender.join();
    EXPECT_GT(read, 500) << "the reading stream kept getting its frames";
    EXPECT_EQ(1, closed.load()) << "the stream that never reads was dropped, and only that one";
    EXPECT_TRUE(stalled->Ended());
    EXPECT_EQ(1, log.Count("could not be written within 300 ms"));
    {
        std::lock_guard lock(mutex);
        open.clear();
    }
}
} // namespace
