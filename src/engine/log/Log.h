#pragma once
// Info and warning lines of the game and the room service.
//
// Lines go to a sink: by default standard output (info) and standard error (warnings); the
// desktop and Android app installs a sink that forwards to SDL's log (stdout / logcat).
// Tests capture the lines with Log::Capture. Formatting uses a fixed buffer, so logging never
// allocates; a line longer than MaxLine bytes is cut.

#include <cstdarg>
#include <string>
#include <vector>

namespace Mavowing::Engine::Log {

enum class Level { Info, Warning };

constexpr int MaxLine = 1024; // bytes of one formatted line, terminator included

// Receives each finished line. Must be thread-safe: the network workers log too.
using Sink = void (*)(Level level, const char* line);

void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Write(Level level, const char* format, va_list args);

// Replaces the output sink; nullptr restores the standard-stream sink. Returns the previous one.
Sink SetSink(Sink sink);

// Collects every line written while it lives (in addition to the sink), for tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    struct Line {
        Level level;
        std::string text;
    };
    std::vector<Line> Lines() const;
    bool Contains(const std::string& fragment) const; // any line holds the fragment
    int Count(const std::string& fragment) const;     // lines holding the fragment
    void Clear();
};

} // namespace Mavowing::Engine::Log
