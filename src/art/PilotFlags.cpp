// The eight country flags a pilot can fly under, painted by code at 96 x 64 as small paper flags:
// flat colours with a soft edge and a faint paper grain. Registered as "PilotFlags/" + code,
// each made on its first request.

#include "art/PilotFlags.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/assets/Assets.h"
#include "engine/scene/Texture.h"
#include "sim/Noise.h"

namespace Mavowing::Flight {

namespace {

// Paints each flag from a small colour rule and hands the results to the asset registry as lazy
// factories. RegisterPilotFlags stores one factory per code; when it runs, Make picks the rule for
// that code and Paint evaluates it over the whole picture, averaging samples, adding grain and
// packing bytes. Rules see only u and v, so they hold no state and don't depend on the pixel size
// beyond the aspect ratio. Inside a rule the first matching test wins, so shapes are listed from
// front to back.
constexpr int W = 96, H = 64;

struct Rgb {
    float r, g, b;
};
constexpr Rgb White{0.98f, 0.97f, 0.94f}, Red{0.82f, 0.12f, 0.2f}, Blue{0.1f, 0.22f, 0.55f};

// The clamp matters because grain can lift a bright channel past 1: 1.004 would round to 256 and
// wrap to 0 in a byte, a dark speck on a light area.
Engine::Color32 Pack(Rgb c) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), 255};
}

// A flag from a colour rule over (u, v) in 0..1, v down, sampled four times a pixel.
std::shared_ptr<Engine::Texture> Paint(const char* code, const std::function<Rgb(float, float)>& colour) {
    auto t = std::make_shared<Engine::Texture>(W, H);
    t->name = std::string("PilotFlags/") + code;
    t->filter = Engine::FilterMode::Bilinear;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb sum{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                // Bit 0 of s picks the column and bit 1 the row, giving offsets 0.25 and 0.75 in
                // the pixel. A pixel with one sample across an edge takes a quarter of the other
                // colour, which makes the soft edge.
                const Rgb c = colour((x + 0.25f + 0.5f * (s & 1)) / W, (y + 0.25f + 0.5f * (s >> 1)) / H);
                sum = {sum.r + c.r * 0.25f, sum.g + c.g * 0.25f, sum.b + c.b * 0.25f};
            }
            // Noise of 0.5 leaves the colour unchanged; each 0.1 away from it shifts brightness by
            // 0.5 percent.
            const float grain = 1.0f + 0.05f * (Noise::Gradient(x * 0.6f, y * 0.6f) - 0.5f);
            t->pixels[static_cast<size_t>(y) * W + x] = Pack({sum.r * grain, sum.g * grain, sum.b * grain});
        }
    t->Apply();
    return t;
}

// Scales a centred u by 1.5, so x and y share one unit, the flag height: x spans -0.75 to 0.75, y
// -0.5 to 0.5, and circles stay round.
float Aspect() { return static_cast<float>(W) / H; }

