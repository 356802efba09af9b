/*
 * Drives a WebSocket client against servers on localhost and checks what the caller sees when a
 * connection works, is refused or ends: the error kind, the client state and the close status.
 * Tests that need an open connection get it from ConnectOrFail and steer the loopback server by
 * the text they send, since some texts are commands and others come back as an echo. A call that
 * must be interrupted from outside runs in a std::async task while the test thread cancels, aborts
 * or restarts. Server-side records arrive on their own time, so they are polled with a deadline
 * before being checked.
 */
#include "engine/net/CloseResetServer.h"
#include "engine/net/LoopbackServer.h"
#include "engine/net/HttpClient.h"
#include "engine/net/WsClient.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace Mavowing::Engine;
using namespace Mavowing::Testing;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

// A token that ends a test's wait instead of hanging it when something is broken.
struct Guard {
    CancelSource source;
    // The ten seconds run from construction, so one Guard is a shared budget for every call that
    // takes its token, not ten seconds for each call.
    Guard() { source.CancelAfter(10s); }
    CancelToken Token() const { return source.Token(); }
};

// Receives one whole message the way the room reader does: into the free part of one fixed
// buffer until the end-of-message flag. Returns the pieces' flags in order.
std::string ReceiveMessage(WsClient& client, std::vector<bool>* flags = nullptr) {
    std::array<char, 256> buffer{};
    size_t fill = 0;
    // Each message gets a new budget here, apart from the guard the calling test uses for its
    // sends.
    Guard guard;
    // A full buffer also ends the loop, so a message longer than 256 bytes comes back cut to its
    // first 256.
    while (fill < buffer.size()) {
        WsReceive piece = client.Receive(std::span(buffer).subspan(fill), guard.Token());
        EXPECT_EQ(piece.error, NetError::None) << piece.detail;
        // An error, a close or a binary piece yields a bracketed string, "<>" when there is no
        // detail. It differs from the text a test expects, so the caller's comparison fails and
        // shows the detail.
        if (!piece.detail.empty() || piece.kind != WsKind::Text) return "<" + piece.detail + ">";
        fill += piece.bytes;
        if (flags) flags->push_back(piece.endOfMessage);
        if (piece.endOfMessage) break;
    }
    return std::string(buffer.data(), fill);
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper: the
// calling test still runs its next line.
void ConnectOrFail(WsClient& client, uint16_t port) {
    Guard guard;
    WsResult result = client.Connect({"localhost", port}, "/flight", guard.Token());
    ASSERT_EQ(result.error, NetError::None) << result.detail;
    ASSERT_EQ(client.State(), WsState::Open);
}

} // namespace

TEST(WsClient, EchoRoundTripAndClientClose) {
    LoopbackServer server(Certs().localhost);
    WsClient client(TestTrust());
    ConnectOrFail(client, server.Port());
    Guard guard;
    // The second text is 4 characters but 10 bytes in UTF-8, so the echo also shows that lengths
    // are counted in bytes and non-ASCII text survives.
    for (const char* text : {R"({"op":"status","attempt":1})", "비행 중"}) {
        ASSERT_TRUE(client.SendText(text, guard.Token()).Ok());
        EXPECT_EQ(ReceiveMessage(client), text);
    }
    EXPECT_TRUE(client.Close(WsNormalClosure, "leaving", guard.Token()).Ok());
    EXPECT_EQ(client.State(), WsState::Closed);
    EXPECT_EQ(client.SendText("late", guard.Token()).error, NetError::Closed);
    // Close can return before the server has recorded its side, so the record is polled for. After
    // five seconds the loop gives up and the size check below fails instead of the test hanging.
    auto until = Steady::now() + 5s;
    while (server.Closes().empty() && Steady::now() < until) std::this_thread::sleep_for(2ms);
    // Fatal on purpose: the lines below index the first record, which must exist.
    ASSERT_EQ(server.Closes().size(), 1u);
    EXPECT_EQ(server.Closes()[0].code, WsNormalClosure);
    EXPECT_EQ(server.Closes()[0].reason, "leaving");
}

