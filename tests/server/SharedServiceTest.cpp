// What an instance sharing its rooms takes from the others: internal requests and relayed
// streams only with the instances' key, and then on behalf of the game's own address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RedisServer.h"
#include "RoomsClient.h"
#include "server/RoomBook.h"
#include "server/Service.h"
#include "server/Tls.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::Newcomer;
using Testing::RedisServer;
using Testing::RoomsClient;

TEST(SharedService, InternalCallsNeedTheInstancesKeyAndSpeakForTheGamesAddress) {
    RedisServer redis("internal");
    const std::string data =
        (std::filesystem::temp_directory_path() / ("rooms-internal-" + std::to_string(::getpid()))).string();
    Tls::Files tls;
    std::string error;
    ASSERT_TRUE(Tls::EnsurePrivateCa(data + "/tls", tls, &error)) << error;
    Config config;
    config.listen = "127.0.0.1:0";
    config.dataDir = data;
    config.certificate = tls.certificate;
    config.privateKey = tls.key;
    config.passwordCost = 10;
    config.maxRooms = 20; // one room per address
    config.store = "redis";
    config.redisAddress = redis.Address();
    config.redisPrefix = "i:";
    config.instanceId = "rooms-1";
    config.internalCa = tls.ca;
    const std::string key = "the instances' shared key";
    ::setenv("MAVOWING_REDIS_PASSWORD", redis.password.c_str(), 1);
    ::setenv("MAVOWING_INTERNAL_KEY", key.c_str(), 1);
    Service service(config);
    ASSERT_TRUE(service.Start(&error)) << error;
    RoomsClient c("localhost", service.Port(), tls.ca);
    const std::string create = Flight::Write(Newcomer("create", "방장"));

    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"no key at all", create},
        {"a wrong key", "not the key\n10.9.9.9\n" + create},
        {"the key without an address", key + "\n\n" + create},
        {"the key alone", key},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(c.Post(r.body, "/internal/api").status, 403);
    }

    // With the key, the request counts for the address it names: that address's one room is
    // made, and a second is refused whoever sends it on.
    auto made = Flight::ReadRoomReply(c.Post(key + "\n10.9.9.9\n" + create, "/internal/api").body);
    ASSERT_TRUE(made.state) << made.error;
    const auto second = c.Post(key + "\n10.9.9.9\n" + create, "/internal/api");
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(Flight::ReadRoomReply(second.body).error, Texts::Busy);
    EXPECT_TRUE(c.Ask(Newcomer("create", "손님")).state); // this test's own address still has its room

    // A relayed stream that does not open with the key is closed at once.
    Testing::RoomsStream stream{Engine::TlsTrust{tls.ca}};
    Engine::CancelSource cancel;
    cancel.CancelAfter(std::chrono::milliseconds(3000));
    ASSERT_TRUE(stream.ws.Connect(Engine::NetEndpoint{"localhost", service.Port()}, "/internal/flight", cancel.Token()).Ok());
    ASSERT_TRUE(stream.Send("not the key\n10.9.9.9\n"));
    EXPECT_FALSE(stream.Next());
    EXPECT_EQ(stream.CloseCode(), CloseRefused);

    service.Stop();
    ::unsetenv("MAVOWING_REDIS_PASSWORD");
    ::unsetenv("MAVOWING_INTERNAL_KEY");
    std::filesystem::remove_all(data);
}
