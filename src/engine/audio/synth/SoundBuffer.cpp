/*
 * Builds sounds as float samples, layers them, shapes their level and renders them to 16-bit. Mono
 * and Stereo start from silence, and the mixing functions add into that, using Place to turn a
 * start time into matching frame ranges. Sums are not limited while mixing, so they may pass ±1
 * until SoftClip or Normalise brings them down; ToClip cuts off whatever is still outside. Nothing
 * here resamples, so sounds to be mixed must share a rate.
 */
#include "engine/audio/synth/SoundBuffer.h"

#include "engine/audio/synth/Oscillator.h"

#include <algorithm>
#include <cmath>

namespace Mavowing::Engine::Synth {

int64_t FramesIn(double seconds, int sampleRate) {
    // Written as a negated test so that NaN also gives 0 frames.
    if (!(seconds > 0) || sampleRate <= 0) return 0;
    return int64_t(std::floor(seconds * sampleRate + 0.5));
}

SoundBuffer SoundBuffer::Mono(int sampleRate, double seconds) {
    SoundBuffer s;
    s.sampleRate = sampleRate > 0 ? sampleRate : 44100;
    s.channels = 1;
    s.samples.assign(size_t(FramesIn(seconds, s.sampleRate)), 0.0f);
    return s;
}

SoundBuffer SoundBuffer::Stereo(int sampleRate, double seconds) {
    SoundBuffer s;
    s.sampleRate = sampleRate > 0 ? sampleRate : 44100;
    s.channels = 2;
    // Two floats per frame: 0.5 s at 44100 is 22050 frames and 44100 floats.
    s.samples.assign(size_t(FramesIn(seconds, s.sampleRate)) * 2, 0.0f);
    return s;
}

namespace {

// The frame ranges that overlap when `from` starts `at` seconds into `into`.
struct Overlap {
    int64_t into = 0, from = 0, count = 0;
};
// Converts `at` with the rate of `into`, so callers check that the rates match first. At rate
// 1000, at = -0.25 gives start -250: mixing begins at frame 0 of `into` and frame 250 of `from`.
// With 500 and 1000 frames, count is min(500, 750) = 500.
Overlap Place(const SoundBuffer& into, const SoundBuffer& from, double at) {
    const int64_t start = int64_t(std::floor(at * into.sampleRate + 0.5));
    Overlap o;
    o.into = std::max<int64_t>(start, 0);
    o.from = std::max<int64_t>(-start, 0);
    o.count = std::min(into.FrameCount() - o.into, from.FrameCount() - o.from);
    // A start past either end leaves a negative count; 0 makes the mixing loops do nothing.
    if (o.count < 0) o.count = 0;
    return o;
}

} // namespace

bool Mix(SoundBuffer& into, const SoundBuffer& from, float gain, double at) {
    if (into.sampleRate != from.sampleRate) return false;
    const Overlap o = Place(into, from, at);
    float* dst = into.samples.data();
    const float* src = from.samples.data();
    if (into.channels == from.channels) {
        const int c = into.channels;
        for (int64_t i = 0; i < o.count * c; ++i) dst[o.into * c + i] += src[o.from * c + i] * gain;
    } else if (into.channels == 2 && from.channels == 1) {
        for (int64_t i = 0; i < o.count; ++i) {
            const float v = src[o.from + i] * gain;
            dst[(o.into + i) * 2] += v;
            dst[(o.into + i) * 2 + 1] += v;
        }
    } else if (into.channels == 1 && from.channels == 2) {
        for (int64_t i = 0; i < o.count; ++i) {
            const float* f = src + (o.from + i) * 2;
            // Halving keeps the level when both channels carry the same signal; 0.8 and 0.4 at
            // gain 1 add 0.6.
            dst[o.into + i] += 0.5f * (f[0] + f[1]) * gain;
        }
    } else {
        return false;
    }
    return true;
}

void PanGains(float pan, float& left, float& right) {
    // A NaN or infinite pan falls back to the centre, where both gains are about 0.707, so a
    // centred MixPanned adds less to each channel than Mix does.
    const double p = std::isfinite(pan) ? std::clamp(double(pan), -1.0, 1.0) : 0.0;
    // The pan angle (p + 1)·π/4 in cycles: 0 hard left, 1/8 centre, 1/4 hard right.
    const double cycles = (p + 1.0) / 8.0;
    left = float(SineCycles(0.25 - cycles)); // cos of the angle
    right = float(SineCycles(cycles));
}

bool MixPanned(SoundBuffer& into, const SoundBuffer& from, float pan, float gain, double at) {
    if (into.channels != 2 || from.channels != 1 || into.sampleRate != from.sampleRate) return false;
    float l, r;
    PanGains(pan, l, r);
    l *= gain;
    r *= gain;
    const Overlap o = Place(into, from, at);
    float* dst = into.samples.data() + o.into * 2;
    const float* src = from.samples.data() + o.from;
    for (int64_t i = 0; i < o.count; ++i) {
        dst[i * 2] += src[i] * l;
        dst[i * 2 + 1] += src[i] * r;
    }
    return true;
}

SoundBuffer Panned(const SoundBuffer& mono, float pan) {
    SoundBuffer out;
    out.sampleRate = mono.sampleRate;
    out.channels = 2;
    out.samples.assign(size_t(mono.FrameCount()) * 2, 0.0f);
    // `out` has the same rate and frame count, so the whole sound fits. A stereo source is copied
    // as it is and `pan` is ignored.
    if (mono.channels == 1) MixPanned(out, mono, pan);
    else Mix(out, mono);
    return out;
}

void ApplyGain(SoundBuffer& sound, float gain) {
    for (float& s : sound.samples) s *= gain;
}

float Peak(const SoundBuffer& sound) {
    float peak = 0;
    // With this argument order a NaN sample leaves the peak unchanged, while an infinite one makes
    // it infinite.
    for (float s : sound.samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

float Normalise(SoundBuffer& sound, float peak) {
    const float now = Peak(sound);
    // Silence would divide by zero and an infinite peak would give gain 0, so both leave the
    // samples alone.
    if (!(now > 0) || !std::isfinite(now)) return 1.0f;
    const float gain = peak / now;
    ApplyGain(sound, gain);
    return gain;
}

float SoftClipSample(float x) {
    // A rational tanh-like curve: slope 1 at 0, reaches exactly ±1 at ±3 and stays there.
    if (!(x > -3.0f)) return x != x ? 0.0f : -1.0f;
    if (x >= 3.0f) return 1.0f;
    const float x2 = x * x;
    // At x = 3 this is 3·36 / 108 = 1, so the curve meets the limits without a step; x = 1 gives
    // about 0.78.
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

void SoftClip(SoundBuffer& sound, float drive) {
    for (float& s : sound.samples) s = SoftClipSample(s * drive);
}

void FadeIn(SoundBuffer& sound, double seconds) {
    const int64_t n = std::min(FramesIn(seconds, sound.sampleRate), sound.FrameCount());
    for (int64_t i = 0; i < n; ++i) {
        // With n = 4 the gains are 0, 0.25, 0.5 and 0.75, and the next frame is already at full
        // level. When n is 0 the loop is skipped, so there is no division by zero.
        const float g = float(i) / float(n);
        for (int c = 0; c < sound.channels; ++c) sound.samples[size_t(i * sound.channels + c)] *= g;
    }
}

void FadeOut(SoundBuffer& sound, double seconds) {
    const int64_t frames = sound.FrameCount();
    const int64_t n = std::min(FramesIn(seconds, sound.sampleRate), frames);
    for (int64_t i = 0; i < n; ++i) {
        const float g = float(i) / float(n); // 0 on the last frame
        const int64_t f = frames - 1 - i;
        for (int c = 0; c < sound.channels; ++c) sound.samples[size_t(f * sound.channels + c)] *= g;
    }
}

int16_t ToPcm16(float sample) {
    if (!(sample == sample)) return 0; // NaN
    // Scaling by 32767 keeps both ends in int16_t range: -1 gives -32767.
    const float v = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    return int16_t(std::floor(v + 0.5f));
}

AudioClip ToClip(const SoundBuffer& sound, std::string name) {
    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = sound.sampleRate;
    clip.channels = sound.channels;
    clip.samples.resize(sound.samples.size());
    for (size_t i = 0; i < sound.samples.size(); ++i) clip.samples[i] = ToPcm16(sound.samples[i]);
    return clip;
}

} // namespace Mavowing::Engine::Synth
