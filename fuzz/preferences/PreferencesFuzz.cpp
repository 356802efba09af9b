// The preferences reader fed arbitrary file contents. Whatever it keeps must come back unchanged
// after a save: the text the store writes, read again, holds the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/store/Preferences.h"
#include "support/FuzzQuiet.h"

using Mavowing::Engine::Preferences;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Mavowing::Fuzz::QuietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Preferences first("/nonexistent");
    if (!first.Parse(text, "fuzz")) {
        if (first.Count() != 0) std::abort(); // damaged text leaves the defaults
        return 0;
    }
    const std::string saved = first.Serialize();
    Preferences second("/nonexistent");
    if (!second.Parse(saved, "fuzz")) std::abort(); // what we write we can read
    if (second.Count() != first.Count() || second.Serialize() != saved) std::abort();
    return 0;
}
