#include "engine/audio/synth/Noise.h"

#include <algorithm>
#include <bit>

namespace Mavowing::Engine::Synth {

void Noise::Seed(uint64_t seed) {
    state = seed * 0xD1B54A32D192ED03ull + 0x2545F4914F6CDD1Dull;
    rowSum = 0;
    for (float& r : rows) {
        r = White();
        rowSum += r;
    }
    pinkCount = 0;
    brown = 0;
}

float Noise::Pink() {
    // Voss-McCartney: the row picked by the trailing zeros of a counter is redrawn, so row k
    // changes every 2^(k+1) samples and each octave adds about the same energy.
    ++pinkCount;
    const int k = std::min(std::countr_zero(pinkCount), PinkRows - 1);
    rowSum -= rows[k];
    rows[k] = White();
    rowSum += rows[k];
    const float v = (rowSum + White()) * (1.6f / float(PinkRows + 1));
    return std::clamp(v, -1.0f, 1.0f);
}

float Noise::Brown() {
    brown = brown * 0.995f + White() * 0.03f;
    return std::clamp(brown * 3.5f, -1.0f, 1.0f);
}

} // namespace Mavowing::Engine::Synth
