// What the flight HUD and the pause card show, read back from the GUI's record of drawn texts and
// its draw list: the match's name on the countdown badge and the pause card, the flag on a
// station's name tag, and the paint sight kept below the top badges while a trick, an alert or a
// perfect dodge shows there.

#include <functional>

#include <gtest/gtest.h>

#include "art/PilotFlags.h"
#include "engine/gui/Context.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "game/FlightFixture.h"
#include "support/ShownTexts.h"

namespace Mavowing::Flight::Testing {
namespace {

class FlightHudShows : public FlightFixture {
protected:
    HudLayout L() const { return flight->CurrentLayout(); }
    // A text of the last repaint at layout size `size`, bold as captions are; null if none.
    const Engine::Gui::DrawnText* Text(std::string_view text, float size) {
        const int pixels = std::max(1, static_cast<int>(std::nearbyint(L().scale * size)));
        return Mavowing::Testing::FindText(app->GetGui(), text, pixels, true);
    }
    // A layout point in screen pixels from the top left, as the draw list holds them.
    glm::vec2 Pixel(glm::vec2 p) const { return L().Offset() + p * L().scale; }
    // The box (layout units) of the first quad drawn with `texture` in the last repaint.
    bool DrawnWith(const Engine::Texture* texture, glm::vec2& lo, glm::vec2& hi) const {
        const Engine::Gui::DrawList& draws = app->GetGui().Draws();
        for (const Engine::Gui::DrawCommand& c : draws.Commands()) {
            if (c.texture != texture || c.indexCount == 0) continue;
            const auto& v = draws.Vertices();
            const size_t q = c.firstIndex / 6;
            lo = glm::min(v[4 * q].position, v[4 * q + 2].position);
            hi = glm::max(v[4 * q].position, v[4 * q + 2].position);
            lo = (lo - L().Offset()) / L().scale;
            hi = (hi - L().Offset()) / L().scale;
            return true;
        }
        return false;
    }
    void ExpectText(std::string_view text, float size, glm::vec2 centre, const Engine::Color& colour, const char* what) {
        const Engine::Gui::DrawnText* t = Text(text, size);
        ASSERT_NE(t, nullptr) << what << ": \"" << text << "\" is not drawn";
        EXPECT_NEAR(Pixel(centre).x, t->block.Center().x, 3 * L().scale) << what;
        EXPECT_NEAR(Pixel(centre).y, t->block.Center().y, 4 * L().scale) << what;
        EXPECT_EQ(Engine::ToColor32(colour), Engine::ToColor32(t->color)) << what;
    }
};

TEST_F(FlightHudShows, TheCountdownBadgeAndThePauseCardNameTheMatch) {
    Launch();
    Tap(Key::Return);
    Step();
    ASSERT_GT(flight->countdown, 0.0f);
    const HudLayout l = L();
    ExpectText("일반전  ·  8인 처치전", 16, {l.w / 2, 22 + 33 / 2.0f}, PracticeFlight::Gold, "countdown badge");
    EXPECT_EQ(Text("일반전 · 8인 처치전", 16), nullptr) << "two spaces either side of the dot";

    while (flight->countdown > 0.0f) Step();
    flight->SetPaused(true);
    Step();
    const HudLayout::Rect p = l.Panel();
    ExpectText("일반전   /   8인 처치전", 13, {p.Center().x, p.y + 14 + 25 / 2.0f}, PracticeFlight::Gold, "pause plate");
    ExpectText("일시정지", 25, {p.Center().x, p.y + 39 + 24}, PracticeFlight::Navy, "pause title");
}

TEST_F(FlightHudShows, AStationsNameTagFliesItsFlag) {
    RegisterPilotFlags(assets);
    Launch();
    LaunchMatch();
    Engine::Gui::Context& ui = app->GetGui();
    ui.BeginPass(Engine::Gui::Event::Repaint({0, 0}));
    const HudLayout l = L();
    ui.SetMatrix(l.Transform()); // the HUD's transform, as each repaint sets it
    flight->usedBadges = 0;
    Engine::SceneObject* eye = flight->cam->Object();
    flight->FlagTag(l, eye->Position() + eye->Forward() * 60.0f, 5, "6번 정비소", true);
    ASSERT_EQ(1, flight->usedBadges);
    const HudLayout::Rect r = flight->badgePositions[0];
    glm::vec2 lo, hi;
    ASSERT_TRUE(DrawnWith(flight->flags[5].get(), lo, hi)) << "the station's flag on its tag";
    EXPECT_EQ("fr", flight->regions[5]);
    EXPECT_NEAR(r.x + 6, lo.x, 0.01f);
    EXPECT_NEAR(r.y + 5, lo.y, 0.01f);
    EXPECT_NEAR(18, hi.x - lo.x, 0.01f);
    EXPECT_NEAR(12, hi.y - lo.y, 0.01f);
    ExpectText("6번 정비소", 11, {r.x + 24 + 34, r.y + 11}, PracticeFlight::Gold, "the station's name");
    ui.EndPass();
}

// The tricks page's tip stands on a line of its own: clear of the last row's plate above it and of
// the buttons' rims below it, by a few units each side.
TEST_F(FlightHudShows, TheTricksTipHasRoomAboveTheButtons) {
    Launch();
    flight->Activate(PracticeFlight::Tap::Guide, -1);
    flight->Activate(PracticeFlight::Tap::More, -1);
    Step();
    ASSERT_TRUE(flight->reverseHelp);
    const HudLayout l = L();
    const Engine::Gui::DrawnText* tip = Text("맞기 직전에 피하면 슬로모션과 순간 가속!", 13);
    ASSERT_NE(tip, nullptr);
    const float top = (tip->block.y - l.Offset().y) / l.scale, bottom = (tip->block.Bottom() - l.Offset().y) / l.scale;
    const Engine::Gui::DrawnText* fold = Text("접기", 13); // the last row's title, centred on its plate
    ASSERT_NE(fold, nullptr);
    const float rowBottom = (fold->block.Center().y - l.Offset().y) / l.scale + 11; // plates are 22 high
    EXPECT_GE(top - rowBottom, 4.0f) << "room under the last row";
    EXPECT_GE(l.More().y - 1 - bottom, 6.0f) << "room above the buttons' rims";
    EXPECT_NEAR(l.Panel().Center().x, (tip->block.Center().x - l.Offset().x) / l.scale, 2.0f) << "centred on the card";
}

// The sight drawn at the hit on glider 2, which is put where the sight would be seen at `at`.
class SightUnderBadges : public FlightHudShows {
protected:
    glm::vec2 SightAt(glm::vec2 at, const std::function<void()>& state) {
        const HudLayout l = L();
        const glm::vec2 pixel(l.safe.x + at.x * l.scale, l.safe.y + l.safe.height - at.y * l.scale);
        PitMatch::Pilot& rival = flight->match.pilots[3];
        rival.flight.SetPosition(flight->cam->ScreenToWorldPoint(glm::vec3(pixel, 40.0f)));
        flight->hitFlash = 0.3f;
        flight->lastImpactTarget = 2;
        flight->lastImpactSpot = glm::vec3(0.0f);
        state();
        Step();
        EXPECT_TRUE(flight->VisibleImpact());
        glm::vec2 lo(0), hi(0);
        EXPECT_TRUE(DrawnWith(flight->paintSight.get(), lo, hi)) << "the sight is drawn";
        EXPECT_NEAR(flight->SightSize(), hi.y - lo.y, 0.01f);
        return (lo + hi) * 0.5f;
    }
};

TEST_F(SightUnderBadges, WhileATrickAnAlertOrAPerfectDodgeShows) {
    Launch();
    LaunchMatch();
    StepFor(1.0);              // past "GO!"
    flight->Me().until = 0.0f; // and the launch protection, which keeps alerts away
    const HudLayout l = L();
    const auto quiet = [this] {
        flight->warningUntil = -1.0f;
        flight->dodge.PerfectAt = FlightDodge::NoPerfect;
        flight->dodge.Active = Trick::None;
    };
    struct Case {
        const char* what;
        std::function<void()> state;
        float x;     // where the sight would be, layout units (at y 70)
        bool pushed; // kept below y 106
    };
    const Case cases[] = {
        {"nothing up top", quiet, l.w / 2, false},
        {"a brake", [&] { quiet(); flight->TryDodge(Trick::Brake, 1); }, l.w / 2, true},
        {"an alert", [&] { quiet(); flight->warningUntil = flight->match.Time + 1.0f; }, l.w / 2 + 60, true},
        {"a perfect dodge", [&] { quiet(); flight->dodge.PerfectAt = flight->match.Time; }, l.w / 2 - 60, true},
        {"an alert, the sight clear of the band", [&] { quiet(); flight->warningUntil = flight->match.Time + 1.0f; },
         l.w / 2 - 94 - 60, false},
    };
    for (const Case& c : cases) {
        const glm::vec2 centre = SightAt({c.x, 70}, c.state);
        const float half = flight->SightSize() / 2;
        if (c.pushed) {
            EXPECT_NEAR(106 + half, centre.y, 0.01f) << c.what << ": the sight's top at the badges' edge";
        } else {
            EXPECT_LT(centre.y, 100.0f) << c.what << ": the sight stays where it is seen";
        }
        EXPECT_NEAR(c.x, centre.x, 15.0f) << c.what;
    }
}

} // namespace
} // namespace Mavowing::Flight::Testing
