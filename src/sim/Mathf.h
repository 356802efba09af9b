#pragma once
// The shared numeric helpers of the game. Everything in sim, the game and the room service uses
// these, so angles wrap, ease and round the same way everywhere.

#include <cmath>
#include <cstdint>

namespace Mavowing::Flight::Mathf {

constexpr float Pi = 3.14159265358979323846f;
constexpr float Deg2Rad = Pi / 180.0f;
constexpr float Rad2Deg = 180.0f / Pi;

// t - floor(t / 360) * 360, kept within [0, 360].
inline float Wrap(float t) {
    float w = t - std::floor(t / 360.0f) * 360.0f;
    if (w < 0.0f) w = 0.0f;
    if (w > 360.0f) w = 360.0f;
    return w;
}

// The signed turn from a to b in degrees: wrap(b - a), minus 360 when above 180.
inline float DeltaAngle(float a, float b) {
    float d = Wrap(b - a);
    return d > 180.0f ? d - 360.0f : d;
}

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

// 3x^2 - 2x^3 of x clamped to [0, 1].
inline float Smoothstep(float x) {
    x = Clamp01(x);
    return x * x * (3.0f - 2.0f * x);
}

inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float LerpClamped(float a, float b, float t) { return Lerp(a, b, Clamp01(t)); }

// The fraction of the way toward a goal that easing at rate k covers in dt: 1 - e^(-k dt).
inline float Ease(float k, float dt) { return 1.0f - std::exp(-k * dt); }

// Eases `current` toward `goal` at rate k over dt.
inline float EaseToward(float current, float goal, float k, float dt) {
    return current + (goal - current) * Ease(k, dt);
}

// Eases an angle toward a goal angle along the shorter way round.
inline float EaseAngle(float current, float goal, float k, float dt) {
    return current + DeltaAngle(current, goal) * Ease(k, dt);
}

// Rounds to the nearest whole number, halves to the even neighbour (42.5 -> 42, 43.5 -> 44).
inline int RoundToEven(float v) { return static_cast<int>(std::nearbyint(v)); }

// Moves current toward target by at most maxDelta.
inline float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

} // namespace Mavowing::Flight::Mathf
