#include "server/RoomBook.h"
#include "server/Secrets.h"

#include "RoomsClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>

using namespace Mavowing::Rooms;
using Mavowing::Flight::RoomAction;
using Mavowing::Flight::RoomData;

namespace {

// Records what the book sends to streams.
struct Recorder : Outbox {
    std::map<uint64_t, std::vector<std::string>> sent;
    std::map<uint64_t, int> closed;
    std::map<uint64_t, std::string> why;
    void Send(uint64_t peer, const std::string& text) override { sent[peer].push_back(text); }
    void Close(uint64_t peer, int code, const char* reason) override {
        closed[peer] = code;
        why[peer] = reason;
    }
};

Config Quick() {
    Config c;
    c.passwordCost = 10;
    c.countdownMs = 1000;
    c.maxRooms = 3;
    return c;
}

// A room and the players in it, driven through the book as the games would.
struct Table {
    Config config = Quick();
    std::unique_ptr<RoomStore> store = MemoryStore();
    RoomBook book{config, *store};
    int64_t now = 1000;
    std::map<std::string, RoomData> states; // the last accepted state of each player
    std::string room;

    RoomAction Action(const std::string& who, const std::string& op) {
        RoomAction a;
        a.op = op;
        a.name = who;
        a.flag = "kr";
        a.password = "비밀";
        auto it = states.find(who);
        if (it == states.end()) {
            a.room = room;
            return a;
        }
        RoomAction later = Mavowing::Testing::ActionFrom(it->second, op);
        later.name = who; // as typed, not as the service trimmed it
        return later;
    }

    // The refusal text, or "" when the answer was a room state.
    std::string Ask(const std::string& who, const std::string& op, RoomAction* tweak = nullptr) {
        RoomAction a = tweak ? *tweak : Action(who, op);
        Answer answer = book.Handle(a, now);
        auto reply = Mavowing::Flight::ReadRoomReply(answer.body);
        if (!reply.state) return reply.error.empty() ? "(no state)" : reply.error;
        states[who] = *reply.state;
        room = reply.state->room;
        return "";
    }
    const RoomData& Of(const std::string& who) { return states.at(who); }

    // 하나 makes a room, 둘 joins and gets ready, 하나 starts, and the countdown runs out.
    void FlyTwo(Outbox& out) {
        ASSERT_EQ(Ask("하나", "create"), "");
        ASSERT_EQ(Ask("둘", "join"), "");
        ASSERT_EQ(Ask("둘", "ready"), "");
        ASSERT_EQ(Ask("하나", "start"), "");
        now += 1100;
        book.Tick(now, out);
    }
};

} // namespace

TEST(RoomBook, PhaseRulesAndRefusals) {
    Table t;
    Recorder out;
    struct Step { const char* who; const char* op; const char* refusal; const char* phase; bool canStart; };
    const Step steps[] = {
        {"하나", "create", "", "lobby", false},
        {"하나", "start", Texts::CannotStart, nullptr, false},      // alone
        {"둘", "join", "", "lobby", false},
        {" 하나", "join", Texts::NameTaken, nullptr, false},         // a name in use
        {"하나", "start", Texts::CannotStart, nullptr, false},      // the guest is not ready
        {"둘", "start", Texts::NotHost, nullptr, false},
        {"둘", "ready", "", "lobby", true},                          // the host needs no ready mark
        {"셋", "join", "", "lobby", false},
        {"셋", "ready", "", "lobby", true},
        {"셋", "ready", "", "lobby", false},                         // ready toggles back
        {"셋", "ready", "", "lobby", true},
        {"둘", "again", Texts::NotNow, nullptr, false},              // no result to go back from
        {"하나", "start", "", "countdown", false},
        {"넷", "join", Texts::Playing, nullptr, false},
        {"둘", "ready", Texts::NotNow, nullptr, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.who) + " " + s.op);
        EXPECT_EQ(t.Ask(s.who, s.op), s.refusal);
        if (s.phase) {
            EXPECT_EQ(t.Of(s.who).phase, s.phase);
            EXPECT_EQ(t.Of(s.who).canStart, s.canStart);
        }
    }
    EXPECT_EQ(t.Of("하나").round, 1);
    EXPECT_GT(t.Of("하나").ms, 0);
    EXPECT_EQ(t.Of("하나").host, 0);
    EXPECT_EQ(t.Of("둘").me, 1);

    // The countdown runs out at a tick: the match flies.
    t.now += 1100;
    t.book.Tick(t.now, out);
    EXPECT_EQ(t.Ask("둘", "status"), "");
    EXPECT_EQ(t.Of("둘").phase, "flight");
    // A seat whose player leaves mid-match stays listed as left.
    EXPECT_EQ(t.Ask("셋", "leave"), "(no state)");
    EXPECT_EQ(t.Ask("셋", "status"), Texts::SeatGone);
    EXPECT_EQ(t.Ask("하나", "status"), "");
    ASSERT_EQ(t.Of("하나").seats.size(), 3u);
    EXPECT_TRUE(t.Of("하나").seats[2].left);
}

