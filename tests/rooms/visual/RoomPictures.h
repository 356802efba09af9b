#pragma once
// The room panel and the online HUD on real GL offscreen (Mesa llvmpipe through SDL's offscreen
// driver): the game started in a fresh home folder, pictures written to tests/rooms/visual/*.png in
// the build folder for a person to open, and the way into an online match served by a loopback
// room service.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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

namespace Mavowing::Flight::Testing {

inline const std::string RoomPicturesDir = std::string(MAVOWING_BINARY_DIR) + "/tests/rooms/visual";

struct Rgb {
    float r = 0, g = 0, b = 0;
};

struct Picture {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // Mean colour of a rectangle of pixels (PanelX and PanelY put the panel's layout units there).
    Rgb Mean(int x0, int y0, int x1, int y1) const {
        Rgb sum;
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x, ++n) {
                const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                sum.r += p[0] / 255.0f, sum.g += p[1] / 255.0f, sum.b += p[2] / 255.0f;
            }
        if (n > 0) sum.r /= n, sum.g /= n, sum.b /= n;
        return sum;
    }
    // Navy text on the card's paper: ink pixels (dark), and the soft edge between ink and paper.
    // Text rasterised at its size has edges about a pixel wide; text stretched from a smaller
    // raster has edges as wide as the stretch, so the share of edge pixels tells them apart.
    struct Ink {
        int ink = 0, edge = 0;
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1; // the ink's bounding box
    };
    Ink InkIn(int x0, int y0, int x1, int y1) const {
        Ink k;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                const int sum = p[0] + p[1] + p[2];
                if (sum < 250) {
                    ++k.ink;
                    k.left = std::min(k.left, x), k.right = std::max(k.right, x);
                    k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
                } else if (sum < 650) {
                    ++k.edge;
                }
            }
        return k;
    }
    // Pixels of a rectangle (clipped to the picture) whose RGB bytes `is` accepts.
    template <class Is>
    int Count(int x0, int y0, int x1, int y1, Is is) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += is(&rgba[(static_cast<size_t>(y) * w + x) * 4]);
        return n;
    }
    // Pixels in a rectangle much darker than the card: text.
    int Dark(int x0, int y0, int x1, int y1) const {
        return Count(x0, y0, x1, y1, [](const std::uint8_t* p) { return p[0] + p[1] + p[2] < 300; });
    }
    // Pixels in a rectangle of the HUD's gold (its text and the gold buttons).
    int Gold(int x0, int y0, int x1, int y1) const {
        return Count(x0, y0, x1, y1, [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 150 && p[2] < 120; });
    }
};

class RoomPicturesOnGl : public ::testing::Test {
protected:
    int Width = 640, Height = 360; // the window, pixels

    // A fresh home; the room service's address answers nothing until a test names its own.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MAVOWING_ROOM_HOST", "127.0.0.1:1", 1);
        char pattern[] = "/tmp/mavowing-room-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("MAVOWING_HOME", home.c_str(), 1);
        std::filesystem::create_directories(RoomPicturesDir);
    }
    // The game on GL with its flight scene, two frames in.
    void Start() {
        Engine::CommandLine options = Engine::CommandLine::Parse(
            std::vector<std::string>{"--size", std::to_string(Width) + "x" + std::to_string(Height), "--fixed-step", "10"});
        Engine::AppConfig config;
        config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
        app = std::make_unique<Engine::Application>(options, config);
        ASSERT_TRUE(app->Init());
        ASSERT_STREQ(app->Renderer().Name(), "gl");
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
        std::filesystem::remove_all(home, ignored);
    }

    // Layout units to pixels: the 780 x 370 canvas fitted into the window; the panel's corner.
    float Scale() const { return std::min(Width / 780.0f, Height / 370.0f); }
    int Px(float units) const { return static_cast<int>(units * Scale()); }
    int PanelX(float x) const { return Px(Width / Scale() * 0.5f - 254.0f + x); }
    int PanelY(float y) const { return Px(Height / Scale() * 0.5f - 158.0f + y); }

    // Three frames drawn, then the picture read back and written as `name`.png.
    Picture Grab(const std::string& name) {
        for (int i = 0; i < 3; ++i) app->Frame();
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        stbi_write_png((RoomPicturesDir + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
    }

    // A frame of the service at match time t: the local seat 0 level over the valley at height 60
    // and seat 1 30 units beside it, both alive and flying.
    static RoomFrame TwoPlanes(float t) {
        RoomFrame frame;
        frame.t = t;
        frame.rules = 2;
        RoomPlane mine;
        mine.seat = 0;
        mine.alive = true;
        mine.pit = -1;
        mine.y = 60.0f;
        mine.speed = 30.0f;
        RoomPlane other = mine;
        other.seat = 1;
        other.z = 30.0f;
        frame.planes = {mine, other};
        return frame;
    }
    // The room's state in flight: room 482913 with seats 0 (local) and 1.
    static RoomData InFlight() {
        RoomData d;
        d.room = "482913";
        d.phase = "flight";
        d.me = 0;
        for (int seat : {0, 1}) {
            RoomSeat s;
            s.seat = seat;
            s.color = seat * 3;
            s.name = seat == 0 ? "하늘" : "바다";
            d.seats.push_back(s);
        }
        return d;
    }
    // Creates a room at `service` (over TLS on loopback) and runs undrawn frames until `until`
    // holds, for three seconds at the most.
    void FlyOnline(const Mavowing::Testing::FlightStreamServer& service, const std::function<bool()>& until) {
        setenv("MAVOWING_ROOM_CA", Mavowing::Testing::Certs().caFile.c_str(), 1);
        flight->roomHost.reset();
        setenv("MAVOWING_ROOM_HOST", ("localhost:" + std::to_string(service.server.Port())).c_str(), 1);
        flight->OpenRoom();
        flight->pin = "pw";
        flight->RequestRoom("create");
        app->SetDrawing(false); // waiting for the service; Grab draws its own
        for (int i = 0; i < 600 && !until(); ++i) {
            app->Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        app->SetDrawing(true);
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
};

} // namespace Mavowing::Flight::Testing
