// Aiming through the real controller, headless: which gliders are in reach and in view, which one
// the sight holds and where on its paper, picking a glider by touch, when the last hit shows, and
// the hit tag beside the sight that flips above it at the bottom of the screen.
//
// Each test starts a match, then holds the frame: the rival gliders are placed by hand around the
// local glider and the chase camera as the last frame left them.

#include <cmath>

#include "FlightFixture.h"
#include "engine/gui/Context.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Transform.h"
#include "paint/PaintCourse.h"
#include "sim/Mathf.h"
#include "support/ShownTexts.h"

namespace Mavowing::Flight::Testing {
namespace {

class Aiming : public FlightFixture {
protected:
    void SetUp() override {
        FlightFixture::SetUp();
        Launch();
        LaunchMatch();
        StepFor(0.5);
        // Every rival may be hit, and waits far behind until a test places it.
        for (int i = 0; i < PracticeFlight::Rivals; ++i) {
            flight->match.pilots[i + 1].until = 0.0f;
            flight->match.pilots[i + 1].rollUntil = 0.0f;
            Place(i, 0.0f, 400.0f, true);
        }
    }
    Engine::SceneObject* Me() const { return flight->model; }
    // Glider i at `distance` from the local glider, `degrees` to the right of its nose (or above it).
    void Place(int i, float degrees, float distance, bool behind = false, bool above = false) {
        const glm::vec3 axis = above ? -Me()->Right() : Me()->Up();
        const glm::vec3 way = Engine::Transform::AngleAxis(degrees, axis) * (behind ? -Me()->Forward() : Me()->Forward());
        flight->gliders[i]->SetPositionAndRotation(Me()->Position() + way * distance, Me()->Rotation());
    }
    // Glider i at a point of the chase camera's viewport, `depth` units in front of the camera.
    void PlaceOnViewport(int i, glm::vec2 viewport, float depth) {
        flight->gliders[i]->SetPositionAndRotation(flight->cam->ViewportToWorldPoint(glm::vec3(viewport, depth)),
                                                   Me()->Rotation());
    }
    glm::vec3 Screen(const glm::vec3& world) const { return flight->cam->WorldToScreenPoint(world); }
};

TEST_F(Aiming, ReachRunsFromSixToOneHundredThirtyTwoWithinTheNoseCone) {
    struct Case {
        float degrees, distance;
        bool inView;
        const char* what;
    };
    const Case cases[] = {
        {0, 5.99f, false, "just too close"},  {0, 6.01f, true, "just far enough"},
        {0, 131.9f, true, "at the reach"},    {0, 132.1f, false, "beyond the reach"},
        {47.5f, 20, true, "inside the cone"}, {49, 20, false, "49 degrees off the nose"},
        {-49, 20, false, "49 degrees left"},  {0, 40, true, "straight ahead"},
    };
    for (const Case& c : cases) {
        Place(3, c.degrees, c.distance);
        const glm::vec3 v = flight->cam->WorldToViewportPoint(flight->gliders[3]->Position());
        ASSERT_TRUE(v.z > 0 && v.x > 0 && v.x < 1 && v.y > 0 && v.y < 1) << c.what << ": on screen, so only reach and cone decide";
        EXPECT_EQ(c.inView, flight->InPaintView(3)) << c.what;
    }
    Place(3, 0, 40);
    flight->match.pilots[4].until = flight->match.Time + 2.0f;
    EXPECT_FALSE(flight->InPaintView(3)) << "a glider under spawn protection cannot be aimed at";
    flight->match.pilots[4].until = 0.0f;
    // Just above the top of the screen, yet in reach and inside the nose cone.
    PlaceOnViewport(3, {0.5f, 1.03f}, 40);
    const glm::vec3 d = flight->gliders[3]->Position() - Me()->Position();
    ASSERT_GE(glm::dot(Me()->Forward(), glm::normalize(d)), 0.66f);
    ASSERT_LE(glm::length(d), 132.0f);
    EXPECT_FALSE(flight->InPaintView(3)) << "a glider just off the screen's edge";
    EXPECT_FALSE(flight->InPaintView(-1));
    EXPECT_FALSE(flight->InPaintView(PracticeFlight::Rivals));
}

TEST_F(Aiming, TheSightHoldsTheGliderNearestTheNoseLineOnItsPaper) {
    // 2 degrees off the nose (a ratio of 0.035) beats 4 degrees (0.07), nearer and of a lower
    // index though that one is: the lowest ratio wins.
    Place(1, 4.0f, 30);
    Place(5, 2.0f, 60);
    flight->SetPaintSight(-1, glm::vec3(0));
    EXPECT_EQ(5, flight->sightTarget) << "the lower ratio";
    // The held point is on the paper, where the nose line passes nearest.
    EXPECT_NEAR(0.0f, glm::distance(flight->sightLocal, PaintCourse::NearestFold(flight->foldFaces, flight->sightLocal)), 1e-4f);
    EXPECT_NEAR(0.0f, glm::distance(flight->AimPoint(), flight->gliders[5]->TransformPoint(flight->sightLocal)), 1e-4f);

    // Equal ratios (two gliders in one place): the lower index keeps the sight.
    Place(1, 0, 400, true);
    Place(5, 0, 400, true);
    Place(4, 3.0f, 40);
    Place(2, 3.0f, 40);
    flight->SetPaintSight(-1, glm::vec3(0));
    EXPECT_EQ(2, flight->sightTarget);

    // Beyond the sight's cone of about 7.4 degrees nothing is held: the drop flies straight ahead.
    Place(2, 0, 400, true);
    Place(4, 8.0f, 40);
    flight->SetPaintSight(-1, glm::vec3(0));
    EXPECT_EQ(-1, flight->sightTarget);
    EXPECT_NEAR(0.0f, glm::distance(flight->AimPoint(), Me()->Position() + Me()->Forward() * 65.0f), 1e-3f);

    // A touched glider is held at the touched point; one out of view frees the sight, and no
    // glider on the nose line takes its place while the touch lasts.
    Place(6, 0.5f, 50);
    const glm::vec3 spot(0.2f, 0.0f, -0.1f);
    flight->SetPaintSight(4, spot);
    EXPECT_EQ(4, flight->sightTarget);
    EXPECT_EQ(spot, flight->sightLocal);
    Place(4, 60.0f, 40);
    flight->SetPaintSight(4, spot);
    EXPECT_EQ(-1, flight->sightTarget) << "the touched glider left the cone";
}

TEST_F(Aiming, ATouchPicksTheGliderUnderItAndAPointOnItsPaper) {
    const float scale = flight->CurrentLayout().scale;
    Place(2, 10.0f, 30);
    Place(4, -12.0f, 30);
    int target = -9;
    glm::vec3 local(9.0f);
    const glm::vec3 c = Screen(flight->gliders[4]->Position());
    ASSERT_TRUE(flight->PickPaper(c.x, c.y, scale, target, local));
    EXPECT_EQ(4, target);
    EXPECT_NEAR(0.0f, glm::distance(local, PaintCourse::NearestFold(flight->foldFaces, local)), 1e-4f) << "on the paper";

    // Far from both gliders on screen: nothing, and the outputs are cleared.
    EXPECT_FALSE(flight->PickPaper(c.x, c.y + 60 * scale, scale, target, local));
    EXPECT_EQ(-1, target);
    EXPECT_EQ(glm::vec3(0.0f), local);

    // A glider out of reach is not picked even where it is seen.
    Place(4, -12.0f, 140);
    const glm::vec3 far = Screen(flight->gliders[4]->Position());
    EXPECT_FALSE(flight->PickPaper(far.x, far.y, scale, target, local));

    // Two gliders under one touch at the same distance on screen: the later one is taken.
    Place(4, 10.0f, 30);
    const glm::vec3 both = Screen(flight->gliders[2]->Position());
    ASSERT_TRUE(flight->PickPaper(both.x, both.y, scale, target, local));
    EXPECT_EQ(4, target);
}

TEST_F(Aiming, TheLastHitShowsWhileItsFlashLastsAndItStaysOnScreen) {
    struct Case {
        glm::vec2 viewport;
        float depth;
        bool visible;
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, 30, true},     {{0.04f, 0.5f}, 30, true},  {{0.03f, 0.5f}, 30, false},
        {{0.96f, 0.5f}, 30, true},    {{0.97f, 0.5f}, 30, false}, {{0.5f, 0.06f}, 30, true},
        {{0.5f, 0.04f}, 30, false},   {{0.5f, 0.94f}, 30, true},  {{0.5f, 0.96f}, 30, false},
        {{0.5f, 0.5f}, -30, false}, // behind the camera
    };
    flight->lastImpactTarget = 3;
    flight->lastImpactSpot = glm::vec3(0.0f);
    flight->hitFlash = 0.2f;
    for (const Case& c : cases) {
        PlaceOnViewport(3, c.viewport, c.depth);
        EXPECT_EQ(c.visible, flight->VisibleImpact()) << c.viewport.x << ", " << c.viewport.y << " at " << c.depth;
        const glm::vec3 shown = c.visible ? flight->gliders[3]->Position() : flight->AimPoint();
        EXPECT_NEAR(0.0f, glm::distance(shown, flight->DisplayedSight()), 1e-3f);
    }
    PlaceOnViewport(3, {0.5f, 0.5f}, 30);
    flight->hitFlash = 0.0f;
    EXPECT_FALSE(flight->VisibleImpact()) << "the flash is over";
    flight->hitFlash = 0.2f;
    flight->lastImpactTarget = -1;
    EXPECT_FALSE(flight->VisibleImpact()) << "no hit yet";
}

TEST_F(Aiming, TheHitTagFlipsAboveTheSightAtTheBottomAndStaysOnScreen) {
    PlaceOnViewport(3, {0.5f, 0.5f}, 30);
    flight->lastImpactTarget = 3;
    flight->lastImpactSpot = glm::vec3(0.0f);
    flight->hitFlash = 0.2f;
    ASSERT_TRUE(flight->VisibleImpact());
    const HudLayout l = flight->CurrentLayout();
    const float size = flight->SightSize(), below = 0.23f * size + 4;
    struct Case {
        glm::vec2 sight;
        glm::vec2 tag; // the expected top-left corner of the 38 x 16 tag
        const char* what;
    };
    const Case cases[] = {
        {{300, 180}, {281, 180 + below}, "below the sight"},
        {{300, l.h - 20}, {281, l.h - 20 - below - 16}, "above it at the bottom"},
        {{300, l.h - below - 24}, {281, l.h - below - 24 + below}, "below it while it fits"},
        {{300, l.h - below - 8}, {281, l.h - below - 8 - below - 16}, "above it when it would pass the bottom"},
        {{l.w - 5, l.h - 20}, {l.w - 38, l.h - 20 - below - 16}, "and inside the right edge"},
        {{4, 8}, {0, 8 + below}, "inside the left edge"},
        {{300, l.h + 60}, {281, l.h - 16}, "a sight below the screen keeps its tag on it"},
    };
    Engine::Gui::Context& ui = app->GetGui();
    for (const Case& c : cases) {
        ui.BeginPass(Engine::Gui::Event::Repaint({0, 0}));
        ui.SetMatrix(l.Transform()); // the HUD's transform, as each repaint sets it
        flight->Aim(c.sight.x, c.sight.y, l.w, l.h);
        const int pixels = static_cast<int>(std::nearbyint(10 * l.scale));
        ui.EndPass(); // the pass's texts stay on record until the next repaint
        const Engine::Gui::DrawnText* tag = Mavowing::Testing::FindText(ui, "명중", pixels, true);
        ASSERT_NE(tag, nullptr) << c.what;
        const glm::vec2 centre = (tag->block.Center() - l.Offset()) / l.scale;
        EXPECT_NEAR(c.tag.x + 19, centre.x, 1.5f) << c.what;
        EXPECT_NEAR(c.tag.y + 8, centre.y, 1.5f) << c.what;
        EXPECT_EQ(Engine::ToColor32(PracticeFlight::Ivory), Engine::ToColor32(tag->color)) << c.what;
    }
}

} // namespace
} // namespace Mavowing::Flight::Testing
