// The online HUD on real GL offscreen when the service goes quiet, and the offer to go back to a
// match under way at the next start. Each picture is checked for what a person would see (gold
// notice text in the top badge, the card with its gold button) and written to
// tests/rooms/visual/*.png in the build folder for a person to open.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/store/Preferences.h"
#include "rooms/FlightStreamServer.h"
#include "startup/FlightScene.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
constexpr int Width = 640, Height = 360;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/rooms/visual";
const float Scale = std::min(Width / 780.0f, Height / 370.0f); // the layout canvas in the screen

struct Shot {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // Pixels of a layout rectangle (top-left origin) whose colour is the HUD's gold text.
    int Gold(float x, float y, float width, float height) const {
        int n = 0;
        for (int py = static_cast<int>(y * Scale); py < static_cast<int>((y + height) * Scale); ++py)
            for (int px = static_cast<int>(x * Scale); px < static_cast<int>((x + width) * Scale); ++px) {
                const int row = py; // rows top first, as ReadPixels gives them
                if (px < 0 || px >= w || row < 0 || row >= h) continue;
                const std::uint8_t* p = &rgba[(static_cast<size_t>(row) * w + px) * 4];
                n += p[0] > 200 && p[1] > 150 && p[2] < 120;
            }
        return n;
    }
};

class OnlineHudPictures : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        char pattern[] = "/tmp/mavowing-online-hud-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("MAVOWING_HOME", home.c_str(), 1);
        fs::create_directories(OutputDir);
    }
    void Start() {
        Engine::CommandLine options = Engine::CommandLine::Parse(
            std::vector<std::string>{"--size", std::to_string(Width) + "x" + std::to_string(Height), "--fixed-step", "10"});
        Engine::AppConfig config;
        config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
        app = std::make_unique<Engine::Application>(options, config);
        ASSERT_TRUE(app->Init());
        Engine::BuiltinShaders::Register(Engine::Assets::Global());
        flight = BuildFlightScene(app->CurrentScene(), Engine::Assets::Global());
        ASSERT_NE(flight, nullptr);
        for (int i = 0; i < 2; ++i) app->Frame();
    }
    void TearDown() override {
        app.reset();
        // The process's one store outlives this test: no kept seat may reach the next one.
        for (const char* key : {"Room.Seat.Room", "Room.Seat.Token", "Room.Seat.StartKey", "Room.Seat.Round"})
            Engine::Preferences::Main().DeleteKey(key);
        unsetenv("MAVOWING_ROOM_HOST");
        unsetenv("MAVOWING_ROOM_CA");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    Shot Grab(const std::string& name) {
        for (int i = 0; i < 3; ++i) app->Frame();
        Shot p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        stbi_write_png((OutputDir + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
};

// The service streams one frame and goes quiet: after two seconds the top badge says the
// connection is being restored, in gold, where the rank was.
TEST_F(OnlineHudPictures, TheNoticeShowsWhenTheServiceGoesQuiet) {
    RoomFrame frame;
    frame.t = 4.0f;
    frame.rules = 2;
    RoomPlane mine;
    mine.seat = 0;
    mine.alive = true;
    mine.pit = -1;
    mine.y = 60.0f;
    mine.speed = 30.0f;
    mine.ammo = 150;
    RoomPlane other = mine;
    other.seat = 1;
    other.z = 30.0f;
    frame.planes = {mine, other};
    const std::string text = Write(frame);
    Mavowing::Testing::FlightStreamServer service(
        [&](const std::shared_ptr<Engine::NetPeer>& peer, int, const std::string&, bool greeting) {
            if (greeting) peer->SendText(text); // one frame, then silence
        },
        [](const Engine::NetRequest&, Engine::NetReply reply) {
            RoomData d;
            d.room = "482913";
            d.token = "picture-seat";
            d.phase = "flight";
            d.me = 0;
            for (int seat : {0, 1}) {
                RoomSeat s;
                s.seat = seat;
                s.color = seat * 3;
                s.name = seat == 0 ? "하늘" : "바다";
                d.seats.push_back(s);
            }
            reply.Send(200, Write(d));
        });
    setenv("MAVOWING_ROOM_CA", Mavowing::Testing::Certs().caFile.c_str(), 1);
    setenv("MAVOWING_ROOM_HOST", ("localhost:" + std::to_string(service.server.Port())).c_str(), 1);
    Start();
    flight->OpenRoom();
    flight->pin = "pw";
    flight->RequestRoom("create");
    app->SetDrawing(false);
    for (int i = 0; i < 600 && !flight->snapshot; ++i) {
        app->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(flight->snapshot.has_value()) << "no frame from the service";
    app->SetDrawing(true);
    const Shot flowing = Grab("online-hud");
    app->SetDrawing(false);
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
    while (std::chrono::steady_clock::now() < quiet) {
        app->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app->SetDrawing(true);
    ASSERT_NE(flight->ConnectionNotice(), nullptr);
    const Shot lost = Grab("online-hud-notice");
    const float c = 390.0f; // the canvas's middle
    EXPECT_GT(lost.Gold(c - 86, 14, 172, 31), 40) << "no gold notice in the top badge";
    EXPECT_GT(flowing.Gold(c - 86, 14, 172, 31), 20) << "no gold rank in the top badge";
    flight->ReleaseWire();
}

// A store that kept a seat: the next start shows the offer, the card in the middle with its gold
// button on the right of the bottom row.
TEST_F(OnlineHudPictures, TheReturnOffer) {
    setenv("MAVOWING_ROOM_HOST", "127.0.0.1:1", 1); // nothing is asked while the picture is taken
    Engine::Preferences& kept = Engine::Preferences::Main(); // the store the flight scene reads
    kept.SetString("Room.Seat.Room", "482913");
    kept.SetString("Room.Seat.Token", "picture-seat");
    kept.SetString("Room.Seat.StartKey", "k");
    kept.SetInt("Room.Seat.Round", 1);
    Start();
    ASSERT_TRUE(flight->returnSeat.has_value());
    const Shot offer = Grab("room-return");
    const float X = 390.0f - 254.0f, Y = Height / Scale / 2 - 158.0f; // the panel's corner
    EXPECT_GT(offer.Gold(X + 200, Y + 262, 266, 28), 2000) << "the gold button is not on the right";
    EXPECT_LT(offer.Gold(X + 34, Y + 262, 130, 28), 50) << "the leave button is gold";
}

} // namespace
} // namespace Mavowing::Flight
