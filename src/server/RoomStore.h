#pragma once
// Where rooms live between restarts. The room book writes each room's record when it changes and
// each running match's snapshot about once a second; at start it reads them all back. Writes are
// queued and done by the store's own thread, so neither a request nor a tick waits for the disk.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Mavowing::Rooms {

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
    // Everything kept: (room, record) and (room, snapshot).
    virtual std::vector<std::pair<std::string, std::string>> Rooms() = 0;
    virtual std::vector<std::pair<std::string, std::string>> Matches() = 0;
    // Waits until every queued write is on disk.
    virtual void Flush() = 0;
};

// A store that keeps everything in memory (tests, and a service run without a data folder).
std::unique_ptr<RoomStore> MemoryStore();
// SQLite in WAL mode at path; null with a reason when the database cannot be opened.
std::unique_ptr<RoomStore> SqliteStore(const std::string& path, std::string* error);

} // namespace Mavowing::Rooms
