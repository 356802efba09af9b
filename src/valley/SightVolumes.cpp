#include "valley/SightVolumes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/physics/MeshCollider.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {

namespace {

constexpr float None = 2.0f; // "enters nothing" for the first-t searches (any t > 1)

// A station's solid parts in its own coordinates (x across the pad, y up, z along the runway, the
// port point at the origin): the two huts from their footing to the roof, the pad's slab, and the
// four tank stacks from their footing to the cap.
struct Box {
    glm::vec3 lo, hi;
};
constexpr Box StationBoxes[] = {
    {{-22.35f, -1.65f, 9.2f}, {-13.65f, 7.6f, 18.8f}}, // left hut, upper storey and roof
    {{13.65f, -1.65f, 9.2f}, {22.35f, 7.6f, 18.8f}},   // right hut
    {{-14.5f, -1.95f, -39.0f}, {14.5f, -0.01f, 39.0f}}, // base slab and runway deck
};
struct Drum {
    float x, z, radius, base, top;
};
constexpr Drum StationDrums[] = {
    {-19.0f, -13.0f, 3.6f, -1.65f, 8.2f}, {-19.0f, -1.0f, 3.6f, -1.65f, 8.2f},
    {19.0f, -13.0f, 3.6f, -1.65f, 8.2f},  {19.0f, -1.0f, 3.6f, -1.65f, 8.2f},
};
constexpr float StationReach = 60.0f; // no part of a station stands farther than this from its port

// The parameter interval [enter, exit] in which a + t d lies inside [lo, hi] on one axis; false
// when it never does.
bool Slab(float a, float d, float lo, float hi, float& enter, float& exit) {
    if (std::fabs(d) < 1e-9f) return a >= lo && a <= hi; // parallel: inside for every t, or never
    float t0 = (lo - a) / d, t1 = (hi - a) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    exit = std::min(exit, t1);
    return enter <= exit;
}

// The t at which the segment a -> a + d (t in 0..1) enters the interval box, None when it does not
// or when it starts inside.
float EnterBox(const glm::vec3& a, const glm::vec3& d, const glm::vec3& lo, const glm::vec3& hi) {
    float enter = -std::numeric_limits<float>::infinity(), exit = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
        if (!Slab(a[i], d[i], lo[i], hi[i], enter, exit)) return None;
    if (enter < 0.0f || enter > 1.0f) return None;
    return enter;
}

// The same for an upright cylinder of `radius` around (cx, cz) from `base` to `top`.
float EnterDrum(const glm::vec3& a, const glm::vec3& d, float cx, float cz, float radius, float base, float top) {
    float enter = -std::numeric_limits<float>::infinity(), exit = std::numeric_limits<float>::infinity();
    if (!Slab(a.y, d.y, base, top, enter, exit)) return None;
    const float ox = a.x - cx, oz = a.z - cz;
    const float qa = d.x * d.x + d.z * d.z;
    const float qc = ox * ox + oz * oz - radius * radius;
    if (qa < 1e-12f) {
        if (qc > 0.0f) return None; // straight up or down beside it
    } else {
        const float qb = 2.0f * (ox * d.x + oz * d.z);
        const float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f) return None;
        const float root = std::sqrt(disc);
        enter = std::max(enter, (-qb - root) / (2.0f * qa));
        exit = std::min(exit, (-qb + root) / (2.0f * qa));
        if (enter > exit) return None;
    }
    if (enter < 0.0f || enter > 1.0f) return None;
    return enter;
}