TEST(RoomBook, AMatchRunsToItsResultAndBackToTheLobby) {
    Table t;
    Recorder out;
    ASSERT_NO_FATAL_FAILURE(t.FlyTwo(out));
    ASSERT_EQ(t.Ask("하나", "status"), "");
    ASSERT_EQ(t.Of("하나").phase, "flight");
    ASSERT_EQ(t.Ask("둘", "status"), "");

    // Both streams greet; a second connection of the same seat replaces the first.
    auto greet = [&](const std::string& who, uint64_t peer) {
        RoomAction g = t.Action(who, "status");
        g.attempt = 1;
        return t.book.Greet(peer, Mavowing::Flight::Write(g), t.now, out);
    };
    EXPECT_TRUE(greet("하나", 1)) << out.why[1];
    EXPECT_TRUE(greet("둘", 2));
    EXPECT_TRUE(greet("둘", 3));
    EXPECT_EQ(out.closed[2], CloseReplaced);
    RoomAction stale = t.Action("하나", "status");
    stale.startKey = "old";
    EXPECT_FALSE(t.book.Greet(4, Mavowing::Flight::Write(stale), t.now, out));
    EXPECT_EQ(out.closed[4], CloseRefused);
    RoomAction stranger = t.Action("하나", "status");
    stranger.token = Secrets::NewToken();
    EXPECT_FALSE(t.book.Greet(5, Mavowing::Flight::Write(stranger), t.now, out));
    EXPECT_FALSE(t.book.Greet(6, "not json", t.now, out));

    // The guest leaves: the host is the last one flying and wins; the streams close with 1000.
    for (int i = 0; i < 3; ++i) t.book.Tick(t.now += 33, out);
    EXPECT_FALSE(out.sent[1].empty());
    auto frame = Mavowing::Flight::ReadRoomFrame(out.sent[1].back());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rules, 2);
    EXPECT_EQ(frame->planes.size(), 2u);
    t.book.Attach(&out);
    EXPECT_EQ(t.Ask("둘", "leave"), "(no state)");
    EXPECT_EQ(out.closed[3], 1000); // the leaver's own stream is closed at once
    t.book.Tick(t.now += 33, out);
    EXPECT_EQ(out.closed[1], 1000);
    ASSERT_EQ(t.Ask("하나", "status"), "");
    EXPECT_EQ(t.Of("하나").phase, "result");
    EXPECT_EQ(t.Of("하나").champion, 0);
    ASSERT_EQ(t.Ask("하나", "again"), "");
    EXPECT_EQ(t.Of("하나").phase, "lobby");
    EXPECT_EQ(t.Of("하나").seats.size(), 1u); // the seat that left is free again
    // The last player out closes the room.
    EXPECT_EQ(t.Ask("하나", "leave"), "(no state)");
    EXPECT_EQ(t.book.Stats().rooms, 0);
}

