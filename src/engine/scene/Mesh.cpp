/*
 * Edits and checks triangle lists, derives normals and bounds, finds index ranges for drawing, and
 * builds simple shapes. The ranges treat the full list and the levels of detail as one sequence,
 * the full list first and then level 0, 1 and so on. ListLength gives the length of each list,
 * from the live arrays or from the lengths ReleaseArrays saved, so range lookups still work after
 * the arrays are gone. The editing and checking methods work on the arrays themselves, so they
 * belong before that release.
 */
#include "engine/scene/Mesh.h"

#include <atomic>
#include <cmath>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

// Counting starts at 1, so 0 is not handed out. Relaxed order is enough because callers need only
// distinct numbers, not any ordering of other memory.
std::uint64_t NextAssetId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Mesh::Mesh() : id(NextAssetId()) {}
Mesh::Mesh(std::string meshName) : name(std::move(meshName)), id(NextAssetId()) {}

// A mesh without a sub-mesh table counts as one range over the full list, whatever the index. With
// a table, an index outside it gives a default SubMesh.
SubMesh Mesh::GetSubMesh(int index) const {
    if (subMeshes.empty()) return {0, ListLength(-1)};
    if (index < 0 || index >= static_cast<int>(subMeshes.size())) return {};
    return subMeshes[static_cast<size_t>(index)];
}

// Returns the last level whose fromDistance has been reached, or -1 for the full list. With levels
// at 50 and 120, distance 40 gives -1, 50 gives 0 and 130 gives 1. The loop stops at the first
// level not reached, so distances must ascend, as Valid() checks. Meshes with several sub-meshes
// stay on the full list, since a level has no sub-mesh split.
int Mesh::LodFor(float distance) const {
    if (subMeshes.size() > 1) return -1;
    int level = -1;
    for (size_t i = 0; i < lods.size() && distance >= lods[i].fromDistance; ++i) level = static_cast<int>(i);
    return level;
}

SubMesh Mesh::DrawRange(int subMesh, int lod) const {
    if (lod < 0 || lod >= static_cast<int>(lods.size()) || subMesh != 0) return GetSubMesh(subMesh);
    // Skips the full list and the finer levels. With a full list of 300 indices and levels of 120
    // and 60, level 1 starts at 420 and has 60. The index buffer must be filled in this same
    // order.
    std::uint32_t first = ListLength(-1);
    for (int i = 0; i < lod; ++i) first += ListLength(i);
    return {first, ListLength(lod)};
}

std::uint32_t Mesh::ListLength(int level) const {
    // Level -1, the full list, takes slot 0 and level k takes slot k + 1. A level past the last
    // has length 0.
    const size_t slot = static_cast<size_t>(level + 1);
    if (Released()) return slot < releasedLengths.size() ? releasedLengths[slot] : 0;
    if (level < 0) return static_cast<std::uint32_t>(indices.size());
    return slot <= lods.size() ? static_cast<std::uint32_t>(lods[slot - 1].indices.size()) : 0;
}

void Mesh::ReleaseArrays() {
    if (Released()) return;
    std::vector<std::uint32_t> lengths;
    lengths.reserve(lods.size() + 1);
    // Must run before the swaps, since ListLength reads the sizes of the arrays about to be freed.
    // Sub-meshes, chunks, bounds and level distances are kept, so LodFor, DrawRange and ChunkRange
    // can still answer.
    for (int level = -1; level < static_cast<int>(lods.size()); ++level) lengths.push_back(ListLength(level));
    // Swapped with empty vectors, so the storage itself goes.
    std::vector<glm::vec3>().swap(positions);
    std::vector<glm::vec3>().swap(normals);
    std::vector<Color32>().swap(colors);
    std::vector<glm::vec2>().swap(uv0);
    std::vector<glm::vec2>().swap(uv1);
    std::vector<std::uint32_t>().swap(indices);
    for (MeshLod& lod : lods) std::vector<std::uint32_t>().swap(lod.indices);
    releasedLengths = std::move(lengths);
}

