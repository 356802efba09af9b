/*
 * Keeps this process's view of which rooms it may step in line with owner and epoch keys in Redis.
 * Requests reserve, take and look up rooms over one connection guarded by callMutex, while a
 * worker thread renews leases and passes on closures over a second one. Both sides meet in the
 * lease map, the queue of closures and the reachability state, all under mutex. No method holds
 * both mutexes at once, so a slow Redis call never blocks Owns. The Lua scripts make each check
 * and its write one atomic step across instances, and the epoch tells an old holding of a room
 * from a newer one.
 */
#include "server/RedisLeases.h"

#include <chrono>

#include "server/Log.h"

namespace Mavowing::Rooms {

namespace {

// KEYS: owner, epoch. ARGV: id, epoch held here, lease ms. Keeps a lease held here; reclaims it
// at the same epoch when it lapsed and nobody took the room meanwhile. 1 kept, 0 lost, 2 kept
// by a Redis that had lost the room altogether (restarted without its data): the owner's state
// is the only one left and must be written again.
constexpr const char* RenewScript = R"LUA(
local o = redis.call('GET', KEYS[1])
local raw = redis.call('GET', KEYS[2])
if not raw and not o then
  redis.call('SET', KEYS[2], ARGV[2])
  redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[3])
  return 2
end
local e = tonumber(raw or '0')
if e ~= tonumber(ARGV[2]) then return 0 end
if o == ARGV[1] then redis.call('PEXPIRE', KEYS[1], ARGV[3]) return 1 end
if o then return 0 end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[3])
return 1
)LUA";

// KEYS: owner, epoch, instance record of the last owner (or ""). ARGV: id, epoch held here (0
// none), lease ms. Returns {1, epoch} when the room is (now) held here, {0, owner} when another
// instance holds it. A take-over raises the epoch.
constexpr const char* TakeScript = R"LUA(
local o = redis.call('GET', KEYS[1])
local e = tonumber(redis.call('GET', KEYS[2]) or '0')
if o == ARGV[1] and e == tonumber(ARGV[2]) then
  redis.call('PEXPIRE', KEYS[1], ARGV[3])
  return {1, e}
end
if o and o ~= ARGV[1] then return {0, o} end
e = redis.call('INCR', KEYS[2])
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[3])
return {1, e}
)LUA";

// KEYS: room, rooms set, owner, epoch, address set. ARGV: number, id, lease ms, maxRooms, share
// (0 none). Returns {1, epoch} made, {0} number in use, {-1} full, {-2} the address's share.
constexpr const char* ReserveScript = R"LUA(
if redis.call('SISMEMBER', KEYS[2], ARGV[1]) == 1 or redis.call('EXISTS', KEYS[1]) == 1
   or redis.call('EXISTS', KEYS[3]) == 1 then return {0} end
if redis.call('SCARD', KEYS[2]) >= tonumber(ARGV[4]) then return {-1} end
local share = tonumber(ARGV[5])
if share > 0 then
  if redis.call('SCARD', KEYS[5]) >= share then return {-2} end
  redis.call('SADD', KEYS[5], ARGV[1])
end
redis.call('SADD', KEYS[2], ARGV[1])
local e = redis.call('INCR', KEYS[4])
redis.call('PERSIST', KEYS[4]) -- a closed room's epoch was left to expire; a live one never does
redis.call('SET', KEYS[3], ARGV[2], 'PX', ARGV[3])
return {1, e}
)LUA";

// KEYS: owner, address set. ARGV: id, number. The room closed: its lease and its place in the
// address's share go.
constexpr const char* ReleaseScript = R"LUA(
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) end
redis.call('SREM', KEYS[2], ARGV[2])
return 1
)LUA";

// KEYS: owner. ARGV: id. The instance stops: the lease goes, the room stays for the next owner.
constexpr const char* HandOnScript = R"LUA(
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) end
return 1
)LUA";

// KEYS: the room's join failures (hash score, at, until; ms of Redis's clock). Adds one failure
// that fades by half every five minutes; past five, a pause of 1 s doubling up to a minute.
constexpr const char* JoinFailedScript = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local f = redis.call('HMGET', KEYS[1], 'score', 'at', 'until')
local score, at, untilMs = tonumber(f[1]) or 0, tonumber(f[2]) or now, tonumber(f[3]) or 0
score = score * 2 ^ (-math.max(0, now - at) / 300000) + 1
if score > 5 then
  local over = math.min(score - 6, 16)
  untilMs = math.max(untilMs, now + math.min(60000, math.floor(1000 * 2 ^ over)))
