/*
 * Keeps one process-wide Platform slot that starts out on the recording services; Install
 * overwrites its pointers after checking that none is null.
 */
#include "engine/platform/Platform.h"

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {

// Null() and the slot's first value view this same set, so going back to Null() keeps what was
// recorded earlier.
RecordingPlatform& NullServices() {
    static RecordingPlatform* services = new RecordingPlatform(); // lives for the whole process
    return *services;
}

Platform& Installed() {
    static Platform current = NullServices().View();
    return current;
}

} // namespace

const Platform& Platform::Null() {
    static const Platform null = NullServices().View();
    return null;
}

const Platform& Platform::Current() { return Installed(); }

bool Platform::Install(const Platform& platform) {
    if (!platform.Complete()) {
        Log::Warn("Platform: refused a platform with missing services");
        return false;
    }
    Installed() = platform;
    return true;
}

} // namespace Mavowing::Engine
