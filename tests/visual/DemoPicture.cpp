/*
 * Loads a screenshot into RGBA bytes and tests it by counting and averaging pixels against
 * thresholds, with no reference image to compare to. The caller loads an Image first, then hands
 * it over with probe rectangles and points given in that picture's pixels. Each failed test adds a
 * line of text and the checks carry on, so one run reports several faults; only an empty picture
 * ends it early. Pixel counts scale with the square of the picture's height over 720, lengths with
 * the height itself.
 */
#include "visual/DemoPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <stb_image.h>

namespace Mavowing::Engine::Visual {

namespace {

// The parameters are doubles, so integer counts convert on the way in and the format must use
// floating conversions such as %.0f, at most three. Text past 255 characters is cut off.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}

// Scales the 0..1 colour to bytes with rounding, so 0.5 becomes 128, and each channel must agree
// on its own. Alpha is not compared.
bool Near(const std::uint8_t* p, const Color& c, int tolerance) {
    return std::abs(p[0] - static_cast<int>(c.r * 255.0f + 0.5f)) <= tolerance &&
           std::abs(p[1] - static_cast<int>(c.g * 255.0f + 0.5f)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(c.b * 255.0f + 0.5f)) <= tolerance;
}

bool Inside(const Gui::Rect& r, float x, float y) { return x >= r.x && x < r.Right() && y >= r.y && y < r.Bottom(); }

} // namespace

bool Image::Load(const std::string& path) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return false;
    // Asking for 4 channels makes stb expand every file to RGBA, so the size uses 4 and not the
    // file's own count in `channels`. The pixels are copied because stb's buffer is freed next.
    rgba.assign(data, data + static_cast<size_t>(width) * height * 4);
    stbi_image_free(data);
    return true;
}

