// The synthesis toolkit that generates every sound and the music at start-up.

#include "engine/audio/synth/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Mavowing::Engine;
using namespace Mavowing::Engine::Synth;

namespace {

// Frames per second for the signals built below. Rate / 10 is therefore 4410 samples, the 0.1 s
// that Gain leaves out of its measurement.
constexpr int Rate = 44100;

// Rising zero crossings per second over the whole sound (interpolated between samples).
double CrossingFrequency(const std::vector<float>& s, int rate) {
    // -1 stands for "no crossing yet"; a real crossing time is never negative, because the loop
    // starts at sample 1.
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        // Strictly below zero, then at or above it: a sample of exactly 0 counts once, and the
        // divisor on the next line cannot be zero.
        if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
        // Straight-line interpolation: -0.25 followed by 0.75 gives -0.25 / -1.0 = 0.25, a quarter
        // of a sample after i - 1.
        const double t = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
        if (first < 0) first = t;
        last = t;
        ++n;
    }
    // n crossings enclose n - 1 periods. Crossings at samples 100, 200 and 300 give 2 / (200 /
    // 44100) = 441 Hz; a single crossing spans no period, so the result is 0.
    return n < 2 ? 0 : (n - 1) / ((last - first) / rate);
}

// `from` must be less than s.size(): an equal value divides by zero, and a larger one wraps the
// unsigned subtraction.
double Rms(const std::vector<float>& s, size_t from = 0) {
    double e = 0;
    for (size_t i = from; i < s.size(); ++i) e += double(s[i]) * s[i];
    return std::sqrt(e / double(s.size() - from));
}

// Steady-state gain of a filter for a sine at `frequency` (the first 0.1 s settles it).
double Gain(const std::function<float(float)>& filter, double frequency) {
    Oscillator osc;
    osc.frequency = frequency;
    std::vector<float> in, out;
    // Half a second is 22050 samples, of which the last 17640 are measured; at 100 Hz that is 40
    // whole cycles.
    for (int i = 0; i < Rate / 2; ++i) {
        const float x = osc.Next();
        in.push_back(x);
        out.push_back(filter(x));
    }
    // Comparing RMS levels instead of individual samples keeps the filter's phase shift out of the
    // result.
    return Rms(out, Rate / 10) / Rms(in, Rate / 10);
}

// A little of everything the art generators do, for the determinism check.
AudioClip Splash(uint64_t seed) {
    Noise noise(seed);
    Oscillator body{Wave::Saw, 180.0, 0.0, 0.5, Rate};
    Biquad band = Biquad::BandPass(1800, 2.0, Rate);
    OnePole low = OnePole::LowPass(3000, Rate);
    ExpDecay fall = ExpDecay::Over(0.25, Rate);
    Adsr shape{0.005, 0.05, 0.4, 0.1};
    // The generators, filters and decay carry state from one sample to the next, so the lambda
    // captures them by reference. The gate of 0.15 s plus the 0.1 s release ends the envelope at
    // 0.25 s, inside the 0.3 s hit.
    SoundBuffer hit = Render(Rate, 0.3, [&](int64_t, double t) {
        // Glides from 180 Hz down to 156 Hz by the end of the 0.3 s hit.
        body.frequency = 180.0 - 80.0 * t;
        return band.Process(noise.Pink()) * fall.Next() + low.Process(body.Next()) * shape.At(t, 0.15);
    });
    SoundBuffer stereo = SoundBuffer::Stereo(Rate, 0.5);
    MixPanned(stereo, hit, -0.4f, 0.8f, 0.0);
    // The second copy ends at 0.17 + 0.3 = 0.47 s, so neither hit is cut by the 0.5 s buffer.
    MixPanned(stereo, hit, 0.6f, 0.5f, 0.17);
    // The overlapping hits sum to an unknown peak; normalising first gives the soft clipper a
    // fixed level to work on.
    Normalise(stereo, 0.9f);
    SoftClip(stereo, 1.5f);
    return ToClip(stereo, "Splash");
}

} // namespace

