/*
 * Sizes and edits a CPU pixel buffer, reads it back by texel or by UV, and tracks the size of
 * render textures. Texture::Resize sets both dimensions and the buffer together, so the bounds
 * handling in SetPixel and GetPixel matches the storage. It also bumps the version, while SetPixel
 * and Fill leave that alone until Apply().
 */
#include "engine/scene/Texture.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Mesh.h"
#include "engine/scene/RenderTexture.h"

namespace Mavowing::Engine {

Texture::Texture() : Texture(1, 1) {}

Texture::Texture(int w, int h, Color32 fill) : id(NextAssetId()) { Resize(w, h, fill); }

void Texture::Resize(int newWidth, int newHeight, Color32 fill) {
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    ++version;
}

void Texture::SetPixel(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = c;
}

Color32 Texture::GetPixel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

void Texture::Fill(Color32 c) { std::fill(pixels.begin(), pixels.end(), c); }

Color Texture::Sample(float u, float v) const {
    // Texel centres sit at (i + 0.5) / size.
    float fx = u * float(width) - 0.5f, fy = v * float(height) - 0.5f;
    // Floor, not truncation, keeps tx in [0, 1) left of the first centre: u = 0 at width 4 gives
    // fx = -0.5, x0f = -1 and tx = 0.5.
    float x0f = std::floor(fx), y0f = std::floor(fy);
    float tx = fx - x0f, ty = fy - y0f;
    auto index = [this](int i, int size) {
        if (wrap == WrapMode::Repeat) {
            // The remainder keeps the sign of i, so -1 % 4 is -1 and needs + 4 to reach texel 3.
            i %= size;
            return i < 0 ? i + size : i;
        }
        return std::clamp(i, 0, size - 1);
    };
    int x0 = index(int(x0f), width), x1 = index(int(x0f) + 1, width);
    int y0 = index(int(y0f), height), y1 = index(int(y0f) + 1, height);
    if (filter == FilterMode::Point) {
        return ToColor(GetPixel(tx < 0.5f ? x0 : x1, ty < 0.5f ? y0 : y1));
    }
    Color a = ToColor(GetPixel(x0, y0)), b = ToColor(GetPixel(x1, y0));
    Color c = ToColor(GetPixel(x0, y1)), d = ToColor(GetPixel(x1, y1));
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

RenderTexture::RenderTexture(int w, int h, int depth)
    : depthBits(depth), width(std::max(w, 1)), height(std::max(h, 1)), id(NextAssetId()) {}

void RenderTexture::Resize(int newWidth, int newHeight) {
    newWidth = std::max(newWidth, 1);
    newHeight = std::max(newHeight, 1);
    // Compared after clamping, so asking for the current size again leaves the version alone.
    if (newWidth == width && newHeight == height) return;
    width = newWidth;
    height = newHeight;
    ++version;
}

} // namespace Mavowing::Engine