float Image::Luma(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// Radius 3 covers 7 x 7 = 49 pixels. Those off the picture are left out of the average, not
// counted as black; with none left the result is 0.
float Image::MeanLuma(float cx, float cy, int radius) const {
    float sum = 0.0f;
    int n = 0;
    for (int y = static_cast<int>(cy) - radius; y <= static_cast<int>(cy) + radius; ++y)
        for (int x = static_cast<int>(cx) - radius; x <= static_cast<int>(cx) + radius; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            sum += Luma(x, y);
            ++n;
        }
    return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

std::vector<std::string> CheckDemoPicture(const Image& image, const EngineDemoProbes& probes, bool gui) {
    using namespace EngineDemoLayout;
    std::vector<std::string> faults;
    if (image.width <= 0 || image.height <= 0) {
        faults.push_back("no picture");
        return faults;
    }
    // A 360-line picture gives 0.5, so the 28 pixel inset becomes 14 and the 300 dark pixels asked
    // of the label become 75.
    const float s = static_cast<float>(image.height) / 720.0f;
    const Gui::Rect& plate = probes.plate;
    const Gui::Rect& label = probes.label;

    // The plate: its colour fills the rectangle away from the label and the rounded corners, and
    // the very corner shows the scene behind it.
    if (gui) {
        const float inset = 28.0f * s;
        int samples = 0, matching = 0;
        for (float y = plate.y + 3.0f; y < plate.Bottom() - 3.0f; y += 2.0f)
            for (float x = plate.x + inset; x < plate.Right() - inset; x += 3.0f) {
                if (Inside(label, x, y)) continue;
                ++samples;
                if (Near(image.At(static_cast<int>(x), static_cast<int>(y)), PlateColor, 10)) ++matching;
            }
        // Integer arithmetic: 1000 samples need 970 matches. No samples at all is a fault too, or
        // a degenerate plate would pass.
        if (samples == 0 || matching < samples * 97 / 100)
            faults.push_back(Format("plate colour on %.0f of %.0f samples outside the label", matching, samples));
        const std::uint8_t* corner = image.At(static_cast<int>(plate.x + 2.0f), static_cast<int>(plate.y + 2.0f));
        if (Near(corner, PlateColor, 10)) faults.push_back("the plate's top-left corner is not rounded");
    }

    // The label: dark glyph pixels inside its part of the plate, on the plate's colour.
    if (gui) {
        int dark = 0, plateLike = 0;
        for (int y = static_cast<int>(label.y); y < static_cast<int>(label.Bottom()); ++y)
            for (int x = static_cast<int>(label.x); x < static_cast<int>(label.Right()); ++x) {
                if (image.Luma(x, y) < 90.0f) ++dark;
                if (Near(image.At(x, y), PlateColor, 10)) ++plateLike;
            }
        const float area = label.width * label.height;
        if (dark < static_cast<int>(300.0f * s * s))
            faults.push_back(Format("only %.0f dark glyph pixels inside the label", dark));
        // Together with the next test this bounds the mix: of 1000 pixels at most 400 may be dark
        // and at least 400 must match the plate, leaving room for blended glyph edges.
        if (static_cast<float>(dark) > 0.4f * area)
            faults.push_back(Format("%.0f dark pixels of %.0f: the label area is not text on the plate", dark, area));
        if (static_cast<float>(plateLike) < 0.4f * area)
            faults.push_back(Format("only %.0f plate pixels around the glyphs", plateLike));
    }

    // The sun's shadow: the ground in the tall box's shadow is darker than the sunlit ground beside it.
    {
        const float shadow = image.MeanLuma(probes.shadow.x, probes.shadow.y, 3);
        const float lit = image.MeanLuma(probes.lit.x, probes.lit.y, 3);
        // With lit ground at 150 the shadow must be below 120. Two probes off the picture both
        // average 0 and fail here, since 0 is not below 0.
        if (!(shadow < 0.8f * lit))
            faults.push_back(Format("shadow luma %.1f is not darker than the lit ground's %.1f", shadow, lit));
        if (lit < 120.0f) faults.push_back(Format("the sunlit ground is too dark (luma %.1f)", lit));
        const std::uint8_t* ground = image.At(static_cast<int>(probes.lit.x), static_cast<int>(probes.lit.y));
        if (!(ground[0] > ground[2] + 20)) faults.push_back("the sunlit ground is not the sand colour");
    }

    // The trail: a ribbon of its pink somewhere in the picture.
    {
        int pink = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.At(x, y);
                // The last condition demands real saturation: red 180 with green 130 meets the
                // single limits but differs by only 50.
                if (p[0] > 170 && p[1] < 140 && p[2] > 110 && p[0] - p[1] > 70) ++pink;
            }
        if (pink < static_cast<int>(400.0f * s * s)) faults.push_back(Format("only %.0f trail pixels", pink));
    }

    // The mirror: the quad shows a rendered reflection, not an empty (black) or missing (white)
    // texture.
    {
        const Gui::Rect& m = probes.mirror;
        double sum = 0.0, sum2 = 0.0;
        int n = 0, black = 0;
        for (float y = m.y + m.height * 0.1f; y < m.Bottom() - m.height * 0.1f; y += 2.0f)
            for (float x = m.x + m.width * 0.1f; x < m.Right() - m.width * 0.1f; x += 2.0f) {
                const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
                const double l = image.Luma(ix, iy);
                sum += l;
                sum2 += l * l;
                ++n;
                if (l < 16.0) ++black;
            }
        const double mean = n > 0 ? sum / n : 0.0;
        // Standard deviation from the running sums: half the samples at 100 and half at 130 give
        // 13450 - 13225 = 225, so 15. The clamp keeps rounding on a flat area from passing a
        // negative number to sqrt.
        const double spread = n > 0 ? std::sqrt(std::max(0.0, sum2 / n - mean * mean)) : 0.0;
        if (n == 0 || spread < 12.0) faults.push_back(Format("the mirror is flat (luma spread %.1f)", spread));
        // Black beside bright pixels has a high spread, so black is counted separately; more than
        // a fifth of the samples is a fault.
        if (black > n / 5) faults.push_back(Format("the mirror is mostly black (%.0f of %.0f pixels)", black, n));
    }
    return faults;
}

} // namespace Mavowing::Engine::Visual
