/*
 * Runs the rooms of one instance: requests create, join and change them, match streams feed moves
 * in, and a tick steps the matches and sends their frames out. One mutex guards the rooms, the
 * stream table and the join failures; password hashing and the calls that reserve a number or read
 * a room to take over happen outside it, so state is looked up again once the lock is retaken. A
 * room goes from lobby to countdown to flight to result and back to the lobby. Changes players can
 * see raise the room's seq and are handed to the store, from which Load and Adopt rebuild rooms.
 */
#include "server/RoomBook.h"

#include <algorithm>
#include <cmath>
#include <future>

#include <nlohmann/json.hpp>

#include "server/Log.h"
#include "server/Secrets.h"

namespace Mavowing::Rooms {

using Flight::RoomAction;
using Flight::RoomData;
using Flight::RoomSeat;

namespace {

// Indexed by Phase. The record stores the phase as its number, so reordering either list would
// misread rooms already kept.
constexpr const char* Phases[] = {"lobby", "countdown", "flight", "result"};
enum Phase { Lobby = 0, Countdown = 1, Flight = 2, Result = 3 };
// BeginFlight picks from this list with RandomBelow(8), so that 8 must follow any change in its
// length.
constexpr const char* Countries[] = {"kr", "jp", "th", "fr", "gb", "us", "de", "br"};
constexpr int Protocol = 23;

// Refusals by the rules of the game go out as status 200 with a text to show; callers pass 400,
// 429 or 503 for unreadable requests, back-off and overload.
Answer Refuse(const char* text, const char* reason, int status = 200) {
    return {status, Flight::WriteRefusal(text), reason};
}

// U+FEFF counts as space here, so Check::Name trims it at the ends of a name, though it refuses it
// inside one.
bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Decodes valid UTF-8 into code points; false for anything else.
bool Decode(std::string_view s, std::vector<char32_t>& out, std::vector<std::size_t>& offsets) {
    // Both outputs mean something only when true is returned; a failure part way leaves them half
    // filled.
    out.clear();
    offsets.clear();
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length. For EA B0 80, 0xEA >> 4 is 14, so n is 3; the
        // payload bits 0x0A, 0x30 and 0x00 then join to U+AC00. A continuation byte in the lead
        // place gives 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by n, the smallest code point that needs that many bytes. C0 80 decodes to 0
        // with n of 2, below 0x80, so the overlong form is refused.
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        offsets.push_back(i);
        i += n;
    }
    // One more offset than code points, so that offsets[last] is valid when a name runs to the end
    // of the text.
    offsets.push_back(s.size());
    return true;
}

} // namespace

namespace Check {

// Counts code points, not bytes, so a Korean syllable of three bytes counts as one; -1 means the
// text is not valid UTF-8.
int CodePoints(std::string_view text) {
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;
    return Decode(text, cps, offsets) ? static_cast<int>(cps.size()) : -1;
}

// Sets trimmed only on success and refusal only on failure.
bool Name(std::string_view raw, std::string& trimmed, const char*& refusal) {
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;
    if (!Decode(raw, cps, offsets)) {
        refusal = Texts::BadName;
        return false;
    }
    std::size_t first = 0, last = cps.size();
    while (first < last && IsSpace(cps[first])) ++first;
    while (last > first && IsSpace(cps[last - 1])) --last;
    if (first == last) {
        refusal = Texts::NoName;
        return false;
    }
    // The limit applies after trimming: eight letters with two spaces on each side are twelve code
    // points and still pass.
    if (last - first > 8) {
        refusal = Texts::LongName;
        return false;
    }
    for (std::size_t i = first; i < last; ++i) {
        char32_t c = cps[i];
        // Control characters, and the marks that reorder or hide text.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) {
            refusal = Texts::BadName;
            return false;
        }
    }
    trimmed.assign(raw.substr(offsets[first], offsets[last] - offsets[first]));
    return true;
}

bool Flag(std::string_view flag) {
    for (const char* c : Countries)
        if (flag == c) return true;
    return false;
}

