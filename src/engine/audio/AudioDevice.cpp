/*
 * Owns a fixed pool of voices and either backs them with an OpenAL output or simulates their
 * progress. The constructor ties each voice to the device and its slot before it tries the output,
 * so a failed open still leaves a complete silent pool. A voice has the same index in the pool and
 * in the output. PauseAll records how it paused, whole output or voice by voice, and ResumeAll
 * undoes exactly that.
 */
#include "engine/audio/AudioDevice.h"

#include "engine/audio/OpenALOutput.h"
#include "engine/log/Log.h"

#include <algorithm>
#include <cmath>

namespace Mavowing::Engine {

AudioDevice::AudioDevice(const AudioDeviceOptions& options) {
    capacity = std::max(options.voiceCapacity, 1);
    pauseWholeOutput = options.pauseWholeOutput;
    // Plain new is used because the AudioSource constructor is private and open only to this class
    // as a friend; std::make_unique could not call it.
    sources.reset(new AudioSource[size_t(capacity)]);
    for (int i = 0; i < capacity; ++i) {
        sources[i].device = this;
        sources[i].index = i;
    }
    if (options.silent) return;
    std::string reason;
    output = OpenALOutput::Open(options.deviceName, capacity, reason);
    if (!output) {
        Log::Warn("Audio: %s; the game runs without sound", reason.c_str());
        return;
    }
    outputName = output->Name();
    Log::Info("Audio: playing on \"%s\" with %d voices", outputName.c_str(), capacity);
}

AudioDevice::~AudioDevice() = default;

AudioSource* AudioDevice::AddSource() {
    if (used >= capacity) {
        Log::Warn("Audio: all %d voices are in use; a sound will not be heard", capacity);
        return nullptr;
    }
    return &sources[used++];
}

void AudioDevice::PauseAll() {
    if (pausedAll) return;
    pausedAll = true;
    if (!output) return; // the silent path simply stops advancing
    // PauseDevice returns false when the output lacks that ability, and the voices are then held
    // one by one.
    pausedWhole = pauseWholeOutput && output->PauseDevice();
    if (pausedWhole) return;
    for (int i = 0; i < used; ++i) {
        AudioSource& s = sources[i];
        // Both states are checked: a clip that ran out on the output leaves the voice's own state
        // at Playing, and such a voice must not be marked as held.
        if (s.state == AudioSource::State::Playing && output->State(i) == OpenALOutput::VoiceState::Playing) {
            output->Pause(i);
            s.heldByDevice = true;
        }
    }
}

void AudioDevice::ResumeAll() {
    if (!pausedAll) return;
    pausedAll = false;
    if (!output) return;
    if (pausedWhole) {
        pausedWhole = false;
        output->ResumeDevice();
        return;
    }
    for (int i = 0; i < used; ++i) {
        AudioSource& s = sources[i];
        if (!s.heldByDevice) continue;
        s.heldByDevice = false;
        output->Resume(i);
    }
}

void AudioDevice::Update(double seconds) {
    // Written as a negated comparison so that a NaN time is rejected along with zero and negative
    // ones.
    if (output || pausedAll || !(seconds > 0)) return;
    for (int i = 0; i < used; ++i) {
        AudioSource& s = sources[i];
        if (s.state != AudioSource::State::Playing) continue;
        const double length = s.clip ? s.clip->Length() : 0.0;
        s.position += seconds * s.pitch;
        if (s.position < length) continue;
        if (s.loop && length > 0) {
            // The overshoot is kept so loops do not drift: a 2 s clip at 1.9 s advanced by 0.25 s
            // reaches 2.15 s and wraps to 0.15 s. fmod also copes with a step longer than the
            // clip.
            s.position = std::fmod(s.position, length);
        } else {
            s.state = AudioSource::State::Stopped;
            s.position = 0;
        }
    }
}

void AudioDevice::SetMasterVolume(float volume) {
    // std::clamp would let NaN through, so non-finite values are turned into silence first.
    masterVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    if (output) output->SetListenerGain(masterVolume);
}

bool AudioDevice::Preload(const AudioClip& clip) {
    if (!clip.Valid()) {
        WarnBadClip(clip);
        return false;
    }
    return output ? output->Upload(clip) : true;
}

void AudioDevice::Forget(const AudioClip& clip) {
    for (int i = 0; i < capacity; ++i) {
        AudioSource& s = sources[i];
        if (s.clip != &clip) continue;
        s.Stop();
        // Without this, SetClip would see an equal pointer if a new clip landed at the same
        // address, return early and never bind it.
        s.clip = nullptr;
    }
    if (output) output->Forget(clip);
}

void AudioDevice::WarnBadClip(const AudioClip& clip) {
    if (warnedBadClip) return;
    warnedBadClip = true;
    Log::Warn("Audio: clip \"%s\" cannot be played (%zu samples, %d Hz, %d channels)", clip.name.c_str(),
              clip.samples.size(), clip.sampleRate, clip.channels);
}

} // namespace Mavowing::Engine
