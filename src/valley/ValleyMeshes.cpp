#include "valley/ValleyMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/log/Log.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "sim/Mathf.h"
#include "sim/Valley.h"
#include "valley/ScenicMesh.h"

namespace Mavowing::Flight {
namespace {

glm::vec4 Mix(const glm::vec4& a, const glm::vec4& b, float t) { return a + (b - a) * Mathf::Clamp01(t); }

std::array<float, ValleyMeshes::AcrossCount> BuildAcross() {
    std::vector<float> half = {0.0f, 0.34f, 0.66f, 0.84f, 0.94f, 1.0f, 1.09f, 1.2f, 1.35f, 1.59f, 1.9f};
    // Accumulated in single precision, as the ground has always been laid out.
    for (float v = 2.25f; v < 12.0f; v += 0.29f) half.push_back(v);
    for (float v = 12.0f; v < 35.0f; v += 0.46f) half.push_back(v);
    for (int v = 36; v <= 164; v += 4) half.push_back(static_cast<float>(v));

    std::array<float, ValleyMeshes::AcrossCount> full{};
    const int n = static_cast<int>(half.size()); // 129
    if (2 * n - 1 != ValleyMeshes::AcrossCount) {
        Engine::Log::Warn("Valley: cross-section has %d offsets, expected %d", 2 * n - 1, ValleyMeshes::AcrossCount);
    }
    int k = 0;
    for (int i = n - 1; i >= 1 && k < ValleyMeshes::AcrossCount; --i) full[k++] = -half[i];
    for (int i = 0; i < n && k < ValleyMeshes::AcrossCount; ++i) full[k++] = half[i];
    return full;
}

// Where one strip's vertices lie in its ground mesh: `rows` rows of AcrossCount vertices each,
// row after row from `firstVertex`.
struct StripRows {
    std::uint32_t firstVertex = 0; // index of the strip's first vertex
    int rows = 0;                  // 41 or 21
};

// Builds the strips of one ground mesh and its river mesh, from `start` up to (not including) `end`,
// and notes where each strip's rows lie in the ground mesh.
void BuildStrips(float start, float end, ScenicMesh& ground, ScenicMesh& river, std::vector<StripRows>& strips) {
    const auto& offsets = ValleyMeshes::Across();
    std::array<int, ValleyMeshes::AcrossCount> previous{}, current{};
    for (float b = start; b < end; b += ValleyMeshes::StripLength) {
        const float step = ValleyMeshes::RowStep(b);
        const int rows = static_cast<int>(ValleyMeshes::StripLength / step) + 1;
        strips.push_back({static_cast<std::uint32_t>(ground.VertexCount()), rows});
        for (int row = 0; row < rows; ++row) {
            const float z = b + step * static_cast<float>(row);
            for (int i = 0; i < ValleyMeshes::AcrossCount; ++i) {
                const float x = ValleyMeshes::AcrossX(offsets[i], z);
                const glm::vec3 normal = Valley::Normal(x, z);
                current[i] = ground.Vertex(Valley::Point(x, z), normal, ValleyMeshes::Ground(x, z, normal));
                if (row > 0 && i > 0) {
                    ground.Indices(previous[i - 1], current[i - 1], current[i]);
                    ground.Indices(previous[i - 1], current[i], previous[i]);
                }
            }

            // The river surface across the bed, darker in the shade under the arches.
            float shade = 1.0f;
            for (float bz : Valley::BridgeZ) shade = std::min(shade, Valley::Ramp(2, 11, std::fabs(z - bz - 3)));
            const float centre = Valley::River(z), width = Valley::Width(z);
            const glm::vec4 tone(shade, shade, shade, 1.0f);
            const int left = river.Vertex({centre - width, Valley::WaterLevel, z}, {0, 1, 0}, tone, {-1, 0});
            river.Vertex({centre + width, Valley::WaterLevel, z}, {0, 1, 0}, tone, {1, 0});
            if (row > 0) {
                river.Indices(left - 2, left, left + 1);
                river.Indices(left - 2, left + 1, left - 1);
            }
            std::swap(previous, current);
        }
    }
}

// The coarser triangle lists of one ground mesh (see ValleyMeshes::GroundLodStrides): for each
// stride, the kept rows of every strip joined column by column with the same winding as the full
// list, and the distance from which it may stand in for the full list.
void AddGroundLods(Engine::Mesh& mesh, const std::vector<StripRows>& strips) {
    constexpr auto across = static_cast<std::uint32_t>(ValleyMeshes::AcrossCount);
    float previousFrom = 0.0f;
    for (int stride : ValleyMeshes::GroundLodStrides) {
        Engine::MeshLod lod;
        float departure = 0.0f; // world units: the farthest a skipped vertex lies from the coarse surface
        for (const StripRows& strip : strips) {
            const std::vector<int> kept = ValleyMeshes::KeptRows(strip.rows, stride);
            for (size_t k = 1; k < kept.size(); ++k) {
                const std::uint32_t r0 = strip.firstVertex + static_cast<std::uint32_t>(kept[k - 1]) * across;
                const std::uint32_t r1 = strip.firstVertex + static_cast<std::uint32_t>(kept[k]) * across;
                for (std::uint32_t i = 1; i < across; ++i) {
                    lod.indices.insert(lod.indices.end(), {r0 + i - 1, r1 + i - 1, r1 + i, r0 + i - 1, r1 + i, r0 + i});
                }
                // The skipped rows lie on the coarse surface's column edges, where each vertex
                // is measured against the point the same share of the way along.
                const int span = kept[k] - kept[k - 1];
                for (int r = 1; r < span; ++r) {
                    const float t = static_cast<float>(r) / static_cast<float>(span);
                    const std::uint32_t row = r0 + static_cast<std::uint32_t>(r) * across;
                    for (std::uint32_t i = 0; i < across; ++i) {
                        const glm::vec3 between = glm::mix(mesh.positions[r0 + i], mesh.positions[r1 + i], t);
                        departure = std::max(departure, glm::length(mesh.positions[row + i] - between));
                    }
                }
            }
        }
        const float from = std::max({ValleyMeshes::GroundLodNearest, departure / ValleyMeshes::GroundLodTolerance,
                                     previousFrom + 1.0f});
        if (from > ValleyMeshes::GroundLodFarthest) break;
        lod.fromDistance = from;
        previousFrom = from;
        mesh.lods.push_back(std::move(lod));
    }
    mesh.MarkChanged();
}

} // namespace

std::vector<int> ValleyMeshes::KeptRows(int rows, int stride) {
    std::vector<int> kept;
    if (rows <= 0) return kept;
    stride = std::max(stride, 1);
    for (int r = 0; r < rows; r += stride) kept.push_back(r);
    if (kept.back() != rows - 1) kept.push_back(rows - 1);
    return kept;
}

glm::vec4 ValleyMeshes::Ground(float x, float z, const glm::vec3& normal) {
    const float nA = Valley::Noise(x, z, 0.019f);
    const float nB = Valley::Noise(x, z, 0.0062f);
    const float bank = Valley::BankDistance(x, z);
    glm::vec4 land = Mix(Valley::Ink(Valley::Grass), Valley::Ink(Valley::Meadow),
                         Mathf::Clamp01(0.22f * nB + 0.66f * Valley::Ramp(0.29f, 0.75f, nA)));
    land = Mix(land, Valley::Ink(Valley::Brush), 0.64f * Valley::Ramp(40, 102, Valley::Height(x, z)));
    land = Mix(land, Valley::Ink(Valley::Moss), 0.3f * Valley::Ramp(0.4f, 0.75f, nB));
    land = Mix(land, Valley::Ink(Valley::Stone), 0.95f * Valley::Ramp(0.14f, 0.52f, 1.0f - normal.y));
    const glm::vec4 shore = Mix(Valley::Ink(Valley::Shingle), Valley::Ink(Valley::Sand), Mathf::Clamp01(nA));
    return Mix(shore, land, Valley::Ramp(-0.1f, 8, bank));
}

const std::array<float, ValleyMeshes::AcrossCount>& ValleyMeshes::Across() {
    static const std::array<float, AcrossCount> offsets = BuildAcross();
    return offsets;
}

float ValleyMeshes::AcrossX(float o, float z) {
    const float centre = Valley::River(z), width = Valley::Width(z);
    if (std::fabs(o) <= 1.0f) return centre + o * width;
    return centre + (o < 0 ? -1.0f : 1.0f) * (width + (std::fabs(o) - 1.0f) * 20.0f);
}

void ValleyMeshes::GroundAndRiver(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& ground,
                                  const std::shared_ptr<Engine::Material>& water, int stripsPerMesh) {
    const float span = StripLength * static_cast<float>(std::max(1, stripsPerMesh));
    for (float start = -2500; start < 2500; start += span) {
        ScenicMesh land, river;
        std::vector<StripRows> strips;
        BuildStrips(start, std::min(start + span, 2500.0f), land, river, strips);
        char name[48];
        std::snprintf(name, sizeof name, "Meadow %d", static_cast<int>(start));
        Engine::SceneObject* meadow = land.Finish(name, parent, ground, 0, true);
        if (meadow != nullptr && meadow->meshRenderer != nullptr && meadow->meshRenderer->mesh)
            AddGroundLods(*meadow->meshRenderer->mesh, strips);
        std::snprintf(name, sizeof name, "Alpine river %d", static_cast<int>(start));
        river.Finish(name, parent, water, RiverLayer, false);
    }
}

Engine::MeshCollider* ValleyMeshes::Settlements(Engine::SceneObject*, const std::shared_ptr<Engine::Material>&,
                                                const std::shared_ptr<Engine::Material>&) {
    return nullptr; // the villages, arches, windmills, boulders and stands come with the villages piece
}

void ValleyMeshes::Woodland(Engine::SceneObject*, const std::shared_ptr<Engine::Material>&,
                            const std::shared_ptr<Engine::Material>&, int) {
    // the paper trees, flowers and reeds come with the woodland piece
}

Engine::MeshCollider* ValleyMeshes::Make(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& terrain,
                                         const std::shared_ptr<Engine::Material>& scenery,
                                         const std::shared_ptr<Engine::Material>& water,
                                         const std::shared_ptr<Engine::Material>& leaves,
                                         const std::shared_ptr<Engine::Material>& shade, bool mobile,
                                         bool mobileBake) {
    const bool merged = mobile || mobileBake;
    GroundAndRiver(parent, terrain, water, merged ? 3 : 1);
    Engine::MeshCollider* collider = Settlements(parent, scenery, shade);
    Woodland(parent, leaves, shade, merged ? 4 : 1);
    return collider;
}

} // namespace Mavowing::Flight
