// The frames' way from the tick to the streams: one buffer per room shared by its seats, written
// again only once every stream has let go of it, and a warm match's tick and frame off the heap.

#include "server/Match.h"
#include "server/RoomBook.h"
#include "support/HeapCounter.h"

#include "RoomsClient.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/RoomRecords.h"

using namespace Mavowing::Rooms;
using Mavowing::Flight::RoomAction;
using Mavowing::Flight::RoomData;

namespace {

// Keeps the frames it is handed, as a stream keeps a frame that has not gone out yet, until told
// to let them go.
struct Holding : Outbox {
    std::map<uint64_t, std::vector<std::shared_ptr<const std::string>>> frames;
    std::map<uint64_t, std::vector<std::string>> texts; // what was sent the copying way
    void Send(uint64_t peer, const std::string& text) override { texts[peer].push_back(text); }
    void SendFrame(uint64_t peer, const std::shared_ptr<const std::string>& text) override { frames[peer].push_back(text); }
    void Close(uint64_t, int, const char*) override {}
    void LetGo() { frames.clear(); }
};

RoomData Ask(RoomBook& book, const RoomAction& a, int64_t now) {
    auto reply = Mavowing::Flight::ReadRoomReply(book.Handle(a, now).body);
    EXPECT_TRUE(reply.state) << reply.error;
    return reply.state ? *reply.state : RoomData{};
}

// A room of `seats` players in flight, each seat's stream greeted as peer 1, 2, ...
struct Flying {
    Config config;
    std::unique_ptr<RoomStore> store = MemoryStore();
    std::unique_ptr<RoomBook> book;
    int64_t now = 1000;

    explicit Flying(int seats, Outbox& out) {
        config.passwordCost = 10;
        config.countdownMs = 0;
        book = std::make_unique<RoomBook>(config, *store);
        book->Attach(&out);
        RoomAction a;
        a.op = "create";
        a.name = "p0";
        a.flag = "kr";
        a.password = "pw";
        std::vector<RoomData> states{Ask(*book, a, now)};
        a.op = "join";
        a.room = states[0].room;
        for (int i = 1; i < seats; ++i) {
            a.name = "p" + std::to_string(i);
            states.push_back(Ask(*book, a, now));
            RoomAction ready = Mavowing::Testing::ActionFrom(states.back(), "ready");
            Ask(*book, ready, now);
        }
        Ask(*book, Mavowing::Testing::ActionFrom(Ask(*book, Mavowing::Testing::ActionFrom(states[0], "status"), now), "start"),
            now);
        book->Tick(now += 34, out);
        for (int i = 0; i < seats; ++i) {
            RoomAction g = Mavowing::Testing::ActionFrom(Ask(*book, Mavowing::Testing::ActionFrom(states[i], "status"), now),
                                                         "status");
            g.attempt = 1;
            EXPECT_TRUE(book->Greet(static_cast<uint64_t>(i + 1), Mavowing::Flight::Write(g), now, out));
        }
    }
};

} // namespace

TEST(FramePath, EverySeatGetsTheRoomsOneFrameAndAHeldFrameIsNeverOverwritten) {
    Holding out;
    Flying room(4, out);
    ASSERT_EQ(out.texts.size(), 4u); // each greeting is answered with a frame at once
    out.LetGo();

    room.book->Tick(room.now += 34, out);
    ASSERT_EQ(out.frames.size(), 4u);
    const std::shared_ptr<const std::string> first = out.frames[1].at(0);
    for (uint64_t peer = 1; peer <= 4; ++peer) {
        ASSERT_EQ(out.frames[peer].size(), 1u);
        EXPECT_EQ(out.frames[peer][0].get(), first.get()) << "seat stream " << peer << " got a copy of its own";
    }
    auto frame = Mavowing::Flight::ReadRoomFrame(*first);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->planes.size(), 4u);

    // A stream still holds the frame: the next tick writes elsewhere and the held bytes stay as sent.
    const std::string held = *first;
    const std::string* heldAt = first.get();
    out.LetGo();
    std::shared_ptr<const std::string> keep = first;
    room.book->Tick(room.now += 34, out);
    EXPECT_NE(out.frames[1].at(0).get(), heldAt);
    EXPECT_EQ(*keep, held);
    EXPECT_NE(*out.frames[1][0], held); // the match moved on

    // Once nobody holds a buffer it is written again: a warm tick makes no new one.
    keep.reset();
    const std::string* reused = out.frames[1][0].get();
    out.LetGo();
    room.book->Tick(room.now += 34, out);
    EXPECT_EQ(out.frames[1].at(0).get(), reused);
}

TEST(FramePath, AWarmMatchTicksAndWritesItsFrameOffTheHeap) {
    Match m;
    m.Start({0, 1, 2, 3, 4, 5, 6, 7}, 900.0f);
    std::string text;
    Mavowing::Flight::RoomMove move;
    auto fly = [&](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            for (int s = 0; s < 8; ++s) {
                move.n += 1;
                move.x = (s % 3 - 1) * 0.6f;
                move.y = 0.2f;
                move.fire = (t + s) % 5 == 0;
                move.boost = t % 40 < 10;
                move.target = (s + 1) % 8;
                m.Offer(s, move);
            }
            m.Tick();
            m.WriteFrame(text);
        }
    };
    fly(300); // warm: events and buffers reach their size
    const long before = Mavowing::Testing::HeapAllocations();
    fly(150);
    EXPECT_EQ(Mavowing::Testing::HeapAllocations() - before, 0);
    EXPECT_FALSE(m.Over());
}
