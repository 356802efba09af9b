// The room store on a real redis-server: what it keeps, the guard against stale writers, and a
// service riding out an outage of Redis on the same degraded path as a failing disk.

#include "server/RedisStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RedisServer.h"
#include "RoomsClient.h"
#include "server/Log.h"
#include "server/RoomBook.h"
#include "server/Service.h"
#include "server/Tls.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::ActionFrom;
using Testing::Newcomer;
using Testing::RedisServer;
using Testing::RoomsClient;

namespace {

std::string Record(int seq, const std::string& extra = "") {
    return nlohmann::json{{"v", 1}, {"seq", seq}, {"note", extra}}.dump();
}

std::string Get(const RedisServer& redis, std::vector<std::string> args) {
    Redis::Connection c(redis.Where());
    std::string why;
    auto r = c.Command(args, why);
    EXPECT_TRUE(r) << why;
    return r ? Redis::Text(r.get()) : "";
}

} // namespace

TEST(RedisStore, KeepsRoomsMatchesAndSetAsideRecords) {
    RedisServer redis("keeps");
    {
        RedisRoomStore store(redis.Where(), 100, {});
        store.PutRoom("1234", Record(3));
        store.PutMatch("1234", "snapshot-a");
        store.PutRoom("5678", Record(1));
        store.PutMatch("5678", "snapshot-b");
        store.RemoveMatch("5678");
        store.PutRoom("9999", Record(1, "gone"));
        store.Remove("9999");
        store.PutRoom("4321", Record(1, "bad"));
        ASSERT_TRUE(store.Flush());
        store.SetAside("4321", "unreadable record");
        ASSERT_TRUE(store.Flush());
    }
    // A new store (a restarted instance) reads back exactly what is kept.
    RedisRoomStore again(redis.Where(), 100, {});
    std::vector<std::pair<std::string, std::string>> rooms, matches;
    std::string error;
    ASSERT_TRUE(again.Rooms(rooms, &error)) << error;
    ASSERT_TRUE(again.Matches(matches, &error)) << error;
    std::sort(rooms.begin(), rooms.end());
    EXPECT_EQ(rooms, (std::vector<std::pair<std::string, std::string>>{{"1234", Record(3)}, {"5678", Record(1)}}));
    EXPECT_EQ(matches, (std::vector<std::pair<std::string, std::string>>{{"1234", "snapshot-a"}}));
    // The set-aside record is kept out of the rooms, for an operator to look at.
    EXPECT_NE(Get(redis, {"LINDEX", "t:aside:4321", "0"}).find("\"bad\""), std::string::npos);
    EXPECT_EQ(again.Refused(), 0u);
}

