// What a player hears, recorded: the real controller on the real sound output, rendered by
// OpenAL's WAV file writer. The hangar music fades in at start, a music level of 0 silences it,
// every effect is heard over that silence, and the flight music takes over after a launch.
//
// The writer renders in real time, so the run is paced by the wall clock and the checks look at
// windows with slack around the moments the test acted.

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
    double Since() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    void RunUntil(double seconds) {
        while (Since() < seconds) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
    Clock::time_point start;
};

TEST_F(HeardInPlay, HangarMusicEffectsAndFlightMusicAreHeardAndSilenceIsSilent) {
    for (const auto& clip : MakeFlightSounds()) assets.AddClip(clip->name, clip);
    fs::remove(Output().wav);
    Options options;
    options.headless = false;
    start = Clock::now();
    Launch(options);
    if (app->Audio().IsSilent()) GTEST_SKIP() << "the WAV writer output did not open";

    RunUntil(2.0); // the hangar music fades in over 0.85 s
    EXPECT_TRUE(flight->hangarMusic->IsPlaying());
    for (int i = 0; i < 4; ++i) flight->Adjust(2); // music level 0: the track fades out and stops
    const double quietFrom = Since() + 1.0;
    RunUntil(quietFrom + 0.6);
    EXPECT_FALSE(flight->hangarMusic->IsPlaying());

    std::vector<double> effectAt;
    for (std::string_view name : FlightSounds::Effects) {
        effectAt.push_back(Since());
        flight->PlayPigment(assets.GetClip(name).get(), 1.0f, 1.0f, 0.0f);
        RunUntil(effectAt.back() + 0.45);
    }
    RunUntil(effectAt.back() + 1.3); // the last one rings out; the music is still at 0

    for (int i = 0; i < 4; ++i) flight->Adjust(3);
    Tap(Key::Return);
    const double flightFrom = Since() + 1.2;
    RunUntil(flightFrom + 0.8);
    EXPECT_FALSE(flight->hangarMusic->IsPlaying());
    EXPECT_TRUE(flight->flightMusic->IsPlaying());
    app.reset(); // closes the output, which completes the file

    const Engine::Testing::Wav wav = Engine::Testing::ReadWav(Output().wav.string());
    ASSERT_EQ("", wav.error);
    // The file starts when the output opens, a little after the test's clock: the first effect,
    // the first sound after the music stopped, says by how much.
    double lag = -1;
    for (const Engine::Testing::Segment& s : Engine::Testing::Sounding(wav, 0.003, 0.01))
        if (s.start > quietFrom - 0.6 && s.start < effectAt[0] + 0.1) {
            lag = effectAt[0] - s.start;
            break;
        }
    ASSERT_GE(lag, -0.03) << "nothing sounds where the first effect was played";
    ASSERT_LT(lag, 0.5);
    auto heard = [&](double from, double to) { return Rms(wav, from - lag, to - lag); };
    ASSERT_GT(wav.Seconds(), flightFrom - lag + 0.5);
    EXPECT_GT(heard(1.2, 1.9), 0.01) << "the hangar music is not heard";
    EXPECT_LT(heard(quietFrom, effectAt[0] - 0.05), 0.0005) << "music at level 0 is still heard";
    for (size_t i = 0; i < effectAt.size(); ++i) {
        const double t = effectAt[i];
        EXPECT_GT(heard(t + 0.01, t + 0.08), 0.01) << FlightSounds::Effects[i] << " is not heard";
    }
    EXPECT_GT(heard(flightFrom, flightFrom + 0.6), 0.01) << "the flight music is not heard";
}

} // namespace
} // namespace Mavowing::Flight::Testing
