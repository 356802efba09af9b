#pragma once
// Forwards the engine's log lines to SDL's log (stdout on the desktop, logcat on Android).

namespace Mavowing::Engine {

// Installs the sink (Log::SetSink); safe to call more than once.
void InstallSdlLogSink();

} // namespace Mavowing::Engine