void CollectGroves(const Engine::SceneObject* o, SightVolumes& sight) {
    if (o == nullptr) return;
    constexpr std::string_view Groves = "Paper groves";
    const Engine::Mesh* mesh = o->meshRenderer != nullptr ? o->meshRenderer->mesh.get() : nullptr;
    if (mesh != nullptr && std::string_view(o->name).substr(0, Groves.size()) == Groves &&
        mesh->uv1.size() == mesh->positions.size()) {
        const glm::mat4& toWorld = o->LocalToWorldMatrix();
        const bool layered = mesh->normals.size() == mesh->positions.size();
        // Each plant is a quad whose corners share its ground point; the second channel holds each
        // corner's offset (x sideways, y up). Its two triangles come one after the other.
        glm::vec3 last(std::numeric_limits<float>::quiet_NaN());
        float height = 0.0f, width = 0.0f;
        auto flush = [&] {
            if (!std::isnan(last.x)) sight.AddTree(glm::vec3(toWorld * glm::vec4(last, 1.0f)), height, width);
        };
        for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            const std::uint32_t v0 = mesh->indices[t];
            if (v0 >= mesh->positions.size()) continue;
            if (layered && mesh->normals[v0].z < -0.5f) continue; // a brighter layer in front of a tree
            const glm::vec3 g = mesh->positions[v0];
            if (g != last) {
                flush();
                last = g;
                height = width = 0.0f;
            }
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh->indices[t + static_cast<std::size_t>(k)];
                if (v >= mesh->uv1.size()) continue;
                height = std::max(height, mesh->uv1[v].y);
                width = std::max(width, 2.0f * std::fabs(mesh->uv1[v].x));
            }
        }
        flush();
    }
    for (const Engine::SceneObject* child : o->Children()) CollectGroves(child, sight);
}

} // namespace

void SightVolumes::AddTree(const glm::vec3& ground, float height, float width) {
    if (!(height >= TreeHeightMin) || !(width > 0.0f) || !std::isfinite(ground.x + ground.y + ground.z)) return;
    trees.push_back({ground.x, ground.z, ground.y, ground.y + height, TreeShare * width});
}

void SightVolumes::GatherTrees(const Engine::SceneObject* valley) {
    trees.clear();
    CollectGroves(valley, *this);
    IndexTrees();
}

void SightVolumes::IndexTrees() {
    cellStart.clear();
    cellTrees.clear();
    columns = rows = 0;
    widest = 0.0f;
    if (trees.empty()) return;
    glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const Tree& t : trees) {
        lo = glm::min(lo, glm::vec2(t.x, t.z));
        hi = glm::max(hi, glm::vec2(t.x, t.z));
        widest = std::max(widest, t.radius);
    }
    gridMin = lo;
    columns = static_cast<int>((hi.x - lo.x) / Cell) + 1;
    rows = static_cast<int>((hi.y - lo.y) / Cell) + 1;
    auto cellOf = [this](const Tree& t) {
        const int cx = std::clamp(static_cast<int>((t.x - gridMin.x) / Cell), 0, columns - 1);
        const int cz = std::clamp(static_cast<int>((t.z - gridMin.y) / Cell), 0, rows - 1);
        return static_cast<std::size_t>(cz) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(cx);
    };
    cellStart.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) + 1, 0);
    for (const Tree& t : trees) ++cellStart[cellOf(t) + 1];
    for (std::size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    cellTrees.assign(trees.size(), 0);
    std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (std::uint32_t i = 0; i < trees.size(); ++i) cellTrees[fill[cellOf(trees[i])]++] = i;
}

void SightVolumes::SetStations(std::span<Engine::SceneObject* const> objects) {
    stations.fill(nullptr);
    for (std::size_t k = 0; k < objects.size() && k < stations.size(); ++k) stations[k] = objects[k];
}

