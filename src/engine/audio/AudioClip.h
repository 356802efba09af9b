#pragma once
// A sound clip: interleaved 16-bit PCM frames at a sample rate, one or two channels.
//
// Clips are made once (the art generators render them at start-up, the assets registry keeps them
// by name) and never change after they are first played: the audio device uploads a clip to its
// output buffer the first time a voice plays it and reuses that upload afterwards.

#include <cstdint>
#include <string>
#include <vector>

namespace Mavowing::Engine {

struct AudioClip {
    std::string name;             // asset name, e.g. "LockBell"; may be empty
    std::vector<int16_t> samples; // interleaved PCM, channels samples per frame
    int sampleRate = 44100;       // frames per second, > 0
    int channels = 1;             // 1 (mono) or 2 (stereo, left first)

    // Frames held (samples per channel).
    int64_t FrameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    // Length in seconds; 0 for an empty or malformed clip.
    double Length() const { return sampleRate > 0 ? double(FrameCount()) / sampleRate : 0.0; }
    // True when the clip can be played: a known channel count, a positive rate, whole frames.
    bool Valid() const {
        return (channels == 1 || channels == 2) && sampleRate > 0 && !samples.empty() &&
               samples.size() % size_t(channels) == 0;
    }
};

} // namespace Mavowing::Engine
