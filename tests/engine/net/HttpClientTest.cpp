#include "engine/net/HttpClient.h"
#include "engine/net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Mavowing::Engine;
using namespace Mavowing::Testing;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

// The 5 s time-out is shorter than the 10 s Await allows, so a stuck request is reported by the
// client itself before the polling gives up.
HttpPost PostTo(const char* host, uint16_t port, const char* path, std::string body = "{}") {
    HttpPost post;
    post.endpoint = {host, port};
    post.path = path;
    post.headers = {{"Content-Type", "application/json"}};
    post.body = std::move(body);
    post.timeout = 5s;
    return post;
}

// Polls like the game does each frame, with a bound so a lost answer fails instead of hanging.
HttpAnswer Await(const std::shared_ptr<HttpCall>& call) {
    auto until = Steady::now() + 10s;
    while (!call->Done() && Steady::now() < until) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(call->Done()) << "no outcome within 10 s";
    // The failure is already recorded above. Status -1 matches no expected status, so a pending
    // call cannot pass for a real answer.
    if (!call->Done()) return {NetError::None, -1, {}, "still pending"};
    return call->Answer();
}

} // namespace

TEST(HttpClient, PostRoundTripCarriesHeaderAndBody) {
    LoopbackServer server(Certs().localhost);
    HttpClient client(TestTrust());
    const char* hosts[] = {"localhost", "127.0.0.1"}; // the name and the address are both in the certificate
    for (const char* host : hosts) {
        auto call = client.Post(PostTo(host, server.Port(), "/api", R"({"op":"status"})"));
        HttpAnswer answer = Await(call);
        EXPECT_EQ(answer.error, NetError::None) << host << ": " << answer.detail;
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, R"(echo:{"op":"status"} type:application/json)");
    }
    // One request for each host, so neither answer came without the handler running.
    EXPECT_EQ(server.requests, 2);
}

TEST(HttpClient, EachFailureEndsAsItsOwnKind) {
    const TestCertificates& certs = Certs();
    LoopbackServer trusted(certs.localhost);
    LoopbackServer stranger(certs.stranger);
    LoopbackServer misnamed(certs.misnamed);
    ClosedPort closed;
    HttpClient client(TestTrust());

    // Status 0 marks the cases that end without a usable HTTP answer. An answer that is too big
    // counts as one of them: /big sends 4096 bytes against a limit of 1024, so the call ends as
    // Broken and even its 200 is not reported.
    struct Case {
        const char* what;
        uint16_t port;
        const char* path;
        size_t maxAnswer;
        size_t bodySize; // bytes of request body
        NetError error;
        int status;
        const char* body; // expected body, or nullptr for "don't care"
    } cases[] = {
        {"nothing listening", closed.port, "/api", 1 << 20, 2, NetError::CannotConnect, 0, ""},
        {"certificate from an unknown CA", stranger.Port(), "/api", 1 << 20, 2, NetError::TlsRefused, 0, ""},
        {"certificate for another host", misnamed.Port(), "/api", 1 << 20, 2, NetError::TlsRefused, 0, ""},
        {"refusal keeps its body", trusted.Port(), "/refuse", 1 << 20, 2, NetError::HttpStatus, 409, R"({"error":"room is full"})"},
        {"unknown path", trusted.Port(), "/nowhere", 1 << 20, 2, NetError::HttpStatus, 404, nullptr},
        {"answer over the client's limit", trusted.Port(), "/big", 1024, 2, NetError::Broken, 0, ""},
    };
    for (const Case& c : cases) {
        // The handlers used here ignore the content, so a run of braces serves as a body of the
        // wanted size.
        HttpPost post = PostTo("localhost", c.port, c.path, std::string(c.bodySize, '{'));
        post.maxAnswer = c.maxAnswer;
        HttpAnswer answer = Await(client.Post(post));
        EXPECT_EQ(answer.error, c.error) << c.what << ": " << NetErrorName(answer.error) << " " << answer.detail;
        EXPECT_EQ(answer.status, c.status) << c.what;
        if (c.body) {
            EXPECT_EQ(answer.body, c.body) << c.what;
        }
    }
    // A request over the server's limit is refused without reaching its handler. The server
    // answers 413 and closes; the client may see the answer or only the closed connection.
    HttpAnswer tooLong = Await(client.Post(PostTo("localhost", trusted.Port(), "/api", std::string(70 * 1024, '{'))));
    EXPECT_TRUE(tooLong.status == 413 || tooLong.error == NetError::Broken) << tooLong.detail;
    // Holds for both outcomes, since an answered 413 is an error too, just like the 409 and 404
    // above.
    EXPECT_NE(tooLong.error, NetError::None);

    // None of the refused requests reached a handler.
    EXPECT_EQ(stranger.requests + misnamed.requests + trusted.requests, 0);
}