TEST(RedisStore, RefusesWritesOfAnOlderEpochOrAnOlderSeq) {
    RedisServer redis("guard");
    struct Case {
        const char* what;
        int leaseEpoch;             // the room's lease epoch in Redis (raised by take-overs)
        int firstEpoch, firstSeq;   // the write already there
        int secondEpoch, secondSeq; // the write that follows
        bool taken;
    };
    const Case cases[] = {
        {"a later seq of the same owner", 1, 1, 4, 1, 5, true},
        {"the same seq again (a snapshot's rewrite)", 1, 1, 4, 1, 4, true},
        {"an older seq of the same owner", 1, 1, 4, 1, 3, false},
        {"a former owner after a take-over", 2, 2, 1, 1, 9, false},
        {"a former owner whose successor has not written yet", 2, 1, 4, 1, 9, false},
        {"the successor with a lower seq", 2, 1, 9, 2, 5, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string room = std::to_string(1000 + n++);
        int epoch = c.firstEpoch;
        RedisRoomStore store(redis.Where(), 100, [&epoch](const std::string&) { return epoch; });
        Get(redis, {"SET", "t:epoch:" + room, std::to_string(c.firstEpoch)});
        store.PutRoom(room, Record(c.firstSeq, "first"));
        ASSERT_TRUE(store.Flush());
        Get(redis, {"SET", "t:epoch:" + room, std::to_string(c.leaseEpoch)});
        epoch = c.secondEpoch;
        store.PutRoom(room, Record(c.secondSeq, "second"));
        store.PutMatch(room, "second's snapshot");
        ASSERT_TRUE(store.Flush());
        std::string record, error;
        ASSERT_TRUE(store.Room(room, record, &error)) << error;
        EXPECT_EQ(record, c.taken ? Record(c.secondSeq, "second") : Record(c.firstSeq, "first"));
        // A snapshot carries no seq: the same owner's is taken whenever it lands on its own, a
        // former owner's never.
        if (c.taken || c.secondEpoch < c.leaseEpoch) {
            EXPECT_EQ(Get(redis, {"GET", "t:match:" + room}), c.taken ? "second's snapshot" : "");
        }
        EXPECT_EQ(store.Refused() > 0, !c.taken);
    }
}

TEST(RedisStore, PastItsQueueAWriteIsDroppedAndCounted) {
    RedisServer redis("queue");
    RedisRoomStore store(redis.Where(), 2, {});
    redis.Stop();
    store.PutRoom("1111", Record(1));
    store.PutRoom("2222", Record(1));
    store.PutRoom("2222", Record(2)); // the same room again takes no more room in the queue
    store.PutRoom("3333", Record(1)); // one room too many
    EXPECT_FALSE(store.Flush());
    EXPECT_TRUE(store.Health().Degraded());
    EXPECT_EQ(store.Health().Lost(), 1u);
    EXPECT_EQ(store.Pending(), 2u);
    ASSERT_TRUE(redis.Start());
    EXPECT_TRUE(store.Flush());
    EXPECT_FALSE(store.Health().Degraded());
    std::string record, error;
    ASSERT_TRUE(store.Room("2222", record, &error)) << error;
    EXPECT_EQ(record, Record(2));
}

TEST(RedisStore, AServiceRidesOutAnOutageOfRedis) {
    RedisServer redis("outage");
    const std::string data = (std::filesystem::temp_directory_path() / ("rooms-redis-svc-" + std::to_string(::getpid()))).string();
    Config config;
    config.listen = "127.0.0.1:0";
    config.dataDir = data;
    config.passwordCost = 10;
    config.requestsPerSecond = config.requestBurst = 100000;
    config.maxRoomShare = 1;
    config.store = "redis";
    config.redisAddress = redis.Address();
    config.redisPrefix = "t:";
    Tls::Files tls;
    std::string tlsError;
    ASSERT_TRUE(Tls::EnsurePrivateCa(data + "/tls", tls, &tlsError)) << tlsError;
    config.certificate = tls.certificate;
    config.privateKey = tls.key;
    config.internalCa = tls.ca;
    config.instanceId = "rooms-1";
    ::setenv("MAVOWING_REDIS_PASSWORD", redis.password.c_str(), 1);
    ::setenv("MAVOWING_INTERNAL_KEY", "a key the instances share", 1);
    Service service(config);
    std::string error;
    ASSERT_TRUE(service.Start(&error)) << error;
    RoomsClient c("localhost", service.Port(), tls.ca);
    auto made = c.Ask(Newcomer("create", "방장"));
    ASSERT_TRUE(made.state) << made.error;

    redis.Stop();
    // A running room goes on from memory: a guest gets in. A new room gets the busy text once
    // the store has noticed.
    auto guest = c.Ask(Newcomer("join", "손님", made.state->room));
    ASSERT_TRUE(guest.state) << guest.error;
    Engine::HttpAnswer refused;
    for (int i = 0; i < 100; ++i) {
        refused = c.Post(Flight::Write(Newcomer("create", "새방")));
        if (refused.status == 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(Flight::ReadRoomReply(refused.body).error, Texts::Busy);
    EXPECT_EQ(c.Post("", "/healthz").body, "degraded: room store writes failing\n");
    EXPECT_NE(c.Post("", "/metrics").body.find("mavowing_store_degraded 1"), std::string::npos);

    // Redis back: the queued writes go through, and the kept record is the room as it stands.
    ASSERT_TRUE(redis.Start());
    std::string health;
    for (int i = 0; i < 200 && health != "ok\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        health = c.Post("", "/healthz").body;
    }
    ASSERT_EQ(health, "ok\n");
    auto status = c.Ask(ActionFrom(*guest.state, "status"));
    ASSERT_TRUE(status.state) << status.error;
    const auto kept = nlohmann::json::parse(Get(redis, {"HGET", "t:room:" + made.state->room, "record"}), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept.value("seq", -1), status.state->seq);
    EXPECT_EQ(kept.at("seats").size(), status.state->seats.size());
    auto after = c.Ask(Newcomer("create", "다시"));
    EXPECT_TRUE(after.state) << after.error;
    service.Stop();
    ::unsetenv("MAVOWING_REDIS_PASSWORD");
    ::unsetenv("MAVOWING_INTERNAL_KEY");
    std::filesystem::remove_all(data);
}
