#pragma once
// A float sound being built (mono or interleaved stereo), the mixing steps that layer sounds into
// it, and the final render into a 16-bit AudioClip.
//
// The art generators write samples directly (see Render), then mix, pan, normalise and soft-clip.
// All steps are plain loops over float samples: deterministic and quick.

#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Mavowing::Engine::Synth {

struct SoundBuffer {
    int sampleRate = 44100;     // frames per second, > 0
    int channels = 1;           // 1 mono or 2 stereo (left, right interleaved)
    std::vector<float> samples; // channels samples per frame, nominally [-1, 1]

    static SoundBuffer Mono(int sampleRate, double seconds);
    static SoundBuffer Stereo(int sampleRate, double seconds);

    int64_t FrameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    double Length() const { return sampleRate > 0 ? double(FrameCount()) / sampleRate : 0.0; }
};

// Frames in `seconds` at `sampleRate`, rounded to the nearest frame, never negative.
int64_t FramesIn(double seconds, int sampleRate);

// A mono sound of `seconds` whose frame i is sample(i, i / sampleRate).
template <class F> SoundBuffer Render(int sampleRate, double seconds, F&& sample) {
    SoundBuffer out = SoundBuffer::Mono(sampleRate, seconds);
    const double dt = 1.0 / sampleRate;
    for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = float(sample(int64_t(i), double(i) * dt));
    return out;
}

// Adds `from`·gain into `into` starting `at` seconds in (a negative start skips the head of
// `from`); whatever runs past the end of `into` is dropped. Mono into stereo feeds both channels
// equally; stereo into mono adds the average. False (nothing mixed) when the rates differ.
bool Mix(SoundBuffer& into, const SoundBuffer& from, float gain = 1, double at = 0);
// Adds a mono sound into a stereo one with equal-power pan (-1 left, 0 centre, +1 right). False
// when `into` is not stereo, `from` not mono, or the rates differ.
bool MixPanned(SoundBuffer& into, const SoundBuffer& from, float pan, float gain = 1, double at = 0);
// A stereo copy of a mono sound placed with equal-power pan.
SoundBuffer Panned(const SoundBuffer& mono, float pan);
// Left and right gains of equal-power pan: cos and sin of (pan + 1)·π/4.
void PanGains(float pan, float& left, float& right);

void ApplyGain(SoundBuffer& sound, float gain);
// Largest absolute sample.
float Peak(const SoundBuffer& sound);
// Scales so the peak is `peak`; a silent sound is left as it is. Returns the gain applied.
float Normalise(SoundBuffer& sound, float peak = 0.95f);
// Gentle saturation: near-linear for small samples, bounded to [-1, 1], drive > 1 for more grit.
void SoftClip(SoundBuffer& sound, float drive = 1);
float SoftClipSample(float x);
// Linear fades over the first / last `seconds` (shorter sounds fade over their whole length).
void FadeIn(SoundBuffer& sound, double seconds);
void FadeOut(SoundBuffer& sound, double seconds);

// The 16-bit clip of a sound: samples clamped to [-1, 1] and rounded to the nearest step.
AudioClip ToClip(const SoundBuffer& sound, std::string name);
int16_t ToPcm16(float sample);

} // namespace Mavowing::Engine::Synth
