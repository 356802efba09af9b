// End to end with several instances: redis-server (with a password), three mavowing-rooms sharing
// their rooms through it, haproxy in front (TCP, round robin, TLS passed through, the example
// configuration of the tree) and three headless games playing room scripts through the front.
// The instance owning the room is killed with -9 mid-match and another must take it over; then
// Redis is stopped for 10 s while the match goes on. Everything is on loopback, bounded in time,
// and stopped by the test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/RedisServer.h"
#include "server/RoomsClient.h"
#include "server/RoomBook.h"
#include "server/Tls.h"
#include "online/ScriptedGame.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Mavowing::Testing::FreePort;
using Process = Mavowing::Testing::ChildProcess;
using Mavowing::Testing::RedisServer;
using Mavowing::Testing::RoomsClient;
namespace Redis = Mavowing::Rooms::Redis;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Ask(const RedisServer& redis, const std::vector<std::string>& args) {
    Redis::Connection c(redis.Where());
    std::string why;
    auto r = c.Command(args, why);
    if (!r) return "";
    if (r->type == REDIS_REPLY_ARRAY) {
        std::string all;
        for (std::size_t i = 0; i < r->elements; ++i) all += (all.empty() ? "" : " ") + Redis::Text(r->element[i]);
        return all;
    }
    return Redis::Text(r.get());
}

double Metric(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + " ");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + name.size() + 2));
}

} // namespace

