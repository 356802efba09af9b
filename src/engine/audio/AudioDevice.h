#pragma once
// The sound output and its pool of voices.
//
// The device opens the system's audio output through OpenAL. When no output can be opened (no
// sound card, a broken driver, a named device that is not there) it logs one warning and runs on
// the silent path: every voice keeps working as state (the game cannot tell), nothing is heard,
// nothing crashes. Tests and headless runs ask for the silent path directly.
//
// All voices are made when the device is created; AddSource hands them out, so nothing is created
// during play. Each clip is uploaded to the output the first time a voice takes it and reused from
// then on (Preload does it ahead of time). Everything runs on the main thread.

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"

#include <memory>
#include <string>

namespace Mavowing::Engine {

class OpenALOutput;

struct AudioDeviceOptions {
    bool silent = false;     // true: never open an output (tests, --headless)
    std::string deviceName;  // output to open; empty for the system default
    int voiceCapacity = 32;  // voices made at creation, >= 1
    bool pauseWholeOutput = true; // PauseAll pauses the output itself where it can; false holds
                                  // voice by voice, as on outputs that cannot pause
};

class AudioDevice {
public:
    explicit AudioDevice(const AudioDeviceOptions& options = {});
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // True when nothing is heard: silent by request or because no output could be opened.
    bool IsSilent() const { return output == nullptr; }
    // Name of the open output, "" on the silent path.
    const std::string& OutputName() const { return outputName; }

    // The next unused voice of the pool, or nullptr (with a warning) once all are handed out.
    AudioSource* AddSource();
    int SourceCount() const { return used; }
    int SourceCapacity() const { return capacity; }

    // The application goes to the background and comes back: every sound holds where it is and
    // carries on afterwards. Voices the game paused itself stay paused.
    void PauseAll();
    void ResumeAll();
    bool IsPausedAll() const { return pausedAll; }

    // Advances the silent path's voices by the real (unscaled) frame time, in seconds; the real
    // output plays on its own clock. Called once per frame.
    void Update(double seconds);

    void SetMasterVolume(float volume); // [0, 1], applies to every voice
    float MasterVolume() const { return masterVolume; }

    // Uploads a clip now rather than on the first play. False for an unplayable clip or a failed
    // upload; true on the silent path for any playable clip.
    bool Preload(const AudioClip& clip);
    // Stops every voice holding the clip, clears it from them and releases its upload: call before
    // a clip is destroyed or changed.
    void Forget(const AudioClip& clip);

private:
    friend class AudioSource;
    void WarnBadClip(const AudioClip& clip);

    std::unique_ptr<OpenALOutput> output;  // nullptr on the silent path
    std::unique_ptr<AudioSource[]> sources; // the pool, capacity voices, never reallocated
    int capacity = 0;                       // voices in the pool
    int used = 0;                           // voices handed out by AddSource
    bool pausedAll = false;                 // between PauseAll and ResumeAll
    bool pausedWhole = false;               // the output itself is paused (not voice by voice)
    bool pauseWholeOutput = true;           // from the options
    bool warnedBadClip = false;             // an unplayable clip has been reported once
    float masterVolume = 1;                 // [0, 1]
    std::string outputName;                 // "" on the silent path
};

} // namespace Mavowing::Engine
