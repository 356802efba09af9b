// The two music tracks, composed and played by code.
//
// "MavoHangar" is a calm piece in F major at 80 beats a minute, twenty bars (60 s): a soft pad,
// a kalimba-like arpeggio, a round bass and a breathy flute melody that comes in after two bars.
// "MavoFlight" is a lively piece in G major at 128 beats a minute, forty-eight bars (90 s): an
// intro, two verses of different harmony, a breakdown without the kick and a building turnaround,
// over a light drum kit (kick, clap, hats, shaker), a plucked bass, sixteenth-note arpeggios, a pad
// and a bright reed lead.
//
// Melodies are written bar by bar by a seeded walk over the scale: strong beats land on the bar's
// chord, phrases end on a long chord tone, and each bar picks its rhythm from a small book, so no
// bar repeats another within a section. Both scores come out the same on every run.

#include "art/FlightSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>

#include "engine/audio/synth/Synth.h"

namespace Mavowing::Flight::FlightSounds {

namespace Synth = Engine::Synth;

namespace {

// A tiny seeded dice, the same stream on every platform.
struct Dice {
    uint64_t state;
    explicit Dice(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    int Pick(int n) { return int(Uniform() * n) % n; }
};

constexpr int Major[7] = {0, 2, 4, 5, 7, 9, 11};

// MIDI pitch of a scale degree counted from the tonic (degree 7 is the octave).
int DegreePitch(int tonic, int degree) {
    const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    return tonic + 12 * octave + Major[degree - 7 * octave];
}

bool InChord(int degree, int root) {
    const int d = ((degree - root) % 7 + 7) % 7;
    return d == 0 || d == 2 || d == 4;
}

// The chord tone nearest to `degree`.
int NearestChordTone(int degree, int root) {
    for (int step = 0; step < 4; ++step) {
        if (InChord(degree - step, root)) return degree - step;
        if (InChord(degree + step, root)) return degree + step;
    }
    return degree;
}

// Rhythms of one bar of four beats: onsets and lengths in beats.
struct Rhythm {
    int count;
    float at[8];
    float len[8];
};

// Melody of one bar over chord `root` into `out`; `last` is the previous degree and is updated.
void MelodyNotes(std::vector<Note>& out, Dice& dice, const Rhythm& r, double barStart, double beat, int tonic,
                 int root, int& last, int low, int high, bool cadence, float velocity) {
    out.clear();
    for (int i = 0; i < r.count; ++i) {
        const bool strong = r.at[i] == 0.0f || r.at[i] == 2.0f;
        int d = last;
        if (i == 0) {
            d = NearestChordTone(last + (dice.Pick(3) - 1), root);
        } else {
            static constexpr int Steps[] = {-2, -1, -1, 1, 1, 2, -3, 3};
            d = last + Steps[dice.Pick(8)];
            if (strong) d = NearestChordTone(d, root);
        }
        // Lean back toward the middle of the range.
        const int middle = (low + high) / 2;
        if (d > high || (d > middle + 3 && dice.Uniform() < 0.4)) d -= 2;
        if (d < low || (d < middle - 3 && dice.Uniform() < 0.4)) d += 2;
        d = std::clamp(d, low, high);
        float length = r.len[i];
        if (cadence && i == r.count - 1) {
            d = NearestChordTone(d, root);
            length = std::max(length, 4.0f - r.at[i]);
        }
        Note n;
        n.start = barStart + r.at[i] * beat;
        n.length = length * beat * 0.92;
        n.pitch = DegreePitch(tonic, d);
        n.velocity = velocity * (strong ? 1.0f : 0.82f) * float(0.9 + 0.1 * dice.Uniform());
        n.voice = Lead;
        out.push_back(n);
        last = d;
    }
}

// Writes melody bars that never repeat one of the fifteen bars before them: a bar that comes out
// the same as one of those (same onsets, same pitches) is written again with fresh dice.
struct Melody {
    std::vector<std::vector<std::pair<int, int>>> recent; // onset (ms into the bar) and pitch per note
    std::vector<Note> bar;

