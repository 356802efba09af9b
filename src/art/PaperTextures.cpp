/*
 * Generates the paper grain, the foliage atlas and the chalet print atlas from hashed noise and
 * signed distances, so the same code paints the same pixels on each run. The atlas makers build
 * one noise table, then visit each pixel of each cell, sample two noise values and hand them with
 * the cell position to a painter. The painter stacks washes on a Canvas from back to front, so the
 * order of its calls decides what covers what. The grain skips the painters and stores three noise
 * patterns in separate colour channels. Nothing is kept between calls except constant tables.
 */
#include "art/PaperTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Texture.h"

namespace Mavowing::Flight::PaperTextures {

namespace {

using Engine::Color;
using Engine::Color32;
using glm::vec2;
using glm::vec3;

// ---- deterministic noise -------------------------------------------------------------------------

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Casting to unsigned makes negative coordinates wrap in a defined way, so lattice points left
    // of or below zero hash as well as others. The shifts and the multiply carry high bits into
    // the low ones, which Lattice reads.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float Lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Keeps the low 16 bits, so the result is one of 65536 steps from 0 to 1, both ends included.
    return static_cast<float>(Hash(x, y, seed) & 0xffffu) / 65535.0f;
}

// Value noise 0..1 with a smooth blend, repeating every `period` lattice cells across and
// `periodY` up (0 = never; periodY < 0 = the same as period).
float ValueNoise(float x, float y, std::uint32_t seed, int period = 0, int periodY = -1) {
    if (periodY < 0) periodY = period;
    // Floor rather than truncation keeps the fraction in 0..1 below zero: x = -0.25 gives cell -1
    // and fraction 0.75.
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    // The blend has zero slope at each lattice point, so neighbouring cells join without a visible
    // crease.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](int i, int j) {
        int xi = static_cast<int>(fx) + i, yj = static_cast<int>(fy) + j;
        // The % operator keeps the sign of a negative value, hence the second step: with period 8,
        // -1 becomes -1, then 7, and stays 7. At the far side, cell 8 becomes 0 and the pattern
        // closes on itself.
        if (period > 0) xi = ((xi % period) + period) % period;
        if (periodY > 0) yj = ((yj % periodY) + periodY) % periodY;
        return Lattice(xi, yj, seed);
    };
    const float a = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const float b = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return a + (b - a) * sy;
}

// Four octaves, about 0..1 around 0.5.
float Fbm(float x, float y, std::uint32_t seed, int period = 0) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < 4; ++o) {
        // Each octave gets its own seed, so the finer layers are not shrunken copies of the first.
        sum += amp * ValueNoise(x, y, seed + static_cast<std::uint32_t>(o) * 977u, period);
        norm += amp;
        x *= 2;
        y *= 2;
        // The period doubles with the frequency so that all octaves repeat over the same original
        // distance: a period of 4 becomes 8, 16 and 32 cells at two, four and eight times the
        // scale. A period of 0 stays 0 and never repeats.
        period *= 2;
        amp *= 0.5f;
    }
    // The weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375; dividing by that sum brings the
    // result back to the full 0..1 range.
    return sum / norm;
}

// A tileable table of four-octave noise, sampled bilinearly: much cheaper per pixel than
// evaluating the octaves. Coordinates are in lattice cells of the lowest octave; it repeats every
// Period cells.
class NoiseField {
public:
    // 128 samples over 8 cells give 16 per cell of the lowest octave and 2 per cell of the fourth,
    // which runs at eight times the frequency. A smaller Size or a larger Period would start to
    // lose that finest octave.
    static constexpr int Size = 128;
    static constexpr int Period = 8;
    explicit NoiseField(std::uint32_t seed) : values(static_cast<size_t>(Size) * Size) {
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                values[static_cast<size_t>(y) * Size + x] =
                    Fbm(static_cast<float>(x) * Period / Size, static_cast<float>(y) * Period / Size, seed, Period);
    }
    float At(float x, float y) const {
        // Turns lattice cells into table samples, 16 to a cell: x = 2.5 reads at sample 40.
        const float fx = x * Size / Period, fy = y * Size / Period;
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = fx - x0, ty = fy - y0;
        auto at = [&](float xi, float yi) {
            // Wraps both ways, so the neighbour of sample 127 is sample 0 and negative coordinates
            // work too. This relies on the table having been filled with the same Period.
            const int i = ((static_cast<int>(xi) % Size) + Size) % Size, j = ((static_cast<int>(yi) % Size) + Size) % Size;
            return values[static_cast<size_t>(j) * Size + i];
        };
        const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
        const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
        return a + (b - a) * ty;
    }

private:
    std::vector<float> values; // Size * Size, row-major
};

