#pragma once
// The parts of an instance that make several instances one service: the book's view of the
// leases (RoomSharing), requests for a room owned elsewhere sent on to its owner, and match
// streams relayed to the owner. Every call to Redis or to another instance runs on threads of
// these parts, never on a network thread or the tick.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/net/HttpClient.h"
#include "engine/net/NetServer.h"
#include "server/RedisLeases.h"
#include "server/RoomBook.h"

namespace Mavowing::Rooms {

// The book's view of the leases, with the limits that hold across instances.
class LeaseSharing final : public RoomSharing {
public:
    LeaseSharing(RedisLeases& leases, int maxRooms, int addressShare)
        : leases(leases), maxRooms(maxRooms), addressShare(addressShare) {}
    Reserved Reserve(const std::string& number, const std::string& address) override;
    bool Steps(const std::string& number) const override { return leases.Owns(number); }
    void Closed(const std::string& number, const std::string& address) override { leases.Release(number, address); }
    int64_t JoinPause(const std::string& number) override { return leases.JoinPause(number); }
    void JoinFailed(const std::string& number) override { leases.JoinFailed(number); }
    void JoinCleared(const std::string& number) override { leases.JoinCleared(number); }

private:
    RedisLeases& leases;
    int maxRooms, addressShare;
};

// Where a room's requests go: its owner's internal address, or why they cannot.
struct OwnerLookup {
    enum class Kind { Here, Elsewhere, Moving, Missing, Unreachable } kind = Kind::Missing;
    std::string address; // of the owner, for Elsewhere
};
OwnerLookup FindOwner(RedisLeases& leases, const std::string& room);

// The first line of an internal request or relayed stream: the key and the game's address.
std::string InternalHello(const std::string& key, const std::string& remote);
// Reads it back; false when the key is not the instances' own.
bool ReadInternalHello(std::string_view text, const std::string& key, std::string& remote, std::string_view& rest);

// Requests for rooms this instance does not hold: found and sent on by a thread of its own, the
// answer given back to the game as the owner gave it.
class Forwarder {
public:
    // handleHere answers a request locally (the room is ours after all, or missing everywhere).
    using Local = std::function<void(std::string body, std::string remote, Engine::NetReply reply)>;
    Forwarder(RedisLeases& leases, std::string caFile, std::string key, Local local, std::size_t limit = 1024);
    ~Forwarder(); // Stop()
    // Answers what waits or is under way with the moving text and ends the thread; later
    // requests are refused. Called while the network server still runs, so those answers go out.
    void Stop();
    // False when too many wait already, or once stopped (the caller answers busy).
    bool Send(std::string body, std::string room, std::string remote, Engine::NetReply reply);
    uint64_t Forwarded() const { return forwarded.load(); }

private:
    struct Job {
        std::string body, room, remote;
        Engine::NetReply reply;
    };
    struct InFlight {
        std::shared_ptr<Engine::HttpCall> call;
        Engine::NetReply reply;
    };
    void Run();
    RedisLeases& leases;
    const std::string key;
    Local local;
    const std::size_t limit;
    Engine::HttpClient http;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    std::atomic<uint64_t> forwarded{0};
    std::thread worker;
};

// What the relayed streams of one instance share: the TLS context that checks owners against
// the instances' CA (and nothing else), and one thread that looks each relay's owner up in Redis
// and resolves its name before the relay connects. The relays themselves run on the network
// server's own I/O threads, so a relayed stream costs its connection to the owner, not a thread.
class RelayHub {
public:
    // Where a room's stream goes; called on the hub's thread (it may ask Redis).
    using Lookup = std::function<OwnerLookup(const std::string& room)>;
    // limit: relays waiting for their owner's lookup at once; more are closed to come back later.
    RelayHub(Engine::NetServer& server, const std::string& caFile, Lookup lookup, std::size_t limit = 4096);
    ~RelayHub();
    RelayHub(const RelayHub&) = delete;
    RelayHub& operator=(const RelayHub&) = delete;
    // False with the reason when the instances' CA could not be loaded.
    bool Ready(std::string* why) const;
    // The instance is stopping: a relay started from now on closes its game's stream at once.
    void Close();

    struct State;

private:
    friend class StreamRelay;
    std::shared_ptr<State> state;
    std::thread worker;
};

// One match stream relayed to the room's owner: the game's messages go on to it (after the
// instances' hello), its frames come back to the game as the newest state; when either side ends,
// so does the other, with the owner's close code (1001 when the owner cannot be reached or
// vanished). Every call returns at once and may come from any thread.
class StreamRelay {
public:
    // hello is the InternalHello the relay shows the owner; greeting the game's first message.
    StreamRelay(std::shared_ptr<Engine::NetPeer> game, RelayHub& hub, std::string room, std::string hello,
                std::string greeting);
    ~StreamRelay(); // Stop()
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;
    // Looks the owner up and connects.
    void Start();
    // A message from the game.
    void FromGame(std::string text);
    // The game's side closed, or the instance stops: the game is told 1001 (a no-op once it is
    // gone) and the owner's side is closed.
    void Stop();

    struct Link;

private:
    std::shared_ptr<Link> link; // the relay's state on the network threads
};

} // namespace Mavowing::Rooms
