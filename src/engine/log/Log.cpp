/*
 * Formats each line into a stack buffer, hands it to the current sink and then, if a Capture is
 * alive, appends a copy to the captured list. The sink pointer is atomic and the list has its own
 * mutex, so threads can log while another swaps the sink or reads the lines.
 */
#include "engine/log/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Mavowing::Engine::Log {
namespace {

void StandardSink(Level level, const char* line) {
    std::FILE* out = level == Level::Warning ? stderr : stdout;
    std::fprintf(out, "%s%s\n", level == Level::Warning ? "WARN: " : "", line);
    std::fflush(out);
}

std::atomic<Sink> currentSink{&StandardSink};

std::mutex captureMutex;
std::vector<Capture::Line>* captured = nullptr; // guarded by captureMutex
int captureDepth = 0;                           // guarded by captureMutex

} // namespace

void Write(Level level, const char* format, va_list args) {
    char line[MaxLine];
    std::vsnprintf(line, sizeof line, format, args);
    // The sink runs before captureMutex is taken, so a slow sink does not hold up the readers of a
    // Capture.
    currentSink.load()(level, line);
    std::lock_guard lock(captureMutex);
    if (captured) captured->push_back({level, line});
}

void Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(Level::Info, format, args);
    va_end(args);
}

void Warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(Level::Warning, format, args);
    va_end(args);
}

Sink SetSink(Sink sink) { return currentSink.exchange(sink ? sink : &StandardSink); }

Capture::Capture() {
    std::lock_guard lock(captureMutex);
    // Nested captures share one list: an inner one also sees the lines collected before it, and
    // its Clear empties the outer one's too. The last to go frees the list.
    if (captureDepth++ == 0) captured = new std::vector<Line>();
}

Capture::~Capture() {
    std::lock_guard lock(captureMutex);
    if (--captureDepth == 0) {
        delete captured;
        captured = nullptr;
    }
}

std::vector<Capture::Line> Capture::Lines() const {
    std::lock_guard lock(captureMutex);
    return *captured;
}

bool Capture::Contains(const std::string& fragment) const { return Count(fragment) > 0; }

int Capture::Count(const std::string& fragment) const {
    std::lock_guard lock(captureMutex);
    int n = 0;
    for (const Line& l : *captured) n += l.text.find(fragment) != std::string::npos;
    return n;
}

void Capture::Clear() {
    std::lock_guard lock(captureMutex);
    captured->clear();
}

} // namespace Mavowing::Engine::Log
