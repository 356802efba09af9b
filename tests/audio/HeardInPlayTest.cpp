// What a player hears, recorded: the real controller on the real sound output, rendered by
// OpenAL's WAV file writer. The hangar music fades in at start, a music level of 0 silences it,
// every effect is heard over that silence, and the flight music takes over after a launch.
//
// The writer renders in real time when it can; the run is paced by what it has written, and the
// checks look at windows with slack around the moments the test acted.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "art/FlightSounds.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/WaveCapture.h" // tests/engine/audio
#include "game/FlightFixture.h"

namespace Mavowing::Flight::Testing {
namespace {

using Clock = std::chrono::steady_clock;

// OpenAL reads its configuration at its first call: point it at a WAV writer of this process's own.
struct WaveOutput {
    fs::path dir, wav;
    WaveOutput() {
        char pattern[] = "/tmp/mavowing-heard-XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        wav = dir / "heard.wav";
        Engine::Testing::ConfigureWaveWriter(dir, wav);
    }
    ~WaveOutput() {
        std::error_code ignored;
        if (dir != "/tmp") fs::remove_all(dir, ignored);
    }
};
const WaveOutput& Output() {
    static WaveOutput output;
    return output;
}
[[maybe_unused]] const WaveOutput& configuredBeforeMain = Output();

double Rms(const Engine::Testing::Wav& wav, double from, double to) {
    const int64_t a = int64_t(from * wav.rate), b = std::min<int64_t>(int64_t(to * wav.rate), wav.Frames());
    if (b <= a) return 0;
    double e = 0;
    for (int c = 0; c < wav.channels; ++c) e += Engine::Testing::Energy(wav, c, a, b);
    return std::sqrt(e / double((b - a) * wav.channels));
}

class HeardInPlay : public FlightFixture {
protected:
    // Seconds of sound the writer has put into the file so far. The writer keeps real time only
    // while it gets the processor, so the run is paced by the file itself, not by the clock.
    static double Written() {
        std::error_code ignored;
        const auto bytes = fs::file_size(Output().wav, ignored);
        return ignored || bytes < 44 ? 0.0 : double(bytes - 44) / (44100.0 * 4);
    }
    template <class F> void RunFramesUntil(F&& done) {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            ASSERT_LT(Clock::now(), giveUp) << "a fade never ended";
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
    void RunUntilWritten(double seconds) {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (Written() < seconds) {
            ASSERT_LT(Clock::now(), giveUp) << "the WAV writer stalled at " << Written() << " s";
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
};

TEST_F(HeardInPlay, HangarMusicEffectsAndFlightMusicAreHeardAndSilenceIsSilent) {
    for (const auto& clip : MakeFlightSounds()) assets.AddClip(clip->name, clip);
    fs::remove(Output().wav);
    Options options;
    options.headless = false;
    Launch(options);
    if (app->Audio().IsSilent()) GTEST_SKIP() << "the WAV writer output did not open";

    // The fades run frame by frame, so they are waited for by the tracks' own state.
    RunFramesUntil([&] { return flight->hangarMusic->Volume() >= PracticeFlight::MusicLevel; });
    const double hangarFrom = Written() + 0.05;
    RunUntilWritten(hangarFrom + 0.6);
    for (int i = 0; i < 4; ++i) flight->Adjust(2); // music level 0: the track fades out and stops
    RunFramesUntil([&] { return !flight->hangarMusic->IsPlaying(); });
    const double quietFrom = Written() + 0.1;
    RunUntilWritten(quietFrom + 0.5);

    std::vector<double> effectAt;
    for (std::string_view name : FlightSounds::Effects) {
        effectAt.push_back(Written());
        flight->PlayPigment(assets.GetClip(name).get(), 1.0f, 1.0f, 0.0f);
        RunUntilWritten(effectAt.back() + 0.45);
    }
    RunUntilWritten(effectAt.back() + 1.3); // the last one rings out; the music is still at 0

    for (int i = 0; i < 4; ++i) flight->Adjust(3);
    Tap(Key::Return);
    RunFramesUntil([&] { return flight->flightMusic->Volume() >= PracticeFlight::MusicLevel; });
    const double flightFrom = Written() + 0.05;
    RunUntilWritten(flightFrom + 0.8);
    EXPECT_FALSE(flight->hangarMusic->IsPlaying());
    EXPECT_TRUE(flight->flightMusic->IsPlaying());
    app.reset(); // closes the output, which completes the file

    const Engine::Testing::Wav wav = Engine::Testing::ReadWav(Output().wav.string());
    ASSERT_EQ("", wav.error);
    ASSERT_GT(wav.Seconds(), flightFrom + 0.5);
    // What was written by the moment a sound was asked for may still sit in the writer's buffer,
    // so each sound is looked for a little after that moment.
    EXPECT_GT(Rms(wav, hangarFrom, hangarFrom + 0.5), 0.01) << "the hangar music is not heard";
    EXPECT_LT(Rms(wav, quietFrom, effectAt[0]), 0.0005) << "music at level 0 is still heard";
    for (size_t i = 0; i < effectAt.size(); ++i) {
        const double t = effectAt[i];
        EXPECT_GT(Rms(wav, t + 0.01, t + 0.12), 0.01) << FlightSounds::Effects[i] << " is not heard";
    }
    EXPECT_GT(Rms(wav, flightFrom, flightFrom + 0.6), 0.01) << "the flight music is not heard";
}

} // namespace
} // namespace Mavowing::Flight::Testing
