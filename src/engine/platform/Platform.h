#pragma once
// The platform's services that the game reaches through small interfaces: clipboard, opening links,
// quitting, command-line arguments, deep links, haptics and the first-frame notice. The desktop fills
// them on SDL (DesktopPlatform); the Android build fills the same interfaces with its own bridge.
//
// Platform::Current() is always usable: until an app installs its platform, it is a null platform
// that remembers what it was asked (memory clipboard, recorded links, pulses and quit request).

#include "engine/platform/AppQuit.h"
#include "engine/platform/Clipboard.h"
#include "engine/platform/DeepLinks.h"
#include "engine/platform/FirstFrameNotice.h"
#include "engine/platform/Haptics.h"
#include "engine/platform/LaunchArguments.h"
#include "engine/platform/TaskPoster.h"
#include "engine/platform/UrlOpener.h"

namespace Mavowing::Engine {

struct Platform {
    Clipboard* clipboard = nullptr;
    UrlOpener* links = nullptr;
    AppQuit* quit = nullptr;
    LaunchArguments* arguments = nullptr;
    DeepLinks* deepLinks = nullptr;
    Haptics* haptics = nullptr;
    FirstFrameNotice* firstFrame = nullptr;
    // Runs work on the platform's interface thread (haptic ticks). Optional: without it, nothing that
    // must run there runs.
    TaskPoster* uiThread = nullptr;

    bool Complete() const {
        return clipboard && links && quit && arguments && deepLinks && haptics && firstFrame;
    }

    // The installed platform, or the null one.
    static const Platform& Current();
    // Installs a platform whose services outlive its use (an incomplete one is refused: false).
    // Install(Platform::Null()) goes back to the null one.
    static bool Install(const Platform& platform);
    static const Platform& Null();
};

// Owns a full set of the recording services; View() lends them as a Platform. For tests.
class RecordingPlatform {
public:
    explicit RecordingPlatform(LaunchArguments args = {}) : arguments(std::move(args)) {
        deepLinks.SetLaunchLink(arguments.LaunchLink());
    }
    Platform View() {
        return {&clipboard, &links, &quit, &arguments, &deepLinks, &haptics, &firstFrame, &uiThread};
    }

    MemoryClipboard clipboard;
    RecordingUrlOpener links;
    RecordingQuit quit;
    LaunchArguments arguments;
    DeepLinks deepLinks;
    RecordingHaptics haptics;
    RecordingFirstFrame firstFrame;
    WorkerTaskPoster uiThread; // declared last: it goes first, running what is queued for the services
};

} // namespace Mavowing::Engine