// Accepts 100000 to 999999. The size is tested first, so room[0] is never read from an empty view.
bool RoomNumber(std::string_view room) {
    if (room.size() != 6 || room[0] < '1' || room[0] > '9') return false;
    return std::all_of(room.begin(), room.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the shape alone; Join compares the key with the room's own.
bool InviteKey(std::string_view key) {
    if (key.size() != 32) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

} // namespace Check

// A seat keeps its index for as long as it is taken, and that index is also its port and its
// number in the match. When taken is false the other fields mean nothing.
struct RoomBook::Seat {
    bool taken = false;
    int color = 0;
    std::string name, flag;
    bool ready = false;
    bool left = false;          // left during a match: shown empty until the room is back in the lobby
    bool computer = false;      // a computer pilot the service flies for this match
    std::string tokenHash;      // SHA-256 of the seat token; the token itself is never kept
    int64_t seen = 0;           // steady ms of the seat's last request or stream message
    uint64_t peer = 0;          // the seat's open match stream, 0 none
};

// Other players see a room through StateFor and the store sees it through Record, so a new field
// that must outlast a restart has to be added to Record and FromRecord too.
struct RoomBook::Room {
    std::string number, invite, passwordHash, startKey;
    std::string creator;        // the address that made the room ("" for rooms brought back at start)
    int phase = Lobby;
    // round and startKey change together at each start, and Greet checks both. host is -1 when
    // nobody can be host, champion -1 until a match has ended.
    int round = 0, seq = 1, host = 0, champion = -1;
    int64_t countdownEnd = 0;   // steady ms the countdown ends
    int64_t active = 0;         // steady ms of the last request from anyone
    std::array<Seat, 8> seats{};
    std::vector<int> order;     // taken seat numbers in the order they were taken
    // Set by BeginFlight and kept through the result phase, until "again" resets it.
    std::unique_ptr<Match> match;
};

RoomBook::RoomBook(const Config& c, RoomStore& s) : config(c), store(s) { frameText.reserve(16384); }
RoomBook::~RoomBook() = default;

// The caller holds the mutex, and the pointer is good only until the lock is released or the room
// is dropped.
RoomBook::Room* RoomBook::Find(const std::string& number) {
    auto it = rooms.find(number);
    return it == rooms.end() ? nullptr : it->second.get();
}

// Returns -1 when no seat matches. A seat that has left still matches its token, so callers test
// left themselves. The length limit keeps oversized input from being hashed.
int RoomBook::SeatOf(const Room& room, std::string_view token) const {
    if (token.empty() || token.size() > 128) return -1;
    const std::string hash = Secrets::HashToken(token);
    int found = -1;
    // Every seat is compared, so the time taken does not tell which one matched.
    for (int i = 0; i < 8; ++i)
        if (room.seats[i].taken && Secrets::SameSecret(room.seats[i].tokenHash, hash)) found = i;
    return found;
}

// Needs two players present and each of them ready except the host, whose start request stands for
// it. With host 0 not ready and seat 3 ready it is true; a lone host gives false.
bool RoomBook::CanStart(const Room& room) const {
    if (room.phase != Lobby) return false;
    int present = 0;
    for (int i = 0; i < 8; ++i) {
        const Seat& s = room.seats[i];
        if (!s.taken || s.left) continue;
        ++present;
        if (i != room.host && !s.ready) return false;
    }
    return present >= 2 && room.host >= 0 && room.seats[room.host].taken;
}

// The seq rises before the record is written, so the stored copy carries the new number and a
// later state can be told from an earlier one.
void RoomBook::Changed(Room& room) {
    room.seq += 1;
    Save(room);
}

void RoomBook::Save(const Room& room) { store.PutRoom(room.number, Record(room)); }

// The token is handed back to the game that holds it; the room itself has only the hash. The
// caller holds the mutex.
Answer RoomBook::StateFor(const Room& room, int seat, const std::string& token) const {
    RoomData d;
    d.room = room.number;
    d.token = token;
    d.invite = room.invite;
    d.phase = Phases[room.phase];
    d.me = seat;
    d.round = room.round;
    d.seq = room.seq;
    // InRoom puts the real time left here while a countdown runs.
    d.ms = 0;
    d.champion = room.champion;
    d.host = room.host;
    d.canStart = CanStart(room);
    d.startKey = room.startKey;
    // Seats are listed in the order they were taken, not by index.
    for (int i : room.order) {
        const Seat& s = room.seats[i];
        RoomSeat rs;
        rs.seat = i;
        rs.color = s.color;
        rs.port = i;
        rs.name = s.name;
        rs.flag = s.flag;
        rs.ready = s.ready;
        rs.alive = room.match ? room.match->Alive(i) : !s.left;
        rs.left = s.left;
        d.seats.push_back(std::move(rs));
    }
    return {200, Flight::Write(d), {}};
}

Answer RoomBook::HandleText(std::string_view body, int64_t nowMs, const std::string& remote) {
    auto action = Flight::ReadRoomAction(body);
    if (!action) return Refuse(Texts::BadRequest, "unreadable", 400);
    return Handle(*action, nowMs, remote);
}

// Waits for the callback form to answer. The promise lives on this stack frame and takes one
// value, so done must be called exactly once: never would block here, twice would throw.
Answer RoomBook::Handle(const RoomAction& a, int64_t now, const std::string& remote) {
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    Handle(a, remote, now, [&promise](Answer x) { promise.set_value(std::move(x)); });
    return answer.get();
}

void RoomBook::HandleText(std::string_view body, const std::string& remote, int64_t nowMs, Done done) {
    auto action = Flight::ReadRoomAction(body);
    if (!action) return done(Refuse(Texts::BadRequest, "unreadable", 400));
    Handle(*action, remote, nowMs, std::move(done));
}

// Each path ends in one call of done. Requests from inside a room are answered before this
// returns; create and join may answer later from a pool thread.
void RoomBook::Handle(const RoomAction& a, const std::string& remote, int64_t now, Done done) {
    if (a.protocol != Protocol) return done(Refuse(Texts::OldGame, "protocol"));
    if (a.op == "create") return Create(a, remote, now, std::move(done));
    if (a.op == "join") return Join(a, remote, now, std::move(done));
    if (a.op == "status" || a.op == "ready" || a.op == "start" || a.op == "again" || a.op == "leave")
        return done(InRoom(a, now));
    done(Refuse(Texts::BadRequest, "op", 400));
}

// Without a pool the job runs on the calling thread. If the pool will not take the job, it never
// runs, so done is called here; callers therefore keep their own copy of done instead of moving it
// into the job.
void RoomBook::Slow(std::function<void()> job, const Done& done) {
    if (!pool) return job();
    if (!pool->Submit(std::move(job))) done(Refuse(Texts::Busy, "hash_queue", 503));
}

namespace {

// The password's checks common to create and join.
const char* PasswordRefusal(const std::string& password) {
    int n = Check::CodePoints(password);
    if (n < 0) return Texts::WrongPassword;
    if (n > 32) return Texts::LongPassword;
    // all_of is true for an empty string, so an empty password is refused here as well as one made
    // of blanks.
    if (std::all_of(password.begin(), password.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        return Texts::NoPassword;
    return nullptr;
}

constexpr int FreeTries = 5;                  // failed joins before any pause
constexpr double HalfLifeMs = 5 * 60 * 1000;  // a failure weighs half as much after this
constexpr int64_t FirstPauseMs = 1000;
constexpr int64_t LongestPauseMs = 60 * 1000;

} // namespace

// Milliseconds until key may try again, 0 when it is unknown or its pause is over. The caller
// holds the mutex.
int64_t RoomBook::Barred(const std::string& key, int64_t now) const {
    auto it = failures.find(key);
    return it == failures.end() ? 0 : std::max<int64_t>(0, it->second.until - now);
}

// Keeps a score per key that halves every five minutes and grows by one per failure; beyond
// FreeTries it sets a pause that doubles with each further failure. The caller holds the mutex.
void RoomBook::Failed(const std::string& key, int64_t now) {
    // The sweep walks the whole map, so it is left until the map has grown large.
    if (failures.size() > 50000) {
        // Entries whose failures have faded and whose pause is over hold nothing worth keeping.
        for (auto it = failures.begin(); it != failures.end();) {
            // A single failure weighs exactly 0.5 after five minutes and stays; after ten it
            // weighs 0.25 and can go, provided no pause is still running.
            const double left = it->second.score * std::exp2(-static_cast<double>(now - it->second.at) / HalfLifeMs);
            if (left < 0.5 && it->second.until <= now) it = failures.erase(it);
            else ++it;
        }
    }
    Failures& f = failures[key];
    // now was taken when the request came in, before its hashing, so a slower request can bring an
    // earlier time than f.at. Without the clamp to 0 the exponent would turn positive and the
    // score would grow.
    f.score = f.score * std::exp2(-static_cast<double>(std::max<int64_t>(0, now - f.at)) / HalfLifeMs) + 1.0;
    f.at = now;
    if (f.score > FreeTries) {
        // For failures in quick succession the sixth gives a score of 6, over of 0 and a pause of
        // 1 s; the seventh gives 2 s, and the twelfth would give 64 s but is held to 60 s. The cap
        // of 16 keeps the power small before it becomes an integer.
        const double over = std::min(f.score - FreeTries - 1.0, 16.0);
        const int64_t pause = std::min<int64_t>(LongestPauseMs, static_cast<int64_t>(FirstPauseMs * std::exp2(over)));
        // A pause already set is never shortened by a later, smaller one.
        f.until = std::max(f.until, now + pause);
    }
}

// Made on first use from a random password at the configured cost, so checking against it takes
// the work of checking a real room's hash. call_once makes other threads wait until it is ready.
const std::string& RoomBook::MissingRoomHash() {
    std::call_once(missingOnce, [this] { missingHash = Secrets::HashPassword(Secrets::RandomKey(16), config.passwordCost); });
    return missingHash;
}

// Never below one: with 2 rooms and a share of 0.29 the floor of 0.58 is 0, which would keep every
// address from making a room.
int RoomBook::RoomShare() const {
    // A share of 0.29 of 100 rooms is 29 rooms, not the 28 that its product in floating point gives.
    return std::max(1, static_cast<int>(std::floor(config.maxRooms * config.maxRoomShare + 1e-9)));
}

int RoomBook::RoomsOf(const std::string& remote) const {
    auto it = roomsByAddress.find(remote);
    return it == roomsByAddress.end() ? 0 : it->second;
}

// The cheap checks come first, so a request that is bound to fail costs no hashing. The limits
// tested here are tested again in MadeRoom, because the lock is released while the hash runs.
void RoomBook::Create(const RoomAction& a, const std::string& remote, int64_t now, Done done) {
    std::string name;
    const char* refusal = nullptr;
    if (!Check::Name(a.name, name, refusal)) return done(Refuse(refusal, "name"));
    if (!Check::Flag(a.flag)) return done(Refuse(Texts::BadFlag, "flag"));
    if (const char* r = PasswordRefusal(a.password)) return done(Refuse(r, "password"));
    // While rooms cannot be kept, no new one is taken: it would be lost at the next restart.
    if (store.Health().Degraded()) return done(Refuse(Texts::Busy, "store", 503));
    {
        std::lock_guard lock(mutex);
        if (static_cast<int>(rooms.size()) >= config.maxRooms) return done(Refuse(Texts::Busy, "rooms", 503));
        if (!remote.empty() && RoomsOf(remote) >= RoomShare()) return done(Refuse(Texts::Busy, "address_rooms", 503));
    }
    // The slow hash runs on the pool, outside the lock, so other rooms are not held up by it.
    Slow([this, a, name, remote, now, done] { done(MadeRoom(a, name, remote, Secrets::HashPassword(a.password, config.passwordCost), now)); },
         done);
}

// Runs once the password is hashed. With sharing, the number is reserved before the lock is taken;
// from then on each refusal has to give it back.
Answer RoomBook::MadeRoom(const RoomAction& a, const std::string& name, const std::string& remote, std::string hash,
                          int64_t now) {
    // The plain token goes into the answer at the end and is not kept; the seat gets its hash.
    std::string token = Secrets::NewToken();
    std::string number;
    if (sharing) {
        // The number, the total and the address's share are settled across the instances, before
        // the book's lock (it is a round trip to the shared store).
        for (int tries = 0; number.empty(); ++tries) {
            // The continue for a taken number goes to the for loop, not the switch. Tries 0 to 15
            // draw again and try 16 gives up, so at most 17 numbers are drawn.
            std::string n = Secrets::NewRoomNumber();
            switch (sharing->Reserve(n, remote)) {
            case RoomSharing::Reserved::Made: number = n; break;
            case RoomSharing::Reserved::Taken:
                if (tries < 16) continue;
                return Refuse(Texts::Busy, "rooms", 503);
            case RoomSharing::Reserved::Full: return Refuse(Texts::Busy, "rooms", 503);
            case RoomSharing::Reserved::AddressFull: return Refuse(Texts::Busy, "address_rooms", 503);
            case RoomSharing::Reserved::Unreachable: return Refuse(Texts::Busy, "store", 503);
            }
        }
    }
    std::lock_guard lock(mutex);
    // Hands the reserved number back; otherwise it would go on counting against the shared limits
    // with no room behind it.
    auto refuse = [&](const char* why) {
        if (sharing) sharing->Closed(number, remote);
        return Refuse(Texts::Busy, why, 503);
    };
    // Other rooms may have been made while this one's password was hashed.
    if (static_cast<int>(rooms.size()) >= config.maxRooms) return refuse("rooms");
    if (!remote.empty() && RoomsOf(remote) >= RoomShare()) return refuse("address_rooms");
    // Empty only without sharing. The number is drawn under the lock, so nobody can take it before
    // the emplace below.
    if (number.empty()) {
        do number = Secrets::NewRoomNumber();
        while (rooms.count(number));
    }
    auto room = std::make_unique<Room>();
    room->number = number;
    room->creator = remote;
    room->invite = Secrets::NewInviteKey();
    room->passwordHash = std::move(hash);
    room->startKey = Secrets::RandomKey(16);
    room->active = now;
    Seat& s = room->seats[0];
    s.taken = true;
    s.color = a.color;
    s.name = name;
    s.flag = a.flag;
    s.tokenHash = Secrets::HashToken(token);
    s.seen = now;
    room->order.push_back(0);
    room->host = 0;
    // Moving the unique_ptr into the map does not move the Room, so this reference stays good.
    Room& r = *room;
    rooms.emplace(number, std::move(room));
    // Drop and Forget take this one off again through room->creator, so the count and the creator
    // must be set together.
    if (!remote.empty()) roomsByAddress[remote] += 1;
    Save(r);
    Log::Event("room_created", {{"room", number}});
    return StateFor(r, 0, token);
}

// Reads the password hash and the back-off under the lock, lets go to check the password through
// Slow, then takes a seat in TookSeat. A valid invite does not replace the password: both are
// checked when an invite is given.
void RoomBook::Join(const RoomAction& a, const std::string& remote, int64_t now, Done done) {
    std::string name;
    const char* refusal = nullptr;
    if (!Check::RoomNumber(a.room)) return done(Refuse(Texts::BadRoom, "room"));
    if (!Check::Name(a.name, name, refusal)) return done(Refuse(refusal, "name"));
    if (!Check::Flag(a.flag)) return done(Refuse(Texts::BadFlag, "flag"));
    if (const char* r = PasswordRefusal(a.password)) return done(Refuse(r, "password"));
    if (!a.invite.empty() && !Check::InviteKey(a.invite)) return done(Refuse(Texts::BadInvite, "invite"));

    // The prefixes keep addresses and room numbers apart in the one failures map.
    const std::string byAddress = "a:" + remote, byRoom = "r:" + a.room;
    std::string hash;
    bool missing = false;
    {
        std::lock_guard lock(mutex);
        if (Barred(byAddress, now) > 0) return done(Refuse(Texts::TryLater, "join_backoff", 429));
        Room* room = Find(a.room);
        if (!room) missing = true;
        else {
            if (Barred(byRoom, now) > 0) return done(Refuse(Texts::TryLater, "join_backoff", 429));
            if (!a.invite.empty() && !Secrets::SameSecret(a.invite, room->invite)) {
                Failed(byAddress, now);
                Failed(byRoom, now);
                return done(Refuse(Texts::BadInvite, "invite"));
            }
            // Copied, because the room may be gone by the time the password is checked.
            hash = room->passwordHash;
        }
    }
    // A missing room is answered after the same hashing as a wrong password and counts against
    // the address the same way, so the time an answer takes does not tell which numbers hold
    // rooms and trying numbers costs a guesser as much as trying passwords.
    if (missing) hash = MissingRoomHash();
    // Everything is captured by value: the job may run after the caller's request and address have
    // gone.
    Slow([this, a, name, now, done, hash, missing, byAddress, byRoom] {
        // Shared rooms keep their back-off in the shared store, asked here on the pool's thread
        // (for a missing room too, so that it costs the same).
        if (sharing && sharing->JoinPause(a.room) > 0 && !missing)
            return done(Refuse(Texts::TryLater, "join_backoff", 429));
        // Computed for a missing room too, although its result is then ignored.
        const bool right = Secrets::CheckPassword(a.password, hash);
        if (missing || !right) {
            {
                std::lock_guard lock(mutex);
                Failed(byAddress, now);
                if (!missing) Failed(byRoom, now);
            }
            done(missing ? Refuse(Texts::NoRoom, "room") : Refuse(Texts::WrongPassword, "password"));
            // Counted after the answer has gone, so the answer takes no longer for it.
            if (sharing && !missing) sharing->JoinFailed(a.room);
            return;
        }
        {
            std::lock_guard lock(mutex);
            // The right password clears the address's failures as a whole, including those from
            // other rooms.
            failures.erase(byAddress);
            failures.erase(byRoom);
        }
        if (sharing) sharing->JoinCleared(a.room);
        done(TookSeat(a, name, now));
    },
         done);
}

// The room was last seen before the password check, so it is looked up afresh: since then it may
// have closed, started or filled up.
Answer RoomBook::TookSeat(const RoomAction& a, const std::string& name, int64_t now) {
    std::string token = Secrets::NewToken();
    std::lock_guard lock(mutex);
    Room* room = Find(a.room);
    if (!room) return Refuse(Texts::NoRoom, "room");
    if (room->phase != Lobby) return Refuse(Texts::Playing, "phase");
    int free = -1;
    unsigned colors = 0;
    // Goes on past the first free seat, because the name and the colours have to be compared with
    // all taken ones.
    for (int i = 0; i < 8; ++i) {
        const Seat& s = room->seats[i];
        if (!s.taken) {
            if (free < 0) free = i;
            continue;
        }
        if (s.name == name) return Refuse(Texts::NameTaken, "name_taken");
        // One bit per colour in use. With colours 0 and 2 taken the mask is 5, so a player who
        // asks for 2 gets 1.
        colors |= 1u << s.color;
    }
    if (free < 0) return Refuse(Texts::RoomFull, "full");
    Seat& s = room->seats[free];
    s = Seat{};
    s.taken = true;
    // The colour asked for, unless someone has it already; then the first one nobody has.
    s.color = a.color;
    if (colors & (1u << s.color))
        for (int c = 0; c < 8; ++c)
            if (!(colors & (1u << c))) {
                s.color = c;
                break;
            }
    s.name = name;
    s.flag = a.flag;
    s.tokenHash = Secrets::HashToken(token);
    s.seen = now;
    room->order.push_back(free);
    room->active = now;
    // A room read back from the store can have no host; the next player to join then becomes it.
    if (room->host < 0) room->host = free;
    Changed(*room);
    return StateFor(*room, free, token);
}

// Holds the lock for the whole request, so the check of the seat, the change and the answer all
// see the same state.
Answer RoomBook::InRoom(const RoomAction& a, int64_t now) {
    std::lock_guard lock(mutex);
    Room* room = Check::RoomNumber(a.room) ? Find(a.room) : nullptr;
    int seat = room ? SeatOf(*room, a.token) : -1;
    // A repeated leave gets an empty refusal instead of an error text, since the seat is already
    // gone as the game wanted.
    if (seat < 0 || room->seats[seat].left) {
        if (a.op == "leave") return Refuse("", "leave_unknown");
        return Refuse(Texts::SeatGone, "seat_gone");
    }
    Seat& s = room->seats[seat];
    // Any request from the seat, even a plain status, puts off both the seat's timeout and the
    // room's expiry.
    s.seen = now;
    room->active = now;

    if (a.op == "leave") {
        // This may drop the room, so neither room nor s may be used after it; hence the return at
        // once.
        LeaveSeat(*room, seat, streams);
        return Refuse("", "");
    }
    if (a.op == "ready") {
        if (room->phase != Lobby) return Refuse(Texts::NotNow, "phase");
        // Setting the same value again raises no seq and writes nothing.
        if (s.ready != a.ready) {
            s.ready = a.ready;
            Changed(*room);
        }
    } else if (a.op == "start") {
        if (seat != room->host) return Refuse(Texts::NotHost, "not_host");
        if (!CanStart(*room)) return Refuse(Texts::CannotStart, "cannot_start");
        room->phase = Countdown;
        room->countdownEnd = now + config.countdownMs;
        // With a new round and a new key, Greet turns away streams that still belong to the round
        // before.
        room->round += 1;
        room->startKey = Secrets::RandomKey(16);
        room->champion = -1;
        Changed(*room);
    } else if (a.op == "again") {
        // Any player in the room may ask for this, not just the host.
        if (room->phase != Result) return Refuse(Texts::NotNow, "phase");
        room->phase = Lobby;
        room->match.reset();
        store.RemoveMatch(room->number);
        // Seats that left during the match are freed now.
        std::vector<int> kept;
        for (int i : room->order) {
            Seat& x = room->seats[i];
            // Seats of computer pilots are freed as well. Rebuilding the order from those who stay
            // keeps their sequence.
            if (x.left || x.computer) x = Seat{};
            else {
                x.ready = false;
                kept.push_back(i);
            }
        }
        room->order = kept;
        Changed(*room);
    }
    Answer answer = StateFor(*room, seat, a.token);
    if (room->phase == Countdown) {
        // The time left goes into the answer as it is when sent.
        auto d = Flight::ReadRoomData(answer.body);
        if (d) {
            // With countdownEnd at 13000 and now at 10500 the answer says 2500. It is 0 when the
            // end has passed but the tick has not yet begun the flight.
            d->ms = static_cast<int>(std::max<int64_t>(0, room->countdownEnd - now));
            answer.body = Flight::Write(*d);
        }
    }
    return answer;
}

// Takes one player out, passes the host on, and drops the room when no player is left, so callers
// must not use the room afterwards without checking. The caller holds the mutex; out may be null.
void RoomBook::LeaveSeat(Room& room, int seat, Outbox* out) {
    Seat& s = room.seats[seat];
    if (s.peer && out) out->Close(s.peer, 1000, "left");
    if (s.peer) peers.erase(s.peer);
    s.peer = 0;
    // Before a match the seat is free at once. During flight or result it stays in place, marked
    // left, because the match still knows the pilot by that index.
    if (room.phase == Lobby || room.phase == Countdown) {
        s = Seat{};
        room.order.erase(std::remove(room.order.begin(), room.order.end(), seat), room.order.end());
    } else {
        s.left = true;
        s.ready = false;
        if (room.match) room.match->Retire(seat);
    }
    if (room.host == seat) {
        // The player who has been here longest takes over; computer pilots are passed over.
        room.host = -1;
        for (int i : room.order)
            if (!room.seats[i].left && !room.seats[i].computer) {
                room.host = i;
                break;
            }
    }
    int present = 0; // players still here; computer pilots do not keep a room open
    for (int i : room.order)
        if (!room.seats[i].left && !room.seats[i].computer) ++present;
    // Falls back to the lobby when a countdown no longer has two players to fly.
    if (room.phase == Countdown && present < 2) room.phase = Lobby;
    if (present == 0) {
        // room no longer exists after this call, so Changed must not be reached.
        Drop(room.number, out);
        return;
    }
    Changed(room);
}

// number is a copy on purpose: LeaveSeat passes room.number, which is destroyed by the erase below
// while the log line still needs it.
void RoomBook::Drop(std::string number, Outbox* out) {
    auto it = rooms.find(number);
    if (it == rooms.end()) return;
    for (Seat& s : it->second->seats) {
        if (!s.peer) continue;
        if (out) out->Close(s.peer, 1000, "room closed");
        peers.erase(s.peer);
    }
    // The entry goes when its count reaches zero, so the map does not keep addresses without
    // rooms.
    if (const std::string& by = it->second->creator; !by.empty()) {
        if (auto c = roomsByAddress.find(by); c != roomsByAddress.end() && --c->second <= 0) roomsByAddress.erase(c);
    }
    store.Remove(number);
    if (sharing) sharing->Closed(number, it->second->creator);
    rooms.erase(it);
    Log::Event("room_closed", {{"room", number}});
}

bool RoomBook::Holds(const std::string& number) const {
    std::lock_guard lock(mutex);
    return rooms.count(number) > 0;
}

// For a room that now belongs elsewhere. Unlike Drop it leaves the stored record and the lease
// alone, since the next owner goes on from them, and closes the streams with 1001 so it does not
// look like an ordinary end.
void RoomBook::Forget(const std::string& number, Outbox& out) {
    std::lock_guard lock(mutex);
    auto it = rooms.find(number);
    if (it == rooms.end()) return;
    CloseStreams(*it->second, out, 1001, "room moved");
    if (const std::string& by = it->second->creator; !by.empty()) {
        if (auto c = roomsByAddress.find(by); c != roomsByAddress.end() && --c->second <= 0) roomsByAddress.erase(c);
    }
    rooms.erase(it);
    Log::Event("room_handed_on", {{"room", number}});
}

// Writes the present state again without raising seq. A Redis record with the same epoch and an
// equal seq accepts it, since only a lower one is refused.
void RoomBook::Rewrite(const std::string& number) {
    std::lock_guard lock(mutex);
    Room* room = Find(number);
    if (!room) return;
    Save(*room);
    if (room->match && room->phase == Flight) store.PutMatch(number, room->match->Snapshot());
}

// Takes over a room from its stored record. The store is read before the lock is taken, so other
// rooms do not wait for it.
bool RoomBook::Adopt(const std::string& number, int64_t now, std::string* error) {
    std::string record, snapshot;
    if (!store.One(number, record, snapshot, error)) return false;
    std::lock_guard lock(mutex);
    // The room may have appeared during the read; then the one in memory stands and the record is
    // ignored.
    if (rooms.count(number)) return true;
    if (record.empty() || !FromRecord(number, record, now)) {
        if (error) *error = record.empty() ? "no record" : "unreadable record";
        return false;
    }
    Room& room = *rooms[number];
    if (room.phase == Flight && !snapshot.empty()) {
        room.match = std::make_unique<Match>();
        if (!room.match->Restore(snapshot)) room.match.reset();
    }
    if (room.phase == Flight && !room.match) {
        // A match that cannot be brought back starts again from its countdown, as at a restart.
        room.phase = Countdown;
        room.countdownEnd = now + config.countdownMs;
    }
    // FromRecord has already added one, so a record with seq 7 is saved here as 9. Round and start
    // key stay the same, so games can greet again with what they hold.
    room.seq += 1;
    Save(room);
    Log::Event("room_taken_over", {{"room", number}, {"phase", std::to_string(room.phase)}});
    return true;
}

// Turns a countdown into a running match. The caller holds the mutex.
void RoomBook::BeginFlight(Room& room, Outbox*) {
    if (config.computerPilots) {
        // Empty seats are filled with computer pilots for this match; they sit in the room like
        // players until it is back in the lobby.
        unsigned colors = 0;
        for (int i : room.order) colors |= 1u << room.seats[i].color;
        int made = 0;
        // With seats 0 and 2 taken, the seats 1 and 3 to 7 are filled and numbered 1 to 6.
        for (int i = 0; i < 8; ++i) {
            Seat& s = room.seats[i];
            if (s.taken) continue;
            s = Seat{};
            s.taken = true;
            s.computer = true;
            s.ready = true;
            s.name = "컴퓨터" + std::to_string(++made);
            s.flag = Countries[Secrets::RandomBelow(8)];
            for (int c = 0; c < 8; ++c)
                if (!(colors & (1u << c))) {
                    s.color = c;
                    colors |= 1u << c;
                    break;
                }
            room.order.push_back(i);
        }
    }
    // The two lists run in parallel: computers[k] tells whether the pilot in seat flying[k] is a
    // computer.
    std::vector<int> flying;
    std::vector<bool> computers;
    for (int i : room.order)
        if (!room.seats[i].left) {
            flying.push_back(i);
            computers.push_back(room.seats[i].computer);
        }
    uint64_t seed = 0;
    // Four draws of 16 bits fill the 64 bits of the seed; the shift leaves the low bits zero, so
    // the xor simply sets them.
    for (int k = 0; k < 4; ++k) seed = (seed << 16) ^ static_cast<uint64_t>(Secrets::RandomBelow(65536));
    room.match = std::make_unique<Match>();
    room.match->Start(flying, static_cast<float>(config.matchLimit), computers, seed);
    room.phase = Flight;
    Changed(room);
    // Stored at once, so a restart before the first periodic snapshot can resume the match instead
    // of going back to the countdown.
    store.PutMatch(room.number, room.match->Snapshot());
}

// Removes the streams from peers as well, so when the network reports them closed later, Closed
// finds nothing to do.
void RoomBook::CloseStreams(Room& room, Outbox& out, int code, const char* reason) {
    for (Seat& s : room.seats) {
        if (!s.peer) continue;
        out.Close(s.peer, code, reason);
        peers.erase(s.peer);
        s.peer = 0;
    }
}

// The match object stays, since StateFor still asks it who is alive, but its snapshot goes: a
// finished match is not resumed.
void RoomBook::EndFlight(Room& room, Outbox& out) {
    room.phase = Result;
    room.champion = room.match->Champion();
    CloseStreams(room, out, 1000, "match over");
    store.RemoveMatch(room.number);
    Changed(room);
    Log::Event("match_over", {{"room", room.number}, {"champion", std::to_string(room.champion)}});
}

// Ties a stream to a seat. The first message has the form of a status request with the seat's
// token, round and start key; on any mismatch the stream is closed and false returned.
bool RoomBook::Greet(uint64_t peer, std::string_view text, int64_t now, Outbox& out) {
    auto a = Flight::ReadRoomAction(text);
    std::lock_guard lock(mutex);
    Room* room = a && a->op == "status" && a->protocol == Protocol && Check::RoomNumber(a->room) ? Find(a->room) : nullptr;
    int seat = room ? SeatOf(*room, a->token) : -1;
    if (seat < 0 || room->seats[seat].left) {
        out.Close(peer, CloseRefused, "seat unknown");
        return false;
    }
    // Only this round's stream, with this round's start key.
    if (a->round != room->round || !Secrets::SameSecret(a->startKey, room->startKey)) {
        out.Close(peer, CloseRefused, "old round");
        return false;
    }
    // A game that comes back just too late gets the normal close, as if it had seen the match end.
    if (room->phase == Result) {
        out.Close(peer, 1000, "match over");
        return false;
    }
    if (room->phase != Flight && room->phase != Countdown) {
        out.Close(peer, CloseRefused, "no match");
        return false;
    }
    Seat& s = room->seats[seat];
    // A seat has one stream, and the newest wins. The old one leaves peers here, so its later
    // close cannot disturb the new one.
    if (s.peer && s.peer != peer) {
        out.Close(s.peer, CloseReplaced, "replaced");
        peers.erase(s.peer);
    }
    s.peer = peer;
    s.seen = now;
    room->active = now;
    peers[peer] = PeerSeat{room->number, seat, now, 0};
    // During the countdown there is no match yet, and the first frame comes with the tick that
    // starts it. The lock covers the shared frameText.
    if (room->match) {
        // A frame at once, so a reconnecting game need not wait a tick.
        room->match->WriteFrame(frameText);
        out.Send(peer, frameText);
    }
    return true;
}

bool RoomBook::Greeted(uint64_t peer) const {
    std::lock_guard lock(mutex);
    return peers.count(peer) != 0;
}

// Returns true only when the match takes the move; false also covers an unknown stream, the rate
// limit and unreadable text.
bool RoomBook::Move(uint64_t peer, std::string_view text, int64_t now) {
    auto move = Flight::ReadRoomMove(text); // read before taking the lock the tick needs
    std::lock_guard lock(mutex);
    auto it = peers.find(peer);
    if (it == peers.end()) return false;
    PeerSeat& ps = it->second;
    // A fixed window, not a sliding one: the count starts over with the first message a second or
    // more after windowStart. With a limit of 60, the 61st message in a window is ignored.
    if (now - ps.windowStart >= 1000) {
        ps.windowStart = now;
        ps.inWindow = 0;
    }
    if (++ps.inWindow > config.movesPerSecond) return false; // read no more this second
    Room* room = Find(ps.room);
    if (!room) return false;
    Seat& s = room->seats[ps.seat];
    // Set before the move is judged, so an unreadable message or one sent during the countdown
    // still shows that the game is there.
    s.seen = now;
    if (!move || !room->match) return false;
    return room->match->Offer(ps.seat, *move);
}

// Losing a stream does not give up the seat. It stays taken, and Step frees it only if nothing is
// heard for the seat timeout, which leaves time to reconnect.
void RoomBook::Closed(uint64_t peer) {
    std::lock_guard lock(mutex);
    auto it = peers.find(peer);
    if (it == peers.end()) return;
    if (Room* room = Find(it->second.room)) {
        Seat& s = room->seats[it->second.seat];
        if (s.peer == peer) {
            s.peer = 0;
            if (room->match) room->match->Release(it->second.seat);
        }
    }
    peers.erase(it);
}

std::size_t RoomBook::Tick(int64_t now, Outbox& out) {
    std::size_t frames = 0;
    // sends, handed and tickFrames are used outside the lock below, so Tick must not run on two
    // threads at once.
    sends.clear();
    {
        std::lock_guard lock(mutex);
        frames = Step(now, out);
    }
    // The frames go out together after the lock is let go, so requests and moves are not held up
    // by the handing over of every stream's frame.
    uint64_t bytes = 0;
    // Each entry pairs a stream with the index of its room's frame. The streams of one room share
    // a single buffer by pointer, so the text is not copied per player.
    for (const auto& [peer, index] : sends) {
        handed.push_back({peer, tickFrames[index]});
        bytes += tickFrames[index]->size();
    }
    if (!handed.empty()) out.SendFrames(handed);
    // Also drops these references to the buffers; otherwise FrameBuffer would find each one still
    // held and make a new one every tick.
    handed.clear();
    framesSent.fetch_add(sends.size(), std::memory_order_relaxed);
    frameBytes.fetch_add(bytes, std::memory_order_relaxed);
    return frames;
}

// The index is the place among the rooms flown this tick, not a fixed room, so a buffer may serve
// different rooms over time.
std::string& RoomBook::FrameBuffer(std::size_t index) {
    if (tickFrames.size() <= index) tickFrames.resize(index + 1);
    std::shared_ptr<std::string>& buffer = tickFrames[index];
    if (!buffer || buffer.use_count() > 1) {
        // A stream still holds the last one (it has not been written yet): that one stays with
        // it, and this room's frames go on in a new buffer.
        buffer = std::make_shared<std::string>();
        buffer->reserve(4096);
    } else {
        // The streams' last release of this buffer happens before it is written again: taking a
        // reference is a read-modify-write of the count the streams' releases wrote, and orders
        // this thread after them (a bare fence would do as much, but the race checker cannot
        // see fences).
        const std::shared_ptr<std::string> ordered = buffer;
    }
    return *buffer;
}

// One pass over the rooms with the mutex held: expiry, quiet seats, countdowns, then the matches.
// Returns how many matches were stepped and leaves the frames to send in sends.
std::size_t RoomBook::Step(int64_t now, Outbox& out) {
    std::size_t frames = 0;
    // Each match is snapshotted once a second, the rooms taking turns tick by tick so that no
    // single tick writes them all.
    tickCount += 1;
    std::vector<std::string> expired;
    int index = 0;
    for (auto it = rooms.begin(), next = it; it != rooms.end(); it = next) {
        ++next; // the room at `it` may close below; only its own place in the map goes with it
        const std::string number = it->first;
        Room& room = *it->second;
        // index counts each room, including those skipped below. If SnapshotTicks were 60, the
        // first room would be due at tick 60, the second at 59 and the third at 58.
        const bool snapshot = (index++ + tickCount) % SnapshotTicks == 0;
        // A room whose lease this instance cannot vouch for is left alone: another instance may
        // step it by now.
        if (sharing && !sharing->Steps(number)) continue;
        if (now - room.active > static_cast<int64_t>(config.roomExpiry) * 1000) {
            // Dropped after the loop, so the saved next iterator cannot be the one erased.
            expired.push_back(number);
            continue;
        }
        // Seats whose game has gone quiet are let go.
        const int64_t quiet = static_cast<int64_t>(config.seatTimeout) * 1000;
        // Collected first, because LeaveSeat changes room.order, which the loop below is walking.
        std::array<int, 8> gone{};
        int goneCount = 0;
        for (int i : room.order) {
            const Seat& s = room.seats[i];
            // A seat with an open stream is never timed out, however long it stays silent.
            if (!s.left && !s.computer && !s.peer && now - s.seen > quiet) gone[goneCount++] = i;
        }
        bool dropped = false;
        for (int k = 0; k < goneCount && !dropped; ++k) {
            LeaveSeat(room, gone[k], &out);
            // When the last player goes, LeaveSeat destroys the room, so its number is looked up
            // in the map rather than reading room.
            dropped = !rooms.count(number);
        }
        if (dropped) continue;
        // BeginFlight sets the phase and the match, so the same pass goes on to step the first
        // tick.
        if (room.phase == Countdown && now >= room.countdownEnd) BeginFlight(room, &out);
        if (room.phase != Flight || !room.match) continue;
        room.match->Tick();
        room.match->WriteFrame(FrameBuffer(frames));
        for (const Seat& s : room.seats)
            if (s.peer) sends.emplace_back(s.peer, frames);
        ++frames;
        if (room.match->Over()) {
            // The last frame goes before the close.
            for (const Seat& s : room.seats)
                if (s.peer) out.SendFrame(s.peer, tickFrames[frames - 1]);
            // Its last frame has been sent directly, because EndFlight closes the streams before
            // Tick would hand out the rest; taken off the list here, it is not sent twice.
            sends.erase(std::remove_if(sends.begin(), sends.end(),
                                       [&](const auto& x) { return x.second == frames - 1; }),
                        sends.end());
            EndFlight(room, out);
        } else if (snapshot) {
            store.PutMatch(number, room.match->Snapshot());
        }
    }
    for (const std::string& number : expired) Drop(number, &out);
    return frames;
}

// Snapshots and records are handed over before the Flush, and the lock is held throughout, so no
// change can slip in between.
void RoomBook::Shutdown(Outbox& out) {
    std::lock_guard lock(mutex);
    for (auto& [number, room] : rooms) {
        CloseStreams(*room, out, 1001, "service restarting");
        if (room->match && room->phase == Flight) store.PutMatch(number, room->match->Snapshot());
        Save(*room);
    }
    peers.clear();
    store.Flush();
}

// Computer pilots and players who left are not counted as players; streams counts those that have
// greeted.
BookStats RoomBook::Stats() const {
    std::lock_guard lock(mutex);
    BookStats st;
    st.rooms = static_cast<int>(rooms.size());
    for (const auto& [number, room] : rooms) {
        st.byPhase[room->phase] += 1;
        for (int i : room->order)
            if (!room->seats[i].left && !room->seats[i].computer) st.players += 1;
    }
    st.streams = static_cast<int>(peers.size());
    return st;
}

// ---- the stored form -------------------------------------------------------------------------

std::string RoomBook::Record(const Room& room) const {
    // The match, the times and the creator's address are not part of the record. The seats array
    // follows room.order, which is how the order survives a reload.
    nlohmann::json j;
    j["v"] = 1;
    j["invite"] = room.invite;
    j["password"] = room.passwordHash;
    j["startKey"] = room.startKey;
    j["phase"] = room.phase;
    j["round"] = room.round;
    j["seq"] = room.seq;
    j["host"] = room.host;
    j["champion"] = room.champion;
    nlohmann::json seats = nlohmann::json::array();
    for (int i : room.order) {
        const Seat& s = room.seats[i];
        seats.push_back({{"seat", i}, {"color", s.color}, {"name", s.name}, {"flag", s.flag}, {"ready", s.ready},
                         {"left", s.left}, {"computer", s.computer}, {"token", s.tokenHash}});
    }
    j["seats"] = std::move(seats);
    return j.dump();
}

// Builds the room apart and puts it into the map only at the end, so a bad record leaves the book
// as it was. The caller holds the mutex and sees to the match.
bool RoomBook::FromRecord(const std::string& number, const std::string& record, int64_t now) {
    if (!Check::RoomNumber(number)) return false;
    nlohmann::json j = nlohmann::json::parse(record, nullptr, false);
    if (!j.is_object() || j.value("v", 0) != 1) return false;
    try {
        auto room = std::make_unique<Room>();
        room->number = number;
        room->invite = j.at("invite").get<std::string>();
        room->passwordHash = j.at("password").get<std::string>();
        room->startKey = j.at("startKey").get<std::string>();
        // Clamped because it indexes Phases; colours are clamped for the same kind of reason, as
        // they become bit positions.
        room->phase = std::clamp(j.at("phase").get<int>(), 0, 3);
        room->round = j.at("round").get<int>();
        room->seq = j.at("seq").get<int>() + 1;
        room->host = j.at("host").get<int>();
        room->champion = j.at("champion").get<int>();
        room->countdownEnd = now + config.countdownMs; // a countdown under way starts over
        room->active = now;
        for (const auto& o : j.at("seats")) {
            int i = o.at("seat").get<int>();
            // A seat out of range or listed twice makes the whole record unreadable instead of
            // being dropped from it.
            if (i < 0 || i > 7 || room->seats[i].taken) return false;
            Seat& s = room->seats[i];
            s.taken = true;
            s.color = std::clamp(o.at("color").get<int>(), 0, 7);
            s.name = o.at("name").get<std::string>();
            s.flag = o.at("flag").get<std::string>();
            s.ready = o.at("ready").get<bool>();
            s.left = o.at("left").get<bool>();
            // Read with a default, so a record without this field is still accepted.
            s.computer = o.value("computer", false);
            s.tokenHash = o.at("token").get<std::string>();
            s.seen = now; // every game gets the full time to come back
            room->order.push_back(i);
        }
        if (room->order.empty()) return false;
        // A host index that is too high or points at an empty seat becomes the first seat in
        // order; a negative one is kept as no host.
        if (room->host >= 8 || (room->host >= 0 && !room->seats[room->host].taken)) room->host = room->order[0];
        rooms[number] = std::move(room);
    } catch (const std::exception&) {
        // A missing field or one of the wrong type throws from at or get and ends here.
        return false;
    }
    return true;
}

// Brings back the rooms at start and returns how many could be read, or -1 when the store itself
// could not be; both lists are read before any room is made, so a failure leaves the book
// unchanged.
int RoomBook::Load(int64_t now, std::string* error) {
    std::lock_guard lock(mutex);
    int loaded = 0;
    std::vector<std::pair<std::string, std::string>> kept, matches;
    if (!store.Rooms(kept, error) || !store.Matches(matches, error)) return -1;
    for (const auto& [number, record] : kept) {
        if (FromRecord(number, record, now)) ++loaded;
        else {
            // Kept where an operator can look at it, out of the way of the rooms.
            Log::Event("room_unreadable", {{"room", number}, {"kept", "rooms_set_aside"}}, true);
            store.SetAside(number, "unreadable record");
        }
    }
    for (const auto& [number, snapshot] : matches) {
        Room* room = Find(number);
        // A snapshot without its room, or for a room not in flight, is ignored.
        if (!room || room->phase != Flight) continue;
        room->match = std::make_unique<Match>();
        if (!room->match->Restore(snapshot)) {
            // A match that cannot be brought back starts again from its countdown.
            room->match.reset();
            room->phase = Countdown;
            room->countdownEnd = now + config.countdownMs;
        }
    }
    for (auto& [number, room] : rooms) {
        // Catches rooms recorded as in flight for which no snapshot was kept.
        if (room->phase == Flight && !room->match) {
            room->phase = Countdown;
            room->countdownEnd = now + config.countdownMs;
        }
        // Together with the step in FromRecord the seq is two above the stored one, so games
        // notice the change and the store takes the save as newer.
        room->seq += 1;
        Save(*room);
    }
    return loaded;
}

} // namespace Mavowing::Rooms
