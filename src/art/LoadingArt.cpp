// The loading screen's two pictures, painted by code: a watercolour valley at dawn behind
// everything, and the title emblem, a folded paper glider on a round wash of colour.

#include "art/LoadingArt.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Texture.h"
#include "sim/Noise.h"

namespace Mavowing::Flight {

namespace {

struct Rgb {
    float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
float Smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
Engine::Color32 Pack(Rgb c, float a = 1.0f) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(a)};
}
// Soft noise in [-0.5, 0.5] with two octaves.
float Wash(float x, float y) { return Noise::Gradient(x, y) - 0.5f + 0.5f * (Noise::Gradient(2.1f * x + 7, 2.1f * y + 3) - 0.5f); }

} // namespace

std::shared_ptr<Engine::Texture> MakeLoadingPanorama() {
    constexpr int W = 640, H = 360;
    auto t = std::make_shared<Engine::Texture>(W, H);
    t->name = "Loading panorama";
    t->filter = Engine::FilterMode::Bilinear;
    const Rgb skyTop{0.55f, 0.76f, 0.9f}, skyLow{0.99f, 0.93f, 0.82f};
    const Rgb far{0.58f, 0.7f, 0.82f}, mid{0.5f, 0.72f, 0.6f}, near{0.38f, 0.62f, 0.42f};
    const Rgb river{0.62f, 0.84f, 0.9f}, paper{0.98f, 0.96f, 0.9f};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float u = static_cast<float>(x) / W, v = static_cast<float>(y) / H; // v down
            // Sky: blue above, warm toward the horizon, with cloudy blooms of wash.
            Rgb c = Mix(skyTop, skyLow, Smooth(0.0f, 0.62f, v));
            const float cloud = Smooth(0.05f, 0.3f, Wash(u * 5.0f, v * 9.0f)) * (1.0f - Smooth(0.3f, 0.55f, v));
            c = Mix(c, paper, 0.55f * cloud);
            // Three ranges of hills, each a wavy edge painted a little wetter at its crest.
            const Rgb ranges[3] = {far, mid, near};
            const float base[3] = {0.55f, 0.66f, 0.8f};
            for (int k = 0; k < 3; ++k) {
                const float edge = base[k] - 0.07f * std::sin(u * (5.0f + 3.0f * k) + 1.7f * k) -
                                   0.05f * std::sin(u * (13.0f + 2.0f * k) + k) + 0.04f * Wash(u * 6.0f, 1.3f * k);
                const float cover = Smooth(-0.003f, 0.003f, v - edge); // a soft, unstepped edge
                if (cover > 0.0f) {
                    const float crest = 1.0f - Smooth(0.0f, 0.05f, v - edge);
                    Rgb hill = Mix(ranges[k], Mix(ranges[k], paper, 0.3f), Smooth(0.0f, 0.25f, v - edge));
                    hill = Mix(hill, Rgb{ranges[k].r * 0.8f, ranges[k].g * 0.85f, ranges[k].b * 0.9f}, 0.6f * crest);
                    c = Mix(c, hill, 0.92f * cover);
                }
            }
            // A river winding toward the viewer.
            const float bend = 0.5f + 0.12f * std::sin(v * 9.0f) + 0.05f * std::sin(v * 23.0f);
            const float width = 0.01f + 0.12f * Smooth(0.72f, 1.0f, v);
            if (v > 0.72f && std::fabs(u - bend) < width) c = Mix(c, river, 0.8f * (1.0f - std::fabs(u - bend) / width));
            // Paper grain and a soft pigment bloom over everything.
            const float grain = Noise::Gradient(u * 260.0f, v * 150.0f) - 0.5f;
            const float bloom = Wash(u * 3.0f + 11.0f, v * 3.0f + 5.0f);
            c = {c.r * (1.0f + 0.06f * grain + 0.05f * bloom), c.g * (1.0f + 0.06f * grain + 0.04f * bloom),
                 c.b * (1.0f + 0.06f * grain + 0.03f * bloom)};
            t->pixels[static_cast<size_t>(y) * W + x] = Pack(c);
        }
    t->Apply();
    return t;
}

std::shared_ptr<Engine::Texture> MakeLoadingLogo() {
    constexpr int S = 256;
    auto t = std::make_shared<Engine::Texture>(S, S, Engine::Color32{0, 0, 0, 0});
    t->name = "Loading logo";
    t->filter = Engine::FilterMode::Bilinear;
    const Rgb coral{0.98f, 0.6f, 0.48f}, gold{1.0f, 0.81f, 0.22f}, navy{0.14f, 0.14f, 0.28f};
    const Rgb snow{1.0f, 0.99f, 0.96f}, shade{0.8f, 0.86f, 0.93f};
    // The glider seen from above-left: two wing triangles and a folded keel (points in 0..1).
    struct P {
        float x, y;
    };
    auto inside = [](P a, P b, P c, P p) {
        auto side = [](P a, P b, P p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
        const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
        return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
    };
    const P nose{0.8f, 0.3f}, tailTop{0.2f, 0.5f}, tailLow{0.32f, 0.72f}, fold{0.42f, 0.56f}, keel{0.4f, 0.66f};
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float u = (x + 0.5f) / S, v = (y + 0.5f) / S;
            const float r = std::hypot(u - 0.5f, v - 0.5f);
            // A round wash with a ragged, darker rim, the way wet pigment dries.
            const float ragged = 0.44f + 0.025f * Wash(std::atan2(v - 0.5f, u - 0.5f) * 3.0f, 2.0f);
            if (r > ragged) continue;
            const float rim = Smooth(ragged - 0.05f, ragged, r);
            Rgb c = Mix(gold, coral, Smooth(0.2f, 0.8f, v + 0.15f * Wash(u * 4.0f, v * 4.0f)));
            c = Mix(c, Rgb{c.r * 0.85f, c.g * 0.75f, c.b * 0.7f}, 0.7f * rim);
            // The glider's folds, sampled four times a pixel for clean edges.
            const Rgb wash = c;
            Rgb sum{0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const P p{u + ((k & 1) - 0.5f) * 0.5f / S, v + ((k >> 1) - 0.5f) * 0.5f / S};
                Rgb q = wash;
                if (inside(nose, tailTop, fold, p)) q = snow;
                else if (inside(nose, fold, tailLow, p)) q = shade;
                else if (inside(fold, keel, tailLow, p) || inside(nose, keel, fold, p)) q = Mix(shade, navy, 0.35f);
                sum = {sum.r + 0.25f * q.r, sum.g + 0.25f * q.g, sum.b + 0.25f * q.b};
            }
            c = sum;
            const float alpha = 1.0f - Smooth(ragged - 0.006f, ragged, r);
            t->pixels[static_cast<size_t>(y) * S + x] = Pack(c, alpha);
        }
    t->Apply();
    return t;
}

} // namespace Mavowing::Flight
