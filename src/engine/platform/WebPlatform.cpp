#include "engine/platform/WebPlatform.h"

#if defined(__EMSCRIPTEN__)

#include <emscripten.h>
#include <emscripten/html5.h>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {

// 1 when the pulse was handed to the browser, 0 when it has no vibration, -1 when it refused.
int Vibrate(int milliseconds) {
    return EM_ASM_INT({
        if (typeof navigator === "undefined" || typeof navigator.vibrate !== "function") return 0;
        try {
            return navigator.vibrate($0) ? 1 : -1;
        } catch (e) {
            return -1;
        }
    }, milliseconds);
}

} // namespace

PulseResult WebHaptics::Pulse(int milliseconds, int strength) {
    if (!LimitPulse(milliseconds, strength)) return PulseResult::NotNow;
    switch (Vibrate(milliseconds)) {
    case 1:
        return PulseResult::Pulsed;
    case 0:
        return PulseResult::NoVibrator;
    default:
        // Browsers refuse vibration until the player has touched the page: try again later.
        return PulseResult::NotNow;
    }
}

void WebHaptics::Tick(bool mixed) { Vibrate(mixed ? MixedTickMilliseconds : TickMilliseconds); }

void WebFirstFrame::Send() {
    Log::Info("Platform: first frame rendered");
    EM_ASM({
        if (typeof window !== "undefined" && window.mavowingPage && window.mavowingPage.firstFrame)
            window.mavowingPage.firstFrame();
    });
}

WebPlatform::WebPlatform(LaunchArguments args) : arguments(std::move(args)) {
    deepLinks.SetLaunchLink(arguments.LaunchLink());
}

WebPlatform::~WebPlatform() {
    if (visibility) emscripten_set_visibilitychange_callback(nullptr, false, nullptr);
}

void WebPlatform::WatchVisibility(std::function<void(bool hidden)> changed) {
    visibility = std::move(changed);
    emscripten_set_visibilitychange_callback(
        this, false, [](int, const EmscriptenVisibilityChangeEvent* e, void* self) -> EM_BOOL {
            auto* platform = static_cast<WebPlatform*>(self);
            if (platform->visibility) platform->visibility(e->hidden != 0);
            return EM_FALSE; // others on the page (the window layer) see it too
        });
}

} // namespace Mavowing::Engine

#endif
