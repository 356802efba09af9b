#pragma once
// The OpenAL side of the audio device: one context on one output, a fixed set of sources (the
// voices) and the uploaded clips. Voices are addressed by their index in the pool. Used only by
// AudioDevice and AudioSource.

#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <AL/alc.h>

namespace Mavowing::Engine {

class OpenALOutput {
public:
    enum class VoiceState { Stopped, Playing, Paused };

    // Opens `deviceName` ("" for the default) with `voices` sources; nullptr with the reason filled
    // in when that fails. Everything opened so far is released again.
    static std::unique_ptr<OpenALOutput> Open(const std::string& deviceName, int voices, std::string& reason);
    ~OpenALOutput();
    OpenALOutput(const OpenALOutput&) = delete;
    OpenALOutput& operator=(const OpenALOutput&) = delete;

    const std::string& Name() const { return name; }

    // Stops the voice and gives it the clip (uploaded on first use), or none. False when the
    // upload failed; the voice then has no clip.
    bool Bind(int voice, const AudioClip* clip);
    void SetGain(int voice, float gain);
    void SetPitch(int voice, float pitch);
    void SetPan(int voice, float pan);
    void SetLoop(int voice, bool loop);

    void Play(int voice); // from the start
    void Stop(int voice);
    void Pause(int voice);
    void Resume(int voice); // a paused voice carries on
    VoiceState State(int voice) const;
    double Offset(int voice) const; // seconds into the clip

    // Pauses the whole output; false when the output cannot do that (pause voice by voice instead).
    bool PauseDevice();
    void ResumeDevice();
    void SetListenerGain(float gain);

    bool Upload(const AudioClip& clip);
    void Forget(const AudioClip& clip);

private:
    OpenALOutput() = default;
    void MakeCurrent() const;
    struct Uploaded {
        const AudioClip* clip;  // the clip as registered
        const int16_t* data;    // its samples when uploaded, to notice a changed clip
        size_t size;            // samples when uploaded
        int rate, channels;     // format when uploaded
        unsigned buffer;        // the AL buffer
    };
    Uploaded* Find(const AudioClip& clip);
    void Detach(unsigned buffer); // stops and clears every voice holding the buffer

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<unsigned> sources;       // one AL source per voice
    std::vector<unsigned> voiceBuffer;   // buffer attached to each voice, 0 for none
    std::vector<int> voiceChannels;      // channels of each voice's clip (pan differs for stereo)
    std::vector<float> voicePan;         // last pan asked of each voice
    std::vector<Uploaded> uploads;       // every uploaded clip, searched linearly (tens of clips)
    bool stereoAngles = false;           // AL_EXT_STEREO_ANGLES: stereo clips can be panned
    void (*pauseDevice)(ALCdevice*) = nullptr;  // ALC_SOFT_pause_device, when present
    void (*resumeDevice)(ALCdevice*) = nullptr;
    std::string name;                    // the output's name as the driver reports it
};

} // namespace Mavowing::Engine