SubMesh Mesh::ChunkRange(size_t chunk, int lod) const {
    if (chunk >= chunks.size()) return {};
    const MeshChunk& c = chunks[chunk];
    const int level = lod < 0 || lod >= static_cast<int>(lods.size()) ? -1 : lod;
    const size_t slot = static_cast<size_t>(level + 1);
    if (slot >= c.ranges.size()) return {};
    // Chunk ranges count from the start of their own list, so a level's range is shifted by where
    // that level begins. If level 0 begins at 300, a chunk range at 30 is drawn from 330.
    const SubMesh base = level < 0 ? SubMesh{0, 0} : DrawRange(0, level);
    return {base.firstIndex + c.ranges[slot].firstIndex, c.ranges[slot].indexCount};
}

// Measures how far the point overshoots the box on each axis, with axes inside it counting 0, so a
// point within the box has distance 0. For a box at the origin with extents 1, point (4, 5, 0)
// overshoots by (3, 4, 0) and is 5 away.
float DistanceToBox(const Bounds& box, const glm::vec3& point) {
    return glm::length(glm::max(glm::abs(point - box.center) - box.extents, glm::vec3(0.0f)));
}

// All checks come before the first write, so a false return leaves the mesh as it was. Indices are
// checked against the current positions, so fill those first.
bool Mesh::SetTriangles(const std::vector<std::uint32_t>& triangles, int subMesh) {
    const char* label = name.empty() ? "(unnamed)" : name.c_str();
    if (subMesh < 0) {
        Log::Warn("Mesh %s: sub-mesh %d does not exist", label, subMesh);
        return false;
    }
    if (triangles.size() % 3 != 0) {
        Log::Warn("Mesh %s: %zu indices are not whole triangles", label, triangles.size());
        return false;
    }
    const auto vertexCount = static_cast<std::uint32_t>(positions.size());
    for (std::uint32_t i : triangles) {
        if (i >= vertexCount) {
            Log::Warn("Mesh %s: index %u is past the %u vertices", label, i, vertexCount);
            return false;
        }
    }
    // 16-bit indices reach 0 to 65535, so exactly 65536 vertices still fit.
    if (indexFormat == IndexFormat::UInt16 && vertexCount > 65536u) {
        Log::Warn("Mesh %s: %u vertices need 32-bit indices", label, vertexCount);
        return false;
    }
    if (subMesh == 0 && SubMeshCount() == 1) {
        indices = triangles;
        subMeshes.clear();
        MarkChanged();
        return true;
    }
    // Several sub-meshes: rebuild the index list with the replaced range.
    std::vector<std::vector<std::uint32_t>> parts(static_cast<size_t>(std::max(SubMeshCount(), subMesh + 1)));
    // The old ranges are copied out before indices is cleared. A subMesh past the end adds empty
    // ones between: setting 3 on a mesh with two leaves number 2 empty.
    for (int s = 0; s < SubMeshCount(); ++s) {
        SubMesh sm = GetSubMesh(s);
        parts[static_cast<size_t>(s)].assign(indices.begin() + sm.firstIndex, indices.begin() + sm.firstIndex + sm.indexCount);
    }
    parts[static_cast<size_t>(subMesh)] = triangles;
    indices.clear();
    subMeshes.clear();
    // Packs the parts back to back, so sizes 6, 3 and 9 start at 0, 6 and 9.
    for (const auto& p : parts) {
        subMeshes.push_back({static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(p.size())});
        indices.insert(indices.end(), p.begin(), p.end());
    }
    MarkChanged();
    return true;
}

// Clearing a vector keeps its capacity, so a mesh refilled often can reuse its storage, unlike
// after ReleaseArrays.
void Mesh::Clear() {
    positions.clear();
    normals.clear();
    colors.clear();
    uv0.clear();
    uv1.clear();
    indices.clear();
    subMeshes.clear();
    lods.clear();
    bounds = {};
    MarkChanged();
}

