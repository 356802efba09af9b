// Plays voices through the real OpenAL output, rendered by its WAV file writer, and measures the
// file. The writer renders in real time, so each session plays for tenths of a second and the
// checks are ratios and durations with slack, never exact sample positions.

#include "engine/audio/AudioDevice.h"
#include "engine/audio/synth/Synth.h"
#include "engine/log/Log.h"

#include "engine/audio/WaveCapture.h" // tests/engine/audio

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace Mavowing::Engine;
using namespace Mavowing::Engine::Testing;

namespace {

// Points OpenAL at a configuration of its own before the library reads one (at the first call),
// so every device opened by this test program writes 44.1 kHz 16-bit stereo into one file. Each
// test process gets its own folder, so tests running side by side never share a file.
struct WaveOutput {
    std::filesystem::path dir, conf, wav;
    WaveOutput() {
        char pattern[] = "/tmp/mavowing-audio-XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        wav = dir / "out.wav";
        conf = ConfigureWaveWriter(dir, wav);
    }
    ~WaveOutput() {
        std::error_code ignored;
        if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
    }
};
const WaveOutput& Output() {
    static WaveOutput output;
    return output;
}
[[maybe_unused]] const WaveOutput& configuredBeforeMain = Output();

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

AudioClip Tone(double frequency, double seconds, float amplitude = 0.5f) {
    Synth::Oscillator osc;
    osc.frequency = frequency;
    Synth::SoundBuffer s = Synth::Render(44100, seconds, [&](int64_t, double) { return amplitude * osc.Next(); });
    return Synth::ToClip(s, "TestTone");
}

// Opens the output, lets `play` use it, closes it and returns what the writer wrote.
template <class F> Wav Record(F&& play) {
    std::filesystem::remove(Output().wav);
    {
        AudioDevice device;
        if (device.IsSilent()) {
            Wav failed;
            failed.error = "the WAV writer output did not open";
            return failed;
        }
        play(device);
    }
    return ReadWav(Output().wav.string());
}

Segment Longest(const Wav& wav) {
    Segment best;
    for (const Segment& s : Sounding(wav))
        if (s.Length() > best.Length()) best = s;
    return best;
}

} // namespace

TEST(AudioOutput, PanBalancesAMonoVoiceWithEqualPower) {
    // Right over left energy is tan²((pan + 1)·45°); a full pan leaves the other speaker silent.
    const AudioClip tone = Tone(440, 0.5);
    for (float pan : {-1.0f, -0.5f, 0.0f, 0.26f, 0.5f, 1.0f}) {
        const Wav wav = Record([&](AudioDevice& device) {
            AudioSource* voice = device.AddSource();
            voice->SetClip(&tone);
            voice->SetPan(pan);
            voice->Play();
            Wait(0.2);
        });
        ASSERT_EQ(wav.error, "");
        ASSERT_EQ(wav.channels, 2);
        const double left = Energy(wav, 0), right = Energy(wav, 1);
        ASSERT_GT(left + right, 100.0) << "nothing was heard at pan " << pan;
        if (pan == 1.0f) {
            EXPECT_LT(left, right * 1e-3);
        } else if (pan == -1.0f) {
            EXPECT_LT(right, left * 1e-3);
        } else {
            const double expected = std::pow(std::tan((pan + 1.0) * 0.25 * 3.14159265358979), 2.0);
            EXPECT_NEAR(std::log(right / left), std::log(expected), std::log(1.25)) << "pan " << pan;
        }
    }
}

TEST(AudioOutput, PitchScalesTheFrequency) {
    const AudioClip tone = Tone(440, 1.0);
    double heard[2] = {0, 0};
    const float pitches[2] = {1.0f, 1.26f};
    for (int i = 0; i < 2; ++i) {
        const Wav wav = Record([&](AudioDevice& device) {
            AudioSource* voice = device.AddSource();
            voice->SetClip(&tone);
            voice->SetPitch(pitches[i]);
            voice->Play();
            Wait(0.25);
        });
        ASSERT_EQ(wav.error, "");
        const Segment s = Longest(wav);
        ASSERT_GT(s.Length(), 0.1) << "pitch " << pitches[i];
        heard[i] = ToneFrequency(wav, 0, s);
    }
    EXPECT_NEAR(heard[0], 440.0, 3.0);
    EXPECT_NEAR(heard[1] / heard[0], 1.26, 0.01);
}

