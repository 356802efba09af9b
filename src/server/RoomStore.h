#pragma once
// Where rooms live between restarts. The room book writes each room's record when it changes and
// each running match's snapshot about once a second; at start it reads them all back. Writes are
// queued and done by the store's own thread, so neither a request nor a tick waits for the disk.
//
// A write that fails (a full disk, a read-only folder) is kept and retried with a growing pause;
// the store says so through its StoreHealth, which the service turns into /healthz, /metrics and
// the refusal of new rooms. Rooms that already run go on from memory meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Mavowing::Rooms {

// How the writes of a room store are going: any store reports here, whatever it writes to. A spell
// of failures is logged once when it begins (with its reason) and once when it ends.
class StoreHealth {
public:
    // A write (or a batch of them) could not be made; it is kept and will be tried again.
    void WriteFailed(const std::string& reason, std::size_t pending);
    // Writes go through again after a spell of failures.
    void WritesOk();
    // Writes that were given up for good (the service stopped before they could be made).
    void WritesLost(std::size_t count, const std::string& reason);
    // A write that found the queue full while writes were failing: it is given up, counted, and
    // the first of a spell is logged with its room.
    void WriteDropped(const std::string& room);

    bool Degraded() const { return degraded.load(); }
    uint64_t Failures() const { return failures.load(); }
    uint64_t Lost() const { return lost.load(); }
    uint64_t Spells() const { return spells.load(); }
    std::string Reason() const;

private:
    std::atomic<bool> degraded{false};
    std::atomic<uint64_t> failures{0}, lost{0}, spells{0};
    mutable std::mutex mutex;
    std::string reason;
    uint64_t spellFailures = 0, spellDropped = 0;
};

class RoomStore {
public:
    virtual ~RoomStore() = default;
    // Keeps the record of a room (replacing the last one).
    virtual void PutRoom(const std::string& room, std::string record) = 0;
    // Keeps the snapshot of the room's running match (replacing the last one).
    virtual void PutMatch(const std::string& room, std::string snapshot) = 0;
    // Forgets the room and its match.
    virtual void Remove(const std::string& room) = 0;
    // Forgets the room's match only.
    virtual void RemoveMatch(const std::string& room) = 0;
    // Moves a record that cannot be read (and the room's match) out of the way, into a table of
    // its own, so that an operator can look at it; it is never deleted.
    virtual void SetAside(const std::string& room, const std::string& reason) = 0;
    // Everything kept: (room, record) and (room, snapshot). False with a reason when the store
    // cannot be read; an empty list then means nothing.
    virtual bool Rooms(std::vector<std::pair<std::string, std::string>>& out, std::string* error) = 0;
    virtual bool Matches(std::vector<std::pair<std::string, std::string>>& out, std::string* error) = 0;
    // What is kept for one room: its record ("" when none) and its match's snapshot ("" when
    // none). False with a reason when the store cannot be read.
    virtual bool One(const std::string& room, std::string& record, std::string& snapshot, std::string* error);
    // Waits until every queued write is made. False when writes are failing (they stay queued).
    virtual bool Flush() = 0;
    // Writes queued and not yet made.
    virtual std::size_t Pending() const = 0;

    StoreHealth& Health() { return health; }
    const StoreHealth& Health() const { return health; }

protected:
    StoreHealth health;
};

// A store whose writes wait in a queue and are made by a thread of its own, in batches. The queue
// holds at most one entry per room (later writes replace earlier ones of the same kind), so nothing
// a player did is lost while writes fail; past `limit` rooms waiting, a write for one more room is
// dropped and counted. A batch that fails is kept and tried again after a pause that grows from
// 100 ms to 5 s. The SQLite and the Redis stores are both of this kind, so both share the
// degraded path: StoreHealth, /healthz, /metrics and the refusal of new rooms.
class QueuedStore : public RoomStore {
public:
    enum class Op : uint8_t { None, Put, Delete, SetAside };
    // What is still to be written for one room.
    struct Unwritten {
        Op room = Op::None, match = Op::None;
        std::string roomBody, matchBody, reason;
        int64_t epoch = 0; // the lease epoch the newest of these writes was asked for under
    };
    using Batch = std::map<std::string, Unwritten>;

    void PutRoom(const std::string& room, std::string record) override;
    void PutMatch(const std::string& room, std::string snapshot) override;
    void Remove(const std::string& room) override;
    void RemoveMatch(const std::string& room) override;
    void SetAside(const std::string& room, const std::string& reason) override;
    bool Flush() override;
    std::size_t Pending() const override;

protected:
    // name says where the writes go, in the log ("rooms.sqlite", "redis 10.0.0.5:6379").
    QueuedStore(std::string name, std::size_t limit);
    // Starts the writing thread (the derived store calls it once it is ready to write) and stops
    // it (its destructor calls it before tearing anything down; what cannot be written is lost).
    void StartWriting();
    void StopWriting();
    // Makes every write of the batch, or none of them; false with the reason.
    virtual bool Write(const Batch& batch, std::string& why) = 0;
    // The lease epoch a write for the room is asked for under (kept with it while it waits).
    virtual int64_t EpochNow(const std::string&) { return 0; }

private:
    template <class Change>
    void Queue(const std::string& room, Change&& change);
    void Run();

    const std::string name;
    const std::size_t limit;
    mutable std::mutex mutex;
    std::condition_variable wake, drained;
    Batch queue;
    std::size_t inFlight = 0;
    const Batch* writing = nullptr; // the batch being written (read-only meanwhile), or null
    uint64_t attempts = 0;
    bool busy = false, stopping = false, failing = false, retryNow = false;
    std::thread worker;
};

// A store that keeps everything in memory (tests, and a service run without a data folder).
std::unique_ptr<RoomStore> MemoryStore();
// SQLite in WAL mode at path; null with a reason (naming the file) when the database cannot be
// opened, or when it holds tables that are not the rooms' own form.
// limit: rooms whose writes may wait at once (see QueuedStore).
std::unique_ptr<RoomStore> SqliteStore(const std::string& path, std::string* error, std::size_t limit = 100000);

} // namespace Mavowing::Rooms