// Returns null for an unknown code, so a code added to PilotFlagCodes needs a branch here too.
std::shared_ptr<Engine::Texture> Make(const std::string& code) {
    if (code == "kr")
        return Paint("kr", [](float u, float v) {
            const float x = (u - 0.5f) * Aspect(), y = v - 0.5f;
            const float r = std::hypot(x, y);
            if (r < 0.24f) {
                // The two halves of the circle, curling into each other.
                const float top = y + 0.12f * std::sin(x / 0.24f * 3.14159f);
                // The sine bends the border: at x = 0.12 red ends at y = -0.12, at x = -0.12 it
                // reaches down to y = 0.12.
                return top < 0.0f ? Red : Blue;
            }
            // Four black bar marks toward the corners, each across its diagonal, in three strokes.
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) {
                    const float cx = sx * 0.5f, cy = sy * 0.31f;
                    const float len = std::hypot(cx, cy), dx = cx / len, dy = cy / len;
                    const float along = (x - cx) * dx + (y - cy) * dy, across = -(x - cx) * dy + (y - cy) * dx;
                    // The along limit keeps the band index within 0 to 2; bands 0 and 2 are dark,
                    // and band 1 falls through to white.
                    if (std::fabs(across) < 0.1f && std::fabs(along) < 0.075f &&
                        static_cast<int>((along + 0.075f) / 0.05f) % 2 == 0)
                        return Rgb{0.1f, 0.1f, 0.12f};
                }
            return White;
        });
    if (code == "jp")
        return Paint("jp", [](float u, float v) {
            return std::hypot((u - 0.5f) * Aspect(), v - 0.5f) < 0.3f ? Red : White;
        });
    if (code == "th")
        return Paint("th", [](float, float v) {
            if (v < 1.0f / 6 || v > 5.0f / 6) return Red;
            if (v > 2.0f / 6 && v < 4.0f / 6) return Rgb{0.16f, 0.18f, 0.42f};
            return White;
        });
    if (code == "fr")
        return Paint("fr", [](float u, float) { return u < 1.0f / 3 ? Rgb{0.0f, 0.14f, 0.58f} : (u < 2.0f / 3 ? White : Rgb{0.93f, 0.16f, 0.22f}); });
    if (code == "gb")
        return Paint("gb", [](float u, float v) {
            const float x = (u - 0.5f) * Aspect(), y = v - 0.5f;
            // The slope 0.6667 is 1 / 1.5, so both diagonals meet the corners: x = 0.75 gives y =
            // 0.5.
            const float diagonal = std::min(std::fabs(x * 0.6667f - y), std::fabs(x * 0.6667f + y));
            if (std::fabs(x) < 0.06f || std::fabs(y) < 0.06f) return Red;
            if (std::fabs(x) < 0.11f || std::fabs(y) < 0.11f) return White;
            if (diagonal < 0.035f) return Red;
            if (diagonal < 0.08f) return White;
            return Rgb{0.0f, 0.14f, 0.4f};
        });
    if (code == "us")
        return Paint("us", [](float u, float v) {
            if (u < 0.42f && v < 7.0f / 13) {
                // White stars on blue, as a grid of dots.
                const float gx = u / 0.42f * 6.0f, gy = v / (7.0f / 13) * 5.0f;
                // Offset from the centre of the dot's grid cell, -0.5 to 0.5 on both axes; the dot
                // radius is about 0.22 of a cell.
                const float dx = gx - std::floor(gx) - 0.5f, dy = gy - std::floor(gy) - 0.5f;
                return dx * dx + dy * dy < 0.05f ? White : Rgb{0.14f, 0.2f, 0.44f};
            }
            return static_cast<int>(v * 13.0f) % 2 == 0 ? Rgb{0.72f, 0.1f, 0.2f} : White;
        });
    if (code == "de")
        return Paint("de", [](float, float v) {
            return v < 1.0f / 3 ? Rgb{0.08f, 0.08f, 0.08f} : (v < 2.0f / 3 ? Rgb{0.86f, 0.0f, 0.0f} : Rgb{1.0f, 0.8f, 0.0f});
        });
    if (code == "br")
        return Paint("br", [](float u, float v) {
            const float x = (u - 0.5f) * Aspect(), y = v - 0.5f;
            if (std::hypot(x, y) < 0.2f) return Rgb{0.0f, 0.15f, 0.46f};
            if (std::fabs(x) / 0.66f + std::fabs(y) / 0.4f < 1.0f) return Rgb{1.0f, 0.85f, 0.0f};
            return Rgb{0.0f, 0.6f, 0.22f};
        });
    return nullptr;
}

} // namespace

void RegisterPilotFlags(Engine::Assets& assets) {
    for (const char* code : PilotFlagCodes) {
        const std::string name = std::string("PilotFlags/") + code;
        // The lambda owns its copy of the code, as it may run long after this loop. Names already
        // present are skipped, so calling again is harmless.
        if (!assets.HasTexture(name)) assets.AddTextureFactory(name, [c = std::string(code)] { return Make(c); });
    }
}

} // namespace Mavowing::Flight
