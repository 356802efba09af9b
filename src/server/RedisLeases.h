#pragma once
// Which instance owns which room, when several share the rooms through Redis. Keys, under the
// store's prefix:
//   instance:<id>   the instance's internal address (host:port), kept while the instance lives
//   owner:<number>  the id of the instance that steps the room, a lease of `leaseMs`
//   epoch:<number>  raised by every take-over; the store's writes carry it (see RedisRoomStore)
//   rooms           the room numbers kept (shared with the store), counted for the total limit
//   address:<addr>  the rooms an address has made and that are still open (its share of maxRooms)
//
// The leases are renewed every `renewMs` by a thread and a connection of their own, so a backed-up
// write queue or a slow request never costs an owner its rooms. A renewal that finds another owner
// (or a raised epoch) gives the room up: the instance stops stepping it at once. An instance whose
// renewals stop coming back in time (a stalled process) stops stepping its rooms when the lease
// would have lapsed, since another instance may have taken them by then. While Redis cannot be
// reached at all, nobody can take a room over, so the owner goes on stepping its rooms from memory
// and reclaims their leases at the same epoch when Redis answers again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Redis.h"

namespace Mavowing::Rooms {

class RedisLeases {
public:
    struct Settings {
        std::string instance;        // this instance's id
        std::string internalAddress; // where the others reach it
        int leaseMs = 5000;
        int renewMs = 1000;
    };
    RedisLeases(Redis::Endpoint where, Settings settings);
    ~RedisLeases();

    // Starts renewing (and keeping this instance's record); Stop lets every lease go when release
    // is true (a clean shutdown hands the rooms on at once) or leaves them to lapse.
    void Start();
    void Stop(bool release);

    enum class Reserved { Made, Taken, Full, AddressFull, Unreachable };
    // Reserves a new room number for this instance, atomically across instances: Taken when the
    // number is in use, Full at maxRooms rooms in all, AddressFull when the address holds
    // addressShare rooms already (0: no share is kept). The room is then owned here.
    Reserved Reserve(const std::string& number, int maxRooms, const std::string& address, int addressShare,
                     std::string* why = nullptr);
    enum class Took { Ours, Elsewhere, Unreachable };
    // Takes a room whose lease lapsed (or keeps one held here); owner says who holds it otherwise.
    Took Take(const std::string& number, std::string* owner = nullptr, std::string* why = nullptr);
    // The room closed here: its lease and its place in its address's share go (told to Redis by
    // the renewing thread at once, so the caller never waits on Redis).
    void Release(const std::string& number, const std::string& address);

    // The failed-join back-off of a room, shared by the instances (the same rule as the book's:
    // five free tries, then a pause from 1 s doubling to a minute, failures fading by half every
    // five minutes). JoinPause is the ms still to wait (0 also when Redis cannot say).
    int64_t JoinPause(const std::string& number);
    void JoinFailed(const std::string& number);
    void JoinCleared(const std::string& number);

    // Whether this instance may step the room now (see above).
    bool Owns(const std::string& number) const;
    // The epoch the room is (or was last, until it closed here) held under; 0 when never.
    int64_t EpochOf(const std::string& number) const;
    // Rooms held here.
    std::vector<std::string> Held() const;

    // The owner of a room and its internal address; false when it has none or Redis cannot say.
    bool OwnerOf(const std::string& number, std::string& id, std::string& address, std::string* why = nullptr);
    // 1 when the room is kept in Redis, 0 when it is not, -1 when Redis cannot say.
    int Kept(const std::string& number);
    // Rooms kept in Redis whose lease has lapsed (their owner is gone). Empty until Redis has
    // answered this instance for a lease time and a renewal: after an outage of Redis (or this
    // instance's start) every lease looks lapsed until the owners have reclaimed theirs.
    std::vector<std::string> Lapsed(std::string* why = nullptr);

    // Called on the renewing thread when a room held here is found taken by another instance
    // (set before Start).
    void OnLost(std::function<void(const std::string&)> lost) { onLost = std::move(lost); }
    // Called on the renewing thread with rooms held here that Redis had lost altogether (it came
    // back without its data): their leases are kept at the same epoch and their state must be
    // written again (set before Start).
    void OnForgotten(std::function<void(const std::vector<std::string>&)> f) { onForgotten = std::move(f); }
    // Called on the renewing thread when Redis answers again after it could not (set before Start).
    void OnBack(std::function<void()> back) { onBack = std::move(back); }

    const Settings& Setup() const { return settings; }
    // Where the others reach this instance, when it is known only once it listens (before Start).
    void SetInternalAddress(std::string address) { settings.internalAddress = std::move(address); }
    uint64_t Lost() const { return lostCount.load(); }

private:
    struct Lease {
        int64_t epoch = 0;
        int64_t until = 0; // steady ms until which the last confirmed renewal holds it
        bool held = false;
    };
    void Run();
    void Renew();
    int64_t NowMs() const;

    Settings settings;
    Redis::Connection renewer;            // the renewing thread's
    mutable std::mutex callMutex;         // the requests' connection
    Redis::Connection caller;
    mutable std::mutex mutex;             // leases and times
    std::map<std::string, Lease> leases;
    bool unreachable = false;             // the last renewal could not reach Redis
    int64_t reachableSince = -1;          // steady ms of the first renewal that went through after it could not
    std::function<void(const std::string&)> onLost;
    std::function<void()> onBack;
    std::function<void(const std::vector<std::string>&)> onForgotten;
    std::atomic<uint64_t> lostCount{0};
    std::vector<std::pair<std::string, std::string>> releases; // (room, address) closed here, for Redis
    std::condition_variable wake;
    bool stopping = false, renewNow = false;
    std::thread worker;
};

} // namespace Mavowing::Rooms