end
redis.call('HSET', KEYS[1], 'score', tostring(score), 'at', now, 'until', untilMs)
redis.call('PEXPIRE', KEYS[1], 3600000)
return 1
)LUA";

// KEYS: the room's join failures. Returns the ms a join must still wait.
constexpr const char* JoinPauseScript = R"LUA(
local u = tonumber(redis.call('HGET', KEYS[1], 'until') or '0')
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
return math.max(0, u - now)
)LUA";

} // namespace

RedisLeases::RedisLeases(Redis::Endpoint where, Settings s) : settings(std::move(s)), renewer(where), caller(where) {}

// Without an explicit Stop(true) beforehand, the leases stay in Redis until their expiry, and
// closures still queued are not sent.
RedisLeases::~RedisLeases() { Stop(false); }

// The steady clock keeps lease deadlines unaffected by changes to the wall clock. Its values mean
// nothing outside this process, so they are never sent to Redis.
int64_t RedisLeases::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A second call while the thread exists does nothing. After Stop has joined it, Start can run a
// new one. The callbacks are read by that thread without a lock, so they must be set first.
void RedisLeases::Start() {
    std::lock_guard lock(mutex);
    if (worker.joinable()) return;
    stopping = false;
    worker = std::thread([this] { Run(); });
}

// Must not be called from the callbacks: they run on the worker, which cannot join itself.
void RedisLeases::Stop(bool release) {
    {
        // Set under the mutex so that the worker cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // The join comes before any use of renewer below: that connection has no lock of its own and
    // belongs to the worker while it runs.
    if (worker.joinable()) worker.join();
    if (!release) return;
    std::vector<std::vector<std::string>> commands;
    {
        std::lock_guard lock(mutex);
        // Rooms still open only lose their owner key, so another instance can take them. Marking
        // them not held makes Owns refuse them before Redis has been told.
        for (auto& [number, lease] : leases) {
            if (!lease.held) continue;
            commands.push_back({"EVAL", HandOnScript, "1", renewer.Key("owner:" + number), settings.instance});
            lease.held = false;
        }
        // Closures the worker had not yet delivered go out in the same batch, otherwise the rooms
        // would go on counting in their addresses' shares.
        for (const auto& [number, address] : releases)
            commands.push_back({"EVAL", ReleaseScript, "2", renewer.Key("owner:" + number),
                                renewer.Key("address:" + address), settings.instance, number});
        releases.clear();
    }
    commands.push_back({"DEL", renewer.Key("instance:" + settings.instance)});
    std::vector<Redis::Reply> replies;
    std::string why;
    if (!renewer.Pipeline(commands, replies, why))
        Log::Event("leases_not_released", {{"reason", why}, {"effect", "they lapse in a lease time"}}, true);
}

// The mutex is dropped during Renew, which takes it itself and waits on the network. A Release
// arriving meanwhile leaves renewNow set, so the wait returns at once and another round follows
// without the usual pause.
void RedisLeases::Run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        lock.unlock();
        Renew();
        lock.lock();
        wake.wait_for(lock, std::chrono::milliseconds(settings.renewMs), [this] { return stopping || renewNow; });
        renewNow = false;
    }
}