TEST(RoomBook, JoiningIsCheckedFieldByField) {
    Table t;
    ASSERT_EQ(t.Ask("하나", "create"), "");
    const std::string invite = t.Of("하나").invite;
    struct Case { const char* what; void (*tweak)(RoomAction&); const char* refusal; };
    const Case cases[] = {
        {"wrong password", [](RoomAction& a) { a.password = "아님"; }, Texts::WrongPassword},
        {"blank password", [](RoomAction& a) { a.password = "   "; }, Texts::NoPassword},
        {"long password", [](RoomAction& a) { a.password = std::string(33, 'p'); }, Texts::LongPassword},
        {"no name", [](RoomAction& a) { a.name = " \t"; }, Texts::NoName},
        {"long name", [](RoomAction& a) { a.name = "아홉글자닉네임이다"; }, Texts::LongName},
        {"control", [](RoomAction& a) { a.name = "a\x01" "b"; }, Texts::BadName},
        {"hidden mark", [](RoomAction& a) { a.name = "a\u202Eb"; }, Texts::BadName},
        {"flag", [](RoomAction& a) { a.flag = "../x"; }, Texts::BadFlag},
        {"room", [](RoomAction& a) { a.room = "012345"; }, Texts::BadRoom},
        {"no room", [](RoomAction& a) { a.room = a.room == "999999" ? "999998" : "999999"; }, Texts::NoRoom},
        {"invite", [](RoomAction& a) { a.invite = std::string(32, 'A'); }, Texts::BadInvite},
        {"protocol", [](RoomAction& a) { a.protocol = 22; }, Texts::OldGame},
    };
    for (const Case& c : cases) {
        RoomAction a = t.Action("둘", "join");
        c.tweak(a);
        EXPECT_EQ(t.Ask("둘", "join", &a), c.refusal) << c.what;
    }
    // A good invite key and a name with spaces around it.
    RoomAction a = t.Action("  둘 ", "join");
    a.invite = invite;
    a.color = t.Of("하나").seats[0].color; // taken: another colour is given
    ASSERT_EQ(t.Ask("둘", "join", &a), "");
    EXPECT_EQ(t.Of("둘").seats[1].name, "둘");
    EXPECT_NE(t.Of("둘").seats[1].color, t.Of("하나").seats[0].color);
    // Tokens are personal: each seat has its own, and a made-up one reaches no seat.
    EXPECT_NE(t.Of("둘").token, t.Of("하나").token);
    RoomAction forged = t.Action("둘", "status");
    forged.token = Secrets::NewToken();
    EXPECT_EQ(t.Ask("둘", "status", &forged), Texts::SeatGone);
}

TEST(RoomBook, LimitsSeatsRoomsAndIdlePlayers) {
    Table t;
    Recorder out;
    ASSERT_EQ(t.Ask("p0", "create"), "");
    for (int i = 1; i < 8; ++i) ASSERT_EQ(t.Ask("p" + std::to_string(i), "join"), "") << i;
    EXPECT_EQ(t.Ask("p8", "join"), Texts::RoomFull);
    // Three rooms at most in this book.
    Table u;
    for (int i = 0; i < 3; ++i) {
        u.room.clear();
        u.states.clear();
        ASSERT_EQ(u.Ask("h", "create"), "");
    }
    u.states.clear();
    Answer busy = u.book.Handle(u.Action("h", "create"), u.now);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(Mavowing::Flight::ReadRoomReply(busy.body).error, Texts::Busy);

    // Players who stop asking are let go; the host's place passes on; an empty room closes.
    t.now += 5000;
    for (int i = 2; i < 8; ++i) ASSERT_EQ(t.Ask("p" + std::to_string(i), "status"), "");
    t.now += static_cast<int64_t>(t.config.seatTimeout) * 1000 - 1000;
    t.book.Tick(t.now, out);
    EXPECT_EQ(t.Ask("p0", "status"), Texts::SeatGone);
    ASSERT_EQ(t.Ask("p2", "status"), "");
    EXPECT_EQ(t.Of("p2").host, 2);
    EXPECT_EQ(t.Of("p2").seats.size(), 6u);
    // A second room, then everyone goes quiet: both rooms close in the same tick.
    t.room.clear();
    ASSERT_EQ(t.Ask("q0", "create"), "");
    ASSERT_EQ(t.Ask("q1", "join"), "");
    EXPECT_EQ(t.book.Stats().rooms, 2);
    t.now += static_cast<int64_t>(t.config.seatTimeout) * 1000 + 1;
    t.book.Tick(t.now, out);
    EXPECT_EQ(t.book.Stats().rooms, 0);
    // Rooms whose streams stay open but whose players never ask expire.
    ASSERT_EQ(u.book.Stats().rooms, 3);
    u.now += static_cast<int64_t>(u.config.roomExpiry) * 1000 + 1;
    u.book.Tick(u.now, out);
    EXPECT_EQ(u.book.Stats().rooms, 0);
}

