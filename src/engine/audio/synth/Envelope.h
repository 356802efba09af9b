#pragma once
// Loudness envelopes: an attack-decay-sustain-release shape evaluated at any time, and an
// exponential decay stepped once per sample (plucks, taps, bells).

#include <cmath>

namespace Mavowing::Engine::Synth {

struct Adsr {
    double attack = 0.01;  // seconds from 0 to full level, >= 0
    double decay = 0.1;    // seconds from full level down to sustain, >= 0
    double sustain = 0.7;  // level held while the note is down, [0, 1]
    double release = 0.2;  // seconds from the level at note-off down to 0, >= 0

    // Level at `t` seconds after note-on for a note held `gate` seconds. A note released during
    // its attack or decay falls from the level it had reached, never jumping.
    float At(double t, double gate) const {
        if (t < 0) return 0;
        if (t < gate) return float(Held(t));
        if (release <= 0) return 0;
        const double fall = 1.0 - (t - gate) / release;
        return fall > 0 ? float(Held(gate) * fall) : 0.0f;
    }
    // Seconds until the envelope is silent for a note held `gate` seconds.
    double Length(double gate) const { return gate + (release > 0 ? release : 0); }

private:
    double Held(double t) const {
        if (t < attack) return t / attack; // attack > 0 here
        t -= attack;
        if (t < decay) return 1.0 - (1.0 - sustain) * (t / decay);
        return sustain;
    }
};

// Falls from `level` by a constant factor per sample.
struct ExpDecay {
    double level = 1;  // current level, >= 0
    double factor = 1; // per-sample multiplier, (0, 1]

    // Falls by 60 dB (to a thousandth) over `seconds`.
    static ExpDecay Over(double seconds, double sampleRate, double start = 1.0) {
        ExpDecay e;
        e.level = start;
        const double n = seconds * sampleRate;
        e.factor = n > 0 ? std::exp(std::log(0.001) / n) : 0.0;
        return e;
    }
    float Next() {
        const double v = level;
        level *= factor;
        return float(v);
    }
};

} // namespace Mavowing::Engine::Synth
