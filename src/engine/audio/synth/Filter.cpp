/*
 * Turns a cutoff in hertz and a resonance into ready filter coefficients, leaving the filtering
 * itself to each struct's Process. The biquad builders share one path: clamp the cutoff, take the
 * cosine and alpha of its angle, then divide by a0. Each builder returns a filter with zeroed
 * state, so swapping it in for a running one drops the history.
 */
#include "engine/audio/synth/Filter.h"

#include "engine/audio/synth/Oscillator.h"

#include <algorithm>
#include <cmath>

namespace Mavowing::Engine::Synth {

namespace {

// Keeps a cutoff inside (0, Nyquist) so the coefficients stay stable.
double SafeCutoff(double cutoff, double sampleRate) {
    // std::clamp needs ordered bounds, so sampleRate must be at least about 2.05.
    return std::clamp(cutoff, 1.0, 0.49 * sampleRate);
}

struct Shape {
    double cosw, alpha;
};
Shape Prewarp(double cutoff, double q, double sampleRate) {
    const double w = TwoPi * SafeCutoff(cutoff, sampleRate) / sampleRate;
    // The floor on q avoids dividing by zero and keeps alpha positive. At a quarter of the sample
    // rate w is π/2, so q = 0.5 gives alpha 1.
    return {std::cos(w), std::sin(w) / (2.0 * std::max(q, 0.05))};
}

Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad f;
    f.b0 = float(b0 / a0);
    f.b1 = float(b1 / a0);
    f.b2 = float(b2 / a0);
    f.a1 = float(a1 / a0);
    f.a2 = float(a2 / a0);
    return f;
}

} // namespace

OnePole OnePole::LowPass(double cutoff, double sampleRate) {
    OnePole f;
    f.kind = Kind::LowPass;
    f.a = float(std::exp(-TwoPi * SafeCutoff(cutoff, sampleRate) / sampleRate));
    return f;
}

OnePole OnePole::HighPass(double cutoff, double sampleRate) {
    OnePole f = LowPass(cutoff, sampleRate);
    f.kind = Kind::HighPass;
    return f;
}

// The usual bilinear-transform biquads (the audio-EQ cookbook forms).
Biquad Biquad::LowPass(double cutoff, double q, double sampleRate) {
    const Shape s = Prewarp(cutoff, q, sampleRate);
    const double b1 = 1.0 - s.cosw;
    return Normalised(b1 / 2, b1, b1 / 2, 1.0 + s.alpha, -2.0 * s.cosw, 1.0 - s.alpha);
}

Biquad Biquad::HighPass(double cutoff, double q, double sampleRate) {
    const Shape s = Prewarp(cutoff, q, sampleRate);
    const double b1 = 1.0 + s.cosw;
    // These three sum to zero, which removes a constant offset.
    return Normalised(b1 / 2, -b1, b1 / 2, 1.0 + s.alpha, -2.0 * s.cosw, 1.0 - s.alpha);
}

Biquad Biquad::BandPass(double centre, double q, double sampleRate) {
    const Shape s = Prewarp(centre, q, sampleRate);
    return Normalised(s.alpha, 0, -s.alpha, 1.0 + s.alpha, -2.0 * s.cosw, 1.0 - s.alpha);
}

} // namespace Mavowing::Engine::Synth
