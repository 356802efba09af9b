// The game's float writer must give the bytes the C++ library's std::to_chars gives on the desktop:
// the room records and the shader constants are written with it on every platform.
#include "sim/FloatText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace Mavowing::Flight {
namespace {

// The writer's own digit search (what platforms without the library's float to_chars use), and
// the writer the records call, which must agree with it everywhere.
std::string Shortest(float v) {
    char text[32], called[32];
    char* end = WriteShortestFloatByDigits(text, text + sizeof text, v);
    char* calledEnd = WriteShortestFloat(called, called + sizeof called, v);
    std::string byDigits = end ? std::string(text, end) : std::string("<does not fit>");
    std::string fromCall = calledEnd ? std::string(called, calledEnd) : std::string("<does not fit>");
    return byDigits == fromCall ? byDigits : byDigits + " but the writer gave " + fromCall;
}

std::string LibraryShortest(float v) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string Fixed6(float v) {
    char text[64];
    char* end = WriteFixedFloat(text, text + sizeof text, v, 6);
    return end ? std::string(text, end) : std::string("<does not fit>");
}

std::string LibraryFixed6(float v) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
    return std::string(text, r.ptr);
}

TEST(FloatText, WritesTheKnownForms) {
    struct Case {
        float v;
        const char* shortest;
        const char* fixed6;
    };
    const Case cases[] = {
        {0.0f, "0", "0.000000"},
        {-0.0f, "-0", "-0.000000"},
        {1.0f, "1", "1.000000"},
        {0.1f, "0.1", "0.100000"},
        {-2.5f, "-2.5", "-2.500000"},
        {123456792.0f, "123456790", "123456792.000000"},     // a whole number is written as it is
        {1e10f, "1e+10", "10000000000.000000"},               // the exponent form when shorter
        {1e-5f, "1e-05", "0.000010"},
        {0.001f, "0.001", "0.001000"},
        {3.4028235e38f, "3.4028235e+38", "340282346638528859811704183484516925440.000000"},
        {1e-45f, "1e-45", "0.000000"},
        {0.15625f, "0.15625", "0.156250"},
    };
    for (const Case& c : cases) {
        // The fixed whole-number spelling is the library's, whatever this table says.
        EXPECT_EQ(Shortest(c.v), LibraryShortest(c.v)) << c.shortest;
        EXPECT_EQ(Fixed6(c.v), c.fixed6);
        EXPECT_EQ(Fixed6(c.v), LibraryFixed6(c.v));
    }
    EXPECT_EQ(Shortest(0.1f), "0.1");
    EXPECT_EQ(Shortest(1e10f), "1e+10");
    EXPECT_EQ(Shortest(1e-5f), "1e-05");
}

TEST(FloatText, MatchesTheLibraryOverEveryKindOfFloat) {
    // Powers of two and their neighbours (where the interval that reads back is lopsided), the
    // subnormals, hundredths as the game's records hold them, and random bit patterns.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        for (float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, 3e38f)}) {
            ASSERT_EQ(Shortest(v), LibraryShortest(v)) << std::hexfloat << v;
            ASSERT_EQ(Fixed6(v), LibraryFixed6(v)) << std::hexfloat << v;
        }
    }
    for (int i = -20000; i <= 20000; ++i) {
        const float v = static_cast<float>(i) * 0.01f;
        ASSERT_EQ(Shortest(v), LibraryShortest(v)) << i;
        ASSERT_EQ(Fixed6(v), LibraryFixed6(v)) << i;
    }
    std::mt19937 random(2024);
    for (int i = 0; i < 200000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(Shortest(v), LibraryShortest(v)) << std::hexfloat << v;
        ASSERT_EQ(Fixed6(v), LibraryFixed6(v)) << std::hexfloat << v;
    }
}

TEST(FloatText, RefusesABufferTooSmall) {
    char text[4];
    EXPECT_EQ(WriteShortestFloat(text, text + sizeof text, 0.125f), nullptr);
    EXPECT_EQ(WriteShortestFloatByDigits(text, text + sizeof text, 0.125f), nullptr);
    EXPECT_EQ(WriteFixedFloat(text, text + sizeof text, 0.5f, 6), nullptr);
    char* end = WriteShortestFloat(text, text + sizeof text, -2.5f);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(text, end), "-2.5");
}

} // namespace
} // namespace Mavowing::Flight
