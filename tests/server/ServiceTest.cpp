/*
 * Runs a whole service in the test process and talks to it over real loopback HTTPS and WSS,
 * checking statuses, limits, metrics, the course of a match and the close codes. Each test fills a
 * Config, hands it to Running and speaks through its client. Play is a chain: each reply's state
 * feeds ActionFrom, which copies room, token and round and raises seq by one, so a test keeps the
 * newest state per player. A match needs create, join, ready and start in that order, and streams
 * are opened only once the phase reads flight.
 */
#include "server/Service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "RoomsClient.h"
#include "server/Log.h"
#include "server/RoomBook.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::ActionFrom;
using Testing::Newcomer;
using Testing::RoomsClient;
using Testing::RoomsStream;

namespace {

struct Running {
    std::string dir;
    std::unique_ptr<Service> service;
    std::unique_ptr<RoomsClient> client;

    // Takes the config by value, so the listen address, data directory and password cost set here
    // replace the caller's without touching its copy.
    explicit Running(Config c) {
        // The process id and this object's address together keep test processes running side by
        // side, and two live fixtures in one process, out of each other's directory.
        dir = (std::filesystem::temp_directory_path() / ("rooms-test-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(reinterpret_cast<uintptr_t>(this))))
                  .string();
        std::filesystem::remove_all(dir);
        // Port 0 lets the system pick a free port; the client learns the real one from
        // service->Port(), so it can only be built after Start.
        c.listen = "127.0.0.1:0";
        c.dataDir = dir;
        c.passwordCost = 10;
        service = std::make_unique<Service>(c);
        std::string error;
        // A constructor cannot use ASSERT, so a failed start is recorded here and the test body
        // still runs.
        EXPECT_TRUE(service->Start(&error)) << error;
        client = std::make_unique<RoomsClient>("localhost", service->Port(), service->CaFile());
    }
    ~Running() {
        // The service goes first, so its data directory is still there while it shuts down.
        service.reset();
        std::filesystem::remove_all(dir);
    }
};

// Limits small enough to hit in a few requests: a third room is one too many, and a 5000 byte body
// exceeds the 4096 allowed.
Config Small() {
    Config c;
    c.countdownMs = 100;
    c.maxRooms = 2;
    c.maxRoomShare = 1; // both rooms from this one address
    c.maxConnectionsPerAddress = 3;
    c.maxBody = 4096;
    return c;
}

} // namespace

TEST(Service, EndpointsAnswerAndLimitsGiveTheirStatus) {
    Log::Quiet(true);
    Running r(Small());
    RoomsClient& c = *r.client;
    EXPECT_EQ(c.Post("", "/healthz").body, "ok\n");
    struct Case { std::string body; int status; } cases[] = {
        {std::string(5000, ' '), 413},                           // body too large
        {"{not json", 400},                                      // unreadable
        {R"({"op":"fly","protocol":23})", 400},                  // no such op
    };
    for (const Case& k : cases) EXPECT_EQ(c.Post(k.body).status, k.status) << k.body.substr(0, 20);
    EXPECT_EQ(c.Post("").status, 400);

    // Two rooms are all this service holds.
    auto a = c.Ask(Newcomer("create", "하나"));
    auto b = c.Ask(Newcomer("create", "둘"));
    ASSERT_TRUE(a.state && b.state);
    // Post instead of Ask, because Ask drops the HTTP status and this checks both the status and
    // the error text.
    auto full = c.Post(Flight::Write(Newcomer("create", "셋")));
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(Flight::ReadRoomReply(full.body).error, Texts::Busy);

    // Read after the refusals above so they are counted. Exactly one create was turned away, hence
    // the 1 for rooms; for unreadable bodies only the counter's presence is checked.
    std::string metrics = c.Post("", "/metrics").body;
    for (const char* name : {"mavowing_rooms{phase=\"lobby\"} 2", "mavowing_players 2", "mavowing_tick_seconds{quantile=\"0.99\"}",
                             "mavowing_frames_sent_total", "mavowing_refused_total{reason=\"rooms\"} 1",
                             "mavowing_refused_total{reason=\"unreadable\"}"})
        EXPECT_NE(metrics.find(name), std::string::npos) << name << "\n" << metrics;
    // Nothing secret in the metrics.
    EXPECT_EQ(metrics.find(a.state->token), std::string::npos);
}

TEST(Service, RequestsPerAddressAreRateLimited) {
    Log::Quiet(true);
    Config c = Small();
    c.requestsPerSecond = 1;
    c.requestBurst = 3;
    Running r(c);
    int ok = 0, limited = 0;
    // The burst lets three requests through at once. Should the loop last long enough for one more
    // to be granted, four pass and two are refused, which the bounds below still accept.
    for (int i = 0; i < 6; ++i) {
        auto answer = r.client->Post(R"({"op":"status","protocol":23})");
        (answer.status == 429 ? limited : ok) += 1;
        if (answer.status == 429) {
            EXPECT_EQ(Flight::ReadRoomReply(answer.body).error, Texts::TooMany);
        }
    }
    EXPECT_GE(ok, 3);
    EXPECT_GE(limited, 2);
}

TEST(Service, AMatchStreamsFramesAndClosesWhenItIsOver) {
    Log::Quiet(true);
    Running r(Small());
    RoomsClient& c = *r.client;
    auto host = c.Ask(Newcomer("create", "하나"));
    ASSERT_TRUE(host.state);
    auto guest = c.Ask(Newcomer("join", "둘", host.state->room));
    ASSERT_TRUE(guest.state) << guest.error;
    guest = c.Ask(ActionFrom(*guest.state, "ready"));
    ASSERT_TRUE(guest.state);
    // The host's state dates from before the guest joined and got ready, so it is asked for again
    // before canStart is read.
    host = c.Ask(ActionFrom(*host.state, "status"));
    ASSERT_TRUE(host.state && host.state->canStart);
    host = c.Ask(ActionFrom(*host.state, "start"));
    ASSERT_TRUE(host.state);
    EXPECT_EQ(host.state->phase, "countdown");
    // Up to 50 polls 20 ms apart give the 100 ms countdown at least a second to finish.
    for (int i = 0; i < 50 && host.state->phase != "flight"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host = c.Ask(ActionFrom(*host.state, "status"));
        ASSERT_TRUE(host.state);
    }
    ASSERT_EQ(host.state->phase, "flight");
    guest = c.Ask(ActionFrom(*guest.state, "status"));

    RoomsStream hs(c.trust), gs(c.trust);
    auto greeting = ActionFrom(*host.state, "status");
    greeting.attempt = 1;
    ASSERT_TRUE(hs.Open(c.endpoint, greeting));
    ASSERT_TRUE(gs.Open(c.endpoint, ActionFrom(*guest.state, "status")));
    float last = -1;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(hs.Next());
        EXPECT_LT(hs.message.size(), 32768u);
        auto frame = Flight::ReadRoomFrame(hs.message);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->planes.size(), 2u);
        // Two frames may carry the same time, but it must never run backwards; last starts at -1
        // so that a first frame at 0 passes.
        EXPECT_GE(frame->t, last);
        last = frame->t;
        Flight::RoomMove move;
        move.n = i + 1;
        move.x = 0.5f;
        ASSERT_TRUE(hs.Send(Flight::Write(move)));
    }
    // A stranger's greeting is closed.
    RoomsStream stranger(c.trust);
    // Only the token differs from the greeting accepted above, so the refusal can come from
    // nothing else.
    auto forged = greeting;
    forged.token = "x";
    // Open succeeds once the greeting is sent, not once it is accepted; the refusal shows up at
    // the following Next.
    ASSERT_TRUE(stranger.Open(c.endpoint, forged));
    EXPECT_FALSE(stranger.Next());
    EXPECT_EQ(stranger.CloseCode(), CloseRefused);

