// Every screen of the interface rendered on real GL offscreen at 1280 x 720, at 2340 x 1080 with a
// 90-pixel notch on the left, and at 1024 x 768, driven through the game's own UI actions. Each
// picture is checked for what a person would see there (the buttons where the hit test presses
// them, the cards on their paper, the HUD in its corners) and kept for a person to open:
// build/default/tests/visual/ui/<screen>-<shape>.png.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "startup/FlightScene.h"
#include "visual/FlightOnGl.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
using Tap = PracticeFlight::Tap;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/visual/ui";

struct Shape {
    const char* name;
    int width, height;
    int notch; // pixels covered at the left edge
};
const Shape Shapes[] = {{"1280x720", 1280, 720, 0}, {"2340x1080-notch", 2340, 1080, 90}, {"1024x768", 1024, 768, 0}};

struct Rgb {
    float r = 0, g = 0, b = 0;
};

// The game on real GL at a screen shape, its preferences in a fresh folder (`home`).
void StartGame(const Shape& s, const std::vector<std::string>& extra, std::string& home,
               std::unique_ptr<Engine::Application>& app, PracticeFlight*& flight, double hz = 20) {
    fs::create_directories(OutputDir);
    Testing::StartFlightOnGl(s.width, s.height, hz, home, app, flight, extra, false);
}

class InterfacePictures : public ::testing::TestWithParam<Shape> {
protected:
    void Start(std::vector<std::string> extra = {}) {
        const Shape& s = GetParam();
        if (s.notch > 0) extra.insert(extra.begin(), {"--safe-area", std::to_string(s.notch) + ",0,0,0"});
        StartGame(s, extra, home, app, flight);
        if (HasFatalFailure()) return;
        Frames(3);
    }
    void TearDown() override {
        app.reset();
        std::error_code ignored;
        if (!home.empty()) fs::remove_all(home, ignored);
    }

