/*
 * Keeps rooms and match snapshots in Redis. A batch of changes becomes one guarded script call per
 * room, sent in a single pipeline on the writer connection; a call the script turns down as stale
 * is counted and logged, while a Redis error fails the batch. Reads use a second connection under
 * their own mutex, so they do not mix with the writes. The bulk reads and the read of one room
 * with its snapshot call Flush first, because changes may still be queued.
 */
#include "server/RedisStore.h"

#include <nlohmann/json.hpp>

#include "server/Log.h"

namespace Mavowing::Rooms {

namespace {

// KEYS: room, match, rooms set, epoch, aside. ARGV: number, epoch, seq, room op, room body,
// match op, match body, reason. Ops: "" nothing, "p" put, "d" delete, "a" set aside.
// Returns 1 when written, 0 when refused as stale.
constexpr const char* WriteScript = R"LUA(
local e = tonumber(ARGV[2])
local held = tonumber(redis.call('GET', KEYS[4]) or '0')
if e < held then return 0 end
local old = redis.call('HMGET', KEYS[1], 'epoch', 'seq')
local oe, os = tonumber(old[1]), tonumber(old[2])
if oe and e < oe then return 0 end
local rop = ARGV[4]
if rop == 'p' then
  local s = tonumber(ARGV[3])
  if oe and os and e == oe and s < os then return 0 end
  redis.call('HSET', KEYS[1], 'record', ARGV[5], 'seq', s, 'epoch', e)
  redis.call('SADD', KEYS[3], ARGV[1])
elseif rop == 'd' then
  redis.call('DEL', KEYS[1], KEYS[2])
  redis.call('SREM', KEYS[3], ARGV[1])
  -- The epoch outlives the room a day, so a late former owner cannot bring it back, then goes.
  redis.call('PEXPIRE', KEYS[4], 86400000)
elseif rop == 'a' then
  local r = redis.call('HGET', KEYS[1], 'record')
  if r then redis.call('RPUSH', KEYS[5], 'room ' .. ARGV[8] .. '\n' .. r) end
  local m = redis.call('GET', KEYS[2])
  if m then redis.call('RPUSH', KEYS[5], 'match ' .. ARGV[8] .. '\n' .. m) end
  redis.call('DEL', KEYS[1], KEYS[2])
  redis.call('SREM', KEYS[3], ARGV[1])
  redis.call('PEXPIRE', KEYS[4], 86400000)
end
local mop = ARGV[6]
if mop == 'p' then redis.call('SET', KEYS[2], ARGV[7])
elseif mop == 'd' then redis.call('DEL', KEYS[2]) end
return 1
)LUA";

// Gives the letters WriteScript compares against. None becomes the empty string, which matches no
// branch there, so that half of the write is left alone.
const char* OpText(QueuedStore::Op op) {
    switch (op) {
    case QueuedStore::Op::Put: return "p";
    case QueuedStore::Op::Delete: return "d";
    case QueuedStore::Op::SetAside: return "a";
    case QueuedStore::Op::None: break;
    }
    return "";
}

// The room's seq as its record says (the guard's second half); -1 when it cannot be read.
int64_t SeqOf(const std::string& record) {
    // Parsing with exceptions off turns broken JSON into a value that is not an object, so it ends
    // as -1. Under an equal epoch the script then refuses the put if the stored record has a seq
    // of 0 or more.
    const nlohmann::json j = nlohmann::json::parse(record, nullptr, false);
    if (!j.is_object()) return -1;
    auto it = j.find("seq");
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

} // namespace

RedisRoomStore::RedisRoomStore(Redis::Endpoint where, std::size_t limit, EpochOf e)
    : QueuedStore(where.Name(), limit), writer(where), reader(where), epochOf(std::move(e)) {
    // The writing thread calls this class's Write on writer, so it is started only once the
    // members are built.
    StartWriting();
}

// Stopped here rather than in the base destructor, because by then Write and writer would be gone.
RedisRoomStore::~RedisRoomStore() { StopWriting(); }

bool RedisRoomStore::Write(const Batch& batch, std::string& why) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(batch.size());
    for (const auto& [room, p] : batch) {
        const int64_t epoch = p.epoch;
        // Only a put is compared with the stored seq; deletes and set-asides are guarded by the
        // epoch alone, so 0 serves for them.
        const int64_t seq = p.room == Op::Put ? SeqOf(p.roomBody) : 0;
        // The "5" tells EVAL how many of the next strings are KEYS; the eight after them are ARGV
        // in the order the script reads them, so both lists must change together.
        commands.push_back({"EVAL", WriteScript, "5", writer.Key("room:" + room), writer.Key("match:" + room),
                            writer.Key("rooms"), writer.Key("epoch:" + room), writer.Key("aside:" + room), room,
                            std::to_string(epoch), std::to_string(seq), OpText(p.room), p.roomBody, OpText(p.match),
                            p.matchBody, p.reason});
    }
    std::vector<Redis::Reply> replies;
    if (!writer.Pipeline(commands, replies, why)) return false;
    // Each room's script ran on its own; one that Redis refused (out of memory, read-only) makes
    // the batch fail and be tried again whole, which is harmless: the writes are idempotent.
    auto it = batch.begin();
    // Replies come in the order of the commands, which is the batch's order, so the iterator names
    // the room each reply belongs to.
    for (const auto& r : replies) {
        if (Redis::IsError(r.get())) {
            why = Redis::Text(r.get());
            return false;
        }
        // A zero is a refusal, not a failure: the stale write is dropped and the batch still
        // counts as written.
        if (r->type == REDIS_REPLY_INTEGER && r->integer == 0) {
            // Logged at the first refusal and then at each thousandth (1, 1000, 2000), so a stream
            // of stale writes does not flood the log.
            if (refused.fetch_add(1) == 0 || refused.load() % 1000 == 0)
                Log::Event("store_write_stale", {{"room", it->first}, {"refused", std::to_string(refused.load())},
                                                 {"reason", "a newer owner or state holds the room"}});
        }
        ++it;
    }
    return true;
}

