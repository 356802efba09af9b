// The game's ear and touch: the hangar and flight music that cross-fade with the flight phase, the
// ten round-robin effect voices every sound effect goes through, and the vibration pulses and
// haptic ticks.

#include "core/PracticeFlight.h"

#include <cmath>

#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioSource.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace Mavowing::Flight {

// ---- music ----------------------------------------------------------------------------------------

void PracticeFlight::SetupMusic() {
    hangarMusic = MusicTrack("MavoHangar");
    flightMusic = MusicTrack("MavoFlight");
}

Engine::AudioSource* PracticeFlight::MusicTrack(std::string_view resource) {
    if (!assets->HasClip(resource)) return nullptr; // that music is simply never heard
    std::shared_ptr<Engine::AudioClip> clip = assets->GetClip(resource);
    if (!clip || !clip->Valid()) return nullptr;
    Engine::AudioSource* source = app->Audio().AddSource();
    if (source == nullptr) return nullptr;
    musicClips[resource == "MavoHangar" ? 0 : 1] = clip;
    source->SetClip(clip.get());
    source->SetLoop(true);
    source->SetVolume(0.0f);
    source->SetPan(0.0f);
    source->SetPitch(1.0f);
    return source;
}

void PracticeFlight::FadeTrack(Engine::AudioSource* source, float target, float seconds) {
    if (source == nullptr) return;
    if (target > 0.0f && !source->IsPlaying()) source->Play();
    // The fade runs on the real frame time, so that it carries on while the game is paused.
    const float frame = Engine::Time::Main().unscaledDeltaTime;
    const float step = seconds > 0.0f ? frame * MusicLevel / seconds : 1.0f;
    const float volume = source->Volume();
    if (std::fabs(target - volume) <= step) source->SetVolume(target);
    else source->SetVolume(volume + (target > volume ? step : -step));
    if (target <= 0.0f && source->Volume() <= 0.0f && source->IsPlaying()) source->Stop();
}

void PracticeFlight::MusicLevels() {
    const float level = Paused() ? 0.13f : (tumbling ? 0.31f : MusicLevel);
    const float gain = MusicGain();
    const bool flying = Run().State() == FlightRun::Flying;
    FadeTrack(hangarMusic, flying ? 0.0f : level * gain, 0.85f);
    FadeTrack(flightMusic, flying ? level * gain : 0.0f, Paused() ? 0.38f : 0.85f);
}

// ---- effects --------------------------------------------------------------------------------------

void PracticeFlight::PlayPigment(const Engine::AudioClip* clip, float volume, float pitch, float pan) {
    // A missing clip (or the registry's stand-in for one) plays nothing and takes no voice.
    if (clip == nullptr || !clip->Valid() || clip == assets->SilentClip().get()) return;
    const int v = nextVoice;
    voiceGain[v] = volume;
    nextVoice = (v + 1) % PaintVoiceCount;
    Engine::AudioSource* voice = paintVoices[v];
    if (voice == nullptr) return; // no voice was left for it: heard nowhere, counted all the same
    voice->SetClip(clip);
    voice->SetVolume(EffectGain() * volume);
    voice->SetPitch(pitch);
    voice->SetPan(pan);
    voice->Play(); // from the start, cutting off whatever this voice played before
}

void PracticeFlight::RefreshVoiceGains() {
    for (int v = 0; v < PaintVoiceCount; ++v)
        if (paintVoices[v] != nullptr) paintVoices[v]->SetVolume(voiceGain[v] * EffectGain());
}

// ---- haptics --------------------------------------------------------------------------------------

void PracticeFlight::PulsePhone(int milliseconds, int strength) {
    // No pulse in the background or without the input focus (behind a system dialog); nothing is
    // remembered for later.
    if (!vibrate() || noVibrator || app == nullptr || app->Paused() || !app->HasFocus()) return;
    Engine::Haptics* haptics = Engine::Platform::Current().haptics;
    if (haptics == nullptr) return;
    switch (haptics->Pulse(milliseconds, strength)) {
    case Engine::PulseResult::NoVibrator:
        noVibrator = true;
        break;
    case Engine::PulseResult::Failed:
        noVibrator = true;
        Engine::Log::Warn("Haptics unavailable: %s", haptics->LastError());
        break;
    default: break;
    }
}

// The tick is handed to the interface thread and not waited for; it carries only `mixed`.
void PracticeFlight::PulseTouch(bool mixed) {
    const Engine::Platform& platform = Engine::Platform::Current();
    if (platform.haptics == nullptr || platform.uiThread == nullptr) return;
    platform.uiThread->Post(&Engine::RunTick, platform.haptics, mixed ? 1u : 0u);
}

} // namespace Mavowing::Flight
