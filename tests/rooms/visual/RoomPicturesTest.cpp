// The room panel drawn on real GL offscreen over the hangar: the create and join forms, the room
// with its seats and ready marks, and the countdown, and the form on a 2400 x 1080 phone. Each
// picture is checked for what a person would see (the card in the middle, the shaded hangar
// around it, the gold main button, the seat plates, sharp text where the layout puts it) and
// written to tests/rooms/visual/*.png in the build folder for a person to open.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "startup/FlightScene.h"
#include "rooms/FlightStreamServer.h"
#include "sim/RoomMap.h"
#include "engine/scene/SceneObject.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/rooms/visual";

struct Rgb {
    float r = 0, g = 0, b = 0;
};

struct Picture {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // Mean colour of a rectangle given in layout units of the panel (see Px).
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
    // Pixels in a rectangle much darker than the card: text.
    int Dark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                n += p[0] + p[1] + p[2] < 300;
            }
        return n;
    }
};

class RoomPictures : public ::testing::Test {
protected:
    int Width = 640, Height = 360; // the window, pixels
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MAVOWING_ROOM_HOST", "127.0.0.1:1", 1); // the panel is set by hand; nothing may answer
        char pattern[] = "/tmp/mavowing-room-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("MAVOWING_HOME", home.c_str(), 1);
        fs::create_directories(OutputDir);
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
        unsetenv("MAVOWING_ROOM_HOST");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Layout units of the panel to pixels: the 780 x 370 canvas fitted into the window.
    float Scale() const { return std::min(Width / 780.0f, Height / 370.0f); }
    int Px(float units) const { return static_cast<int>(units * Scale()); }
    int PanelX(float x) const { return Px(Width / Scale() * 0.5f - 254.0f + x); }
    int PanelY(float y) const { return Px(Height / Scale() * 0.5f - 158.0f + y); }

    Picture Grab(const std::string& name) {
        for (int i = 0; i < 3; ++i) app->Frame();
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        stbi_write_png((OutputDir + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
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

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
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
    RoomFrame frame;
    frame.t = 4.0f;
    frame.rules = 2;
    RoomPlane mine;
    mine.seat = 0;
    mine.alive = true;
    mine.pit = -1;
    mine.y = 60.0f;
    mine.speed = 30.0f;
    mine.bank = 0.4f;
    RoomPlane other = mine;
    other.seat = 1;
    other.z = 30.0f;
    frame.planes = {mine, other};
    const std::string text = Write(frame);
    Mavowing::Testing::FlightStreamServer service(
        [&](const std::shared_ptr<Engine::NetPeer>& peer, int, const std::string&, bool) { peer->SendText(text); },
        [](const Engine::NetRequest&, Engine::NetReply reply) {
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
            reply.Send(200, Write(d));
        });
    const std::string host = "localhost:" + std::to_string(service.server.Port());
    setenv("MAVOWING_ROOM_CA", Mavowing::Testing::Certs().caFile.c_str(), 1);
    flight->roomHost.reset();
    setenv("MAVOWING_ROOM_HOST", host.c_str(), 1);
    flight->OpenRoom();
    flight->pin = "pw";
    flight->RequestRoom("create");
    app->SetDrawing(false); // waiting for the service's frame; Grab draws its own
    for (int i = 0; i < 600 && !(flight->snapshot && flight->snapshot->t == 4.0f); ++i) {
        app->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app->SetDrawing(true);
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
    unsetenv("MAVOWING_ROOM_CA");
}

} // namespace
} // namespace Mavowing::Flight
