// The paper woods: cut-out trees, flowers and reeds from the foliage atlas, scattered along the
// valley in strips, each tree laying its own flat cut-out shadow on the ground.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/Mathf.h"
#include "sim/Random.h"
#include "sim/Valley.h"
#include "valley/AirportArt.h"
#include "valley/ScenicMesh.h"
#include "engine/scene/Mesh.h"
#include "valley/Scenery.h"
#include "valley/SceneryLevels.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight {
namespace {
// Scatters flat plant cards along the valley from one seeded random stream. Woodland walks the
// strips from low z to high and hands Strip the same generator each time; Strip chooses place,
// species and size, and Botanical appends the card, and for trees a ground shadow, to the meshes
// that Woodland then bakes. Because the stream runs on from strip to strip, one draw added,
// removed or reordered moves every plant drawn after it. Merging more strips into a mesh moves
// none, since Strip still runs in the same order.
constexpr glm::vec3 Up(0, 1, 0);

// One strip of 100 of the woods: 770 tree attempts, the understory along the banks in the middle
// of the valley and, in the strip at -500, the reed fringe by the arch at -452.
void Strip(float s, SeededRandom& random, ScenicMesh& plants, ScenicMesh& shadows) {
    // A rejected attempt leaves early and makes fewer draws than a planted one, so moving a test
    // across a random call changes the rest of the wood as well as this tree.
    for (int i = 0; i < 770; ++i) {
        const float z = s + random.Range(0, 100);
        const float reach = i < 280 ? 185.0f : 985.0f; // the first attempts crowd the valley floor
        const float x = Valley::River(z) + random.Range(-reach, reach);
        // The distance beyond the bank, negative in the river: 20 units from the river's course
        // where Width is 12 gives 8, which passes the minimum of 5.
        const float a = std::fabs(x - Valley::River(z)) - Valley::Width(z);
        if (a < 5 || Scenery::VillageClearing(x, z)) continue;
        // The weights add up to 1. Below 0.4 nothing grows, from 0.4 to 0.49 one attempt in four
        // survives, and above that all do, which thins the edges of a grove.
        const float d = 0.66f * Valley::Noise(x, z, 0.009f) + 0.34f * Valley::Noise(x + 61, z, 0.029f);
        if (d < 0.4f) continue;
        if (d < 0.49f && random.Pick(4) != 0) continue;
        const float e = Valley::Noise(x + 135, z + 78, 0.0105f);
        int species;
        // A spot that meets the cherry limits but loses the draw always meets the next branch's
        // wider limits, so it becomes a linden or a birch, never a spruce.
        if (a < 98 && e > 0.53f && random.Pick(6) != 0) species = Valley::Cherry;
        else if (a < 140 && e > 0.41f) species = random.Pick(4) != 0 ? Valley::Linden : Valley::Birch;
        else species = d < 0.54f && random.Pick(3) == 0 ? Valley::Birch : Valley::Spruce;
        // A size of 10 makes a spruce 11.3 high and about 9.15 wide, but a cherry 9.5 high and
        // about 10.9 wide.
        const float size = random.Range(7.2f, 15.2f), tint = random.Range(0.9f, 1.06f);
        const float h = size * (species == Valley::Spruce ? 1.13f : 0.95f);
        const float w = h * (species == Valley::Cherry ? 1.15f : species == Valley::Linden ? 1.03f : 0.81f);
        const bool reverse = random.Pick(2) == 0;
        Scenery::Botanical(plants, &shadows, x, z, h, w, species, tint, reverse);
    }
    ScenicMesh::Reach fine(plants, 0); // flowers and reeds are drawn only near the camera
    if (s >= -1100 && s <= 1000) {
        for (int j = 0; j < 100; ++j) {
            const float u = random.Range(0, 100);
            const int side = random.Pick(2) != 0 ? 1 : -1;
            const bool reeds = j <= 33;
            const int kind = reeds ? Valley::Reeds : Valley::Flowers;
            const float d = reeds ? random.Range(0.5f, 4.2f) : random.Range(6, 87);
            const float z = s + u, x = Valley::River(z) + (Valley::Width(z) + d) * static_cast<float>(side);
            if (Scenery::VillageClearing(x, z) || Valley::Noise(x + 13, z, 0.032f) < 0.45f) continue;
            const int clump = random.Pick(3, 6);
            const float aspect = reeds ? 1.1f : 1.7f;
            for (int c = 0; c < clump; ++c) {
                // The offsets are drawn before the water test, and a plant that fails it skips its
                // remaining three draws. Separate initialisers also fix the order of the draws; as
                // arguments of one call they would have none.
                const float ox = random.Range(-2.6f, 2.6f), oz = random.Range(-2, 2);
                if (Valley::Height(x + ox, z + oz) <= Valley::WaterLevel) continue; // in the water: nothing
                const float t = reeds ? random.Range(1.3f, 3.3f) : random.Range(0.65f, 1.7f);
                const float tint = random.Range(0.88f, 1.03f);
                const bool reverse = random.Pick(2) == 0;
                Scenery::Botanical(plants, nullptr, x + ox, z + oz, t, aspect * t, kind, tint, reverse);
            }
        }
    }
    // The exact comparison works because the strip starts are whole hundreds, which a float holds
    // exactly. The fringe makes no random draws, so it leaves the stream untouched.
    if (s == -500) {
        for (int k = 0; k < 30; ++k) {
            const float fk = static_cast<float>(k);
            // z runs from -477 to -426.25. The first 15 reeds take one bank and the rest the
            // other, and k = 12 to 17 fall in the gap, leaving 24 candidates.
            const float z = -477.0f + 1.75f * fk;
            if (std::fabs(z + 452.0f) < 5.0f) continue; // the gap under the arch
            const float x = Valley::River(z) + (Valley::Width(z) + 2.4f + 1.25f * std::sin(0.71f * fk)) * (k < 15 ? 1.0f : -1.0f);
            if (Valley::Height(x, z) > Valley::WaterLevel)
                Scenery::Botanical(plants, nullptr, x, z, 2.4f + 0.7f * std::cos(fk), 3.1f, Valley::Reeds, 1, k % 2 == 0);
        }
    }
}

} // namespace

