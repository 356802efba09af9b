// The controller's sound: the music fade rule, the round-robin effect voices, the option levels
// reaching the voices at once, and the vibration pulses; on the silent path, where every voice
// keeps its state.

#include "art/FlightSounds.h"
#include "game/FlightFixture.h"

#include "engine/audio/AudioSource.h"
#include "engine/platform/Platform.h"

namespace Mavowing::Flight::Testing {
namespace {

// Every clip of the game, made once per test program and registered in each test's registry.
const std::vector<std::shared_ptr<Engine::AudioClip>>& GameClips() {
    static const auto clips = MakeFlightSounds();
    return clips;
}

class FlightAudio : public FlightFixture {
protected:
    void RegisterSounds(std::string_view except = {}) {
        for (const auto& clip : GameClips())
            if (clip->name != except) assets.AddClip(clip->name, clip);
    }
    const Engine::AudioClip* Clip(const char* name) { return assets.GetClip(name).get(); }
};

TEST_F(FlightAudio, HangarMusicFadesInThenHandsOverToTheFlightMusicAtLaunch) {
    RegisterSounds();
    Launch();
    ASSERT_NE(nullptr, flight->hangarMusic);
    ASSERT_NE(nullptr, flight->flightMusic);
    EXPECT_TRUE(flight->hangarMusic->Loop());
    EXPECT_TRUE(flight->hangarMusic->IsPlaying());
    EXPECT_FALSE(flight->flightMusic->IsPlaying());
    StepFor(0.5);
    EXPECT_GT(flight->hangarMusic->Volume(), 0.2f);
    EXPECT_LT(flight->hangarMusic->Volume(), 0.45f); // a full fade takes 0.85 s
    StepFor(0.5);
    EXPECT_FLOAT_EQ(PracticeFlight::MusicLevel, flight->hangarMusic->Volume());

    Tap(Key::Return);
    StepFor(1.0);
    EXPECT_FALSE(flight->hangarMusic->IsPlaying());
    EXPECT_FLOAT_EQ(0.0f, flight->hangarMusic->Volume());
    EXPECT_TRUE(flight->flightMusic->IsPlaying());
    EXPECT_FLOAT_EQ(PracticeFlight::MusicLevel, flight->flightMusic->Volume());

    // Paused, the flight music sinks to 0.13 in well under a second.
    flight->SetPaused(true);
    StepFor(0.4);
    EXPECT_FLOAT_EQ(0.13f, flight->flightMusic->Volume());
}

TEST_F(FlightAudio, MusicLevelZeroStopsBothTracksAndRaisingItStartsThemAgain) {
    RegisterSounds();
    Launch();
    StepFor(1.0);
    for (int i = 0; i < 4; ++i) flight->Adjust(2); // music down to 0
    EXPECT_EQ(0, flight->levels[0]);
    StepFor(1.0);
    EXPECT_FALSE(flight->hangarMusic->IsPlaying());
    EXPECT_FALSE(flight->flightMusic->IsPlaying());
    flight->Adjust(3); // 25 %
    Step();
    EXPECT_TRUE(flight->hangarMusic->IsPlaying());
    StepFor(1.0);
    EXPECT_FLOAT_EQ(0.25f * PracticeFlight::MusicLevel, flight->hangarMusic->Volume());
}

TEST_F(FlightAudio, FadeTrackLandsExactlyOnItsTargetWithinOneStep) {
    RegisterSounds();
    Launch();
    Step(); // one frame of the fixed step (the first frame has none)
    Engine::AudioSource* track = flight->hangarMusic;
    track->SetVolume(0.4f - 0.001f);
    PracticeFlight::FadeTrack(track, 0.4f, 0.85f);
    EXPECT_EQ(0.4f, track->Volume());
    PracticeFlight::FadeTrack(nullptr, 0.4f, 0.85f); // an absent track: nothing happens
}

TEST_F(FlightAudio, MissingClipsStaySilentWithoutTakingAVoice) {
    RegisterSounds("MavoFlight");
    Launch();
    EXPECT_NE(nullptr, flight->hangarMusic);
    EXPECT_EQ(nullptr, flight->flightMusic);
    Tap(Key::Return);
    StepFor(0.5); // flying without a flight track is fine
    const int before = flight->nextVoice;
    flight->PlayPigment(nullptr, 1.0f, 1.0f, 0.0f);
    flight->PlayPigment(assets.GetClip("NoSuchSound").get(), 1.0f, 1.0f, 0.0f); // the registry's stand-in
    EXPECT_EQ(before, flight->nextVoice);
}

TEST_F(FlightAudio, ElevenEffectsCutOffTheOldestAndLevelsReachEveryVoiceAtOnce) {
    RegisterSounds();
    Launch();
    const Engine::AudioClip* tap = Clip("PaperTap");
    const Engine::AudioClip* splat = Clip("IncomingSplat");
    for (int i = 0; i < 10; ++i) flight->PlayPigment(tap, 0.1f * (i + 1), 1.0f + 0.01f * i, i % 2 ? 0.5f : -0.5f);
    Engine::AudioSource* first = flight->paintVoices[0];
    EXPECT_EQ(tap, first->Clip());
    EXPECT_EQ(1u, first->PlayCount());
    EXPECT_FLOAT_EQ(0.1f, first->Volume());
    EXPECT_FLOAT_EQ(-0.5f, first->Pan());
    EXPECT_EQ(0, flight->nextVoice);
    flight->PlayPigment(splat, 0.72f, 0.9f, 0.3f); // the eleventh
    EXPECT_EQ(splat, first->Clip());
    EXPECT_EQ(2u, first->PlayCount());
    EXPECT_FLOAT_EQ(0.72f, first->Volume());
    EXPECT_FLOAT_EQ(0.9f, first->Pitch());
    EXPECT_EQ(1, flight->nextVoice);

    // Effects one step down: every voice at once takes three quarters of its own volume, and a
    // sample sound plays on the next voice.
    flight->Adjust(4);
    EXPECT_EQ(3, flight->levels[1]);
    EXPECT_FLOAT_EQ(0.75f * 0.72f, flight->paintVoices[0]->Volume());
    EXPECT_FLOAT_EQ(0.75f * 0.45f, flight->paintVoices[1]->Volume()); // the sample at 0.45
    EXPECT_EQ(Clip("PerfectFlight"), flight->paintVoices[1]->Clip());
    EXPECT_FLOAT_EQ(0.75f * 0.3f, flight->paintVoices[2]->Volume());
    // Up past the top stays at 4; paused, the level still changes but no sample plays.
    flight->Adjust(5);
    flight->Adjust(5);
    EXPECT_EQ(4, flight->levels[1]);
    flight->SetPaused(true);
    const int voice = flight->nextVoice;
    flight->Adjust(4);
    EXPECT_EQ(voice, flight->nextVoice);
    EXPECT_FLOAT_EQ(0.75f * 0.72f, flight->paintVoices[0]->Volume());
}

class FlightHaptics : public FlightFixture {
protected:
    void SetUp() override {
        FlightFixture::SetUp();
        Engine::Platform::Install(phone.View());
    }
    void TearDown() override {
        Engine::Platform::Install(Engine::Platform::Null());
        FlightFixture::TearDown();
    }
    Engine::RecordingPlatform phone;
};

TEST_F(FlightHaptics, PulsesFollowTheVibrationOptionAndStopForGoodOnAFailure) {
    Launch();
    flight->Adjust(7); // vibration on while on: stays 1 and vibrates once
    EXPECT_EQ(1, flight->levels[2]);
    ASSERT_EQ(1u, phone.haptics.pulses.size());
    EXPECT_EQ(28, phone.haptics.pulses[0].milliseconds);
    EXPECT_EQ(110, phone.haptics.pulses[0].strength);

    flight->Adjust(6); // off: no pulse reaches the bridge, ticks still do
    flight->PulsePhone(20, 82);
    PracticeFlight::PulseTouch(false);
    PracticeFlight::PulseTouch(true);
    phone.uiThread.Drain();
    EXPECT_EQ(1u, phone.haptics.pulses.size());
    EXPECT_EQ(1, phone.haptics.ticks);
    EXPECT_EQ(1, phone.haptics.mixedTicks);

    // A failing bridge: one warning, then nothing even after switching vibration off and on.
    flight->Adjust(7);
    phone.haptics.answer = Engine::PulseResult::Failed;
    flight->PulsePhone(36, 150);
    EXPECT_TRUE(flight->noVibrator);
    const size_t asked = phone.haptics.pulses.size();
    flight->Adjust(6);
    flight->Adjust(7);
    flight->PulsePhone(65, 210);
    EXPECT_EQ(asked, phone.haptics.pulses.size());
}

TEST_F(FlightHaptics, TicksRunOnTheInterfaceThreadNeverOnTheGameThread) {
    Launch();
    // A paint hit landed by the local pilot ticks through the impact feedback; two more direct ones.
    flight->PaperImpact(0, glm::vec3(0.1f, 0.0f, 0.0f), 0, false);
    PracticeFlight::PulseTouch(false);
    PracticeFlight::PulseTouch(true);
    phone.uiThread.Drain();
    ASSERT_EQ(3, phone.haptics.ticks + phone.haptics.mixedTicks);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(std::this_thread::get_id(), phone.haptics.tickThreads[i]) << "tick " << i;
        EXPECT_EQ(phone.uiThread.ThreadId(), phone.haptics.tickThreads[i]) << "tick " << i;
    }
}

TEST_F(FlightHaptics, NoPulseWithoutTheInputFocusOrInTheBackgroundAndNothingIsKept) {
    Launch();
    app->FocusLost();
    flight->PulsePhone(20, 82);
    app->FocusGained();
    app->SetBackground(true);
    flight->PulsePhone(36, 150);
    EXPECT_TRUE(phone.haptics.pulses.empty());
    app->SetBackground(false);
    EXPECT_TRUE(phone.haptics.pulses.empty()); // nothing was remembered for later
    flight->PulsePhone(42, 165);
    ASSERT_EQ(1u, phone.haptics.pulses.size());
    EXPECT_EQ(42, phone.haptics.pulses[0].milliseconds);
    EXPECT_FALSE(flight->noVibrator);
}

TEST_F(FlightHaptics, ADeviceWithoutAVibratorIsAskedOnce) {
    Launch();
    phone.haptics.answer = Engine::PulseResult::NoVibrator;
    flight->PulsePhone(16, 75);
    flight->PulsePhone(42, 165);
    EXPECT_EQ(1u, phone.haptics.pulses.size());
    EXPECT_TRUE(flight->noVibrator);
}

} // namespace
} // namespace Mavowing::Flight::Testing