TEST(WsClient, FragmentsAndMessageKindsAreReported) {
    LoopbackServer server(Certs().localhost);
    WsClient client(TestTrust());
    ConnectOrFail(client, server.Port());
    Guard guard;

    // This text is a command: the server answers "abcdefghi" in three pieces, and only the last
    // carries the end-of-message flag.
    ASSERT_TRUE(client.SendText("fragments", guard.Token()).Ok());
    std::vector<bool> flags;
    EXPECT_EQ(ReceiveMessage(client, &flags), "abcdefghi");
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true}));

    // A binary message is told apart from text (the room reader refuses it).
    ASSERT_TRUE(client.SendText("binary", guard.Token()).Ok());
    std::array<char, 16> raw{};
    // Read directly, because ReceiveMessage gives up on anything that is not text.
    WsReceive binary = client.Receive(raw, guard.Token());
    EXPECT_EQ(binary.kind, WsKind::Binary);
    EXPECT_EQ(std::string(raw.data(), binary.bytes), "\x01\x02\x03");
    EXPECT_TRUE(binary.endOfMessage);

    // Sent in three frames, the server sees one message and echoes it whole.
    ASSERT_TRUE(client.SendText("pa", guard.Token(), false).Ok());
    ASSERT_TRUE(client.SendText("in", guard.Token(), false).Ok());
    ASSERT_TRUE(client.SendText("t", guard.Token(), true).Ok());
    EXPECT_EQ(ReceiveMessage(client), "paint");
}

TEST(WsClient, ServerCloseCodesAreToldApart) {
    LoopbackServer server(Certs().localhost);
    // A command is "close:", the code, a colon and the reason. "close:4001:seat lost" must come
    // back as code 4001 with reason "seat lost", and the last row has an empty reason.
    struct Case {
        const char* command;
        int code;
        const char* reason;
    } cases[] = {
        {"close:1000:match over", 1000, "match over"},
        {"close:4001:seat lost", 4001, "seat lost"},
        {"close:1011:", 1011, ""},
    };
    for (const Case& c : cases) {
        // Every case leaves its client Closed, so each takes a new one, while the server is
        // shared.
        WsClient client(TestTrust());
        ConnectOrFail(client, server.Port());
        Guard guard;
        // Checked before the command is sent, so that the true value below can only come from this
        // close.
        EXPECT_FALSE(client.CloseStatus().received);
        ASSERT_TRUE(client.SendText(c.command, guard.Token()).Ok());
        std::array<char, 64> buffer{};
        WsReceive got = client.Receive(buffer, guard.Token());
        // The peer's close is a result, not an error: the first Receive returns it with
        // NetError::None and kind Close. Only the next Receive, at the end of the loop, fails with
        // Closed.
        EXPECT_EQ(got.error, NetError::None) << c.command << ": " << got.detail;
        EXPECT_EQ(got.kind, WsKind::Close) << c.command;
        WsCloseStatus status = client.CloseStatus();
        EXPECT_TRUE(status.received) << c.command;
        EXPECT_EQ(status.code, c.code) << c.command;
        EXPECT_EQ(status.reason, c.reason) << c.command;
        EXPECT_EQ(client.State(), WsState::Closed) << c.command;
        EXPECT_EQ(client.Receive(buffer, guard.Token()).error, NetError::Closed) << c.command;
    }
}

// A close whose answer runs into a connection reset (the service's host went down right after
// closing) is still the peer's close, with its status: what the room connection decides by.
TEST(WsClient, ACloseFollowedByAResetIsStillTheClose) {
    for (int code : {WsNormalClosure, 4001}) {
        CloseResetServer server(code, "last frame");
        WsClient client(TestTrust());
        ConnectOrFail(client, server.Port());
        Guard guard;
        ASSERT_TRUE(client.SendText("hello", guard.Token()).Ok());
        // The text sent ahead of the close must be delivered first; the close is the next
        // Receive's result.
        EXPECT_EQ(ReceiveMessage(client), "last frame");
        std::array<char, 64> buffer{};
        WsReceive got = client.Receive(buffer, guard.Token());
        EXPECT_EQ(got.error, NetError::None) << code << ": " << got.detail;
        EXPECT_EQ(got.kind, WsKind::Close) << code;
        WsCloseStatus status = client.CloseStatus();
        EXPECT_TRUE(status.received) << code;
        EXPECT_EQ(status.code, code);
        EXPECT_EQ(client.State(), WsState::Closed) << code;
        // The reset happens on the server's own time. Without this wait and the check after it,
        // the test could pass on an ordinary close and prove nothing about resets.
        auto until = Steady::now() + 5s;
        while (server.Reset() == 0 && Steady::now() < until) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(server.Reset(), 1) << "the server never got to its reset";
    }
}

