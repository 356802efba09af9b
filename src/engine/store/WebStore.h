#pragma once
// The preferences' home in the browser: the page mounts the browser's IndexedDB at a folder of the
// file system and reads it back before the game starts (web/page.js); Install() makes every save of
// the preferences write through to it, so a reload keeps the nickname, options and best record.
//
// Where the browser keeps no store (private mode, storage turned off), the game plays on with the
// defaults in memory and the log says so once. Built only for the browser.

namespace Mavowing::Engine::WebStore {

// Hooks the write-through into Preferences and reports an unavailable store. Call before the
// preferences are first used.
void Install();

} // namespace Mavowing::Engine::WebStore