TEST(RoomBook, RoomsComeBackFromTheirStore) {
    Table t;
    Recorder out;
    ASSERT_NO_FATAL_FAILURE(t.FlyTwo(out));
    for (int i = 0; i < 60; ++i) t.book.Tick(t.now += 34, out);

    // A second book on the same store: the seats, the tokens and the match are all there.
    RoomBook again(t.config, *t.store);
    EXPECT_EQ(again.Load(0), 1);
    Answer a = again.Handle(t.Action("둘", "status"), 10);
    auto reply = Mavowing::Flight::ReadRoomReply(a.body);
    ASSERT_TRUE(reply.state) << a.body;
    EXPECT_EQ(reply.state->phase, "flight");
    EXPECT_EQ(reply.state->seats.size(), 2u);
    EXPECT_GT(reply.state->seq, t.Of("하나").seq);
    RoomAction g = t.Action("하나", "status");
    Recorder out2;
    ASSERT_TRUE(again.Greet(9, Mavowing::Flight::Write(g), 10, out2));
    auto frame = Mavowing::Flight::ReadRoomFrame(out2.sent[9].at(0));
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->t, 1.0f); // resumed, not restarted
}

TEST(RoomBook, NamesAreTrimmedAndChecked) {
    struct Case { const char* raw; const char* trimmed; } good[] = {
        {"마보", "마보"}, {"  마보2 ", "마보2"}, {"\u3000여덟글자닉네임\u3000", "여덟글자닉네임"}, {"a b", "a b"},
    };
    for (auto c : good) {
        std::string out;
        const char* refusal = nullptr;
        EXPECT_TRUE(Check::Name(c.raw, out, refusal)) << c.raw;
        EXPECT_EQ(out, c.trimmed);
    }
    for (const char* bad : {"", "   ", "123456789", "a\nb", "\xff\xfe", "a\u200Bb", "a\x7f"}) {
        std::string out;
        const char* refusal = nullptr;
        EXPECT_FALSE(Check::Name(bad, out, refusal)) << bad;
    }
    EXPECT_TRUE(Check::InviteKey("abcdefghijklmnopqrstuvwxyz012-_A"));
    EXPECT_FALSE(Check::InviteKey("abcdefghijklmnopqrstuvwxyz012-_"));
    EXPECT_FALSE(Check::InviteKey("abcdefghijklmnopqrstuvwxyz012-_A!"));
    EXPECT_TRUE(Check::RoomNumber("100000"));
    EXPECT_FALSE(Check::RoomNumber("099999"));
    EXPECT_FALSE(Check::RoomNumber("12345"));
}

