#pragma once
// Seeded noise for hisses, splats, wind and percussion: white, pink (equal energy per octave) and
// brown (deeper still). The generator is our own SplitMix64 stream, so a seed gives the same noise
// on every run and platform.

#include <cstdint>

namespace Mavowing::Engine::Synth {

class Noise {
public:
    explicit Noise(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);

    // Uniform in [-1, 1).
    float White() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return float(int64_t(z >> 40) - (int64_t(1) << 23)) * (1.0f / float(1 << 23));
    }
    // Power falling 3 dB per octave, roughly [-1, 1] (rare peaks are clamped).
    float Pink();
    // Power falling 6 dB per octave (a leaky integral of white), roughly [-1, 1].
    float Brown();

private:
    static constexpr int PinkRows = 12;
    uint64_t state = 0;       // SplitMix64 counter
    float rows[PinkRows] = {}; // Voss rows; row k is redrawn every 2^(k+1) samples
    float rowSum = 0;         // sum of rows
    uint32_t pinkCount = 0;   // samples of pink drawn, picks the row to redraw
    float brown = 0;          // leaky integrator state, about ±0.6
};

} // namespace Mavowing::Engine::Synth
