/*
 * Writes a run's key changes to a text file as they happen, and reads such a file back to feed the
 * same changes into Input. Recording goes StartRecording, one Record per frame, then Close. A
 * replay is parsed whole by Load into events, which Play then walks with the cursor next. seed and
 * stepHz serve both directions: StartRecording takes them from its caller, Load from the file.
 */
#include "engine/input/InputRecording.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/input/Input.h"

namespace Mavowing::Engine {

InputRecording::~InputRecording() { Close(); }

bool InputRecording::StartRecording(const std::string& path, std::uint64_t runSeed, double hz, std::string& error) {
    Close();
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write the input record " + path + ": " + std::strerror(errno);
        return false;
    }
    seed = runSeed;
    stepHz = hz;
    // 17 significant digits bring a double back exactly, so the replay gets the very step the run
    // used.
    std::fprintf(file, "mavowing-input %d\nseed %llu\nstep %.17g\n", Version, static_cast<unsigned long long>(seed), hz);
    return true;
}

// Call it once the frame's input is in and before the next BeginFrame, which clears the pressed
// and released flags read here. The loop starts at 1 to pass over Key::None.
void InputRecording::Record(long frame, const Input& input) {
    if (file == nullptr) return;
    for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
        const Key key = static_cast<Key>(k);
        const bool pressed = input.GetKeyDown(key);
        const bool released = input.GetKeyUp(key);
        if (!pressed && !released) continue;
        // Both in one frame: the order follows where the key ended up.
        const bool held = input.GetKey(key);
        // A key held at the end was let go and pressed again, so "up" is written before "down"; a
        // quick tap ends up not held and gives "down", then "up".
        if (pressed && released) {
            std::fprintf(file, "key %ld %d %s\nkey %ld %d %s\n", frame, k, held ? "up" : "down", frame, k, held ? "down" : "up");
        } else {
            std::fprintf(file, "key %ld %d %s\n", frame, k, pressed ? "down" : "up");
        }
    }
}

void InputRecording::Close() {
    if (file == nullptr) return;
    std::fclose(file);
    file = nullptr;
}

bool InputRecording::Load(const std::string& path, std::string& error) {
    events.clear();
    playing = false;
    next = 0;
    lastFrame = -1;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the replay " + path;
        return false;
    }
    // Drops the events read so far, so a refused file leaves no partial replay; playing is still
    // false from the top of Load.
    auto refuse = [&](int line, const std::string& why) {
        events.clear();
        error = "the replay " + path + " is not usable (line " + std::to_string(line) + "): " + why;
        return false;
    };
    std::string text;
    int line = 0;
    bool haveSeed = false;
    bool haveStep = false;
    while (std::getline(in, text)) {
        ++line;
        if (text.empty()) continue;
        std::istringstream words(text);
        std::string word;
        words >> word;
        if (line == 1) {
            int version = 0;
            if (word != "mavowing-input" || !(words >> version)) return refuse(line, "not an input record");
            if (version != Version)
                return refuse(line, "written by format " + std::to_string(version) + ", this game reads " + std::to_string(Version));
            continue;
        }
        if (word == "seed") {
            unsigned long long s = 0;
            if (!(words >> s)) return refuse(line, "a bad seed");
            seed = s;
            haveSeed = true;
        } else if (word == "step") {
            double hz = 0.0;
            if (!(words >> hz) || !std::isfinite(hz) || hz < 1.0 || hz > 1000.0) return refuse(line, "a bad fixed step");
            stepHz = hz;
            haveStep = true;
        } else if (word == "key") {
            long frame = -1;
            int code = 0;
            std::string state;
            if (!(words >> frame >> code >> state)) return refuse(line, "a bad key line");
            // Equal frames are fine, since several keys can change in one frame. A smaller one is
            // refused because Play's cursor only moves forward.
            if (frame < 0 || frame > MaxFrames || frame < lastFrame) return refuse(line, "frames out of order");
            if (code <= 0 || code >= static_cast<int>(Key::Count)) return refuse(line, "an unknown key");
            if (state != "down" && state != "up") return refuse(line, "a key neither down nor up");
            events.push_back({frame, static_cast<Key>(code), state == "down"});
            lastFrame = frame;
        } else {
            return refuse(line, "an unknown line '" + word + "'");
        }
        // Anything left over on the line refuses the file: "seed 7 8" fails on the 8.
        std::string rest;
        if (words >> rest) return refuse(line, "unexpected text after the values");
    }
    if (line == 0) return refuse(1, "the file is empty");
    if (!haveSeed || !haveStep) return refuse(line, "the seed or the fixed step is missing");
    playing = true;
    return true;
}

void InputRecording::Play(long frame, Input& input) {
    if (!playing) return;
    while (next < events.size() && events[next].frame < frame) ++next; // frames skipped
    // Events of one frame go in file order, which keeps an up/down pair as recorded. A second call
    // for the same frame injects nothing, as the cursor has already passed them.
    while (next < events.size() && events[next].frame == frame) {
        input.InjectKey(events[next].key, events[next].down);
        ++next;
    }
}

} // namespace Mavowing::Engine
