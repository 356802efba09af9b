// End to end: the room service (mavowing-rooms) on loopback with its own private CA, and three
// headless games, each a real controller in its own process playing a room script. The host
// creates a room and shares its invite; two friends join through it; all get ready, the host
// starts, one friend leaves mid-match, and the service is killed and restarted while the other
// two fly. Both must show the reconnecting notice, reconnect, see the same result, wait again in
// the lobby and leave. A game killed mid-match comes back to it at its next start. Everything is
// bounded in time and stops by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "online/ScriptedGame.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Child = Mavowing::Testing::ChildProcess;

uint16_t FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Champion(const std::string& log) {
    const size_t at = log.find("MAVO_ROOM_RESULT champion=");
    if (at == std::string::npos) return "none";
    return log.substr(at + 26, log.find(' ', at + 26) - (at + 26));
}

} // namespace

TEST(OnlineRooms, SurvivalMatchWithARestartedService) {
    char pattern[] = "/tmp/mavowing-online-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string data = (dir / "data").string();
    const std::string invite = (dir / "invite").string();
    const std::string port = std::to_string(FreePort());

    const std::vector<std::string> service = {MAVOWING_ROOMS_EXECUTABLE, "--listen", "127.0.0.1:" + port, "--data", data,
                                              "--passwordCost", "10", "--countdownMs", "1000", "--matchLimit", "25"};
    Child rooms;
    rooms.log = (dir / "rooms.log").string();
    ASSERT_TRUE(rooms.Start(service, {}));
    ASSERT_TRUE(WaitFor([&] { return rooms.Says("\"listening\"") && fs::exists(data + "/ca.pem"); }, 20s)) << rooms.Text();

    struct Player {
        const char* name;
        std::string script;
        Child game;
    } players[] = {
        {"host", "nick 하늘\ncreate pw1234\nshare " + invite + "\nready\nstart 3\nfly 2\nresult\nwait 1\nagain\nwait 1\nleave\nquit\n", {}},
        {"friend", "nick 바다\njoin " + invite + " pw1234\nready\nfly 2\nresult\nwait 4\nagain\nleave\nquit\n", {}},
        {"leaver", "nick 구름\njoin " + invite + " pw1234\nready\nfly 1\nleave\nquit\n", {}},
    };
    for (Player& p : players)
        ASSERT_TRUE(Mavowing::Testing::StartScriptedGame(p.game, dir, p.name, p.name, p.script, "150",
                                                         "localhost:" + port, data + "/ca.pem"));
    Player& host = players[0];
    Player& buddy = players[1];
    Player& leaver = players[2];

    // The leaver flies a second and leaves; then the service dies mid-match and comes back.
    ASSERT_TRUE(leaver.game.WaitExit(90s)) << leaver.game.Text();
    EXPECT_TRUE(leaver.game.Says("MAVO_ROOM_STEP 4 leave")) << leaver.game.Text();
    ASSERT_TRUE(host.game.Says("MAVO_ROOM_STEP 4 start")) << host.game.Text();
    ASSERT_FALSE(host.game.Says("MAVO_ROOM_RESULT")) << "the match ended before the restart";
    rooms.Kill(SIGKILL);
    ASSERT_TRUE(rooms.WaitExit(10s));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(rooms.Start(service, {}));

    for (Player* p : {&host, &buddy}) {
        ASSERT_TRUE(p->game.WaitExit(120s)) << p->name << "\n" << p->game.Text();
        const std::string log = p->game.Text();
        EXPECT_TRUE(WIFEXITED(p->game.status) && WEXITSTATUS(p->game.status) == 0) << p->name;
        EXPECT_NE(log.find("MAVO_ROOM_NOTICE 연결 복구 중"), std::string::npos) << p->name << "\n" << log;
        EXPECT_NE(log.find("Room connection: "), std::string::npos) << p->name;
        EXPECT_NE(log.find("MAVO_ROOM_RESULT"), std::string::npos) << p->name << "\n" << log;
        EXPECT_NE(log.find(" again\n"), std::string::npos) << p->name << "\n" << log;
        EXPECT_NE(log.find(" quit\n"), std::string::npos) << p->name << "\n" << log;
    }
    EXPECT_EQ(Champion(host.game.Text()), Champion(buddy.game.Text()));
    EXPECT_NE(Champion(host.game.Text()), "none");

    rooms.Kill(SIGTERM);
    EXPECT_TRUE(rooms.WaitExit(20s));
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored); // kept for a look when something broke
}