// Sums face normals per vertex index over the full list, so faces sharing an index are shaded
// smoothly, while vertices duplicated at one position keep a hard edge.
void Mesh::RecalculateNormals() {
    normals.assign(positions.size(), glm::vec3(0.0f));
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
        // The unnormalised cross product weights each face by its area.
        glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (glm::vec3& n : normals) {
        float len = glm::length(n);
        // A vertex with no triangle, or only zero-area ones, has no direction to normalise and
        // gets straight up.
        n = len > 1e-12f ? n / len : glm::vec3(0.0f, 1.0f, 0.0f);
    }
    MarkChanged();
}

void Mesh::RecalculateBounds() {
    if (positions.empty()) {
        bounds = {};
    } else {
        // Starting from the first vertex rather than zero keeps the origin out of the box when the
        // mesh lies away from it.
        glm::vec3 lo = positions[0], hi = positions[0];
        for (const glm::vec3& p : positions) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        bounds = Bounds::FromMinMax(lo, hi);
    }
    MarkChanged();
}

bool Mesh::Valid() const {
    const size_t n = positions.size();
    // Per-vertex arrays other than positions are optional: either empty or exactly one entry per
    // vertex.
    auto fits = [n](size_t count) { return count == 0 || count == n; };
    if (!fits(normals.size()) || !fits(colors.size()) || !fits(uv0.size()) || !fits(uv1.size())) return false;
    if (indices.size() % 3 != 0) return false;
    for (std::uint32_t i : indices)
        if (i >= n) return false;
    if (indexFormat == IndexFormat::UInt16 && n > 65536u) return false;
    // The sum is widened to 64 bits so that a large firstIndex plus indexCount cannot wrap round
    // and pass.
    for (const SubMesh& s : subMeshes)
        if (s.indexCount % 3 != 0 || std::uint64_t(s.firstIndex) + s.indexCount > indices.size()) return false;
    float previous = 0.0f;
    for (const MeshLod& lod : lods) {
        // Distances must rise strictly from above 0, which LodFor relies on. Written as a negated
        // comparison, the test also rejects NaN.
        if (!(lod.fromDistance > previous) || lod.indices.size() % 3 != 0) return false;
        for (std::uint32_t i : lod.indices)
            if (i >= n) return false;
        previous = lod.fromDistance;
    }
    for (const MeshChunk& c : chunks) {
        // Each chunk needs one range per list, in the slot order of ListLength: 0 for the full
        // list, k for level k - 1.
        if (c.ranges.size() != lods.size() + 1) return false;
        for (size_t k = 0; k < c.ranges.size(); ++k) {
            const size_t size = k == 0 ? indices.size() : lods[k - 1].indices.size();
            if (c.ranges[k].indexCount % 3 != 0 || std::uint64_t(c.ranges[k].firstIndex) + c.ranges[k].indexCount > size) return false;
        }
    }
    return true;
}

