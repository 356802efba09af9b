#pragma once
// One voice: a clip with volume, pitch, stereo pan and looping, played, stopped, paused and
// resumed by the game. Voices belong to an AudioDevice, which makes them all at creation; the
// game keeps the pointers it was handed and reuses the voices for the life of the device.
//
// Pan places the sound between the left (-1) and right (+1) speakers; there is no positional
// audio. On the silent path (no output device, tests, headless runs) a voice keeps the same state
// and its playback position advances with AudioDevice::Update, so game logic behaves the same.

#include "engine/audio/AudioClip.h"

#include <cstdint>

namespace Mavowing::Engine {

class AudioDevice;

class AudioSource {
public:
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // The clip to play; nullptr for none. The clip must outlive its use by the voice (clips live
    // in the assets registry for the whole run). Changing the clip stops the voice.
    void SetClip(const AudioClip* clip);
    const AudioClip* Clip() const { return clip; }

    void SetVolume(float volume); // clamped to [0, 1]; not a number gives 0
    float Volume() const { return volume; }
    void SetPitch(float pitch); // playback speed, clamped to [0.01, 100]; not a number gives 1
    float Pitch() const { return pitch; }
    void SetPan(float pan); // -1 left .. 0 centre .. +1 right, clamped; not a number gives 0
    float Pan() const { return pan; }
    void SetLoop(bool loop);
    bool Loop() const { return loop; }

    // Plays the clip from its start, cutting off whatever the voice was playing. Does nothing
    // (the voice stays stopped) without a playable clip.
    void Play();
    void Stop();
    void Pause();  // only a playing voice pauses
    void Resume(); // only a paused voice resumes, from where it paused

    // True from Play until the clip ends (never for a looping clip), Stop or Pause. A whole-device
    // pause (application in the background) does not change it.
    bool IsPlaying() const;
    bool IsPaused() const;
    // Seconds into the clip (wrapped for a looping clip); 0 when stopped.
    double Time() const;
    // Times Play started the clip, for tests of who played what.
    uint32_t PlayCount() const { return playCount; }
    int Index() const { return index; } // place in the device's pool

private:
    friend class AudioDevice;
    AudioSource() = default;

    enum class State : uint8_t { Stopped, Playing, Paused };

    AudioDevice* device = nullptr; // owner, set when the pool is made
    int index = 0;                 // place in the pool and in the output's voices
    const AudioClip* clip = nullptr;
    float volume = 1;              // [0, 1]
    float pitch = 1;               // [0.01, 100]
    float pan = 0;                 // [-1, 1]
    bool loop = false;
    State state = State::Stopped;  // what the game last asked for
    bool heldByDevice = false;     // paused on the output by a whole-device pause, not by the game
    double position = 0;           // silent path: seconds into the clip
    uint32_t playCount = 0;        // Play calls that started the clip
};

} // namespace Mavowing::Engine
