// Room ownership between instances, against a real redis-server: leases kept by renewal, lapsing
// when their owner is gone, a slow owner giving its room up, atomic room numbers and the limits
// that hold across instances.

#include "server/RedisLeases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "RedisServer.h"
#include "server/RedisStore.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::RedisServer;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<RedisLeases> Instance(const RedisServer& redis, const std::string& id, int leaseMs, int renewMs) {
    auto l = std::make_unique<RedisLeases>(redis.Where(), RedisLeases::Settings{id, "127.0.0.1:1" + id, leaseMs, renewMs});
    l->Start();
    return l;
}

// Waits (at most `limit`) until the condition holds.
bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

TEST(RedisLeases, RenewalKeepsARoomAndNobodyElseTakesIt) {
    RedisServer redis("renew");
    auto a = Instance(redis, "a", 400, 100);
    auto b = Instance(redis, "b", 400, 100);
    ASSERT_EQ(a->Reserve("100001", 100, "", 0), RedisLeases::Reserved::Made);
    std::this_thread::sleep_for(1200ms); // three lease times
    EXPECT_TRUE(a->Owns("100001"));
    std::string owner;
    EXPECT_EQ(b->Take("100001", &owner), RedisLeases::Took::Elsewhere);
    EXPECT_EQ(owner, "a");
    EXPECT_FALSE(b->Owns("100001"));
    EXPECT_TRUE(b->Lapsed().empty());
    // Any instance finds the owner and where to reach it.
    std::string id, address;
    ASSERT_TRUE(b->OwnerOf("100001", id, address));
    EXPECT_EQ(id, "a");
    EXPECT_EQ(address, "127.0.0.1:1a");
    EXPECT_EQ(a->Lost(), 0u);
}

TEST(RedisLeases, TheLeaseOfAGoneOwnerLapsesAndATakeOverRaisesTheEpoch) {
    RedisServer redis("lapse");
    auto a = Instance(redis, "a", 400, 100);
    auto b = Instance(redis, "b", 400, 100);
    ASSERT_EQ(a->Reserve("100002", 100, "", 0), RedisLeases::Reserved::Made);
    const int64_t first = a->EpochOf("100002");
    a->Stop(false); // dies: nothing is released, the lease must run out
    EXPECT_EQ(b->Take("100002"), RedisLeases::Took::Elsewhere);
    ASSERT_TRUE(Within(3000ms, [&] {
        auto lapsed = b->Lapsed();
        return lapsed == std::vector<std::string>{"100002"};
    }));
    ASSERT_EQ(b->Take("100002"), RedisLeases::Took::Ours);
    EXPECT_GT(b->EpochOf("100002"), first);
    EXPECT_TRUE(b->Owns("100002"));
    EXPECT_TRUE(b->Lapsed().empty());
}

TEST(RedisLeases, ASlowOwnerStopsSteppingAndItsWritesAreRefused) {
    RedisServer redis("slow");
    // a's renewals come further apart than its lease: a stalled owner.
    auto a = Instance(redis, "a", 300, 2000);
    auto b = Instance(redis, "b", 300, 50);
    std::atomic<int> lost{0};
    a->Stop(false);
    a->OnLost([&](const std::string& room) { lost += room == "100003"; });
    a->Start();
    ASSERT_EQ(a->Reserve("100003", 100, "", 0), RedisLeases::Reserved::Made);
    RedisRoomStore aStore(redis.Where(), 100, [&](const std::string& r) { return a->EpochOf(r); });
    RedisRoomStore bStore(redis.Where(), 100, [&](const std::string& r) { return b->EpochOf(r); });
    auto record = [](int seq, const char* who) { return nlohmann::json{{"v", 1}, {"seq", seq}, {"by", who}}.dump(); };
    aStore.PutRoom("100003", record(10, "a"));
    ASSERT_TRUE(aStore.Flush());

    // Its lease runs out before its next renewal: it stops stepping the room by itself.
    ASSERT_TRUE(Within(1000ms, [&] { return !a->Owns("100003"); }));
    ASSERT_TRUE(Within(3000ms, [&] { return b->Take("100003") == RedisLeases::Took::Ours; }));
    bStore.PutRoom("100003", record(3, "b")); // the successor's seq may be lower: its epoch is higher
    ASSERT_TRUE(bStore.Flush());
    // The former owner, late, writes what it still had: refused.
    aStore.PutRoom("100003", record(11, "a"));
    ASSERT_TRUE(aStore.Flush());
    EXPECT_EQ(aStore.Refused(), 1u);
    std::string kept, error;
    ASSERT_TRUE(bStore.Room("100003", kept, &error)) << error;
    EXPECT_EQ(kept, record(3, "b"));
    // Its next renewal finds the room taken: it is told, and never gets it back.
    ASSERT_TRUE(Within(4000ms, [&] { return lost.load() == 1; }));
    EXPECT_FALSE(a->Owns("100003"));
    EXPECT_TRUE(b->Owns("100003"));
}

