// The fight rendered on real GL offscreen. Each picture is taken with the game paused, once with
// the thing it is about and once without, so the check is what that thing adds to the frame: the
// crown's wet tips, the stain on the paper, the pellets, the rolled glider, the torn scraps. The
// PNGs stay in the build folder for a person to open: tests/visual/combat/*.png.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "startup/FlightScene.h"
#include "support/ShownTexts.h"
#include "visual/FlightOnGl.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
constexpr int Width = 640, Height = 360;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/visual/combat";

struct Frame {
    std::vector<std::uint8_t> rgba; // top row first
    int w = 0, h = 0;
};

// Pixels that differ clearly between two frames, and how many of them lean to a colour.
struct Change {
    int pixels = 0;  // any channel moved by more than 0.1
    int reddish = 0; // of those, red clearly above blue in `a`
};
Change Compare(const Frame& a, const Frame& b) {
    Change c;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
        int moved = 0;
        for (int k = 0; k < 3; ++k) moved = std::max(moved, std::abs(a.rgba[i + k] - b.rgba[i + k]));
        if (moved <= 25) continue;
        ++c.pixels;
        if (a.rgba[i] > a.rgba[i + 2] + 30) ++c.reddish;
    }
    return c;
}

class CombatPictures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(OutputDir);
        Testing::StartFlightOnGl(Width, Height, 30, home, app, flight, {"--seed", "9"});
        if (HasFatalFailure()) return;
        app->Frame();
        // Into a match, countdown over, out of the spawn protection, the rivals held off.
        app->GetInput().InjectKey(Engine::Key::Return, true);
        app->Frame();
        app->GetInput().InjectKey(Engine::Key::Return, false);
        Testing::Undrawn quiet(*app);
        while (flight->countdown > 0.0f) app->Frame();
        for (int i = 0; i < 100; ++i) {
            Calm();
            app->Frame();
        }
    }
    void TearDown() override { Testing::StopFlightOnGl(app, home); }

    // Rivals keep away and hold fire, so a picture shows only what it is about.
    void Calm() {
        for (int i = 1; i < PitMatch::Seats; ++i) {
            PitMatch::Pilot& p = flight->match.pilots[i];
            p.think = 1e9f;
            p.rival = -1;
            p.goal = glm::vec3(0.0f, 400.0f, 0.0f);
        }
    }
    // Glider `i` a few units ahead of the local glider, flying alongside.
    void Alongside(int i, float ahead, float across, float above = 0.0f) {
        PitMatch::Pilot& me = flight->Me();
        PitMatch::Pilot& p = flight->match.pilots[i + 1];
        const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), me.flight.Forward()));
        p.flight.SetPosition(me.Pos() + me.flight.Forward() * ahead + right * across + glm::vec3(0.0f, above, 0.0f));
        p.flight.SetYaw(me.flight.Yaw());
        p.flight.SetPitch(me.flight.Pitch());
        p.until = 0.0f;
        p.goal = p.Pos() + me.flight.Forward() * 2000.0f;
    }
    Frame Grab(const std::string& name) {
        Frame f;
        EXPECT_TRUE(app->Renderer().ReadPixels(f.rgba, f.w, f.h));
        if (!name.empty()) stbi_write_png((OutputDir + "/" + name + ".png").c_str(), f.w, f.h, 4, f.rgba.data(), f.w * 4);
        return f;
    }
    // The paused frame, and the same frame with `objects` hidden.
    Change Picture(const std::string& name, const std::vector<Engine::SceneObject*>& objects) {
        flight->SetPaused(true);
        app->Frame();
        const Frame shown = Grab(name);
        std::vector<bool> was;
        for (Engine::SceneObject* o : objects) {
            was.push_back(o->ActiveSelf());
            o->SetActive(false);
        }
        app->Frame();
        const Frame hidden = Grab("");
        for (size_t i = 0; i < objects.size(); ++i) objects[i]->SetActive(was[i]);
        flight->SetPaused(false);
        return Compare(shown, hidden);
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
};

TEST_F(CombatPictures, APaintHitThrowsACrownOfWetTips) {
    // Ahead and a little above, where the chase camera sees it over the local glider.
    Alongside(2, 34.0f, 0.0f, 3.8f);
    app->Frame();
    app->GetInput().InjectKey(Engine::Key::F, true);
    int frames = 0;
    while (flight->paintHits == 0 && frames++ < 40) {
        Calm();
        Alongside(2, 34.0f, 0.0f, 3.8f);
        app->Frame();
    }
    app->GetInput().InjectKey(Engine::Key::F, false);
    ASSERT_EQ(1, flight->paintHits);
    for (int i = 0; i < 3; ++i) app->Frame(); // the crown springs open over 0.1 s
    std::vector<Engine::SceneObject*> crowns(flight->impactCrowns.begin(), flight->impactCrowns.end());
    const Change c = Picture("paint_hit_crown", crowns);
    EXPECT_GT(c.pixels, 60) << "the crown shows";
    EXPECT_GT(c.reddish, c.pixels / 3) << "in the local pilot's ink";
}