TEST(SharedRooms, FailoverAndAnOutageOfRedisBehindARoundRobinFront) {
    char pattern[] = "/tmp/mavowing-shared-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    Mavowing::Rooms::Tls::Files tls;
    std::string error;
    ASSERT_TRUE(Mavowing::Rooms::Tls::EnsurePrivateCa((dir / "tls").string(), tls, &error)) << error;

    RedisServer redis("shared");
    const std::string prefix = "e2e:";
    const std::vector<std::string> secrets = {"MAVOWING_REDIS_PASSWORD=" + redis.password,
                                              "MAVOWING_INTERNAL_KEY=the instances' own key, for this test"};

    // Three instances, one certificate for the service's name among them.
    struct Instance {
        std::string id;
        uint16_t port = 0;
        Process process;
    } instances[3];
    for (int i = 0; i < 3; ++i) {
        Instance& in = instances[i];
        in.id = "rooms-" + std::to_string(i + 1);
        in.port = static_cast<uint16_t>(FreePort());
        in.process.log = (dir / (in.id + ".log")).string();
        const std::string port = std::to_string(in.port);
        ASSERT_TRUE(in.process.Start(
            {MAVOWING_ROOMS_EXECUTABLE, "--listen", "127.0.0.1:" + port, "--data", (dir / in.id).string(), "--cert",
             tls.certificate, "--key", tls.key, "--store", "redis", "--redisAddress", redis.Address(), "--redisPrefix",
             prefix, "--instanceId", in.id, "--internalAddress", "localhost:" + port, "--internalCa", tls.ca,
             "--passwordCost", "10", "--countdownMs", "1000", "--matchLimit", "50", "--seatTimeout", "90"},
            secrets));
    }
    for (Instance& in : instances)
        ASSERT_TRUE(WaitFor([&] { return in.process.Says("\"listening\""); }, 20s)) << in.process.Text();

    // The front: the tree's example configuration, its addresses from the environment.
    const uint16_t front = static_cast<uint16_t>(FreePort());
    Process haproxy;
    haproxy.log = (dir / "haproxy.log").string();
    ASSERT_TRUE(haproxy.Start({"haproxy", "-db", "-f", std::string(MAVOWING_SOURCE_DIR) + "/src/server/haproxy-example.cfg"},
                              {"MAVOWING_FRONT=127.0.0.1:" + std::to_string(front),
                               "MAVOWING_ROOMS1=127.0.0.1:" + std::to_string(instances[0].port),
                               "MAVOWING_ROOMS2=127.0.0.1:" + std::to_string(instances[1].port),
                               "MAVOWING_ROOMS3=127.0.0.1:" + std::to_string(instances[2].port)}));
    RoomsClient client("localhost", front, tls.ca);
    ASSERT_TRUE(WaitFor([&] { return client.Post("", "/healthz").body == "ok\n"; }, 10s)) << haproxy.Text();

    const std::string invite = (dir / "invite").string();
    struct Player {
        const char* name;
        std::string script;
        Process game;
    } players[] = {
        {"host", "nick 하늘\ncreate pw1234\nshare " + invite + "\nready\nstart 3\nfly 3\nresult\nleave\nquit\n", {}},
        {"friend", "nick 바다\njoin " + invite + " pw1234\nready\nfly 3\nresult\nleave\nquit\n", {}},
        {"other", "nick 구름\njoin " + invite + " pw1234\nready\nfly 3\nresult\nleave\nquit\n", {}},
    };
    for (Player& p : players)
        ASSERT_TRUE(Mavowing::Testing::StartScriptedGame(p.game, dir, p.name, p.name, p.script, "170",
                                                         "localhost:" + std::to_string(front), tls.ca));
    Player& host = players[0];
    ASSERT_TRUE(WaitFor([&] { return host.game.Says("MAVO_ROOM_STEP 4 start"); }, 90s)) << host.game.Text();
    std::this_thread::sleep_for(3s); // well into the match

    // The requests and streams landed on every instance and reached the owner through the others.
    double forwarded = 0, relayed = 0;
    for (Instance& in : instances) {
        const std::string m = RoomsClient("localhost", in.port, tls.ca).Post("", "/metrics").body;
        forwarded += Metric(m, "mavowing_requests_forwarded_total");
        relayed += Metric(m, "mavowing_streams_relayed_total");
    }
    EXPECT_GT(forwarded, 0);
    EXPECT_GT(relayed, 0);

    const std::string room = Ask(redis, {"SMEMBERS", prefix + "rooms"});
    ASSERT_EQ(room.size(), 6u) << room;
    const std::string owner = Ask(redis, {"GET", prefix + "owner:" + room});
    const auto before = nlohmann::json::parse(Ask(redis, {"HGET", prefix + "room:" + room, "record"}), nullptr, false);
    ASSERT_TRUE(before.is_object());
    ASSERT_EQ(before.at("phase"), 2) << before.dump();
    Instance* dead = nullptr;
    for (Instance& in : instances)
        if (in.id == owner) dead = &in;
    ASSERT_TRUE(dead) << owner;

    // The owner dies; another instance owns the room within the lease and a scan.
    const auto killed = Clock::now();
    dead->process.Kill(SIGKILL);
    ASSERT_TRUE(dead->process.WaitExit(5s));
    std::string next;
    ASSERT_TRUE(WaitFor([&] {
        next = Ask(redis, {"GET", prefix + "owner:" + room});
        return !next.empty() && next != owner;
    }, 10s));
    const double failover = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_LE(failover, 7.0);
    std::printf("failover: %s took room %s %.2f s after %s was killed\n", next.c_str(), room.c_str(), failover,
                owner.c_str());
    const auto after = nlohmann::json::parse(Ask(redis, {"HGET", prefix + "room:" + room, "record"}), nullptr, false);
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after.at("phase"), 2); // the match resumes from its snapshot
    EXPECT_EQ(after.at("round"), before.at("round"));
    EXPECT_EQ(after.at("seats"), before.at("seats"));
    std::this_thread::sleep_for(4s); // the games reconnect through the front

    // A room of the test's own, to hold against its record afterwards (its player does not poll:
    // the seat timeout is long enough to outlast the test).
    auto probe = client.Ask(Mavowing::Testing::Newcomer("create", "탐색"));
    ASSERT_TRUE(probe.state) << probe.error;

    // Redis away for 10 s: the match goes on, a new room gets the busy text.
    redis.Stop();
    const auto outage = Clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto refused = client.Post(Mavowing::Flight::Write(Mavowing::Testing::Newcomer("create", "손님")));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(Mavowing::Flight::ReadRoomReply(refused.body).error, Mavowing::Rooms::Texts::Busy);
    std::this_thread::sleep_until(outage + 10s);
    ASSERT_TRUE(redis.Start());

    for (Player& p : players) {
        ASSERT_TRUE(p.game.WaitExit(150s)) << p.name << "\n" << p.game.Text();
        const std::string log = p.game.Text();
        EXPECT_TRUE(WIFEXITED(p.game.status) && WEXITSTATUS(p.game.status) == 0) << p.name;
        EXPECT_NE(log.find("MAVO_ROOM_NOTICE 연결 복구 중"), std::string::npos) << p.name << "\n" << log;
        EXPECT_NE(log.find("MAVO_ROOM_RESULT"), std::string::npos) << p.name << "\n" << log;
    }
    auto champion = [](const std::string& log) {
        const auto at = log.find("MAVO_ROOM_RESULT champion=");
        return at == std::string::npos ? std::string("none") : log.substr(at + 26, log.find(' ', at + 26) - at - 26);
    };
    EXPECT_EQ(champion(players[0].game.Text()), champion(players[1].game.Text()));
    EXPECT_EQ(champion(players[0].game.Text()), champion(players[2].game.Text()));

    // Each instance caught up; the probe's kept record is the room its owner answers for.
    for (Instance& in : instances) {
        if (&in == dead) continue;
        RoomsClient direct("localhost", in.port, tls.ca);
        EXPECT_TRUE(WaitFor([&] { return direct.Post("", "/healthz").body == "ok\n"; }, 10s)) << in.id;
    }
    auto status = client.Ask(Mavowing::Testing::ActionFrom(*probe.state, "status"));
    ASSERT_TRUE(status.state) << status.error;
    const auto kept =
        nlohmann::json::parse(Ask(redis, {"HGET", prefix + "room:" + probe.state->room, "record"}), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept.value("seq", -1), status.state->seq);
    EXPECT_EQ(kept.at("seats").size(), status.state->seats.size());
    EXPECT_EQ(kept.at("round"), status.state->round);

    for (Instance& in : instances) {
        if (&in == dead) continue;
        in.process.Kill(SIGTERM);
        ASSERT_TRUE(in.process.WaitExit(20s)) << in.id;
        // A clean stop (a sanitizer's report would end it otherwise).
        EXPECT_TRUE(WIFEXITED(in.process.status) && WEXITSTATUS(in.process.status) == 0) << in.id << "\n"
                                                                                          << in.process.Text();
    }
    haproxy.Kill(SIGTERM);
    EXPECT_TRUE(haproxy.WaitExit(10s));
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored); // kept for a look when something broke
}
