#include "sim/FloatText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Mavowing::Flight {

namespace {

// The "C" locale for this thread while it lives, so the decimal point is always '.'.
class CLocale {
public:
    CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c != static_cast<locale_t>(nullptr)) previous = uselocale(c);
    }
    ~CLocale() {
        if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(nullptr);
};

char* Copy(char* first, char* last, const char* text, size_t n) {
    if (static_cast<size_t>(last - first) < n) return nullptr;
    std::memcpy(first, text, n);
    return first + n;
}

// The digits of `magnitude` (positive, finite) to `precision` significant digits in exponent form,
// and whether they read back as `magnitude`. digits gets the digits alone; exponent the power of
// ten of the first one.
bool Digits(float magnitude, int precision, char* digits, int& count, int& exponent) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(magnitude));
    count = 0;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    exponent = std::atoi(p + 1);
    return std::strtof(text, nullptr) == magnitude;
}

// Adds `step` (+1 or -1) to the last of `count` digits, carrying; false when the result would need a
// digit more or fewer (then that neighbour is not a candidate of this length).
bool Nudge(char* digits, int count, int step) {
    for (int i = count - 1; i >= 0; --i) {
        int d = digits[i] - '0' + step;
        if (d >= 0 && d <= 9) {
            digits[i] = static_cast<char>('0' + d);
            return !(i == 0 && d == 0);
        }
        digits[i] = step > 0 ? '0' : '9';
    }
    return false;
}

bool ReadsBack(const char* digits, int count, int exponent, float magnitude) {
    char text[48];
    int n = 0;
    text[n++] = digits[0];
    text[n++] = '.';
    for (int i = 1; i < count; ++i) text[n++] = digits[i];
    std::snprintf(text + n, sizeof text - n, "e%d", exponent);
    return std::strtof(text, nullptr) == magnitude;
}

} // namespace

char* WriteShortestFloat(char* first, char* last, float v) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    if (std::isnan(v)) return Copy(first, last, "nan", 3); // whatever its sign bit
    const std::to_chars_result written = std::to_chars(first, last, v);
    return written.ec == std::errc() ? written.ptr : nullptr;
#else
    return WriteShortestFloatByDigits(first, last, v);
#endif
}

char* WriteShortestFloatByDigits(char* first, char* last, float v) {
    if (std::isnan(v)) return Copy(first, last, "nan", 3);
    if (std::isinf(v)) return v < 0 ? Copy(first, last, "-inf", 4) : Copy(first, last, "inf", 3);
    const bool negative = std::signbit(v);
    const float magnitude = std::fabs(v);
    if (magnitude == 0.0f) return negative ? Copy(first, last, "-0", 2) : Copy(first, last, "0", 1);

    CLocale c;
    // The fewest significant digits that read back. The correctly rounded candidate is the nearest
    // of its length; next to a power of two the interval that reads back is lopsided, so a
    // neighbour of the same length may read back where the nearest does not.
    char digits[12];
    int count = 0, exponent = 0;
    for (int precision = 1; precision <= 9; ++precision) {
        if (Digits(magnitude, precision, digits, count, exponent)) break;
        char up[12], down[12];
        std::memcpy(up, digits, sizeof digits);
        std::memcpy(down, digits, sizeof digits);
        if (Nudge(up, count, +1) && ReadsBack(up, count, exponent, magnitude)) {
            std::memcpy(digits, up, sizeof digits);
            break;
        }
        if (Nudge(down, count, -1) && ReadsBack(down, count, exponent, magnitude)) {
            std::memcpy(digits, down, sizeof digits);
            break;
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    // The exponent form: d[.ddd]e±XX, at least two exponent digits.
    char sci[24];
    int sn = 0;
    sci[sn++] = digits[0];
    if (count > 1) {
        sci[sn++] = '.';
        for (int i = 1; i < count; ++i) sci[sn++] = digits[i];
    }
    sn += std::snprintf(sci + sn, sizeof sci - sn, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));

    // The fixed form. A whole number is written exactly (all of its digits, as the value is), the
    // others with as many decimals as the digits need.
    char fixed[64];
    int fn = 0;
    if (exponent >= count - 1) {
        fn = std::snprintf(fixed, sizeof fixed, "%.0f", static_cast<double>(magnitude));
    } else if (exponent >= 0) {
        for (int i = 0; i < count; ++i) {
            if (i == exponent + 1) fixed[fn++] = '.';
            fixed[fn++] = digits[i];
        }
    } else {
        fixed[fn++] = '0';
        fixed[fn++] = '.';
        for (int i = 0; i < -exponent - 1; ++i) fixed[fn++] = '0';
        for (int i = 0; i < count; ++i) fixed[fn++] = digits[i];
    }

    const bool useFixed = fn <= sn;
    const char* text = useFixed ? fixed : sci;
    const int n = useFixed ? fn : sn;
    if (negative) {
        if (first == last) return nullptr;
        *first++ = '-';
    }
    return Copy(first, last, text, static_cast<size_t>(n));
}

char* WriteFixedFloat(char* first, char* last, float v, int decimals) {
    if (std::isnan(v)) return Copy(first, last, "nan", 3);
    if (std::isinf(v)) return v < 0 ? Copy(first, last, "-inf", 4) : Copy(first, last, "inf", 3);
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    CLocale c;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
    if (n <= 0 || n >= static_cast<int>(sizeof text)) return nullptr;
    return Copy(first, last, text, static_cast<size_t>(n));
}

} // namespace Mavowing::Flight
