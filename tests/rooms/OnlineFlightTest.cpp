#include "rooms/RoomFixture.h"

#include "rooms/RoomWire.h"
#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "sim/OnlineTerrain.h"
#include "sim/RoomMap.h"
#include "support/ShownTexts.h"

#include <atomic>

using namespace Mavowing::Flight;
using namespace Mavowing::Flight::Testing;
using namespace Mavowing::Testing; // the drawn texts' reader

namespace {

RoomPlane Plane(int seat, glm::vec3 at, int pit) {
    RoomPlane p;
    p.seat = seat;
    p.x = at.x;
    p.y = at.y;
    p.z = at.z;
    p.pit = pit;
    p.alive = true;
    p.ammo = 150;
    p.speed = 30.0f;
    return p;
}

void ExpectNear(glm::vec3 got, glm::vec3 want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace

class OnlineFlightTest : public RoomFixture {
protected:
    // Frames the stream sends, one more each time the test raises `due` (on the next move).
    std::vector<std::string> frames;
    std::atomic<int> due{0};
    std::atomic<int> sent{0};
    std::atomic<bool> matchOver{false};
    std::atomic<int> refuseUpTo{-1};  // stream greetings of connections up to this index are refused
    std::atomic<int> answerRound{2};  // the round the room states give
    std::string answerKey = "start-key"; // and their start key (under framesMutex)
    std::mutex framesMutex;

    void Queue(const std::string& text) {
        {
            std::lock_guard lock(framesMutex);
            frames.push_back(text);
        }
        due.fetch_add(1);
    }

    // Into a flight with seats listed 3, 0, 5 and the local seat 5.
    void Fly() {
        stream = [this](const Peer& peer, int index, const std::string&, bool greeting) {
            if (greeting && index <= refuseUpTo) {
                peer->Close(4001, "old round");
                return;
            }
            std::lock_guard lock(framesMutex);
            while (sent.load() < due.load()) peer->SendText(frames[sent++]);
        };
        SetAnswer([this](const RoomAction& a) -> std::optional<std::string> {
            if (a.op == "leave") return "{}";
            RoomData room = Room(matchOver ? "result" : "flight", 5, {3, 0, 5});
            room.round = answerRound;
            {
                std::lock_guard lock(framesMutex);
                room.startKey = answerKey;
            }
            room.seats[1].flag = "../../secret"; // never part of a resource name
            room.seats[0].flag = "jp";
            return Write(room);
        });
        flight->OpenRoom();
        flight->pin = "pw";
        flight->RequestRoom("create");
        ASSERT_TRUE(StepUntil([&] { return flight->Online(); }));
    }

    // Steps until the frame with match time t is the one shown.
    bool ShowFrame(float t) {
        return StepUntil([&] { return flight->snapshot && flight->snapshot->t == t; });
    }

    // The texts the GUI draws in the next frame, kept: what, where (GUI pixels) and in which colour.
    std::vector<KeptText> DrawnTexts() {
        Step();
        return KeepTexts(app->GetGui());
    }
    // Steps until the frame draws text; the drawn texts of that frame.
    std::vector<KeptText> StepUntilShown(const std::string& text) {
        std::vector<KeptText> texts;
        StepUntil([&] {
            texts = DrawnTexts();
            return FindText(texts, text) != nullptr;
        });
        return texts;
    }

    // The local plane high over the valley heading along the service's yaw 0, with seat 3 straight
    // ahead on its nose and seat 0 ahead and off to the right: both in reach and in view.
    RoomFrame Formation(float t) {
        const glm::vec3 me = RoomMap::ToWorld({0.0f, 300.0f, 0.0f});
        const glm::quat heading = Mavowing::Engine::Transform::Euler(0.0f, RoomMap::YawToWorld(0.0f), 0.0f);
        const glm::vec3 forward = heading * glm::vec3(0.0f, 0.0f, 1.0f);
        const glm::vec3 right = heading * glm::vec3(1.0f, 0.0f, 0.0f);
        RoomFrame frame;
        frame.t = t;
        frame.rules = 2;
        frame.planes = {Plane(5, RoomMap::ToServer(me), -1), Plane(3, RoomMap::ToServer(me + forward * 40.0f), -1),
                        Plane(0, RoomMap::ToServer(me + forward * 50.0f + right * 16.0f), -1)};
        return frame;
    }
};

namespace {
// A text's box in GUI pixels against a box of the 780-wide layout canvas (1280 x 720 screen).
void ExpectPlaced(const Mavowing::Engine::Gui::Rect& got, const Mavowing::Engine::Gui::Rect& layout) {
    const float k = 1280.0f / 780.0f;
    EXPECT_NEAR(got.x, layout.x * k, 1.0f);
    EXPECT_NEAR(got.y, layout.y * k, 1.0f);
    EXPECT_NEAR(got.width, layout.width * k, 1.0f);
    EXPECT_NEAR(got.height, layout.height * k, 1.0f);
}
} // namespace

// Seats listed 3, 0, 5 with the local seat 5: seat 5 is pilot 0, seat 3 pilot 1, seat 0 pilot 2,
// and every other seat none. The greeting is the room's status request with its attempt.
TEST_F(OnlineFlightTest, SeatsBecomePilotsAndTheGreetingCarriesTheRoom) {
    Fly();
    EXPECT_FALSE(flight->roomPanel);
    EXPECT_EQ(flight->localSeat, (std::array<int, 8>{2, -1, -1, 1, -1, 0, -1, -1}));
    EXPECT_EQ(flight->callsigns[0], "pilot5");
    EXPECT_EQ(flight->callsigns[1], "pilot3");
    EXPECT_EQ(flight->callsigns[2], "pilot0");
    EXPECT_EQ(flight->regions[1], "jp");
    EXPECT_EQ(flight->regions[2], "kr"); // an unknown flag code falls back to the first country
    EXPECT_EQ(flight->match.Count, 3);
    for (int i = 3; i < PitMatch::Seats; ++i) EXPECT_FALSE(flight->match.pilots[i].Alive()) << i;

    ASSERT_TRUE(StepUntil([&] { auto c = service->Connections(); return !c.empty() && !c[0].greeting.empty(); }));
    std::optional<RoomAction> hello = ReadRoomAction(service->Connections()[0].greeting);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->op, "status");
    EXPECT_EQ(hello->attempt, 1);
    EXPECT_EQ(hello->token, "seat-token");
    EXPECT_EQ(hello->startKey, "start-key");
    EXPECT_EQ(hello->seq, 11);
    EXPECT_EQ(hello->room, "123456");
}

// The service's planes land where the service's own conversion puts them: 22.5 degrees, the z
// flip, the air origin at 136, pit numbers turned into ports, bank as a fraction of -42 degrees;
// a parked plane sits 1.33 above its port under the older rules and keeps the service's height
// under rules 2, where it also takes its docking time.
TEST_F(OnlineFlightTest, FramesMapOntoThePilots) {
    Fly();
    RoomFrame first;
    first.t = 5.0f;
    first.rules = 1;
    RoomPlane mine = Plane(5, {40.0f, 300.0f, -120.0f}, -1);
    mine.yaw = 0.5f;
    mine.pitch = 0.1f;
    mine.bank = 0.5f;
    first.planes = {mine, Plane(3, {0.0f, 20.0f, 0.0f}, 1), Plane(0, {5.0f, 20.0f, 5.0f}, 0)};
    Queue(Write(first));
    ASSERT_TRUE(ShowFrame(5.0f));

    const FlightRun& me = flight->Run();
    ExpectNear(me.Position(), RoomMap::ToWorld({40.0f, 300.0f, -120.0f}));
    EXPECT_NEAR(me.Position().y, 436.0f, 1e-3f);
    EXPECT_NEAR(me.Yaw(), RoomMap::YawToWorld(0.5f), 1e-3f);
    EXPECT_NEAR(me.Yaw(), 0.5f * 57.29578f + 22.5f, 1e-3f);
    EXPECT_NEAR(me.Bank(), -21.0f, 1e-3f);
    EXPECT_NEAR(me.Pitch(), 0.1f * 57.29578f, 1e-3f);
    EXPECT_EQ(flight->Me().state, PitMatch::Air);
    EXPECT_EQ(flight->match.Time, 5.0f);

    const PitMatch::Pilot& parked = flight->match.pilots[1];
    EXPECT_EQ(parked.state, PitMatch::Parked);
    EXPECT_EQ(parked.port, 7);
    EXPECT_NEAR(parked.flight.Position().y, flight->match.ports[7].y + 1.33f, 1e-3f);
    EXPECT_EQ(flight->match.pilots[2].port, 0);
    EXPECT_EQ(flight->match.pilots[1].until, 2.0f);
    EXPECT_FALSE(flight->ServerFlightParity());

    RoomFrame second = first;
    second.t = 5.5f;
    second.rules = 2;
    second.planes[1].dock = 4.25f;
    second.planes[1].until = 9.0f;
    Queue(Write(second));
    ASSERT_TRUE(ShowFrame(5.5f));
    EXPECT_TRUE(flight->ServerFlightParity());
    EXPECT_EQ(parked.entered, 4.25f);
    EXPECT_EQ(parked.until, 9.0f);
    const float served = RoomMap::ToWorld({0.0f, 20.0f, 0.0f}).y; // eased toward over the next frames
    EXPECT_TRUE(StepUntil([&] { return std::abs(parked.flight.Position().y - served) < 0.01f; }));
}

// Events play once each, the first (id 0) included; a rival's paint shot launches a pellet; an
// amountless hit right after the same shooter's shot at the local plane is a paint hit sized by
// the local damage change; an event naming a seat with no pilot is skipped; an unreadable frame
// leaves the last one shown.
TEST_F(OnlineFlightTest, EventsPlayOnceAndBrokenFramesAreDropped) {
    Fly();
    RoomFrame frame;
    frame.t = 1.0f;
    frame.rules = 2;
    frame.planes = {Plane(5, {0.0f, 200.0f, 0.0f}, -1), Plane(3, {0.0f, 200.0f, 50.0f}, -1),
                    Plane(0, {30.0f, 200.0f, 0.0f}, -1)};
    frame.planes[0].damage = 12.0f;
    RoomEvent paint{0, 3, 5, "paint", 0.0f, false};
    RoomEvent hit{1, 3, 5, "hit", 0.0f, true};
    RoomEvent ghost{2, 6, 5, "hit", 5.0f, false}; // seat 6 is nobody
    frame.events = {paint, hit, ghost};
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(1.0f));