TEST(WsClient, RefusedConnectionsEndAsTheirKind) {
    const TestCertificates& certs = Certs();
    LoopbackServer trusted(certs.localhost);
    LoopbackServer stranger(certs.stranger);
    LoopbackServer misnamed(certs.misnamed);
    ClosedPort closed;
    // The rows fail at different stages: TCP for the closed port, TLS for the two certificates,
    // HTTP for the path. The last row uses the trusted server so that the TLS handshake passes and
    // only the path is left to refuse.
    struct Case {
        const char* what;
        uint16_t port;
        const char* path;
        NetError error;
    } cases[] = {
        {"certificate from an unknown CA", stranger.Port(), "/flight", NetError::TlsRefused},
        {"certificate for another host", misnamed.Port(), "/flight", NetError::TlsRefused},
        {"nothing listening", closed.port, "/flight", NetError::CannotConnect},
        {"no such stream", trusted.Port(), "/elsewhere", NetError::HttpStatus},
    };
    for (const Case& c : cases) {
        WsClient client(TestTrust());
        Guard guard;
        WsResult result = client.Connect({"localhost", c.port}, c.path, guard.Token());
        EXPECT_EQ(result.error, c.error) << c.what << ": " << result.detail;
        EXPECT_NE(client.State(), WsState::Open) << c.what;
    }
}