// Works in three steps: copy the held rooms and queued closures under the mutex, talk to Redis
// without it, then apply the replies under it again. Whatever changed in between has to be checked
// for in the last step.
void RedisLeases::Renew() {
    // Taken before anything is sent, because Redis starts counting the lease later than this. Sent
    // at 10000 with a 5000 ms lease, the room is held here until 15000 even if the reply comes at
    // 10200, so this side gives up no later than Redis does.
    const int64_t start = NowMs();
    std::vector<std::string> numbers;
    std::vector<int64_t> epochs;
    std::vector<std::pair<std::string, std::string>> released;
    {
        std::lock_guard lock(mutex);
        released.swap(releases);
        for (const auto& [number, lease] : leases) {
            if (!lease.held) continue;
            numbers.push_back(number);
            epochs.push_back(lease.epoch);
        }
    }
    const std::string ms = std::to_string(settings.leaseMs);
    std::vector<std::vector<std::string>> commands;
    commands.reserve(numbers.size() + 1);
    // This must stay the first command: its reply tells whether Redis accepts writes, and the room
    // replies are read from index 1 on.
    commands.push_back({"SET", renewer.Key("instance:" + settings.instance), settings.internalAddress, "PX", ms});
    for (std::size_t i = 0; i < numbers.size(); ++i)
        commands.push_back({"EVAL", RenewScript, "2", renewer.Key("owner:" + numbers[i]),
                            renewer.Key("epoch:" + numbers[i]), settings.instance, std::to_string(epochs[i]), ms});
    for (const auto& [number, address] : released) {
        // With no address there is no share to give back, so dropping the lease is enough.
        if (address.empty())
            commands.push_back({"EVAL", HandOnScript, "1", renewer.Key("owner:" + number), settings.instance});
        else
            commands.push_back({"EVAL", ReleaseScript, "2", renewer.Key("owner:" + number),
                                renewer.Key("address:" + address), settings.instance, number});
    }
    std::vector<Redis::Reply> replies;
    std::string why;
    // An error reply to the first command counts as not reached, just like a broken connection.
    // The front reply is read only after the pipeline succeeded.
    const bool reached = renewer.Pipeline(commands, replies, why) && !Redis::IsError(replies.front().get());
    std::vector<std::string> lost, forgotten;
    bool back = false;
    {
        std::lock_guard lock(mutex);
        // Returning early leaves each lease's deadline untouched. The unreachable flag is what
        // lets Owns go on past it, and the event is logged once per outage, not once per round.
        if (!reached) {
            // Kept for the next renewal that reaches Redis.
            releases.insert(releases.begin(), released.begin(), released.end());
            if (!unreachable)
                Log::Event("leases_unreachable", {{"reason", why.empty() ? Redis::Text(replies.front().get()) : why},
                                                  {"effect", "rooms held here go on; nobody can take them meanwhile"}},
                           true);
            unreachable = true;
            reachableSince = -1;
            return;
        }
        // The first success after the start also sets reachableSince, but back stays false then,
        // so onBack runs only after a real outage.
        if (unreachable || reachableSince < 0) {
            back = unreachable;
            unreachable = false;
            reachableSince = start;
        }
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            auto it = leases.find(numbers[i]);
            // The room may have been closed, or taken again at a higher epoch, while the commands
            // were under way. This reply speaks for the old epoch and must not extend or end the
            // new lease.
            if (it == leases.end() || !it->second.held || it->second.epoch != epochs[i]) continue;
            const redisReply* r = replies[i + 1].get();
            if (r->type == REDIS_REPLY_INTEGER && (r->integer == 1 || r->integer == 2)) {
                it->second.until = start + settings.leaseMs;
                if (r->integer == 2) forgotten.push_back(numbers[i]);
            } else if (r->type == REDIS_REPLY_INTEGER && r->integer == 0) {
                // The entry stays in the map, so EpochOf still gives the epoch the room was last
                // held under.
                it->second.held = false;
                lost.push_back(numbers[i]);
            }
            // An error reply (Redis out of memory) keeps the lease as it was: it runs out on time.
        }
    }
    if (back) Log::Event("leases_reachable", {{"rooms", std::to_string(numbers.size())}});
    // From here on the mutex is free, so callbacks may call Owns, Held or EpochOf without
    // deadlock. Lost rooms are reported before forgotten ones, and onBack comes last, when the
    // lease map is already up to date.
    for (const std::string& number : lost) {
        lostCount.fetch_add(1);
        Log::Event("room_lease_lost", {{"room", number}, {"effect", "another instance steps it now"}}, true);
        if (onLost) onLost(number);
    }
    if (!forgotten.empty()) {
        Log::Event("rooms_rewritten", {{"rooms", std::to_string(forgotten.size())},
                                       {"reason", "Redis had lost them; this instance's state is written again"}},
                   true);
        if (onForgotten) onForgotten(forgotten);
    }
    if (back && onBack) onBack();
}

