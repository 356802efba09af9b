#pragma once
// The flattened summits under the eight pit ports. Each port stands on a round pad cut into the
// mountain top 1.64 below the port's height, so a parked glider sits on it; around the pad the
// ground blends back into the natural slopes through a ruffled, eight-lobed rim. Near the river
// the blend reaches only 65 units from the port, so the river keeps its cut.

namespace Mavowing::Flight {

class Summits {
public:
    Summits() = delete;

    static constexpr float Reach = 490.0f;      // beyond |x| or |z| of this no summit is shaped
    static constexpr float PadRadius = 42.0f;   // units: the flat pad top around each port
    static constexpr float BlendRadius = 184.0f; // units: no port shapes the ground farther out
    static constexpr float PadDrop = 1.64f;     // the pad lies this far below the port's height

    // The ground height at (x, z) after the summit pads are applied to the natural `ground`;
    // `bank` is the point's distance from the river bank (Valley::BankDistance).
    static float Summit(float x, float z, float ground, float bank);
};

} // namespace Mavowing::Flight
