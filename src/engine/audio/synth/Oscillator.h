#pragma once
// Periodic waveforms for the start-up sound and music generators.
//
// An oscillator keeps its phase in cycles; each Next() returns one sample and advances the phase by
// frequency / sampleRate, so the frequency may change from sample to sample (slides, vibrato, FM)
// without clicks. Saw and square are band-limited with a polynomial step correction at each jump so
// high notes do not alias into whistles. Everything is plain double arithmetic: the same sound on
// every run and every platform.

#include <cmath>
#include <cstdint>

namespace Mavowing::Engine::Synth {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

enum class Wave : uint8_t { Sine, Triangle, Saw, Square };

// sin(2π·cycles), accurate to about 1e-7 and independent of the platform's math library.
inline double SineCycles(double cycles) {
    double u = cycles - std::floor(cycles + 0.5); // [-0.5, 0.5)
    if (u > 0.25) u = 0.5 - u;                     // sin(π - x) = sin(x)
    else if (u < -0.25) u = -0.5 - u;
    const double x = TwoPi * u; // [-π/2, π/2]
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 +
                x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
}

// Step correction for a jump of +2 at phase 0, spread over one sample either side.
inline double PolyBlep(double t, double dt) {
    if (dt <= 0) return 0;
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0;
}

// Frequency of a MIDI note number (69 = A4 = 440 Hz, 60 = middle C).
inline double NoteFrequency(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

struct Oscillator {
    Wave wave = Wave::Sine;
    double frequency = 440;  // Hz, >= 0; may change between samples
    double phase = 0;        // cycles into the period, in [0, 1)
    double width = 0.5;      // square wave's share of the period spent high, (0, 1)
    double sampleRate = 44100; // samples per second, > 0

    // The sample at the current phase, in [-1, 1], then one step forward. Sine and triangle
    // start at 0 rising; the saw rises from -1 and the square starts high.
    float Next() {
        const double t = phase;
        const double dt = frequency / sampleRate;
        double v = 0;
        switch (wave) {
        case Wave::Sine: v = SineCycles(t); break;
        case Wave::Triangle: {
            double u = t + 0.75;
            u -= std::floor(u);
            v = 4.0 * std::fabs(u - 0.5) - 1.0;
            break;
        }
        case Wave::Saw: v = 2.0 * t - 1.0 - PolyBlep(t, dt); break;
        case Wave::Square: {
            const double w = width > 0.01 ? (width < 0.99 ? width : 0.99) : 0.01;
            double fall = t + 1.0 - w;
            fall -= std::floor(fall);
            v = (t < w ? 1.0 : -1.0) + PolyBlep(t, dt) - PolyBlep(fall, dt);
            break;
        }
        }
        phase += dt;
        if (phase >= 1.0 || phase < 0.0) phase -= std::floor(phase);
        return float(v);
    }
};

} // namespace Mavowing::Engine::Synth
