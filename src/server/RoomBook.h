#pragma once
// Every room of the service: seats, hosts, readiness, phases, rounds and start keys, the seat
// tokens, the requests of the room panel and the match streams. Thread-safe: requests and stream
// messages come from the network threads, Tick from the service's tick thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/Config.h"
#include "server/Match.h"
#include "server/RoomStore.h"
#include "server/WorkPool.h"
#include "sim/RoomRecords.h"

namespace Mavowing::Rooms {

// The texts players see.
namespace Texts {
inline constexpr const char* NameTaken = "이미 사용 중인 닉네임입니다.";
inline constexpr const char* SeatGone = "접속이 끊겼습니다. 방에 다시 들어와 주세요.";
inline constexpr const char* NoName = "닉네임을 입력해 주세요.";
inline constexpr const char* LongName = "닉네임은 8자까지 쓸 수 있습니다.";
inline constexpr const char* BadName = "닉네임에 쓸 수 없는 글자가 있습니다.";
inline constexpr const char* BadFlag = "국가를 다시 골라 주세요.";
inline constexpr const char* NoPassword = "비밀번호를 입력해 주세요.";
inline constexpr const char* LongPassword = "비밀번호는 32자까지 쓸 수 있습니다.";
inline constexpr const char* WrongPassword = "비밀번호가 맞지 않습니다.";
inline constexpr const char* BadRoom = "방 번호를 확인해 주세요.";
inline constexpr const char* NoRoom = "방을 찾을 수 없습니다.";
inline constexpr const char* BadInvite = "초대 링크가 맞지 않습니다.";
inline constexpr const char* RoomFull = "방이 가득 찼습니다.";
inline constexpr const char* Moving = "방을 옮기는 중입니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* Busy = "지금은 방을 더 만들 수 없습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* Playing = "이미 경기가 진행 중인 방입니다.";
inline constexpr const char* NotHost = "방장만 시작할 수 있습니다.";
inline constexpr const char* CannotStart = "모두 준비되어야 시작할 수 있습니다.";
inline constexpr const char* NotNow = "지금은 할 수 없습니다.";
inline constexpr const char* OldGame = "게임을 최신 버전으로 업데이트해 주세요.";
inline constexpr const char* BadRequest = "요청을 처리할 수 없습니다.";
inline constexpr const char* TooMany = "요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* TooLarge = "요청이 너무 큽니다.";
inline constexpr const char* TryLater = "입장 시도가 너무 많습니다. 잠시 후 다시 시도해 주세요.";
} // namespace Texts

// The answer to one request.
struct Answer {
    int status = 200;
    std::string body;    // a RoomData, or a refusal
    std::string refusal; // why it was refused, for the metrics ("" when accepted)
};

// Where the room book sends stream traffic (the network layer, or a test's recorder).
class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void Send(uint64_t peer, const std::string& text) = 0;
    // A room's frame, the same bytes for every seat: the outbox keeps a reference while the bytes
    // wait to go out instead of copying them. The book writes the next frame into the same buffer
    // only once nobody holds it any more.
    virtual void SendFrame(uint64_t peer, const std::shared_ptr<const std::string>& text) { Send(peer, *text); }
    // A tick's frames, handed over together once the book's lock is let go: each seat's stream with
    // its room's frame (as SendFrame, newest wins). The outbox may move the frames out of the
    // list; the book clears it afterwards and keeps its storage for the next tick.
    struct FrameSend {
        uint64_t peer = 0;
        std::shared_ptr<const std::string> text;
    };
    virtual void SendFrames(std::vector<FrameSend>& frames) {
        for (const FrameSend& f : frames) SendFrame(f.peer, f.text);
    }
    virtual void Close(uint64_t peer, int code, const char* reason) = 0;
};

// Close codes of the match stream besides 1000 (over) and 1001 (going away).
constexpr int CloseRefused = 4001;  // the greeting does not open this seat's match
constexpr int CloseReplaced = 4002; // a newer connection of the same seat took over

