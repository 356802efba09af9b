#include "rooms/RoomFixture.h"

#include "engine/platform/Platform.h"

#include <limits>
#include <utility>

using namespace Mavowing::Flight;
using namespace Mavowing::Flight::Testing;

namespace {

std::string Refusal(const std::string& text) { return WriteRefusal(text); }

} // namespace

// A create with a blank password asks for one and sends nothing; a real create carries the
// form, and its accepted answer becomes the room state. The poll that follows echoes the state
// and no longer sends the password or the invite key.
TEST_F(RoomFixture, CreateThenPollEchoesTheRoomState) {
    flight->OpenRoom();
    flight->nick = "  하늘  ";
    flight->pin = "   ";
    flight->RequestRoom("create");
    EXPECT_EQ(flight->roomMsg, "비밀번호를 입력해 주세요.");
    EXPECT_FALSE(flight->roomBusy);

    SetAnswer([](const RoomAction& a) { return Write(Room(a.op == "create" ? "lobby" : "lobby", 0, {0})); });
    flight->pin = "secret";
    flight->RequestRoom("create");
    EXPECT_TRUE(flight->roomBusy);
    EXPECT_FALSE(flight->pollingRoom);
    ASSERT_TRUE(StepUntil([&] { return flight->roomData.has_value(); }));
    EXPECT_TRUE(flight->pin.empty());
    EXPECT_FALSE(flight->roomBusy);

    ASSERT_TRUE(StepUntil([&] { return Actions().size() >= 2; }));
    const RoomAction create = Actions()[0];
    EXPECT_EQ(create.op, "create");
    EXPECT_EQ(create.name, "하늘");
    EXPECT_EQ(create.password, "secret");
    EXPECT_EQ(create.token, "");
    EXPECT_EQ(create.seq, 1);
    EXPECT_EQ(create.round, 0);
    EXPECT_FALSE(create.ready);
    EXPECT_EQ(create.protocol, 23);
    EXPECT_TRUE(create.native);
    EXPECT_GE(create.color, 0);
    EXPECT_LE(create.color, 7);

    const RoomAction poll = Actions()[1];
    EXPECT_EQ(poll.op, "status");
    EXPECT_EQ(poll.room, "123456");
    EXPECT_EQ(poll.token, "seat-token");
    EXPECT_EQ(poll.startKey, "start-key");
    EXPECT_EQ(poll.seq, 11);
    EXPECT_EQ(poll.round, 2);
    EXPECT_EQ(poll.password, "");
    EXPECT_EQ(poll.invite, "");
    EXPECT_TRUE(poll.ready); // the local seat is not ready: asking for ready
    EXPECT_EQ(poll.color, flight->skin);
}

// A button during a poll starts at once and the poll's answer is dropped; a second button
// while that request is in flight does nothing; "leave" never makes the panel busy and its
// answer, like every answer after leaving, is never applied.
TEST_F(RoomFixture, StaleAnswersAreDropped) {
    flight->OpenRoom();
    flight->pin = "pw";
    SetAnswer([](const RoomAction& a) -> std::optional<std::string> {
        if (a.op == "create") return Write(Room("lobby", 0, {0, 1}));
        return std::nullopt; // everything else waits for the test
    });
    flight->RequestRoom("create");
    ASSERT_TRUE(StepUntil([&] { return flight->roomData.has_value(); }));
    ASSERT_TRUE(StepUntil([&] { return HeldCount() == 1; })); // the first poll is in flight
    EXPECT_TRUE(flight->pollingRoom);

    flight->RequestRoom("ready");
    EXPECT_FALSE(flight->pollingRoom);
    ASSERT_TRUE(StepUntil([&] { return HeldCount() == 2; }));
    flight->RequestRoom("start"); // a user request is in flight: nothing
    Step(5);
    EXPECT_EQ(HeldCount(), 2u);

    Release(Write(Room("countdown", 0, {0, 1}))); // the superseded poll
    Step(10);
    EXPECT_EQ(flight->roomData->phase, "lobby");
    EXPECT_TRUE(flight->roomBusy);
    RoomData ready = Room("lobby", 0, {0, 1});
    ready.seats[0].ready = true;
    Release(Write(ready));
    ASSERT_TRUE(StepUntil([&] { return !flight->roomBusy; }));
    EXPECT_TRUE(flight->roomData->seats[0].ready);

    // Leave while a poll is out: the poll's answer and the leave's own are both ignored.
    ASSERT_TRUE(StepUntil([&] { return HeldCount() == 1; }));
    flight->LeaveFriends(true);
    EXPECT_FALSE(flight->roomBusy);
    ASSERT_TRUE(StepUntil([&] { return HeldCount() == 2; }));
    EXPECT_EQ(Actions().back().op, "leave");
    EXPECT_FALSE(flight->roomBusy);
    Release(Write(Room("lobby", 0, {0, 1})));
    Release(Write(Room("lobby", 0, {0, 1})));
    Step(20);
    EXPECT_FALSE(flight->roomData.has_value());
    EXPECT_FALSE(flight->roomPanel);
}

