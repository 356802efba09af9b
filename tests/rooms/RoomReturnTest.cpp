// A game that ends mid-match (a crash, a kill) keeps its seat in the store and is offered the
// way back at its next start.

#include "rooms/RoomFixture.h"

#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/store/Preferences.h"
#include "support/ShownTexts.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace Mavowing::Flight;
using namespace Mavowing::Flight::Testing;
using namespace Mavowing::Testing; // the drawn texts' reader

namespace {

constexpr const char* ReturnText = "진행 중인 경기로 돌아가기";
constexpr const char* RefusedSeat = "접속이 끊겼습니다. 방에 다시 들어와 주세요.";

} // namespace

class RoomReturnTest : public RoomFixture {
protected:
    std::atomic<bool> over{false};   // the room states show the result instead of the flight
    std::atomic<bool> refuse{false}; // every status is refused: the seat is gone
    std::atomic<bool> garbled{false}; // every status answer is unreadable (no word from the service)

    void SetUp() override {
        RoomFixture::SetUp();
        SetAnswer([this](const RoomAction& a) -> std::optional<std::string> {
            if (a.op == "leave") return "{}";
            if (refuse && a.op == "status") return WriteRefusal(RefusedSeat);
            if (garbled && a.op == "status") return "<html>";
            return Write(Room(over ? "result" : "flight", 0, {0, 1}));
        });
    }

    void FlyOnline() {
        flight->OpenRoom();
        flight->pin = "pw";
        flight->RequestRoom("create");
        ASSERT_TRUE(StepUntil([&] { return flight->Online(); }));
    }

    std::string StoreFile() const {
        std::ifstream in(home + "/" + Mavowing::Engine::Preferences::FileName);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // The game ends without leaving (as a crash would) and starts again on the same store.
    void Restart() {
        app.reset();
        OpenStore();
        Launch();
    }
    // A restart over a store that holds a seat of room 123456.
    void RestartWithKeptSeat() {
        app.reset();
        store->SetString("Room.Seat.Room", "123456");
        store->SetString("Room.Seat.Token", "seat-token");
        store->SetString("Room.Seat.StartKey", "start-key");
        store->SetInt("Room.Seat.Round", 2);
        ASSERT_TRUE(store->Save());
        OpenStore();
        Launch();
    }

    // The texts the GUI draws in the next frame, kept: what, where (GUI pixels) and in which colour.
    std::vector<KeptText> DrawnTexts() {
        Step();
        return KeepTexts(app->GetGui());
    }
    // A click at the middle of a drawn text's box (GUI pixels from the top left).
    void Click(const KeptText& text) {
        const glm::vec2 at(text.box.x + text.box.width / 2, 720.0f - (text.box.y + text.box.height / 2));
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, true);
        Step();
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, false);
        Step();
    }
    std::optional<RoomAction> LastOf(const std::string& op) {
        std::optional<RoomAction> found;
        for (const RoomAction& a : Actions())
            if (a.op == op) found = a;
        return found;
    }
};

