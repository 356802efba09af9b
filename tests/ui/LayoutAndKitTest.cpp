// The layout canvas in the safe area, pointer conversion, the clock text, crisp label sizes and the
// name tags' first-come placement.

#include <gtest/gtest.h>

#include "game/FlightFixture.h"
#include "engine/gui/Context.h"
#include "engine/scene/Camera.h"
#include "ui/HudLayout.h"

namespace Mavowing::Flight::Testing {
namespace {

TEST(HudLayout, ScaleFitsTheDesignCanvasIntoTheSafeArea) {
    struct Case {
        float width, height, scale, w, h;
    };
    const Case cases[] = {
        {1560, 740, 2.0f, 780, 370},
        {2400, 1080, 1080.0f / 370.0f, 2400.0f * 370.0f / 1080.0f, 370},
        {1024, 768, 1024.0f / 780.0f, 780, 768.0f * 780.0f / 1024.0f},
        {40, 20, 0.1f, 400, 200}, // smaller than 78 x 37: the scale stays at its floor
    };
    for (const Case& c : cases) {
        const HudLayout l(Engine::Gui::SafeRect{0, 0, c.width, c.height}, c.width, c.height);
        EXPECT_FLOAT_EQ(c.scale, l.scale) << c.width;
        EXPECT_NEAR(c.w, l.w, 1e-3f) << c.width;
        EXPECT_NEAR(c.h, l.h, 1e-3f) << c.width;
    }
    // A notch of 90 pixels on the left of 2340 x 1080: units start at the notch's edge, top down.
    const HudLayout notch(Engine::Gui::SafeRect{90, 0, 2250, 1080}, 2340, 1080);
    EXPECT_EQ(glm::vec2(0, 0), notch.ToHud(90, 1080));
    const glm::vec2 p = notch.ToHud(90 + 79 * notch.scale, 1080 - 100 * notch.scale);
    EXPECT_NEAR(79.0f, p.x, 1e-3f);
    EXPECT_NEAR(100.0f, p.y, 1e-3f);
    EXPECT_EQ(glm::vec2(90, 0), notch.Offset());
    // The named places follow the edges they are anchored to.
    EXPECT_FLOAT_EQ(notch.w - 62, notch.Pause().x);
    EXPECT_FLOAT_EQ(notch.h - 73, notch.Stick().y);
    EXPECT_EQ(notch.Close(), notch.Resume());
    EXPECT_FLOAT_EQ((notch.w - 780) * 0.17f + 147, notch.Left());
}

TEST_F(FlightFixture, ClockTextLabelSizesAndNameTags) {
    struct Clock {
        float seconds;
        const char* text;
    };
    for (const Clock& c : {Clock{300, "05:00.0"}, Clock{7.26f, "00:07.3"}, Clock{-3, "00:00.0"}, Clock{0.05f, "00:00.0"},
                           Clock{0.15f, "00:00.2"}, Clock{59.96f, "01:00.0"}})
        EXPECT_EQ(c.text, PracticeFlight::ClockValue(c.seconds).View()) << c.seconds;

    Launch();
    Engine::Gui::Context& ui = app->GetGui();
    ui.BeginPass(Engine::Gui::Event::Repaint({0, 0}));
    // Size 12 under an x scale of 2 draws with a 24-pixel font; a size that rounds below 1 uses 1.
    glm::mat3 m(1.0f);
    m[0][0] = m[1][1] = 2.0f;
    ui.SetMatrix(m);
    flight->Label({10, 10, 100, 20}, "조종", 12, PracticeFlight::Navy, true, 4);
    EXPECT_EQ(1u, flight->styles.count(24 * 40 + 10 + 4));
    m[0][0] = m[1][1] = 0.01f;
    ui.SetMatrix(m);
    flight->Label({10, 10, 100, 20}, "조종", 12, PracticeFlight::Navy, false, 3);
    EXPECT_EQ(1u, flight->styles.count(1 * 40 + 3));
    EXPECT_EQ(glm::mat3(m), ui.Matrix()) << "the label restores the transform";

    // Two pilots whose tags would overlap: only the first one drawn is placed.
    LaunchMatch();
    ui.SetMatrix(glm::mat3(1.0f));
    const HudLayout l = flight->CurrentLayout();
    flight->usedBadges = 0;
    const glm::vec3 ahead = flight->cam->Object()->Position() + flight->cam->Object()->Forward() * 40.0f;
    flight->FlagTag(l, ahead, 2, "하루 0%", false);
    flight->FlagTag(l, ahead + glm::vec3(0.3f, 0.2f, 0.0f), 3, "Nok 0%", false);
    EXPECT_EQ(1, flight->usedBadges);
    flight->FlagTag(l, flight->cam->Object()->Position() + flight->cam->Object()->Forward() * 190.0f, 4, "x", false);
    EXPECT_EQ(1, flight->usedBadges) << "a pilot beyond 186 units gets no tag";
    ui.EndPass();
}

} // namespace
} // namespace Mavowing::Flight::Testing
