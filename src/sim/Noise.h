#pragma once
// The valley's two-dimensional gradient noise: smooth, deterministic, with values about 0 to 1
// that average about 0.5. The lattice is hashed with integer arithmetic and the blend uses only
// additions and multiplications (no library functions), so the game on every platform and the
// room service compute the same terrain.

namespace Mavowing::Flight {

class Noise {
public:
    Noise() = delete;

    // Gradient noise at (x, y), about 0..1 (clamped to [0, 1]) around 0.5; exactly 0.5 on every
    // lattice point (whole-number x and y).
    static float Gradient(float x, float y);
};

} // namespace Mavowing::Flight