// The atlas has three columns and two rows, species 0 to 2 in the upper one. The 0.002 inset keeps
// samples off the neighbouring picture: species 4 at (0, 0) gives (0.334, 0.001).
glm::vec2 Scenery::BotanicalUV(int species, float x, float y) {
    x = Mathf::Clamp01(x);
    y = Mathf::Clamp01(y);
    const float column = static_cast<float>(species % 3), row = 1.0f - static_cast<float>(species / 3);
    return {(0.002f + 0.996f * x + column) / 3.0f, (0.002f + 0.996f * y + row) / 2.0f};
}

// Adds one card whose four vertices share a single ground point; their corner offsets travel
// beside it as the last vertex value. On the runway it returns before adding anything. A null
// `shadows` means no shadow.
void Scenery::Botanical(ScenicMesh& plants, ScenicMesh* shadows, float x, float z, float h, float w, int species, float tint,
                        bool reverse) {
    if (AirportArt::Runway(x, z)) return;
    const glm::vec3 g = Valley::Point(x, z, -0.04f);
    const float fr = species == Valley::Linden ? 0.83f : 1.0f, fb = species == Valley::Linden ? 0.96f : 1.0f;
    const glm::vec4 colour(tint * fr, tint, tint * fb, 1.0f);
    static constexpr float Corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int first = plants.VertexCount();
    const int shadowFirst = shadows != nullptr ? shadows->VertexCount() : 0;
    for (const auto& corner : Corners) {
        const float cx = corner[0], cy = corner[1];
        const glm::vec2 uv = BotanicalUV(species, reverse ? 1 - cx : cx, cy);
        plants.Vertex(g, Up, colour, uv, {(cx - 0.5f) * w, cy * h});
        if (shadows != nullptr) {
            // The shadow is the card laid down along (0.88, 0.47) in x and z. Each corner asks for
            // its own ground point, so the shadow follows the slope.
            const float along = 0.88f * cy * h, side = (cx - 0.5f) * w;
            shadows->Vertex(Valley::Point(x + 0.88f * along - 0.47f * side, z + 0.47f * along + 0.88f * side, 0.17f), Up,
                            glm::vec4(1.0f), uv);
        }
    }
    plants.Indices(first, first + 1, first + 2);
    plants.Indices(first, first + 2, first + 3);
    if (shadows != nullptr) {
        shadows->Indices(shadowFirst, shadowFirst + 2, shadowFirst + 1);
        shadows->Indices(shadowFirst, shadowFirst + 3, shadowFirst + 2);
    }
    // Trees near the southern pigment stands get a second, brighter layer just in front.
    if (z > -680 && z < -410 && species <= Valley::Birch && std::fabs(x - Valley::River(z)) < 95) {
        const glm::vec4 bright = glm::clamp(colour * 1.055f, 0.0f, 1.0f);
        ScenicMesh::Reach fine(plants, 0);
        const int layer = plants.VertexCount();
        for (const auto& corner : Corners) {
            const float cx = corner[0], cy = corner[1];
            // The layer shows only the inner part of the picture, 0.23 to 0.77 across and 0.43 to
            // 0.86 up. Offsets and texture use the same fractions, so it matches the card behind
            // it in scale.
            const float ex = 0.23f + 0.54f * cx, ey = 0.43f + 0.43f * cy;
            const glm::vec3 at = g + glm::vec3((reverse ? -0.09f : 0.09f) * w, 0, -0.15f * h);
            plants.Vertex(at, {cx, cy, -1}, bright, BotanicalUV(species, reverse ? 1 - ex : ex, ey), {(ex - 0.5f) * w, ey * h});
        }
        plants.Indices(layer, layer + 1, layer + 2);
        plants.Indices(layer, layer + 2, layer + 3);
    }
}