// While the match runs the store holds the seat, in a file only its owner may read, and the token
// never reaches the log; the end of the match forgets it, and so does leaving.
TEST_F(RoomReturnTest, TheSeatIsKeptOwnerOnlyWhileTheMatchRuns) {
    Mavowing::Engine::Log::Capture log;
    FlyOnline();
    EXPECT_EQ(store->GetString("Room.Seat.Token"), "seat-token");
    EXPECT_EQ(store->GetString("Room.Seat.Room"), "123456");
    EXPECT_EQ(store->GetString("Room.Seat.StartKey"), "start-key");
    EXPECT_EQ(store->GetInt("Room.Seat.Round"), 2);
    EXPECT_NE(StoreFile().find("seat-token"), std::string::npos) << "not on disk";
    struct stat file {};
    ASSERT_EQ(stat((home + "/" + Mavowing::Engine::Preferences::FileName).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600);

    over = true;
    ASSERT_TRUE(StepUntil([&] { return !flight->Online(); }));
    EXPECT_FALSE(store->HasKey("Room.Seat.Token"));
    EXPECT_EQ(StoreFile().find("seat-token"), std::string::npos) << "the token outlived the match";

    over = false;
    flight->LeaveFriends(true);
    FlyOnline();
    ASSERT_TRUE(store->HasKey("Room.Seat.Token"));
    flight->LeaveFriends(true);
    EXPECT_FALSE(store->HasKey("Room.Seat.Token"));
    EXPECT_EQ(StoreFile().find("seat-token"), std::string::npos);
    EXPECT_FALSE(log.Contains("seat-token"));
}

// Killed mid-match, the game offers the match at its next start in the room panel's style: the
// gold button goes back, the navy one leaves. Going back asks the room's status with the kept
// seat and flies on, the stream greeting with that seat.
TEST_F(RoomReturnTest, TheNextStartOffersTheMatchAndGoesBack) {
    FlyOnline();
    ASSERT_TRUE(StepUntil([&] { return !service->Connections().empty(); }));
    Restart();
    EXPECT_TRUE(flight->returnSeat.has_value());
    EXPECT_FALSE(flight->Online());

    const std::vector<KeptText> texts = DrawnTexts();
    const KeptText* back = FindText(texts, ReturnText);
    const KeptText* leave = FindText(texts, "나가기");
    const KeptText* title = FindText(texts, "생존전이 아직 진행 중입니다");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(leave, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_NE(FindText(texts, "방 번호   123456"), nullptr);
    EXPECT_TRUE(SameColour(back->color, PracticeFlight::Navy)); // on a gold face
    EXPECT_TRUE(SameColour(leave->color, PracticeFlight::Snow)); // on a navy face
    EXPECT_TRUE(SameColour(title->color, PracticeFlight::Navy));
    EXPECT_LT(leave->box.x + leave->box.width, back->box.x); // leave on the left
    EXPECT_NEAR(leave->box.y, back->box.y, 1.0f);              // one row, under the title
    EXPECT_GT(back->box.y, title->box.y + title->box.height);
    EXPECT_FALSE(FindText(texts, "방 만들기")) << "the form showed instead";

    const size_t connections = service->Connections().size();
    Click(*back);
    ASSERT_TRUE(StepUntil([&] { return flight->Online(); }));
    std::optional<RoomAction> status = LastOf("status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->room, "123456");
    EXPECT_EQ(status->token, "seat-token");
    EXPECT_EQ(status->startKey, "start-key");
    EXPECT_EQ(status->round, 2);
    EXPECT_FALSE(flight->returnSeat.has_value());
    EXPECT_FALSE(flight->roomPanel);
    ASSERT_TRUE(StepUntil([&] {
        auto c = service->Connections();
        return c.size() > connections && !c.back().greeting.empty();
    }));
    std::optional<RoomAction> hello = ReadRoomAction(service->Connections().back().greeting);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->token, "seat-token");
    EXPECT_TRUE(store->HasKey("Room.Seat.Token")); // kept again while this match runs
}

// "나가기" gives the seat up: the service is told, the store forgets it, the hangar shows and no
// stream opens. Escape does the same.
TEST_F(RoomReturnTest, LeavingTheOfferGivesTheSeatUp) {
    for (bool escape : {false, true}) {
        RestartWithKeptSeat();
        ASSERT_TRUE(flight->returnSeat.has_value());
        const size_t leaves = Actions().size();
        if (escape) {
            Tap(Mavowing::Engine::Key::Escape);
            Step();
        } else {
            const std::vector<KeptText> texts = DrawnTexts();
            const KeptText* leave = FindText(texts, "나가기");
            ASSERT_NE(leave, nullptr);
            Click(*leave);
        }
        ASSERT_TRUE(StepUntil([&] { return Actions().size() > leaves; }));
        std::optional<RoomAction> gone = LastOf("leave");
        ASSERT_TRUE(gone.has_value());
        EXPECT_EQ(gone->token, "seat-token");
        EXPECT_EQ(gone->room, "123456");
        EXPECT_FALSE(store->HasKey("Room.Seat.Token")) << escape;
        EXPECT_FALSE(flight->returnSeat.has_value());
        EXPECT_FALSE(flight->roomPanel);
        Step(20);
        EXPECT_FALSE(flight->Online());
        EXPECT_TRUE(service->Connections().empty());
        EXPECT_EQ(LastOf("status"), std::nullopt) << "asked for the room after leaving";
    }
}

// Without a word from the service the offer stays, saying so; a seat the service no longer knows
// is forgotten, and the room panel shows why; a kept seat that does not read (a damaged store) is
// forgotten at start without an offer.
TEST_F(RoomReturnTest, ARefusedOrDamagedSeatIsForgotten) {
    garbled = true;
    RestartWithKeptSeat();
    std::vector<KeptText> texts = DrawnTexts();
    const KeptText* back = FindText(texts, ReturnText);
    ASSERT_NE(back, nullptr);
    Click(*back);
    ASSERT_TRUE(StepUntil([&] { return !flight->roomBusy && !flight->roomMsg.empty(); }));
    EXPECT_TRUE(flight->returnSeat.has_value());
    EXPECT_TRUE(store->HasKey("Room.Seat.Token"));
    texts = DrawnTexts();
    EXPECT_NE(FindText(texts, "연결을 확인해 주세요."), nullptr);
    back = FindText(texts, ReturnText);
    ASSERT_NE(back, nullptr) << "the offer went away without an answer";

    garbled = false;
    refuse = true;
    Click(*back);
    ASSERT_TRUE(StepUntil([&] { return !flight->returnSeat.has_value(); }));
    EXPECT_FALSE(store->HasKey("Room.Seat.Token"));
    EXPECT_FALSE(flight->Online());
    EXPECT_TRUE(flight->roomPanel);
    EXPECT_EQ(flight->roomMsg, RefusedSeat);

    app.reset();
    store->SetString("Room.Seat.Room", "012345"); // not a room number
    store->SetString("Room.Seat.Token", "seat-token");
    ASSERT_TRUE(store->Save());
    OpenStore();
    Launch();
    EXPECT_FALSE(flight->returnSeat.has_value());
    EXPECT_FALSE(flight->roomPanel);
    EXPECT_FALSE(store->HasKey("Room.Seat.Token"));
}
