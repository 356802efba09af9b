/*
 * Pins the JSON text of the room records and the conversion of poses between the room service's
 * map and the game's world. The records go out through Write and come back through the Read
 * functions, which give nothing for a text that is no record but replace a single bad value with
 * that field's default. Room states and frames have stricter rules on top, since an unsound seat
 * list voids the state while a bad plane or event is dropped alone. The map tests fix a few known
 * values, then run the conversions through their inverses.
 */
#include "sim/RoomMap.h"
#include "sim/RoomRecords.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace Mavowing::Flight;

namespace {

// The asking seat, 3, sits at index 0 of the list, so Mine() has to search by seat number; using
// me as an index would run past the two entries.
RoomData TwoSeatRoom() {
    RoomData d;
    d.room = "123456";
    d.token = "tok";
    d.phase = "lobby";
    d.me = 3;
    d.host = 3;
    d.seats = {RoomSeat{3, 2, 5, "마보", "kr", false, true, false}, RoomSeat{0, 7, 0, "리나", "jp", true, true, false}};
    return d;
}

} // namespace

// The comparison is on the whole text, so adding, renaming or reordering a field, or changing a
// default, fails here. The numbers must also agree with what the readers fill in for missing keys,
// such as protocol 23, target -1 and side 1.
TEST(RoomRecords, ActionIsWrittenCompactInDeclaredOrderWithItsDefaults) {
    RoomAction a;
    a.op = "join";
    a.room = "654321";
    EXPECT_EQ(Write(a), R"({"op":"join","room":"654321","token":"","invite":"","name":"","flag":"","password":"",)"
                        R"("startKey":"","protocol":23,"attempt":0,"color":0,"seq":0,"round":0,"ready":false,)"
                        R"("native":true})");
    RoomMove m;
    EXPECT_EQ(Write(m), R"({"n":0,"target":-1,"side":1,"x":0,"y":0,"fire":false,"boost":false,"roll":false,)"
                        R"("pit":false,"trick":""})");
}

TEST(RoomRecords, EveryRecordSurvivesWritingAndReading) {
    // The values are given by position, so they follow the declared field order: 23 is protocol,
    // then attempt 4, color 6, seq 9 and round 2. The quote, backslash, newline and Hangul make
    // the writer's escaping and UTF-8 handling part of the round trip.
    RoomAction a{"status", "123456", "t\"ok\\", "inv", "마보\n", "kr", "pw", "sk", 23, 4, 6, 9, 2, true, true};
    auto ra = ReadRoomAction(Write(a));
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra->token, a.token);
    EXPECT_EQ(ra->name, a.name);
    EXPECT_EQ(ra->attempt, 4);
    EXPECT_EQ(ra->color, 6);
    EXPECT_EQ(ra->seq, 9);
    EXPECT_TRUE(ra->ready);

    RoomMove m{17, 5, -1, -0.25f, 0.75f, true, true, false, true, "Reverse"};
    auto rm = ReadRoomMove(Write(m));
    ASSERT_TRUE(rm);
    EXPECT_EQ(rm->n, 17);
    EXPECT_EQ(rm->target, 5);
    EXPECT_EQ(rm->side, -1);
    EXPECT_FLOAT_EQ(rm->x, -0.25f);
    EXPECT_FLOAT_EQ(rm->y, 0.75f);
    EXPECT_TRUE(rm->fire && rm->boost && !rm->roll && rm->pit);
    EXPECT_EQ(rm->trick, "Reverse");

    RoomData d = TwoSeatRoom();
    d.canStart = true;
    d.champion = 9;
    auto rd = ReadRoomData(Write(d));
    ASSERT_TRUE(rd);
    // Comparing the two texts covers every written field at once, including those with no check of
    // their own here.
    EXPECT_EQ(Write(*rd), Write(d));
    ASSERT_NE(rd->Mine(), nullptr);
    EXPECT_EQ(rd->Mine()->name, "마보");

    RoomFrame f;
    f.t = 12.5f;
    f.rules = 2;
    f.planes.push_back(RoomPlane{2, 150, -1, 1, 10.1f, -3.5f, 400.25f, 3.1f, -0.2f, 0.5f, 18, 44.5f, 0.3f, 15, 0, 40,
                                 true, false, true});
    f.events.push_back(RoomEvent{0, 2, -1, "paint", 0, false});
    f.events.push_back(RoomEvent{1, 2, 5, "hit", 6, true});
    auto rf = ReadRoomFrame(Write(f));
    ASSERT_TRUE(rf);
    EXPECT_EQ(Write(*rf), Write(f)); // floats are written so they read back exactly
    EXPECT_TRUE(ServerFlightParity(rf));
    // Parity holds for rules 2 but not for 1, and a frame that could not be read counts as having
    // none.
    rf->rules = 1;
    EXPECT_FALSE(ServerFlightParity(rf));
    EXPECT_FALSE(ServerFlightParity(std::nullopt));
}

