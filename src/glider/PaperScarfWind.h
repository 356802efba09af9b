#pragma once
// The wind in the pilot's paper streamer: a small spring state that the streamer and the paint
// sleeves' shader read through "_ScarfWind". The phase runs faster with airspeed and boost; the
// airspeed, boost and bank factors follow their targets smoothly.

#include <glm/vec4.hpp>

namespace Mavowing::Flight {

class PaperScarfWind {
public:
    static constexpr float FullSpeed = 40.8f;  // units/s that count as full airspeed (the boost speed)
    static constexpr float SpeedRate = 5.0f;   // 1/s: easing of the airspeed and bank factors
    static constexpr float BoostRise = 4.2f;   // 1/s: easing of the boost factor while boosting
    static constexpr float BoostFall = 2.8f;   // 1/s: easing of the boost factor otherwise
    static constexpr float BankFull = 42.0f;   // degrees of bank that count as a full lean

    // x: wave phase in radians, 0..2 pi; y: airspeed factor 0..1; z: boost factor 0..1;
    // w: bank factor -1..1. Starts at all zero.
    glm::vec4 State{0.0f};

    // Advances the streamer by dt seconds at `speed` units/s, with boost held or not and the
    // glider's bank in degrees. Nothing happens when dt <= 0.
    void Step(float dt, float speed, bool boosting, float bank);
};

} // namespace Mavowing::Flight
