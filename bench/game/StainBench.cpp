// The paper stain's work: a dab (the core, five satellites and the upload), the two spreading
// passes of a dab drying, and the upload of the whole texture alone.

#include <benchmark/benchmark.h>

#include "paint/PaperPaint.h"

namespace {

using Mavowing::Flight::PaperPaint;

void BM_StainDab(benchmark::State& state) {
    PaperPaint paper;
    int n = 0;
    for (auto _ : state) {
        if (++n % 64 == 0) paper.Clear(); // keep the paper from saturating
        paper.Dab(-0.3f + 0.01f * static_cast<float>(n % 60), 0.0f, 0.05f, 0);
    }
    state.counters["uploads per dab"] = benchmark::Counter(static_cast<double>(paper.uploads) / n);
}
BENCHMARK(BM_StainDab);

// A dab drying over 0.2 s of 60 Hz frames: the soaks of those twelve frames, two of which stamp.
void BM_StainSoakOfADab(benchmark::State& state) {
    PaperPaint paper;
    int uploads = 0;
    int dabs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (dabs % 64 == 0) paper.Clear();
        paper.Dab(0.2f, 0.0f, -0.1f, 0);
        ++dabs;
        const int before = paper.uploads;
        state.ResumeTiming();
        for (int frame = 0; frame < 12; ++frame) paper.Soak(1.0f / 60.0f);
        uploads += paper.uploads - before;
    }
    state.counters["uploads while drying"] = benchmark::Counter(static_cast<double>(uploads) / dabs);
}
BENCHMARK(BM_StainSoakOfADab);

void BM_StainUpload(benchmark::State& state) {
    PaperPaint paper;
    for (auto _ : state) paper.Upload();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PaperPaint::Size * PaperPaint::Size * 4);
}
BENCHMARK(BM_StainUpload);

} // namespace
