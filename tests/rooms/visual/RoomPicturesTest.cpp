// The room panel drawn on real GL offscreen over the hangar: the create and join forms, the room
// with its seats and ready marks, and the countdown, and the form on a 2400 x 1080 phone. Each
// picture is checked for what a person would see (the card in the middle, the shaded hangar
// around it, the gold main button, the seat plates, sharp text where the layout puts it) and
// written to tests/rooms/visual/*.png in the build folder for a person to open.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "rooms/visual/RoomPictures.h"
#include "sim/RoomMap.h"

namespace Mavowing::Flight {
namespace {

using Testing::Picture;
using Testing::Rgb;

class RoomPictures : public Testing::RoomPicturesOnGl {
protected:
    void SetUp() override {
        RoomPicturesOnGl::SetUp();
        Start();
    }

    // A room state as the service sends it, with no polls due while the picture is taken.
    void ShowRoom(const std::string& phase, int me, int host, int ms = 0) {
        RoomData d;
        d.room = "482913";
        d.invite = std::string(32, 'v');
        d.phase = phase;
        d.me = me;
        d.host = host;
        d.ms = ms;
        const char* names[] = {"하늘", "바다", "구름", "Nok", "달밤"};
        const int seats[] = {0, 1, 2, 5, 6};
        for (int i = 0; i < 5; ++i) {
            RoomSeat s;
            s.seat = seats[i];
            s.color = (i * 3) % 8;
            s.name = names[i];
            s.ready = i % 2 == 1;
            s.left = i == 4;
            d.seats.push_back(s);
        }
        flight->roomData = d;
        flight->roomPanel = true;
        flight->pollAt = 1e9;
    }

    // The card in the middle, bright; the hangar around it shaded; text on the title row.
    void ExpectCard(const Picture& p, const char* what) {
        const Rgb card = p.Mean(PanelX(20), PanelY(212), PanelX(488), PanelY(224));
        EXPECT_GT(card.r + card.g + card.b, 2.7f) << what << ": no paper card in the middle";
        EXPECT_GT(p.Dark(PanelX(10), PanelY(8), PanelX(498), PanelY(46)), 40) << what << ": no title text";
    }
};

TEST_F(RoomPictures, CreateAndJoinForms) {
    const Picture hangar = Grab("room-hangar");
    flight->OpenRoom();
    const Picture create = Grab("room-create");
    ExpectCard(create, "create form");
    const Rgb button = create.Mean(PanelX(200), PanelY(262), PanelX(466), PanelY(290));
    EXPECT_GT(button.r, 0.85f) << "the main button is not gold";
    EXPECT_LT(button.b, 0.5f) << "the main button is not gold";
    const Rgb outside = create.Mean(0, 0, PanelX(-10), Height);
    const Rgb before = hangar.Mean(0, 0, PanelX(-10), Height);
    EXPECT_LT(outside.r + outside.g + outside.b, before.r + before.g + before.b - 0.2f) << "the hangar is not shaded";

    flight->OpenInvite("mavowing://room/482913/" + std::string(32, 'v'));
    const Picture join = Grab("room-join");
    ExpectCard(join, "join form");
    EXPECT_GT(join.Dark(PanelX(164), PanelY(146), PanelX(474), PanelY(184)), 30) << "the room number is not shown";
}

TEST_F(RoomPictures, RoomWithSeatsAndTheCountdown) {
    ShowRoom("lobby", 1, 0);
    const Picture lobby = Grab("room-lobby");
    ExpectCard(lobby, "lobby");
    // Seat 1 is ready (sea glass), seat 0 is not (muted); seat 3 is empty (the card's paper).
    const Rgb ready = lobby.Mean(PanelX(258 + 180), PanelY(58), PanelX(258 + 222), PanelY(86));
    const Rgb waiting = lobby.Mean(PanelX(23 + 180), PanelY(58), PanelX(23 + 222), PanelY(86));
    const Rgb empty = lobby.Mean(PanelX(258 + 180), PanelY(98), PanelX(258 + 222), PanelY(126));
    EXPECT_GT(ready.g, waiting.g + 0.05f) << "a ready seat is not sea glass";
    EXPECT_GT(empty.r + empty.g + empty.b, waiting.r + waiting.g + waiting.b + 0.2f) << "an empty seat has a plate";

    ShowRoom("countdown", 0, 0, 2500);
    const Picture countdown = Grab("room-countdown");
    ExpectCard(countdown, "countdown");
    EXPECT_GT(countdown.Dark(PanelX(4), PanelY(226), PanelX(504), PanelY(253)), 20) << "no countdown line";
}

// On a 2400 x 1080 phone the form's text is rasterised at the screen's size: each caption's ink
// sits centred in its box at the height of its font, with edges a pixel wide (text stretched
// from the layout's size would blur them over three).
class RoomPicturesOnAPhone : public RoomPictures {
protected:
    RoomPicturesOnAPhone() { Width = 2400, Height = 1080; }
};

TEST_F(RoomPicturesOnAPhone, TheFormsTextIsSharpAndWhereTheLayoutPutsIt) {
    flight->OpenRoom();
    flight->joining = true;
    flight->nick = "하늘";
    flight->code = "482913";
    const Picture form = Grab("room-join-2400x1080");
    ExpectCard(form, "join form");
    struct Caption {
        const char* what;
        float x, y, w, h, size;
    };
    const Caption captions[] = {
        {"title", 10, 8, 488, 38, 21},
        {"nickname label", 29, 101, 131, 38, 15},
        {"room number field", 164, 146, 310, 38, 17},
    };
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.what);
        const Picture::Ink k = form.InkIn(PanelX(c.x), PanelY(c.y), PanelX(c.x + c.w), PanelY(c.y + c.h));
        ASSERT_GT(k.ink, 200) << "no text";
        // Centred in its box, across and down.
        EXPECT_NEAR((k.left + k.right) * 0.5f, (PanelX(c.x) + PanelX(c.x + c.w)) * 0.5f, 6.0f);
        EXPECT_NEAR((k.top + k.bottom) * 0.5f, (PanelY(c.y) + PanelY(c.y + c.h)) * 0.5f, 0.15f * c.size * Scale());
        // As tall as its font at this scale (Hangul syllables fill most of the em).
        const float em = c.size * Scale();
        EXPECT_GT(k.bottom - k.top, 0.6f * em);
        EXPECT_LT(k.bottom - k.top, 1.1f * em);
        // Sharp: a thin soft edge around the ink.
        const float share = static_cast<float>(k.edge) / static_cast<float>(k.ink);
        EXPECT_LT(share, 0.6f) << "blurred text: " << k.edge << " edge pixels for " << k.ink << " of ink";
    }
    // The room itself at this size, for a person to look at too.
    ShowRoom("lobby", 1, 0);
    ExpectCard(Grab("room-lobby-2400x1080"), "lobby");
}