// A game killed mid-match keeps its seat: started again on the same profile it is offered the
// match, goes back, and flies on with frames from the service until it leaves; the profile then
// no longer holds the seat.
TEST(OnlineRooms, AKilledGameGoesBackToItsMatch) {
    char pattern[] = "/tmp/mavowing-return-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string data = (dir / "data").string();
    const std::string invite = (dir / "invite").string();
    const std::string port = std::to_string(FreePort());
    Child rooms;
    rooms.log = (dir / "rooms.log").string();
    ASSERT_TRUE(rooms.Start({MAVOWING_ROOMS_EXECUTABLE, "--listen", "127.0.0.1:" + port, "--data", data,
                             "--passwordCost", "10", "--countdownMs", "1000", "--matchLimit", "40"},
                            {}));
    ASSERT_TRUE(WaitFor([&] { return rooms.Says("\"listening\"") && fs::exists(data + "/ca.pem"); }, 20s)) << rooms.Text();

    // "guest-1" and "guest-2" are one player's game started twice: they share the "guest" profile.
    auto start = [&](Child& game, const std::string& name, const std::string& steps) {
        return Mavowing::Testing::StartScriptedGame(game, dir, name, name.substr(0, name.find('-')), steps, "120",
                                                    "localhost:" + port, data + "/ca.pem");
    };
    Child host, crashed, back;
    ASSERT_TRUE(start(host, "host", "nick 하늘\ncreate pw1234\nshare " + invite + "\nready\nstart 2\nfly 2\nresult\nleave\nquit\n"));
    ASSERT_TRUE(start(crashed, "guest-1", "nick 바람\njoin " + invite + " pw1234\nready\nfly 60\n"));
    ASSERT_TRUE(WaitFor([&] { return crashed.Says("MAVO_ROOM_STEP 2 ready") && host.Says("MAVO_ROOM_STEP 4 start"); }, 60s))
        << host.Text() << crashed.Text();
    std::this_thread::sleep_for(3s); // flying
    ASSERT_FALSE(host.Says("MAVO_ROOM_RESULT")) << "the match ended before the crash";
    crashed.Kill(SIGKILL);
    ASSERT_TRUE(crashed.WaitExit(10s));
    const std::string profile = (dir / "guest" / "preferences.json").string();
    {
        std::ifstream in(profile);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("Room.Seat.Token"), std::string::npos) << "no seat kept in " << profile;
    }

    ASSERT_TRUE(start(back, "guest-2", "return\nfly 2\nleave\nquit\n"));
    ASSERT_TRUE(back.WaitExit(90s)) << back.Text();
    const std::string log = back.Text();
    EXPECT_NE(log.find("MAVO_ROOM_STEP 0 return"), std::string::npos) << log;
    EXPECT_NE(log.find("MAVO_ROOM_STEP 2 leave"), std::string::npos) << log;
    EXPECT_EQ(log.find("Room connection: Refused"), std::string::npos) << log;
    {
        std::ifstream in(profile);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("Room.Seat.Token"), std::string::npos) << "the seat outlived leaving";
    }
    ASSERT_TRUE(host.WaitExit(90s)) << host.Text();
    EXPECT_NE(host.Text().find("MAVO_ROOM_RESULT"), std::string::npos) << host.Text();

    rooms.Kill(SIGTERM);
    EXPECT_TRUE(rooms.WaitExit(20s));
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored);
}
