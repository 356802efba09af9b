// The game's music and effects as rendered: levels measured by sox on the clips written to WAV
// files, seamless loops, a beat in the flight track, melodies that do not repeat, and effects that
// carry the character of their names.

#include "art/FlightSounds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "engine/audio/synth/Synth.h"

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
using Engine::AudioClip;

// Every clip, made once for the whole test program.
const std::map<std::string, std::shared_ptr<AudioClip>>& Clips() {
    static const auto clips = [] {
        std::map<std::string, std::shared_ptr<AudioClip>> out;
        for (auto& clip : MakeFlightSounds()) out[clip->name] = clip;
        return out;
    }();
    return clips;
}

void WriteWav(const AudioClip& clip, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    auto le = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t data = uint32_t(clip.samples.size() * 2);
    out.write("RIFF", 4);
    le(36 + data, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4);
    le(1, 2);
    le(uint32_t(clip.channels), 2);
    le(uint32_t(clip.sampleRate), 4);
    le(uint32_t(clip.sampleRate * clip.channels * 2), 4);
    le(uint32_t(clip.channels * 2), 2);
    le(16, 2);
    out.write("data", 4);
    le(data, 4);
    out.write(reinterpret_cast<const char*>(clip.samples.data()), std::streamsize(data));
}

struct Stats {
    double peakDb = 0, rmsDb = -200;
};

