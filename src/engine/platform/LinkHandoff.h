#pragma once
// One game per desktop session for invite links. The first game listens on a local socket in the
// user's runtime folder (owner-only); a second start with a "mavowing://" link hands the link over
// and exits, and the running game opens it as a link that arrives while it runs (DeepLinks).
//
// The folder is $XDG_RUNTIME_DIR, or /tmp/mavowing-<uid> made private when that is not set; a
// folder that is not the user's own and private is not used. The listener also checks that each
// peer runs as the same user, and takes only one short game link per connection.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Mavowing::Engine {

class DeepLinks;

class LinkHandoff {
public:
    static constexpr size_t MaxLink = 512; // bytes of one handed-over link

    LinkHandoff() = default;
    ~LinkHandoff(); // stops listening and removes the socket
    LinkHandoff(const LinkHandoff&) = delete;
    LinkHandoff& operator=(const LinkHandoff&) = delete;

    // The socket's path; empty when no private folder can be had.
    static std::string SocketPath();

    // Hands link to a running game. True when a game took it (this process may then exit).
    static bool HandOff(const std::string& link);

    // Starts listening (replacing a stale socket left by a game that crashed). False when
    // another game already listens or the socket cannot be made.
    bool Listen();
    bool Listening() const { return listening.load(); }

    // Main thread, once a frame: a link handed over since the last call goes to links.
    void Deliver(DeepLinks& links);
    // The listener of this process, or null; Deliver through it from the frame loop.
    static LinkHandoff* Current();

private:
    void Serve(); // the listener thread: accept, check, read, hand to the mailbox

    int fd = -1;                              // the listening socket
    std::string path;                         // its file
    std::atomic<bool> listening{false};       // the listener thread runs
    std::atomic<bool> stopping{false};        // asked to stop
    std::atomic<std::string*> pending{nullptr}; // the newest link not yet delivered
    std::thread worker;                       // runs Serve
};

} // namespace Mavowing::Engine
