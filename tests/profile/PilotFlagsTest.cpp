// The painted country flags: one for every country of the profile, each its own picture, with
// the colours a player knows it by where they belong.

#include "art/PilotFlags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Flight {
namespace {

// Which of red, white, blue, green, yellow and black a pixel is closest to.
char Hue(const Engine::Color32& c) {
    struct Named {
        char name;
        int r, g, b;
    };
    // Reference shades rather than exact paint values: a pixel takes the letter of the nearest
    // entry, so antialiased or slightly different tones still get a letter.
    static const Named named[] = {{'R', 210, 30, 50}, {'W', 250, 247, 240}, {'B', 20, 45, 130},
                                  {'G', 0, 150, 55},  {'Y', 255, 210, 0},   {'K', 20, 20, 20}};
    char best = '?';
    // Larger than any possible distance (3 * 255 * 255 = 195075), so the first entry always
    // replaces it and '?' is never returned.
    int bestDistance = 1 << 30;
    for (const Named& n : named) {
        const int d = (c.r - n.r) * (c.r - n.r) + (c.g - n.g) * (c.g - n.g) + (c.b - n.b) * (c.b - n.b);
        // The strict comparison leaves a tie with the earlier entry. The comma keeps both
        // assignments under the one if.
        if (d < bestDistance) bestDistance = d, best = n.name;
    }
    return best;
}

TEST(PilotFlags, EveryCountryHasItsOwnFlag) {
    Engine::Assets assets;
    RegisterPilotFlags(assets);
    std::set<std::vector<Engine::Color32>::size_type> sizes;
    std::set<std::string> looks;
    for (const char* code : PracticeFlight::Countries) {
        const std::string name = std::string("PilotFlags/") + code;
        ASSERT_TRUE(assets.HasTexture(name)) << name;
        auto flag = assets.GetTexture(name);
        // The fixed 96 and 64 in the sampling below index the pixels directly, so a flag of
        // another size must stop the test here.
        ASSERT_EQ(96, flag->Width());
        ASSERT_EQ(64, flag->Height());
        std::string look;
        // One letter from the middle of each 8 x 8 block, 12 across and 8 down, gives a 96-letter
        // string per flag.
        for (int y = 4; y < 64; y += 8)
            for (int x = 4; x < 96; x += 8) look += Hue(flag->pixels[size_t(y) * 96 + x]);
        looks.insert(look);
        if (const char* dump = std::getenv("MAVOWING_DUMP_FLAGS")) { // for looking at them: PPM files
            std::ofstream out(std::string(dump) + "/" + code + ".ppm", std::ios::binary);
            out << "P6 96 64 255\n";
            for (const auto& p : flag->pixels) out << char(p.r) << char(p.g) << char(p.b);
        }
    }
    // Flags with the same string collapse into one set entry, so a smaller set means two countries
    // look alike at this coarse grid.
    EXPECT_EQ(PracticeFlight::Countries.size(), looks.size());
}

TEST(PilotFlags, ColoursSitWhereTheyBelong) {
    Engine::Assets assets;
    RegisterPilotFlags(assets);
    auto at = [&](const char* code, float u, float v) {
        auto flag = assets.GetTexture(std::string("PilotFlags/") + code);
        // u and v run from 0 to 1, with v counted from the top; scaling by 95 and 63 keeps 1 on
        // the last pixel. For 0.5, 0.5 this reads column 47 of row 31, index 3023.
        return Hue(flag->pixels[size_t(v * 63) * 96 + size_t(u * 95)]);
    };
    const struct {
        const char* code;
        float u, v;
        char hue;
    } cases[] = {
        {"jp", 0.5f, 0.5f, 'R'}, {"jp", 0.05f, 0.1f, 'W'}, {"fr", 0.1f, 0.5f, 'B'}, {"fr", 0.5f, 0.5f, 'W'},
        {"fr", 0.9f, 0.5f, 'R'}, {"de", 0.5f, 0.1f, 'K'},  {"de", 0.5f, 0.5f, 'R'}, {"de", 0.5f, 0.9f, 'Y'},
        {"br", 0.05f, 0.1f, 'G'}, {"br", 0.5f, 0.5f, 'B'}, {"br", 0.3f, 0.5f, 'Y'}, {"th", 0.5f, 0.05f, 'R'},
        {"th", 0.5f, 0.5f, 'B'}, {"us", 0.1f, 0.1f, 'B'},  {"us", 0.8f, 0.02f, 'R'}, {"gb", 0.5f, 0.5f, 'R'},
        {"kr", 0.5f, 0.35f, 'R'}, {"kr", 0.5f, 0.65f, 'B'}, {"kr", 0.3f, 0.1f, 'W'},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hue, at(c.code, c.u, c.v)) << c.code << " at " << c.u << ", " << c.v;
}

} // namespace
} // namespace Mavowing::Flight