TEST(HttpClient, StallingServerEndsAsTimedOutAtTheTimeOut) {
    LoopbackServer server(Certs().localhost);
    SilentPort silent;
    HttpClient client(TestTrust());
    struct Case {
        const char* what;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"handler never answers", server.Port(), "/stall"},
        {"peer never finishes TLS", silent.port, "/api"},
    };
    for (const Case& c : cases) {
        HttpPost post = PostTo("localhost", c.port, c.path);
        // Replaces the 5 s from PostTo. The 3 s ceiling below lies under that default, so a client
        // that ignored this value would fail the test.
        post.timeout = 300ms;
        // Taken before Post, so the measured span covers the whole call and cannot come out
        // shorter than the time-out.
        Steady::time_point start = Steady::now();
        auto call = client.Post(post);
        HttpAnswer answer = Await(call);
        auto took = Steady::now() - start;
        EXPECT_EQ(answer.error, NetError::TimedOut) << c.what << ": " << answer.detail;
        EXPECT_GE(took, 300ms) << c.what;
        EXPECT_LT(took, 3s) << c.what; // ends at its own time-out, not at some later one
    }
}

TEST(HttpClient, TrustComesOnlyFromSystemStoreAndRoomCaSetting) {
    LoopbackServer server(Certs().localhost);
    {
        HttpClient systemOnly(TlsTrust{});
        EXPECT_EQ(Await(systemOnly.Post(PostTo("localhost", server.Port(), "/api"))).error, NetError::TlsRefused);
    }
    {
        // A CA file that cannot be found does not stop the client from being built; the refusal
        // shows up in the call's outcome.
        HttpClient missingFile(TlsTrust{Certs().folder + "/no-such-ca.crt"});
        EXPECT_EQ(Await(missingFile.Post(PostTo("localhost", server.Port(), "/api"))).error, NetError::TlsRefused);
    }
    setenv("MAVOWING_ROOM_CA", Certs().caFile.c_str(), 1);
    HttpClient fromSetting;
    // The setting is gone before the request is made, so the client must have picked it up while
    // it was being constructed.
    unsetenv("MAVOWING_ROOM_CA");
    HttpAnswer answer = Await(fromSetting.Post(PostTo("localhost", server.Port(), "/api")));
    EXPECT_EQ(answer.error, NetError::None) << answer.detail;
}

TEST(HttpClient, MalformedRequestIsRefusedBeforeItLeaves) {
    LoopbackServer server(Certs().localhost);
    HttpClient client(TestTrust());
    HttpPost injected = PostTo("localhost", server.Port(), "/api");
    // The line break would end this header and start a second one, X-Other, if the value were
    // written out as it stands.
    injected.headers.push_back({"X-Seat", "a\r\nX-Other: b"});
    // A space separates the parts of an HTTP request line, so one inside the path would change how
    // the line is read.
    HttpPost badPath = PostTo("localhost", server.Port(), "/api x");
    HttpPost noHost = PostTo("", server.Port(), "/api");
    for (const HttpPost& post : {injected, badPath, noHost})
        EXPECT_EQ(Await(client.Post(post)).error, NetError::Invalid);
    EXPECT_EQ(server.requests, 0);
}

TEST(HttpClient, CancelAndShutdownEndPendingCalls) {
    LoopbackServer server(Certs().localhost);
    // Declared outside the block so that both calls outlive the client that made them.
    std::shared_ptr<HttpCall> cancelled, orphaned;
    {
        HttpClient client(TestTrust());
        // /stall holds its reply, so neither call can finish by itself before it is cancelled.
        cancelled = client.Post(PostTo("localhost", server.Port(), "/stall"));
        orphaned = client.Post(PostTo("localhost", server.Port(), "/stall"));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(cancelled->Done());
        cancelled->Cancel();
        EXPECT_EQ(Await(cancelled).error, NetError::Cancelled);
    } // the client goes away with a call still waiting
    // Asked directly, without Await: the client's destructor must already have ended the call by
    // the time it returns.
    ASSERT_TRUE(orphaned->Done());
    EXPECT_EQ(orphaned->Answer().error, NetError::Cancelled);
    cancelled->Cancel(); // harmless once done and once the client is gone
    EXPECT_EQ(cancelled->Answer().error, NetError::Cancelled);
}

