#pragma once
// UTF-8 walking for text fields, labels and keyboards. A "character" is one Unicode code point, so
// a precomposed Hangul syllable counts as one. Malformed bytes decode as U+FFFD one byte at a time,
// so every walk makes progress and never reads past the end. Header-only, no allocation.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Mavowing::Engine::Utf8 {

constexpr char32_t Replacement = 0xFFFD;

// Decodes the code point starting at text[offset]; writes its byte length to length (>= 1).
constexpr char32_t Decode(std::string_view text, size_t offset, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    length = 1;
    if (offset >= text.size()) return Replacement;
    const unsigned char b0 = byte(offset);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; minimum = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; minimum = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; minimum = 0x10000; }
    else return Replacement;
    if (offset + extra >= text.size()) return Replacement; // truncated sequence
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = byte(offset + i);
        if ((b & 0xC0) != 0x80) return Replacement;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Replacement;
    length = static_cast<size_t>(extra) + 1;
    return cp;
}

// Number of code points in text.
constexpr int Count(std::string_view text) {
    int n = 0;
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length) {
        Decode(text, i, length);
        ++n;
    }
    return n;
}

// Byte offset of the code point with index `index` (clamped to the end of text).
constexpr size_t OffsetOf(std::string_view text, int index) {
    size_t i = 0;
    size_t length = 0;
    for (int n = 0; n < index && i < text.size(); ++n) {
        Decode(text, i, length);
        i += length;
    }
    return i < text.size() ? i : text.size();
}

// The longest prefix of text that holds at most `limit` code points.
constexpr std::string_view Prefix(std::string_view text, int limit) {
    return text.substr(0, OffsetOf(text, limit < 0 ? 0 : limit));
}

// Encodes cp into out (at least 4 bytes); returns the byte count (invalid code points as U+FFFD).
constexpr int Encode(char32_t cp, char* out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = Replacement;
    if (cp < 0x80) { out[0] = static_cast<char>(cp); return 1; }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace Mavowing::Engine::Utf8