    EXPECT_EQ(flight->eventId, 2);
    int flying = 0;
    for (const auto& pellet : flight->pellets)
        if (pellet.age > 0.0f) {
            ++flying;
            EXPECT_EQ(pellet.owner, 1);
            EXPECT_NEAR(glm::length(pellet.velocity), 200.0f, 1e-2f);
        }
    EXPECT_EQ(flying, 1);
    const RoomEvent& played = flight->snapshot->events[1];
    EXPECT_FALSE(played.contact);
    EXPECT_NEAR(played.amount, 12.0f, 1e-4f);
    EXPECT_EQ(flight->stain, flight->Tint(1));

    // The same events again, then a broken text: nothing new plays, the frame stays.
    frame.t = 1.25f;
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(1.25f));
    EXPECT_EQ(flight->snapshot->events[1].amount, 0.0f); // not replayed: left as received
    Queue("{\"t\":");
    Queue("[1,2,3]");
    const int movesBefore = flight->moveId;
    ASSERT_TRUE(StepUntil([&] { return sent.load() == due.load() && flight->moveId > movesBefore + 10; }));
    EXPECT_EQ(flight->snapshot->t, 1.25f);
}

// Moves count up; while the local pilot is down they carry no controls but keep the
// trick side. A room state that leaves "flight" ends online flight and restores the hangar.
TEST_F(OnlineFlightTest, MovesWhileAliveAndDownThenTheResult) {
    Fly();
    RoomFrame frame;
    frame.t = 2.0f;
    frame.planes = {Plane(5, {0.0f, 200.0f, 0.0f}, -1), Plane(3, {0.0f, 200.0f, 50.0f}, -1)};
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(2.0f));
    Hold(Key::D, true);
    auto lastMove = [&]() -> std::optional<RoomMove> {
        auto c = service->Connections();
        if (c.empty() || c[0].moves.empty()) return std::nullopt;
        return ReadRoomMove(c[0].moves.back());
    };
    ASSERT_TRUE(StepUntil([&] { auto m = lastMove(); return m && m->x == 1.0f; }));
    int counted = 0; // only the newest move goes out per tick, so the counter rises by leaps
    const std::vector<std::string> moves = service->Connections()[0].moves;
    for (const std::string& text : moves) {
        std::optional<RoomMove> m = ReadRoomMove(text);
        ASSERT_TRUE(m.has_value());
        EXPECT_GT(m->n, counted);
        counted = m->n;
    }

    frame.t = 3.0f;
    frame.planes[0].alive = false;
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(3.0f));
    const int n = flight->moveId;
    ASSERT_TRUE(StepUntil([&] { auto m = lastMove(); return m && m->n > n; }));
    RoomMove down = *lastMove();
    EXPECT_EQ(down.x, 0.0f);
    EXPECT_FALSE(down.fire);
    EXPECT_EQ(down.side, 1);
    EXPECT_EQ(down.target, -1);
    Hold(Key::D, false);

    matchOver = true;
    ASSERT_TRUE(StepUntil([&] { return !flight->Online(); }));
    EXPECT_TRUE(flight->roomPanel);
    EXPECT_EQ(flight->roomData->phase, "result");
    EXPECT_EQ(flight->callsigns[1], "구름빵");
    EXPECT_EQ(flight->Run().State(), FlightRun::Ready);
}