TEST(RoomBook, ComputerPilotsFillTheEmptySeatsForOneMatch) {
    Table t;
    t.config.computerPilots = true;
    RoomBook book(t.config, *t.store);
    Recorder out;
    auto ask = [&](RoomAction a) { return Mavowing::Flight::ReadRoomReply(book.Handle(a, t.now).body); };
    auto host = ask(t.Action("하나", "create"));
    ASSERT_TRUE(host.state);
    t.states["하나"] = *host.state;
    t.room = host.state->room;
    auto guest = ask(t.Action("둘", "join"));
    ASSERT_TRUE(guest.state);
    t.states["둘"] = *guest.state;
    ASSERT_TRUE(ask(t.Action("둘", "ready")).state);
    ASSERT_TRUE(ask(t.Action("하나", "start")).state);
    book.Tick(t.now += 1100, out);
    auto flying = ask(t.Action("하나", "status"));
    ASSERT_TRUE(flying.state);
    EXPECT_EQ(flying.state->phase, "flight");
    ASSERT_EQ(flying.state->seats.size(), 8u);
    std::set<int> colors;
    for (const auto& s : flying.state->seats) colors.insert(s.color);
    EXPECT_EQ(colors.size(), 8u);
    EXPECT_EQ(flying.state->seats[2].name, "컴퓨터1");
    EXPECT_EQ(book.Stats().players, 2);
    // The players leave: computer pilots alone do not keep the room.
    t.states["하나"] = *flying.state;
    ask(t.Action("하나", "leave"));
    ask(t.Action("둘", "leave"));
    EXPECT_EQ(book.Stats().rooms, 0);
}

TEST(WorkPool, AFullQueueRefusesAtOnceAndEveryTakenJobRuns) {
    WorkPool pool(1, 2);
    std::promise<void> started, release;
    std::shared_future<void> go = release.get_future().share();
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Submit([&] {
        started.set_value();
        go.wait();
        ran++;
    }));
    started.get_future().wait(); // the only thread is busy now
    EXPECT_TRUE(pool.Submit([&] { ran++; }));
    EXPECT_TRUE(pool.Submit([&] { ran++; }));
    EXPECT_FALSE(pool.Submit([&] { ran += 100; }));
    EXPECT_EQ(pool.Queued(), 2u);
    EXPECT_EQ(pool.Refused(), 1u);

    // A create that finds the hashing queue full is answered busy at once, without hashing.
    Table t;
    t.book.AttachPool(&pool);
    Answer busy = t.book.Handle(t.Action("하나", "create"), t.now);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.refusal, "hash_queue");
    EXPECT_EQ(Mavowing::Flight::ReadRoomReply(busy.body).error, Texts::Busy);
    // So is a join on a missing room: it takes the same hashing path as a wrong password.
    RoomAction join = t.Action("둘", "join");
    join.room = "999999";
    EXPECT_EQ(t.book.Handle(join, t.now).refusal, "hash_queue");

    release.set_value();
    pool.Stop(); // runs what was queued, then joins
    EXPECT_EQ(ran.load(), 3);
    EXPECT_FALSE(pool.Submit([] {}));
}