TEST(RedisLeases, RoomNumbersAndTheLimitsHoldAcrossInstances) {
    RedisServer redis("reserve");
    auto a = Instance(redis, "a", 2000, 500);
    auto b = Instance(redis, "b", 2000, 500);
    using R = RedisLeases::Reserved;
    EXPECT_EQ(a->Reserve("200001", 3, "10.0.0.1", 2), R::Made);
    EXPECT_EQ(b->Reserve("200001", 3, "10.0.0.2", 2), R::Taken); // the same number on another instance
    EXPECT_EQ(b->Reserve("200002", 3, "10.0.0.1", 2), R::Made);
    EXPECT_EQ(b->Reserve("200003", 3, "10.0.0.1", 2), R::AddressFull); // its share, whichever instance
    EXPECT_EQ(a->Reserve("200004", 3, "10.0.0.2", 2), R::Made);
    EXPECT_EQ(b->Reserve("200005", 3, "10.0.0.3", 2), R::Full); // three rooms in all
    EXPECT_FALSE(b->Owns("200001"));
    EXPECT_TRUE(b->Owns("200002"));
    // A room that closes gives its address's place back (the store removes it from the rooms).
    a->Release("200001", "10.0.0.1");
    Redis::Connection c(redis.Where());
    std::string why;
    ASSERT_TRUE(c.Command({"SREM", c.Key("rooms"), "200001"}, why)) << why;
    EXPECT_TRUE(Within(2000ms, [&] { return b->Reserve("200003", 3, "10.0.0.1", 2) == R::Made; }));
    redis.Stop();
    EXPECT_EQ(a->Reserve("200006", 10, "10.0.0.4", 2), R::Unreachable);
}

TEST(RedisLeases, AnOwnerKeepsItsRoomsThroughAnOutageOfRedis) {
    RedisServer redis("outage");
    auto a = Instance(redis, "a", 400, 100);
    auto b = Instance(redis, "b", 400, 100);
    ASSERT_EQ(a->Reserve("100004", 100, "", 0), RedisLeases::Reserved::Made);
    Redis::Connection c(redis.Where());
    std::string why;
    ASSERT_TRUE(c.Command({"SADD", c.Key("rooms"), "100004"}, why)) << why;
    const int64_t epoch = a->EpochOf("100004");
    redis.Stop();
    std::this_thread::sleep_for(1500ms); // well past the lease: nobody can take the room meanwhile
    EXPECT_TRUE(a->Owns("100004"));
    ASSERT_TRUE(redis.Start()); // its owner key lapsed while Redis was away
    // The others hold back while the owners reclaim their leases, at the same epoch.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(b->Lapsed().empty());
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(b->Lapsed().empty());
    EXPECT_EQ(b->Take("100004"), RedisLeases::Took::Elsewhere);
    EXPECT_TRUE(a->Owns("100004"));
    EXPECT_EQ(a->EpochOf("100004"), epoch);
    EXPECT_EQ(a->Lost(), 0u);
}

TEST(RedisLeases, AnOwnerWritesItsRoomsAgainWhenRedisLostThem) {
    RedisServer redis("forgot");
    auto a = std::make_unique<RedisLeases>(redis.Where(), RedisLeases::Settings{"a", "127.0.0.1:1a", 400, 100});
    std::mutex mutex;
    std::vector<std::string> rewritten;
    a->OnForgotten([&](const std::vector<std::string>& rooms) {
        std::lock_guard lock(mutex);
        rewritten.insert(rewritten.end(), rooms.begin(), rooms.end());
    });
    a->Start();
    ASSERT_EQ(a->Reserve("100005", 100, "", 0), RedisLeases::Reserved::Made);
    const int64_t epoch = a->EpochOf("100005");
    Redis::Connection c(redis.Where());
    std::string why;
    ASSERT_TRUE(c.Command({"FLUSHALL"}, why)) << why; // a Redis that came back empty
    ASSERT_TRUE(Within(2000ms, [&] {
        std::lock_guard lock(mutex);
        return rewritten == std::vector<std::string>{"100005"};
    }));
    EXPECT_TRUE(a->Owns("100005"));
    EXPECT_EQ(a->EpochOf("100005"), epoch);
    EXPECT_EQ(a->Lost(), 0u);
    auto b = Instance(redis, "b", 400, 100);
    EXPECT_EQ(b->Take("100005"), RedisLeases::Took::Elsewhere);
}

TEST(RedisLeases, TheFailedJoinBackOffOfARoomIsSharedByTheInstances) {
    RedisServer redis("joins");
    auto a = Instance(redis, "a", 2000, 500);
    auto b = Instance(redis, "b", 2000, 500);
    for (int i = 0; i < 5; ++i) a->JoinFailed("300001"); // the free tries
    EXPECT_EQ(b->JoinPause("300001"), 0);
    a->JoinFailed("300001");
    const int64_t pause = b->JoinPause("300001"); // another instance (a successor) sees the pause
    EXPECT_GT(pause, 500);
    EXPECT_LE(pause, 1000);
    EXPECT_EQ(b->JoinPause("300002"), 0); // rooms do not share it
    for (int i = 0; i < 3; ++i) b->JoinFailed("300001");
    EXPECT_GT(a->JoinPause("300001"), 4000); // it doubles with every failure
    b->JoinCleared("300001");
    EXPECT_EQ(a->JoinPause("300001"), 0);
}
