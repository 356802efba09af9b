/*
 * Reorders a mesh's index list cell by cell and derives a shorter index list for each level of
 * detail, leaving the vertices alone. Triangles are first sorted into cells by their centre, then
 * each cell writes one contiguous run into the full list and into every level, and a chunk records
 * those runs with its box. The reaches follow the incoming triangle order, so they no longer fit a
 * mesh that chunking has reordered.
 */
#include "valley/SceneryLevels.h"

#include <cmath>
#include <map>
#include <utility>

#include "engine/log/Log.h"
#include "engine/scene/Mesh.h"

namespace Mavowing::Flight {

void SceneryLevels::Apply(Engine::Mesh& mesh, const std::vector<std::uint8_t>& reaches, const std::vector<float>& from,
                          glm::vec2 cell, float margin) {
    const size_t triangles = mesh.indices.size() / 3;
    if (reaches.size() != triangles || triangles == 0) {
        if (triangles != 0) Engine::Log::Warn("Scenery %s: %zu reaches for %zu triangles; no levels", mesh.name.c_str(), reaches.size(), triangles);
        return;
    }
    // The triangles of each chunk, chunks in the order of their cells.
    std::map<std::pair<int, int>, std::vector<std::uint32_t>> cells;
    const bool chunked = cell.x > 0 && cell.y > 0;
    for (std::uint32_t t = 0; t < triangles; ++t) {
        std::pair<int, int> key{0, 0};
        if (chunked) {
            const glm::vec3 c = (mesh.positions[mesh.indices[3 * t]] + mesh.positions[mesh.indices[3 * t + 1]] +
                                 mesh.positions[mesh.indices[3 * t + 2]]) / 3.0f;
            // floor matters below zero: with a cell of 100, x = -30 goes to cell -1, while a bare
            // cast would put it in cell 0.
            key = {static_cast<int>(std::floor(c.x / cell.x)), static_cast<int>(std::floor(c.z / cell.y))};
        }
        cells[key].push_back(t);
    }

    // The old order must be kept, because `cells` and `reaches` refer to it while mesh.indices is
    // refilled.
    const std::vector<std::uint32_t> full = mesh.indices;
    std::vector<Engine::MeshChunk> chunks;
    mesh.indices.clear();
    mesh.lods.assign(from.size(), {});
    for (size_t k = 0; k < from.size(); ++k) mesh.lods[k].fromDistance = from[k];
    for (const auto& [key, list] : cells) {
        Engine::MeshChunk chunk;
        const glm::vec3& first = mesh.positions[full[3 * list.front()]];
        glm::vec3 lo = first, hi = first;
        chunk.ranges.push_back({static_cast<std::uint32_t>(mesh.indices.size()), 0});
        for (std::uint32_t t : list)
            for (int v = 0; v < 3; ++v) {
                const std::uint32_t i = full[3 * t + static_cast<std::uint32_t>(v)];
                mesh.indices.push_back(i);
                lo = glm::min(lo, mesh.positions[i]);
                hi = glm::max(hi, mesh.positions[i]);
            }
        chunk.ranges[0].indexCount = static_cast<std::uint32_t>(mesh.indices.size()) - chunk.ranges[0].firstIndex;
        // Range 0 is the full detail, so level k lands in range k + 1. A level that keeps no
        // triangle still gets an empty range, which holds that numbering.
        for (size_t k = 0; k < from.size(); ++k) {
            std::vector<std::uint32_t>& level = mesh.lods[k].indices;
            Engine::SubMesh range{static_cast<std::uint32_t>(level.size()), 0};
            for (std::uint32_t t : list)
                if (reaches[t] > k) level.insert(level.end(), {full[3 * t], full[3 * t + 1], full[3 * t + 2]});
            range.indexCount = static_cast<std::uint32_t>(level.size()) - range.firstIndex;
            chunk.ranges.push_back(range);
        }
        // The box comes from the vertices, since a triangle sorted by its centre can stick out of
        // its cell.
        chunk.bounds = Engine::Bounds::FromMinMax(lo - glm::vec3(margin), hi + glm::vec3(margin));
        chunks.push_back(std::move(chunk));
    }
    if (chunked) mesh.chunks = std::move(chunks);
    mesh.MarkChanged();
}

} // namespace Mavowing::Flight
