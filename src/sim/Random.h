#pragma once
// Uniform random draws. Game rules draw through the Random interface so a test can seed or
// script them; scenery uses SeededRandom with a fixed seed so the valley is the same every run.

#include <cstdint>

namespace Mavowing::Flight {

class Random {
public:
    virtual ~Random() = default;
    // The next value in [0, 1).
    virtual float Value() = 0;

    // a + (b - a) * c with c the next value, clamped to [0, 1]: a float in [a, b].
    float Range(float a, float b);
    // A whole number in [lo, hi) (lo when hi <= lo).
    int Pick(int lo, int hi);
    int Pick(int n) { return Pick(0, n); }
};

// A small deterministic generator (SplitMix64 seeding a xoshiro128** state): the same seed gives
// the same sequence on every platform and in the room service.
class SeededRandom final : public Random {
public:
    explicit SeededRandom(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    uint32_t NextU32();
    float Value() override; // 24 random bits scaled into [0, 1)

private:
    uint32_t s[4]; // xoshiro128** state, never all zero
};

} // namespace Mavowing::Flight
