/*
 * Reshapes a natural ground height around the pit ports. A point on a pad gets the pad's height
 * outright; farther out, each port in reach pulls the height toward its own pad, starting from
 * what earlier ports left. Valley::Height calls this last, so calling Height from here would
 * recurse.
 */
#include "sim/Summits.h"

#include <array>
#include <cmath>

#include "sim/Mathf.h"
#include "sim/Noise.h"
#include "sim/PitMatch.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {

namespace {

// The port positions, taken once from the match's port geometry (no allocation).
const std::array<glm::vec3, PitMatch::Seats>& Ports() {
    static const std::array<glm::vec3, PitMatch::Seats> ports = [] {
        std::array<glm::vec3, PitMatch::Seats> p{};
        for (int i = 0; i < PitMatch::Seats; ++i) p[i] = PitMatch::PortPosition(i);
        return p;
    }();
    return ports;
}

} // namespace

float Summits::Summit(float x, float z, float ground, float bank) {
    if (std::fabs(x) > Reach || std::fabs(z) > Reach) return ground;

    const float bankFade = Valley::Ramp(3.0f, 32.0f, bank);
    const float wobble = 0.37f * std::cos(0.24f * x - 0.19f * z);
    float h = ground;
    for (const glm::vec3& port : Ports()) {
        const float ox = x - port.x;
        const float oz = z - port.z;
        const float d2 = ox * ox + oz * oz;
        if (d2 > BlendRadius * BlendRadius) continue;
        const float pad = port.y - PadDrop;
        // Returning here keeps the pad level whatever earlier ports blended in, and leaves r at
        // least 42 below.
        if (d2 < PadRadius * PadRadius) return pad;

        const float r = std::sqrt(d2);
        const float n = Noise::Gradient(0.018f * x + 56.0f, 0.018f * z + 42.0f);
        const float lobe = std::sin(port.z + 8.0f * std::atan2(ox, oz)); // bearing from +z toward +x
        const float ruffle = ((n - 0.5f) * 26.0f + (wobble + lobe) * 13.0f) * Mathf::Clamp01((r - PadRadius) / 38.0f);
        const float rr = r + ruffle; // the pad's edge radius, ruffled in from the rim
        // Near the river, where bankFade is 0, the second factor falls from 1 at r = 42 to 0.5 at
        // 53.5 and 0 at 65.
        const float k = Mathf::Clamp01((1.0f - Valley::Ramp(PadRadius, 174.0f, rr)) *
                                       std::fmax(bankFade, Mathf::Clamp01((65.0f - r) / 23.0f)));
        h += (pad - h) * k;
    }
    return h;
}

} // namespace Mavowing::Flight