TEST(RoomRecords, ANegativeZeroIsWrittenAsZeroSoTheRecordReadsAsWritten) {
    RoomPlane p{};
    p.pitch = -0.0f;
    p.x = -0.0f;
    // The float writer itself spells negative zero "-0", so the sign has to be dropped on the
    // record's side. The comma in the searched text makes the match exact: neither "-0" nor a
    // fraction such as 0.5 would pass.
    const std::string text = Write(p);
    EXPECT_NE(text.find("\"x\":0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pitch\":0,"), std::string::npos) << text;
    auto again = ReadRoomPlane(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(Write(*again), text);
}

TEST(RoomRecords, LenientReadingFallsBackToFieldDefaults) {
    // Missing keys: the record's defaults, target -1 and side 1 included.
    auto m = ReadRoomMove("{}");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->target, -1);
    EXPECT_EQ(m->side, 1);
    auto a = ReadRoomAction(R"({"zzz":1})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->protocol, 23);
    EXPECT_TRUE(a->native);

    // Wrong types, nulls, fractions and values out of range.
    struct Case { const char* text; int target, side; float x, y; bool fire; const char* trick; } cases[] = {
        {R"({"target":"3","side":null,"x":"1","y":true,"fire":1,"trick":7})", -1, 1, 0, 0, false, ""},
        {R"({"target":8,"side":0,"x":1.5,"y":-2,"fire":null,"trick":null})", -1, 1, 0, 0, false, ""},
        {R"({"target":2.5,"side":-1.0,"x":-1,"y":1,"fire":true,"trick":"Dive"})", -1, -1, -1, 1, true, "Dive"},
        {R"({"target":99999999999999999999,"side":-7,"x":1e300,"y":-1e39})", -1, 1, 0, 0, false, ""},
    };
    // A value out of range is replaced by the default, not clamped: x 1.5 gives 0 rather than 1,
    // and side -7 gives 1 rather than -1. Whole numbers may be spelled with a fraction part, so
    // side -1.0 is read as -1, while target 2.5 falls back to -1. The ends of the range count as
    // inside, as x -1 and y 1 show.
    for (const Case& c : cases) {
        auto r = ReadRoomMove(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->target, c.target) << c.text;
        EXPECT_EQ(r->side, c.side) << c.text;
        EXPECT_FLOAT_EQ(r->x, c.x) << c.text;
        EXPECT_FLOAT_EQ(r->y, c.y) << c.text;
        EXPECT_EQ(r->fire, c.fire) << c.text;
        EXPECT_EQ(r->trick, c.trick) << c.text;
    }
    auto seat = ReadRoomSeat(R"({"seat":4,"color":8,"name":null,"flag":["kr"],"ready":"yes"})");
    ASSERT_TRUE(seat);
    // Colour 8 is already out of range and becomes 0, as -1 does for an action below.
    EXPECT_EQ(seat->color, 0);
    EXPECT_EQ(seat->name, "");
    EXPECT_EQ(seat->flag, "");
    EXPECT_FALSE(seat->ready);
    EXPECT_EQ(ReadRoomAction(R"({"color":-1})")->color, 0);
}

TEST(RoomRecords, TextsThatAreNoRecordYieldNoneWithoutThrowing) {
    // Nesting this deep would exhaust the stack of a reader that recurses once per bracket, so it
    // has to be refused without following it down.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // These fail as whole texts: cut short, invalid UTF-8, trailing content, or a number such as
    // 1e999 that no double can hold. By contrast 1e300 fits a double, so in a move it only costs
    // that field its value.
    for (std::string text : {std::string(), std::string("null"), std::string("[]"), std::string("\"x\""),
                             std::string("{\"op\":"), std::string("{\"op\":\"\xff\"}"), std::string("{} {}"),
                             std::string(R"({"a":NaN})"), std::string(R"({"x":1e999})"), "{\"x\":" + deep + "}"}) {
        EXPECT_FALSE(ReadRoomAction(text)) << text.substr(0, 40);
        EXPECT_FALSE(ReadRoomMove(text));
        EXPECT_FALSE(ReadRoomFrame(text));
        EXPECT_FALSE(ReadRoomReply(text).state);
    }
}

TEST(RoomRecords, OnlyASoundListOfSeatsIsARoomState) {
    const std::string seat0 = R"({"seat":0,"name":"a"})", seat3 = R"({"seat":3,"name":"b"})";
    std::string nine = R"({"me":0,"seats":[)";
    // With seats limited to 0 to 7, a ninth entry must repeat one; here i % 8 brings seat 0 round
    // again.
    for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + std::string(R"({"seat":)") + std::to_string(i % 8) + "}";
    nine += "]}";
    struct Case { std::string text; bool state; } cases[] = {
        {R"({"me":3,"seats":[)" + seat0 + "," + seat3 + "]}", true},
        {R"({"me":3,"error":"이미 사용 중인 닉네임입니다."})", false},          // no seats list
        {R"({"me":3,"seats":null})", false},
        {R"({"me":5,"seats":[)" + seat0 + "," + seat3 + "]}", false},          // asking seat missing
        {R"({"seats":[)" + seat3 + "]}", false},                               // no me: seat 0 asked
        {R"({"me":3,"seats":[)" + seat3 + "," + seat3 + "]}", false},          // the same seat twice
        {R"({"me":3,"seats":[)" + seat3 + R"(,{"seat":8}]})", false},          // a seat past 7
        {R"({"me":3,"seats":[)" + seat3 + R"(,{"seat":-1}]})", false},
        {R"({"me":3,"seats":[)" + seat3 + R"(,"x"]})", false},
        {nine, false},                                                          // more than eight
    };
    for (const Case& c : cases) EXPECT_EQ(ReadRoomReply(c.text).state.has_value(), c.state) << c.text;
    EXPECT_EQ(ReadRoomReply(cases[1].text).error, "이미 사용 중인 닉네임입니다.");
    // A refusal travels as a reply with an error and no seat list, so the reader reports the
    // message and leaves the state empty.
    auto refusal = ReadRoomReply(WriteRefusal("접속이 끊겼습니다."));
    EXPECT_FALSE(refusal.state);
    EXPECT_EQ(refusal.error, "접속이 끊겼습니다.");
}

TEST(RoomRecords, FramesDropPlanesAndEventsThatPlaceNothing) {
    auto f = ReadRoomFrame(R"({"t":3,"rules":2,"planes":[
        {"seat":0,"x":1,"pit":9},
        {"seat":1,"x":1e300},
        {"seat":2,"yaw":1e39},
        {"seat":3,"z":"far","pit":-1},
        {"seat":3,"x":5},
        {"seat":8},
        {"x":1},
        7],
      "events":[{"id":0,"a":0,"b":-1,"type":"paint"},{"id":1,"a":9,"b":0},{"id":2,"a":1,"b":-2},
                {"id":3,"a":1,"b":7,"amount":-1e300}]})");
    ASSERT_TRUE(f);
    // Of eight entries only the first for seat 0 and the first for seat 3 remain. A pose number
    // too large for a float loses the whole plane, as with x 1e300 and yaw 1e39, because a default
    // would put the plane in a false place.
    ASSERT_EQ(f->planes.size(), 2u);
    EXPECT_EQ(f->planes[0].seat, 0);
    EXPECT_EQ(f->planes[0].pit, 0); // out of -1..8: the field's default
    EXPECT_EQ(f->planes[1].seat, 3);
    EXPECT_EQ(f->planes[1].pit, -1);
    EXPECT_FLOAT_EQ(f->planes[1].z, 0); // a wrong type is only a default, not a lost plane
    EXPECT_FLOAT_EQ(f->planes[1].x, 0); // the second plane for seat 3 was ignored
    // Event 1 goes because a is 9 and event 2 because b is -2, while b -1 is accepted. An amount
    // too large for a float only falls back to 0, so event 3 stays.
    ASSERT_EQ(f->events.size(), 2u);
    EXPECT_EQ(f->events[0].id, 0);
    EXPECT_EQ(f->events[1].id, 3);
    EXPECT_FLOAT_EQ(f->events[1].amount, 0);
}