TEST_F(CombatPictures, DryingStainsOnARivalCloseUp) {
    // Paint lands on both wings, then the camera looks down on the glider from close by.
    PaperPaint& paper = flight->paper[4];
    const glm::vec3 spots[] = {{0.3f, 0, -0.1f}, {-0.25f, 0, 0.0f}, {0.05f, 0, 0.3f}, {0.35f, 0, -0.28f}};
    for (const glm::vec3& s : spots) paper.Dab(s.x, s.y, s.z, 0);
    for (int i = 0; i < 3; ++i) paper.Soak(0.08f);
    Alongside(4, 30.0f, 0.0f);
    flight->SetPaused(true);
    app->Frame();
    Engine::SceneObject* g = flight->gliders[4];
    g->SetActive(true);
    const glm::vec3 eye = g->Position() + g->Up() * 5.5f - g->Forward() * 3.0f;
    flight->camObject->SetPositionAndRotation(eye, Engine::Transform::LookRotation(glm::normalize(g->Position() - eye)));
    app->Frame();
    const Frame stained = Grab("drying_stains_close_up");
    paper.Clear();
    app->Frame();
    const Frame clean = Grab("");
    const Change c = Compare(stained, clean);
    EXPECT_GT(c.pixels, 400) << "the stains show on the paper";
}

TEST_F(CombatPictures, ARivalsPelletsInFlight) {
    // Five pellets of rival 3 cross the view a little ahead.
    PitMatch::Pilot& me = flight->Me();
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), me.flight.Forward()));
    std::vector<Engine::SceneObject*> arts;
    for (int k = 0; k < 5; ++k) {
        PracticeFlight::BotDrop& b = flight->pellets[k];
        b.owner = 3;
        b.age = 1.0f;
        b.position = me.Pos() + me.flight.Forward() * (18.0f + 3.0f * k) + right * (4.0f - 2.0f * k) + glm::vec3(0, 1.5f, 0);
        b.velocity = -right * 125.0f;
        b.art->SetPositionAndRotation(b.position, Engine::Transform::LookRotation(-right));
        b.art->SetLocalScale(glm::vec3(0.54f, 0.54f, 1.18f));
        b.art->SetActive(true);
        arts.push_back(b.art);
    }
    const Change c = Picture("rival_pellets", arts);
    EXPECT_GT(c.pixels, 40) << "the pellets show";
}

TEST_F(CombatPictures, ABarrelRoll) {
    auto tap = [this](Engine::Key k) {
        app->GetInput().InjectKey(k, true);
        app->Frame();
        app->GetInput().InjectKey(k, false);
        app->Frame();
    };
    tap(Engine::Key::D);
    tap(Engine::Key::D);
    ASSERT_EQ(Trick::Roll, flight->dodge.Active);
    Testing::FramesToPicture(*app, 6); // about half way round
    flight->SetPaused(true);
    app->Frame();
    const Frame rolled = Grab("barrel_roll");
    flight->model->SetActive(false);
    app->Frame();
    const Frame without = Grab("");
    flight->model->SetActive(true);
    EXPECT_GT(Compare(rolled, without).pixels, 300) << "the rolled glider shows";
}

TEST_F(CombatPictures, TheTumbleWithItsScraps) {
    flight->impactDirection = glm::vec2(1.0f, 0.0f);
    flight->impactDye = PracticeFlight::Hex("5B8FE3");
    ASSERT_TRUE(flight->match.Hit(flight->Me(), &flight->match.pilots[6], 100.0f));
    Testing::FramesToPicture(*app, 12); // 0.4 s into the fall: the first burst
    ASSERT_TRUE(flight->tumbling);
    std::vector<Engine::SceneObject*> scraps(flight->scraps.begin(), flight->scraps.end());
    const Change early = Picture("tumble_first_burst", scraps);
    EXPECT_GT(early.pixels, 60) << "the first scraps fly off the torn wing";
    {
        Testing::Undrawn quiet(*app);
        while (flight->TumbleTime() < PracticeFlight::BreakAt + 0.3f) app->Frame();
    }
    ASSERT_TRUE(flight->broken);
    const Change late = Picture("tumble_broken_apart", scraps);
    EXPECT_GT(late.pixels, 60) << "the glider has burst into scraps";
}