// An empty address sends a share of 0, which makes the script skip both the limit and the address
// set. The epoch counter is raised here too, so a reused number starts above the epochs of its
// former room while that counter still exists.
RedisLeases::Reserved RedisLeases::Reserve(const std::string& number, int maxRooms, const std::string& address,
                                           int addressShare, std::string* why) {
    const int64_t start = NowMs();
    std::string error;
    Redis::Reply r;
    {
        std::lock_guard lock(callMutex);
        r = caller.Command({"EVAL", ReserveScript, "5", caller.Key("room:" + number), caller.Key("rooms"),
                            caller.Key("owner:" + number), caller.Key("epoch:" + number),
                            caller.Key("address:" + address), number, settings.instance,
                            std::to_string(settings.leaseMs), std::to_string(maxRooms),
                            std::to_string(address.empty() ? 0 : addressShare)},
                           error);
    }
    // The tests run in this order so that a null reply or an empty array is never read into. A
    // script error also lands here, with its text in why.
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 1 || r->element[0]->type != REDIS_REPLY_INTEGER) {
        if (why) *why = r ? Redis::Text(r.get()) : error;
        return Reserved::Unreachable;
    }
    // The negative codes and 0 leave the lease map as it was. Only 1 reaches the code below.
    switch (r->element[0]->integer) {
    case 0: return Reserved::Taken;
    case -1: return Reserved::Full;
    case -2: return Reserved::AddressFull;
    default: break;
    }
    std::lock_guard lock(mutex);
    // An entry left from an earlier loss of this room is reused, so all three fields are set
    // again.
    Lease& lease = leases[number];
    lease.epoch = r->elements > 1 ? r->element[1]->integer : 0;
    lease.until = start + settings.leaseMs;
    lease.held = true;
    return Reserved::Made;
}

// Take is decided in Redis, not from the local map. With epoch 7 stored and no owner key, the
// script raises it to 8, and this instance holds the room at 8.
RedisLeases::Took RedisLeases::Take(const std::string& number, std::string* owner, std::string* why) {
    const int64_t start = NowMs();
    int64_t mine = 0;
    {
        std::lock_guard lock(mutex);
        // A lease no longer held here sends 0, so even if Redis still names this instance as
        // owner, the room comes back under a raised epoch instead of the old one.
        if (auto it = leases.find(number); it != leases.end() && it->second.held) mine = it->second.epoch;
    }
    std::string error;
    Redis::Reply r;
    {
        std::lock_guard lock(callMutex);
        r = caller.Command({"EVAL", TakeScript, "2", caller.Key("owner:" + number), caller.Key("epoch:" + number),
                            settings.instance, std::to_string(mine), std::to_string(settings.leaseMs)},
                           error);
    }
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 2 || r->element[0]->type != REDIS_REPLY_INTEGER) {
        if (why) *why = r ? Redis::Text(r.get()) : error;
        return Took::Unreachable;
    }
    // The local entry is left alone here. If it still says held, the next renewal finds the other
    // owner and reports the loss through onLost.
    if (r->element[0]->integer == 0) {
        if (owner) *owner = Redis::Text(r->element[1]);
        return Took::Elsewhere;
    }
    std::lock_guard lock(mutex);
    Lease& lease = leases[number];
    lease.epoch = r->element[1]->integer;
    lease.until = start + settings.leaseMs;
    lease.held = true;
    if (owner) *owner = settings.instance;
    return Took::Ours;
}

void RedisLeases::Release(const std::string& number, const std::string& address) {
    {
        // The room's last writes carry their epoch with them (the store stamps them when asked).
        // Redis hears of it from the renewing thread at once: the book calls this under its lock.
        std::lock_guard lock(mutex);
        // Erased at once, so Owns is false and EpochOf is 0 before Redis hears of it. Until the
        // script has run there, the owner key keeps the number from being reserved again.
        leases.erase(number);
        releases.emplace_back(number, address);
        renewNow = true;
    }
    wake.notify_all();
}

// The script compares the stored end of the pause with Redis's own clock, so instances whose
// clocks differ get the same answer.
int64_t RedisLeases::JoinPause(const std::string& number) {
    std::string error;
    std::lock_guard lock(callMutex);
    Redis::Reply r = caller.Command({"EVAL", JoinPauseScript, "1", caller.Key("joins:" + number)}, error);
    return r && r->type == REDIS_REPLY_INTEGER ? r->integer : 0;
}

// Six failures at the same moment give a score of 6 and a pause of 1000 ms, the seventh 2000 ms.
// The twelfth would give 64000 ms and is cut to 60000. The reply is ignored, so a failure that
// cannot reach Redis is not counted.
void RedisLeases::JoinFailed(const std::string& number) {
    std::string error;
    std::lock_guard lock(callMutex);
    caller.Command({"EVAL", JoinFailedScript, "1", caller.Key("joins:" + number)}, error);
}

