#pragma once
// Filters for shaping synthesised sound: a one-pole low/high pass (gentle, 6 dB per octave) and
// biquad low/high/band pass (12 dB per octave, with resonance). Coefficients are worked out in
// double once; each Process() is a handful of multiplies.

namespace Mavowing::Engine::Synth {

struct OnePole {
    enum class Kind { LowPass, HighPass };
    Kind kind = Kind::LowPass;
    float a = 0; // pole, e^(-2π·cutoff/rate), [0, 1)
    float z = 0; // low-passed state

    static OnePole LowPass(double cutoff, double sampleRate);
    static OnePole HighPass(double cutoff, double sampleRate);

    float Process(float x) {
        z += (1.0f - a) * (x - z);
        return kind == Kind::LowPass ? z : x - z;
    }
};

struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised so a0 = 1
    float s1 = 0, s2 = 0;                         // transposed direct form II state

    // Resonance q: 0.707 is flat (Butterworth); higher rings at the cutoff.
    static Biquad LowPass(double cutoff, double q, double sampleRate);
    static Biquad HighPass(double cutoff, double q, double sampleRate);
    // Unity gain at `centre`; bandwidth centre / q.
    static Biquad BandPass(double centre, double q, double sampleRate);

    float Process(float x) {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void Reset() { s1 = s2 = 0; }
};

} // namespace Mavowing::Engine::Synth
