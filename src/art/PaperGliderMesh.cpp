// The player's glider: a folded paper dart with a keel, cambered swept wings, upturned winglets,
// a pilot on the spine, a streamer from the pilot's neck and two paint sleeves under the wings.
//
// Built in named steps: the paper panels (sub-mesh 0), then the pilot, the streamer, the struts
// and the sleeves (sub-mesh 1). Every triangle has its own three vertices and a face normal, so
// folds read as crisp paper creases. Paper is two-sided: each panel is emitted once facing out on
// top and once facing out underneath, a hair apart.

#include <cmath>
#include <numbers>

#include "art/FlightArt.h"
#include "art/PaperGliderShape.h"
#include "engine/scene/Mesh.h"

namespace Mavowing::Flight {

namespace {

using Engine::Color32;
using glm::vec2;
using glm::vec3;
using namespace PaperGliderShape;

constexpr float Pi = std::numbers::pi_v<float>;

// Pilot palette: soft, warm and never black.
constexpr Color32 Jacket{70, 88, 138, 255};     // faded indigo flight jacket
constexpr Color32 Collar{236, 224, 198, 255};   // cream collar
constexpr Color32 Skin{242, 201, 160, 255};
constexpr Color32 Helmet{150, 98, 66, 255};     // soft leather
constexpr Color32 Goggles{120, 206, 236, 255};  // sky glass
constexpr Color32 StrutPaper{226, 219, 204, 255}; // card stock of the sleeve struts
constexpr Color32 SleeveCloth{244, 240, 230, 255}; // undyed sleeve, tinted by the dye in the shader

class GliderBuilder {
public:
    explicit GliderBuilder(Engine::Mesh& mesh) : mesh(mesh) {}

    // One flat triangle facing the side (b - a) x (c - a) points to.
    void Tri(const vec3& a, const vec3& b, const vec3& c, Color32 color, const vec2& marker) {
        vec3 n = glm::cross(b - a, c - a);
        const float len = glm::length(n);
        n = len > 1e-12f ? n / len : vec3(0.0f, 1.0f, 0.0f);
        for (const vec3& p : {a, b, c}) {
            mesh.positions.push_back(p);
            mesh.normals.push_back(n);
            mesh.colors.push_back(color);
            mesh.uv0.push_back(PaperUv(p));
            mesh.uv1.push_back(marker);
        }
    }
    // A triangle wound to face `outward` (the side it shows).
    void TriFacing(const vec3& a, const vec3& b, const vec3& c, const vec3& outward, Color32 color, const vec2& marker) {
        if (glm::dot(glm::cross(b - a, c - a), outward) >= 0.0f) Tri(a, b, c, color, marker);
        else Tri(a, c, b, color, marker);
    }
    // A quadrilateral a b c d (in order round its edge), as two triangles facing `outward`.
    void QuadFacing(const vec3& a, const vec3& b, const vec3& c, const vec3& d, const vec3& outward, Color32 color,
                    const vec2& marker) {
        TriFacing(a, b, c, outward, color, marker);
        TriFacing(a, c, d, outward, color, marker);
    }
    // A two-sided paper quad: the face toward `up` and, a hair below it, the face toward -up.
    void PaperQuad(const vec3& a, const vec3& b, const vec3& c, const vec3& d, const vec3& up) {
        const vec3 n = glm::normalize(up);
        QuadFacing(a, b, c, d, n, White, {0, 0});
        const vec3 o = -n * PaperThickness;
        QuadFacing(a + o, b + o, c + o, d + o, -n, White, {0, 0});
    }

    uint32_t Count() const { return static_cast<uint32_t>(mesh.positions.size()); }

    // Sub-mesh 0 --------------------------------------------------------------------------------
    void Wings() {
        for (float s : {-1.0f, 1.0f}) {
            for (size_t i = 0; i + 1 < SpanCuts.size(); ++i) {
                for (int j = 0; j < ChordCuts; ++j) {
                    const float v0 = static_cast<float>(j) / ChordCuts, v1 = static_cast<float>(j + 1) / ChordCuts;
                    const vec3 a = WingPoint(s, SpanCuts[i], v0), b = WingPoint(s, SpanCuts[i + 1], v0);
                    const vec3 c = WingPoint(s, SpanCuts[i + 1], v1), d = WingPoint(s, SpanCuts[i], v1);
                    // The panel's own up: the wing's surface normal that points upward.
                    vec3 up = glm::cross(c - a, b - d);
                    if (up.y < 0.0f) up = -up;
                    PaperQuad(a, b, c, d, up);
                }
            }
            // The winglet: the tip's rear chord turned up.
            const vec3 r = WingPoint(s, 1.0f, 0.0f), f = WingPoint(s, 1.0f, 1.0f);
            const vec3 rt = r + vec3(s * WingletLean, WingletHeight, -0.02f);
            const vec3 ft = f + vec3(s * WingletLean, WingletHeight * 0.55f, -0.05f);
            PaperQuad(r, f, ft, rt, vec3(s, 0.0f, 0.0f));
        }
    }

