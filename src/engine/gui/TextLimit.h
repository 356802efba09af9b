#pragma once
// What a single-line text field keeps: well-formed UTF-8 only (every byte sequence a JSON writer
// or a server would refuse is dropped), and a character limit counted in code points that never
// ends inside a Hangul syllable spelt with conjoining jamo (a leading consonant, its vowel and a
// final consonant stay together or go together). Precomposed syllables are one code point each.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/text/Utf8.h"

namespace Mavowing::Engine::Gui::TextLimit {

// The vowel and final-consonant jamo that continue a syllable begun before them.
constexpr bool ContinuesSyllable(char32_t cp) {
    return (cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7C6) || (cp >= 0xD7CB && cp <= 0xD7FB);
}

// A decoded code point that came from a malformed or truncated sequence.
constexpr bool Malformed(char32_t cp, size_t length) { return cp == Utf8::Replacement && length != 3; }

constexpr bool Valid(std::string_view text) {
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length)
        if (Malformed(Utf8::Decode(text, i, length), length)) return false;
    return true;
}

// Drops every malformed byte sequence in place; returns true when something was dropped.
inline bool Clean(std::string& text) {
    if (Valid(text)) return false;
    std::string kept;
    kept.reserve(text.size());
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length) {
        const char32_t cp = Utf8::Decode(text, i, length);
        if (!Malformed(cp, length)) kept.append(text, i, length);
    }
    text.swap(kept);
    return true;
}

// Byte length of the longest prefix with at most `limit` code points that does not end inside a
// syllable (what follows the cut never continues a syllable begun before it).
constexpr size_t CutOffset(std::string_view text, int limit) {
    size_t cut = Utf8::OffsetOf(text, limit < 0 ? 0 : limit);
    while (cut > 0 && cut < text.size()) {
        size_t length = 0;
        if (!ContinuesSyllable(Utf8::Decode(text, cut, length))) break;
        // Back up one code point: the cut would split this syllable.
        size_t back = cut - 1;
        while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        cut = back;
    }
    return cut;
}

} // namespace Mavowing::Engine::Gui::TextLimit