// Deleting the hash drops the score as well as the pause, so the next failure starts from zero.
void RedisLeases::JoinCleared(const std::string& number) {
    std::string error;
    std::lock_guard lock(callMutex);
    caller.Command({"DEL", caller.Key("joins:" + number)}, error);
}

bool RedisLeases::Owns(const std::string& number) const {
    std::lock_guard lock(mutex);
    auto it = leases.find(number);
    if (it == leases.end() || !it->second.held) return false;
    // The deadline is ignored only once a renewal has actually failed. If the worker merely
    // stalls, unreachable stays false and the room is given up on time: with until at 15000, 14999
    // is still owned and 15000 is not.
    return unreachable || NowMs() < it->second.until;
}

int64_t RedisLeases::EpochOf(const std::string& number) const {
    std::lock_guard lock(mutex);
    auto it = leases.find(number);
    return it == leases.end() ? 0 : it->second.epoch;
}

// Goes by the held flag alone, so a room past its deadline is still listed although Owns already
// refuses it.
std::vector<std::string> RedisLeases::Held() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [number, lease] : leases)
        if (lease.held) out.push_back(number);
    return out;
}

// Two separate reads, so the owner may change between them, and the answer is only a hint of where
// to ask. When the second read fails, id is already filled in although the result is false.
bool RedisLeases::OwnerOf(const std::string& number, std::string& id, std::string& address, std::string* why) {
    std::string error;
    std::lock_guard lock(callMutex);
    Redis::Reply o = caller.Command({"GET", caller.Key("owner:" + number)}, error);
    if (!o || o->type != REDIS_REPLY_STRING) {
        if (why) *why = o ? "no owner" : error;
        return false;
    }
    id = Redis::Text(o.get());
    Redis::Reply a = caller.Command({"GET", caller.Key("instance:" + id)}, error);
    if (!a || a->type != REDIS_REPLY_STRING) {
        if (why) *why = a ? "the owner has no record" : error;
        return false;
    }
    address = Redis::Text(a.get());
    return true;
}

int RedisLeases::Kept(const std::string& number) {
    std::string error;
    std::lock_guard lock(callMutex);
    Redis::Reply r = caller.Command({"SISMEMBER", caller.Key("rooms"), number}, error);
    if (!r || r->type != REDIS_REPLY_INTEGER) return -1;
    return r->integer ? 1 : 0;
}

std::vector<std::string> RedisLeases::Lapsed(std::string* why) {
    {
        std::lock_guard lock(mutex);
        // With the default 5000 and 1000 ms and Redis reachable since 10000, the list stays empty
        // until 16000. An early answer would offer rooms whose owners are alive but have not
        // renewed yet.
        if (unreachable || reachableSince < 0 || NowMs() - reachableSince < settings.leaseMs + settings.renewMs)
            return {};
    }
    std::string error;
    std::lock_guard lock(callMutex);
    Redis::Reply numbers = caller.Command({"SMEMBERS", caller.Key("rooms")}, error);
    if (!numbers || numbers->type != REDIS_REPLY_ARRAY) {
        if (why) *why = numbers ? Redis::Text(numbers.get()) : error;
        return {};
    }
    std::vector<std::vector<std::string>> checks;
    std::vector<std::string> rooms;
    // Replies come back in the order of the commands, so checks[i] and rooms[i] must be filled
    // together for the final loop to pair them.
    for (std::size_t i = 0; i < numbers->elements; ++i) {
        rooms.push_back(Redis::Text(numbers->element[i]));
        checks.push_back({"EXISTS", caller.Key("owner:" + rooms.back())});
    }
    std::vector<Redis::Reply> replies;
    // With no rooms kept there is nothing to send, and the empty replies give an empty result.
    if (!checks.empty() && !caller.Pipeline(checks, replies, error)) {
        if (why) *why = error;
        return {};
    }
    // An error reply does not count as lapsed. The list may be out of date by the time it is used,
    // which does no harm as Take checks the owner again inside Redis.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (replies[i]->type == REDIS_REPLY_INTEGER && replies[i]->integer == 0) out.push_back(rooms[i]);
    return out;
}

} // namespace Mavowing::Rooms
