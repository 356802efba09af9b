#pragma once
// A record of a run's key input, frame by frame, that can be played back exactly: the header
// names the version, the random seed and the fixed step the run used, then one line per key event
// with the frame it belongs to. Recording streams to the file as the run goes, so a run that ends
// abruptly still leaves everything up to its last frame. Playback injects each frame's events
// through Input's injection path, so the game reads them exactly as it read the live keys.
//
// The file is text:
//   mavowing-input 2
//   seed 7
//   step 60
//   key FRAME KEYCODE down|up SHARE
// SHARE (0..1) is where in its frame the key changed, so a double tap inside one slow frame plays
// back as it was flown. Files of format 1 (without SHARE) still play, each key at its frame's end.
// A file that does not parse, or that another version wrote, is refused with a message.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/input/InputEvent.h"

namespace Mavowing::Engine {

class Input;

class InputRecording {
public:
    static constexpr int Version = 2;          // the file format written (1 is still read)
    static constexpr long MaxFrames = 1L << 30; // frames beyond this are not a real run

    struct KeyEvent {
        long frame = 0;       // the frame the event belongs to, from 0
        Key key = Key::None;  // never None in a loaded file
        bool down = false;    // went down (true) or up
        float share = 1.0f;   // where in the frame, 0..1
    };

    InputRecording() = default;
    ~InputRecording();
    InputRecording(const InputRecording&) = delete;
    InputRecording& operator=(const InputRecording&) = delete;

    // Opens `path` for writing and writes the header. False with `error` set when it cannot.
    bool StartRecording(const std::string& path, std::uint64_t seed, double stepHz, std::string& error);
    // Writes this frame's key changes (what went down and up during it).
    void Record(long frame, const Input& input);
    void Close(); // finishes the file (also done on destruction)

    // Reads a recording. False with `error` set when the file is missing, malformed, or from
    // another version; the recording is then empty.
    bool Load(const std::string& path, std::string& error);
    // Injects the events of `frame` into `input`; frames must come in increasing order.
    void Play(long frame, Input& input);

    bool Recording() const { return file != nullptr; }
    bool Playing() const { return playing; }
    std::uint64_t seed = 0;           // the match seed of the recorded run
    double stepHz = 0.0;              // the fixed step of the recorded run, > 0
    std::vector<KeyEvent> events;     // loaded events, in frame order
    long lastFrame = -1;              // frame of the last loaded event, -1 when none

private:
    std::FILE* file = nullptr; // open while recording
    bool playing = false;      // loaded and being played
    std::size_t next = 0;      // next event to play
};

} // namespace Mavowing::Engine
