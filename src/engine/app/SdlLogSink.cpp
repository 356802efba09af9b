#include "engine/app/SdlLogSink.h"

#include <cstdio>

#include <SDL.h>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {

void ToSdl(Log::Level level, const char* line) {
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, level == Log::Level::Warning ? SDL_LOG_PRIORITY_WARN : SDL_LOG_PRIORITY_INFO,
                   "%s", line);
}

#if !defined(__ANDROID__)
// On the desktop SDL's log goes to standard output (warnings to standard error), one line each,
// flushed so that scripts watching for start-up markers see them at once.
void DesktopOutput(void*, int, SDL_LogPriority priority, const char* message) {
    std::FILE* out = priority >= SDL_LOG_PRIORITY_WARN ? stderr : stdout;
    std::fputs(message, out);
    std::fputc('\n', out);
    std::fflush(out);
}
#endif

} // namespace

void InstallSdlLogSink() {
#if !defined(__ANDROID__)
    SDL_LogSetOutputFunction(&DesktopOutput, nullptr);
#endif
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO);
    Log::SetSink(&ToSdl);
}

} // namespace Mavowing::Engine