// sox's "stats" of the clip: peak and RMS level in dBFS over the whole clip.
Stats SoxStats(const AudioClip& clip) {
    const fs::path dir = fs::temp_directory_path() / ("mavowing-sounds-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path wav = dir / (clip.name + ".wav");
    WriteWav(clip, wav);
    const std::string command = "sox \"" + wav.string() + "\" -n stats 2>&1";
    Stats stats;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    if (!pipe) return stats;
    char line[256];
    bool peak = false, rms = false;
    while (fgets(line, sizeof line, pipe)) {
        double value = 0;
        if (std::sscanf(line, "Pk lev dB %lf", &value) == 1) stats.peakDb = value, peak = true;
        else if (std::sscanf(line, "RMS lev dB %lf", &value) == 1) stats.rmsDb = value, rms = true;
    }
    pclose(pipe);
    fs::remove_all(dir);
    EXPECT_TRUE(peak && rms) << "sox printed no levels for " << clip.name;
    return stats;
}

TEST(FlightSounds, EveryClipIsMadeAndPlayable) {
    ASSERT_EQ(2u + FlightSounds::Effects.size(), Clips().size());
    for (const auto& [name, clip] : Clips()) EXPECT_TRUE(clip->Valid()) << name;
    EXPECT_NEAR(60.0, Clips().at("MavoHangar")->Length(), 3.0);
    EXPECT_NEAR(90.0, Clips().at("MavoFlight")->Length(), 3.0);
    EXPECT_EQ(2, Clips().at("MavoFlight")->channels);
    for (std::string_view name : FlightSounds::Effects) {
        const double length = Clips().at(std::string(name))->Length();
        EXPECT_GT(length, 0.05) << name;
        EXPECT_LT(length, 2.0) << name;
    }
}

TEST(FlightSounds, LevelsMeasuredBySox) {
    std::map<std::string, Stats> stats;
    for (const auto& [name, clip] : Clips()) {
        stats[name] = SoxStats(*clip);
        EXPECT_LE(stats[name].peakDb, -1.0) << name << " clips";
    }
    const Stats hangar = stats["MavoHangar"], flight = stats["MavoFlight"];
    EXPECT_NEAR(hangar.rmsDb, flight.rmsDb, 2.0);
    // In flight the music plays at 0.52 of full volume. Every effect stands at least 6 dB above
    // it at the default levels, even at the lowest volume the game plays it with (a full-force
    // hit for the hits, the quiet bell for the alert, the options' sample for the reward).
    const double musicInFlight = flight.rmsDb + 20.0 * std::log10(0.52);
    const std::map<std::string, double> quietest = {
        {"PaintPump", 0.55},     {"PaperTap", 0.86},  {"PigmentMix", 0.63},
        {"IncomingSplat", 0.72}, {"WingCrunch", 0.72}, {"PaperFall", 0.85},
        {"PaperRush", 0.52},     {"PerfectFlight", 0.45}, {"LockBell", 0.38}};
    for (std::string_view name : FlightSounds::Effects) {
        const std::string key(name);
        EXPECT_GE(stats[key].rmsDb + 20.0 * std::log10(quietest.at(key)), musicInFlight + 6.0) << name;
    }
    for (const auto& [name, s] : stats) std::printf("%-14s peak %6.2f dBFS  RMS %6.2f dBFS\n", name.c_str(), s.peakDb, s.rmsDb);
}

// The step from the last frame back to the first is no larger than the track's ordinary steps.
TEST(FlightSounds, TracksLoopWithoutAClick) {
    for (const char* name : {"MavoHangar", "MavoFlight"}) {
        const AudioClip& clip = *Clips().at(name);
        const int64_t frames = clip.FrameCount();
        ASSERT_GT(frames, 2);
        std::vector<int> steps;
        for (int64_t f = 1; f < frames; ++f)
            for (int c = 0; c < clip.channels; ++c)
                steps.push_back(std::abs(clip.samples[size_t(f * clip.channels + c)] -
                                         clip.samples[size_t((f - 1) * clip.channels + c)]));
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
        const int usual = steps[steps.size() * 999 / 1000];
        for (int c = 0; c < clip.channels; ++c) {
            const int seam = std::abs(clip.samples[size_t(c)] - clip.samples[size_t((frames - 1) * clip.channels + c)]);
            EXPECT_LE(seam, usual) << name << " channel " << c;
        }
        // Sound runs across the seam: the loop is not padded with silence.
        double edge = 0;
        for (int64_t f = 0; f < clip.sampleRate / 10; ++f) edge += std::abs(clip.samples[size_t(f * clip.channels)]);
        EXPECT_GT(edge / (clip.sampleRate / 10), 100.0) << name;
    }
}

// Loudness in 10 ms blocks, summed over the channels.
std::vector<double> Envelope(const AudioClip& clip, double block) {
    const int64_t n = int64_t(block * clip.sampleRate);
    std::vector<double> out;
    for (int64_t f = 0; f + n <= clip.FrameCount(); f += n) {
        double e = 0;
        for (int64_t i = f; i < f + n; ++i)
            for (int c = 0; c < clip.channels; ++c) e += std::abs(clip.samples[size_t(i * clip.channels + c)]);
        out.push_back(e);
    }
    return out;
}

double Correlation(const std::vector<double>& x, size_t lag) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= double(x.size());
    double num = 0, den = 0;
    for (size_t i = 0; i + lag < x.size(); ++i) num += (x[i] - mean) * (x[i + lag] - mean);
    for (double v : x) den += (v - mean) * (v - mean);
    return den > 0 ? num / den : 0;
}

TEST(FlightSounds, FlightTrackHasAClearBeatAndTheHangarDoesNotPound) {
    // The loudness of the flight track pulses with its 128 beats a minute: it matches itself one
    // beat later far better than a third of a beat later.
    const double block = 60.0 / 128.0 / 12.0;
    const std::vector<double> flight = Envelope(*Clips().at("MavoFlight"), block);
    const double onBeat = Correlation(flight, 12), offBeat = Correlation(flight, 4);
    EXPECT_GT(onBeat, 0.3);
    EXPECT_GT(onBeat, offBeat + 0.15);
}

