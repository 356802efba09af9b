/*
 * Passes a game link from a newly started process to the game already running, over a Unix socket
 * in a folder private to the user. The sender's HandOff writes the link and a newline, then waits
 * for a '+' byte. In the running game, Listen binds the socket and starts a thread in Serve, which
 * checks the peer and the link and parks it in `pending`. Deliver later takes it from there and
 * activates it on its caller's thread, so subscribers do not run on the socket thread.
 */
#include "engine/platform/LinkHandoff.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/log/Log.h"
#include "engine/platform/DeepLinks.h"

namespace Mavowing::Engine {

namespace {

std::atomic<LinkHandoff*> current{nullptr};

// A folder that exists, is a folder (not a link to one), belongs to this user and lets no one else in.
bool Private(const std::string& folder) {
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The
    // mask 077 rejects any group or other permission: 0700 passes, 0750 does not.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

bool Address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because its terminator would not fit; the copy
    // below takes size + 1 bytes. An empty path, SocketPath's answer for an unfit folder, also
    // stops here.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A game link as the game's links look: the scheme, then printable ASCII only.
bool GameLink(const std::string& text) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (text.size() > LinkHandoff::MaxLink || text.rfind("mavowing://", 0) != 0) return false;
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// Returns a connected socket that the caller must close, or -1. Listen also uses it to find out
// whether anyone answers at the path.
int Connect(const std::string& path) {
    sockaddr_un address;
    if (!Address(path, address)) return -1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

} // namespace

std::string LinkHandoff::SocketPath() {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        folder = runtime;
    } else {
        folder = "/tmp/mavowing-" + std::to_string(getuid());
        mkdir(folder.c_str(), 0700); // fails harmlessly when it is there; checked below either way
    }
    if (!Private(folder)) return {};
    return folder + "/mavowing-links.sock";
}

bool LinkHandoff::HandOff(const std::string& link) {
    if (!GameLink(link)) return false;
    int s = Connect(SocketPath());
    if (s < 0) return false;
    // Two seconds for sending and for the answer, so a running game that hangs cannot hold up this
    // process indefinitely.
    timeval wait{2, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string line = link + "\n";
    // A partial send counts as failure. MSG_NOSIGNAL turns a closed peer into an error instead of
    // a SIGPIPE that would end the process.
    bool sent = send(s, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    char answer = 0;
    // The running game answers one byte once it has the link.
    const bool taken = sent && recv(s, &answer, 1, 0) == 1 && answer == '+';
    close(s);
    return taken;
}

bool LinkHandoff::Listen() {
    if (listening.load()) return true;
    path = SocketPath();
    sockaddr_un address;
    if (!Address(path, address)) return false;
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The folder already keeps others out; the socket file is made owner-only as well.
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The socket file outlives its process, so an address in use may mean a live game or a
    // leftover. A successful connect tells them apart, and only a leftover is removed and bound
    // again.
    if (bound != 0 && errno == EADDRINUSE) {
        int other = Connect(path);
        if (other >= 0) { // another game is listening
            close(other);
            close(fd);
            fd = -1;
            return false;
        }
        unlink(path.c_str()); // left by a game that did not end cleanly
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
        Log::Warn("Link hand-off: cannot listen (%s)", std::strerror(errno));
        close(fd);
        fd = -1;
        return false;
    }
    // Reset before the thread starts, since Serve leaves its loop as soon as it sees `stopping`
    // set.
    stopping = false;
    listening = true;
    worker = std::thread([this] { Serve(); });
    current = this;
    return true;
}

void LinkHandoff::Serve() {
    while (!stopping.load()) {
        pollfd wait{fd, POLLIN, 0};
        // Waking every 100 ms lets the loop notice `stopping`, which bounds how long the
        // destructor's join waits on an idle socket.
        if (poll(&wait, 1, 100) <= 0) continue;
        int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred who{};
        socklen_t size = sizeof who;
        // The kernel supplies the peer's user id, so it does not depend on anything the peer
        // sends.
        if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) != 0 || who.uid != getuid()) {
            close(peer);
            continue;
        }
        // The thread serves one peer at a time; a receive that stays silent for a second ends the
        // reading.
        timeval limit{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[MaxLink + 2];
        size_t fill = 0;
        // A link may arrive in several pieces, so reading goes on until a newline, a full buffer,
        // an error or the end of the stream.
        while (fill < sizeof buffer) {
            ssize_t n = recv(peer, buffer + fill, sizeof buffer - fill, 0);
            if (n <= 0) break;
            fill += static_cast<size_t>(n);
            if (std::memchr(buffer, '\n', fill) != nullptr) break;
        }
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', fill));
        // Without a newline the link stays empty and fails GameLink, so a cut-off link is not
        // accepted and gets no '+'.
        std::string link = end != nullptr ? std::string(buffer, static_cast<size_t>(end - buffer)) : std::string();
        if (GameLink(link)) {
            // There is one slot and the newest link wins: the exchange hands back a link not yet
            // delivered, which is deleted here.
            delete pending.exchange(new std::string(std::move(link)), std::memory_order_acq_rel);
            send(peer, "+", 1, MSG_NOSIGNAL);
        }
        close(peer);
    }
}

void LinkHandoff::Deliver(DeepLinks& links) {
    // The exchange empties the slot and takes ownership in one step, so a link is delivered once
    // even if Serve stores another meanwhile.
    std::unique_ptr<std::string> link(pending.exchange(nullptr, std::memory_order_acq_rel));
    if (link) links.Activate(*link);
}

LinkHandoff* LinkHandoff::Current() { return current.load(); }

LinkHandoff::~LinkHandoff() {
    LinkHandoff* self = this;
    // Clears `current` only if it still names this object. The local `self` is needed because a
    // failed exchange overwrites its first argument.
    current.compare_exchange_strong(self, nullptr);
    if (listening.load()) {
        stopping = true;
        // Joined before the descriptor is closed and `pending` is freed, because Serve uses both.
        worker.join();
        listening = false;
    }
    if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
    }
    delete pending.exchange(nullptr);
}

} // namespace Mavowing::Engine
