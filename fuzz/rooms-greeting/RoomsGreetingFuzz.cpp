// The first message of a match stream, then the same bytes as a move: against a room in flight.
// A greeting opens the stream only for the right seat token, round and start key; whatever comes,
// the frames the book sends stay readable and under the wire's limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/Log.h"
#include "server/RoomBook.h"
#include "sim/RoomRecords.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing;

namespace {

struct Checked : Rooms::Outbox {
    void Send(uint64_t, const std::string& text) override {
        if (text.size() >= 32768 || !Flight::ReadRoomFrame(text)) std::abort();
    }
    void Close(uint64_t, int code, const char*) override {
        if (code != 1000 && code != 1001 && code != Rooms::CloseRefused && code != Rooms::CloseReplaced) std::abort();
    }
};

Flight::RoomData Ask(Rooms::RoomBook& book, Flight::RoomAction a, int64_t now) {
    auto reply = Flight::ReadRoomReply(book.Handle(a, now).body);
    if (!reply.state) std::abort();
    return *reply.state;
}

struct World {
    Rooms::Config config;
    std::unique_ptr<Rooms::RoomStore> store = Rooms::MemoryStore();
    std::unique_ptr<Rooms::RoomBook> book;
    Checked out;
    int64_t now = 1000;
    uint64_t peer = 10;
    World() {
        Rooms::Log::Quiet(true);
        config.passwordCost = 10;
        config.countdownMs = 0;
        config.seatTimeout = 1000000;
        config.roomExpiry = 1000000;
        book = std::make_unique<Rooms::RoomBook>(config, *store);
        Flight::RoomAction a;
        a.op = "create";
        a.name = "하나";
        a.flag = "kr";
        a.password = "pw";
        Flight::RoomData host = Ask(*book, a, now);
        a.op = "join";
        a.name = "둘";
        a.room = host.room;
        Flight::RoomData guest = Ask(*book, a, now);
        Flight::RoomAction r;
        r.op = "ready";
        r.room = guest.room;
        r.token = guest.token;
        r.ready = true;
        Ask(*book, r, now);
        r.op = "start";
        r.token = host.token;
        Ask(*book, r, now);
        book->Tick(now += 10, out);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    static World w;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const uint64_t peer = ++w.peer;
    // Forged or broken greetings are refused; nothing here knows a seat token.
    if (w.book->Greet(peer, text, w.now, w.out)) std::abort();
    w.book->Move(peer, text, w.now);
    w.book->Closed(peer);
    w.book->Tick(w.now += 33, w.out);
    return 0;
}
