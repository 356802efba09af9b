#pragma once
// The valley's ground: one long alpine valley with a river meandering along z. The ground is not
// stored anywhere; its height at any (x, z) is a closed formula, so the flight model, the match,
// the camera, every scenery builder and the room service ask the same function and always agree.
// Also the river's course and width, the ground normal and the valley's shared colour palette.
//
// World frame: y up; the valley runs along z from -2500 to +2500, x runs across it. All functions
// are pure, single precision, allocate nothing and are defined everywhere (also outside the valley).

#include <array>
#include <string_view>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace Mavowing::Flight {

class Valley {
public:
    Valley() = delete;

    // Ground colours, as six hexadecimal RGB digits (turned into colours by Ink).
    static constexpr std::string_view Meadow = "CBCA8B";
    static constexpr std::string_view Grass = "9FB886";
    static constexpr std::string_view Brush = "6A9790";
    static constexpr std::string_view Moss = "B3C492";
    static constexpr std::string_view Stone = "A8ABA1";
    static constexpr std::string_view Sand = "EED5AA";
    static constexpr std::string_view Shingle = "C3BD9E";
    // Building colours.
    static constexpr std::string_view Cream = "F6E3C1";
    static constexpr std::string_view Timber = "745B47";
    static constexpr std::string_view Tile = "C56B52";
    static constexpr std::string_view Slate = "5A7B85";
    static constexpr std::string_view Honey = "DCB970";
    static constexpr std::string_view Glass = "405D69";
    static constexpr std::string_view Whitewash = "F5EDDA";
    static constexpr std::string_view Limestone = "C4B69B";
    // Roads.
    static constexpr std::string_view PathColor = "CFB98B";
    // Bridge flags, in this order.
    static constexpr std::array<std::string_view, 4> FlagPaper = {"C8745E", "D5B471", "79AAA5", "E5CEA8"};

    static constexpr float WaterLevel = 0.6f; // world height of the river surface

    // z of the five stone arches across the river.
    static constexpr std::array<float, 5> BridgeZ = {-777.0f, -452.0f, -245.0f, 135.0f, 625.0f};
    // z of the nine villages.
    static constexpr std::array<float, 9> TownZ = {-838.0f, -705.0f, -535.0f, -338.0f, -153.0f,
                                                   42.0f,   275.0f,  510.0f,  775.0f};

    // Plant species (plain integers).
    static constexpr int Spruce = 0;
    static constexpr int Linden = 1;
    static constexpr int Cherry = 2;
    static constexpr int Birch = 3;
    static constexpr int Flowers = 4;
    static constexpr int Reeds = 5;

    // x of the river's centre line at z.
    static float River(float z);
    // Half-width of the river bed at z (centre to bank).
    static float Width(float z);
    // Distance from the nearer bank line: negative inside the bed, 0 on the bank, growing outward.
    static float BankDistance(float x, float z);
    // The valley's gradient noise at (x, z) scaled by frequency, about 0..1 around 0.5.
    static float Noise(float x, float z, float frequency);
    // Smooth step from 0 to 1 as x goes from low to high; 0 everywhere when low == high.
    static float Ramp(float low, float high, float x);
    // The natural ground height, without the summit pads.
    static float OriginalHeight(float x, float z);
    // The ground height including the flattened summit pads of the pit ports: the height
    // everybody uses.
    static float Height(float x, float z);
    // The ground point (x, Height(x, z) + offset, z).
    static glm::vec3 Point(float x, float z, float offset = 0.0f);
    // Unit ground normal from central differences; the zero vector if degenerate.
    static glm::vec3 Normal(float x, float z);
    // +1 for odd i, -1 for even i (negative i included).
    static int Side(int i) { return (i & 1) != 0 ? 1 : -1; }
    // A palette colour from six hexadecimal RGB digits (a leading '#' is allowed), alpha 1.
    // Text that is not six hex digits gives opaque white, the neutral default of missing art.
    static glm::vec4 Ink(std::string_view hex);

private:
    // The natural ground at (x, z) for a bank distance already computed.
    static float NaturalHeight(float x, float z, float bankDistance);
};

} // namespace Mavowing::Flight