    void Keel() {
        for (float s : {-1.0f, 1.0f}) {
            for (int k = 0; k < KeelCuts; ++k) {
                const float z0 = Lerp(NoseZ, TailZ, static_cast<float>(k) / KeelCuts);
                const float z1 = Lerp(NoseZ, TailZ, static_cast<float>(k + 1) / KeelCuts);
                const vec3 a = WingPoint(s, 0.0f, ChordAt(z0)), b = WingPoint(s, 0.0f, ChordAt(z1));
                const vec3 c(0.0f, KeelY(z1), z1), d(0.0f, KeelY(z0), z0);
                PaperQuad(a, b, c, d, vec3(s, -0.15f, 0.0f));
            }
        }
    }

    // Sub-mesh 1 --------------------------------------------------------------------------------
    // A closed low-poly ellipsoid (pilot's torso and head).
    void Blob(const vec3& centre, const vec3& radius, Color32 top, Color32 bottom, float split, int marker) {
        constexpr int Around = 10, Rings = 6;
        auto point = [&](int i, int r) {
            const float lon = 2.0f * Pi * static_cast<float>(i) / Around;
            const float lat = Pi * (static_cast<float>(r) / Rings - 0.5f);
            return centre + radius * vec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
        };
        for (int r = 0; r < Rings; ++r) {
            for (int i = 0; i < Around; ++i) {
                const vec3 a = point(i, r), b = point(i + 1, r), c = point(i + 1, r + 1), d = point(i, r + 1);
                const vec3 mid = (a + b + c + d) * 0.25f;
                const Color32 col = mid.y - centre.y > split * radius.y ? top : bottom;
                const vec3 out = mid - centre;
                if (r > 0) TriFacing(a, b, c, out, col, {0, static_cast<float>(marker)});
                if (r < Rings - 1) TriFacing(a, c, d, out, col, {0, static_cast<float>(marker)});
            }
        }
    }

    void Pilot() {
        Blob(PilotSeat + vec3(0.0f, 0.03f, 0.0f), {0.034f, 0.04f, 0.038f}, Collar, Jacket, 0.55f, PilotMarker);
        const vec3 head = PilotSeat + vec3(0.0f, 0.095f, 0.004f);
        Blob(head, {0.03f, 0.032f, 0.031f}, Helmet, Skin, -0.05f, PilotMarker);
        // Goggles: a band across the front of the helmet.
        for (float s : {-1.0f, 1.0f}) {
            const vec3 c = head + vec3(s * 0.013f, 0.006f, 0.029f);
            const vec3 a = c + vec3(-0.011f, -0.008f, 0.0f), b = c + vec3(0.011f, -0.008f, 0.0f);
            const vec3 t = c + vec3(0.011f, 0.008f, 0.0f), u = c + vec3(-0.011f, 0.008f, 0.0f);
            QuadFacing(a, b, t, u, {0, 0, 1}, Goggles, {0, PilotMarker});
        }
    }

    // The streamer: a flat ribbon from the neck to its tail, uv1.x = 0 at the neck, 1 at the tail.
    void Streamer() {
        for (int k = 0; k < StreamerCuts; ++k) {
            const float t0 = static_cast<float>(k) / StreamerCuts, t1 = static_cast<float>(k + 1) / StreamerCuts;
            const float w0 = StreamerWidth * (1.0f - 0.35f * t0), w1 = StreamerWidth * (1.0f - 0.35f * t1);
            // It streams back over the right wing root, drifting outboard, so the chase view sees it.
            const vec3 p0 = StreamerRoot + vec3(StreamerDrift * t0 * t0, 0.0f, -StreamerLength * t0);
            const vec3 p1 = StreamerRoot + vec3(StreamerDrift * t1 * t1, 0.0f, -StreamerLength * t1);
            // The ribbon's width leans 40 degrees from flat, so it shows from the side and above.
            const vec3 across(0.766f, 0.643f, 0.0f);
            const vec3 a = p0 - across * w0, b = p0 + across * w0, c = p1 + across * w1, d = p1 - across * w1;
            // The marker carries each vertex's own distance along the ribbon.
            auto mark = [&](const vec3& p) { return vec2((StreamerRoot.z - p.z) / StreamerLength, StreamerMarker); };
            for (int side = 0; side < 2; ++side) {
                const vec3 out = vec3(-0.643f, 0.766f, 0.0f) * (side == 0 ? 1.0f : -1.0f);
                const uint32_t first = Count();
                QuadFacing(a, b, c, d, out, White, {0, 0});
                for (uint32_t v = first; v < Count(); ++v) mesh.uv1[v] = mark(mesh.positions[v]);
            }
        }
    }