void ValleyMeshes::Woodland(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& leaves,
                            const std::shared_ptr<Engine::Material>& shade, int stripsPerMesh) {
    if (parent == nullptr) return;
    constexpr float First = -1600, End = 1800, Strip100 = 100;
    SeededRandom random(Scenery::WoodlandSeed);
    // At least one strip per mesh: a span of 0 would keep the loop below from ever advancing.
    const float span = Strip100 * static_cast<float>(std::max(1, stripsPerMesh));
    for (float start = First; start < End; start += span) {
        ScenicMesh plants, shadows;
        for (float s = start; s < std::min(start + span, End); s += Strip100) Strip(s, random, plants, shadows);
        // Away from the camera the understory is left out, and far away the cut-out shadows too.
        char name[48];
        std::snprintf(name, sizeof name, "Paper groves %d", static_cast<int>(start));
        if (auto mesh = plants.Bake(name)) {
            SceneryLevels::Apply(*mesh, plants.reaches, {SceneryLevels::Near}, {0, 0}, 0);
            ScenicMesh::Place(std::move(mesh), name, parent, leaves, 0, false);
        }
        std::snprintf(name, sizeof name, "Cutout tree shadows %d", static_cast<int>(start));
        shadows.reach = 0;
        std::fill(shadows.reaches.begin(), shadows.reaches.end(), std::uint8_t{0});
        if (auto mesh = shadows.Bake(name)) {
            SceneryLevels::Apply(*mesh, shadows.reaches, {SceneryLevels::Far}, {0, 0}, 0);
            ScenicMesh::Place(std::move(mesh), name, parent, shade, 0, false);
        }
    }
}

} // namespace Mavowing::Flight
