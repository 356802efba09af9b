#pragma once
// Two screenshots of the same moment compared: the mean channel difference and the worst 16 x 16
// block, with a difference picture (ten times amplified) and a close-up of the worst block written
// beside them for looking at.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace Mavowing::Flight {

// Where the pictures go: the build folder's tests/visual/render.
inline std::string PictureFolder() { return std::string(MAVOWING_BINARY_DIR) + "/tests/visual/render"; }

struct Picture {
    std::vector<std::uint8_t> rgba; // top row first
    int w = 0, h = 0;
};

struct Comparison {
    double mean = 0;     // mean channel difference, 0..255
    double largest = 0;  // the largest mean channel difference of a 16 x 16 block, 0..255
    int x = 0, y = 0;    // that block's top left pixel
};

// The 128 x 128 pixels around (x, y) of both pictures side by side, four times enlarged.
inline void WriteCloseUp(const Picture& a, const Picture& b, int x, int y, const std::string& name) {
    constexpr int Side = 128, Zoom = 4;
    const int x0 = std::clamp(x - Side / 2, 0, a.w - Side), y0 = std::clamp(y - Side / 2, 0, a.h - Side);
    const int w = 2 * Side * Zoom, h = Side * Zoom;
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int oy = 0; oy < h; ++oy)
        for (int ox = 0; ox < w; ++ox) {
            const Picture& p = ox < Side * Zoom ? a : b;
            const int sx = x0 + (ox % (Side * Zoom)) / Zoom, sy = y0 + oy / Zoom;
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(oy) * w + ox) * 4 + c] = p.rgba[(static_cast<size_t>(sy) * p.w + sx) * 4 + c];
        }
    stbi_write_png((PictureFolder() + "/" + name + ".png").c_str(), w, h, 4, out.data(), w * 4);
}

inline Comparison Compare(const Picture& a, const Picture& b, const std::string& diffName) {
    constexpr int Block = 16;
    Comparison c;
    std::vector<std::uint8_t> diff(a.rgba.size(), 255);
    double total = 0;
    for (int by = 0; by + Block <= a.h; by += Block)
        for (int bx = 0; bx + Block <= a.w; bx += Block) {
            double block = 0;
            for (int y = by; y < by + Block; ++y)
                for (int x = bx; x < bx + Block; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const size_t i = (static_cast<size_t>(y) * a.w + x) * 4 + ch;
                        const int d = std::abs(a.rgba[i] - b.rgba[i]);
                        block += d;
                        diff[i] = static_cast<std::uint8_t>(std::min(d * 10, 255));
                    }
            total += block;
            if (block / (Block * Block * 3) > c.largest) {
                c.largest = block / (Block * Block * 3);
                c.x = bx;
                c.y = by;
            }
        }
    c.mean = total / ((a.w / Block) * Block * (a.h / Block) * Block * 3.0);
    stbi_write_png((PictureFolder() + "/" + diffName + ".png").c_str(), a.w, a.h, 4, diff.data(), a.w * 4);
    return c;
}


} // namespace Mavowing::Flight