// Rooms shared with other instances of the service: which rooms this instance steps, room numbers
// reserved across instances with the limits that hold for all of them. A book without one is
// alone, and every room in it is its own.
class RoomSharing {
public:
    virtual ~RoomSharing() = default;
    enum class Reserved { Made, Taken, Full, AddressFull, Unreachable };
    // Reserves a new room number made by address (this instance then owns the room).
    virtual Reserved Reserve(const std::string& number, const std::string& address) = 0;
    // Whether this instance may step the room now.
    virtual bool Steps(const std::string& number) const = 0;
    // The room closed here for good.
    virtual void Closed(const std::string& number, const std::string& address) = 0;
    // The failed-join back-off of a room, kept where every instance sees it (so a take-over does
    // not start it afresh): ms a join must still wait (0 none), a failure, a join that got in.
    virtual int64_t JoinPause(const std::string&) { return 0; }
    virtual void JoinFailed(const std::string&) {}
    virtual void JoinCleared(const std::string&) {}
};

struct BookStats {
    int rooms = 0;
    std::array<int, 4> byPhase{};   // lobby, countdown, flight, result
    int players = 0;
    int streams = 0;
};

// Checks of player input, shared with the tests.
namespace Check {
// The nickname trimmed of white space; false with the refusal text when it cannot be used.
bool Name(std::string_view raw, std::string& trimmed, const char*& refusal);
bool Flag(std::string_view flag);
bool RoomNumber(std::string_view room);
bool InviteKey(std::string_view key);
// Number of code points of valid UTF-8 text, or -1.
int CodePoints(std::string_view text);
} // namespace Check

class RoomBook {
public:
    RoomBook(const Config& config, RoomStore& store);
    ~RoomBook();

    // Where requests send stream closes (a seat that leaves mid-match has its stream closed).
    void Attach(Outbox* out) { streams = out; }
    // Where the password hashes of create and join run; without a pool they run on the caller's
    // thread. The pool must outlive every request handed to it.
    void AttachPool(WorkPool* hashing) { pool = hashing; }
    // Shares the rooms with other instances (set before the first request).
    void AttachSharing(RoomSharing* shared) { sharing = shared; }

    // Whether the room is held in this book.
    bool Holds(const std::string& number) const;
    // Brings one room kept in the store into the book (this instance has taken it over): as Load
    // does for every room at a restart. False with a reason when it cannot be read.
    bool Adopt(const std::string& number, int64_t nowMs, std::string* error = nullptr);
    // Lets a room go from the book without touching the store: another instance steps it now.
    // Its streams are closed with "going away", so the games reconnect and reach the new owner.
    void Forget(const std::string& number, Outbox& out);
    // Writes the room's record (and its match's snapshot) again: the store had lost them.
    void Rewrite(const std::string& number);

    // Receives the answer to a request, exactly once: on the caller's thread, or on the pool's.
    using Done = std::function<void(Answer)>;
    // One request of the room panel from the address remote at steady time nowMs.
    void Handle(const Flight::RoomAction& action, const std::string& remote, int64_t nowMs, Done done);
    // An /api body: read, then Handle.
    void HandleText(std::string_view body, const std::string& remote, int64_t nowMs, Done done);
    // The same, waiting for the answer.
    Answer Handle(const Flight::RoomAction& action, int64_t nowMs, const std::string& remote = "");
    Answer HandleText(std::string_view body, int64_t nowMs, const std::string& remote = "");

    // A stream's first message. True when it opens the seat's match stream; otherwise the peer
    // has been sent its close status through the outbox.
    bool Greet(uint64_t peer, std::string_view text, int64_t nowMs, Outbox& out);
    // A later stream message (a move). False when it was not taken (stale, too fast, unreadable).
    bool Move(uint64_t peer, std::string_view text, int64_t nowMs);
    // The stream closed.
    void Closed(uint64_t peer);
    // Whether a peer has greeted successfully.
    bool Greeted(uint64_t peer) const;

    // Advances countdowns and matches by one tick, sends frames, lets idle seats and rooms go and
    // snapshots matches. Returns the number of matches stepped (0: a tick with nothing in flight).
    std::size_t Tick(int64_t nowMs, Outbox& out);
    // Closes every stream with "going away" and writes every match's snapshot (shutdown).
    void Shutdown(Outbox& out);
    // Reads the rooms kept in the store (start-up). Returns the number of rooms brought back, or
    // -1 with a reason when the store cannot be read. A record that cannot be read is set aside.
    int Load(int64_t nowMs, std::string* error = nullptr);

