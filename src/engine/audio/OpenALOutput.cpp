#include "engine/audio/OpenALOutput.h"

#include "engine/log/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#if __has_include(<AL/alext.h>)
#include <AL/alext.h>
#endif
#ifndef ALC_HRTF_SOFT
#define ALC_HRTF_SOFT 0x1992 // the HRTF extension's context attribute, for headers that omit it
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#if defined(__linux__) && !defined(__ANDROID__)
#include <dlfcn.h>
#endif

namespace Mavowing::Engine {

namespace {

constexpr float HalfPi = 1.57079632679489662f;

// AL_EXT_STEREO_ANGLES: angles of the left and right channels, counter-clockwise from straight
// ahead in radians (the default pair is +30° and -30°).
#ifndef AL_STEREO_ANGLES
#define AL_STEREO_ANGLES 0x1030
#endif

// The channel angles of a stereo clip panned by `pan`: both channels swing toward the side, so a
// full pan puts the whole clip in one speaker.
void StereoAngles(float pan, float angles[2]) {
    const float side = HalfPi / 3.0f; // 30°
    if (pan >= 0) {
        angles[0] = side - pan * (HalfPi + side);
        angles[1] = -side - pan * (HalfPi - side);
    } else {
        angles[0] = side - pan * (HalfPi - side);
        angles[1] = -side - pan * (HalfPi + side);
    }
}

#if defined(__linux__) && !defined(__ANDROID__)
// ALSA's library reports every failed lookup of a sound card on stderr; the output's own warning
// says all that matters. The handler is installed in the same library instance that OpenAL loads.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

// Keeps the sound libraries' own chatter (ALSA's card lookups, OpenAL's errors while it probes the
// outputs) out of the game's output. A player who wants it sets ALSOFT_LOGLEVEL themselves.
void QuietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0); // read by OpenAL on its first call, which is still to come
#if defined(__linux__) && !defined(__ANDROID__)
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (alsa == nullptr) return; // no ALSA: nothing to quieten
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaMessage);
        // The library stays loaded for the life of the process, so the handler stays in place.
#endif
    });
}

} // namespace

std::unique_ptr<OpenALOutput> OpenALOutput::Open(const std::string& deviceName, int voices, std::string& reason) {
    QuietSoundLibraries();
    std::unique_ptr<OpenALOutput> out(new OpenALOutput());
    out->device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
    if (!out->device) {
        reason = deviceName.empty() ? "no default output device" : "no output device \"" + deviceName + "\"";
        return nullptr;
    }
    // Panning must be the same on every machine: no head-related filtering even on headphones.
    ALCint attributes[8] = {0};
    int n = 0;
    if (alcIsExtensionPresent(out->device, "ALC_SOFT_HRTF")) {
        attributes[n++] = ALC_HRTF_SOFT;
        attributes[n++] = ALC_FALSE;
    }
    if (voices > 200) {
        attributes[n++] = ALC_MONO_SOURCES;
        attributes[n++] = voices;
    }
    attributes[n] = 0;
    out->context = alcCreateContext(out->device, attributes);
    if (!out->context || !alcMakeContextCurrent(out->context)) {
        reason = "the output device refused a context";
        return nullptr; // the destructor closes the device
    }
    alGetError();
    out->sources.assign(size_t(voices), 0);
    alGenSources(voices, out->sources.data());
    if (alGetError() != AL_NO_ERROR) {
        out->sources.clear();
        reason = "the output cannot make " + std::to_string(voices) + " voices";
        return nullptr;
    }
    out->voiceBuffer.assign(size_t(voices), 0);
    out->voiceChannels.assign(size_t(voices), 1);
    out->voicePan.assign(size_t(voices), 0.0f);
    out->uploads.reserve(64);
    out->stereoAngles = alIsExtensionPresent("AL_EXT_STEREO_ANGLES");
    if (alcIsExtensionPresent(out->device, "ALC_SOFT_pause_device")) {
        out->pauseDevice = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(out->device, "alcDevicePauseSOFT"));
        out->resumeDevice = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(out->device, "alcDeviceResumeSOFT"));
        if (!out->pauseDevice || !out->resumeDevice) out->pauseDevice = out->resumeDevice = nullptr;
    }
    const ALCchar* actual = alcGetString(out->device, ALC_DEVICE_SPECIFIER);
    out->name = actual ? actual : "";
    // Voices are two-dimensional: placed relative to the listener on a unit circle, never
    // attenuated by distance.
    for (ALuint s : out->sources) {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, -1.0f);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    }
    alDopplerFactor(0.0f);
    return out;
}

