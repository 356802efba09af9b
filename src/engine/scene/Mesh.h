#pragma once
// A triangle mesh in object space: positions, normals, RGBA8 vertex colours, two UV channels and
// 16- or 32-bit triangle indices split into sub-meshes (one per material slot).
//
// A triangle (a, b, c) faces the side toward which (b - a) x (c - a) points. The renderer uploads a
// mesh again whenever its version changes: call MarkChanged() (or a Set* method, which does it)
// after editing the arrays in place.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Bounds.h"
#include "engine/scene/Color.h"

namespace Mavowing::Engine {

enum class IndexFormat : std::uint8_t {
    UInt16, // at most 65536 vertices; uploaded as 16-bit indices
    UInt32,
};

struct SubMesh {
    std::uint32_t firstIndex = 0; // into indices
    std::uint32_t indexCount = 0; // a multiple of 3
};

// A coarser triangle list over the same vertices, drawn in place of the full list once the
// renderer's world box is at least `fromDistance` from the camera. Its edges along the mesh's
// border must follow the full list's, so that neighbours at other levels meet without cracks.
struct MeshLod {
    float fromDistance = 0;              // world units from the camera to the renderer's box, > 0
    std::vector<std::uint32_t> indices;  // triangle list, every index < VertexCount()
};

// A piece of a large mesh that the renderer culls and picks a level for on its own: its box in
// object space and its range of indices at each level. ranges[0] lies in the full list,
// ranges[k + 1] in the list of lods[k], each counted from the start of that list.
struct MeshChunk {
    Bounds bounds;
    std::vector<SubMesh> ranges; // 1 + lods.size() entries
};

class Mesh {
public:
    Mesh();
    explicit Mesh(std::string name);

    std::string name;                  // for logs
    std::vector<glm::vec3> positions;  // object space
    std::vector<glm::vec3> normals;    // unit length; empty or one per position
    std::vector<Color32> colors;       // empty (white) or one per position
    std::vector<glm::vec2> uv0;        // empty or one per position
    std::vector<glm::vec2> uv1;        // empty or one per position
    std::vector<std::uint32_t> indices; // triangle list, every index < VertexCount()
    std::vector<SubMesh> subMeshes;    // empty = one sub-mesh over all indices
    // Distance levels of detail, nearest first (fromDistance strictly increasing). Only a mesh of
    // one sub-mesh uses them; a mesh of several always draws its full lists.
    std::vector<MeshLod> lods;
    // Chunks of a mesh of one sub-mesh: when set, the renderer draws each visible chunk's range at
    // the chunk's own level instead of one range for the whole mesh. Together the chunks of a level
    // cover that level's whole list.
    std::vector<MeshChunk> chunks;
    IndexFormat indexFormat = IndexFormat::UInt16; // how the renderer uploads the indices
    Bounds bounds;                     // object-space box around the positions (RecalculateBounds)
    // Set by a builder for a mesh that never changes once made (the valley's ground and scenery):
    // a renderer that uploads it frees its vertex arrays and index lists afterwards (ReleaseArrays).
    bool releaseAfterUpload = false;
    // Set by a builder whose levels' tolerances are a share of the screen's pixels (the ground):
    // where the scene is drawn at a render scale below 1, a pixel covers more of the world, so a
    // renderer picks its levels as much sooner. (Scenery levels drop whole small pieces, which
    // shows more than the softer picture does, so they keep the screen's distances.)
    bool levelsFollowRenderScale = false;

    // Frees the vertex arrays and every index list, keeping what drawing still reads: the bounds,
    // the sub-meshes, the levels' distances, the chunks and the lengths of the lists. The mesh can
    // then be drawn from what was uploaded but not uploaded again; it stays released until it is
    // given new arrays and MarkChanged().
    void ReleaseArrays();
    bool Released() const { return !releasedLengths.empty(); }
    // The length of the full index list (level -1) or of level `level`'s list, released or not.
    std::uint32_t ListLength(int level) const;

    int VertexCount() const { return static_cast<int>(positions.size()); }
    int SubMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
    SubMesh GetSubMesh(int index) const; // index 0 is the whole list when subMeshes is empty
    std::uint32_t TriangleCount() const { return ListLength(-1) / 3; }

    // Replaces the triangles of one sub-mesh (0 for a single-material mesh). Refuses (false, with a
    // warning) indices that are out of range, not a multiple of 3, or too many vertices for 16-bit.
    bool SetTriangles(const std::vector<std::uint32_t>& triangles, int subMesh = 0);
    // The level to draw from `distance` (world units from the camera to the renderer's box):
    // -1 for the full lists, else the index into lods of the coarsest level whose fromDistance
    // the distance has reached.
    int LodFor(float distance) const;
    // What to draw of sub-mesh `subMesh` at level `lod` (from LodFor): the sub-mesh's range of
    // indices for -1, else the whole list of that level, its indices counted after the full list
    // and the lists of the nearer levels (the order in which a renderer uploads them together).
    SubMesh DrawRange(int subMesh, int lod) const;
    // What to draw of chunk `chunk` at level `lod` (-1 the full list), counted like DrawRange.
    SubMesh ChunkRange(size_t chunk, int lod) const;
    // Chunks are used only by a mesh of one sub-mesh.
    bool Chunked() const { return !chunks.empty() && subMeshes.size() <= 1; }

    // Removes every array; keeps capacity.
    void Clear();
    // Area-weighted vertex normals from the triangles (shared vertices get smooth normals).
    void RecalculateNormals();
    void RecalculateBounds();
    // True when the arrays agree: per-vertex arrays empty or VertexCount() long, indices (of the
    // full list and of every level) in range and in whole triangles, levels ordered by increasing
    // distance, and 16-bit format only for meshes of at most 65536 vertices.
    bool Valid() const;

    std::uint64_t Id() const { return id; }        // unique per mesh object in this process
    std::uint64_t Version() const { return version; }
    void MarkChanged() {
        ++version;
        releasedLengths.clear();
    }

private:
    std::vector<std::uint32_t> releasedLengths; // the lists' lengths when released: full, then each level
    std::uint64_t id;          // process-unique, for GPU caches
    std::uint64_t version = 1; // bumped on every change
};

// Built-in meshes, made fresh on each call (vertex colours white, normals outward, faces outward).
namespace BuiltinMesh {
// A UV sphere of the given radius around the origin; longitude x latitude segments (>= 3, >= 2).
std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int longitude = 24, int latitude = 16);
// A 1 x 1 quad in the x-y plane centred on the origin, facing -z (toward a camera that looks at it
// along +z); uv (0, 0) at the bottom left.
std::shared_ptr<Mesh> Quad();
// An axis-aligned box of the given size centred on the origin, one flat normal per face.
std::shared_ptr<Mesh> Box(const glm::vec3& size = glm::vec3(1.0f));
// A flat square of the given size in the x-z plane, facing +y.
std::shared_ptr<Mesh> Plane(float size = 10.0f);
} // namespace BuiltinMesh

// World distance from a point (the camera) to a box: 0 inside it. Renderers pick levels of detail
// by it.
float DistanceToBox(const Bounds& box, const glm::vec3& point);

// A fresh process-unique id for meshes, textures and materials.
std::uint64_t NextAssetId();

} // namespace Mavowing::Engine