    // The guest leaves: the host wins and the stream ends with 1000.
    EXPECT_FALSE(c.Ask(ActionFrom(*guest.state, "leave")).state);
    // Frames already on their way are read off first, since the close comes behind them.
    while (hs.Next()) {
    }
    EXPECT_EQ(hs.CloseCode(), 1000);
    host = c.Ask(ActionFrom(*host.state, "status"));
    ASSERT_TRUE(host.state);
    EXPECT_EQ(host.state->phase, "result");
    EXPECT_EQ(host.state->champion, host.state->me);
}

TEST(Service, StoppingClosesStreamsAsGoingAway) {
    Log::Quiet(true);
    Config cfg = Small();
    cfg.countdownMs = 0;
    Running r(cfg);
    RoomsClient& c = *r.client;
    auto host = c.Ask(Newcomer("create", "하나"));
    auto guest = c.Ask(Newcomer("join", "둘", host.state->room));
    guest = c.Ask(ActionFrom(*guest.state, "ready"));
    host = c.Ask(ActionFrom(*host.state, "start"));
    ASSERT_TRUE(host.state);
    // With no countdown the match still needs a tick to begin; 100 ms covers about three.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host = c.Ask(ActionFrom(*host.state, "status"));
    ASSERT_EQ(host.state->phase, "flight");
    RoomsStream hs(c.trust);
    ASSERT_TRUE(hs.Open(c.endpoint, ActionFrom(*host.state, "status")));
    ASSERT_TRUE(hs.Next());
    // The game keeps reading while the service stops, as a real one would.
    std::thread stop([&] { r.service->Stop(); });
    while (hs.Next()) {
    }
    // Joined before the fixture goes out of scope, so Stop has returned by the time the service is
    // destroyed.
    stop.join();
    EXPECT_EQ(hs.CloseCode(), 1001) << hs.lastError;
}