namespace BuiltinMesh {

namespace {
// Adds a quad c - u - v .. c + u + v whose triangles face u x v.
void AddFace(Mesh& m, const glm::vec3& c, const glm::vec3& u, const glm::vec3& v) {
    // Taken before the corners are added, so it is the index of the first one. Each face owns its
    // four vertices, which keeps edges between faces hard. u and v must not be zero or parallel,
    // or the normal cannot be normalised.
    auto base = static_cast<std::uint32_t>(m.positions.size());
    glm::vec3 n = glm::normalize(glm::cross(u, v));
    const glm::vec3 corners[4] = {c - u - v, c + u - v, c + u + v, c - u + v};
    const glm::vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(corners[i]);
        m.normals.push_back(n);
        m.colors.push_back({255, 255, 255, 255});
        m.uv0.push_back(uvs[i]);
        m.uv1.push_back(uvs[i]);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}
} // namespace

std::shared_ptr<Mesh> Sphere(float radius, int longitude, int latitude) {
    // Three segments round and two rings up are the fewest that enclose a volume.
    longitude = std::max(longitude, 3);
    latitude = std::max(latitude, 2);
    auto mesh = std::make_shared<Mesh>("Sphere");
    Mesh& m = *mesh;
    const float pi = 3.14159265358979f;
    // Vertices: rings from the south pole (i = 0) to the north pole, seam duplicated for the UVs.
    for (int i = 0; i <= latitude; ++i) {
        float phi = -0.5f * pi + pi * float(i) / float(latitude);
        for (int j = 0; j <= longitude; ++j) {
            float theta = 2.0f * pi * float(j) / float(longitude);
            glm::vec3 n(std::cos(phi) * std::sin(theta), std::sin(phi), std::cos(phi) * std::cos(theta));
            m.positions.push_back(n * radius);
            m.normals.push_back(n);
            m.colors.push_back({255, 255, 255, 255});
            glm::vec2 uv(float(j) / float(longitude), float(i) / float(latitude));
            m.uv0.push_back(uv);
            m.uv1.push_back(uv);
        }
    }
    // Triangles: east then north from each vertex, so (b - a) x (c - a) points outward.
    const auto row = static_cast<std::uint32_t>(longitude + 1);
    for (int i = 0; i < latitude; ++i) {
        for (int j = 0; j < longitude; ++j) {
            std::uint32_t a = std::uint32_t(i) * row + std::uint32_t(j);
            std::uint32_t b = a + 1, c = a + row + 1, d = a + row;
            // At the poles one edge of each quad shrinks to a point, so the triangle with no area
            // is left out. 8 by 4 segments give 9 * 5 = 45 vertices and 2 * 8 * 3 = 48 triangles.
            if (i != 0) m.indices.insert(m.indices.end(), {a, b, c});
            if (i != latitude - 1) m.indices.insert(m.indices.end(), {a, c, d});
        }
    }
    m.RecalculateBounds();
    return mesh;
}

std::shared_ptr<Mesh> Quad() {
    auto mesh = std::make_shared<Mesh>("Quad");
    // uv (0, 0) at the bottom left; the winding is reversed from AddFace so the face looks along -z.
    Mesh& m = *mesh;
    const glm::vec3 corners[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const glm::vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(corners[i]);
        m.normals.push_back({0, 0, -1});
        m.colors.push_back({255, 255, 255, 255});
        m.uv0.push_back(uvs[i]);
        m.uv1.push_back(uvs[i]);
    }
    // For 0, 2, 1 the cross product (1, 1, 0) x (1, 0, 0) is (0, 0, -1), matching the stored
    // normals.
    m.indices = {0, 2, 1, 0, 3, 2};
    m.RecalculateBounds();
    return mesh;
}

std::shared_ptr<Mesh> Box(const glm::vec3& size) {
    auto mesh = std::make_shared<Mesh>("Box");
    glm::vec3 h = size * 0.5f;
    glm::vec3 x(h.x, 0, 0), y(0, h.y, 0), z(0, 0, h.z);
    // Each call passes the face centre and two half edges whose cross product points outward. Six
    // faces make 24 vertices and 36 indices.
    AddFace(*mesh, x, -z, y);  // +x: (-z) x y = +x
    AddFace(*mesh, -x, z, y);  // -x
    AddFace(*mesh, y, x, -z);  // +y: x x (-z) = +y
    AddFace(*mesh, -y, x, z);  // -y
    AddFace(*mesh, z, x, y);   // +z
    AddFace(*mesh, -z, -x, y); // -z
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<Mesh> Plane(float size) {
    auto mesh = std::make_shared<Mesh>("Plane");
    float h = size * 0.5f;
    // Size is the full edge length, so 10 spans -5 to 5 in x and z. The box computed next has zero
    // height.
    AddFace(*mesh, glm::vec3(0.0f), glm::vec3(h, 0, 0), glm::vec3(0, 0, -h)); // x x (-z) = +y
    mesh->RecalculateBounds();
    return mesh;
}

} // namespace BuiltinMesh

} // namespace Mavowing::Engine