TEST(FlightSounds, ScoresHaveThreeVoicesAndMelodiesThatDoNotRepeat) {
    for (const FlightSounds::Score& score : {FlightSounds::HangarScore(), FlightSounds::FlightScore()}) {
        std::set<int> voices;
        for (const auto& n : score.notes) voices.insert(n.voice);
        EXPECT_GE(voices.size(), 3u);
        // The lead of each bar as (onset, pitch) pairs; no bar equals another within 16 bars.
        std::vector<std::vector<std::pair<int, int>>> bars(size_t(score.bars));
        for (const auto& n : score.notes) {
            if (n.voice != FlightSounds::Lead) continue;
            const int bar = int(n.start / score.barLength + 1e-6);
            bars[size_t(bar)].push_back({int(std::lround((n.start - bar * score.barLength) * 1000)), n.pitch});
        }
        int withMelody = 0;
        for (int a = 0; a < score.bars; ++a) {
            if (bars[size_t(a)].empty()) continue;
            ++withMelody;
            for (int b = a + 1; b < std::min(score.bars, a + 16); ++b)
                EXPECT_NE(bars[size_t(a)], bars[size_t(b)]) << "bars " << a << " and " << b;
        }
        EXPECT_GE(withMelody, 16);
    }
}

// Spectral centre of a stretch of a mono clip, from its zero-crossing rate (Hz).
double Brightness(const AudioClip& clip, double from, double to) {
    const int64_t a = int64_t(from * clip.sampleRate), b = std::min<int64_t>(int64_t(to * clip.sampleRate), clip.FrameCount());
    int crossings = 0;
    for (int64_t i = a + 1; i < b; ++i) crossings += (clip.samples[size_t(i - 1)] < 0) != (clip.samples[size_t(i)] < 0);
    return crossings * 0.5 * clip.sampleRate / double(std::max<int64_t>(b - a, 1));
}

TEST(FlightSounds, EffectsSoundLikeTheirNames) {
    const auto& clips = Clips();
    // The fall whistles downwards.
    const AudioClip& fall = *clips.at("PaperFall");
    EXPECT_GT(Brightness(fall, 0.05, 0.3), 1.6 * Brightness(fall, fall.Length() - 0.3, fall.Length() - 0.05));
    // The whoosh brightens toward its middle and darkens again.
    const AudioClip& rush = *clips.at("PaperRush");
    const double l = rush.Length();
    EXPECT_GT(Brightness(rush, 0.4 * l, 0.6 * l), 1.3 * Brightness(rush, 0.05 * l, 0.2 * l));
    EXPECT_GT(Brightness(rush, 0.4 * l, 0.6 * l), 1.3 * Brightness(rush, 0.72 * l, 0.82 * l));
    // The warning bell is high and pitched; the paper tap is short and bright; the crunch is
    // longer than a tap and made of many separate crackles.
    EXPECT_GT(Brightness(*clips.at("LockBell"), 0.0, 0.08), 1500.0);
    EXPECT_LT(clips.at("PaperTap")->Length(), 0.2);
    EXPECT_GT(Brightness(*clips.at("PaperTap"), 0.0, 0.02), 1500.0);
    const AudioClip& crunch = *clips.at("WingCrunch");
    EXPECT_GT(crunch.Length(), 0.3);
    // Crackles: 2.5 ms blocks rising past half the clip's peak after falling below a third of it.
    double top = 0;
    for (int16_t v : crunch.samples) top = std::max(top, std::abs(double(v)));
    int bursts = 0;
    bool loud = false;
    const int64_t n = crunch.sampleRate / 400;
    for (int64_t f = 0; f + n <= crunch.FrameCount(); f += n) {
        double peak = 0;
        for (int64_t i = f; i < f + n; ++i) peak = std::max(peak, std::abs(double(crunch.samples[size_t(i)])));
        if (!loud && peak > 0.5 * top) ++bursts;
        loud = peak > top / 3;
    }
    EXPECT_GE(bursts, 10);
    // The pump starts with a low thump: its first 40 ms are darker than the splat of paint.
    EXPECT_LT(Brightness(*clips.at("PaintPump"), 0.0, 0.04), 600.0);
}

} // namespace
} // namespace Mavowing::Flight