TEST(Synth, TheSameSeedGivesTheSameBytesAndAnotherSeedDiffers) {
    // Two separate calls with the same seed also show that nothing carries over from one rendering
    // to the next.
    const AudioClip a = Splash(445), b = Splash(445), c = Splash(705);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, c.samples);
    EXPECT_EQ(a.channels, 2);
    EXPECT_NEAR(a.Length(), 0.5, 1e-9);
}

TEST(Synth, EveryWaveRunsAtItsFrequencyWithinFullScale) {
    for (Wave wave : {Wave::Sine, Wave::Triangle, Wave::Saw, Wave::Square}) {
        for (double frequency : {110.0, 1234.5}) {
            Oscillator osc;
            osc.wave = wave;
            osc.frequency = frequency;
            // One second of sound, so the crossing count is close to the frequency itself. At
            // 1234.5 Hz a period is about 35.7 samples, not a whole number, which is why crossings
            // are interpolated.
            std::vector<float> s(Rate);
            float peak = 0;
            for (float& v : s) {
                v = osc.Next();
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_NEAR(CrossingFrequency(s, Rate), frequency, 0.5) << int(wave) << " at " << frequency;
            EXPECT_LE(peak, 1.3f) << int(wave); // band-limited edges overshoot a little, never more
            EXPECT_GT(peak, 0.9f) << int(wave);
        }
    }
}

TEST(Synth, OscillatorPhaseAndSineAccuracy) {
    struct Case {
        Wave wave;
        double phase;
        float first;
    } cases[] = {
        {Wave::Sine, 0.0, 0.0f},     {Wave::Sine, 0.25, 1.0f},     {Wave::Triangle, 0.0, 0.0f},
        {Wave::Triangle, 0.25, 1.0f}, {Wave::Triangle, 0.75, -1.0f}, {Wave::Saw, 0.5, 0.0f},
    };
    for (const Case& c : cases) {
        Oscillator osc;
        osc.wave = c.wave;
        osc.frequency = 1.0; // so slow that no band-limiting step is near
        osc.phase = c.phase;
        // Next() must give the value at the starting phase and advance afterwards. A sine advanced
        // first would return about 2 pi / 44100 = 1.4e-4 at that sample rate, far outside the
        // tolerance.
        EXPECT_NEAR(osc.Next(), c.first, 1e-6) << int(c.wave) << " at phase " << c.phase;
    }
    double worst = 0;
    // Covers about two cycles on each side of zero, so negative phases and wrapping past a whole
    // cycle are both compared with std::sin.
    for (int i = -2000; i <= 2000; ++i) worst = std::max(worst, std::fabs(SineCycles(i / 997.0) - std::sin(TwoPi * i / 997.0)));
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(NoteFrequency(69), 440.0, 1e-9);
    // Twelve semitones above note 69 is one octave, which doubles the frequency.
    EXPECT_NEAR(NoteFrequency(81), 880.0, 1e-9);
}

TEST(Synth, NoiseIsBoundedAndDeeperColoursCarryMoreLowEnd) {
    // Share of the power below 300 Hz: white < pink < brown.
    double lowShare[3];
    for (int colour = 0; colour < 3; ++colour) {
        // A new generator and filter for each colour keep one colour's state from leaking into the
        // next measurement.
        Noise noise(7);
        Biquad low = Biquad::LowPass(300, 0.707, Rate);
        std::vector<float> raw, lows;
        for (int i = 0; i < Rate; ++i) {
            const float v = colour == 0 ? noise.White() : colour == 1 ? noise.Pink() : noise.Brown();
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
            raw.push_back(v);
            lows.push_back(low.Process(v));
        }
        // Guards the division below: a nearly silent source would make the share meaningless.
        ASSERT_GT(Rms(raw), 0.05) << "colour " << colour;
        // A ratio of RMS levels, both taken after the filter's first 0.1 s. Flat noise has about
        // 300 / 22050 = 1.4% of its power down there, and the square root of that is roughly 0.12,
        // under the 0.2 limit checked for white.
        lowShare[colour] = Rms(lows, 4410) / Rms(raw, 4410);
    }
    EXPECT_LT(lowShare[0], 0.2) << lowShare[1] << " " << lowShare[2];
    EXPECT_GT(lowShare[1], lowShare[0] * 2.0);
    // The share cannot rise much above 1, so brown has less room over pink than pink has over
    // white, hence the smaller factor.
    EXPECT_GT(lowShare[2], lowShare[1] * 1.15);

    double mean = 0;
    Noise white(3);
    for (int i = 0; i < 100000; ++i) mean += white.White();
    // For independent values within -1..1 the mean of 100000 strays by at most about 1 / 316 =
    // 0.003 (one standard error), so 0.01 leaves room for about three of those.
    EXPECT_NEAR(mean / 100000, 0.0, 0.01);
}

TEST(Synth, AdsrFollowsItsSegmentsAndReleasesFromWhereItWas) {
    const Adsr env{0.1, 0.2, 0.5, 0.4};
    // `gate` is the time the note is let go. With it at 1.0, t 0.2 is halfway through the decay
    // from 1 to 0.5, giving 0.75, and t 1.2 is halfway through the release from 0.5, giving 0.25.
    // Let go at 0.05, t 0.15 is a quarter into the release: 0.5 * 0.75 = 0.375.
    struct Case {
        double t, gate;
        float level;
    } cases[] = {
        {-0.1, 1.0, 0.0f}, {0.0, 1.0, 0.0f},  {0.05, 1.0, 0.5f}, {0.1, 1.0, 1.0f},  {0.2, 1.0, 0.75f},
        {0.5, 1.0, 0.5f},  {1.2, 1.0, 0.25f}, {1.4, 1.0, 0.0f},  {2.0, 1.0, 0.0f},
        {0.05, 0.05, 0.5f}, {0.15, 0.05, 0.375f}, // let go halfway up: falls from 0.5, no jump
    };
    for (const Case& c : cases) EXPECT_NEAR(env.At(c.t, c.gate), c.level, 1e-6) << "t " << c.t << " gate " << c.gate;
    EXPECT_DOUBLE_EQ(env.Length(1.0), 1.4);

    // Segments of zero length must be skipped without dividing by them: full level at t 0, and
    // silence as soon as t reaches the gate.
    const Adsr instant{0, 0, 1, 0};
    EXPECT_EQ(instant.At(0.0, 0.5), 1.0f);
    EXPECT_EQ(instant.At(0.5, 0.5), 0.0f);

    ExpDecay fall = ExpDecay::Over(0.5, Rate);
    // Starts above full scale so that the first value passes the strictly falling check.
    float last = 2;
    for (int i = 0; i < Rate / 2; ++i) {
        const float v = fall.Next();
        ASSERT_LT(v, last);
        last = v;
    }
    EXPECT_NEAR(fall.Next(), 0.001f, 1e-5); // 60 dB down after its time
}

TEST(Synth, FiltersPassTheirBandAndCutTheRest) {
    struct Case {
        const char* name;
        // Builds a new filter on each call. The filter lives inside the mutable lambda, so its
        // memory lasts through one Gain run and never reaches another case.
        std::function<std::function<float(float)>()> make;
        // The bounds follow the filter slopes: a one-pole filter a decade outside its band leaves
        // about 0.1, and the biquad low-pass at its own cutoff has a gain equal to its Q, 0.7071.
        double frequency, minGain, maxGain;
    } cases[] = {
        {"one-pole low", [] { return [f = OnePole::LowPass(1000, Rate)](float x) mutable { return f.Process(x); }; }, 100, 0.95, 1.01},
        {"one-pole low", [] { return [f = OnePole::LowPass(1000, Rate)](float x) mutable { return f.Process(x); }; }, 10000, 0.0, 0.15},
        {"one-pole high", [] { return [f = OnePole::HighPass(1000, Rate)](float x) mutable { return f.Process(x); }; }, 100, 0.0, 0.15},
        {"one-pole high", [] { return [f = OnePole::HighPass(1000, Rate)](float x) mutable { return f.Process(x); }; }, 10000, 0.9, 1.05},
        {"biquad low", [] { return [f = Biquad::LowPass(1000, 0.7071, Rate)](float x) mutable { return f.Process(x); }; }, 100, 0.98, 1.02},
        {"biquad low", [] { return [f = Biquad::LowPass(1000, 0.7071, Rate)](float x) mutable { return f.Process(x); }; }, 1000, 0.68, 0.73},
        {"biquad low", [] { return [f = Biquad::LowPass(1000, 0.7071, Rate)](float x) mutable { return f.Process(x); }; }, 8000, 0.0, 0.02},
        {"biquad high", [] { return [f = Biquad::HighPass(1000, 0.7071, Rate)](float x) mutable { return f.Process(x); }; }, 100, 0.0, 0.02},
        {"band", [] { return [f = Biquad::BandPass(1000, 4.0, Rate)](float x) mutable { return f.Process(x); }; }, 1000, 0.97, 1.03},
        {"band", [] { return [f = Biquad::BandPass(1000, 4.0, Rate)](float x) mutable { return f.Process(x); }; }, 250, 0.0, 0.1},
        {"band", [] { return [f = Biquad::BandPass(1000, 4.0, Rate)](float x) mutable { return f.Process(x); }; }, 4000, 0.0, 0.1},
        // A cutoff past the Nyquist frequency is pulled back inside it instead of blowing up.
        {"low past Nyquist", [] { return [f = Biquad::LowPass(40000, 0.7071, Rate)](float x) mutable { return f.Process(x); }; }, 1000, 0.98, 1.02},
    };
    for (const Case& c : cases) {
        const double g = Gain(c.make(), c.frequency);
        EXPECT_GE(g, c.minGain) << c.name << " at " << c.frequency << " Hz";
        EXPECT_LE(g, c.maxGain) << c.name << " at " << c.frequency << " Hz";
    }
}

TEST(Synth, MixingPlacesAndTruncatesWithoutOverrunning) {
    // At 100 frames per second a time converts directly to an index: 0.8 s is frame 80.
    SoundBuffer into = SoundBuffer::Mono(100, 1.0); // 100 frames
    SoundBuffer from = SoundBuffer::Mono(100, 0.5);
    for (float& s : from.samples) s = 1.0f;
    ASSERT_TRUE(Mix(into, from, 0.5f, 0.8)); // frames 80..99 get it, the rest runs off the end
    EXPECT_EQ(into.samples[79], 0.0f);
    EXPECT_EQ(into.samples[80], 0.5f);
    EXPECT_EQ(into.samples[99], 0.5f);
    // A negative start skips the source's first 40 of 50 frames, leaving 10 for frames 0 to 9.
    ASSERT_TRUE(Mix(into, from, 1.0f, -0.4)); // only the last 10 frames of `from`, at the start
    EXPECT_EQ(into.samples[9], 1.0f);
    EXPECT_EQ(into.samples[10], 0.0f);
    EXPECT_TRUE(Mix(into, from, 1.0f, 5.0)); // entirely past the end: nothing, no overrun

    SoundBuffer other = SoundBuffer::Mono(200, 0.5);
    EXPECT_FALSE(Mix(into, other)); // different rates never mix
    EXPECT_FALSE(MixPanned(into, from, 0.0f)); // panning needs a stereo target

    SoundBuffer stereo = SoundBuffer::Stereo(100, 1.0);
    // Mono mixed into stereo reaches both channels at the full gain, unlike a centred pan, which
    // gives each 0.707.
    ASSERT_TRUE(Mix(stereo, from, 1.0f, 0.0));
    EXPECT_EQ(stereo.samples[0], 1.0f);
    EXPECT_EQ(stereo.samples[1], 1.0f);
}

TEST(Synth, PanIsEqualPower) {
    // Positions beyond the ends are clamped, so 5 acts as 1, and NaN falls back to the centre.
    struct Case {
        float pan, left, right;
    } cases[] = {
        {-1, 1, 0}, {0, 0.70710678f, 0.70710678f}, {1, 0, 1}, {5, 0, 1}, {std::nanf(""), 0.70710678f, 0.70710678f},
    };
    for (const Case& c : cases) {
        float l, r;
        PanGains(c.pan, l, r);
        EXPECT_NEAR(l, c.left, 1e-6) << c.pan;
        EXPECT_NEAR(r, c.right, 1e-6) << c.pan;
    }
    // 0.125 is exact in binary, so the running sum lands on 1 and the right end is tested too.
    for (float pan = -1; pan <= 1; pan += 0.125f) {
        float l, r;
        PanGains(pan, l, r);
        EXPECT_NEAR(l * l + r * r, 1.0, 1e-6) << pan;
    }
    SoundBuffer mono = SoundBuffer::Mono(100, 0.1);
    for (float& s : mono.samples) s = 0.5f;
    const SoundBuffer right = Panned(mono, 0.6f);
    ASSERT_EQ(right.channels, 2);
    // Samples are interleaved, so these two are the right and left channels of the first frame.
    EXPECT_GT(right.samples[1], right.samples[0]);
}

TEST(Synth, LevelsNormaliseClipAndQuantise) {
    SoundBuffer s = SoundBuffer::Mono(100, 0.1);
    EXPECT_EQ(Normalise(s), 1.0f); // silence stays silence, no division by zero
    for (float v : s.samples) EXPECT_EQ(v, 0.0f);
    s.samples[3] = -0.25f;
    s.samples[4] = 0.1f;
    // The peak is taken by absolute value: 0.5 / 0.25 is a gain of 2, which also turns 0.1 into
    // 0.2 and keeps the signs.
    Normalise(s, 0.5f);
    EXPECT_FLOAT_EQ(s.samples[3], -0.5f);
    EXPECT_FLOAT_EQ(s.samples[4], 0.2f);

    EXPECT_NEAR(SoftClipSample(0.01f), 0.01f, 1e-5);
    float previous = -2;
    for (float x = -10; x <= 10; x += 0.01f) {
        const float y = SoftClipSample(x);
        // Equal neighbours are allowed, since the curve flattens near full scale.
        ASSERT_GE(y, previous) << x;
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        previous = y;
    }
    EXPECT_EQ(SoftClipSample(std::nanf("")), 0.0f);

    // The scale is 32767 on both sides, so -32768 is not produced even for -2. 0.5 * 32767 =
    // 16383.5 rounds to 16384.
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{0, 0}, {1, 32767}, {-1, -32767}, {2, 32767}, {-2, -32767}, {0.5f, 16384}, {std::nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(ToPcm16(c.in), c.out) << c.in;

    SoundBuffer ramp = SoundBuffer::Mono(100, 0.1);
    for (float& v : ramp.samples) v = 1.0f;
    // Each fade covers 5 of the 10 frames, so they do not overlap. The fade-in gain at frame i is
    // i / 5: 0 at the first frame and 0.2 at the second.
    FadeIn(ramp, 0.05);
    FadeOut(ramp, 0.05);
    EXPECT_EQ(ramp.samples.front(), 0.0f);
    EXPECT_EQ(ramp.samples.back(), 0.0f);
    EXPECT_FLOAT_EQ(ramp.samples[1], 0.2f);
}