    BookStats Stats() const;
    uint64_t FramesSent() const { return framesSent.load(); }
    uint64_t FrameBytes() const { return frameBytes.load(); }

private:
    struct Seat;
    struct Room;
    struct PeerSeat {
        std::string room;
        int seat = -1;
        int64_t windowStart = 0; // start of the current one-second window of messages
        int inWindow = 0;        // messages read in that window
    };

    void Create(const Flight::RoomAction& a, const std::string& remote, int64_t now, Done done);
    void Join(const Flight::RoomAction& a, const std::string& remote, int64_t now, Done done);
    Answer MadeRoom(const Flight::RoomAction& a, const std::string& name, const std::string& remote, std::string hash,
                    int64_t now);
    Answer TookSeat(const Flight::RoomAction& a, const std::string& name, int64_t now);
    // Runs the slow part of a request on the pool (or here without one); a full pool answers busy.
    void Slow(std::function<void()> job, const Done& done);
    int RoomsOf(const std::string& remote) const; // under the lock
    int RoomShare() const;                         // rooms one address may hold
    Answer InRoom(const Flight::RoomAction& a, int64_t now);
    Answer StateFor(const Room& room, int seat, const std::string& token) const;
    Room* Find(const std::string& number);
    int SeatOf(const Room& room, std::string_view token) const;
    bool CanStart(const Room& room) const;
    void Changed(Room& room);
    void Save(const Room& room);
    void LeaveSeat(Room& room, int seat, Outbox* out);
    void BeginFlight(Room& room, Outbox* out);
    void EndFlight(Room& room, Outbox& out);
    void Drop(std::string number, Outbox* out); // by value: the room holding the number goes
    void CloseStreams(Room& room, Outbox& out, int code, const char* reason);
    std::string Record(const Room& room) const;
    bool FromRecord(const std::string& number, const std::string& record, int64_t now);

    // Back-off of failed joins, per address and per room: each failure adds one to a score that
    // halves every few minutes; past a few free tries, joins wait out a pause that doubles with
    // the score, up to a minute. A join that gets in clears its address and its room.
    struct Failures {
        double score = 0;
        int64_t at = 0;    // steady ms of the last failure
        int64_t until = 0; // joins wait until then
    };
    int64_t Barred(const std::string& key, int64_t now) const; // ms left to wait, 0 none
    void Failed(const std::string& key, int64_t now);
    std::unordered_map<std::string, Failures> failures; // under the lock
    const std::string& MissingRoomHash();

    Config config;
    RoomStore& store;
    Outbox* streams = nullptr; // set before the first request
    WorkPool* pool = nullptr;
    RoomSharing* sharing = nullptr;
    std::unordered_map<std::string, int> roomsByAddress; // rooms made by each address, open now
    std::once_flag missingOnce;
    std::string missingHash; // what a join on a missing room checks its password against
    mutable std::mutex mutex;
    std::map<std::string, std::unique_ptr<Room>> rooms;
    std::unordered_map<uint64_t, PeerSeat> peers;
    static constexpr int SnapshotTicks = 27; // ticks between two snapshots of a match (< 1 s)
    uint64_t tickCount = 0;
    std::size_t Step(int64_t nowMs, Outbox& out); // Tick's work under the lock; returns frames made
    std::string frameText;                        // a greeting's first frame (under the lock)
    // This tick's frame of each flying room (tick thread). Each buffer is written again on a later
    // tick once the streams have let go of it, so a warm tick makes no new ones.
    std::vector<std::shared_ptr<std::string>> tickFrames;
    std::string& FrameBuffer(std::size_t index);
    std::vector<std::pair<uint64_t, std::size_t>> sends; // (stream, frame) to send after the lock
    std::vector<Outbox::FrameSend> handed;                 // the same as handed to the outbox (tick thread)
    std::atomic<uint64_t> framesSent{0}, frameBytes{0};
};

} // namespace Mavowing::Rooms