TEST(RoomMap, PitStationsAndPortsMatchBothWays) {
    // The port is (8 - pit) wrapped into 0 to 7, so pits 0 and 8 share port 0. That is why the
    // round trip below starts from ports and not from pits.
    const int ports[] = {0, 7, 6, 5, 4, 3, 2, 1, 0};
    for (int pit = 0; pit <= 8; ++pit) EXPECT_EQ(RoomMap::PortOfPit(pit), ports[pit]) << pit;
    for (int port = 0; port < 8; ++port) EXPECT_EQ(RoomMap::PortOfPit(RoomMap::PitOfPort(port)), port);
    EXPECT_EQ(RoomMap::PortOfPit(-7), 7); // never a negative port
    // 8 - 17 is -9, whose C++ remainder by 8 is -1; it has to be wrapped up to 7.
    EXPECT_EQ(RoomMap::PortOfPit(17), 7);
}

TEST(RoomMap, ServerPosesMapOntoTheWorldAndBack) {
    // Altitude zero is the air origin; z is flipped, then the map turns by 22.5 degrees.
    glm::vec3 origin = RoomMap::ToWorld({0, 0, 0});
    EXPECT_NEAR(glm::length(origin - glm::vec3(0, 136, 0)), 0, 1e-4);
    glm::vec3 north = RoomMap::ToWorld({0, 10, 100});
    const float s = std::sin(22.5f * 3.14159265f / 180), c = std::cos(22.5f * 3.14159265f / 180);
    EXPECT_NEAR(north.x, -100 * s, 1e-3);
    EXPECT_NEAR(north.y, 146, 1e-3);
    EXPECT_NEAR(north.z, -100 * c, 1e-3);
    for (glm::vec3 p : {glm::vec3(310, -12, 0), glm::vec3(-250.5f, 40, 77), glm::vec3(0, 0, -300)}) {
        glm::vec3 back = RoomMap::ToServer(RoomMap::ToWorld(p));
        EXPECT_NEAR(glm::length(back - p), 0, 1e-3) << p.x << "," << p.y << "," << p.z;
    }

    EXPECT_NEAR(RoomMap::YawToWorld(0), 22.5f, 1e-5);
    EXPECT_NEAR(RoomMap::YawToWorld(1), 57.29578f + 22.5f, 1e-4);
    for (float deg : {0.0f, 22.5f, 90.0f, 200.0f, 359.0f, -45.0f}) {
        float back = RoomMap::YawToWorld(RoomMap::YawToServer(deg));
        // Headings may come back a full turn away. 359 less 22.5 is 336.5 degrees, which the
        // service range holds as -23.5, so it returns as -1; the remainder treats that as equal to
        // 359.
        EXPECT_NEAR(std::remainder(back - deg, 360.0f), 0, 1e-3) << deg;
        EXPECT_LE(std::fabs(RoomMap::YawToServer(deg)), 3.1416f);
    }
    EXPECT_NEAR(RoomMap::PitchToWorld(0.5f), 28.64789f, 1e-4);
    EXPECT_NEAR(RoomMap::PitchToServer(RoomMap::PitchToWorld(-0.3f)), -0.3f, 1e-6);
    // Bank changes sign as well as scale: a full service bank of 1 is -42 degrees in the world.
    EXPECT_FLOAT_EQ(RoomMap::BankToWorld(1), -42);
    EXPECT_FLOAT_EQ(RoomMap::BankToWorld(-0.5f), 21);
    EXPECT_FLOAT_EQ(RoomMap::BankToServer(RoomMap::BankToWorld(0.25f)), 0.25f);

    // The world's forward of a service heading matches the turned, flipped service direction.
    float yawRad = 0.7f;
    glm::vec3 serverDir(std::sin(yawRad), 0, -std::cos(yawRad)); // service heading in its own map
    float yawDeg = RoomMap::YawToWorld(yawRad) * 3.14159265f / 180;
    glm::vec3 worldDir(std::sin(yawDeg), 0, std::cos(yawDeg));
    // Subtracting the mapped origin removes the 136 of height and leaves a pure direction. This
    // ties YawToWorld to ToWorld: changing the turn or the flip in one alone would make planes
    // point away from their path.
    glm::vec3 mapped = RoomMap::ToWorld(serverDir) - RoomMap::ToWorld({0, 0, 0});
    EXPECT_NEAR(glm::length(mapped - worldDir), 0, 1e-4);
}
