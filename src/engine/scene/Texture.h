#pragma once
// A texture made from CPU pixels: RGBA8, with filtering, wrap and optional mipmaps.
//
// Pixel (x, y) is pixels[y * width + x]. Row y is sampled at v = (y + 0.5) / height, so mesh UVs
// address pixels directly (u = x / width, v = y / height). The GUI draws a texture with uv (0, 0)
// at the top-left corner of the rectangle, so row 0 shows at the top there: pictures meant for the
// GUI are written top row first, as in an image file. A render texture's row 0 is the bottom of
// what its camera saw (that is how GL fills it); on the built-in quad (uv (0, 0) at its bottom left)
// it shows upright.
//
// The renderer uploads the pixels again whenever the version changes: edit `pixels` (or call
// SetPixel) and then Apply(). Resizing bumps the version too.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

enum class FilterMode : std::uint8_t { Point, Bilinear, Trilinear };
enum class WrapMode : std::uint8_t { Clamp, Repeat };

class Texture {
public:
    Texture();
    Texture(int width, int height, Color32 fill = {255, 255, 255, 255});

    std::string name;                          // asset name or a description for logs
    FilterMode filter = FilterMode::Bilinear;  // sampling
    WrapMode wrap = WrapMode::Clamp;           // both axes
    bool mipmaps = false;                      // build a mip chain on upload (Trilinear needs it)
    std::vector<Color32> pixels;               // width * height texels, row-major from row 0

    int Width() const { return width; }
    int Height() const { return height; }
    // Resizes (contents become `fill`); sizes below 1 become 1.
    void Resize(int newWidth, int newHeight, Color32 fill = {255, 255, 255, 255});
    // Coordinates outside the texture are ignored (Set) or clamped (Get).
    void SetPixel(int x, int y, Color32 c);
    Color32 GetPixel(int x, int y) const;
    void Fill(Color32 c);
    // Bilinear sample at UV (wrap mode honoured), for CPU-side checks and generators.
    Color Sample(float u, float v) const;

    // Requests an upload of the current pixels.
    void Apply() { ++version; }
    std::uint64_t Version() const { return version; }
    std::uint64_t Id() const { return id; }

private:
    int width = 1;             // texels, >= 1
    int height = 1;            // texels, >= 1
    std::uint64_t id;          // process-unique, for GPU caches
    std::uint64_t version = 1; // bumped by Apply() and Resize()
};

} // namespace Mavowing::Engine
