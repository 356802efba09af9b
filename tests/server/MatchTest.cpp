#include "server/Match.h"

#include <gtest/gtest.h>

#include "sim/RoomMap.h"
#include "sim/RoomRecords.h"

using namespace Mavowing::Rooms;
using Mavowing::Flight::RoomMove;

namespace {

RoomMove MoveN(int n) {
    RoomMove m;
    m.n = n;
    return m;
}

} // namespace

TEST(Match, MovesAreTakenNewestFirstAtMostOnePer50Ms) {
    Match m;
    m.Start({4, 1}, 900);
    EXPECT_FALSE(m.Offer(3, MoveN(1))); // no such seat in the match
    RoomMove left = MoveN(1);
    left.x = -1;
    RoomMove right = MoveN(2);
    right.x = 1;
    EXPECT_TRUE(m.Offer(4, left));
    EXPECT_TRUE(m.Offer(4, right));        // replaces the one not taken yet
    EXPECT_FALSE(m.Offer(4, MoveN(2)));    // not newer
    EXPECT_FALSE(m.Offer(4, MoveN(1)));    // older, arriving late
    m.Tick();
    const float bank1 = m.Frame().planes[0].bank;
    // A right turn banks the glider to negative degrees, which the frame carries as a positive
    // fraction of the full bank (the game shows fraction x -42 degrees).
    EXPECT_GT(bank1, 0.0f);
    // Another move right after is held until 50 ms have passed since the last one taken.
    RoomMove back = MoveN(3);
    back.x = -1;
    m.Offer(4, back);
    m.Tick(); // 33 ms later: still turning right
    const float bank2 = m.Frame().planes[0].bank;
    EXPECT_GT(bank2, bank1);
    m.Tick(); // 67 ms: the left turn is taken
    EXPECT_LT(m.Frame().planes[0].bank, bank2);
    EXPECT_EQ(m.Frame().planes[0].seat, 4);
    EXPECT_EQ(m.Frame().planes[1].seat, 1);
}

TEST(Match, PaintAimedAtARivalHitsAndIsNumberedInOrder) {
    Match m;
    m.Start({0, 1}, 900);
    // Let spawn protection run out while both fly.
    for (int i = 0; i < 100; ++i) m.Tick();
    RoomMove fire = MoveN(1);
    fire.fire = true;
    fire.target = 1;
    int n = 1;
    int hits = 0, lastId = -1;
    for (int i = 0; i < 300 && hits == 0; ++i) {
        fire.n = ++n;
        m.Offer(0, fire);
        m.Tick();
        for (const auto& e : m.Frame().events) {
            if (e.id <= lastId) continue;
            EXPECT_EQ(e.id, lastId + 1); // no gaps within the window
            lastId = e.id;
            EXPECT_EQ(e.a, 0);
            if (e.type == "hit" && e.b == 1) {
                ++hits;
                EXPECT_GT(e.amount, 0.0f);
                EXPECT_FALSE(e.contact);
            }
        }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(m.Frame().planes[1].damage, 0.0f);
    EXPECT_LT(m.Frame().planes[0].ammo, 200);
}

TEST(Match, TheLastOneFlyingWinsAndAnEmptyMatchIsADraw) {
    Match m;
    m.Start({2, 5, 6}, 900);
    m.Retire(5);
    m.Tick();
    EXPECT_FALSE(m.Over());
    m.Retire(2);
    m.Tick();
    EXPECT_TRUE(m.Over());
    EXPECT_EQ(m.Champion(), 6);
    Match all;
    all.Start({0, 1}, 900);
    all.Retire(0);
    all.Retire(1);
    all.Tick();
    EXPECT_TRUE(all.Over());
    EXPECT_EQ(all.Champion(), -1);
}

TEST(Match, FramesStayUnderTheWireLimitAndSnapshotsResume) {
    Match m;
    m.Start({0, 1, 2, 3, 4, 5, 6, 7}, 900);
    for (int i = 0; i < 120; ++i) {
        for (int s = 0; s < 8; ++s) {
            RoomMove mv = MoveN(i + 1);
            mv.fire = true;
            mv.x = s % 2 ? 0.5f : -0.5f;
            mv.target = (s + 1) % 8;
            mv.boost = true;
            m.Offer(s, mv);
        }
        m.Tick();
    }
    std::string text;
    m.WriteFrame(text);
    EXPECT_LT(text.size(), 32768u);
    auto frame = Mavowing::Flight::ReadRoomFrame(text);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->planes.size(), 8u);

    Match back;
    ASSERT_TRUE(back.Restore(m.Snapshot()));
    std::string again;
    back.WriteFrame(again);
    auto resumed = Mavowing::Flight::ReadRoomFrame(again);
    ASSERT_TRUE(resumed);
    EXPECT_FLOAT_EQ(resumed->t, frame->t);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(resumed->planes[i].x, frame->planes[i].x, 1e-3);
        EXPECT_NEAR(resumed->planes[i].z, frame->planes[i].z, 1e-3);
        EXPECT_FLOAT_EQ(resumed->planes[i].damage, frame->planes[i].damage);
        EXPECT_EQ(resumed->planes[i].ammo, frame->planes[i].ammo);
    }
    Match bad;
    EXPECT_FALSE(bad.Restore("{}"));
    EXPECT_FALSE(bad.Restore(R"({"v":1,"seats":[0,9],"pilots":[{},{}]})"));
}

TEST(Match, PlanesAreWrittenInTheRoomMapsCoordinates) {
    Match m;
    m.Start({0, 1}, 900);
    m.Tick();
    const auto& p = m.Frame().planes[0];
    // Mapping the frame back with the game's conversion puts the glider where the sim flies it:
    // near its own port and above the air origin's terrain.
    glm::vec3 world = Mavowing::Flight::RoomMap::ToWorld({p.x, p.y, p.z});
    glm::vec3 port = Mavowing::Flight::PitMatch::PortPosition(0);
    EXPECT_LT(glm::length(world - port), 40.0f);
    EXPECT_EQ(p.pit, -1);
    EXPECT_TRUE(p.alive);
    EXPECT_GT(p.until, 0.0f);
}

TEST(Match, ComputerPilotsFlyTheRivalsRulesAndPaint) {
    Match m;
    m.Start({0, 3, 5}, 900, {false, true, true}, 42);
    int paints = 0, hits = 0, lastId = -1;
    for (int i = 0; i < 30 * 90 && !m.Over(); ++i) {
        m.Tick();
        for (const auto& e : m.Frame().events) {
            if (e.id <= lastId) continue;
            lastId = e.id;
            EXPECT_TRUE(e.a == 3 || e.a == 5) << "the player's seat sent no moves";
            if (e.type == "paint") ++paints;
            if (e.type == "hit" && !e.contact) ++hits;
        }
    }
    EXPECT_GT(paints, 0);
    EXPECT_GT(hits, 0);
    // They moved away from their ports, each its own way.
    const auto& f = m.Frame();
    EXPECT_NE(f.planes[1].x, f.planes[2].x);
    Match back;
    ASSERT_TRUE(back.Restore(m.Snapshot()));
    back.Tick(); // still flown by the service after a restart
}
