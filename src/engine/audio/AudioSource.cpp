/*
 * Keeps what the game asked of a voice and mirrors it to the output when there is one. The stored
 * state alone is not the truth with a real output, because a clip that ends there does not report
 * back; IsPlaying and IsPaused therefore also ask the output. heldByDevice marks a voice the game
 * considers playing but the device has paused, and Play, Pause and Resume keep it right while the
 * application is in the background.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioDevice.h"
#include "engine/audio/OpenALOutput.h"

#include <algorithm>
#include <cmath>

namespace Mavowing::Engine {

void AudioSource::SetClip(const AudioClip* next) {
    // Setting the same clip again neither stops the voice nor uploads changed samples.
    if (next == clip) return;
    Stop();
    clip = next;
    if (OpenALOutput* out = device->output.get()) {
        const bool playable = clip && clip->Valid();
        // An unplayable clip is bound as nothing but stays in clip, so Play can report it. A
        // failed upload clears clip, and Play then just stays stopped.
        if (!out->Bind(index, playable ? clip : nullptr) && playable) clip = nullptr; // upload failed: warned
    }
}

void AudioSource::SetVolume(float v) {
    volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    if (OpenALOutput* out = device->output.get()) out->SetGain(index, volume);
}

void AudioSource::SetPitch(float p) {
    pitch = std::isfinite(p) ? std::clamp(p, 0.01f, 100.0f) : 1.0f;
    if (OpenALOutput* out = device->output.get()) out->SetPitch(index, pitch);
}

void AudioSource::SetPan(float p) {
    pan = std::isfinite(p) ? std::clamp(p, -1.0f, 1.0f) : 0.0f;
    if (OpenALOutput* out = device->output.get()) out->SetPan(index, pan);
}

void AudioSource::SetLoop(bool l) {
    loop = l;
    if (OpenALOutput* out = device->output.get()) out->SetLoop(index, loop);
}

void AudioSource::Play() {
    if (!clip || !clip->Valid()) {
        if (clip) device->WarnBadClip(*clip);
        Stop();
        return;
    }
    state = State::Playing;
    position = 0;
    heldByDevice = false;
    ++playCount;
    OpenALOutput* out = device->output.get();
    if (!out) return;
    out->Play(index);
    // With the whole output paused nothing more is needed: the voice is started and waits for the
    // device to resume.
    if (device->pausedAll && !device->pausedWhole) {
        // In the background with voice-by-voice pausing: start held, sound on ResumeAll.
        out->Pause(index);
        heldByDevice = true;
    }
}

void AudioSource::Stop() {
    state = State::Stopped;
    position = 0;
    heldByDevice = false;
    if (OpenALOutput* out = device->output.get()) out->Stop(index);
}

void AudioSource::Pause() {
    // IsPlaying also asks the output, so a clip that has already ended is not turned into a paused
    // voice.
    if (!IsPlaying()) return;
    state = State::Paused;
    OpenALOutput* out = device->output.get();
    if (!out) return;
    // Clearing the mark keeps ResumeAll from restarting a voice the game paused in the background.
    if (heldByDevice) heldByDevice = false; // already held on the output; now the game holds it
    else out->Pause(index);
}

void AudioSource::Resume() {
    if (state != State::Paused) return;
    OpenALOutput* out = device->output.get();
    if (out && out->State(index) != OpenALOutput::VoiceState::Paused) {
        state = State::Stopped; // the output lost it (a clip change elsewhere): nothing to resume
        return;
    }
    state = State::Playing;
    if (!out) return;
    if (device->pausedAll && !device->pausedWhole) heldByDevice = true; // stays held until ResumeAll
    else out->Resume(index);
}

bool AudioSource::IsPlaying() const {
    if (state != State::Playing) return false;
    const OpenALOutput* out = device->output.get();
    if (!out) return true;
    const OpenALOutput::VoiceState s = out->State(index);
    // A held voice is paused on the output yet still counts as playing, so game logic sees no
    // change during a device pause.
    return s == OpenALOutput::VoiceState::Playing || (heldByDevice && s == OpenALOutput::VoiceState::Paused);
}

bool AudioSource::IsPaused() const {
    if (state != State::Paused) return false;
    const OpenALOutput* out = device->output.get();
    return !out || out->State(index) == OpenALOutput::VoiceState::Paused;
}

double AudioSource::Time() const {
    if (state == State::Stopped) return 0;
    const OpenALOutput* out = device->output.get();
    // position advances only on the silent path; with an output it stays at 0, so the output's own
    // offset is read.
    return out ? out->Offset(index) : position;
}

} // namespace Mavowing::Engine