    void Frames(int n) { Testing::FramesToPicture(*app, n); }
    void Countdown() {
        Testing::Undrawn quiet(*app);
        while (flight->countdown > 0.0f) app->Frame();
    }
    void Do(int action, int index = -1) {
        flight->Activate(action, index);
        Frames(1);
    }
    // The frame as it is now, written as <name>-<shape>.png.
    void Grab(const std::string& name) {
        ASSERT_TRUE(app->Renderer().ReadPixels(rgba, w, h));
        const std::string path = OutputDir + "/" + name + "-" + GetParam().name + ".png";
        stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
    }
    Rgb At(float x, float y) const { // pixels from the top left
        const int px = std::clamp(static_cast<int>(x), 0, w - 1), py = std::clamp(static_cast<int>(y), 0, h - 1);
        const std::uint8_t* p = &rgba[(static_cast<size_t>(py) * w + px) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    // A layout point in screen pixels from the top left.
    glm::vec2 Pixel(glm::vec2 p) const {
        const HudLayout l = flight->CurrentLayout();
        return l.Offset() + p * l.scale;
    }
    static bool Near(Rgb a, const Engine::Color& b, float tolerance = 0.09f) {
        return std::fabs(a.r - b.r) < tolerance && std::fabs(a.g - b.g) < tolerance && std::fabs(a.b - b.b) < tolerance;
    }
    // A button is drawn where the hit test presses it: a good share of its face (sampled on a grid
    // clear of its rim) has the face colour, and the hit test gives its action at its centre.
    void ExpectButton(const HudLayout::Rect& r, int action, const Engine::Color& face, const char* what) {
        const HudLayout l = flight->CurrentLayout();
        int hits = 0, samples = 0;
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 4; ++j, ++samples) {
                const glm::vec2 p = Pixel({r.x + r.width * (0.1f + 0.8f * i / 11.0f), r.y + r.height * (0.3f + 0.4f * j / 3.0f)});
                hits += Near(At(p.x, p.y), face);
            }
        EXPECT_GT(hits, samples * 3 / 10) << what << ": little of the button face where it is pressed";
        EXPECT_EQ(action, flight->Hit(l, r.Center().x, r.Center().y).action) << what;
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
};

TEST_P(InterfacePictures, HangarQuitDialogGuideAndSettings) {
    Start();
    const HudLayout l = flight->CurrentLayout();
    Grab("hangar");
    ExpectButton(l.Start(), Tap::Start, PracticeFlight::Gold, "hangar start");
    ExpectButton(l.Friends(), Tap::Friends, PracticeFlight::Gold, "hangar rooms");
    ExpectButton(l.Quit(), Tap::Quit, PracticeFlight::Navy, "hangar quit");
    ExpectButton(l.Settings(), Tap::Options, PracticeFlight::Navy, "hangar settings");
    // Nothing of the HUD sits left of the safe area (the notch stays clear of buttons).
    EXPECT_GE(Pixel({l.Start().x, 0}).x, static_cast<float>(GetParam().notch));

    Do(Tap::Quit);
    Grab("quit-dialog");
    ExpectButton(l.CancelQuit(), Tap::Close, PracticeFlight::Navy, "quit: cancel");
    ExpectButton(l.ConfirmQuit(), Tap::ConfirmQuit, PracticeFlight::Navy, "quit: confirm");
    Do(Tap::Close);

    Do(Tap::Guide);
    Grab("guide");
    ExpectButton(l.GuideClose(), Tap::Close, PracticeFlight::Gold, "guide: OK");
    const glm::vec2 paper = Pixel({l.Panel().x + 30, l.Panel().Bottom() - 12});
    EXPECT_TRUE(Near(At(paper.x, paper.y), PracticeFlight::Snow)) << "the guide card's paper";
    Do(Tap::More);
    Grab("guide-tricks");
    Do(Tap::Close);

    Do(Tap::Options);
    flight->pendingTap = Tap::Adjust; // the pointer held down on the music "+" cell
    flight->pendingColor = 3;
    Frames(1);
    Grab("settings");
    ExpectButton(PracticeFlight::OptionCell(l, 10), Tap::Close, PracticeFlight::Gold, "settings: save");
    EXPECT_EQ(3, flight->Hit(l, PracticeFlight::OptionCell(l, 3).Center().x, PracticeFlight::OptionCell(l, 3).Center().y).index);

    // Saving an emptied nickname keeps the card, with the notice in red right under the field.
    flight->pendingTap = Tap::None;
    flight->draftName.clear();
    Do(Tap::Close);
    Frames(1);
    Grab("settings-empty-name");
    ASSERT_EQ(Tap::Options, flight->sheet);
    const HudLayout::Rect cell = PracticeFlight::OptionCell(l, 0);
    int red = 0;
    for (float x = cell.x; x < cell.Right(); x += 0.5f)
        for (float y = cell.Bottom() + 6; y < cell.Bottom() + 32; y += 0.5f) {
            const glm::vec2 p = Pixel({x, y});
            const Rgb c = At(p.x, p.y);
            red += c.r > c.g + 0.3f && c.r > c.b + 0.3f;
        }
    EXPECT_GT(red, 20) << "no red notice under the nickname field";
}

TEST_P(InterfacePictures, CountdownFlightTrickPauseAndResults) {
    Start();
    const HudLayout l = flight->CurrentLayout();
    Do(Tap::Start);
    Frames(10);
    Grab("countdown");
    // The countdown shows alone: no clock plate in its corner yet.
    const glm::vec2 disc = Pixel({l.w / 2, l.Mid() - 81 - 22});
    EXPECT_TRUE(Near(At(disc.x, disc.y), PracticeFlight::Navy)) << "the countdown disc";

    Countdown();
    // A rival just ahead of the glider, so the radar and a name tag have something to show.
    PitMatch::Pilot& rival = flight->match.pilots[3];
    Frames(30);
    const glm::vec3 ahead = flight->Me().Pos() + flight->FlightVelocity() * 1.6f + glm::vec3(4.0f, 1.0f, 0.0f);
    rival.flight.Reset(true);
    rival.flight.SetPosition(ahead);
    rival.damage = 24.0f;
    rival.until = 0.0f; // past its spawn protection, so the sight may hold it
    flight->TryDodge(Trick::Brake, 1);
    Frames(24); // the brake ran; its button counts down its cooldown
    flight->SetPaused(true); // hold everything still for the picture
    Frames(1);
    flight->SetPaused(false);
    flight->Activate(Tap::None, -1);
    app->Frame();
    Grab("flight");
    const glm::vec2 radar = Pixel(l.RadarBounds().Center() + glm::vec2(30, 0));
    const Rgb dial = At(radar.x, radar.y);
    EXPECT_LT(dial.r + dial.g + dial.b, 2.4f) << "the radar's dark glass";
    const glm::vec2 brake = Pixel({l.Brake().x + 8, l.Brake().Center().y});
    EXPECT_FALSE(Near(At(brake.x, brake.y), PracticeFlight::Gold)) << "a cooling trick button is glass, not gold";
    EXPECT_GT(flight->dodge.Left(Trick::Brake, flight->match.Time), 0.0f);
    EXPECT_EQ(3, flight->AltitudeTarget()) << "the sight holds the rival ahead";

    Do(Tap::Pause);
    Grab("pause");
    ExpectButton(l.Resume(), Tap::Resume, PracticeFlight::Gold, "pause: resume");
    ExpectButton(l.Hangar(), Tap::Hangar, PracticeFlight::Navy, "pause: hangar");
    ExpectButton(l.Retry(), Tap::Start, PracticeFlight::Navy, "pause: retry");
    Do(Tap::Resume);

    // A match played out: a few scores, then the clock runs to its end.
    for (int i = 0; i < PitMatch::Seats; ++i) {
        PitMatch::Pilot& p = flight->match.pilots[static_cast<size_t>(i)];
        p.kills = (i * 5) % 7;
        p.deaths = i % 3;
        p.shots = 9 + i;
        p.hits = 7 - i % 4;
    }
    flight->match.pilots[2].shots = 0;
    flight->match.pilots[2].hits = 0;
    flight->match.Time = PitMatch::Duration - 0.2f;
    {
        Testing::Undrawn quiet(*app);
        for (int i = 0; i < 40 && flight->Run().State() == FlightRun::Flying; ++i) app->Frame();
    }
    ASSERT_EQ(FlightRun::Finished, flight->Run().State());
    Frames(30);
    Grab("results");
    ExpectButton(PracticeFlight::ResultButton(l, 2), Tap::Start, PracticeFlight::Gold, "results: fly again");
    ExpectButton(PracticeFlight::ResultButton(l, 0), Tap::Hangar, PracticeFlight::Navy, "results: home");
}

TEST_P(InterfacePictures, TouchLayout) {
    Start({"--touch"});
    const HudLayout l = flight->CurrentLayout();
    EXPECT_TRUE(flight->mobileControls);
    EXPECT_EQ(4, app->Quality().msaaSamples) << "touch play on the desktop keeps the desktop's rendering";
    Do(Tap::Start);
    Countdown();
    Frames(10);
    // The mouse is one finger: held on the stick, pushed up and right.
    const glm::vec2 stick = l.Stick();
    const auto toInput = [&](glm::vec2 p) {
        const glm::vec2 g = Pixel(p);
        return glm::vec2(g.x, static_cast<float>(h > 0 ? h : GetParam().height) - g.y);
    };
    Engine::Input& in = app->GetInput();
    in.InjectMouse(toInput(stick), Engine::MouseButton::Left, true);
    Frames(1);
    in.InjectMouse(toInput(stick + glm::vec2(30, -40)));
    Frames(2);
    EXPECT_TRUE(flight->controls.Steering());
    EXPECT_GT(flight->controls.Stick.x, 0.3f);
    EXPECT_LT(flight->controls.Stick.y, -0.4f);
    Grab("touch");
    in.InjectMouse(toInput(stick + glm::vec2(30, -40)), Engine::MouseButton::Left, false);
    Frames(1);
    EXPECT_FALSE(flight->controls.Steering());
    Do(Tap::Pause);
    Do(Tap::Guide);
    Grab("touch-guide");
}

INSTANTIATE_TEST_SUITE_P(Shapes, InterfacePictures, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-' || c == 'x') c = '_';
                             return n;
                         });

} // namespace
} // namespace Mavowing::Flight

