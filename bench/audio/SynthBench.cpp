// Speed of the synthesis toolkit that renders every sound and the music at start-up.
// Items are output samples (frames × channels), so the rate reads as samples per second.

#include "engine/audio/synth/Synth.h"

#include <benchmark/benchmark.h>

using namespace Mavowing::Engine::Synth;

namespace {

constexpr int Rate = 44100;

// One second of a filtered, enveloped saw note: the backbone of a music voice.
void BM_SawNoteThroughLowPass(benchmark::State& state) {
    for (auto _ : state) {
        Oscillator osc{Wave::Saw, 220.0, 0.0, 0.5, Rate};
        Biquad low = Biquad::LowPass(1800, 0.9, Rate);
        const Adsr env{0.01, 0.2, 0.6, 0.3};
        SoundBuffer note = Render(Rate, 1.0, [&](int64_t, double t) { return low.Process(osc.Next()) * env.At(t, 0.7); });
        benchmark::DoNotOptimize(note.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * Rate);
}
BENCHMARK(BM_SawNoteThroughLowPass);

// One second of band-passed pink noise with an exponential fall: a splat or a hiss.
void BM_PinkNoiseBurst(benchmark::State& state) {
    for (auto _ : state) {
        Noise noise(445);
        Biquad band = Biquad::BandPass(2200, 1.5, Rate);
        ExpDecay fall = ExpDecay::Over(0.8, Rate);
        SoundBuffer burst = Render(Rate, 1.0, [&](int64_t, double) { return band.Process(noise.Pink()) * fall.Next(); });
        benchmark::DoNotOptimize(burst.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * Rate);
}
BENCHMARK(BM_PinkNoiseBurst);

// Every oscillator shape, one second each.
void BM_Oscillator(benchmark::State& state) {
    const Wave wave = Wave(state.range(0));
    for (auto _ : state) {
        Oscillator osc{wave, 440.0, 0.0, 0.5, Rate};
        float sum = 0;
        for (int i = 0; i < Rate; ++i) sum += osc.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Rate);
}
BENCHMARK(BM_Oscillator)->DenseRange(0, 3);

// Laying 32 half-second notes into 8 s of stereo music, then normalise, soft-clip and
// quantise into a clip: the mixing half of building a music track.
void BM_MixMusicBar(benchmark::State& state) {
    SoundBuffer note = Render(Rate, 0.5, [osc = Oscillator{Wave::Triangle, 330.0, 0.0, 0.5, Rate}](int64_t, double t) mutable {
        return osc.Next() * float(1.0 - 2.0 * t);
    });
    for (auto _ : state) {
        SoundBuffer track = SoundBuffer::Stereo(Rate, 8.0);
        for (int i = 0; i < 32; ++i) MixPanned(track, note, float(i % 5) * 0.4f - 0.8f, 0.3f, i * 0.25);
        Normalise(track, 0.9f);
        SoftClip(track, 1.2f);
        auto clip = ToClip(track, "MavoFlight");
        benchmark::DoNotOptimize(clip.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * Rate * 8 * 2);
}
BENCHMARK(BM_MixMusicBar);

} // namespace

BENCHMARK_MAIN();
