#include "valley/ValleyMeshes.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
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
    // Where each chunk's cells start in the full list, and where the strip's cells end.
    std::array<std::uint32_t, ValleyMeshes::GroundChunksPerStrip + 1> fullStart{};
};

// The cells between columns c and c + 1 for c in [ChunkColumn(k), ChunkColumn(k + 1)) form chunk k
// of a strip.
constexpr int ChunkColumn(int chunk) { return chunk * (ValleyMeshes::AcrossCount - 1) / ValleyMeshes::GroundChunksPerStrip; }

// Builds the strips of one ground mesh and its river mesh, from `start` up to (not including) `end`,
// and notes where each strip's rows lie in the ground mesh.
void BuildStrips(float start, float end, ScenicMesh& ground, ScenicMesh& river, std::vector<StripRows>& strips) {
    const auto& offsets = ValleyMeshes::Across();
    for (float b = start; b < end; b += ValleyMeshes::StripLength) {
        const float step = ValleyMeshes::RowStep(b);
        const int rows = static_cast<int>(ValleyMeshes::StripLength / step) + 1;
        StripRows& strip = strips.emplace_back();
        strip.firstVertex = static_cast<std::uint32_t>(ground.VertexCount());
        strip.rows = rows;
        for (int row = 0; row < rows; ++row) {
            const float z = b + step * static_cast<float>(row);
            for (int i = 0; i < ValleyMeshes::AcrossCount; ++i) {
                const float x = ValleyMeshes::AcrossX(offsets[i], z);
                const glm::vec3 normal = Valley::Normal(x, z);
                ground.Vertex(Valley::Point(x, z), normal, ValleyMeshes::Ground(x, z, normal));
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
        }
        // The strip's cells chunk by chunk, each chunk row by row, so that a chunk's triangles are
        // one range of the list.
        constexpr auto across = static_cast<int>(ValleyMeshes::AcrossCount);
        auto at = [&](int row, int column) { return static_cast<int>(strip.firstVertex) + row * across + column; };
        for (int k = 0; k < ValleyMeshes::GroundChunksPerStrip; ++k) {
            strip.fullStart[static_cast<size_t>(k)] = static_cast<std::uint32_t>(ground.indices.size());
            for (int row = 1; row < rows; ++row)
                for (int c = ChunkColumn(k); c < ChunkColumn(k + 1); ++c) {
                    ground.Indices(at(row - 1, c), at(row, c), at(row, c + 1));
                    ground.Indices(at(row - 1, c), at(row, c + 1), at(row - 1, c + 1));
                }
        }
        strip.fullStart.back() = static_cast<std::uint32_t>(ground.indices.size());
    }
}

// How far one column of a strip strays when it keeps only some of its rows: the largest distance
// of a skipped vertex from the coarse column edge, and the largest change of its colour (0..1, per
// channel) and of its normal that the coarse surface's blending takes away.
struct ColumnDeparture {
    float distance = 0; // world units
    float colour = 0;
    float normal = 0;
};

ColumnDeparture Departure(const Engine::Mesh& mesh, std::uint32_t firstVertex, const std::vector<int>& kept, int column) {
    constexpr auto across = static_cast<std::uint32_t>(ValleyMeshes::AcrossCount);
    ColumnDeparture d;
    auto at = [&](int row) { return firstVertex + static_cast<std::uint32_t>(row) * across + static_cast<std::uint32_t>(column); };
    for (size_t k = 1; k < kept.size(); ++k) {
        const std::uint32_t a = at(kept[k - 1]), b = at(kept[k]);
        const int span = kept[k] - kept[k - 1];
        for (int r = 1; r < span; ++r) {
            const float t = static_cast<float>(r) / static_cast<float>(span);
            const std::uint32_t v = at(kept[k - 1] + r);
            d.distance = std::max(d.distance, glm::length(mesh.positions[v] - glm::mix(mesh.positions[a], mesh.positions[b], t)));
            auto rgb = [&](std::uint32_t i) {
                const Engine::Color32& c = mesh.colors[i];
                return glm::vec3(c.r, c.g, c.b) / 255.0f;
            };
            const glm::vec3 change = glm::abs(rgb(v) - glm::mix(rgb(a), rgb(b), t));
            d.colour = std::max({d.colour, change.r, change.g, change.b});
            const glm::vec3 n = glm::mix(mesh.normals[a], mesh.normals[b], t);
            if (glm::length(n) > 1e-6f) d.normal = std::max(d.normal, glm::length(mesh.normals[v] - glm::normalize(n)));
        }
    }
    return d;
}

// The triangles between two neighbouring columns of a strip that keep different rows: the two
// column edges are zipped together from the strip's first row to its last, always stepping on
// the side whose next row comes first. Both sides start and end on the strip's edge rows, and each
// column's edge is the same for the cells on both its sides, so the surface stays closed. With the
// same rows on both sides this gives exactly the full list's quads and diagonals.
void ZipColumns(std::vector<std::uint32_t>& out, std::uint32_t firstVertex, const std::vector<int>& left, int leftColumn,
                const std::vector<int>& right) {
    constexpr auto across = static_cast<std::uint32_t>(ValleyMeshes::AcrossCount);
    auto L = [&](size_t k) { return firstVertex + static_cast<std::uint32_t>(left[k]) * across + static_cast<std::uint32_t>(leftColumn); };
    auto R = [&](size_t j) { return firstVertex + static_cast<std::uint32_t>(right[j]) * across + static_cast<std::uint32_t>(leftColumn + 1); };
    size_t k = 0, j = 0;
    while (k + 1 < left.size() || j + 1 < right.size()) {
        const bool stepRight = k + 1 >= left.size() || (j + 1 < right.size() && right[j + 1] <= left[k + 1]);
        if (stepRight) {
            out.insert(out.end(), {L(k), R(j + 1), R(j)});
            ++j;
        } else {
            out.insert(out.end(), {L(k), L(k + 1), R(j)});
            ++k;
        }
    }
}

// True when every triangle of the list faces up, as seen from above.
bool FacesUp(const Engine::Mesh& mesh, const std::vector<std::uint32_t>& list) {
    for (size_t t = 0; t + 2 < list.size(); t += 3) {
        const glm::vec3 &a = mesh.positions[list[t]], &b = mesh.positions[list[t + 1]], &c = mesh.positions[list[t + 2]];
        if (glm::cross(b - a, c - a).y <= 0.0f) return false;
    }
    return true;
}

// The coarser triangle lists of one ground mesh (see ValleyMeshes::GroundLodDistances). At each
// level every column of every strip keeps the fewest rows (the coarsest of GroundLodStrides) that
// leave its skipped vertices within the level's tolerances, and neighbouring columns are zipped
// together. A level that saves little over the one before is left out.
void AddGroundLods(Engine::Mesh& mesh, const std::vector<StripRows>& strips) {
    constexpr int across = ValleyMeshes::AcrossCount;
    constexpr size_t strideCount = ValleyMeshes::GroundLodStrides.size();
    if (mesh.colors.size() != mesh.positions.size() || mesh.normals.size() != mesh.positions.size()) return;

    // Per strip, per stride: the rows kept and each column's departure.
    struct StripChoices {
        std::array<std::vector<int>, strideCount> kept;
        std::array<std::vector<ColumnDeparture>, strideCount> departure;
    };
    std::vector<StripChoices> choices(strips.size());
    for (size_t s = 0; s < strips.size(); ++s) {
        for (size_t k = 0; k < strideCount; ++k) {
            choices[s].kept[k] = ValleyMeshes::KeptRows(strips[s].rows, ValleyMeshes::GroundLodStrides[k]);
            choices[s].departure[k].resize(across);
            for (int i = 0; i < across; ++i)
                choices[s].departure[k][static_cast<size_t>(i)] = Departure(mesh, strips[s].firstVertex, choices[s].kept[k], i);
        }
    }

    std::array<bool, across> boundary{}; // the columns between two chunks of a strip
    for (int k = 1; k < ValleyMeshes::GroundChunksPerStrip; ++k) boundary[static_cast<size_t>(ChunkColumn(k))] = true;
    size_t previousCount = mesh.indices.size();
    std::vector<std::vector<std::uint32_t>> levelStarts; // per kept level: where each strip's chunks start
    std::array<size_t, across> pick{}; // per column: the index into GroundLodStrides it keeps
    std::vector<std::uint32_t> cell;   // one cell's triangles while they are checked
    for (float from : ValleyMeshes::GroundLodDistances) {
        const float allowed = ValleyMeshes::GroundLodTolerance * from;
        const float farther = from / ValleyMeshes::GroundLodDistances[0];
        const float capsGrow = std::max(1.0f, from / ValleyMeshes::GroundLodCapsFrom);
        const float colourAllowed =
            std::min(ValleyMeshes::GroundLodColourTolerance * farther, ValleyMeshes::GroundLodColourCap * capsGrow);
        const float normalAllowed =
            std::min(ValleyMeshes::GroundLodNormalTolerance * farther, ValleyMeshes::GroundLodNormalCap * capsGrow);
        Engine::MeshLod lod;
        lod.fromDistance = from;
        std::vector<std::uint32_t> starts; // per strip, per chunk: where its cells start in this level
        starts.reserve(strips.size() * ValleyMeshes::GroundChunksPerStrip + 1);
        for (size_t s = 0; s < strips.size(); ++s) {
            for (int i = 0; i < across; ++i) {
                size_t k = 0; // the full rows always qualify
                // The valley's two outer edges keep all their rows, so the mesh's outline is the
                // full list's; so do the columns between chunks, so that chunks drawn at different
                // levels meet without cracks.
                const bool outer = i == 0 || i == across - 1 || boundary[static_cast<size_t>(i)];
                for (size_t c = strideCount; !outer && c-- > 1;) {
                    const ColumnDeparture& d = choices[s].departure[c][static_cast<size_t>(i)];
                    if (d.distance <= allowed && d.colour <= colourAllowed && d.normal <= normalAllowed) {
                        k = c;
                        break;
                    }
                }
                pick[static_cast<size_t>(i)] = k;
            }
            // Where the river bends, a long coarse edge beside a column that keeps its rows can
            // cross it and fold a triangle over; such a cell takes the next finer rows on its
            // coarser side (or both) until every triangle faces up, as all the full list's do.
            for (bool changed = true; changed;) {
                changed = false;
                for (int i = 1; i < across; ++i) {
                    size_t& a = pick[static_cast<size_t>(i - 1)];
                    size_t& b = pick[static_cast<size_t>(i)];
                    if (a == 0 && b == 0) continue;
                    cell.clear();
                    ZipColumns(cell, strips[s].firstVertex, choices[s].kept[a], i - 1, choices[s].kept[b]);
                    if (FacesUp(mesh, cell)) continue;
                    const size_t coarser = std::max(a, b);
                    if (a == coarser) --a;
                    if (b == coarser) --b;
                    changed = true;
                }
            }
            for (int i = 1, chunk = 0; i < across; ++i) {
                if (chunk < ValleyMeshes::GroundChunksPerStrip && ChunkColumn(chunk) == i - 1) {
                    starts.push_back(static_cast<std::uint32_t>(lod.indices.size()));
                    ++chunk;
                }
                ZipColumns(lod.indices, strips[s].firstVertex, choices[s].kept[pick[static_cast<size_t>(i - 1)]], i - 1,
                           choices[s].kept[pick[static_cast<size_t>(i)]]);
            }
        }
        starts.push_back(static_cast<std::uint32_t>(lod.indices.size()));
        if (static_cast<double>(lod.indices.size()) > ValleyMeshes::GroundLodWorthwhile * static_cast<double>(previousCount))
            continue;
        previousCount = lod.indices.size();
        mesh.lods.push_back(std::move(lod));
        levelStarts.push_back(std::move(starts));
    }

    // Each strip's chunks, boxed around their columns' vertices, with their range at every level.
    mesh.chunks.clear();
    constexpr int perStrip = ValleyMeshes::GroundChunksPerStrip;
    for (size_t s = 0; s < strips.size(); ++s) {
        for (int k = 0; k < perStrip; ++k) {
            Engine::MeshChunk chunk;
            const std::uint32_t first = strips[s].firstVertex + static_cast<std::uint32_t>(ChunkColumn(k));
            chunk.bounds = {mesh.positions[first], glm::vec3(0.0f)};
            for (int row = 0; row < strips[s].rows; ++row)
                for (int c = ChunkColumn(k); c <= ChunkColumn(k + 1); ++c)
                    chunk.bounds.Encapsulate(mesh.positions[strips[s].firstVertex + static_cast<std::uint32_t>(row * across + c)]);
            const std::uint32_t full = strips[s].fullStart[static_cast<size_t>(k)];
            chunk.ranges.push_back({full, strips[s].fullStart[static_cast<size_t>(k) + 1] - full});
            for (const std::vector<std::uint32_t>& starts : levelStarts) {
                const size_t at = s * perStrip + static_cast<size_t>(k);
                chunk.ranges.push_back({starts[at], starts[at + 1] - starts[at]});
            }
            mesh.chunks.push_back(std::move(chunk));
        }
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

namespace {

// One ground mesh and its river mesh, made on a worker thread: strips from `start` up to `end`.
struct GroundPart {
    float start = 0, end = 0;
    std::shared_ptr<Engine::Mesh> land, river; // filled by Bake
    Engine::MeshRenderer* landRenderer = nullptr, *riverRenderer = nullptr; // placed on the scene's thread
    void Bake() {
        ScenicMesh ground, water;
        std::vector<StripRows> strips;
        BuildStrips(start, end, ground, water, strips);
        land = ground.Bake(NameOf("Meadow "));
        river = water.Bake(NameOf("Alpine river "));
        if (!land) return;
        AddGroundLods(*land, strips);
        land->releaseAfterUpload = true; // the ground is never changed nor read back once drawn
        land->levelsFollowRenderScale = true; // its levels' tolerances are in the screen's pixels
    }
    std::string NameOf(const char* prefix) const {
        char name[48];
        std::snprintf(name, sizeof name, "%s%d", prefix, static_cast<int>(start));
        return name;
    }
};

std::vector<GroundPart> GroundParts(int stripsPerMesh) {
    std::vector<GroundPart> parts;
    const float span = ValleyMeshes::StripLength * static_cast<float>(std::max(1, stripsPerMesh));
    for (float start = -2500; start < 2500; start += span) {
        GroundPart& part = parts.emplace_back();
        part.start = start;
        part.end = std::min(start + span, 2500.0f);
    }
    return parts;
}

// The ground and river objects in their fixed order, their meshes still to come.
void PlaceGround(std::vector<GroundPart>& parts, Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& ground,
                 const std::shared_ptr<Engine::Material>& water) {
    for (GroundPart& part : parts) {
        part.landRenderer = ScenicMesh::Place(nullptr, part.NameOf("Meadow "), parent, ground, 0, true)->meshRenderer;
        part.riverRenderer = ScenicMesh::Place(nullptr, part.NameOf("Alpine river "), parent, water, ValleyMeshes::RiverLayer, false)->meshRenderer;
    }
}

// Bakes the parts on worker threads; each part is made alone from the height field, so the result
// is the same whatever the number of threads.
class GroundWorkers {
public:
    GroundWorkers(std::vector<GroundPart>& parts, int threads) : parts(parts) {
        const int count = std::clamp(threads, 1, static_cast<int>(parts.size()));
        for (int i = 1; i < count; ++i) workers.emplace_back([this] { Work(); }); // the caller is the last
    }
    // Bakes what is left on the calling thread too, waits for the workers, then gives each object its meshes.
    void Finish() {
        Work();
        for (std::thread& t : workers) t.join();
        workers.clear();
        for (GroundPart& part : parts) {
            part.landRenderer->mesh = std::move(part.land);
            part.riverRenderer->mesh = std::move(part.river);
        }
    }
    ~GroundWorkers() {
        for (std::thread& t : workers) t.join();
    }

private:
    void Work() {
        for (size_t i; (i = next.fetch_add(1)) < parts.size();) parts[i].Bake();
    }
    std::vector<GroundPart>& parts;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
};

} // namespace

int ValleyMeshes::BuildThreadCount() {
    if (buildThreads > 0) return buildThreads;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

void ValleyMeshes::GroundAndRiver(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& ground,
                                  const std::shared_ptr<Engine::Material>& water, int stripsPerMesh) {
    if (parent == nullptr) return;
    std::vector<GroundPart> parts = GroundParts(stripsPerMesh);
    PlaceGround(parts, parent, ground, water);
    GroundWorkers workers(parts, BuildThreadCount());
    workers.Finish();
}

Engine::MeshCollider* ValleyMeshes::Make(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& terrain,
                                         const std::shared_ptr<Engine::Material>& scenery,
                                         const std::shared_ptr<Engine::Material>& water,
                                         const std::shared_ptr<Engine::Material>& leaves,
                                         const std::shared_ptr<Engine::Material>& shade, bool mobile,
                                         bool mobileBake) {
    if (parent == nullptr) return nullptr;
    const bool merged = mobile || mobileBake;
    // The ground's objects come first, in their order; while workers bake their meshes, this
    // thread lays out the villages, landmarks and woods, which touch the scene.
    std::vector<GroundPart> parts = GroundParts(merged ? 3 : 1);
    PlaceGround(parts, parent, terrain, water);
    GroundWorkers workers(parts, BuildThreadCount());
    Engine::MeshCollider* collider = Settlements(parent, scenery, shade);
    Woodland(parent, leaves, shade, merged ? 4 : 1);
    workers.Finish();
    return collider;
}

} // namespace Mavowing::Flight