float Smooth(float e0, float e1, float x) {
    // The edges may be given in falling order, which turns the ramp round; Wash uses that to get 1
    // inside a shape and 0 outside. They must differ, since their difference is the divisor.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

vec3 Rgb(std::uint32_t hex) {
    // Splits 0xRRGGBB into channels of 0..1 with no gamma change: 0x8A6A52 gives about 0.54, 0.42,
    // 0.32.
    return {static_cast<float>((hex >> 16) & 255) / 255.0f, static_cast<float>((hex >> 8) & 255) / 255.0f,
            static_cast<float>(hex & 255) / 255.0f};
}

Color32 Pack(const vec3& c, float a) { return Engine::ToColor32(Color(c, a)); }

// ---- watercolour painting into a cell ------------------------------------------------------------

// One painted layer: where `d` (a signed distance, negative inside, in picture units) is inside,
// the wash colour goes down over what is there, with a wobbling edge, a darker rim where the
// pigment pools and a mottled body.
struct Canvas {
    // The colour is already weighted by coverage. One wash at cover 0.5 on an empty canvas leaves
    // half the pigment and alpha 0.5, so a reader must divide by alpha to get the pigment back,
    // unless the canvas is fully covered.
    vec3 color{0.0f};
    float alpha = 0.0f;

    void Wash(float d, const vec3& pigment, float noise, float grain = 0.0f) {
        // Noise moves the outline by up to 0.0175 either way; a value above 0.5 draws the shape in
        // and one below lets it spread.
        const float edge = d + (noise - 0.5f) * 0.035f;
        // Cover rises from 0 at 0.012 outside to 1 at 0.012 inside, with one half on the outline.
        // A caller passing d = -1 therefore floods the pixel completely and, being so deep inside,
        // gets practically no rim.
        const float cover = Smooth(0.012f, -0.012f, edge);
        if (cover <= 0.0f) return;
        // The clamp holds the rim at 1 on the outer half of the soft edge, where the exponential
        // would otherwise grow past it.
        const float rim = std::exp(-std::max(-edge, 0.0f) / 0.028f); // 1 at the edge, 0 deep inside
        vec3 c = pigment * (1.0f - 0.2f * rim) * (0.9f + 0.2f * noise) * (1.0f - 0.05f * grain);
        color = color * (1.0f - cover) + c * cover;
        alpha = alpha + (1.0f - alpha) * cover;
    }
};

float Circle(vec2 p, vec2 c, float r) { return glm::length(p - c) - r; }
float Ellipse(vec2 p, vec2 c, vec2 r) {
    // Measures in a space where the ellipse is a unit circle, then scales by the smaller radius.
    // The outline is exact, but distances along the longer axis come out short, so the soft edge
    // is a little wider there.
    const vec2 q = (p - c) / r;
    return (glm::length(q) - 1.0f) * std::min(r.x, r.y);
}
float Box(vec2 p, vec2 lo, vec2 hi) {
    const vec2 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    // Per axis, q is negative inside the box and positive outside. Outside, the length of the
    // positive parts is the distance; inside, the axis nearest its side counts. At the centre of a
    // box 0.08 wide and 0.22 high the result is -0.04.
    const vec2 q = glm::abs(p - c) - h;
    return glm::length(glm::max(q, vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f);
}
// A triangle pointing up: apex at (cx, top), base from cx - half to cx + half at `base`.
float Tier(vec2 p, float cx, float base, float top, float half) {
    // Height within the tier, 0 at the base and 1 at the apex; top must lie above base. In
    // between, the result is the sideways gap to the slope: with half 0.42 and t = 0.5 the tier
    // reaches 0.21 from its axis, so a point 0.1 off it gives -0.11.
    const float t = (p.y - base) / (top - base);
    const float across = std::fabs(p.x - cx) - half * (1.0f - std::clamp(t, 0.0f, 1.0f));
    if (t < 0.0f) return std::max(base - p.y, across);
    if (t > 1.0f) return std::max(p.y - top, std::fabs(p.x - cx));
    return across;
}

// The picture of one species at picture point p (0..1 each way, y up from the ground).
Canvas Plant(int species, vec2 p, float n, float n2) {
    // This runs afresh for each pixel, so anything that varies from stem to stem must depend on k
    // alone. That is why sines of k stand in for random numbers: each pixel then sees the same
    // plant.
    Canvas c;
    const vec3 trunkBrown = Rgb(0x8A6A52);
    switch (species) {
    case 0: { // spruce: tiers of blue-green
        c.Wash(Box(p, {0.46f, 0.0f}, {0.54f, 0.22f}), trunkBrown, n);
        const vec3 deep = Rgb(0x4F8A72), light = Rgb(0x6FA487);
        for (int k = 0; k < 4; ++k) {
            // Bases lie at 0.1, 0.3, 0.5 and 0.7, and each tier is 0.36 high, so it overlaps the
            // one below by 0.16 and is painted over it. The last would end at 1.06 and is held to
            // 0.99 to stay within the cell.
            const float base = 0.1f + 0.2f * k, top = base + 0.36f;
            const float half = 0.42f - 0.085f * k;
            c.Wash(Tier(p, 0.5f, base, std::min(top, 0.99f), half), k % 2 ? light : deep, n, n2);
        }
        break;
    }
    case 1: { // linden: a full round crown
        c.Wash(Box(p, {0.45f, 0.0f}, {0.55f, 0.4f}), trunkBrown, n);
        // The smallest distance joins the circles into one shape. A single wash then draws one rim
        // round the whole crown, where separate washes would leave rims across its middle.
        const float d = std::min({Circle(p, {0.5f, 0.6f}, 0.34f), Circle(p, {0.32f, 0.5f}, 0.2f),
                                  Circle(p, {0.68f, 0.52f}, 0.21f), Circle(p, {0.5f, 0.8f}, 0.19f)});
        c.Wash(d, Rgb(0x86B45E), n, n2);
        c.Wash(Circle(p, {0.42f, 0.68f}, 0.14f), Rgb(0xA3C872), n2);
        break;
    }
    case 2: { // cherry in blossom
        c.Wash(Box(p, {0.46f, 0.0f}, {0.54f, 0.42f}), Rgb(0x7A5546), n);
        const float d = std::min({Circle(p, {0.5f, 0.62f}, 0.3f), Circle(p, {0.28f, 0.55f}, 0.2f),
                                  Circle(p, {0.72f, 0.55f}, 0.2f), Circle(p, {0.5f, 0.82f}, 0.16f)});
        c.Wash(d, Rgb(0xF2A9BC), n, n2);
        // Noise above 0.62 picks out scattered patches, and the depth test keeps them off the
        // crown's edge so the pink rim stays whole.
        if (n2 > 0.62f && d < -0.04f) c.Wash(-1.0f, Rgb(0xFFF1F3), n); // white petals
        break;
    }
    case 3: { // birch: white trunk, slim light crown
        c.Wash(Box(p, {0.47f, 0.0f}, {0.53f, 0.62f}), Rgb(0xF1EEE6), n);
        // Eleven bark marks per picture height, each filling 14 percent of its step; the noise
        // bends them. They go on before the crown, which hides those it overlaps.
        if (std::fmod(p.y * 11.0f + n * 2.0f, 1.0f) < 0.14f && std::fabs(p.x - 0.5f) < 0.03f)
            c.Wash(-1.0f, Rgb(0x8E8478), n);
        const float d = std::min(Ellipse(p, {0.5f, 0.64f}, {0.24f, 0.34f}), Ellipse(p, {0.4f, 0.5f}, {0.15f, 0.16f}));
        c.Wash(d, Rgb(0xB4CF72), n, n2);
        break;
    }
    case 4: { // flowers: stems and coloured heads
        for (int k = 0; k < 7; ++k) {
            const float x = 0.12f + 0.125f * k + 0.03f * std::sin(k * 2.3f);
            const float h = 0.55f + 0.3f * std::fabs(std::sin(k * 1.7f));
            // The stem leans in proportion to height. Adding 1 above h puts the point far outside,
            // which cuts the stem off at its head.
            c.Wash(std::fabs(p.x - x - (p.y - 0.0f) * 0.05f * std::sin(k * 3.1f)) - 0.018f + (p.y > h ? 1.0f : 0.0f),
                   Rgb(0x79A85A), n);
            static const std::uint32_t heads[] = {0xF06A6A, 0xFFD04E, 0x9C7BD6, 0xFFF7EE, 0xFF9A5C};
            // The centre repeats the stem's lean at height h, so head and stem meet; a change to
            // one formula needs the same change in the other.
            c.Wash(Circle(p, {x + h * 0.05f * std::sin(k * 3.1f), h}, 0.075f), Rgb(heads[k % 5]), n2);
        }
        break;
    }
    default: { // reeds: blades and brown heads
        for (int k = 0; k < 8; ++k) {
            const float x = 0.1f + 0.115f * k;
            const float lean = 0.12f * std::sin(k * 2.1f);
            const float h = 0.62f + 0.34f * std::fabs(std::cos(k * 1.3f));
            // Half the blade's width, tapering from 0.022 at the ground to nothing at its tip h.
            const float w = 0.022f * (1.0f - p.y / h);
            const float d = std::fabs(p.x - x - lean * p.y * p.y) - w + (p.y > h ? 1.0f : 0.0f);
            c.Wash(d, k % 2 ? Rgb(0x93A85E) : Rgb(0xA9B86E), n);
            // Blades 0, 3 and 6 carry a head at height 0.7, placed with the blade's own bend, lean
            // times height squared.
            if (k % 3 == 0)
                c.Wash(Ellipse(p, {x + lean * 0.7f * 0.7f, 0.7f}, {0.025f, 0.08f}), Rgb(0x9B7155), n2);
        }
        break;
    }
    }
    return c;
}

// One chalet print at picture point p (0..1, y up the wall or the roof).
vec3 Print(int column, int row, vec2 p, float n, float n2) {
    Canvas c;
    if (row == 1) {
        // This covers the whole cell, so alpha is 1 from here on and the colour can be returned
        // without dividing. The roof branch starts the same way.
        c.Wash(-1.0f, Rgb(0xF6E3C1), n); // plaster
        const vec3 timber = Rgb(0x8C6E56), glass = Rgb(0x5F7F8B), shutter = column == 0 ? Rgb(0x6F9C7B) : Rgb(0xC56B52);
        c.Wash(Box(p, {0.0f, 0.0f}, {1.0f, 0.08f}), Rgb(0xC4B69B), n2);  // stone plinth
        c.Wash(Box(p, {0.0f, 0.9f}, {1.0f, 0.96f}), timber, n);          // eaves beam
        c.Wash(Box(p, {0.0f, 0.52f}, {1.0f, 0.56f}), timber, n);         // floor beam
        const int windows = column == 0 ? 1 : 2;
        for (int w = 0; w < windows; ++w) {
            // A single window sits in the middle; a pair sits at 0.27 and 0.73. With shutters
            // reaching 0.2 to each side, the pair spans 0.07 to 0.93 and stays clear of the cell's
            // edges.
            const float cx = windows == 1 ? 0.5f : 0.27f + 0.46f * w;
            for (float cy : {0.3f, 0.73f}) {
                c.Wash(Box(p, {cx - 0.2f, cy - 0.12f}, {cx - 0.11f, cy + 0.12f}), shutter, n);
                c.Wash(Box(p, {cx + 0.11f, cy - 0.12f}, {cx + 0.2f, cy + 0.12f}), shutter, n);
                // The glass goes on before its two pale bars, which would be hidden in the other
                // order.
                c.Wash(Box(p, {cx - 0.1f, cy - 0.12f}, {cx + 0.1f, cy + 0.12f}), glass, n2);
                c.Wash(Box(p, {cx - 0.1f, cy - 0.005f}, {cx + 0.1f, cy + 0.005f}), Rgb(0xEFE6D6), n);
                c.Wash(Box(p, {cx - 0.003f, cy - 0.12f}, {cx + 0.003f, cy + 0.12f}), Rgb(0xEFE6D6), n);
            }
            // Flower box under the upper window.
            c.Wash(Box(p, {cx - 0.12f, 0.57f}, {cx + 0.12f, 0.6f}), timber, n);
            // The sine runs through about three waves along the box, and only its upper part is
            // painted, which leaves separate clumps of blossom. Noise shifts the wave so their
            // sides are uneven.
            if (p.y > 0.6f && p.y < 0.64f && std::sin(p.x * 90.0f + n * 4.0f) > 0.2f && std::fabs(p.x - cx) < 0.11f)
                c.Wash(-1.0f, Rgb(0xF05D56), n2);
        }
        return c.color;
    }
    // Roofs: courses of tiles or slates from the eaves (y 0) to the ridge (y 1).
    const vec3 base = column == 0 ? Rgb(0xC9745A) : Rgb(0x6C8B93);
    c.Wash(-1.0f, base, n);
    const float courses = column == 0 ? 9.0f : 12.0f;
    const float fy = p.y * courses;
    const float course = std::floor(fy);
    // Odd courses move by half a tile, so joints do not line up from one course to the next.
    const float shift = std::fmod(course, 2.0f) * 0.5f;
    const float fx = p.x * (column == 0 ? 7.0f : 9.0f) + shift;
    const float gapY = fy - course, gapX = fx - std::floor(fx);
    // Distance to the nearest joint, in tiles: the course's lower edge or either side of the tile.
    // Below 0.05 the colour drops to 84 percent, which draws the lines.
    const float line = std::min(gapY, std::min(gapX, 1.0f - gapX) * 1.2f);
    // Each course is darkest at its lower edge and reaches full tone 35 percent of the way up. The
    // lattice value depends on tile and course, so a whole tile shifts by up to 0.03 together.
    const float shade = 0.86f + 0.14f * Smooth(0.0f, 0.35f, gapY) + 0.06f * (Lattice(static_cast<int>(std::floor(fx)), static_cast<int>(course), 41u) - 0.5f);
    c.color *= shade * (line < 0.05f ? 0.84f : 1.0f);
    return c.color;
}

} // namespace

std::shared_ptr<Engine::Texture> MakePaperGrain() {
    auto t = std::make_shared<Engine::Texture>(GrainSize, GrainSize);
    t->name = "Paper grain";
    t->wrap = Engine::WrapMode::Repeat;
    t->filter = Engine::FilterMode::Trilinear;
    t->mipmaps = true;
    for (int y = 0; y < GrainSize; ++y)
        for (int x = 0; x < GrainSize; ++x) {
            // Dividing by the full size leaves the last pixel one step short of 1, so the next
            // repeat continues evenly at the seam.
            const float u = static_cast<float>(x) / GrainSize, v = static_cast<float>(y) / GrainSize;
            // Fibres: stretched noise in two crossing directions, tiling every 16 cells.
            const float f1 = Fbm(u * 16.0f, v * 16.0f, 11u, 16);
            // Unequal scales make cells eight times longer one way than the other. Each period
            // equals its scale, which is what lets the pattern close at the texture's edges.
            const float f2 = ValueNoise(u * 64.0f, v * 8.0f, 23u, 64, 8) * 0.5f + ValueNoise(u * 8.0f, v * 64.0f, 29u, 8, 64) * 0.5f;
            const float fibre = std::clamp(0.55f * f1 + 0.45f * f2, 0.0f, 1.0f);
            const float cockle = Fbm(u * 4.0f, v * 4.0f, 37u, 4);
            // Only noise peaks pass: nothing below 0.82, full strength from 0.9.
            const float fleck = Smooth(0.82f, 0.9f, ValueNoise(u * 32.0f, v * 32.0f, 53u, 32));
            // Red holds the fibres, green the broad unevenness and blue the flecks, so these are
            // separate data channels and not a visible colour.
            t->pixels[static_cast<size_t>(y) * GrainSize + x] = Pack({fibre, cockle, fleck}, 1.0f);
        }
    t->Apply();
    return t;
}

std::shared_ptr<Engine::Texture> MakeFoliageAtlas() {
    const int w = 3 * FoliageCell, h = 2 * FoliageCell;
    auto t = std::make_shared<Engine::Texture>(w, h, Color32{0, 0, 0, 0});
    t->name = "Foliage atlas";
    t->wrap = Engine::WrapMode::Clamp;
    t->filter = Engine::FilterMode::Trilinear;
    t->mipmaps = true;
    const NoiseField field(101u);
    for (int species = 0; species < 6; ++species) {
        // Species 0 to 2 fill row 1 and 3 to 5 fill row 0. Within a cell the ground line is stored
        // first, matching p.y growing upward.
        const int column = species % 3, row = species < 3 ? 1 : 0;
        for (int py = 0; py < FoliageCell; ++py)
            for (int px = 0; px < FoliageCell; ++px) {
                const vec2 p((px + 0.5f) / FoliageCell, (py + 0.5f) / FoliageCell);
                // The picture spans 6 of the table's 8 cells, so this noise does not repeat within
                // a plant, and the offset gives each species a different stretch. The finer sample
                // below spans 18 and does repeat.
                const float n = field.At(p.x * 6.0f + species * 7.0f, p.y * 6.0f);
                const float n2 = field.At(p.x * 18.0f + 3.3f, p.y * 18.0f + species * 5.0f + 1.7f);
                // The canvas colour is divided by alpha next. Below alpha 0.25 it is also mixed
                // toward a pale green: at 0.1 the paint counts for 0.4 and the green for 0.6.
                const Canvas c = Plant(species, p, n, n2);
                // Fully cut-out pixels keep the neighbours' colour family so filtering has no dark fringe.
                const vec3 rgb = c.alpha > 0.0f ? c.color / std::max(c.alpha, 1e-3f) * std::min(c.alpha * 4.0f, 1.0f) +
                                                      vec3(0.55f, 0.65f, 0.45f) * (1.0f - std::min(c.alpha * 4.0f, 1.0f))
                                                : vec3(0.55f, 0.65f, 0.45f);
                t->pixels[static_cast<size_t>(row * FoliageCell + py) * w + column * FoliageCell + px] = Pack(rgb, c.alpha);
            }
    }
    t->Apply();
    return t;
}

std::shared_ptr<Engine::Texture> MakePrintAtlas() {
    const int size = 2 * PrintCell;
    auto t = std::make_shared<Engine::Texture>(size, size);
    t->name = "Chalet prints";
    t->wrap = Engine::WrapMode::Clamp;
    t->filter = Engine::FilterMode::Trilinear;
    t->mipmaps = true;
    const NoiseField field(201u);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            for (int py = 0; py < PrintCell; ++py)
                for (int px = 0; px < PrintCell; ++px) {
                    const vec2 p((px + 0.5f) / PrintCell, (py + 0.5f) / PrintCell);
                    // Offsets by column and row give the four prints different stretches of the
                    // one shared table.
                    const float n = field.At(p.x * 5.0f + column * 9.0f, p.y * 5.0f + row * 9.0f);
                    const float n2 = field.At(p.x * 15.0f + 2.1f * (row * 2 + column) + 0.5f, p.y * 15.0f + 4.4f);
                    const vec3 c = Print(column, row, p, n, n2);
                    // Row 0 holds the roofs and row 1 the walls, as Print expects; both are stored
                    // fully opaque.
                    t->pixels[static_cast<size_t>(row * PrintCell + py) * size + column * PrintCell + px] = Pack(c, 1.0f);
                }
    t->Apply();
    return t;
}

} // namespace Mavowing::Flight::PaperTextures
