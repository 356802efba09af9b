// The online HUD on real GL offscreen when the service goes quiet, and the offer to go back to a
// match under way at the next start. Each picture is checked for what a person would see (gold
// notice text in the top badge, the card with its gold button) and written to
// tests/rooms/visual/*.png in the build folder for a person to open.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/store/Preferences.h"
#include "rooms/visual/RoomPictures.h"

namespace Mavowing::Flight {
namespace {

using OnlineHudPictures = Testing::RoomPicturesOnGl;
using Testing::Picture;

// The service streams one frame and goes quiet: after two seconds the top badge says the
// connection is being restored, in gold, where the rank was.
TEST_F(OnlineHudPictures, TheNoticeShowsWhenTheServiceGoesQuiet) {
    RoomFrame frame = TwoPlanes(4.0f);
    for (RoomPlane& p : frame.planes) p.ammo = 150;
    const std::string text = Write(frame);
    Mavowing::Testing::FlightStreamServer service(
        [&](const std::shared_ptr<Engine::NetPeer>& peer, int, const std::string&, bool greeting) {
            if (greeting) peer->SendText(text); // one frame, then silence
        },
        [](const Engine::NetRequest&, Engine::NetReply reply) {
            RoomData d = InFlight();
            d.token = "picture-seat";
            reply.Send(200, Write(d));
        });
    Start();
    FlyOnline(service, [&] { return flight->snapshot.has_value(); });
    ASSERT_TRUE(flight->snapshot.has_value()) << "no frame from the service";
    const Picture flowing = Grab("online-hud");
    app->SetDrawing(false);
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
    while (std::chrono::steady_clock::now() < quiet) {
        app->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app->SetDrawing(true);
    ASSERT_NE(flight->ConnectionNotice(), nullptr);
    const Picture lost = Grab("online-hud-notice");
    const float c = 390.0f; // the canvas's middle
    EXPECT_GT(lost.Gold(Px(c - 86), Px(14), Px(c + 86), Px(45)), 40) << "no gold notice in the top badge";
    EXPECT_GT(flowing.Gold(Px(c - 86), Px(14), Px(c + 86), Px(45)), 20) << "no gold rank in the top badge";
    flight->ReleaseWire();
}

// A store that kept a seat: the next start shows the offer, the card in the middle with its gold
// button on the right of the bottom row.
TEST_F(OnlineHudPictures, TheReturnOffer) {
    Engine::Preferences& kept = Engine::Preferences::Main(); // the store the flight scene reads
    kept.SetString("Room.Seat.Room", "482913");
    kept.SetString("Room.Seat.Token", "picture-seat");
    kept.SetString("Room.Seat.StartKey", "k");
    kept.SetInt("Room.Seat.Round", 1);
    Start();
    ASSERT_TRUE(flight->returnSeat.has_value());
    const Picture offer = Grab("room-return");
    EXPECT_GT(offer.Gold(PanelX(200), PanelY(262), PanelX(466), PanelY(290)), 2000) << "the gold button is not on the right";
    EXPECT_LT(offer.Gold(PanelX(34), PanelY(262), PanelX(164), PanelY(290)), 50) << "the leave button is gold";
}

} // namespace
} // namespace Mavowing::Flight