// Online flight from the service's frames: the local glider where the service puts it, seen by
// the chase camera over the valley (the room's connection to a loopback service with TLS).
TEST_F(RoomPictures, OnlineFlightFollowsTheServiceFrames) {
    RoomFrame frame = TwoPlanes(4.0f);
    for (RoomPlane& p : frame.planes) p.bank = 0.4f;
    const std::string text = Write(frame);
    Mavowing::Testing::FlightStreamServer service(
        [&](const std::shared_ptr<Engine::NetPeer>& peer, int, const std::string&, bool) { peer->SendText(text); },
        [](const Engine::NetRequest&, Engine::NetReply reply) { reply.Send(200, Write(InFlight())); });
    FlyOnline(service, [&] { return flight->snapshot && flight->snapshot->t == 4.0f; });
    ASSERT_TRUE(flight->snapshot.has_value()) << "no frame from the service";
    const glm::vec3 served = RoomMap::ToWorld({0.0f, 60.0f, 0.0f});
    EXPECT_LT(glm::distance(flight->Run().Position(), served), 1.0f);

    const Picture shown = Grab("room-online");
    flight->model->SetActive(false);
    app->Frame();
    Picture hidden;
    ASSERT_TRUE(app->Renderer().ReadPixels(hidden.rgba, hidden.w, hidden.h));
    long changed = 0;
    for (size_t i = 0; i < shown.rgba.size(); i += 4)
        changed += std::abs(shown.rgba[i] - hidden.rgba[i]) + std::abs(shown.rgba[i + 1] - hidden.rgba[i + 1]) > 40;
    EXPECT_GT(changed, 300) << "the local glider is not in the picture";
    flight->ReleaseWire();
}

} // namespace
} // namespace Mavowing::Flight
