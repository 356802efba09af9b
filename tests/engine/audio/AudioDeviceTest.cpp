// Voices on the silent path (tests, headless runs, no sound card): the same state and timing as
// with a real output, driven by AudioDevice::Update.

#include "engine/audio/AudioDevice.h"
#include "engine/log/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Mavowing::Engine;

namespace {

// Checks voice state, timing, pausing, pooling and clamping on a device that opens no output. Time
// moves only when a test calls Update with a number of seconds, so positions can be checked almost
// exactly and no test has to wait. Voices come from AddSource and are given a pointer to a clip,
// so each test declares its clips as locals that last through its calls.
AudioClip Silence(double seconds, int rate = 1000, int channels = 1) {
    AudioClip c;
    c.name = "Hush";
    c.sampleRate = rate;
    c.channels = channels;
    // Rounds to whole frames before multiplying by the channel count, so a product just under a
    // whole number does not lose a frame. 0.5 s at 1000 Hz gives 500 samples in mono, and 0 s
    // gives an empty clip.
    c.samples.assign(size_t(std::lround(seconds * rate)) * size_t(channels), 0);
    return c;
}

AudioDeviceOptions Silent(int voices = 8) { return AudioDeviceOptions{true, "", voices}; }

} // namespace

TEST(AudioDevice, SilentByRequestNeitherWarnsNorOpensAnOutput) {
    // Created before the device, so that a warning logged by the constructor would be caught.
    Log::Capture log;
    AudioDevice device(Silent());
    EXPECT_TRUE(device.IsSilent());
    EXPECT_EQ(device.OutputName(), "");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(AudioDevice, AVoiceEndsAfterItsClipScaledByPitch) {
    AudioDevice device(Silent());
    const AudioClip clip = Silence(1.0);
    AudioSource* voice = device.AddSource();
    voice->SetClip(&clip);
    voice->SetPitch(2.0f);
    voice->Play();
    device.Update(0.3);
    EXPECT_TRUE(voice->IsPlaying());
    // The position is in clip seconds, not elapsed ones: 0.3 s at pitch 2 is 0.6 s into the clip.
    EXPECT_NEAR(voice->Time(), 0.6, 1e-9);
    device.Update(0.21); // 1.02 s of clip played at double speed
    EXPECT_FALSE(voice->IsPlaying());
    // A voice that has run out goes back to 0 rather than staying at the clip's end.
    EXPECT_EQ(voice->Time(), 0.0);
}

TEST(AudioDevice, ALoopingVoiceWrapsAndNeverEnds) {
    AudioDevice device(Silent());
    const AudioClip clip = Silence(0.5);
    AudioSource* voice = device.AddSource();
    voice->SetClip(&clip);
    voice->SetLoop(true);
    voice->Play();
    for (int i = 0; i < 7; ++i) device.Update(0.1);
    EXPECT_TRUE(voice->IsPlaying());
    // Seven steps of 0.1 s make 0.7 s, which wraps round the 0.5 s clip to 0.2 s.
    EXPECT_NEAR(voice->Time(), 0.2, 1e-9);
}

TEST(AudioDevice, PauseHoldsThePositionAndPlayRestarts) {
    AudioDevice device(Silent());
    const AudioClip clip = Silence(1.0);
    AudioSource* voice = device.AddSource();
    voice->SetClip(&clip);
    voice->Play();
    device.Update(0.25);
    voice->Pause();
    EXPECT_TRUE(voice->IsPaused());
    EXPECT_FALSE(voice->IsPlaying());
    // Far longer than the clip, so a paused voice that still advanced would have ended.
    device.Update(5.0);
    EXPECT_NEAR(voice->Time(), 0.25, 1e-9);
    voice->Resume();
    device.Update(0.25);
    EXPECT_NEAR(voice->Time(), 0.5, 1e-9);
    voice->Play(); // cuts itself off and starts over
    EXPECT_EQ(voice->Time(), 0.0);
    // Counts the two Play calls; the Resume between them adds nothing.
    EXPECT_EQ(voice->PlayCount(), 2u);

    voice->Stop();
    voice->Resume(); // a stopped voice does not come back
    EXPECT_FALSE(voice->IsPlaying());
    voice->Pause(); // nor does pausing a stopped voice make it paused
    EXPECT_FALSE(voice->IsPaused());
}

TEST(AudioDevice, PauseAllFreezesEveryVoiceAndKeepsTheGamesOwnPauses) {
    AudioDevice device(Silent());
    const AudioClip clip = Silence(1.0);
    AudioSource* music = device.AddSource();
    AudioSource* held = device.AddSource();
    for (AudioSource* v : {music, held}) {
        v->SetClip(&clip);
        v->Play();
    }
    device.Update(0.1);
    // Paused by the game before the device-wide pause, so ResumeAll must leave it paused.
    held->Pause();
    device.PauseAll();
    device.PauseAll(); // twice is the same as once
    device.Update(0.5);
    // Unlike Pause, PauseAll leaves IsPlaying true; only the position stands still.
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_NEAR(music->Time(), 0.1, 1e-9);
    // One call undoes both PauseAll calls, so the pause is a state and not a nesting count.
    device.ResumeAll();
    device.Update(0.1);
    // 0.1 s before the pause and 0.1 s after it; the 0.5 s in between does not count.
    EXPECT_NEAR(music->Time(), 0.2, 1e-9);
    EXPECT_TRUE(held->IsPaused());
    EXPECT_NEAR(held->Time(), 0.1, 1e-9);
}

TEST(AudioDevice, UnplayableClipsLeaveTheVoiceStoppedWithOneWarning) {
    Log::Capture log;
    AudioDevice device(Silent());
    AudioSource* voice = device.AddSource();
    voice->Play(); // no clip at all: quietly nothing
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_TRUE(log.Lines().empty());

    // Each clip fails for a different reason: three channels, a sample rate of 0, and no samples.
    AudioClip bad[3] = {Silence(0.1), Silence(0.1), Silence(0.0)};
    bad[0].channels = 3;
    bad[1].sampleRate = 0;
    for (const AudioClip& clip : bad) {
        voice->SetClip(&clip);
        voice->Play();
        EXPECT_FALSE(voice->IsPlaying());
        EXPECT_FALSE(device.Preload(clip));
    }
    // Play and Preload are each tried on three clips, yet the six refusals log a single warning.
    EXPECT_EQ(log.Count("cannot be played"), 1);
    // A refused Play does not count as a play.
    EXPECT_EQ(voice->PlayCount(), 0u);
}

TEST(AudioDevice, ThePoolIsFixedAtCreation) {
    Log::Capture log;
    AudioDevice device(Silent(2));
    AudioSource* a = device.AddSource();
    AudioSource* b = device.AddSource();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A full pool returns null instead of growing or taking over a voice, so callers must check
    // the result.
    EXPECT_EQ(device.AddSource(), nullptr);
    EXPECT_EQ(log.Count("voices are in use"), 1);
    EXPECT_EQ(device.SourceCount(), 2);
}

TEST(AudioDevice, SettingsAreClampedAndNotANumberFallsBackSafely) {
    AudioDevice device(Silent());
    AudioSource* voice = device.AddSource();
    const float nan = std::nanf("");
    // One input goes to all three setters. Volume is held to 0 to 1, pitch to 0.01 to 100 and pan
    // to -1 to 1, so 300 becomes 1, 100 and 1. NaN cannot be clamped by comparison and gets a
    // neutral value: 0, 1 and 0.
    struct Case {
        float in, volume, pitch, pan;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f}, {-3.0f, 0.0f, 0.01f, -1.0f}, {300.0f, 1.0f, 100.0f, 1.0f}, {nan, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        voice->SetVolume(c.in);
        voice->SetPitch(c.in);
        voice->SetPan(c.in);
        EXPECT_EQ(voice->Volume(), c.volume) << c.in;
        EXPECT_EQ(voice->Pitch(), c.pitch) << c.in;
        EXPECT_EQ(voice->Pan(), c.pan) << c.in;
    }
    device.SetMasterVolume(2.0f);
    EXPECT_EQ(device.MasterVolume(), 1.0f);
}

TEST(AudioDevice, ForgetClearsTheClipFromEveryVoice) {
    AudioDevice device(Silent());
    // The two clips have equal contents, so Forget has to tell them apart by identity, not by name
    // or samples.
    const AudioClip clip = Silence(1.0), other = Silence(1.0);
    AudioSource* a = device.AddSource();
    AudioSource* b = device.AddSource();
    a->SetClip(&clip);
    b->SetClip(&other);
    a->Play();
    b->Play();
    device.Forget(clip);
    EXPECT_EQ(a->Clip(), nullptr);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_EQ(b->Clip(), &other);
    EXPECT_TRUE(b->IsPlaying());
}

TEST(AudioDevice, ChangingTheClipStopsTheVoice) {
    AudioDevice device(Silent());
    const AudioClip first = Silence(1.0), second = Silence(1.0);
    AudioSource* voice = device.AddSource();
    voice->SetClip(&first);
    voice->Play();
    voice->SetClip(&first); // the same clip again changes nothing
    EXPECT_TRUE(voice->IsPlaying());
    // Same contents but a different object, which is enough to count as a change and stop the
    // voice.
    voice->SetClip(&second);
    EXPECT_FALSE(voice->IsPlaying());
}