OpenALOutput::~OpenALOutput() {
    if (context) {
        MakeCurrent();
        if (!sources.empty()) {
            alSourceStopv(ALsizei(sources.size()), sources.data());
            for (ALuint s : sources) alSourcei(s, AL_BUFFER, 0);
            alDeleteSources(ALsizei(sources.size()), sources.data());
        }
        for (const Uploaded& u : uploads) alDeleteBuffers(1, &u.buffer);
        if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
}

void OpenALOutput::MakeCurrent() const {
    // Several devices may be open (tests); AL calls go to the current context.
    if (alcGetCurrentContext() != context) alcMakeContextCurrent(context);
}

OpenALOutput::Uploaded* OpenALOutput::Find(const AudioClip& clip) {
    for (Uploaded& u : uploads)
        if (u.clip == &clip) return &u;
    return nullptr;
}

void OpenALOutput::Detach(unsigned buffer) {
    for (size_t v = 0; v < sources.size(); ++v) {
        if (voiceBuffer[v] != buffer) continue;
        alSourceStop(sources[v]);
        alSourcei(sources[v], AL_BUFFER, 0);
        voiceBuffer[v] = 0;
    }
}

bool OpenALOutput::Upload(const AudioClip& clip) {
    if (!clip.Valid()) return false;
    MakeCurrent();
    Uploaded* u = Find(clip);
    if (u && u->data == clip.samples.data() && u->size == clip.samples.size() && u->rate == clip.sampleRate &&
        u->channels == clip.channels)
        return true;
    alGetError();
    ALuint buffer = 0;
    if (u) {
        // The clip changed since it was uploaded: refill its buffer (no voice may hold it meanwhile).
        buffer = u->buffer;
        Detach(buffer);
    } else {
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            Log::Warn("Audio: no room for clip \"%s\"", clip.name.c_str());
            return false;
        }
    }
    alBufferData(buffer, clip.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, clip.samples.data(),
                 ALsizei(clip.samples.size() * sizeof(int16_t)), clip.sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        Log::Warn("Audio: could not upload clip \"%s\" (%d Hz, %d channels)", clip.name.c_str(), clip.sampleRate,
                  clip.channels);
        alDeleteBuffers(1, &buffer);
        if (u) uploads.erase(uploads.begin() + (u - uploads.data()));
        return false;
    }
    if (!u) {
        uploads.push_back({});
        u = &uploads.back();
    }
    *u = {&clip, clip.samples.data(), clip.samples.size(), clip.sampleRate, clip.channels, buffer};
    return true;
}

void OpenALOutput::Forget(const AudioClip& clip) {
    MakeCurrent();
    Uploaded* u = Find(clip);
    if (!u) return;
    Detach(u->buffer);
    alDeleteBuffers(1, &u->buffer);
    uploads.erase(uploads.begin() + (u - uploads.data()));
}

bool OpenALOutput::Bind(int voice, const AudioClip* clip) {
    MakeCurrent();
    const ALuint s = sources[size_t(voice)];
    alSourceStop(s);
    ALuint buffer = 0;
    int channels = 1;
    bool ok = true;
    if (clip) {
        ok = Upload(*clip);
        if (ok) {
            buffer = Find(*clip)->buffer;
            channels = clip->channels;
        }
    }
    if (voiceBuffer[size_t(voice)] != buffer) alSourcei(s, AL_BUFFER, ALint(buffer));
    voiceBuffer[size_t(voice)] = buffer;
    if (voiceChannels[size_t(voice)] != channels) {
        voiceChannels[size_t(voice)] = channels;
        SetPan(voice, voicePan[size_t(voice)]);
    }
    return ok;
}

void OpenALOutput::SetGain(int voice, float gain) {
    MakeCurrent();
    alSourcef(sources[size_t(voice)], AL_GAIN, gain);
}

void OpenALOutput::SetPitch(int voice, float pitch) {
    MakeCurrent();
    alSourcef(sources[size_t(voice)], AL_PITCH, pitch);
}

void OpenALOutput::SetPan(int voice, float pan) {
    MakeCurrent();
    voicePan[size_t(voice)] = pan;
    const ALuint s = sources[size_t(voice)];
    // A mono clip sits on the unit circle around the listener, pan 0 straight ahead. OpenAL's
    // stereo output balances a source at angle a off centre like an equal-power pan of
    // sin(1.5·a), fully in one speaker from 60° on; placing the voice at two thirds of asin(pan)
    // therefore gives the equal-power balance the synthesis toolkit uses: left cos, right sin of
    // (pan + 1)·45°.
    const float angle = std::asin(pan) * (2.0f / 3.0f);
    alSource3f(s, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
    if (stereoAngles) {
        float angles[2];
        StereoAngles(pan, angles);
        alSourcefv(s, AL_STEREO_ANGLES, angles);
    }
}

void OpenALOutput::SetLoop(int voice, bool loop) {
    MakeCurrent();
    alSourcei(sources[size_t(voice)], AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void OpenALOutput::Play(int voice) {
    MakeCurrent();
    const ALuint s = sources[size_t(voice)];
    alSourceRewind(s); // a paused voice would otherwise carry on from where it was
    alSourcePlay(s);
}

void OpenALOutput::Stop(int voice) {
    MakeCurrent();
    alSourceStop(sources[size_t(voice)]);
}

void OpenALOutput::Pause(int voice) {
    MakeCurrent();
    alSourcePause(sources[size_t(voice)]);
}

void OpenALOutput::Resume(int voice) {
    MakeCurrent();
    const ALuint s = sources[size_t(voice)];
    ALint state = AL_STOPPED;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(s);
}

OpenALOutput::VoiceState OpenALOutput::State(int voice) const {
    MakeCurrent();
    ALint state = AL_STOPPED;
    alGetSourcei(sources[size_t(voice)], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return VoiceState::Playing;
    if (state == AL_PAUSED) return VoiceState::Paused;
    return VoiceState::Stopped;
}

double OpenALOutput::Offset(int voice) const {
    MakeCurrent();
    ALfloat seconds = 0;
    alGetSourcef(sources[size_t(voice)], AL_SEC_OFFSET, &seconds);
    return seconds;
}

bool OpenALOutput::PauseDevice() {
    if (!pauseDevice) return false;
    pauseDevice(device);
    return true;
}

void OpenALOutput::ResumeDevice() {
    if (resumeDevice) resumeDevice(device);
}

void OpenALOutput::SetListenerGain(float gain) {
    MakeCurrent();
    alListenerf(AL_GAIN, gain);
}

} // namespace Mavowing::Engine
