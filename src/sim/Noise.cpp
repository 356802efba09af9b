#include "sim/Noise.h"

#include <cmath>
#include <cstdint>

// The noise must come out the same everywhere, so no step may be fused into a multiply-add that
// one compiler or processor forms and another does not.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Mavowing::Flight {

namespace {

// A well-mixed 32-bit hash of a lattice point; unsigned arithmetic wraps the same everywhere.
inline uint32_t HashCorner(int32_t ix, int32_t iy) {
    uint32_t h = static_cast<uint32_t>(ix) * 0x8da6b343u ^ static_cast<uint32_t>(iy) * 0xd8163841u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Eight gradients: the axes and the diagonals. Looked up rather than switched on, since the hash
// is random and a branch on it would be mispredicted half the time.
constexpr float GradientX[8] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f};
constexpr float GradientY[8] = {1.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f};

// The dot product of a corner's gradient with the offset (dx, dy) from that corner.
inline float CornerValue(uint32_t hash, float dx, float dy) {
    const uint32_t g = hash & 7u;
    return GradientX[g] * dx + GradientY[g] * dy;
}

// 6t^5 - 15t^4 + 10t^3: zero first and second derivatives at the lattice lines.
inline float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

inline float Mix(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

float Noise::Gradient(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.5f; // no position: the neutral middle
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    // Far outside any valley coordinate the lattice index saturates instead of overflowing.
    const float limit = 2.0e9f;
    const int32_t ix = static_cast<int32_t>(fx < -limit ? -limit : (fx > limit ? limit : fx));
    const int32_t iy = static_cast<int32_t>(fy < -limit ? -limit : (fy > limit ? limit : fy));
    const float dx = x - fx; // 0..1 within the cell
    const float dy = y - fy;

    const float v00 = CornerValue(HashCorner(ix, iy), dx, dy);
    const float v10 = CornerValue(HashCorner(ix + 1, iy), dx - 1.0f, dy);
    const float v01 = CornerValue(HashCorner(ix, iy + 1), dx, dy - 1.0f);
    const float v11 = CornerValue(HashCorner(ix + 1, iy + 1), dx - 1.0f, dy - 1.0f);

    const float u = Fade(dx);
    const float v = Fade(dy);
    const float n = Mix(Mix(v00, v10, u), Mix(v01, v11, u), v); // about -1..1, mostly within +-0.7
    float value = 0.5f + 0.5f * n;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    return value;
}

} // namespace Mavowing::Flight
