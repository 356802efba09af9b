#pragma once
// The desktop's platform services, on SDL.
//
//   clipboard   SDL's clipboard (needs the video subsystem; without it, reads are empty and writes fail)
//   links       SDL_OpenURL, after the checks of UrlOpener
//   quit        the app's quit handler when one is set, else an SDL quit event
//   arguments   argv as given to main
//   deep links  the launch link is a "mavowing://" argument (`mavowing mavowing://room/123456/<key>`);
//               the desktop has no way to receive links while running
//   haptics     rumble on the first attached game controller that has it; nothing without one
//   first frame logs "Platform: first frame rendered" once
//   ui thread   a worker thread of its own for the haptic ticks (the desktop's window needs no
//               particular thread for them, but the game posts them the same way as on a phone)
//
// SDL must already be initialised by the app for the subsystems it wants (video, game controller);
// these services never initialise SDL themselves. Main thread only, except the haptics, whose
// pulses (game thread) and ticks (ui thread) take turns on one lock.

#include <functional>
#include <mutex>

#include "engine/platform/Platform.h"

namespace Mavowing::Engine {

class DesktopClipboard : public Clipboard {
public:
    std::string GetText() override;
    bool SetText(std::string_view text) override;
    bool HasText() override;
};

class DesktopUrlOpener : public UrlOpener {
protected:
    bool Launch(const std::string& url) override;
};

class DesktopQuit : public AppQuit {
public:
    // Called once on RequestQuit; unset, an SDL quit event is pushed for the app's event loop.
    std::function<void()> handler;

protected:
    void Deliver() override;
};

class DesktopHaptics : public Haptics {
public:
    // Rumble strengths of the ticks (0..65535 per motor) and their lengths.
    static constexpr std::uint16_t TickStrength = 0x3000;      // high-frequency motor only
    static constexpr std::uint32_t TickMilliseconds = 10;
    static constexpr std::uint16_t MixedTickStrength = 0x6000; // both motors
    static constexpr std::uint32_t MixedTickMilliseconds = 18;

    DesktopHaptics() = default;
    ~DesktopHaptics() override;
    DesktopHaptics(const DesktopHaptics&) = delete;
    DesktopHaptics& operator=(const DesktopHaptics&) = delete;

    // Rumbles both motors at strength × 257 (1..255 maps onto 257..65535).
    PulseResult Pulse(int milliseconds, int strength) override;
    void Tick(bool mixed) override;

private:
    // The controller to rumble (an SDL_GameController*), opened on demand; null when none is attached.
    // Called with `lock` held.
    void* Controller();
    std::mutex lock; // pulses and ticks come from two threads
    // Joystick instance id of the controller we hold a reference to, -1 when none. Kept as an id, not a
    // pointer, so that a restart of SDL's controller subsystem never leaves a dangling handle.
    std::int32_t padId = -1;
};

class DesktopFirstFrame : public FirstFrameNotice {
protected:
    void Send() override;
};

class DesktopPlatform {
public:
    explicit DesktopPlatform(LaunchArguments args);
    DesktopPlatform(int argc, const char* const* argv) : DesktopPlatform(LaunchArguments::FromMain(argc, argv)) {}
    Platform View() {
        return {&clipboard, &links, &quit, &arguments, &deepLinks, &haptics, &firstFrame, &uiThread};
    }

    DesktopClipboard clipboard;
    DesktopUrlOpener links;
    DesktopQuit quit;
    LaunchArguments arguments;
    DeepLinks deepLinks;
    DesktopHaptics haptics;
    DesktopFirstFrame firstFrame;
    WorkerTaskPoster uiThread; // declared last: it goes first, running what is queued for the haptics
};

} // namespace Mavowing::Engine