namespace Mavowing::Flight {
namespace {

// The hangar shows the whole glider beside the menu column at every aspect from 4:3 to 21:9.
class HangarFraming : public ::testing::TestWithParam<Shape> {};

TEST_P(HangarFraming, TheWholeGliderSitsBesideTheMenu) {
    const Shape& s = GetParam();
    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
    StartGame(s, {}, home, app, flight, 4); // four frames a second: the sway is slow
    if (HasFatalFailure()) return;
    const HudLayout l = flight->CurrentLayout();
    const float menuRight = l.Offset().x + l.Start().Right() * l.scale;
    // Over a whole sway of the hangar camera (about 14 s), checked every second.
    // Where the glider's mesh lands on screen is worked out from the camera: only the last frame,
    // kept as a picture, is drawn.
    for (int second = 0; second < 14; ++second) {
        if (second < 13) {
            Testing::Undrawn quiet(*app);
            for (int i = 0; i < 4; ++i) app->Frame();
        } else {
            Testing::FramesToPicture(*app, 4);
        }
        // The glider's mesh corners on screen (pixels from the top left).
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (const glm::vec3& v : flight->model->meshRenderer->mesh->positions) {
            const glm::vec3 p = flight->cam->WorldToScreenPoint(flight->model->TransformPoint(v));
            lo = glm::min(lo, glm::vec2(p.x, s.height - p.y));
            hi = glm::max(hi, glm::vec2(p.x, s.height - p.y));
        }
        if (second == 0) std::printf("%s: glider from %.0f to %.0f of %d (menu to %.0f), rows %.0f to %.0f\n", s.name, lo.x, hi.x, s.width, menuRight, lo.y, hi.y);
        EXPECT_GT(lo.x, menuRight - 0.02f * s.width) << s.name << " at " << second << " s: the glider runs under the menu";
        EXPECT_LT(hi.x, static_cast<float>(s.width)) << s.name << " at " << second << " s: cut on the right";
        EXPECT_GT(lo.y, 0.0f) << s.name << " at " << second << " s: cut at the top";
        EXPECT_LT(hi.y, static_cast<float>(s.height)) << s.name << " at " << second << " s: cut at the bottom";
        if (second == 13) {
            std::vector<std::uint8_t> rgba;
            int w = 0, h = 0;
            ASSERT_TRUE(app->Renderer().ReadPixels(rgba, w, h));
            const std::string path = OutputDir + "/hangar-framing-" + s.name + ".png";
            stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
        }
    }
    app.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

const Shape Aspects[] = {{"4x3", 800, 600, 0}, {"16x9", 1280, 720, 0}, {"19x9", 1520, 702, 0}, {"21x9", 1680, 720, 0}};
INSTANTIATE_TEST_SUITE_P(Aspects, HangarFraming, ::testing::ValuesIn(Aspects),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Mavowing::Flight