TEST(WsClient, CancellingStopsAPendingConnectAtOnce) {
    SilentPort silent; // accepts TCP, never answers the TLS hello
    {
        WsClient client(TestTrust());
        CancelSource stop;
        // The future is declared after the client and the source it uses, so it is destroyed
        // first. Its destructor waits for the task, which keeps both alive while Connect runs,
        // even when an ASSERT leaves early.
        auto connecting = std::async(std::launch::async, [&] {
            return client.Connect({"localhost", silent.port}, "/flight", stop.Token());
        });
        EXPECT_EQ(connecting.wait_for(100ms), std::future_status::timeout); // really pending
        stop.Cancel();
        ASSERT_EQ(connecting.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(connecting.get().error, NetError::Cancelled);
        EXPECT_EQ(client.State(), WsState::Aborted);
    }
    {
        // A time-out source linked to the connection's token: the attempt's budget.
        WsClient client(TestTrust());
        CancelSource connection;
        CancelSource budget(connection.Token());
        budget.CancelAfter(200ms);
        Steady::time_point start = Steady::now();
        WsResult result = client.Connect({"localhost", silent.port}, "/flight", budget.Token());
        // The budget ran out by itself, so the result is TimedOut; an explicit Cancel, as in the
        // block above, gives Cancelled.
        EXPECT_EQ(result.error, NetError::TimedOut);
        EXPECT_LT(Steady::now() - start, 2s);
        // Linking works downwards only: the budget's time-out must not cancel the connection it
        // was made from.
        EXPECT_FALSE(connection.IsCancelled());
    }
}

TEST(WsClient, CancellingStopsAPendingReadAtOnceWhileTheWriterGoesOn) {
    LoopbackServer server(Certs().localhost);
    WsClient client(TestTrust());
    ConnectOrFail(client, server.Port());

    CancelSource connection;
    CancelSource reader(connection.Token()); // the reader's linked token
    std::array<char, 128> buffer{};
    // The loop ends only on an error and returns it with all the text read so far. The task owns
    // the buffer until then, so the test thread must not touch it.
    auto reading = std::async(std::launch::async, [&] {
        std::string joined;
        for (;;) {
            WsReceive piece = client.Receive(buffer, reader.Token());
            if (piece.error != NetError::None) return std::make_pair(piece.error, joined);
            joined.append(buffer.data(), piece.bytes);
        }
    });
    // While the reader waits on one thread, this thread writes: the echo reaches the reader.
    Guard guard;
    ASSERT_TRUE(client.SendText("move 1", guard.Token()).Ok());
    // The server sends nothing back for this text, so the reader takes the echo of "move 1" and
    // then blocks again. That is why the joined text below is "move 1" alone.
    ASSERT_TRUE(client.SendText("quiet", guard.Token()).Ok());
    EXPECT_EQ(reading.wait_for(150ms), std::future_status::timeout); // blocked on a silent server

    connection.Cancel(); // reaches the reader through its linked token
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    auto [error, joined] = reading.get();
    EXPECT_EQ(error, NetError::Cancelled);
    EXPECT_EQ(joined, "move 1");
    EXPECT_EQ(client.State(), WsState::Aborted);
    // The guard's token was not cancelled. The send is refused because cancelling the read aborted
    // the whole connection, not just that call.
    EXPECT_EQ(client.SendText("after", guard.Token()).error, NetError::Closed);
}

TEST(WsClient, AbortFromAnotherThreadEndsAPendingRead) {
    LoopbackServer server(Certs().localhost);
    WsClient client(TestTrust());
    ConnectOrFail(client, server.Port());
    Guard guard;
    std::array<char, 32> buffer{};
    auto reading = std::async(std::launch::async, [&] { return client.Receive(buffer, guard.Token()); });
    EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
    client.Abort();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    // No token fired here, so an abort shows up as Broken; Cancelled is kept for a read stopped
    // through its token.
    EXPECT_EQ(reading.get().error, NetError::Broken);
    EXPECT_EQ(client.State(), WsState::Aborted);
}

TEST(WsClient, ServerEndsAConnectionWhoseMessageIsOverItsLimit) {
    LoopbackServer server(Certs().localhost); // default limit: 32 KiB a message
    WsClient client(TestTrust());
    ConnectOrFail(client, server.Port());
    Guard guard;
    // 40 * 1024 is 40960 bytes, 8192 over the limit of 32768. The send itself still succeeds; the
    // refusal shows at the next Receive.
    ASSERT_TRUE(client.SendText(std::string(40 * 1024, 'x'), guard.Token()).Ok());
    std::array<char, 64> buffer{};
    WsReceive got = client.Receive(buffer, guard.Token());
    // The close frame (1009) may be lost to the reset of the unread rest; either way it ends.
    EXPECT_TRUE(got.kind == WsKind::Close || got.error == NetError::Broken) << got.detail;
    // Closed and Aborted are both possible here, depending on whether the close frame arrived
    // before the reset.
    EXPECT_NE(client.State(), WsState::Open);
    auto until = Steady::now() + 5s;
    while (server.Closes().empty() && Steady::now() < until) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(server.Closes().size(), 1u);
    EXPECT_FALSE(server.Closes()[0].received); // the client never closed: the server ended it
    EXPECT_EQ(server.Closes()[0].code, WsAbnormalClosure);
}

TEST(NetServer, StopDropsEveryConnectionAndARestartServesTheSamePort) {
    LoopbackServer server(Certs().localhost);
    uint16_t port = server.Port();
    WsClient client(TestTrust());
    ConnectOrFail(client, port);
    Guard guard;
    std::array<char, 32> buffer{};
    auto reading = std::async(std::launch::async, [&] { return client.Receive(buffer, guard.Token()); });
    HttpClient http(TestTrust());
    HttpPost post;
    post.endpoint = {"localhost", port};
    post.path = "/stall";
    auto stalled = http.Post(post); // a held answer must not keep Stop waiting
    // Gives the read and the post time to be really pending, so that the restart has both a
    // WebSocket and a held HTTP answer to drop.
    std::this_thread::sleep_for(100ms);

    ASSERT_TRUE(server.Restart());
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get().error, NetError::Broken);
    auto until = Steady::now() + 5s;
    while (!stalled->Done() && Steady::now() < until) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(stalled->Answer().error, NetError::Broken);

    EXPECT_EQ(server.Port(), port);
    // The first client's connection is broken for good, so the restarted server is tried with a
    // new client on the port saved at the start.
    WsClient again(TestTrust());
    ConnectOrFail(again, port);
    ASSERT_TRUE(again.SendText("back", guard.Token()).Ok());
    EXPECT_EQ(ReceiveMessage(again), "back");
}
