#pragma once
// Harnesses feed millions of damaged inputs; the warnings they cause would drown libFuzzer's own
// output, so a harness silences the log once at start-up.

#include "engine/log/Log.h"

namespace Mavowing::Fuzz {

inline void QuietLog() {
    static const bool done = [] {
        Engine::Log::SetSink([](Engine::Log::Level, const char*) {});
        return true;
    }();
    (void)done;
}

} // namespace Mavowing::Fuzz
