/*
 * Carries out the platform services through SDL calls, turning SDL's failures into plain return
 * values and, for the clipboard, links and quit, a log warning. Clipboard, quit and haptics first
 * ask SDL_WasInit whether their subsystem is up, since they may be called without it. Pulse and
 * Tick both get their device from Controller under one lock, and it keeps a single controller open
 * between calls by its instance id.
 */
#include "engine/platform/DesktopPlatform.h"

#include <SDL.h>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

// ---- clipboard ------------------------------------------------------------------------------------

std::string DesktopClipboard::GetText() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
    char* text = SDL_GetClipboardText(); // "" when empty; must be freed either way
    if (!text) return {};
    std::string result(text);
    SDL_free(text);
    return result;
}

bool DesktopClipboard::SetText(std::string_view text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const std::string copy(text); // SDL wants a terminated string
    if (SDL_SetClipboardText(copy.c_str()) != 0) {
        Log::Warn("Clipboard: %s", SDL_GetError());
        return false;
    }
    return true;
}

// The subsystem test comes first, so SDL's clipboard is not asked without video.
bool DesktopClipboard::HasText() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_HasClipboardText() == SDL_TRUE; }

// ---- links ----------------------------------------------------------------------------------------

bool DesktopUrlOpener::Launch(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) != 0) {
        Log::Warn("Open link: %s", SDL_GetError());
        return false;
    }
    return true;
}

// ---- quit -----------------------------------------------------------------------------------------

void DesktopQuit::Deliver() {
    // A set handler replaces the SDL event altogether; the two are not combined.
    if (handler) {
        handler();
        return;
    }
    SDL_Event event{};
    event.type = SDL_QUIT;
    // Only a negative result counts as failure: SDL_PushEvent answers 0 when an event filter
    // swallowed the event, and that is not reported.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PushEvent(&event) < 0) {
        Log::Warn("Quit: no event loop to tell (%s)", SDL_GetError());
    }
}

// ---- haptics --------------------------------------------------------------------------------------

DesktopHaptics::~DesktopHaptics() {
    std::lock_guard<std::mutex> hold(lock);
    // With the subsystem already shut down there is no handle left to close, so the id is simply
    // abandoned.
    if (padId < 0 || SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
    if (SDL_GameController* held = SDL_GameControllerFromInstanceID(padId)) SDL_GameControllerClose(held);
}

void* DesktopHaptics::Controller() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        padId = -1; // the subsystem went away and took every controller with it
        return nullptr;
    }
    if (padId >= 0) {
        // Null when SDL no longer has this id open, for instance after the subsystem was
        // restarted; the id is then dropped with nothing to close.
        SDL_GameController* held = SDL_GameControllerFromInstanceID(padId);
        if (held && SDL_GameControllerGetAttached(held)) return held;
        if (held) SDL_GameControllerClose(held); // unplugged: let go of our reference
        padId = -1;
    }
    // The first attached game controller; SDL shares the handle with the input system when it has
    // opened the same device.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        // Device indices also cover plain joysticks, which cannot be opened as game controllers.
        // An index can shift as devices come and go, so the instance id is what gets stored.
        if (!SDL_IsGameController(i)) continue;
        if (SDL_GameController* opened = SDL_GameControllerOpen(i)) {
            padId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(opened));
            return opened;
        }
    }
    return nullptr;
}

PulseResult DesktopHaptics::Pulse(int milliseconds, int strength) {
    // Done before taking the lock, so a pulse of 0 ms neither waits for a tick nor opens a
    // controller.
    if (!LimitPulse(milliseconds, strength)) return PulseResult::NotNow;
    std::lock_guard<std::mutex> hold(lock);
    auto* controller = static_cast<SDL_GameController*>(Controller());
    if (!controller) return PulseResult::NotNow;
    // Spreads 1..255 over the 16-bit motor range: 1 gives 257, 128 gives 32896 and 255 gives
    // 65535, which still fits Uint16.
    const auto amplitude = static_cast<Uint16>(strength * 257);
    // A controller without rumble refuses; another controller may have it, so this is not final.
    if (SDL_GameControllerRumble(controller, amplitude, amplitude, static_cast<Uint32>(milliseconds)) != 0) {
        return PulseResult::NotNow;
    }
    return PulseResult::Pulsed;
}

void DesktopHaptics::Tick(bool mixed) {
    std::lock_guard<std::mutex> hold(lock);
    auto* controller = static_cast<SDL_GameController*>(Controller());
    if (!controller) return;
    // SDL takes the low-frequency motor first, then the high-frequency one, so an ordinary tick
    // passes 0 for the first. A new rumble replaces one still running.
    if (mixed) SDL_GameControllerRumble(controller, MixedTickStrength, MixedTickStrength, MixedTickMilliseconds);
    else SDL_GameControllerRumble(controller, 0, TickStrength, TickMilliseconds);
}

// ---- first frame ----------------------------------------------------------------------------------

void DesktopFirstFrame::Send() { Log::Info("Platform: first frame rendered"); }

// ---- the set --------------------------------------------------------------------------------------

DesktopPlatform::DesktopPlatform(LaunchArguments args) : arguments(std::move(args)) {
    // Reads the member, not `args`, which was moved from in the initialiser.
    deepLinks.SetLaunchLink(arguments.LaunchLink());
}

} // namespace Mavowing::Engine
