#pragma once
// Where rooms live between restarts. The room book writes each room's record when it changes and
// each running match's snapshot about once a second; at start it reads them all back. Writes are
// queued and done by the store's own thread, so neither a request nor a tick waits for the disk.
//
// A write that fails (a full disk, a read-only folder) is kept and retried with a growing pause;
// the store says so through its StoreHealth, which the service turns into /healthz, /metrics and
// the refusal of new rooms. Rooms that already run go on from memory meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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
    uint64_t spellFailures = 0;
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
    // Waits until every queued write is made. False when writes are failing (they stay queued).
    virtual bool Flush() = 0;
    // Writes queued and not yet made.
    virtual std::size_t Pending() const = 0;

    StoreHealth& Health() { return health; }
    const StoreHealth& Health() const { return health; }

protected:
    StoreHealth health;
};

// A store that keeps everything in memory (tests, and a service run without a data folder).
std::unique_ptr<RoomStore> MemoryStore();
// SQLite in WAL mode at path; null with a reason (naming the file) when the database cannot be
// opened, or when it holds tables that are not the rooms' own form.
std::unique_ptr<RoomStore> SqliteStore(const std::string& path, std::string* error);

} // namespace Mavowing::Rooms