// Online the sight locks the glider on the nose line as it does offline, and a glider tapped on
// the touch screen is held while the finger stays, though another sits on the nose line.
TEST_F(OnlineFlightTest, TheSightLocksAndHoldsATappedGlider) {
    Fly();
    Queue(Write(Formation(10.0f)));
    ASSERT_TRUE(ShowFrame(10.0f));
    ASSERT_TRUE(StepUntil([&] { return flight->sightTarget == 0; })) << "the sight never locked seat 3";

    flight->mobileControls = true; // touch play: the finger goes down on seat 0's glider
    const glm::vec3 at = flight->cam->WorldToScreenPoint(flight->gliders[1]->Position());
    app->GetInput().InjectTouch(4, glm::vec2(at), Mavowing::Engine::TouchPhase::Began);
    ASSERT_TRUE(StepUntil([&] { return flight->sightTarget == 1; })) << "the tapped glider was not held";
    Step(10);
    EXPECT_EQ(flight->sightTarget, 1);
    EXPECT_EQ(flight->netPaintTarget, 1);
    app->GetInput().InjectTouch(4, glm::vec2(at), Mavowing::Engine::TouchPhase::Ended);
    EXPECT_TRUE(StepUntil([&] { return flight->sightTarget == 0; })) << "the lock did not return to the nose";
}