// Tick times cover only ticks that step a match: a service with rooms but no match in flight
// reports none, in its summary and in its histogram alike; once a match flies they count.
TEST(Service, TickTimesCountOnlyTicksThatStepAMatch) {
    Log::Quiet(true);
    Config cfg = Small();
    cfg.countdownMs = 0;
    Running r(cfg);
    RoomsClient& c = *r.client;
    auto metric = [&](const std::string& name) {
        // The leading newline and trailing space make the name match whole, not as part of a
        // longer one. A missing metric gives -1, so it cannot pass for a count of 0.
        const std::string text = c.Post("", "/metrics").body;
        const auto at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + name.size() + 2);
    };
    auto host = c.Ask(Newcomer("create", "하나"));
    ASSERT_TRUE(host.state);
    auto guest = c.Ask(Newcomer("join", "둘", host.state->room));
    ASSERT_TRUE(guest.state);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // about ten ticks in the lobby
    EXPECT_EQ(metric("mavowing_tick_seconds_count"), 0);
    EXPECT_EQ(metric("mavowing_tick_duration_seconds_count"), 0);

    guest = c.Ask(ActionFrom(*guest.state, "ready"));
    host = c.Ask(ActionFrom(*host.state, "start"));
    ASSERT_TRUE(host.state);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One snapshot serves all the checks below: the match is still flying, so separate fetches
    // could see different tick counts.
    const std::string text = c.Post("", "/metrics").body;
    host = c.Ask(ActionFrom(*host.state, "status"));
    ASSERT_EQ(host.state->phase, "flight");
    auto value = [&](const std::string& name) {
        const auto at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + name.size() + 2);
    };
    const double ticks = value("mavowing_tick_duration_seconds_count");
    // About ten ticks fit in the 300 ms; the wide bounds allow for a slow or uneven machine.
    EXPECT_GE(ticks, 3);
    EXPECT_LE(ticks, 20);
    EXPECT_EQ(value("mavowing_tick_seconds_count"), ticks);
    // Histogram buckets are cumulative, so the +Inf one holds every tick and must equal the count.
    EXPECT_EQ(value("mavowing_tick_duration_seconds_bucket{le=\"+Inf\"}"), ticks);
    EXPECT_GT(value("mavowing_tick_duration_seconds_sum"), 0);
}
