/*
 * Computes the ground height at a point from its distance to the river. BankDistance gives that
 * distance, NaturalHeight uses it to fade in the bank, hills and mountains, and Height passes the
 * result through Summits::Summit for the pads. Point and Normal build on Height, so they include
 * the pads; OriginalHeight leaves them out. Ink stands apart and parses colours.
 */
#include "sim/Valley.h"

#include <cmath>

#include "sim/Mathf.h"
#include "sim/Noise.h"
#include "sim/Summits.h"

namespace Mavowing::Flight {

float Valley::River(float z) {
    return 42.0f * std::sin(0.006f * z) + 27.0f * std::sin(0.013f * z + 0.9f);
}

float Valley::Width(float z) {
    return 21.0f + 6.0f * std::sin(0.005f * z + 1.0f) + 3.0f * std::sin(0.021f * z);
}

// Measured along x, not square to the river's course. Width stays between 12 and 30, so the centre
// line is always negative.
float Valley::BankDistance(float x, float z) { return std::fabs(x - River(z)) - Width(z); }

float Valley::Noise(float x, float z, float frequency) {
    return Flight::Noise::Gradient(x * frequency + 113.0f, z * frequency + 81.0f);
}

float Valley::Ramp(float low, float high, float x) {
    // Equal bounds would divide by zero below. Otherwise a quarter of the way gives 0.0625 * 2.5 =
    // 0.156, and halfway gives 0.5.
    if (low == high) return 0.0f;
    const float t = Mathf::Clamp01((x - low) / (high - low));
    return t * t * (3.0f - 2.0f * t);
}

float Valley::NaturalHeight(float x, float z, float a) {
    const float n1 = Noise(x, z, 0.005f);
    const float n2 = Noise(x, z, 0.018f);
    const float n3 = Noise(x, z, 0.003f);

    // The river bed lies at -3 and the bank rises to +4 at 9 units beyond the bank line.
    const float bed = 7.0f * Ramp(-5.0f, 9.0f, a) - 3.0f;
    const float hillRamp = Ramp(9.0f, 168.0f, a);
    const float foothills = (26.0f * n1 + 3.0f) * hillRamp;
    // Negative noise is cut to 0 to keep the square root defined; n3 = 0.5 adds about 35 at full
    // ramp.
    const float peak = std::fmax(n3, 0.0f);
    const float mountains = (27.0f * std::fabs(std::sin(0.0061f * x + 0.0028f * z)) + 98.0f * peak * std::sqrt(peak) + 26.0f) *
                            Ramp(85.0f, 425.0f, a);
    const float roughness = 6.0f * (n2 - 0.5f) * hillRamp;
    // A shelf raised by 10 beside the river, full between z = -355 and -275.
    const float terrace = 10.0f * Ramp(-415.0f, -355.0f, z) * (1.0f - Ramp(-275.0f, -215.0f, z)) * Ramp(2.0f, 18.0f, a);
    return roughness + terrace + mountains + foothills + bed;
}

float Valley::OriginalHeight(float x, float z) { return NaturalHeight(x, z, BankDistance(x, z)); }

float Valley::Height(float x, float z) {
    const float a = BankDistance(x, z);
    return Summits::Summit(x, z, NaturalHeight(x, z, a), a);
}

glm::vec3 Valley::Point(float x, float z, float offset) { return {x, Height(x, z) + offset, z}; }

glm::vec3 Valley::Normal(float x, float z) {
    const float e = 1.1f;
    // Ground rising 1 unit per unit of x gives (-2.2, 2.2, 0), so the normal leans away from the
    // climb.
    const glm::vec3 v(Height(x - e, z) - Height(x + e, z), 2.0f * e, Height(x, z - e) - Height(x, z + e));
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.00001f) return glm::vec3(0.0f);
    return v / length;
}

glm::vec4 Valley::Ink(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    const glm::vec4 white(1.0f);
    if (hex.size() != 6) return white;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        const char c = hex[static_cast<size_t>(i)];
        if (c >= '0' && c <= '9') digits[i] = c - '0';
        else if (c >= 'a' && c <= 'f') digits[i] = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digits[i] = c - 'A' + 10;
        else return white;
    }
    // Runs only once all six digits are valid. "CB" becomes 12 * 16 + 11 = 203, or 0.796.
    const auto channel = [&](int i) { return static_cast<float>(digits[i] * 16 + digits[i + 1]) / 255.0f; };
    return {channel(0), channel(2), channel(4), 1.0f};
}

} // namespace Mavowing::Flight