TEST(AudioOutput, ALoopingClipKeepsSoundingPastItsLength) {
    const AudioClip tone = Tone(440, 0.1);
    for (bool loop : {true, false}) {
        bool playingAtEnd = false;
        const Wav wav = Record([&](AudioDevice& device) {
            AudioSource* voice = device.AddSource();
            voice->SetClip(&tone);
            voice->SetLoop(loop);
            voice->Play();
            Wait(0.45);
            playingAtEnd = voice->IsPlaying();
        });
        ASSERT_EQ(wav.error, "");
        const double heard = SoundingSeconds(wav);
        if (loop) {
            EXPECT_TRUE(playingAtEnd);
            EXPECT_GT(heard, 0.3);
        } else {
            EXPECT_FALSE(playingAtEnd);
            EXPECT_GT(heard, 0.07);
            EXPECT_LT(heard, 0.16);
        }
    }
}

TEST(AudioOutput, APausedVoiceIsSilentAndResumes) {
    const AudioClip tone = Tone(440, 2.0);
    const Wav wav = Record([&](AudioDevice& device) {
        AudioSource* voice = device.AddSource();
        voice->SetClip(&tone);
        voice->Play();
        Wait(0.12);
        voice->Pause();
        EXPECT_TRUE(voice->IsPaused());
        EXPECT_FALSE(voice->IsPlaying());
        const double held = voice->Time();
        Wait(0.3);
        EXPECT_NEAR(voice->Time(), held, 1e-6);
        voice->Resume();
        EXPECT_TRUE(voice->IsPlaying());
        Wait(0.12);
    });
    ASSERT_EQ(wav.error, "");
    const std::vector<Segment> heard = Sounding(wav);
    ASSERT_GE(heard.size(), 2u) << "expected sound before and after the pause";
    double widestGap = 0;
    for (size_t i = 1; i < heard.size(); ++i) widestGap = std::max(widestGap, heard[i].start - heard[i - 1].end);
    EXPECT_GT(widestGap, 0.2);
    EXPECT_LT(SoundingSeconds(wav), 0.45); // unpaused, the tone would have sounded about 0.54 s
}

// Both ways of holding the sound in the background: the output's own pause, and voice by voice
// for outputs without one. The file writer rewrites its header when the whole output pauses, so
// this test reads the voices' own playback clocks rather than the file.
TEST(AudioOutput, PauseAllHoldsEveryVoiceAndKeepsTheGamesOwnPauses) {
    const AudioClip tone = Tone(440, 2.0);
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole output" : "voice by voice");
        AudioDeviceOptions options;
        options.pauseWholeOutput = whole;
        AudioDevice device(options);
        ASSERT_FALSE(device.IsSilent());
        AudioSource* music = device.AddSource();
        AudioSource* held = device.AddSource();
        AudioSource* late = device.AddSource();
        for (AudioSource* v : {music, held, late}) v->SetClip(&tone);
        music->Play();
        held->Play();
        held->Pause();
        Wait(0.1);
        device.PauseAll();
        EXPECT_TRUE(device.IsPausedAll());
        const double before = music->Time();
        late->Play(); // started while in the background: waits for the return
        Wait(0.25);
        EXPECT_LT(music->Time() - before, 0.03);
        EXPECT_LT(late->Time(), 0.03);
        EXPECT_TRUE(music->IsPlaying()); // the background pause is invisible to the game
        EXPECT_TRUE(late->IsPlaying());
        device.ResumeAll();
        Wait(0.15);
        EXPECT_GT(music->Time() - before, 0.08);
        EXPECT_GT(late->Time(), 0.08);
        EXPECT_TRUE(music->IsPlaying());
        EXPECT_TRUE(held->IsPaused());
        EXPECT_LT(held->Time(), 0.03);
    }
}

TEST(AudioOutput, AMissingDeviceWarnsOnceAndRunsSilently) {
    Log::Capture log;
    AudioDevice device(AudioDeviceOptions{false, "Mavowing test output that is not there", 4});
    EXPECT_TRUE(device.IsSilent());
    int warnings = 0;
    for (const Log::Capture::Line& line : log.Lines()) warnings += line.level == Log::Level::Warning;
    EXPECT_EQ(warnings, 1);

    const AudioClip tone = Tone(440, 0.2);
    AudioSource* voice = device.AddSource();
    ASSERT_NE(voice, nullptr);
    voice->SetClip(&tone);
    voice->Play();
    EXPECT_TRUE(voice->IsPlaying());
    device.PauseAll();
    device.ResumeAll();
    device.Update(0.25);
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(log.Lines().size(), size_t(1));
}