TEST(RoomBook, FailedJoinsBackOffByAddressAndByRoom) {
    Table t;
    t.config.maxRoomShare = 1;
    RoomBook book(t.config, *t.store);
    auto ask = [&](RoomAction a, const std::string& from) { return book.Handle(a, t.now, from); };
    auto host = Mavowing::Flight::ReadRoomReply(ask(t.Action("하나", "create"), "10.0.0.1").body);
    ASSERT_TRUE(host.state);
    const RoomData room = *host.state;
    RoomAction wrong = t.Action("둘", "join");
    wrong.room = room.room;
    wrong.password = "아님";
    RoomAction right = wrong;
    right.password = "비밀";

    // A few free tries, then a pause: even the right password waits it out.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ask(wrong, "10.0.0.2").refusal, "password") << i;
    Answer barred = ask(right, "10.0.0.2");
    EXPECT_EQ(barred.status, 429);
    EXPECT_EQ(Mavowing::Flight::ReadRoomReply(barred.body).error, Texts::TryLater);
    // The room is barred for everyone for that while, so guesses spread over many addresses gain
    // nothing; its own players go on as before.
    EXPECT_EQ(ask(right, "10.0.0.3").refusal, "join_backoff");
    RoomAction status = Mavowing::Testing::ActionFrom(room, "status");
    EXPECT_TRUE(Mavowing::Flight::ReadRoomReply(ask(status, "10.0.0.1").body).state);
    // The pause grows with each failure past the free tries.
    t.now += 1100;
    EXPECT_EQ(ask(wrong, "10.0.0.2").refusal, "password");
    t.now += 1100;
    EXPECT_EQ(ask(right, "10.0.0.3").refusal, "join_backoff"); // now two seconds
    t.now += 1000;
    // Once the pause is over the right password gets in, and clears the room's count.
    auto in = Mavowing::Flight::ReadRoomReply(ask(right, "10.0.0.3").body);
    ASSERT_TRUE(in.state) << in.error;
    RoomAction third = right;
    third.name = "셋";
    third.password = "아님";
    EXPECT_EQ(ask(third, "10.0.0.4").refusal, "password");

    // Missing rooms cost a guesser the same as wrong passwords: six, then a pause.
    RoomAction nowhere = right;
    for (int i = 0; i < 6; ++i) {
        nowhere.room = std::to_string(900000 + i);
        EXPECT_EQ(ask(nowhere, "10.0.0.5").refusal, "room") << i;
    }
    EXPECT_EQ(ask(nowhere, "10.0.0.5").refusal, "join_backoff");
    // Failures fade: after a long quiet the address has its free tries again.
    t.now += 60 * 60 * 1000;
    EXPECT_EQ(ask(nowhere, "10.0.0.5").refusal, "room");
}

TEST(RoomBook, OneAddressHoldsAShareOfTheRooms) {
    Table t;
    t.config.maxRooms = 100;
    t.config.maxRoomShare = 0.03;
    RoomBook book(t.config, *t.store);
    auto create = [&](const std::string& from) { return book.Handle(t.Action("하나", "create"), t.now, from); };
    EXPECT_EQ(create("10.0.0.1").refusal, "");
    Answer second = create("10.0.0.1");
    EXPECT_EQ(create("10.0.0.1").refusal, "");
    EXPECT_EQ(create("10.0.0.1").refusal, "address_rooms");
    EXPECT_EQ(create("10.0.0.2").refusal, ""); // another address is not held up
    // A room that closes gives its place back.
    auto made = Mavowing::Flight::ReadRoomReply(second.body);
    ASSERT_TRUE(made.state);
    book.Handle(Mavowing::Testing::ActionFrom(*made.state, "leave"), t.now, "10.0.0.1");
    EXPECT_EQ(create("10.0.0.1").refusal, "");
    // A share below one room still lets every address make one.
    t.config.maxRoomShare = 0;
    RoomBook tight(t.config, *t.store);
    EXPECT_EQ(tight.Handle(t.Action("하나", "create"), t.now, "10.0.0.1").refusal, "");
    EXPECT_EQ(tight.Handle(t.Action("하나", "create"), t.now, "10.0.0.1").refusal, "address_rooms");
}

TEST(RoomBook, WhileTheStoreFailsNewRoomsAreRefusedAndRunningOnesGoOn) {
    Table t;
    Recorder out;
    ASSERT_NO_FATAL_FAILURE(t.FlyTwo(out));
    t.store->Health().WriteFailed("disk full", 1);
    Answer refused = t.book.Handle(t.Action("셋", "create"), t.now);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(Mavowing::Flight::ReadRoomReply(refused.body).error, Texts::Busy);
    for (int i = 0; i < 30; ++i) t.book.Tick(t.now += 34, out);
    EXPECT_EQ(t.Ask("하나", "status"), "");
    EXPECT_EQ(t.Of("하나").phase, "flight");
    t.store->Health().WritesOk();
    EXPECT_EQ(t.Ask("셋", "create"), "");
}
