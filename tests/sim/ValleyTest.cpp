#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim/Noise.h"
#include "sim/OnlineTerrain.h"
#include "sim/PitMatch.h"
#include "sim/Summits.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {
namespace {

TEST(Valley, RiverCourseAndWidthAtTheOrigin) {
    EXPECT_FLOAT_EQ(Valley::River(0.0f), 27.0f * std::sin(0.9f));
    EXPECT_FLOAT_EQ(Valley::Width(0.0f), 21.0f + 6.0f * std::sin(1.0f));
    // The bank distance is negative in the bed, zero on either bank line, positive outside.
    const float r = Valley::River(0.0f), w = Valley::Width(0.0f);
    EXPECT_FLOAT_EQ(Valley::BankDistance(r, 0.0f), -w);
    EXPECT_NEAR(Valley::BankDistance(r - w, 0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(Valley::BankDistance(r + w, 0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(Valley::BankDistance(r + w + 30.0f, 0.0f), 30.0f, 1e-4f);
}

TEST(Valley, RampIsASmoothStepAndFlatWhenItsEndsMeet) {
    struct Case { float low, high, x, expected; } cases[] = {
        {0, 10, -5, 0}, {0, 10, 0, 0}, {0, 10, 5, 0.5f}, {0, 10, 10, 1}, {0, 10, 20, 1},
        {0, 10, 2.5f, 0.15625f}, {10, 0, 2.5f, 0.84375f}, // a reversed ramp falls
        {5, 5, -100, 0}, {5, 5, 5, 0}, {5, 5, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Valley::Ramp(c.low, c.high, c.x), c.expected) << c.low << ".." << c.high << " at " << c.x;
}

TEST(Valley, RiverBedAndBankHeights) {
    // Mid-river the ground is the bed at -3, below the water.
    const float mid = Valley::OriginalHeight(Valley::River(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(mid, -3.0f);
    EXPECT_FLOAT_EQ(Valley::Height(Valley::River(0.0f), 0.0f), -3.0f);
    EXPECT_LT(mid, Valley::WaterLevel);

    // Nine units beyond the bank line the bank has risen to +4; only the terrace beside the river
    // (full between z -355 and -275, gone at -415 and -215) adds to it there.
    const float terraceAtNine = 10.0f * Valley::Ramp(2.0f, 18.0f, 9.0f);
    struct Case { float z, expected; } cases[] = {
        {0, 4}, {-1200, 4}, {900, 4}, {-415, 4}, {-215, 4}, {-355, 4 + terraceAtNine}, {-315, 4 + terraceAtNine},
    };
    for (const Case& c : cases) {
        const float x = Valley::River(c.z) + Valley::Width(c.z) + 9.0f;
        EXPECT_NEAR(Valley::OriginalHeight(x, c.z), c.expected, 1e-3f) << "z " << c.z;
    }
}

TEST(Valley, MountainsRiseAwayFromTheRiver) {
    // Far from the river every term is at full strength: at least the 26 of the mountains and
    // the foothills' 3, less the roughness' 3.
    for (float z = -2400.0f; z <= 2400.0f; z += 300.0f) {
        for (float side : {-1.0f, 1.0f}) {
            const float x = Valley::River(z) + side * (Valley::Width(z) + 600.0f);
            EXPECT_GT(Valley::OriginalHeight(x, z), 26.0f) << x << ", " << z;
            EXPECT_LT(Valley::OriginalHeight(x, z), 190.0f) << x << ", " << z;
        }
    }
}

TEST(Valley, FarFromTheRiverEveryTermIsFull) {
    // A worked point 500 units beyond the bank, out of the terrace's z range and beyond the summits.
    const float z = 1300.0f;
    const float x = Valley::River(z) + Valley::Width(z) + 500.0f;
    const float n1 = Valley::Noise(x, z, 0.005f), n2 = Valley::Noise(x, z, 0.018f), n3 = Valley::Noise(x, z, 0.003f);
    const float expected = 6.0f * (n2 - 0.5f) +
                           (27.0f * std::fabs(std::sin(0.0061f * x + 0.0028f * z)) + 98.0f * std::pow(std::fmax(n3, 0.0f), 1.5f) + 26.0f) +
                           (26.0f * n1 + 3.0f) + 4.0f;
    EXPECT_NEAR(Valley::OriginalHeight(x, z), expected, 1e-3f);
    EXPECT_EQ(Valley::Height(x, z), Valley::OriginalHeight(x, z));
}

TEST(Valley, SummitPadsAreFlatAtEveryPort) {
    for (int i = 0; i < PitMatch::Seats; ++i) {
        const glm::vec3 port = PitMatch::PortPosition(i);
        const float pad = port.y - 1.64f;
        EXPECT_FLOAT_EQ(Valley::Height(port.x, port.z), pad) << "port " << i;
        // The whole pad top within 42 units is flat, whatever the natural ground does.
        for (int k = 0; k < 16; ++k) {
            const float bearing = static_cast<float>(k) * 0.3927f;
            const float x = port.x + 41.5f * std::sin(bearing), z = port.z + 41.5f * std::cos(bearing);
            EXPECT_FLOAT_EQ(Valley::Height(x, z), pad) << "port " << i << " bearing " << k;
        }
        EXPECT_NE(Valley::OriginalHeight(port.x, port.z), pad) << "port " << i;
    }
}

TEST(Valley, SummitsLeaveTheGroundAloneOutOfReach) {
    struct Case { float x, z; } cases[] = {
        {491, 0}, {-491, 0}, {0, 491}, {0, -491}, {600, 600}, {-2000, 1500}, {120, -1800}, {1e6f, -1e6f},
        // Inside the square but more than 184 from every port: the valley centre and the corners.
        {0, 0}, {30, -60}, {480, 480}, {-480, -480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Valley::Height(c.x, c.z), Valley::OriginalHeight(c.x, c.z)) << c.x << ", " << c.z;
}

TEST(Valley, SummitRimBlendsTowardThePad) {
    // A worked point on the rim of port 0, 100 units farther out from the valley centre (where no
    // other port reaches and the river is far): the ruffled edge radius and the blend weight
    // taken step by step from the summit rules.
    const glm::vec3 port = PitMatch::PortPosition(0);
    const float x = port.x * (410.0f / 310.0f);
    const float z = port.z * (410.0f / 310.0f);
    const float ground = 10.0f;
    const float r = std::sqrt((x - port.x) * (x - port.x) + (z - port.z) * (z - port.z));
    const float noise = Noise::Gradient(0.018f * x + 56.0f, 0.018f * z + 42.0f);
    const float wobble = 0.37f * std::cos(0.24f * x - 0.19f * z);
    const float lobe = std::sin(port.z + 8.0f * std::atan2(x - port.x, z - port.z));
    const float rr = r + ((noise - 0.5f) * 26.0f + (wobble + lobe) * 13.0f) * 1.0f; // (r - 42) / 38 > 1
    const float k = 1.0f - Valley::Ramp(42.0f, 174.0f, rr);
    const float expected = ground + (port.y - 1.64f - ground) * k;
    EXPECT_NEAR(Summits::Summit(x, z, ground, 500.0f), expected, 1e-3f);
    ASSERT_GT(k, 0.05f);
    ASSERT_LT(k, 0.95f);
    // Beside the river (bank distance under 3) the same point keeps its ground: beyond 65 units
    // from the port the blend needs dry land.
    EXPECT_EQ(Summits::Summit(x, z, ground, 2.0f), ground);
    // Closer in, the pull toward the pad grows as the river's allowance (65 - r) / 23 rises.
    const float nearX = port.x + 50.0f;
    EXPECT_GT(Summits::Summit(nearX, port.z, ground, -10.0f), ground + 0.3f * (port.y - 1.64f - ground));
}

TEST(Valley, TheRiverKeepsItsCutBesideASummit) {
    // Port 0 is about 68 units from the river at its own z; the river bed there is not raised.
    const glm::vec3 port = PitMatch::PortPosition(0);
    const float x = Valley::River(port.z);
    ASSERT_GT(std::hypot(x - port.x, 0.0f), 65.0f);
    ASSERT_LT(std::hypot(x - port.x, 0.0f), 184.0f);
    EXPECT_FLOAT_EQ(Valley::Height(x, port.z), Valley::OriginalHeight(x, port.z));
    EXPECT_FLOAT_EQ(Valley::Height(x, port.z), -3.0f);
    // Away from the river the same distance from the port is pulled up toward the pad.
    const float dryX = port.x - (x - port.x);
    EXPECT_GT(Valley::Height(dryX, port.z), Valley::OriginalHeight(dryX, port.z));
}

TEST(Valley, HeightHasNoStepsAcrossThePadsAndTheirReach) {
    // Walk lines through a summit and across the 490 square's edge: neighbouring samples half a
    // unit apart never jump (the steepest honest slopes here are a few units per unit).
    struct Line { float x0, z0, x1, z1; } lines[] = {
        {PitMatch::PortPosition(2).x - 200, PitMatch::PortPosition(2).z, PitMatch::PortPosition(2).x + 200, PitMatch::PortPosition(2).z},
        {PitMatch::PortPosition(5).x, PitMatch::PortPosition(5).z - 200, PitMatch::PortPosition(5).x, PitMatch::PortPosition(5).z + 200},
        {430, -300, 560, -300},
        {-200, 0, 200, 0},
    };
    for (const Line& l : lines) {
        const int steps = static_cast<int>(std::hypot(l.x1 - l.x0, l.z1 - l.z0) / 0.5f);
        float previous = Valley::Height(l.x0, l.z0);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            const float x = l.x0 + (l.x1 - l.x0) * t, z = l.z0 + (l.z1 - l.z0) * t;
            const float h = Valley::Height(x, z);
            ASSERT_LT(std::fabs(h - previous), 2.5f) << "jump at " << x << ", " << z;
            previous = h;
        }
    }
}

TEST(Valley, NormalIsUnitAndLeansDownhill) {
    // Flat ground: the river bed and a pad top.
    const glm::vec3 port = PitMatch::PortPosition(3);
    for (glm::vec3 n : {Valley::Normal(Valley::River(0.0f), 0.0f), Valley::Normal(port.x, port.z)}) {
        EXPECT_NEAR(n.x, 0.0f, 1e-6f);
        EXPECT_NEAR(n.y, 1.0f, 1e-6f);
        EXPECT_NEAR(n.z, 0.0f, 1e-6f);
    }
    // On the bank slope the ground rises away from the river, so the normal leans back toward it.
    const float z = 900.0f;
    const float rightBank = Valley::River(z) + Valley::Width(z) + 2.0f;
    const float leftBank = Valley::River(z) - Valley::Width(z) - 2.0f;
    EXPECT_LT(Valley::Normal(rightBank, z).x, -0.2f);
    EXPECT_GT(Valley::Normal(leftBank, z).x, 0.2f);
    for (float x = -1500.0f; x <= 1500.0f; x += 137.0f) {
        const glm::vec3 n = Valley::Normal(x, x * 0.7f - 100.0f);
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
        EXPECT_GT(n.y, 0.0f);
    }
}

TEST(Valley, PointSitsOnTheGround) {
    const glm::vec3 p = Valley::Point(300.0f, -700.0f, 2.5f);
    EXPECT_EQ(p.x, 300.0f);
    EXPECT_EQ(p.z, -700.0f);
    EXPECT_EQ(p.y, Valley::Height(300.0f, -700.0f) + 2.5f);
    EXPECT_EQ(Valley::Point(300.0f, -700.0f).y, Valley::Height(300.0f, -700.0f));
}

TEST(Valley, SideAlternatesFromEven) {
    struct Case { int i, side; } cases[] = {{0, -1}, {1, 1}, {2, -1}, {7, 1}, {-1, 1}, {-2, -1}};
    for (const Case& c : cases) EXPECT_EQ(Valley::Side(c.i), c.side) << c.i;
}

TEST(Valley, InkReadsHexColoursAndFallsBackToWhite) {
    struct Case { const char* hex; glm::vec4 colour; } cases[] = {
        {"CBCA8B", {0xCB / 255.0f, 0xCA / 255.0f, 0x8B / 255.0f, 1}},
        {"#405D69", {0x40 / 255.0f, 0x5D / 255.0f, 0x69 / 255.0f, 1}},
        {"c56b52", {0xC5 / 255.0f, 0x6B / 255.0f, 0x52 / 255.0f, 1}},
        {"000000", {0, 0, 0, 1}},
        {"FFFFFF", {1, 1, 1, 1}},
        {"", {1, 1, 1, 1}},
        {"12345", {1, 1, 1, 1}},
        {"1234567", {1, 1, 1, 1}},
        {"12G456", {1, 1, 1, 1}},
        {"#", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const glm::vec4 got = Valley::Ink(c.hex);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], c.colour[k]) << '"' << c.hex << "\" channel " << k;
    }
    // Every palette entry is well formed (none falls back to white).
    for (std::string_view hex : {Valley::Meadow, Valley::Grass, Valley::Brush, Valley::Moss, Valley::Stone, Valley::Sand,
                                 Valley::Shingle, Valley::Cream, Valley::Timber, Valley::Tile, Valley::Slate,
                                 Valley::Honey, Valley::Glass, Valley::Whitewash, Valley::Limestone,
                                 Valley::PathColor, Valley::FlagPaper[0], Valley::FlagPaper[1],
                                 Valley::FlagPaper[2], Valley::FlagPaper[3]})
        EXPECT_NE(Valley::Ink(hex), glm::vec4(1.0f)) << hex;
}

TEST(Noise, StaysWithinZeroToOneAroundAHalf) {
    double sum = 0.0, squares = 0.0;
    int count = 0;
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 400; ++i) {
        for (int j = 0; j < 400; ++j) {
            const float v = Noise::Gradient(static_cast<float>(i) * 0.137f - 20.0f, static_cast<float>(j) * 0.113f + 5.0f);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            lowest = std::fmin(lowest, v);
            highest = std::fmax(highest, v);
            sum += v;
            squares += static_cast<double>(v) * v;
            ++count;
        }
    }
    const double mean = sum / count;
    const double spread = std::sqrt(squares / count - mean * mean);
    EXPECT_NEAR(mean, 0.5, 0.03);
    EXPECT_GT(spread, 0.08); // it varies: not a constant or a near-flat field
    EXPECT_LT(lowest, 0.2f);
    EXPECT_GT(highest, 0.8f);
}

TEST(Noise, IsSmoothAndHalfOnTheLattice) {
    // A gradient noise passes through its middle value at every lattice point.
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j)
            EXPECT_EQ(Noise::Gradient(static_cast<float>(i) + 113.0f, static_cast<float>(j) * 7.0f), 0.5f);
    // Small steps give small changes (its slope is bounded by about 1.9 per unit).
    for (float x = 100.0f; x < 110.0f; x += 0.01f) {
        const float y = 80.0f + 0.37f * x;
        EXPECT_LT(std::fabs(Noise::Gradient(x + 0.01f, y) - Noise::Gradient(x, y)), 0.025f) << x;
        EXPECT_LT(std::fabs(Noise::Gradient(x, y + 0.01f) - Noise::Gradient(x, y)), 0.025f) << x;
    }
    // The valley's noise is this one, offset so the valley's samples start at (113, 81).
    EXPECT_EQ(Valley::Noise(200.0f, -40.0f, 0.005f), Noise::Gradient(200.0f * 0.005f + 113.0f, -40.0f * 0.005f + 81.0f));
}

TEST(Noise, IsTheSameOnEveryMachine) {
    // Pinned values: the noise uses only integer hashing, additions and multiplications, so any
    // compiler and processor (and the room service) must give these exact floats.
    struct Case { float x, y; uint32_t bits; } cases[] = {
        {113.25f, 81.75f, 0x3e953f20u}, {114.6f, 80.1f, 0x3e9c043bu}, {56.9f, 42.3f, 0x3ec96844u},
        {-3.3f, 7.7f, 0x3e852a53u}, {1000.3f, -2000.8f, 0x3ec47064u},
    };
    for (const Case& c : cases) {
        const float v = Noise::Gradient(c.x, c.y);
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        EXPECT_EQ(bits, c.bits) << c.x << ", " << c.y << " gave " << v;
    }
}

TEST(Noise, OddInputsGiveTheMiddleValue) {
    EXPECT_EQ(Noise::Gradient(NAN, 1.0f), 0.5f);
    EXPECT_EQ(Noise::Gradient(1.0f, INFINITY), 0.5f);
    const float far = Noise::Gradient(3.0e12f, -7.0e15f);
    EXPECT_GE(far, 0.0f);
    EXPECT_LE(far, 1.0f);
}

TEST(OnlineTerrain, ClearLiftsOnlyWhatIsTooLow) {
    const float x = 150.0f, z = 400.0f;
    const float ground = Valley::Height(x, z);
    EXPECT_EQ(OnlineTerrain::Clear({x, ground, z}).y, ground + 16.0f);
    EXPECT_EQ(OnlineTerrain::Clear({x, ground + 15.0f, z}).y, ground + 16.0f);
    EXPECT_EQ(OnlineTerrain::Clear({x, ground + 40.0f, z}).y, ground + 40.0f);
    const glm::vec3 lifted = OnlineTerrain::Clear({x, -50.0f, z});
    EXPECT_EQ(lifted.x, x);
    EXPECT_EQ(lifted.z, z);
}

TEST(OnlineTerrain, EyeClearsTheGroundAlongTheLineOfSight) {
    struct Case { glm::vec3 plane, eye; } cases[] = {
        // Behind a glider low over a ridge: the wanted eye is inside the hill.
        {{900.0f, 60.0f, 600.0f}, {900.0f, 20.0f, 560.0f}},
        {{-700.0f, 90.0f, -900.0f}, {-760.0f, 40.0f, -950.0f}},
        // Over the pad of a port, the eye below the pad.
        {PitMatch::PortPosition(1) + glm::vec3(0, 20, 0), PitMatch::PortPosition(1) + glm::vec3(30, -10, 30)},
    };
    for (const Case& c : cases) {
        const glm::vec3 eye = OnlineTerrain::Eye(c.plane, c.eye, false, true);
        EXPECT_EQ(eye.x, c.eye.x);
        EXPECT_EQ(eye.z, c.eye.z);
        EXPECT_GT(eye.y, c.eye.y);
        for (int i = 1; i <= 6; ++i) {
            const float t = static_cast<float>(i) / 6.0f;
            const glm::vec3 s = c.plane + (eye - c.plane) * t;
            EXPECT_GE(s.y, Valley::Height(s.x, s.z) + 8.0f - 1e-3f) << "sample " << i;
        }
    }
    // A clear view stays as it is; parked pilots keep any eye.
    const glm::vec3 high{100.0f, 290.0f, -300.0f};
    EXPECT_EQ(OnlineTerrain::Eye({100.0f, 280.0f, -280.0f}, high, false, true), high);
    const glm::vec3 buried{900.0f, -40.0f, 560.0f};
    EXPECT_EQ(OnlineTerrain::Eye({900.0f, 60.0f, 600.0f}, buried, true, false), buried);
}

TEST(OnlineTerrain, EyeKeepsAFloorWithoutTheRoomsTerrain) {
    const glm::vec3 plane{0.0f, 170.0f, 0.0f}, eye{0.0f, 160.0f, -30.0f};
    EXPECT_EQ(OnlineTerrain::Eye(plane, eye, false, false).y, 178.0f);
    EXPECT_EQ(OnlineTerrain::Eye(plane, eye, false, true).y, 160.0f); // the river valley is far below
    EXPECT_EQ(OnlineTerrain::Eye(plane, {0.0f, 200.0f, -30.0f}, false, false).y, 200.0f);
}

} // namespace
} // namespace Mavowing::Flight
