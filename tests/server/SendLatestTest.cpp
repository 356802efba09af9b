// The network layer's newest-state sending, which the match streams rely on: messages sent with
// SendLatest while earlier ones wait are replaced, so the reader gets the first and the newest.

#include <gtest/gtest.h>

#include <filesystem>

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