float SightVolumes::FirstTree(const glm::vec3& a, const glm::vec3& b, float thicken) const {
    if (columns == 0) return None;
    const glm::vec3 d = b - a;
    const float reach = widest + thicken;
    const int x0 = std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - reach - gridMin.x) / Cell)));
    const int x1 = std::min(columns - 1, static_cast<int>(std::floor((std::max(a.x, b.x) + reach - gridMin.x) / Cell)));
    const int z0 = std::max(0, static_cast<int>(std::floor((std::min(a.z, b.z) - reach - gridMin.y) / Cell)));
    const int z1 = std::min(rows - 1, static_cast<int>(std::floor((std::max(a.z, b.z) + reach - gridMin.y) / Cell)));
    float first = None;
    for (int cz = z0; cz <= z1; ++cz)
        for (int cx = x0; cx <= x1; ++cx) {
            const std::size_t c = static_cast<std::size_t>(cz) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(cx);
            for (std::uint32_t i = cellStart[c]; i < cellStart[c + 1]; ++i) {
                const Tree& t = trees[cellTrees[i]];
                // The look-ahead of a glider inside a tree's picture: the tree will stand right
                // behind it as it comes out, so the camera starts in now.
                const float ox = a.x - t.x, oz = a.z - t.z;
                if (thicken > 0.0f && ox * ox + oz * oz < t.radius * t.radius && a.y > t.base && a.y < t.top) return 0.0f;
                first = std::min(first, EnterDrum(a, d, t.x, t.z, t.radius + thicken, t.base - thicken, t.top + thicken));
            }
        }
    return first;
}

float SightVolumes::FirstStation(const glm::vec3& a, const glm::vec3& b, float thicken) const {
    float first = None;
    for (Engine::SceneObject* station : stations) {
        if (station == nullptr || !station->ActiveInHierarchy()) continue;
        const glm::vec3 port = station->Position();
        const glm::vec3 mid = 0.5f * (a + b);
        const float reach = StationReach + 0.5f * glm::length(b - a) + thicken;
        if (glm::dot(mid - port, mid - port) > reach * reach) continue;
        const glm::mat4 toLocal = station->WorldToLocalMatrix();
        const glm::vec3 la(toLocal * glm::vec4(a, 1.0f)), lb(toLocal * glm::vec4(b, 1.0f));
        const glm::vec3 ld = lb - la;
        const glm::vec3 grow(thicken);
        for (const Box& box : StationBoxes) first = std::min(first, EnterBox(la, ld, box.lo - grow, box.hi + grow));
        for (const Drum& drum : StationDrums)
            first = std::min(first, EnterDrum(la, ld, drum.x, drum.z, drum.radius + thicken, drum.base - thicken,
                                              drum.top + thicken));
    }
    return first;
}

float SightVolumes::FirstScenery(const glm::vec3& a, const glm::vec3& b) const {
    if (scenery == nullptr || !scenery->Valid()) return None;
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    if (!(length > 1e-5f)) return None;
    Engine::RaycastHit hit;
    if (!scenery->Raycast(Engine::Ray{a, d / length}, length, hit)) return None;
    return hit.distance / length;
}

float SightVolumes::FirstGround(const glm::vec3& a, const glm::vec3& b) const {
    if (!ground) return None;
    const glm::vec3 d = b - a;
    const int steps = std::clamp(static_cast<int>(glm::length(d) / 1.5f) + 1, 4, 48);
    float before = a.y - (Valley::Height(a.x, a.z) + GroundClearance);
    if (before < 0.0f) return None; // starting on the ground (a parked glider): the pad is its floor
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const glm::vec3 p = a + d * t;
        const float above = p.y - (Valley::Height(p.x, p.z) + GroundClearance);
        if (above < 0.0f) return t - (1.0f / static_cast<float>(steps)) * above / (above - before);
        before = above;
    }
    return None;
}

float SightVolumes::Clear(const glm::vec3& from, const glm::vec3& to, float margin, float thicken) const {
    const float length = glm::length(to - from);
    if (!(length > 1e-5f)) return 0.0f;
    float t = std::min({FirstTree(from, to, thicken), FirstStation(from, to, thicken), FirstScenery(from, to),
                        FirstGround(from, to)});
    if (t > 1.0f) return length;
    return std::max(0.0f, t * length - margin);
}

} // namespace Mavowing::Flight
