/*
 * Connects saves in C++ to the page's JavaScript: Install() registers WriteThrough as the saved
 * hook, which starts an asynchronous copy, and a failed copy reports back through the exported
 * mavowing_store_write_failed.
 */
#include "engine/store/WebStore.h"

#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include "engine/log/Log.h"
#include "engine/store/Preferences.h"

namespace Mavowing::Engine::WebStore {

namespace {

// Called from the page when a write-through failed; warns once per run.
extern "C" EMSCRIPTEN_KEEPALIVE void mavowing_store_write_failed() {
    static bool told = false;
    if (told) return;
    told = true;
    Log::Warn("Preferences: the browser's store refused a write; this run's changes may not be kept");
}

void WriteThrough() {
    // The false argument copies from memory to the browser's store; true would load the stored
    // copy over the new save.
    EM_ASM({
        if (!Module.mavowingStoreReady) return;
        FS.syncfs(false, function(error) {
            if (error) Module._mavowing_store_write_failed();
        });
    });
}

} // namespace

void Install() {
    const bool ready = EM_ASM_INT({ return Module.mavowingStoreReady ? 1 : 0; }) != 0;
    if (!ready)
        Log::Warn("Preferences: the browser keeps no store for this page (private mode?); playing with the defaults");
    Preferences::SetSavedHook(&WriteThrough);
}

} // namespace Mavowing::Engine::WebStore

#endif
