// The real mavowing-rooms killed with SIGKILL in the middle of a match and started again on the
// same data folder: rooms, seats, tokens and the match itself come back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>


#include "RoomsClient.h"
#include "RoomsProcess.h"

using namespace Mavowing;
using Testing::ActionFrom;
using Testing::Newcomer;
using Testing::RoomsClient;
using Testing::RoomsStream;

namespace {

// Port 0 lets the system pick a free port, which RoomsProcess reads back from the log. Its copy
// constructor is deleted, so the object has to be returned as a temporary.
Testing::RoomsProcess Start(const std::string& data, int port) {
    return Testing::RoomsProcess(MAVOWING_ROOMS_BINARY, {"--listen", "127.0.0.1:" + std::to_string(port), "--data", data,
                                                         "--passwordCost", "10", "--countdownMs", "100"});
}

} // namespace

TEST(Restart, KilledMidMatchTheRoomsSeatsAndMatchComeBack) {
    // The process id keeps concurrent runs in separate folders; remove_all clears what an earlier
    // run with the same id left.
    const std::string data = (std::filesystem::temp_directory_path() / ("rooms-restart-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(data);
    auto first = Start(data, 0);
    ASSERT_GT(first.port, 0);
    // This client outlives the first process and keeps trusting first.ca, so requests after the
    // restart pass only if the second one serves under the same CA.
    RoomsClient c("localhost", static_cast<uint16_t>(first.port), first.ca);
    auto host = c.Ask(Newcomer("create", "하나"));
    ASSERT_TRUE(host.state);
    auto guest = c.Ask(Newcomer("join", "둘", host.state->room));
    ASSERT_TRUE(guest.state);
    guest = c.Ask(ActionFrom(*guest.state, "ready"));
    host = c.Ask(ActionFrom(*host.state, "start"));
    ASSERT_TRUE(host.state && guest.state);
    // 100 polls 20 ms apart give the 100 ms countdown at least 2 s to run out.
    for (int i = 0; i < 100 && host.state->phase != "flight"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host = c.Ask(ActionFrom(*host.state, "status"));
        ASSERT_TRUE(host.state);
    }
    ASSERT_EQ(host.state->phase, "flight");
    guest = c.Ask(ActionFrom(*guest.state, "status"));
    // Fly long enough for a snapshot or two.
    float before = 0;
    {
        RoomsStream s(c.trust);
        ASSERT_TRUE(s.Open(c.endpoint, ActionFrom(*host.state, "status")));
        while (before < 2.5f && s.Next()) before = Flight::ReadRoomFrame(s.message).value_or(Flight::RoomFrame{}).t;
    }
    ASSERT_GE(before, 2.5f);
    // SIGKILL cannot be caught, so no state can be saved on the way out. Kill also waits for the
    // exit, before the same port is bound again.
    first.Kill(SIGKILL);

    auto second = Start(data, first.port);
    ASSERT_EQ(second.port, first.port);
    auto back = c.Ask(ActionFrom(*guest.state, "status"));
    ASSERT_TRUE(back.state) << back.error;
    EXPECT_EQ(back.state->phase, "flight");
    EXPECT_EQ(back.state->seats.size(), 2u);
    EXPECT_EQ(back.state->round, guest.state->round);
    EXPECT_GT(back.state->seq, guest.state->seq);

    // host.state dates from before the kill, so its old token must still be accepted.
    RoomsStream s(c.trust);
    ASSERT_TRUE(s.Open(c.endpoint, ActionFrom(*host.state, "status")));
    ASSERT_TRUE(s.Next());
    auto frame = Flight::ReadRoomFrame(s.message);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->planes.size(), 2u);
    // Resumed from a snapshot at most about a second old, not started over.
    EXPECT_GT(frame->t, before - 1.6f);
    // With before at 2.5, times above 0.9 and up to 3.5 pass.
    EXPECT_LE(frame->t, before + 1.0f);
    second.Kill(SIGTERM);
    std::filesystem::remove_all(data);
}
