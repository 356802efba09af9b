/*
 * Turns a stream of values in [0, 1) into bounded draws and supplies a seeded stream whose state
 * is stirred on each draw.
 */
#include "sim/Random.h"

#include "sim/Mathf.h"

namespace Mavowing::Flight {

float Random::Range(float a, float b) { return a + (b - a) * Mathf::Clamp01(Value()); }

int Random::Pick(int lo, int hi) {
    if (hi <= lo) return lo;
    // With lo 2, hi 5 and value 0.9 this is 2 + int(2.7) = 4.
    int n = lo + static_cast<int>(Value() * static_cast<float>(hi - lo));
    // Float rounding can lift the product to hi - lo.
    return n < hi ? n : hi - 1;
}

void SeededRandom::Seed(uint64_t seed) {
    uint64_t z = seed;
    for (uint32_t& word : s) {
        z += 0x9E3779B97F4A7C15ull;
        uint64_t x = z;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        word = static_cast<uint32_t>((x ^ (x >> 31)) >> 16);
    }
    // An all-zero state would yield zeros forever.
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;
}

uint32_t SeededRandom::NextU32() {
    auto rotl = [](uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
    const uint32_t result = rotl(s[1] * 5u, 7) * 9u;
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
    return result;
}

// 24 bits fit a float exactly, so the result stays below 1.
float SeededRandom::Value() { return static_cast<float>(NextU32() >> 8) * (1.0f / 16777216.0f); }

} // namespace Mavowing::Flight
