// River boulders along both banks, and the two pigment stands: a mast with a striped wind sock and
// a trestle table with two pigment tins and a brush.

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "sim/Mathf.h"
#include "sim/Valley.h"
#include "valley/ScenicMesh.h"
#include "valley/Scenery.h"

namespace Mavowing::Flight {
namespace {
glm::vec4 Ink(std::string_view hex) { return Valley::Ink(hex); }
// Clamp01 keeps the mix between a and b, so a t outside 0..1 gives an end colour instead of
// overshooting.
glm::vec4 Lerp(const glm::vec4& a, const glm::vec4& b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
constexpr glm::vec3 Up(0, 1, 0);
constexpr float Pi = glm::pi<float>();
const glm::vec4 Pink = Valley::Ink("DA627A"), Blue = Valley::Ink("4797AD"), Ochre = Valley::Ink("C6A162");
} // namespace

void Scenery::Boulder(ScenicMesh& m, const glm::vec3& p, float r, float h, int seed) {
    // The colour depends on the seed alone: remainder 0 gives Shingle, 12 gives Stone and 6 the
    // even mix, so seeds 6 and 19 match.
    const glm::vec4 colour = Lerp(Ink(Valley::Shingle), Ink(Valley::Stone), static_cast<float>(seed % 13) / 12.0f);
    const float fs = static_cast<float>(seed);
    // Corner j of a seven-sided ring around p, squeezed to 0.74 in z. Only j is wrapped, before
    // the seed's turn is added, so corner 7 repeats corner 0 exactly and the ring closes. The
    // radius runs from 0.68 r to 0.98 r, and a level above 0 shrinks it to 0.64 of that. At level
    // 0.78 the height stays between about 0.57 h and 0.77 h, below the apex for a positive h.
    auto Rim = [&](int j, float level) {
        const float a = static_cast<float>(j % 7) * 2.0f * Pi / 7.0f + 0.17f * fs;
        float rho = r * (0.83f + 0.15f * std::sin(3.0f * a + fs));
        if (level > 0) rho *= 0.64f;
        return glm::vec3(p.x + rho * std::cos(a), p.y + h * level * (0.86f + 0.13f * std::sin(a + fs)), p.z + 0.74f * rho * std::sin(a));
    };
    const glm::vec3 apex = p + glm::vec3(0, h, 0);
    for (int i = 0; i < 7; ++i) {
        const glm::vec3 L = Rim(i, 0), L2 = Rim(i + 1, 0), U = Rim(i, 0.78f), U2 = Rim(i + 1, 0.78f);
        // At level 0 the ring lies at p's height, so L - p is horizontal and points outwards; both
        // halves of a side share it.
        m.Tri(L, L2, U2, colour, L - p);
        m.Tri(L, U2, U, colour, L - p);
        m.Tri(U, U2, apex, colour, Up);
    }
}

// Radii scale with `radius`, but the foot and rim heights are fixed: `height` must exceed 0.09 for
// the body to have any, and the finished tin stands 0.18 taller than `height`, so 0.7 gives 0.88.
void Scenery::PigmentTin(ScenicMesh& m, const glm::vec3& bottom, float radius, float height, const glm::vec4& dye,
                         const glm::vec4& mouth) {
    const glm::vec4 timber = Ink(Valley::Timber), cream = Ink(Valley::Cream);
    const glm::vec4 dark = Lerp(dye, timber, 0.42f);
    // The half step puts corners 7 and 0 at 337.5 and 22.5 degrees, so a flat side rather than an
    // edge faces -z, ready for the diamond. A flat side's middle lies at cos 22.5, about 0.924, of
    // the corner radius.
    auto Rim = [&](int i, float r, float y) {
        const float t = (static_cast<float>(i % 8) + 0.5f) * Pi / 4.0f;
        return bottom + glm::vec3(r * std::sin(t), y, -r * std::cos(t));
    };
    auto Band = [&](float r0, float y0, float r1, float y1, const glm::vec4& c) {
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 A = Rim(i, r0, y0), B = Rim(i + 1, r0, y0), C = Rim(i + 1, r1, y1), D = Rim(i, r1, y1);
            // The midpoint of the lower edge, flattened, gives both triangles one horizontal
            // outward direction, even on the sloping lip.
            glm::vec3 out = (A + B) * 0.5f - bottom;
            out.y = 0;
            m.Tri(A, B, C, c, out);
            m.Tri(A, C, D, c, out);
        }
    };
    const float R = radius, H = height;
    Band(0.87f * R, 0, R, 0.09f, dark);                            // foot bevel
    Band(R, 0.09f, R, H, dye);                                     // body
    Band(1.012f * R, 0.28f * H, 1.012f * R, 0.76f * H, cream);     // label
    Band(1.015f * R, 0.31f * H, 1.015f * R, 0.34f * H, dark);      // label stripe
    Band(0.99f * R, H, 1.07f * R, H + 0.06f, mouth);               // rim flare
    Band(1.07f * R, H + 0.06f, 1.06f * R, H + 0.14f, mouth);       // rim top
    Band(1.06f * R, H + 0.14f, 0.88f * R, H + 0.18f, cream);       // lip
    const glm::vec4 lid = Lerp(mouth, cream, 0.43f);
    for (int i = 0; i < 8; ++i)
        m.Tri(Rim(i, 0.88f * R, H + 0.18f), Rim(i + 1, 0.88f * R, H + 0.18f), bottom + glm::vec3(0, H + 0.18f, 0), lid, Up);
    // A diamond on the label's front face, and a dash either side of it.
    const glm::vec3 front(0, 0, -1);
    // The label's front lies at 1.012 * 0.924 = 0.935 R and its stripe's at 0.938 R, so 0.952 R
    // holds the diamond just in front of both; any deeper and they would cover it.
    const glm::vec3 c = bottom + glm::vec3(0, 0.52f * H, -0.952f * R);
    const glm::vec3 top = c + glm::vec3(0, 0.145f * H, 0), right = c + glm::vec3(0.129f * R, -0.036f * H, 0);
    const glm::vec3 low = c + glm::vec3(0, -0.111f * H, 0), leftPoint = c + glm::vec3(-0.129f * R, -0.036f * H, 0);
    m.Tri(top, right, low, dye, front);
    m.Tri(top, low, leftPoint, dye, front);
    for (int k = -1; k <= 1; k += 2) {
        const glm::vec3 base = c + glm::vec3(0.255f * R * static_cast<float>(k), -0.032f * H, 0);
        const glm::vec3 a = base + glm::vec3(-0.028f, 0, 0), b = base + glm::vec3(0.028f, 0, 0);
        m.Face(a, b, b + glm::vec3(0, 0.025f, 0), a + glm::vec3(0, 0.025f, 0), timber, front);
    }
}

void Scenery::PigmentStand(ScenicMesh& m, float z, int side) {
    const float fs = static_cast<float>(side);
    const glm::vec3 P = Valley::Point(Valley::River(z) + (Valley::Width(z) + 10.0f) * fs, z, -0.18f);
    const glm::vec3 T = P + glm::vec3(0, 11, 0);
    const glm::vec4 sock = side < 0 ? Pink : Blue;
    const glm::vec4 limestone = Ink(Valley::Limestone), timber = Ink(Valley::Timber), cream = Ink(Valley::Cream);
    const glm::vec4 whitewash = Ink(Valley::Whitewash), honey = Ink(Valley::Honey);
    ScenicMesh::Reach near(m, 1); // the stand leaves the far view; its table and tins go sooner

    // The mast on its footing, with two ochre collars.
    m.Box(P, {1.22f, 0.76f, 1.22f}, limestone);
    m.Beam(P + glm::vec3(0, 0.4f, 0), T, 0.31f, timber);
    // Both collars are thicker than the mast's 0.31; otherwise they would vanish inside it.
    m.Beam(T - glm::vec3(0, 0.8f, 0), T, 0.39f, Ochre);
    m.Beam(P + glm::vec3(0, 1, 0), P + glm::vec3(0, 1.23f, 0), 0.36f, Ochre);

    // The sock: five hoops drooping and drifting out from the river, narrowing to the tail.
    const glm::vec3 axis = glm::normalize(glm::vec3(0.82f * fs, 0.04f, 0.57f));
    // The axis rises slightly, so its cross product with Up is shorter than 1 and needs
    // normalizing. The result is horizontal and square to the sock.
    const glm::vec3 across = glm::normalize(glm::cross(axis, Up));
    // Ring 0 is the mouth, 1.35 along the axis from T with radius 1.06; ring 5 is the tail, at 6.1
    // with radius 0.31. The sine droop vanishes at both ends: ring 2 (t = 0.4) hangs about 0.42
    // below the axis line, while ring 5 ends 0.18 above it. The corner wraps at 8, which closes
    // each ring.
    auto S = [&](int ring, int corner) {
        const float t = static_cast<float>(ring) / 5.0f;
        const float a = 4.75f * t + 1.35f, g = 0.18f * t - 0.52f * std::sin(Pi * t), e = 0.28f * t * t;
        const float rho = 1.06f + (0.31f - 1.06f) * Mathf::Clamp01(t);
        const float phi = static_cast<float>(corner % 8) * Pi / 4.0f + 0.18f;
        return T + axis * a + Up * g + across * e + (Up * std::sin(phi) + across * std::cos(phi)) * rho;
    };
    for (int c = 0; c < 8; ++c) {
        // Halfway between corners c and c + 1, with the same 0.18 twist as S, so `out` faces
        // squarely away from this strip.
        const float psi = (static_cast<float>(c) + 0.5f) * Pi / 4.0f + 0.18f;
        const glm::vec3 out = across * std::cos(psi) + Up * std::sin(psi);
        const float w = c % 2 != 0 ? 0.105f : 0.0f;
        for (int r = 0; r <= 4; ++r) {
            const glm::vec3 A = S(r, c), B = S(r, c + 1), C = S(r + 1, c + 1), D = S(r + 1, c);
            const glm::vec4 k = r % 2 != 0 ? cream : sock;
            const glm::vec4 skin = Lerp(k, whitewash, w);
            m.Tri(A, B, C, skin, out);
            m.Tri(A, C, D, skin, out);
            if (r != 0) continue;
            // At the mouth: the ochre band, the funnel seen through the mouth and three spokes.
            m.Tri(A - 0.065f * axis, B - 0.065f * axis, B + 0.09f * axis, Ochre, out);
            m.Tri(A - 0.065f * axis, B + 0.09f * axis, A + 0.09f * axis, Ochre, out);
            const glm::vec3 c1 = T + axis * 1.35f, c2 = T + axis * 2.28f;
            // Droop and drift are zero at ring 0, so c1 is the mouth's exact centre. Scaling A -
            // c1 by 0.73 gives a smaller ring around c2, radius about 0.77, which the next
            // triangles close to a point at 2.75.
            const glm::vec3 QA = c2 + 0.73f * (A - c1), QB = c2 + 0.73f * (B - c1);
            const glm::vec4 funnel = Lerp(timber, k, 0.55f);
            m.Tri(A, B, QB, funnel, -out);
            m.Tri(A, QB, QA, funnel, -out);
            m.Tri(QA, QB, T + axis * 2.75f, Lerp(timber, k, 0.26f), -axis);
            if (c == 0 || c == 3 || c == 6) m.Beam(T - 0.12f * axis, A, 0.043f, cream);
        }
    }

    // The trestle table with its rail, three planks, two tins and a wet brush.
    ScenicMesh::Reach fine(m, 0);
    // Only the table's centre changes sides with fs; what stands on it keeps its x order, so the
    // pink tin has the lower x on both banks.
    const float bx = P.x + 2.9f * fs, by = P.y + 0.15f, bz = P.z - 0.65f;
    for (int k = -1; k <= 1; k += 2) m.Box({bx + 1.52f * static_cast<float>(k), by, bz}, {0.46f, 1.15f, 1.04f}, timber);
    m.Beam({bx - 1.55f, by + 0.63f, bz}, {bx + 1.55f, by + 0.63f, bz}, 0.16f, timber);
    // The planks are 0.47 deep at a spacing of 0.49, which leaves gaps of 0.02, and they darken by
    // 9 percent per step.
    for (int k = -1; k <= 1; ++k)
        m.Box({bx, by + 1.13f, bz + 0.49f * static_cast<float>(k)}, {3.8f, 0.28f, 0.47f},
              Lerp(honey, timber, 0.09f * static_cast<float>(k + 1)));
    PigmentTin(m, {bx - 0.66f, by + 1.42f, bz + 0.06f}, 0.54f, 0.7f, Pink, Ochre);
    PigmentTin(m, {bx + 0.66f, by + 1.42f, bz + 0.06f}, 0.44f, 0.93f, Blue, Ochre);
    const glm::vec3 a(bx - 0.7f, by + 1.47f, bz - 0.48f);
    // All brush parts follow the direction (0.99, 0, 0.1): the handle ends at 1.08 times it, the
    // collar runs from 1.00 to 1.26 and so overlaps the handle, and the tip ends at 1.60. Change
    // them together or the brush bends.
    const glm::vec3 q = a + glm::vec3(1.2474f, 0, 0.126f);
    m.Beam(a, a + glm::vec3(1.0692f, 0, 0.108f), 0.067f, timber);
    m.Beam(a + glm::vec3(0.99f, 0, 0.1f), q, 0.092f, Ochre);
    m.Tri(q + glm::vec3(0, 0, 0.07f), q - glm::vec3(0, 0, 0.07f), q + glm::vec3(0.3366f, 0, 0.034f), Pink, Up);
}

} // namespace Mavowing::Flight