TEST(HttpClient, CallsToOneServerShareAKeptConnection) {
    LoopbackServer server(Certs().localhost);
    HttpClient client(TestTrust());
    for (int i = 0; i < 10; ++i) {
        HttpAnswer answer = Await(client.Post(PostTo("localhost", server.Port(), "/api", std::to_string(i))));
        ASSERT_EQ(answer.error, NetError::None) << i << ": " << answer.detail;
        EXPECT_EQ(answer.body, "echo:" + std::to_string(i) + " type:application/json");
        // A refusal is a whole answer too: the connection stays.
        EXPECT_EQ(Await(client.Post(PostTo("localhost", server.Port(), "/refuse"))).status, 409);
    }
    EXPECT_EQ(server.server.AcceptedConnections(), 1u);
    HttpCounts counts = client.Counts();
    EXPECT_EQ(counts.connected, 1u);
    EXPECT_EQ(counts.reused, 19u);

    // The same server under its other name is another server to the client.
    EXPECT_EQ(Await(client.Post(PostTo("127.0.0.1", server.Port(), "/api"))).error, NetError::None);
    EXPECT_EQ(server.server.AcceptedConnections(), 2u);
}

TEST(HttpClient, AKeptConnectionThatEndedIsReplacedAndTheSessionResumed) {
    struct Case {
        const char* what;
        std::chrono::milliseconds serverWaits; // for the next request on a kept connection
        std::chrono::milliseconds clientKeeps;
    } cases[] = {
        {"the server closes it first", 300ms, 5000ms},
        {"the client lets it go first", 10000ms, 200ms},
    };
    for (const Case& c : cases) {
        LoopbackServer server(Certs().localhost);
        server.config.handshakeTimeout = c.serverWaits;
        ASSERT_TRUE(server.Restart());
        HttpClient client(TestTrust(), HttpReuse{c.clientKeeps, 4});
        ASSERT_EQ(Await(client.Post(PostTo("localhost", server.Port(), "/api"))).error, NetError::None) << c.what;
        std::this_thread::sleep_for(700ms);
        HttpAnswer answer = Await(client.Post(PostTo("localhost", server.Port(), "/api", "again")));
        EXPECT_EQ(answer.error, NetError::None) << c.what << ": " << answer.detail;
        EXPECT_EQ(answer.body, "echo:again type:application/json") << c.what;
        EXPECT_EQ(server.server.AcceptedConnections(), 2u) << c.what;
        HttpCounts counts = client.Counts();
        EXPECT_EQ(counts.connected, 2u) << c.what;
        EXPECT_EQ(counts.resumed, 1u) << c.what << ": the second handshake resumes the first's session";
        EXPECT_EQ(counts.reused, 0u) << c.what;
    }

    // A restarted server has dropped every connection: the next call connects anew.
    LoopbackServer server(Certs().localhost);
    HttpClient client(TestTrust());
    ASSERT_EQ(Await(client.Post(PostTo("localhost", server.Port(), "/api"))).error, NetError::None);
    ASSERT_TRUE(server.Restart());
    HttpAnswer answer = Await(client.Post(PostTo("localhost", server.Port(), "/api")));
    EXPECT_EQ(answer.error, NetError::None) << answer.detail;
    EXPECT_EQ(client.Counts().connected, 2u);
    EXPECT_EQ(server.requests, 2);
}

TEST(HttpClient, ACallOnAKeptConnectionStillEndsByCancelTimeOutOrLimit) {
    LoopbackServer server(Certs().localhost);
    HttpClient client(TestTrust());
    struct Case {
        const char* what;
        const char* path;
        std::chrono::milliseconds timeout;
        size_t maxAnswer;
        bool cancel;
        NetError error;
    } cases[] = {
        {"cancelled while waiting for the answer", "/stall", 5000ms, 1 << 20, true, NetError::Cancelled},
        {"timed out while waiting for the answer", "/stall", 300ms, 1 << 20, false, NetError::TimedOut},
        {"answer over the limit", "/big", 5000ms, 1024, false, NetError::Broken},
    };
    uint64_t accepted = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(Await(client.Post(PostTo("localhost", server.Port(), "/api"))).error, NetError::None) << c.what;
        const uint64_t reused = client.Counts().reused;
        HttpPost post = PostTo("localhost", server.Port(), c.path);
        post.timeout = c.timeout;
        post.maxAnswer = c.maxAnswer;
        Steady::time_point start = Steady::now();
        auto call = client.Post(post);
        if (c.cancel) {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(call->Done()) << c.what;
            call->Cancel();
        }
        HttpAnswer answer = Await(call);
        EXPECT_EQ(answer.error, c.error) << c.what << ": " << answer.detail;
        EXPECT_LT(Steady::now() - start, 3s) << c.what;
        EXPECT_EQ(client.Counts().reused, reused + 1) << c.what << ": it went out on the kept connection";
        // That connection is not kept after such an end: the next call connects anew.
        EXPECT_EQ(server.server.AcceptedConnections(), ++accepted) << c.what;
    }
}
