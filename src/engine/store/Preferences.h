#pragma once
// The key-value preference store: ints, floats and strings kept between runs of the game (the
// pilot's nickname, flag, option levels and best record).
//
// One key holds one value of one type; setting a key with another type replaces it. A getter for a
// missing key, or for a key that holds another type, returns its default.
//
// The store lives in memory and is written to disk only by Save(), as a JSON object in
// `<folder>/preferences.json`, where the folder is DefaultFolder(): `$MAVOWING_HOME` when set (tests
// move the store with it), else `$XDG_CONFIG_HOME/mavowing`, else `~/.config/mavowing`.
//
// Saving never leaves a half-written file: it writes a temporary file in the same folder, flushes
// and fsyncs it, renames it over the old file and fsyncs the folder. A process killed at any moment
// leaves either the previous file or the new one, whole (and at worst a stray temporary file, which
// the next Load removes).
//
// Only a missing file means the defaults. Loading a damaged file (not JSON, not an object at the
// top) or one that is there but cannot be read (no permission, an I/O error) moves it aside to the
// first free name of `preferences.json.bad`, `preferences.json.bad.1`, `.bad.2`, ... (no earlier
// copy is ever replaced) and starts from the defaults, with one warning. When it cannot even be
// moved, Save refuses to write over it until a later Load gets past it. Single values of a type the
// store does not hold (arrays, objects, booleans, null, integers outside 32 bits) are dropped, with a
// warning each, and the rest of the file is kept.
//
// Strings are UTF-8 and round-trip byte for byte; bytes that are not valid UTF-8 are replaced by
// U+FFFD when set, so that what the game reads back is what the file holds. Floats must be finite:
// SetFloat refuses NaN and infinities (JSON cannot hold them).
//
// Not thread-safe: the game uses it from the main thread. GetInt, GetFloat and HasKey do not
// allocate.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace Mavowing::Engine {

class Preferences {
public:
    static constexpr const char* FileName = "preferences.json";

    // An empty store for the folder; call Load() to read what is on disk.
    explicit Preferences(std::string folder);

    // The process's store in DefaultFolder(), loaded on first use.
    static Preferences& Main();
    // `$MAVOWING_HOME`, else `$XDG_CONFIG_HOME/mavowing`, else `$HOME/.config/mavowing`; empty
    // variables count as unset. Empty when none of them is set.
    static std::string DefaultFolder();

    // Replaces the contents with the file's. A missing file gives an empty store silently; a damaged
    // one is moved aside (see above). Returns false only when a damaged or unreadable file was met.
    bool Load();
    // Writes the store to disk when it changed since the last Load or Save (true when there was
    // nothing to write). False, with a warning, when the file cannot be written; the old file stays.
    bool Save();

    // Replaces the contents with what a file's text holds, without touching the disk; origin names
    // the text in warnings. False for damaged text (empty store; *damage, when given, says why).
    bool Parse(std::string_view text, std::string_view origin, const char** damage = nullptr);
    // The file's text for the current contents (what Save writes).
    std::string Serialize() const;

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    bool SetFloat(std::string_view key, float value); // false (nothing stored) for NaN or infinity
    void SetString(std::string_view key, std::string_view value);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    const std::string& Folder() const { return folder; }
    std::string Path() const;         // folder + "/" + FileName
    bool Dirty() const { return dirty; }
    int Count() const { return static_cast<int>(values.size()); }

    // Replaces bytes that are not well-formed UTF-8 (stray continuation bytes, overlong forms,
    // surrogates, code points above U+10FFFF, cut sequences) by U+FFFD; valid text is unchanged.
    static std::string SanitizeUtf8(std::string_view text);

    // Called after every save that wrote the file (the browser copies it to its own store then).
    // Null for none; set before the store is used from more than one thread.
    static void SetSavedHook(void (*hook)());

private:
    using Value = std::variant<int, float, std::string>;

    const Value* Find(std::string_view key) const;
    void Put(std::string_view key, Value value);
    void RemoveStaleTemporaries() const;

    std::string folder;                         // where the file lives; may not exist yet
    std::map<std::string, Value, std::less<>> values; // key -> value, one type per key
    bool dirty = false;                         // changed since the last Load or Save
    bool saveBlocked = false;                   // Load left an unread file in place: never replace it
};

} // namespace Mavowing::Engine