    void Write(Score& score, Dice& dice, const Rhythm* const* rhythms, int choices, double barStart, double beat,
               int tonic, int root, int& last, int low, int high, bool cadence, float velocity) {
        const int start = last;
        std::vector<std::pair<int, int>> shape;
        for (int attempt = 0; attempt < 24; ++attempt) {
            last = start + (attempt > 0 ? dice.Pick(5) - 2 : 0);
            MelodyNotes(bar, dice, *rhythms[dice.Pick(choices)], barStart, beat, tonic, root, last, low, high, cadence,
                        velocity);
            shape.clear();
            for (const Note& n : bar) shape.push_back({int(std::lround((n.start - barStart) * 1000)), n.pitch});
            if (std::find(recent.begin(), recent.end(), shape) == recent.end()) break;
        }
        recent.push_back(shape);
        if (recent.size() > 15) recent.erase(recent.begin());
        score.notes.insert(score.notes.end(), bar.begin(), bar.end());
    }
};

void Triad(Score& score, double start, double length, int tonic, int root, float velocity, int voice) {
    for (int k = 0; k < 3; ++k) {
        Note n;
        n.start = start;
        n.length = length;
        n.pitch = DegreePitch(tonic, root + 2 * k);
        n.velocity = velocity;
        n.voice = voice;
        score.notes.push_back(n);
    }
}

void Add(Score& score, double start, double length, int pitch, float velocity, int voice) {
    Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.voice = voice;
    score.notes.push_back(n);
}

// An empty score of `bars` bars of four beats at `bpm` beats a minute.
Score Empty(double bpm, int bars) {
    Score s;
    s.barLength = 4 * 60.0 / bpm;
    s.bars = bars;
    s.length = bars * s.barLength;
    return s;
}

} // namespace

// ---- the hangar: calm, F major, 80 bpm, 20 bars ------------------------------------------------------

Score HangarScore() {
    Score s = Empty(80, 20);
    const double beat = s.barLength / 4;
    const int tonic = 65; // F4
    static constexpr int Chords[20] = {0, 5, 3, 4, 0, 2, 3, 4, 5, 3, 0, 4, 1, 4, 2, 5, 3, 1, 4, 4};
    static const Rhythm Book[] = {
        {3, {0, 1.5f, 3}, {1.5f, 1.5f, 1}},
        {4, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {2, {0, 2}, {2, 2}},
        {4, {0, 1.5f, 2, 3}, {1.5f, 0.5f, 1, 1}},
        {3, {0, 1, 2}, {1, 1, 2}},
        {5, {0, 0.5f, 1, 2, 3}, {0.5f, 0.5f, 1, 1, 1}},
        {3, {0.5f, 1, 2}, {0.5f, 1, 2}},
    };
    Dice dice(0x4D41564F48414E47ull); // the hangar's seed
    int last = 7;
    Melody melody;
    for (int bar = 0; bar < s.bars; ++bar) {
        const double t = bar * s.barLength;
        const int root = Chords[bar];
        // Pad: the triad held the whole bar, an octave below the melody.
        Triad(s, t, s.barLength, tonic - 12, root, 0.55f, Harmony);
        // Bass: the root on beats 1 and 3.
        Add(s, t, 2 * beat * 0.95, DegreePitch(tonic - 24, root), 0.8f, Bass);
        Add(s, t + 2 * beat, 2 * beat * 0.95, DegreePitch(tonic - 24, bar % 2 ? root + 4 : root), 0.7f, Bass);
        // Arpeggio: the chord broken in eighths, up and back.
        static constexpr int Arp[8] = {0, 2, 4, 7, 9, 7, 4, 2};
        for (int k = 0; k < 8; ++k)
            Add(s, t + k * beat * 0.5, beat * 0.5, DegreePitch(tonic, root + Arp[k]), k % 2 ? 0.45f : 0.6f, Arpeggio);
        // Melody from bar 3 on.
        if (bar >= 2) {
            const bool cadence = bar % 4 == 3;
            const Rhythm* cadences[] = {&Book[2], &Book[4], &Book[6]};
            const Rhythm* all[std::size(Book)];
            for (size_t k = 0; k < std::size(Book); ++k) all[k] = &Book[k];
            if (cadence) melody.Write(s, dice, cadences, 3, t, beat, tonic, root, last, 2, 12, true, 0.9f);
            else melody.Write(s, dice, all, int(std::size(Book)), t, beat, tonic, root, last, 2, 12, false, 0.9f);
        }
    }
    return s;
}

// ---- the flight: lively, G major, 128 bpm, 48 bars ---------------------------------------------------

Score FlightScore() {
    Score s = Empty(128, 48);
    const double beat = s.barLength / 4;
    const int tonic = 67; // G4
    static constexpr int Chords[48] = {
        0, 4, 5, 3,                                     // intro
        0, 4, 5, 3, 0, 4, 5, 3, 3, 4, 0, 5, 1, 4, 0, 0, // verse
        5, 3, 0, 4, 5, 3, 4, 4, 3, 4, 2, 5, 1, 3, 4, 4, // second verse
        3, 4, 0, 5, 3, 4, 0, 0,                         // breakdown
        3, 4, 3, 4};                                    // turnaround
    static const Rhythm Book[] = {
        {6, {0, 0.5f, 1, 2, 2.5f, 3}, {0.5f, 0.5f, 1, 0.5f, 0.5f, 1}},
        {5, {0, 1, 1.5f, 2, 3}, {1, 0.5f, 0.5f, 1, 1}},
        {4, {0, 1.5f, 2, 3}, {1.5f, 0.5f, 1, 1}},
        {7, {0, 0.5f, 1, 1.5f, 2, 3, 3.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f}},
        {4, {0, 0.75f, 1.5f, 2}, {0.75f, 0.75f, 0.5f, 2}},
        {5, {0.5f, 1, 2, 2.5f, 3}, {0.5f, 1, 0.5f, 0.5f, 1}},
        {3, {0, 2, 3}, {2, 1, 1}},
        {8, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    static const Rhythm Cadence = {2, {0, 1}, {1, 3}};
    Dice dice(0x4D41564F464C4954ull); // the flight's seed
    int last = 7;
    Melody melody;
    for (int bar = 0; bar < s.bars; ++bar) {
        const double t = bar * s.barLength;
        const int root = Chords[bar];
        const bool intro = bar < 4, breakdown = bar >= 36 && bar < 44, turnaround = bar >= 44;
        // Drums.
        for (int b = 0; b < 4; ++b) {
            const double at = t + b * beat;
            if (!breakdown) Add(s, at, 0.3, 36, b == 0 ? 1.0f : 0.88f, Drums);                 // kick
            if (!intro && (b == 1 || b == 3)) Add(s, at, 0.2, 39, breakdown ? 0.55f : 0.85f, Drums); // clap
            Add(s, at + 0.5 * beat, 0.05, 42, breakdown ? 0.35f : 0.6f, Drums);                // open-ish hat
            for (int q = 0; q < 4; ++q)
                if (!intro) Add(s, at + q * 0.25 * beat, 0.05, 70, q % 2 ? 0.28f : 0.4f, Drums); // shaker
        }
        if (turnaround && bar == 47)
            for (int q = 0; q < 8; ++q) Add(s, t + 2 * beat + q * 0.25 * beat, 0.15, 39, 0.3f + 0.07f * q, Drums);
        // Bass: driving eighths on the root with an octave jump.
        if (!breakdown) {
            for (int e = 0; e < 8; ++e) {
                const int p = DegreePitch(tonic - 24, root) + (e == 3 || e == 7 ? 12 : 0);
                Add(s, t + e * 0.5 * beat, 0.42 * beat, p, e % 2 ? 0.7f : 0.9f, Bass);
            }
        } else {
            Add(s, t, s.barLength * 0.9, DegreePitch(tonic - 24, root), 0.8f, Bass);
        }
        // Pad on the off-beats (a soft pulse), held in the breakdown.
        if (breakdown) {
            Triad(s, t, s.barLength, tonic - 12, root, 0.6f, Harmony);
        } else if (!intro) {
            for (int b = 0; b < 4; ++b) Triad(s, t + (b + 0.5) * beat, 0.4 * beat, tonic - 12, root, 0.4f, Harmony);
        }
        // Arpeggio in sixteenths.
        static constexpr int Arp[16] = {0, 2, 4, 7, 4, 2, 7, 9, 0, 4, 7, 11, 9, 7, 4, 2};
        if (!turnaround || bar % 2 == 0)
            for (int k = 0; k < 16; ++k)
                Add(s, t + k * 0.25 * beat, 0.25 * beat, DegreePitch(tonic, root + Arp[k]), k % 4 == 0 ? 0.55f : 0.38f,
                    Arpeggio);
        // Lead from the first verse on.
        if (!intro) {
            const bool cadence = bar % 8 == 7; // a phrase ends every eight bars
            const Rhythm* cadences[] = {&Cadence, &Book[6], &Book[4]};
            const Rhythm* all[std::size(Book)];
            for (size_t k = 0; k < std::size(Book); ++k) all[k] = &Book[k];
            const float velocity = breakdown ? 0.8f : 1.0f;
            if (cadence) melody.Write(s, dice, cadences, 3, t, beat, tonic, root, last, 3, 14, true, velocity);
            else melody.Write(s, dice, all, int(std::size(Book)), t, beat, tonic, root, last, 3, 14, false, velocity);
        }
    }
    return s;
}

// ---- playing the scores ------------------------------------------------------------------------------

namespace {

double Tail(const Note& n, bool lively) {
    switch (n.voice) {
    case Lead: return lively ? 0.15 : 0.35;
    case Harmony: return lively ? 0.25 : 0.9;
    case Bass: return lively ? 0.08 : 0.3;
    case Arpeggio: return lively ? 0.35 : 1.1;
    default: return 0.0;
    }
}

float PanOf(const Note& n, int index) {
    switch (n.voice) {
    case Lead: return 0.08f;
    case Harmony: return (n.pitch % 3 - 1) * 0.35f;
    case Bass: return 0.0f;
    case Arpeggio: return index % 2 ? 0.38f : -0.38f;
    case Drums: return n.pitch == 42 ? 0.28f : (n.pitch == 70 ? -0.32f : 0.0f);
    default: return 0.0f;
    }
}

// Renders one note into `out` (mono, from the note's start), returning the frames written.
size_t Play(const Note& n, bool lively, int rate, std::vector<float>& out, Synth::Noise& noise) {
    const double f = Synth::NoteFrequency(n.pitch);
    const double dt = 1.0 / rate;
    const double length = n.voice == Drums ? n.length : n.length + Tail(n, lively);
    const size_t frames = size_t(std::max(0.0, length) * rate);
    if (out.size() < frames) out.resize(frames);
    const float v = n.velocity;
    switch (n.voice) {
    case Lead: {
        Synth::Adsr env{lively ? 0.012 : 0.07, lively ? 0.12 : 0.25, lively ? 0.62 : 0.72, Tail(n, lively)};
        Synth::Biquad tone = Synth::Biquad::LowPass(lively ? 3200 : 2200, 0.8, rate);
        Synth::OnePole breath = Synth::OnePole::LowPass(1800, rate);
        Synth::Oscillator a{lively ? Synth::Wave::Square : Synth::Wave::Triangle, f, 0, 0.32, double(rate)};
        double phase = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = i * dt;
            const double vib = t > 0.2 ? 1.0 + 0.0045 * Synth::SineCycles(5.2 * t) : 1.0;
            a.frequency = f * vib;
            phase += f * vib * dt;
            double x = lively ? 0.35 * a.Next() + 0.55 * Synth::SineCycles(phase) + 0.15 * Synth::SineCycles(2 * phase)
                              : 0.35 * a.Next() + 0.7 * Synth::SineCycles(phase);
            x += 0.05 * breath.Process(noise.White());
            out[i] = v * env.At(t, n.length) * tone.Process(float(x));
        }
        break;
    }
    case Harmony: {
        Synth::Adsr env = lively ? Synth::Adsr{0.02, 0.15, 0.55, Tail(n, lively)}
                                 : Synth::Adsr{0.7, 0.6, 0.8, Tail(n, lively)};
        Synth::Biquad warm = Synth::Biquad::LowPass(lively ? 1800 : 1100, 0.7, rate);
        Synth::Oscillator a{Synth::Wave::Triangle, f * 0.9965, 0, 0.5, double(rate)};
        Synth::Oscillator b{Synth::Wave::Triangle, f * 1.0035, 0.3, 0.5, double(rate)};
        Synth::Oscillator c{Synth::Wave::Saw, f * 0.5, 0.6, 0.5, double(rate)};
        for (size_t i = 0; i < frames; ++i) {
            const double x = 0.42 * a.Next() + 0.42 * b.Next() + 0.16 * c.Next();
            out[i] = v * env.At(i * dt, n.length) * warm.Process(float(x));
        }
        break;
    }
    case Bass: {
        Synth::Adsr env{0.008, lively ? 0.12 : 0.4, lively ? 0.55 : 0.7, Tail(n, lively)};
        Synth::Biquad round = Synth::Biquad::LowPass(lively ? 700 : 420, 0.9, rate);
        Synth::Oscillator saw{Synth::Wave::Saw, f, 0, 0.5, double(rate)};
        double phase = 0;
        for (size_t i = 0; i < frames; ++i) {
            phase += f * dt;
            const double x = Synth::SineCycles(phase) + (lively ? 0.45 : 0.2) * saw.Next();
            out[i] = v * env.At(i * dt, n.length) * round.Process(float(x));
        }
        break;
    }
    case Arpeggio: {
        // A kalimba: a sine with a quickly fading metallic partial, plucked and decaying.
        const double decay = lively ? 0.35 : 1.1;
        Synth::ExpDecay body = Synth::ExpDecay::Over(decay, rate);
        Synth::ExpDecay ping = Synth::ExpDecay::Over(0.08, rate);
        double p1 = 0, p2 = 0;
        for (size_t i = 0; i < frames; ++i) {
            p1 += f * dt;
            p2 += f * 5.4 * dt;
            const double attack = std::min(1.0, i * dt / 0.003);
            const double x = body.Next() * Synth::SineCycles(p1) + 0.35 * ping.Next() * Synth::SineCycles(p2);
            out[i] = float(v * 0.7 * attack * x);
        }
        break;
    }
    case Drums: {
        if (n.pitch == 36) { // kick: a falling sine with a soft click
            Synth::ExpDecay amp = Synth::ExpDecay::Over(0.3, rate);
            double phase = 0;
            for (size_t i = 0; i < frames; ++i) {
                const double t = i * dt;
                phase += (48.0 + 110.0 * std::exp(-t * 28.0)) * dt;
                const double click = t < 0.004 ? 0.3 * noise.White() : 0.0;
                out[i] = float(v * 1.2 * (amp.Next() * Synth::SineCycles(phase) + click));
            }
        } else if (n.pitch == 39) { // clap: a band of noise in three quick bursts and a tail
            Synth::Biquad band = Synth::Biquad::BandPass(1400, 0.9, rate);
            for (size_t i = 0; i < frames; ++i) {
                const double t = i * dt;
                const double bursts = t < 0.03 ? std::exp(-std::fmod(t, 0.01) * 300.0) : 0.0;
                const double tail = std::exp(-t * 22.0);
                out[i] = v * 1.6f * band.Process(float(noise.White() * std::max(bursts, tail)));
            }
        } else { // hat and shaker: high noise, short
            Synth::Biquad high = Synth::Biquad::HighPass(n.pitch == 42 ? 7000 : 4500, 0.7, rate);
            const double fall = n.pitch == 42 ? 45.0 : 70.0;
            for (size_t i = 0; i < frames; ++i) {
                const double t = i * dt;
                const double rise = n.pitch == 70 ? std::min(1.0, t / 0.008) : 1.0;
                out[i] = v * 0.8f * float(rise * std::exp(-t * fall)) * high.Process(noise.White());
            }
        }
        break;
    }
    default: return 0;
    }
    return frames;
}

} // namespace

namespace {

// Plays every `stride`-th note from `first` on into a stereo buffer of one loop.
std::vector<float> PlayShare(const Score& score, bool lively, int64_t loop, size_t first, size_t stride) {
    static constexpr float PartGain[5] = {0.55f, 0.16f, 0.5f, 0.22f, 0.6f};
    std::vector<float> mix(size_t(loop) * 2, 0.0f);
    std::vector<float> voice;
    voice.reserve(size_t(MusicRate) * 4);
    Synth::Noise noise((lively ? 0xF1u : 0x4Au) + first);
    for (size_t k = first; k < score.notes.size(); k += stride) {
        const Note& n = score.notes[k];
        const size_t frames = Play(n, lively, MusicRate, voice, noise);
        float left = 0, right = 0;
        Synth::PanGains(PanOf(n, int(k)), left, right);
        const float gain = PartGain[std::clamp(n.voice, 0, 4)];
        left *= gain;
        right *= gain;
        // The loop wraps: whatever rings past the end sounds again at the start.
        int64_t at = int64_t(std::floor(n.start * MusicRate + 0.5)) % loop;
        for (size_t i = 0; i < frames; ++i) {
            mix[size_t(at) * 2] += left * voice[i];
            mix[size_t(at) * 2 + 1] += right * voice[i];
            if (++at == loop) at = 0;
        }
    }
    return mix;
}

} // namespace

Synth::SoundBuffer RenderMusic(const Score& score, bool lively) {
    Synth::SoundBuffer mix = Synth::SoundBuffer::Stereo(MusicRate, score.length);
    const int64_t loop = mix.FrameCount();
    if (loop <= 0) return mix;
    // The notes are shared out over a fixed number of threads (the same shares on every machine,
    // so the same sound), and the shares are summed in order.
    constexpr size_t Shares = 4;
    std::array<std::future<std::vector<float>>, Shares - 1> others;
    for (size_t k = 1; k < Shares; ++k)
        others[k - 1] = std::async(std::launch::async, PlayShare, std::cref(score), lively, loop, k, Shares);
    mix.samples = PlayShare(score, lively, loop, 0, Shares);
    for (auto& other : others) {
        const std::vector<float> share = other.get();
        for (size_t i = 0; i < mix.samples.size(); ++i) mix.samples[i] += share[i];
    }
    Level(mix, MusicRms);
    return mix;
}

} // namespace Mavowing::Flight::FlightSounds