// Changed pixels that turned strongly red or gold (the cue's colours; not the pink blossom) in the box of half-sizes
// `halfW` x `halfH` about the picture's centre, counted by the side of the centre they lie on.
struct Sides {
    int left = 0, right = 0, top = 0, bottom = 0;
};
Sides LitSides(const Frame& cue, const Frame& clear, int halfW, int halfH) {
    Sides s;
    const int cx = cue.w / 2, cy = cue.h / 2;
    for (int y = cy - halfH; y < cy + halfH; ++y)
        for (int x = cx - halfW; x < cx + halfW; ++x) {
            const size_t i = (static_cast<size_t>(y) * cue.w + x) * 4;
            int moved = 0;
            for (int k = 0; k < 3; ++k) moved = std::max(moved, std::abs(cue.rgba[i + k] - clear.rgba[i + k]));
            if (moved <= 40 || cue.rgba[i] < 200 || cue.rgba[i + 2] > 110) continue;
            (x < cx ? s.left : s.right) += 1;
            (y < cy ? s.top : s.bottom) += 1;
        }
    return s;
}

// A hit from the left lights the left of the screen, from above the top; a rival aiming from the
// left turns the threat ring to the left, and its word says "왼쪽". Each picture is compared with
// the next frame without the cue, inside the square the arc is drawn in (the drops at the screen's
// edge lie outside it) or, for the ring, the band across the middle (its word sits above it).
TEST_F(CombatPictures, TheIncomingArcAndTheThreatRingPointAtTheirSource) {
    flight->interfaceHidden = false;
    flight->modelRenderer->enabled = false; // the knock moves the (red) glider between the two frames
    const auto grabBoth = [&](const std::string& name, int halfW, int halfH, const std::function<void()>& cue,
                              const std::function<void()>& clear) {
        Calm();
        cue();
        app->Frame();
        const Frame shown = Grab(name);
        clear();
        app->Frame();
        return LitSides(shown, Grab(""), halfW, halfH);
    };
    PitMatch::Pilot& me = flight->Me();
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), me.flight.Forward()));
    struct Hit {
        const char* name;
        glm::vec3 toward;
        char side;
    };
    for (const Hit& h : {Hit{"incoming-arc-left", -right, 'L'}, Hit{"incoming-arc-right", right, 'R'},
                         Hit{"incoming-arc-above", glm::vec3(0, 1, 0), 'T'}}) {
        const Sides s = grabBoth(
            h.name, int(0.27f * Height), int(0.27f * Height), [&] { flight->ReceiveImpact(h.toward * 10.0f, PracticeFlight::Hex("5B8FE3"), 6.0f, false); },
            [&] { flight->ClearImpact(); });
        const int toward = h.side == 'L' ? s.left : h.side == 'R' ? s.right : s.top;
        const int away = h.side == 'L' ? s.right : h.side == 'R' ? s.left : s.bottom;
        EXPECT_GT(toward, 150) << h.name << ": the arc shows on the source's side";
        EXPECT_GT(toward, 4 * away) << h.name << ": and not on the other";
    }

    struct Threat {
        const char* name;
        float angle;
        const char* word;
        bool left;
    };
    const HudLayout l = flight->CurrentLayout();
    const int pixels = static_cast<int>(std::nearbyint(13 * l.scale));
    for (const Threat& t : {Threat{"threat-ring-left", -90.0f, "왼쪽  ·  조준 중", true},
                            Threat{"threat-ring-right", 90.0f, "오른쪽  ·  조준 중", false}}) {
        std::optional<Mavowing::Testing::KeptText> word;
        const Sides s = grabBoth(
            t.name, int(0.4f * Height), int(0.19f * Height),
            [&] {
                flight->lastThreat = 2;
                flight->warningAngle = t.angle;
                flight->warningUntil = flight->match.Time + 1.0f;
                flight->urgent = false;
            },
            [&] {
                if (const Engine::Gui::DrawnText* drawn = Mavowing::Testing::FindText(app->GetGui(), t.word, pixels, true))
                    word = Mavowing::Testing::Keep(*drawn);
                flight->warningUntil = -1.0f;
            });
        EXPECT_GT(t.left ? s.left : s.right, 150) << t.name << ": the ring shows toward the threat";
        EXPECT_GT(t.left ? s.left : s.right, 4 * (t.left ? s.right : s.left)) << t.name << ": and not away from it";
        ASSERT_TRUE(word.has_value()) << t.name << ": the ring's word";
        EXPECT_NEAR(l.Offset().y + (49 + 12) * l.scale, word->block.Center().y, 4 * l.scale) << "on its plate under the rank";
        EXPECT_NEAR(l.Offset().x + l.w / 2 * l.scale, word->block.Center().x, 4 * l.scale);
        EXPECT_EQ(Engine::ToColor32(PracticeFlight::Gold), Engine::ToColor32(word->color));
    }
}

} // namespace
} // namespace Mavowing::Flight