// Joining with the default nickname retries it with 2..8 appended; the name accepted is the one
// later requests send, while the panel keeps what was typed. When every form is taken, the
// service's message shows after the last.
TEST_F(RoomFixture, DefaultNicknameRetries) {
    for (int acceptAt : {8, 0}) {
        SCOPED_TRACE(acceptAt);
        const size_t before = Actions().size();
        SetAnswer([acceptAt](const RoomAction& a) -> std::optional<std::string> {
            if (a.op == "join") {
                if (acceptAt != 0 && a.name == "마보" + std::to_string(acceptAt)) return Write(Room("lobby", 1, {0, 1}));
                return Refusal("이미 사용 중인 닉네임입니다.");
            }
            return std::nullopt;
        });
        flight->OpenInvite("mavowing://room/654321/" + std::string(32, 'Z'));
        flight->nick = "마보";
        flight->pin = "pw";
        flight->RequestRoom("join");
        ASSERT_TRUE(StepUntil([&] { return !flight->roomBusy; }));
        std::vector<std::string> names;
        for (size_t i = before; i < Actions().size(); ++i)
            if (Actions()[i].op == "join") names.push_back(Actions()[i].name);
        EXPECT_EQ(names, (std::vector<std::string>{"마보", "마보2", "마보3", "마보4", "마보5", "마보6", "마보7", "마보8"}));
        EXPECT_EQ(flight->nick, "마보");
        EXPECT_EQ(Actions()[before].invite, std::string(32, 'Z'));
        EXPECT_EQ(Actions()[before].room, "654321");
        if (acceptAt == 0) {
            EXPECT_EQ(flight->roomMsg, "이미 사용 중인 닉네임입니다.");
            EXPECT_FALSE(flight->roomData.has_value());
        } else {
            ASSERT_TRUE(flight->roomData.has_value());
            ASSERT_TRUE(StepUntil([&] { return Actions().back().op == "status"; }));
            EXPECT_EQ(Actions().back().name, "마보8");
            flight->LeaveFriends(false);
        }
    }
}

// Refusals: the service's text unchanged; an unreadable answer, a room state that does not list
// the asking seat, seats outside 0..7, duplicate seats or no answer at all read "연결을 확인해
// 주세요."; a text starting "접속이" leaves the room and opens an empty panel.
TEST_F(RoomFixture, RefusalsAndBrokenAnswers) {
    RoomData noMe = Room("lobby", 3, {0, 1});
    RoomData badSeat = Room("lobby", 0, {0, 9});
    RoomData twice = Room("lobby", 0, {0, 0});
    struct Case {
        std::string body;
        std::string shown;
    } cases[] = {
        {Refusal("방이 가득 찼습니다."), "방이 가득 찼습니다."},
        {"not json", "연결을 확인해 주세요."},
        {R"({"room":"123456","me":0})", "연결을 확인해 주세요."},
        {Write(noMe), "연결을 확인해 주세요."},
        {Write(badSeat), "연결을 확인해 주세요."},
        {Write(twice), "연결을 확인해 주세요."},
        {R"({"seats":"many","error":""})", "연결을 확인해 주세요."},
    };
    flight->OpenRoom();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        SetAnswer([&](const RoomAction&) { return c.body; });
        flight->pin = "pw";
        flight->RequestRoom("create");
        ASSERT_TRUE(StepUntil([&] { return !flight->roomBusy; }));
        EXPECT_EQ(flight->roomMsg, c.shown);
        EXPECT_FALSE(flight->roomData.has_value());
    }

    // In a room: the seat's connection is gone.
    SetAnswer([](const RoomAction& a) -> std::optional<std::string> {
        if (a.op == "create") return Write(Room("lobby", 0, {0}));
        return Refusal("접속이 끊겨 자리가 정리되었습니다.");
    });
    flight->pin = "pw";
    flight->RequestRoom("create");
    ASSERT_TRUE(StepUntil([&] { return flight->roomData.has_value(); }));
    ASSERT_TRUE(StepUntil([&] { return !flight->roomData.has_value(); }));
    EXPECT_TRUE(flight->roomPanel);
    EXPECT_EQ(flight->roomMsg, "접속이 끊겨 자리가 정리되었습니다.");

    // Nothing listens: the connection message, once the request fails.
    service->server.Stop();
    flight->pin = "pw";
    flight->RequestRoom("create");
    ASSERT_TRUE(StepUntil([&] { return !flight->roomBusy; }));
    EXPECT_EQ(flight->roomMsg, "연결을 확인해 주세요.");
}

