#include "engine/platform/DeepLinks.h"
#include "engine/platform/LinkHandoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

using Mavowing::Engine::DeepLinks;
using Mavowing::Engine::LinkHandoff;

namespace {

// A private runtime folder of the test's own, set as XDG_RUNTIME_DIR while it lives.
struct RuntimeFolder {
    std::string path;
    RuntimeFolder() {
        char pattern[] = "/tmp/mavowing-runtime-XXXXXX";
        path = mkdtemp(pattern);
        chmod(path.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder() {
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

bool DeliverWithin(LinkHandoff& handoff, DeepLinks& links, const std::vector<std::string>& heard, size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard.size() < count && std::chrono::steady_clock::now() < until) {
        handoff.Deliver(links);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return heard.size() == count;
}

} // namespace

// A second start hands its invite to the listening game, which delivers it as a link that
// arrived while running; the socket is owner-only; other texts are refused; without a listener
// the hand-off fails at once, so the second start runs as a game of its own.
TEST(LinkHandoff, SecondStartHandsTheLinkToTheRunningGame) {
    RuntimeFolder folder;
    const std::string link = "mavowing://room/123456/" + std::string(32, 'q');
    EXPECT_FALSE(LinkHandoff::HandOff(link));

    LinkHandoff handoff;
    ASSERT_TRUE(handoff.Listen());
    EXPECT_EQ(LinkHandoff::Current(), &handoff);
    struct stat info {};
    ASSERT_EQ(stat(LinkHandoff::SocketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LinkHandoff second;
    EXPECT_FALSE(second.Listen()); // one listener per session

    DeepLinks links;
    std::vector<std::string> heard;
    (void)links.Subscribe([&](const std::string& url) { heard.push_back(url); });
    EXPECT_TRUE(LinkHandoff::HandOff(link));
    EXPECT_TRUE(DeliverWithin(handoff, links, heard, 1));
    EXPECT_EQ(heard.front(), link);

    for (const std::string& other : {std::string("https://example.invalid/"), std::string("mavowing://a b"),
                                     "mavowing://" + std::string(LinkHandoff::MaxLink, 'x')})
        EXPECT_FALSE(LinkHandoff::HandOff(other)) << other;
    handoff.Deliver(links);
    EXPECT_EQ(heard.size(), 1u);
}

// A socket left behind by a game that did not end cleanly is replaced; a runtime folder that
// others can enter is not used.
TEST(LinkHandoff, StaleSocketReplacedAndOpenFolderRefused) {
    RuntimeFolder folder;
    // A bound socket closed without removing its file: what a crashed game leaves.
    const std::string path = LinkHandoff::SocketPath();
    ASSERT_FALSE(path.empty());
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(dead);
    ASSERT_TRUE(std::filesystem::exists(path));
    LinkHandoff again;
    EXPECT_TRUE(again.Listen());

    chmod(folder.path.c_str(), 0755);
    EXPECT_EQ(LinkHandoff::SocketPath(), "");
    LinkHandoff open;
    EXPECT_FALSE(open.Listen());
    chmod(folder.path.c_str(), 0700);
}
