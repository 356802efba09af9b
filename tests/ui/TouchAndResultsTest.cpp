// The touch stick's reach and travel, finger ownership; the results' ranking order and accuracy.

#include <gtest/gtest.h>

#include "core/FlightTouch.h"
#include "game/FlightFixture.h"

namespace Mavowing::Flight::Testing {
namespace {

// Touch points in layout units, y growing downwards. On a canvas 370 high, the stick's 297 is the
// layout's h - 73.
const glm::vec2 StickAt(79, 297), BoostAt(707, 299), PaintAt(622, 274);

// A finger on the outer ring makes its landing point the origin, while one nearer the middle is
// measured from the stick's centre and deflects at once.
TEST(FlightTouch, TheStickMeasuresFromWhereAFingerLands) {
    struct Case {
        glm::vec2 down, moved;
        float stick, flick; // deflection lengths after the move
    };
    // Travel runs from a dead zone of 4.8 to full at 64, rescaled over the 59.2 between, so
    // deflection grows from zero without a jump: 50 gives 45.2 / 59.2, about 0.76. The flick
    // reading is already full there.
    const Case cases[] = {
        {{70, 0}, {70, 0}, 0.0f, 0.0f},                          // the outer ring starts at rest
        {{70, 0}, {134, 0}, 1.0f, 1.0f},                         // 64 further: full
        {{50, 0}, {50, 0}, (50 - 4.8f) / 59.2f, 1.0f},           // inside the drawn stick: from its centre
        {{0, 40}, {0, 40}, (40 - 4.8f) / 59.2f, 1.0f},           // the flick stick is full at 40
        {{3, 0}, {3, 0}, 0.0f, 0.0f},                            // the dead zone
    };
    for (const Case& c : cases) {
        // A fresh object for each row, since a finger still held would keep the next one off the
        // stick.
        FlightTouch t;
        t.Begin(1, StickAt + c.down, StickAt, BoostAt, PaintAt);
        ASSERT_TRUE(t.Steering()) << c.down.x;
        t.Move(1, StickAt + c.moved, StickAt);
        EXPECT_NEAR(c.stick, glm::length(t.Stick), 1e-4f) << c.down.x << "," << c.down.y;
        EXPECT_NEAR(c.flick, glm::length(t.FlickStick), 1e-4f) << c.down.x << "," << c.down.y;
    }
    FlightTouch t;
    t.Begin(1, StickAt + glm::vec2(0, -50), StickAt, BoostAt, PaintAt);
    EXPECT_LT(t.Stick.y, -0.7f) << "pushing up reads negative y (y grows downwards)";
    t.End(1, false);
    EXPECT_EQ(glm::vec2(0.0f), t.Stick);
    EXPECT_FALSE(t.Steering());
    t.Begin(2, StickAt + glm::vec2(90, 0), StickAt, BoostAt, PaintAt);
    EXPECT_FALSE(t.Steering()) << "beyond 84 the stick does not take the finger";
}

// One object carries its fingers through the whole test, so each step depends on those before it.
TEST(FlightTouch, EachControlHasOneFingerAndCancelledPaintIsWithdrawn) {
    FlightTouch t;
    t.Begin(1, StickAt, StickAt, BoostAt, PaintAt);
    t.Begin(2, StickAt + glm::vec2(10, 0), StickAt, BoostAt, PaintAt); // a second finger on the stick
    EXPECT_EQ(1, t.stickFinger);
    EXPECT_FALSE(t.Boost());
    t.Begin(3, BoostAt + glm::vec2(45, 0), StickAt, BoostAt, PaintAt);
    EXPECT_EQ(3, t.boostFinger);
    // 39 below the paint centre is still within its reach; a finger on the button aims at no
    // pilot, hence the target of -1.
    t.Begin(4, PaintAt + glm::vec2(0, 39), StickAt, BoostAt, PaintAt);
    EXPECT_TRUE(t.OwnsPaint(4));
    EXPECT_EQ(-1, t.PaintTarget);
    t.BeginPaint(5, 2, glm::vec3(1.0f)); // paint is taken: a tap on a glider is ignored
    EXPECT_TRUE(t.OwnsPaint(4));
    t.End(4, true);
    EXPECT_FALSE(t.ConsumePaintPress()) << "a cancelled paint touch withdraws its press";
    t.BeginPaint(5, 2, glm::vec3(1.0f));
    EXPECT_EQ(2, t.PaintTarget);
    // Lifting the finger keeps the press, so a tap that ends before it is read still counts,
    // exactly once.
    t.End(5, false);
    EXPECT_TRUE(t.ConsumePaintPress());
    EXPECT_FALSE(t.ConsumePaintPress());
    // Fingers 1 and 3 still hold the stick and boost here, so Clear has something to release.
    t.Clear();
    EXPECT_FALSE(t.Steering() || t.Boost() || t.Painting());
    EXPECT_EQ(-1, t.PaintTarget);
}

TEST(FightHud, ThreatSidesAndTheRespawnCount) {
    struct Side {
        float angle;
        const char* word;
    };
    // Negative angles lie to the left. The front still holds at 39 degrees, and 140 counts as a
    // side while 141 is behind.
    for (const Side& s : {Side{150, "뒤"}, Side{-141, "뒤"}, Side{-90, "왼쪽"}, Side{90, "오른쪽"}, Side{20, "앞"},
                          Side{-39, "앞"}, Side{140, "오른쪽"}})
        EXPECT_STREQ(s.word, PracticeFlight::ThreatSide(s.angle)) << s.angle;
    // The argument is time elapsed out of six seconds, and the remainder rounds up: 6 - 4.5 = 1.5
    // shows 2.
    EXPECT_EQ(6, PracticeFlight::RespawnSeconds(0.0f));
    EXPECT_EQ(2, PracticeFlight::RespawnSeconds(4.5f));
    EXPECT_EQ(1, PracticeFlight::RespawnSeconds(5.99f)) << "the last second shows 1, never 0";
    EXPECT_EQ(1, PracticeFlight::RespawnSeconds(7.0f));
}

TEST(Results, AccuracyShowsOneDecimalAtMost) {
    EXPECT_EQ("77.8% (7/9)", PracticeFlight::Accuracy(7, 9).View());
    EXPECT_EQ("100% (3/3)", PracticeFlight::Accuracy(3, 3).View());
    EXPECT_EQ("0% (0/4)", PracticeFlight::Accuracy(0, 4).View());
    // Without shots there is no ratio to show, so a dash stands in for a division by zero.
    EXPECT_EQ("-", PracticeFlight::Accuracy(0, 0).View());
}

TEST_F(FlightFixture, ResultsRankByKillsThenDeathsThenAccuracyAndKeepSeatOrderForEquals) {
    Launch();
    LaunchMatch();
    // Clears whatever the launch left, so untouched pilots tie exactly.
    for (PitMatch::Pilot& p : flight->match.pilots) p.kills = p.deaths = p.shots = p.hits = 0;
    auto& pilots = flight->match.pilots;
    pilots[5].kills = 4;
    pilots[2].kills = 4;               // equal with 5: seat 2 comes first
    pilots[6].kills = 2, pilots[6].deaths = 1;
    pilots[1].kills = 2, pilots[1].deaths = 0;
    pilots[3].kills = 2, pilots[3].deaths = 1, pilots[3].hits = 3, pilots[3].shots = 4; // better aim than 6
    flight->PrepareResults();
    // Seats 2 and 5 lead with four kills. Of those with two, seat 1 has no deaths, and seat 3's
    // 3/4 beats seat 6, which never fired. The scoreless 0, 4 and 7 stay in seat order.
    const std::array<int, 8> expected{2, 5, 1, 3, 6, 0, 4, 7};
    EXPECT_EQ(expected, flight->order);
}

} // namespace
} // namespace Mavowing::Flight::Testing
