/*
 * Paints three small interface pictures texel by texel from plain geometry, with no image data to
 * load. Each function makes a texture cleared to transparent, tests each texel against line
 * equations or distances, writes the colour with SetPixel, and calls Apply after the last write
 * and before returning it. The functions share no state, so they can be called in any order.
 * Colours passed in decide the look, while shapes and sizes are fixed in texels or fractions.
 */
#include "art/MenuArt.h"

#include <cmath>

#include "engine/scene/Texture.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight::MenuArt {

std::shared_ptr<Engine::Texture> PlaneMark(const Engine::Color& paper, const Engine::Color& fold) {
    constexpr int Size = 128;
    auto picture = std::make_shared<Engine::Texture>(Size, Size, Engine::Color32{0, 0, 0, 0});
    picture->name = "Plane mark";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->mipmaps = false;
    const Engine::Color32 white = Engine::ToColor32(paper), blue = Engine::ToColor32(fold);
    for (int y = 0; y < Size; ++y) {       // y counts rows from the bottom
        const int row = Size - 1 - y;      // stored top row first
        // Distance down from the top edge: 0 at y = 127 and 1 at y = 0, so larger values of a lie
        // lower in the picture.
        const float a = 1.0f - static_cast<float>(y) / 127.0f;
        for (int x = 0; x < Size; ++x) {
            const float b = static_cast<float>(x) / 127.0f;
            // The crease between wing and fold, from 0.79 at the left edge to 0.06 at the right.
            // The wing's top edge, the fold's lower edge and two edges of the near face also give
            // 0.06 at b = 1, so the faces meet in one nose point; changing one line alone pulls
            // them apart.
            const float c = 0.79f - 0.73f * b;
            bool set = false;
            Engine::Color32 colour{0, 0, 0, 0};
            if (a >= 0.42f - 0.36f * b && a <= 0.42f + 0.21f * b && a <= c) {
                colour = white, set = true; // the upper wing
            } else if (a > c && b > 0.37f && a < 1.26f - 1.2f * b) {
                colour = blue, set = true;  // the fold under it
            }
            // The near face is tested last and overwrites the fold. At b = 0.5 the fold spans a
            // from 0.425 to 0.66, but this face starts at 0.55, so blue shows only between 0.425
            // and 0.55.
            if (a >= 1.04f - 0.98f * b && a < 0.15f + 1.39f * b && a < 2.32f - 2.26f * b) colour = white, set = true;
            if (set) picture->SetPixel(x, row, colour);
        }
    }
    picture->Apply();
    return picture;
}

std::shared_ptr<Engine::Texture> Wash() {
    constexpr int Size = 128;
    auto picture = std::make_shared<Engine::Texture>(Size, 1, Engine::Color32{0, 0, 0, 0});
    picture->name = "Hangar wash";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->mipmaps = false;
    for (int x = 0; x < Size; ++x) {
        // Only alpha changes across the strip; the colour stays the same, so the fade adds no tint
        // of its own.
        const float alpha = 0.65f * (1.0f - Mathf::Smoothstep(static_cast<float>(x) / 127.0f));
        picture->SetPixel(x, 0, Engine::ToColor32(Engine::Color(1.0f, 0.92f, 0.82f, alpha)));
    }
    picture->Apply();
    return picture;
}

std::shared_ptr<Engine::Texture> Sight(const Engine::Color& light, const Engine::Color& held, const Engine::Color& hit) {
    constexpr int Cell = 128;
    auto picture = std::make_shared<Engine::Texture>(3 * Cell, Cell, Engine::Color32{0, 0, 0, 0});
    picture->name = "PaintSight";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->mipmaps = false;
    // Coverage of a band |d| < half, smoothed over one texel (d in texels).
    const auto band = [](float d, float half) { return Mathf::Clamp01(half + 0.5f - std::fabs(d)); };
    for (int cell = 0; cell < 3; ++cell)
        for (int y = 0; y < Cell; ++y)
            for (int x = 0; x < Cell; ++x) {
                // Offsets from the cell's centre, taken at texel centres: they run from -63.5 to
                // 63.5, so the figures sit evenly about the middle.
                const float u = static_cast<float>(x) + 0.5f - Cell / 2.0f, v = static_cast<float>(y) + 0.5f - Cell / 2.0f;
                const float r = std::sqrt(u * u + v * v);
                const float au = std::fabs(u), av = std::fabs(v);
                float ink = 0.0f, shadow = 0.0f;
                Engine::Color colour = light;
                if (cell == 0) {
                    // With half 2.2 the ring is solid to 1.7 texels either side of radius 44 and
                    // gone at 2.7.
                    ink = band(r - 44.0f, 2.2f);
                    // The smaller offset limits a tick's width and the larger its length, so one
                    // test draws all four ticks, crossing the ring from 30 to 52.
                    if (std::min(au, av) < 2.2f && std::max(au, av) > 30.0f && std::max(au, av) < 52.0f) ink = 1.0f;
                    shadow = band(r - 44.0f, 4.2f);
                } else if (cell == 1) {
                    colour = held;
                    ink = band(r - 38.0f, 2.6f);
                    // Corner brackets just outside the ring.
                    if ((au > 40.0f && au < 56.0f && av > 51.0f && av < 56.0f) ||
                        (av > 40.0f && av < 56.0f && au > 51.0f && au < 56.0f))
                        ink = 1.0f;
                    // The dot is solid to radius 4.5 and fades out at 5.5; its shadow reaches two
                    // texels further.
                    ink = std::max(ink, Mathf::Clamp01(5.5f - r));
                    shadow = std::max(band(r - 38.0f, 4.6f), Mathf::Clamp01(7.5f - r));
                } else {
                    colour = hit;
                    // A ring with eight blunt rays: a paint burst.
                    const float a = std::atan2(v, u);
                    // |cos 4a| peaks every 45 degrees, which gives eight rays. The sixth power
                    // narrows them: full length, to radius 56, on a peak and nothing halfway
                    // between two.
                    const float ray = std::pow(std::fabs(std::cos(4.0f * a)), 6.0f);
                    ink = std::max(band(r - 34.0f, 3.2f), (r > 40.0f && r < 40.0f + 16.0f * ray) ? 1.0f : 0.0f);
                    ink = std::max(ink, Mathf::Clamp01(8.0f - r));
                    shadow = std::max(band(r - 34.0f, 5.5f), Mathf::Clamp01(10.0f - r));
                }
                // A dark edge under the ink keeps the sight readable over snow and sky alike.
                Engine::Color c = colour * ink + Engine::Color(0.06f, 0.12f, 0.14f, 1.0f) * (1.0f - ink);
                // Ink sets its own opacity, and where only shadow remains the dark edge shows at
                // up to 0.55.
                c.a = std::max(ink, 0.55f * shadow);
                if (c.a <= 0.0f) continue;
                // Rows are not flipped here as they are in PlaneMark, because each figure is the
                // same above and below its centre.
                picture->SetPixel(cell * Cell + x, y, Engine::ToColor32(c));
            }
    picture->Apply();
    return picture;
}

} // namespace Mavowing::Flight::MenuArt
