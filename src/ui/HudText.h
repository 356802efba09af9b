#pragma once
// A short line of interface text formatted into a fixed buffer on the stack, so the HUD and the
// cards write their numbers without touching the heap. Text that does not fit is cut at a UTF-8
// character boundary.

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace Mavowing::Flight {

class HudText {
public:
    static constexpr int Capacity = 128; // bytes, terminator included

    HudText() = default;
    explicit HudText(std::string_view text) { Append(text); }

    // Replaces the text with the formatted one (printf rules).
    [[gnu::format(printf, 2, 3)]] HudText& Format(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(data_.data(), data_.size(), format, args);
        va_end(args);
        size_ = n < 0 ? 0 : (n >= Capacity ? Capacity - 1 : n);
        Trim();
        return *this;
    }
    HudText& Append(std::string_view text) {
        for (char c : text) {
            if (size_ >= Capacity - 1) break;
            data_[static_cast<size_t>(size_++)] = c;
        }
        data_[static_cast<size_t>(size_)] = '\0';
        Trim();
        return *this;
    }

    std::string_view View() const { return {data_.data(), static_cast<size_t>(size_)}; }
    operator std::string_view() const { return View(); }
    const char* CStr() const { return data_.data(); }

private:
    // A cut in the middle of a multi-byte character drops the partial character.
    void Trim() {
        if (size_ < Capacity - 1) return;
        int start = size_;
        while (start > 0 && (static_cast<unsigned char>(data_[static_cast<size_t>(start - 1)]) & 0xC0) == 0x80) --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(data_[static_cast<size_t>(start - 1)]);
            const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > size_ - (start - 1)) size_ = start - 1;
        }
        data_[static_cast<size_t>(size_)] = '\0';
    }

    std::array<char, Capacity> data_{};
    int size_ = 0;
};

} // namespace Mavowing::Flight