// Works in two steps: the set of room numbers, then one pipelined get per number. An error empties
// the output, so a caller never takes part of the list for the whole.
bool RedisRoomStore::Read(bool matches, std::vector<std::pair<std::string, std::string>>& out, std::string* error) {
    Flush();
    std::lock_guard lock(readMutex);
    out.clear();
    std::string why;
    auto fail = [&] {
        if (error) *error = reader.Where().Name() + ": " + why;
        out.clear();
        return false;
    };
    Redis::Reply numbers = reader.Command({"SMEMBERS", reader.Key("rooms")}, why);
    if (!numbers) return fail();
    if (numbers->type != REDIS_REPLY_ARRAY) {
        why = Redis::IsError(numbers.get()) ? Redis::Text(numbers.get()) : "not a set";
        return fail();
    }
    std::vector<std::vector<std::string>> gets;
    std::vector<std::string> rooms;
    for (std::size_t i = 0; i < numbers->elements; ++i) {
        rooms.push_back(Redis::Text(numbers->element[i]));
        if (matches) gets.push_back({"GET", reader.Key("match:" + rooms.back())});
        else gets.push_back({"HGET", reader.Key("room:" + rooms.back()), "record"});
    }
    std::vector<Redis::Reply> replies;
    if (!gets.empty() && !reader.Pipeline(gets, replies, why)) return fail();
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (Redis::IsError(replies[i].get())) {
            why = Redis::Text(replies[i].get());
            return fail();
        }
        // A nil reply is skipped rather than treated as an error: a room with no match running has
        // no match key.
        if (replies[i]->type == REDIS_REPLY_STRING) out.emplace_back(rooms[i], Redis::Text(replies[i].get()));
    }
    return true;
}

bool RedisRoomStore::Rooms(std::vector<std::pair<std::string, std::string>>& out, std::string* error) {
    return Read(false, out, error);
}

bool RedisRoomStore::Matches(std::vector<std::pair<std::string, std::string>>& out, std::string* error) {
    return Read(true, out, error);
}

bool RedisRoomStore::One(const std::string& room, std::string& record, std::string& snapshot, std::string* error) {
    Flush();
    std::lock_guard lock(readMutex);
    std::string why;
    std::vector<Redis::Reply> replies;
    if (!reader.Pipeline({{"HGET", reader.Key("room:" + room), "record"}, {"GET", reader.Key("match:" + room)}}, replies,
                         why) ||
        Redis::IsError(replies[0].get()) || Redis::IsError(replies[1].get())) {
        if (error) *error = reader.Where().Name() + ": " + (replies.empty() ? why : Redis::Text(replies[0].get()));
        return false;
    }
    record = Redis::Text(replies[0].get());
    snapshot = Redis::Text(replies[1].get());
    return true;
}

// Does not call Flush, unlike the other reads, so changes still queued may be absent from the
// answer.
bool RedisRoomStore::Room(const std::string& room, std::string& record, std::string* error) {
    std::lock_guard lock(readMutex);
    std::string why;
    Redis::Reply r = reader.Command({"HGET", reader.Key("room:" + room), "record"}, why);
    if (!r || Redis::IsError(r.get())) {
        if (error) *error = reader.Where().Name() + ": " + (r ? Redis::Text(r.get()) : why);
        return false;
    }
    record = Redis::Text(r.get());
    return true;
}

} // namespace Mavowing::Rooms
