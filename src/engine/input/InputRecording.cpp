/*
 * Writes a run's key changes to a text file and feeds them back into Input later. StartRecording
 * writes the header, then Record appends the key events of the frame it is given until Close. In
 * the other direction Load parses and checks the whole file into `events`, and Play walks that
 * list with the cursor `next`, injecting what belongs to the frame asked for. The cursor only
 * moves forward, so playback rests on Load having refused files whose frames go backwards.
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
    // A recording still open is finished first; otherwise its handle would be lost when `file` is
    // overwritten.
    Close();
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write the input record " + path + ": " + std::strerror(errno);
        return false;
    }
    seed = runSeed;
    stepHz = hz;
    // 17 significant digits bring a double back unchanged, so the replay steps at exactly the
    // recorded rate. Load accepts only 1 to 1000 here.
    std::fprintf(file, "mavowing-input %d\nseed %llu\nstep %.17g\n", Version, static_cast<unsigned long long>(seed), hz);
    return true;
}

void InputRecording::Record(long frame, const Input& input) {
    if (file == nullptr) return;
    // Every key change of the frame in the order it came, with where in the frame it came: a slow
    // frame may hold a whole double tap.
    for (const InputEvent& e : input.Events()) {
        if ((e.type != InputEventType::KeyDown && e.type != InputEventType::KeyUp) || e.repeat) continue;
        // The key is stored as its number in the Key enum: A going down halfway through frame 12
        // gives "key 12 1 down 0.500". Inserting or reordering enum entries therefore changes what
        // existing files mean.
        std::fprintf(file, "key %ld %d %s %.3f\n", frame, static_cast<int>(e.key),
                     e.type == InputEventType::KeyDown ? "down" : "up", static_cast<double>(input.Share(e)));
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
    auto refuse = [&](int line, const std::string& why) {
        events.clear();
        error = "the replay " + path + " is not usable (line " + std::to_string(line) + "): " + why;
        return false;
    };
    std::string text;
    int line = 0;
    bool haveSeed = false;
    bool haveStep = false;
    int version = 0;
    while (std::getline(in, text)) {
        ++line;
        // Blank lines are skipped but still counted, so the format line has to be the very first
        // one.
        if (text.empty()) continue;
        std::istringstream words(text);
        std::string word;
        words >> word;
        if (line == 1) {
            version = 0;
            if (word != "mavowing-input" || !(words >> version)) return refuse(line, "not an input record");
            if (version != Version && version != 1)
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
            // Equal frames pass, since one frame may hold several key changes.
            if (frame < 0 || frame > MaxFrames || frame < lastFrame) return refuse(line, "frames out of order");
            if (code <= 0 || code >= static_cast<int>(Key::Count)) return refuse(line, "an unknown key");
            if (state != "down" && state != "up") return refuse(line, "a key neither down nor up");
            // Format 1 kept only the frame: its keys count as coming at the frame's end.
            float share = 1.0f;
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too.
            if (version >= 2 && (!(words >> share) || !(share >= 0.0f && share <= 1.0f)))
                return refuse(line, "a key without its place in the frame");
            events.push_back({frame, static_cast<Key>(code), state == "down", share});
            lastFrame = frame;
        } else {
            return refuse(line, "an unknown line '" + word + "'");
        }
        std::string rest;
        if (words >> rest) return refuse(line, "unexpected text after the values");
    }
    if (line == 0) return refuse(1, "the file is empty");
    if (!haveSeed || !haveStep) return refuse(line, "the seed or the fixed step is missing");
    // Set only once the whole file has passed, so Play does nothing after a refused load.
    playing = true;
    return true;
}

void InputRecording::Play(long frame, Input& input) {
    if (!playing) return;
    while (next < events.size() && events[next].frame < frame) ++next; // frames skipped
    // With events at frames 3, 3 and 5, Play(3) injects two, Play(4) none and Play(5) the last.
    while (next < events.size() && events[next].frame == frame) {
        input.InjectKeyAt(events[next].key, events[next].down, events[next].share);
        ++next;
    }
}

} // namespace Mavowing::Engine