// Invite links fill the join form only in their exact form, outside a room and in the hangar.
TEST_F(RoomFixture, InviteLinks) {
    const std::string key(32, 'a');
    const std::string bad[] = {
        "mavowing://room/12345/" + key,                 // five digits
        "mavowing://room/012345/" + key,                // leading zero
        "mavowing://room/123456/" + key.substr(1),      // 31 characters
        "mavowing://room/123456/" + key + "a",          // 33 characters
        "mavowing://room/123456/" + key.substr(1) + "!", // another character
        "mavowing://room/123456/" + key + "/",
        "https://room/123456/" + key,
        "",
    };
    for (const std::string& link : bad) {
        flight->LeaveFriends(false);
        flight->OpenInvite(link);
        EXPECT_TRUE(flight->linkKey.empty()) << link;
        EXPECT_EQ(flight->roomMsg, link.empty() ? "" : PracticeFlight::BadInvite) << link;
    }
    flight->LeaveFriends(false);
    const std::string good = "mavowing://room/123456/aB3_-" + std::string(27, 'x');
    flight->OpenInvite(good);
    EXPECT_TRUE(flight->roomPanel);
    EXPECT_TRUE(flight->joining);
    EXPECT_EQ(flight->code, "123456");
    EXPECT_EQ(flight->linkKey, "aB3_-" + std::string(27, 'x'));

    // During a match the link is ignored.
    flight->LeaveFriends(false);
    LaunchMatch();
    flight->OpenInvite(good);
    EXPECT_FALSE(flight->roomPanel);
}

// The lobby's buttons, pressed with the mouse: the invite link goes to the clipboard only when
// the room number and key have the invite's form; "ready" asks the service.
TEST_F(RoomFixture, LobbyButtonsCopyTheInviteAndAskForReady) {
    // The 780 x 370 canvas fitted into 1280 x 720: the centre of a panel box, in input pixels.
    const float scale = 1280.0f / 780.0f;
    auto press = [&](float x, float y, float width, float height) {
        const glm::vec2 at((136.0f + x + width / 2) * scale, 720.0f - (720.0f / scale / 2 - 158.0f + y + height / 2) * scale);
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, true);
        Step();
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, false);
        Step();
    };
    Mavowing::Engine::Clipboard& clipboard = *Mavowing::Engine::Platform::Current().clipboard;
    SetAnswer([](const RoomAction&) -> std::optional<std::string> { return std::nullopt; });

    for (const std::string& key : {std::string(31, 'k'), std::string(31, 'k') + "/", std::string(32, 'k')}) {
        clipboard.SetText("before");
        RoomData room = Room("lobby", 1, {0, 1});
        room.invite = key;
        flight->roomData = room;
        flight->roomPanel = true;
        flight->pollAt = 1e9;
        press(132, 257, 173, 38); // "초대 링크 복사"
        if (key.size() == 32 && key.back() == 'k') {
            EXPECT_EQ(clipboard.GetText(), "https://" + flight->RoomHost().HostHeader() + "/games/mavowing/room/#123456." + key);
            EXPECT_GT(flight->copyNoticeUntil, flight->RealNow());
            EXPECT_EQ(flight->RoomMessage(), "초대 링크를 복사했습니다. 비밀번호는 따로 알려 주세요.");
        } else {
            EXPECT_EQ(clipboard.GetText(), "before") << key;
        }
    }
    const size_t before = Actions().size();
    press(314, 257, 173, 38); // "준비 완료"
    ASSERT_TRUE(StepUntil([&] { return Actions().size() > before; }));
    EXPECT_EQ(Actions().back().op, "ready");
    EXPECT_TRUE(Actions().back().ready);
}

// Every request echoes the service's counter plus one; the largest int is echoed as it is
// instead of overflowing (the sanitizer build stops on an overflow).
TEST_F(RoomFixture, TheCounterEchoNeverOverflows) {
    const int top = std::numeric_limits<int>::max();
    for (auto [seq, echoed] : {std::pair{10, 11}, std::pair{top - 1, top}, std::pair{top, top}}) {
        RoomData room = Room("lobby", 0, {0});
        room.seq = seq;
        flight->roomData = room;
        EXPECT_EQ(flight->RequestFor("status").seq, echoed) << seq;
    }
}
