/*
 * Paints ink into a square of pixels in memory and copies it to a texture for display. Dab stamps
 * a blot and five satellites and files the blot in a four-slot ring; Soak, fed the elapsed time,
 * ages the ring and stamps each blot twice more, wider, before freeing its slot. Stamp changes
 * only the pixels, so Dab and Soak call Upload once after their stamps.
 */
#include "paint/PaperPaint.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Texture.h"
#include "sim/Mathf.h"
#include "sim/Noise.h"

namespace Mavowing::Flight {

namespace {

// The paper's own grain is the same under every dab: one table for every sheet, made once.
struct GrainTable {
    std::array<float, static_cast<size_t>(PaperPaint::Size) * PaperPaint::Size> value{};
    GrainTable() {
        for (int v = 0; v < PaperPaint::Size; ++v)
            for (int u = 0; u < PaperPaint::Size; ++u)
                value[static_cast<size_t>(v) * PaperPaint::Size + u] =
                    Noise::Gradient(0.76f * static_cast<float>(u) + 17.0f, 0.88f * static_cast<float>(v) + 3.0f);
    }
};
const GrainTable& Grain() {
    static const GrainTable table;
    return table;
}

// The edge lies at most this far out (the wobble and the grain at their highest), and a pixel
// more than 0.16 beyond it is never painted: farther pixels need no noise at all.
constexpr float FarthestEdge = 0.83f + 0.42f * 0.5f + 0.16f * 0.5f + 0.16f;

} // namespace

PaperPaint::PaperPaint()
    : pixels(static_cast<size_t>(Size) * Size, Engine::Color32{0, 0, 0, 0}),
      texture(std::make_shared<Engine::Texture>(Size, Size, Engine::Color32{0, 0, 0, 0})) {
    texture->name = "Absorbed pigment";
    texture->filter = Engine::FilterMode::Bilinear;
    texture->wrap = Engine::WrapMode::Clamp;
    texture->mipmaps = false;
}

void PaperPaint::Clear() {
    impressions = 0;
    drying.fill(WetDab{});
    std::fill(pixels.begin(), pixels.end(), Engine::Color32{0, 0, 0, 0});
    Upload();
}

void PaperPaint::Upload() {
    std::copy(pixels.begin(), pixels.end(), texture->pixels.begin());
    texture->Apply();
    ++uploads;
}

bool PaperPaint::Dab(float x, float, float z, int hue) {
    impressions += 1;
    const int n = impressions;

    // What lay under the spot before this dab.
    const int column = Mathf::Clamp(static_cast<int>(std::floor((x / Span + 0.5f) * Size)), 0, Size - 1);
    const int row = Mathf::Clamp(static_cast<int>(std::floor((z / Span + 0.5f) * Size)), 0, Size - 1);
    const Engine::Color32 under = pixels[static_cast<size_t>(row) * Size + column];
    const int other = hue == 0 ? under.b : under.r;
    // Clearing the lowest bit makes 46 the first value that counts: 45 becomes 44, still no
    // overlap.
    const bool overlap = (other & ~1) > 44;

    const float c = 1.713f * static_cast<float>(n);
    const float d = Mathf::Clamp01(0.5f + 0.5f * std::sin(2.0f * c));
    // The radius stays between 0.165 and 0.21 units. For the first dab d is about 0.36 and e about
    // 0.181, so the first blot is 0.141 units, or 22.6 pixels, in radius.
    const float e = 0.165f + 0.045f * d;
    Stamp(x, z, 0.78f * e, hue, c, 1.0f);

    // A fifth dab takes the slot of the first; if that one was still drying, its later passes are
    // dropped.
    WetDab& wet = drying[n % 4];
    wet = WetDab{glm::vec2(x, z), e, c, 0.0f, hue, 1};

    for (int i = 0; i < 5; ++i) {
        // Steps of about 137.5 degrees keep the satellites from bunching. They are not put in the
        // ring, so they do not spread.
        const float a = c + 2.39996f * static_cast<float>(i);
        const float r = e * (1.13f + 0.39f * std::sin(3.2f * a));
        Stamp(x + std::cos(a) * r, z + std::sin(a) * r, e * (0.1f + 0.075f * (std::cos(2.0f * a) + 1.0f)), hue,
              c + static_cast<float>(i), 0.8f);
    }
    Upload();
    return overlap;
}

void PaperPaint::Soak(float dt) {
    bool stamped = false;
    for (WetDab& wet : drying) {
        if (wet.stage == 0) continue;
        wet.age += dt;
        if (wet.stage == 1 && wet.age >= 0.075f) {
            Stamp(wet.center.x, wet.center.y, 0.88f * wet.radius, wet.hue, wet.seed, 0.53f);
            wet.stage = 2;
            stamped = true;
        }
        // A separate test, not an else: after a long step of 0.25 s both passes run in one call,
        // in order.
        if (wet.stage == 2 && wet.age >= 0.19f) {
            Stamp(wet.center.x, wet.center.y, wet.radius, wet.hue, wet.seed, 0.49f);
            wet.stage = 0;
            stamped = true;
        }
    }
    if (stamped) Upload();
}

void PaperPaint::Stamp(float x, float z, float radius, int hue, float seed, float load) {
    const float R = radius * (Size / Span);
    // Turns away NaN as well as zero and negative radii before R becomes a divisor.
    if (!(R > 0.0f)) return;
    const float cx = (x / Span + 0.5f) * Size;
    const float cy = (z / Span + 0.5f) * Size;
    // The box must hold each pixel that can take ink: the slanted blot reaches about 1.39 R along
    // x and 1.35 R along z.
    const float m = 1.52f * R + 1.0f;
    const int v0 = std::max(0, static_cast<int>(std::floor(cy - m)));
    const int v1 = std::min(Size - 1, static_cast<int>(std::ceil(cy + m)));
    const int u0 = std::max(0, static_cast<int>(std::floor(cx - m)));
    const int u1 = std::min(Size - 1, static_cast<int>(std::ceil(cx + m)));
    if (v0 > v1 || u0 > u1) return;
    const float k = x >= 0.0f ? 0.28f : -0.28f; // blots lean outward on both wings
    const GrainTable& grains = Grain();
    for (int v = v0; v <= v1; ++v) {
        const float dy = (static_cast<float>(v) + 0.5f - cy) / R;
        for (int u = u0; u <= u1; ++u) {
            const float dx = (static_cast<float>(u) + 0.5f - cx) / R;
            const float sx = dx + k * dy;
            const float s2 = 0.9f * dy * dy + 0.92f * sx * sx;
            if (s2 > FarthestEdge * FarthestEdge) continue;
            const float s = std::sqrt(s2);
            const float grain = grains.value[static_cast<size_t>(v) * Size + u];
            // The noise is read at sheet pixels with the dab's seed, so later passes meet the same
            // wobble and widen the same outline instead of drawing a new one.
            const float wobble = Noise::Gradient(0.146f * static_cast<float>(u) + seed, 0.133f * static_cast<float>(v) + 21.0f);
            const float edge = 0.83f + 0.42f * (wobble - 0.5f) + 0.16f * (grain - 0.5f);
            const float w = s - edge;
            if (w > 0.16f) continue;
            const float rim = Mathf::Clamp01(1.0f - std::fabs(w + 0.075f) / 0.15f);
            // Falls to zero at w = 0.16, where the test above stops painting, so the border has no
            // hard step.
            const float falloff = 1.0f - Mathf::Smoothstep((w + 0.03f) / 0.19f);
            const float o = Mathf::Clamp01((0.38f + 0.21f * wobble + 0.17f * (grain - 0.5f) + 0.31f * rim) * falloff * load);
            Engine::Color32& px = pixels[static_cast<size_t>(v) * Size + u];
            std::uint8_t& channel = hue == 0 ? px.r : px.b;
            const float p = static_cast<float>(channel);
            // Moves the channel a share `o` of the way to 255, so ink builds up without wrapping:
            // 100 with o = 0.4 becomes 162.
            channel = static_cast<std::uint8_t>(Mathf::Clamp(Mathf::RoundToEven(p + o * (255.0f - p)), 0, 255));
        }
    }
}

} // namespace Mavowing::Flight