    // A sleeve: a tapered tube along z under the wing, closed at the back, open at the mouth, on a
    // card strut up to the wing. uv1.x runs 0 at the back to 1 at the mouth.
    void Sleeve(float s) {
        constexpr int Around = 10, Rings = 5;
        const float marker = s < 0 ? LeftSleeveMarker : RightSleeveMarker;
        const vec3 mouth = s < 0 ? LeftMuzzle : RightMuzzle;
        auto ring = [&](int r, int i) {
            const float t = static_cast<float>(r) / Rings;
            const float radius = Lerp(SleeveBackRadius, SleeveMouthRadius, t) * (1.0f + 0.18f * std::sin(Pi * t));
            const float a = 2.0f * Pi * static_cast<float>(i) / Around;
            return vec3(mouth.x + radius * std::cos(a), mouth.y + radius * std::sin(a), mouth.z - SleeveLength * (1.0f - t));
        };
        auto tint = [&](const vec3& p) { return vec2((p.z - (mouth.z - SleeveLength)) / SleeveLength, marker); };
        const uint32_t first = Count();
        for (int r = 0; r < Rings; ++r)
            for (int i = 0; i < Around; ++i) {
                const vec3 a = ring(r, i), b = ring(r, i + 1), c = ring(r + 1, i + 1), d = ring(r + 1, i);
                const vec3 axis(mouth.x, mouth.y, (a.z + c.z) * 0.5f);
                QuadFacing(a, b, c, d, (a + c) * 0.5f - axis, SleeveCloth, {0, 0});
            }
        const vec3 back(mouth.x, mouth.y, mouth.z - SleeveLength - 0.012f);
        for (int i = 0; i < Around; ++i) TriFacing(ring(0, i), ring(0, i + 1), back, {0, 0, -1}, SleeveCloth, {0, 0});
        for (uint32_t v = first; v < Count(); ++v) mesh.uv1[v] = tint(mesh.positions[v]);

        // The strut: a two-sided card plate from the sleeve's top up into the wing.
        const float zFront = mouth.z - 0.05f, zBack = mouth.z - SleeveLength + 0.07f;
        const float yLow = mouth.y + SleeveMouthRadius * 0.6f;
        const float yHigh = WingPoint(s, SpanOf(mouth.x), ChordAt(zFront)).y - 0.004f;
        const float yHighBack = WingPoint(s, SpanOf(mouth.x), ChordAt(zBack)).y - 0.004f;
        const vec3 a(mouth.x, yLow, zBack), b(mouth.x, yLow, zFront), c(mouth.x, yHigh, zFront - 0.02f),
            d(mouth.x, yHighBack, zBack + 0.03f);
        QuadFacing(a, b, c, d, {1, 0, 0}, StrutPaper, {0, StrutMarker});
        QuadFacing(a, b, c, d, {-1, 0, 0}, StrutPaper, {0, StrutMarker});
    }

private:
    static constexpr Color32 White{255, 255, 255, 255};
    Engine::Mesh& mesh;
};

} // namespace

std::shared_ptr<Engine::Mesh> MakePaperGliderMesh() {
    auto mesh = std::make_shared<Engine::Mesh>("Paper glider");
    mesh->positions.reserve(3200);
    mesh->normals.reserve(3200);
    mesh->colors.reserve(3200);
    mesh->uv0.reserve(3200);
    mesh->uv1.reserve(3200);
    GliderBuilder build(*mesh);

    // Vertices and normals of the paper, then of the pilot and pods; each sub-mesh's triangles
    // are simply its run of vertices.
    build.Wings();
    build.Keel();
    const uint32_t paperEnd = build.Count();
    build.Pilot();
    build.Streamer();
    build.Sleeve(-1.0f);
    build.Sleeve(1.0f);
    const uint32_t total = build.Count();

    // Triangles.
    mesh->indices.resize(total);
    for (uint32_t i = 0; i < total; ++i) mesh->indices[i] = i;
    mesh->subMeshes = {{0, paperEnd}, {paperEnd, total - paperEnd}};
    mesh->indexFormat = total > 65536 ? Engine::IndexFormat::UInt32 : Engine::IndexFormat::UInt16;
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    return mesh;
}

} // namespace Mavowing::Flight