// A confirmed paint hit of the local plane on another: the hit counts, the sight pulses and the
// "명중" tag shows just under the sight on the hit glider, in ivory, for the flash's 0.48 s. A body
// contact of the local plane shows nothing.
TEST_F(OnlineFlightTest, AConfirmedHitShowsTheTagUnderTheSight) {
    Fly();
    RoomFrame frame = Formation(10.0f);
    frame.events = {RoomEvent{0, 5, 3, "hit", 4.0f, true}};
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(10.0f));
    Step(3);
    EXPECT_EQ(flight->paintHits, 0);
    EXPECT_FALSE(FindText(DrawnTexts(), "명중"));

    frame.t = 10.5f;
    frame.events = {RoomEvent{1, 5, 3, "paint", 0.0f, false}, RoomEvent{2, 5, 3, "hit", 6.0f, false}};
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(10.5f));
    EXPECT_EQ(flight->paintHits, 1);
    EXPECT_EQ(flight->lastImpactTarget, 0);
    EXPECT_GT(flight->hitFlash, 0.4f);
    EXPECT_TRUE(std::find(flight->crownTarget.begin(), flight->crownTarget.end(), 0) != flight->crownTarget.end());
    EXPECT_TRUE(flight->VisibleImpact());

    const std::vector<KeptText> texts = DrawnTexts();
    const KeptText* tag = FindText(texts, "명중");
    ASSERT_NE(tag, nullptr) << "no hit tag online";
    EXPECT_TRUE(SameColour(tag->color, PracticeFlight::Ivory));
    const glm::vec3 hit = flight->cam->WorldToScreenPoint(flight->gliders[0]->Position());
    const float hitY = 720.0f - hit.y; // GUI pixels run down from the top
    EXPECT_NEAR(tag->box.x + tag->box.width / 2, hit.x, 3.0f);
    EXPECT_GT(tag->box.y, hitY);
    EXPECT_LT(tag->box.y, hitY + 80.0f);

    StepFor(0.5);
    EXPECT_FALSE(FindText(DrawnTexts(), "명중")) << "the tag outlived the flash";
}

// The HUD's top badge gives the connection's health instead of the rank while there is a notice,
// and the spectating badge gives it instead of "탈락  ·  관전 중": gold, centred at the top.
TEST_F(OnlineFlightTest, TheConnectionNoticeTakesTheTopBadge) {
    Fly();
    std::vector<KeptText> texts = StepUntilShown("서버 연결 중");
    const KeptText* notice = FindText(texts, "서버 연결 중");
    ASSERT_NE(notice, nullptr) << "no notice before the first frame";
    EXPECT_TRUE(SameColour(notice->color, PracticeFlight::Gold));
    ExpectPlaced(notice->box, {390.0f - 86.0f, 14.0f, 172.0f, 31.0f}); // the rank's badge
    EXPECT_FALSE(ShowsText(texts, "처치"));

    RoomFrame frame = Formation(3.0f);
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(3.0f));
    texts = DrawnTexts();
    EXPECT_FALSE(FindText(texts, "서버 연결 중"));
    EXPECT_TRUE(ShowsText(texts, "위    /    0 처치")) << "the rank is back once frames flow";

    frame.t = 4.0f;
    frame.planes[0].alive = false;
    Queue(Write(frame)); // the last frame: the stream goes quiet after it
    ASSERT_TRUE(ShowFrame(4.0f));
    texts = StepUntilShown("탈락  ·  관전 중");
    ASSERT_TRUE(FindText(texts, "탈락  ·  관전 중"));
    texts = StepUntilShown("연결 복구 중");
    const KeptText* lost = FindText(texts, "연결 복구 중");
    ASSERT_NE(lost, nullptr) << "no notice when the frames stopped";
    EXPECT_TRUE(SameColour(lost->color, PracticeFlight::Gold));
    ExpectPlaced(lost->box, {390.0f - 90.0f, 18.0f, 180.0f, 32.0f}); // the spectating badge
    EXPECT_FALSE(FindText(texts, "탈락  ·  관전 중"));
}

