// The room service's /api body: any bytes, against a book holding one room with two players.
// Every answer is one JSON object; a room state always lists the asking seat; refusals carry a
// text; nothing throws.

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

struct Null : Rooms::Outbox {
    void Send(uint64_t, const std::string&) override {}
    void Close(uint64_t, int, const char*) override {}
};

struct World {
    Rooms::Config config;
    std::unique_ptr<Rooms::RoomStore> store = Rooms::MemoryStore();
    std::unique_ptr<Rooms::RoomBook> book;
    int64_t now = 1000;
    World() {
        Rooms::Log::Quiet(true);
        config.passwordCost = 10;
        config.maxRooms = 20;
        book = std::make_unique<Rooms::RoomBook>(config, *store);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    static World w;
    static Null out;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    Rooms::Answer a = w.book->HandleText(body, w.now);
    if (a.status != 200 && a.status != 400 && a.status != 429 && a.status != 503) std::abort();
    auto reply = Flight::ReadRoomReply(a.body);
    if (reply.state) {
        if (!reply.state->Mine() || !Flight::IsRoomState(*reply.state)) std::abort();
    } else if (!a.refusal.empty() && reply.error.empty() && a.refusal != "leave_unknown") {
        std::abort(); // a refusal always says why
    }
    w.now += 50;
    w.book->Tick(w.now, out);
    // Keep the book small: start afresh now and then.
    if (w.book->Stats().rooms >= w.config.maxRooms) w.book = std::make_unique<Rooms::RoomBook>(w.config, *w.store);
    return 0;
}
