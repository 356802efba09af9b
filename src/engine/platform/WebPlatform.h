#pragma once
// The browser's platform services. Links and quit are the desktop's (SDL serves them on the page
// too); the rest are the page's own (the clipboard: WebClipboard.h):
//
//   haptics     navigator.vibrate where the browser has it (NoVibrator where it has not); ticks are
//               short pulses
//   first frame logs "Platform: first frame rendered" once and tells the page, which takes its own
//               loading card away (window.mavowingPage.firstFrame)
//   visibility  the page being hidden is the application going to the background: a flying run
//               pauses, the sound stops, and both come back when the page shows again
//
// Built only for the browser (the desktop compiles this to nothing).

#include <functional>

#include "engine/platform/DesktopPlatform.h"
#include "engine/platform/WebClipboard.h"

namespace Mavowing::Engine {

class WebHaptics : public Haptics {
public:
    static constexpr int TickMilliseconds = 8;
    static constexpr int MixedTickMilliseconds = 15;
    PulseResult Pulse(int milliseconds, int strength) override;
    void Tick(bool mixed) override;
};

class WebFirstFrame : public FirstFrameNotice {
protected:
    void Send() override;
};

class WebPlatform {
public:
    explicit WebPlatform(LaunchArguments args);
    WebPlatform(int argc, const char* const* argv) : WebPlatform(LaunchArguments::FromMain(argc, argv)) {}
    ~WebPlatform();
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    Platform View() {
        return {&clipboard, &links, &quit, &arguments, &deepLinks, &haptics, &firstFrame};
    }
    // Calls `changed(hidden)` whenever the page is hidden or shown again.
    void WatchVisibility(std::function<void(bool hidden)> changed);

    WebClipboard clipboard;
    DesktopUrlOpener links;
    DesktopQuit quit;
    LaunchArguments arguments;
    DeepLinks deepLinks;
    WebHaptics haptics;
    WebFirstFrame firstFrame;

private:
    std::function<void(bool)> visibility;
};

} // namespace Mavowing::Engine
