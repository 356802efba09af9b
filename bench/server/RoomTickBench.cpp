// One service tick with many rooms of eight in flight: every seat offers a move each tick, every
// room steps its match and writes its frame for eight streams. Also the two texts of the stream
// on their own: writing a frame and reading a move.

#include <benchmark/benchmark.h>

#include "server/Log.h"
#include "server/RoomBook.h"
#include "sim/RoomRecords.h"

using namespace Mavowing;

namespace {

struct Counting : Rooms::Outbox {
    size_t bytes = 0, frames = 0;
    void Send(uint64_t, const std::string& text) override {
        bytes += text.size();
        frames += 1;
    }
    void Close(uint64_t, int, const char*) override {}
};

Flight::RoomData Ask(Rooms::RoomBook& book, const Flight::RoomAction& a, int64_t now) {
    return *Flight::ReadRoomReply(book.Handle(a, now).body).state;
}

} // namespace

static void BM_ServiceTick(benchmark::State& state) {
    Rooms::Log::Quiet(true);
    Rooms::Config config;
    config.passwordCost = 10;
    config.countdownMs = 0;
    config.maxRooms = 100000;
    config.seatTimeout = 1000000;
    config.roomExpiry = 1000000;
    auto store = Rooms::MemoryStore();
    Rooms::RoomBook book(config, *store);
    Counting out;
    int64_t now = 1000;
    const int rooms = static_cast<int>(state.range(0));
    uint64_t peer = 1;
    std::vector<uint64_t> peers;
    for (int r = 0; r < rooms; ++r) {
        Flight::RoomAction a;
        a.op = "create";
        a.name = "p0";
        a.flag = "kr";
        a.password = "pw";
        std::vector<Flight::RoomData> seats{Ask(book, a, now)};
        a.op = "join";
        a.room = seats[0].room;
        for (int i = 1; i < 8; ++i) {
            a.name = "p" + std::to_string(i);
            seats.push_back(Ask(book, a, now));
            Flight::RoomAction ready;
            ready.op = "ready";
            ready.room = a.room;
            ready.token = seats.back().token;
            ready.ready = true;
            Ask(book, ready, now);
        }
        Flight::RoomAction start;
        start.op = "start";
        start.room = a.room;
        start.token = seats[0].token;
        Flight::RoomData started = Ask(book, start, now);
        book.Tick(now += 1, out);
        for (auto& s : seats) {
            Flight::RoomAction g;
            g.op = "status";
            g.room = a.room;
            g.token = s.token;
            g.round = started.round;
            g.startKey = started.startKey;
            book.Greet(peer, Flight::Write(g), now, out);
            peers.push_back(peer++);
        }
    }
    int n = 1;
    std::string move;
    for (auto _ : state) {
        // 20 moves a second per seat: two ticks in three carry one. They are read on the network
        // threads in the service, so they are not part of the tick's time here.
        state.PauseTiming();
        if (n % 3 != 0) {
            for (size_t i = 0; i < peers.size(); ++i) {
                Flight::RoomMove m;
                m.n = n;
                m.x = static_cast<float>((i * 7 + n) % 11) / 5.0f - 1.0f;
                m.y = 0.1f;
                m.boost = (i + n) % 4 == 0;
                move = Flight::Write(m);
                book.Move(peers[i], move, now);
            }
        }
        state.ResumeTiming();
        book.Tick(now += 33, out);
        ++n;
    }
    state.counters["rooms"] = rooms;
    state.counters["bytes_per_frame"] = out.frames ? static_cast<double>(out.bytes) / static_cast<double>(out.frames) : 0;
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_ServiceTick)->Arg(1)->Arg(50)->Arg(250)->Unit(benchmark::kMicrosecond);

static void BM_FrameWrite(benchmark::State& state) {
    Rooms::Match m;
    m.Start({0, 1, 2, 3, 4, 5, 6, 7}, 900);
    for (int i = 0; i < 30; ++i) m.Tick();
    std::string text;
    for (auto _ : state) {
        m.WriteFrame(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_FrameWrite);

static void BM_MoveRead(benchmark::State& state) {
    Flight::RoomMove m;
    m.n = 123;
    m.x = 0.25f;
    m.fire = true;
    m.trick = "Roll";
    const std::string text = Flight::Write(m);
    for (auto _ : state) benchmark::DoNotOptimize(Flight::ReadRoomMove(text));
}
BENCHMARK(BM_MoveRead);
