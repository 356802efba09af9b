/*
 * Eases the airspeed, boost and bank factors by exponential steps and advances a wrapped wave
 * phase from the freshly eased airspeed and boost.
 */
#include "glider/PaperScarfWind.h"

#include <cmath>

#include "sim/Mathf.h"

namespace Mavowing::Flight {

void PaperScarfWind::Step(float dt, float speed, bool boosting, float bank) {
    // The negated test also turns away a NaN dt, which would otherwise stay in State from then on.
    if (!(dt > 0.0f)) return;
    const float target = Mathf::Clamp01(speed / FullSpeed);
    const float a = Mathf::Clamp01(1.0f - std::exp(-SpeedRate * dt));
    const float c = Mathf::Clamp01(1.0f - std::exp(-(boosting ? BoostRise : BoostFall) * dt));
    State.y += (target - State.y) * a;
    State.z += ((boosting ? 1.0f : 0.0f) - State.z) * c;
    // 0.52 cycles per second at rest, up to 2.1 at full speed with boost.
    constexpr float Tau = 2.0f * Mathf::Pi;
    float x = State.x + (0.94f * State.y + 0.52f + 0.64f * State.z) * Tau * dt;
    x = x - std::floor(x / Tau) * Tau;
    // Rounding in the wrap can land a hair outside the range.
    State.x = Mathf::Clamp(x, 0.0f, Tau);
    State.w += (Mathf::Clamp(bank / BankFull, -1.0f, 1.0f) - State.w) * a;
}

} // namespace Mavowing::Flight