// Shot down and past the fall, the camera watches a plane still flying from behind and above,
// looking at its nose; the next-plane counter moves it to the other one.
TEST_F(OnlineFlightTest, TheSpectatorCameraFollowsTheWatchedPlane) {
    Fly();
    RoomFrame frame = Formation(2.0f);
    frame.planes[0].alive = false;
    frame.planes[2].yaw = 1.2f;
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(2.0f));
    EXPECT_FALSE(flight->spectating); // the fall shows first
    frame.t = 4.5f;
    Queue(Write(frame));
    ASSERT_TRUE(ShowFrame(4.5f));
    Step();
    ASSERT_TRUE(flight->spectating);

    for (int watch : {0, 1, 2}) {
        flight->watchSeat = watch;
        Step();
        const PitMatch::Pilot& watched = flight->match.pilots[watch % 2 == 0 ? 1 : 2];
        const glm::vec3 w = watched.Pos();
        const glm::quat r = Mavowing::Engine::Transform::Euler(-watched.flight.Pitch(), watched.flight.Yaw(), 0.0f);
        ExpectNear(flight->camObject->Position(), w + r * glm::vec3(0.0f, 6.0f, -19.0f), 1e-2f);
        const glm::vec3 toNose = glm::normalize(w + r * glm::vec3(0.0f, 0.0f, 9.0f) - flight->camObject->Position());
        ExpectNear(flight->camObject->Forward(), toNose, 1e-3f);
    }
}

// A refused stream greeting (close 4001) is not retried while the room's status shows the same
// start key and round: one warning, one connection. A status with another start key opens the
// stream again, greeting with it; another round begins that match afresh.
TEST_F(OnlineFlightTest, ARefusedStreamWaitsForAnotherStartKeyOrRound) {
    Mavowing::Engine::Log::Capture log;
    refuseUpTo = 1000;
    Fly();
    ASSERT_TRUE(StepUntil([&] { return flight->wire->Refused(); }));
    const size_t refused = service->Connections().size();
    EXPECT_EQ(refused, 1u);
    const size_t polls = Actions().size();
    ASSERT_TRUE(StepUntil([&] { return Actions().size() >= polls + 2; })); // two status answers, same keys
    Step(5);
    EXPECT_EQ(service->Connections().size(), refused);
    EXPECT_EQ(log.Count("Room connection: Refused"), 1);
    EXPECT_FALSE(log.Contains("Invalid frame"));

    refuseUpTo = -1;
    {
        std::lock_guard lock(framesMutex);
        answerKey = "start-key-2";
    }
    ASSERT_TRUE(StepUntil([&] { return service->Connections().size() == refused + 1; }));
    ASSERT_TRUE(StepUntil([&] { return !service->Connections().back().greeting.empty(); }));
    std::optional<RoomAction> hello = ReadRoomAction(service->Connections().back().greeting);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->startKey, "start-key-2");
    EXPECT_EQ(hello->round, 2);
    EXPECT_FALSE(flight->wire->Refused());

    // Refused again, then a new round: the match begins afresh with its greeting.
    refuseUpTo = 1000;
    flight->OpenWire();
    ASSERT_TRUE(StepUntil([&] { return flight->wire->Refused(); }));
    const size_t before = service->Connections().size();
    refuseUpTo = -1;
    answerRound = 3;
    ASSERT_TRUE(StepUntil([&] { return service->Connections().size() == before + 1; }));
    ASSERT_TRUE(StepUntil([&] { return !service->Connections().back().greeting.empty(); }));
    hello = ReadRoomAction(service->Connections().back().greeting);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->round, 3);
    EXPECT_EQ(hello->attempt, 1);
    EXPECT_TRUE(flight->Online());
    EXPECT_EQ(flight->callsigns[1], "pilot3"); // the seats as the new match lists them
}
