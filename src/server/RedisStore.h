#pragma once
// The room store on Redis, shared by every instance of the service. Its keys, under the prefix:
//   room:<number>   hash: record (the room's JSON), seq, epoch (of the lease it was written under)
//   match:<number>  the running match's snapshot
//   rooms           set of the room numbers kept
//   epoch:<number>  the room's lease epoch, raised by every take-over (see RedisLeases)
//   aside:<number>  list of records set aside because they could not be read
// Every write goes through one script that refuses it when its epoch is below the room's lease
// epoch, or below the epoch the record was written under, or the same epoch with a lower seq: a
// former owner that was slow to notice its lease lapsed can never overwrite its successor.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "server/Redis.h"
#include "server/RoomStore.h"

namespace Mavowing::Rooms {

class RedisRoomStore final : public QueuedStore {
public:
    // The lease epoch this instance holds the room under (0 where leases are not kept).
    using EpochOf = std::function<int64_t(const std::string& room)>;
    RedisRoomStore(Redis::Endpoint where, std::size_t limit, EpochOf epochOf);
    ~RedisRoomStore() override;

    bool Rooms(std::vector<std::pair<std::string, std::string>>& out, std::string* error) override;
    bool Matches(std::vector<std::pair<std::string, std::string>>& out, std::string* error) override;
    bool One(const std::string& room, std::string& record, std::string& snapshot, std::string* error) override;
    // The record kept for one room ("" when there is none); false when Redis cannot be read.
    bool Room(const std::string& room, std::string& record, std::string* error);

    // Writes refused because a newer owner (or a later state) had written the room.
    uint64_t Refused() const { return refused.load(); }

private:
    bool Write(const Batch& batch, std::string& why) override;
    int64_t EpochNow(const std::string& room) override { return epochOf ? epochOf(room) : 0; }
    bool Read(bool matches, std::vector<std::pair<std::string, std::string>>& out, std::string* error);

    Redis::Connection writer; // the writing thread's
    std::mutex readMutex;
    Redis::Connection reader; // start-up reads and checks
    EpochOf epochOf;
    std::atomic<uint64_t> refused{0};
};

} // namespace Mavowing::Rooms
