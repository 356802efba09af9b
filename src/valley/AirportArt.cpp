/*
 * Builds the summit stations and their pit crew out of boxes, beams and drums, and answers whether
 * a ground point lies near a station. A station and a crew figure are each gathered into one
 * ScenicMesh in local coordinates, then turned into a single scene object under the caller's
 * parent. The runway test and the station placement both take their centres from
 * PitMatch::PortPosition, so the drawn stations and the tested ground stay together when a port
 * moves.
 */
#include "valley/AirportArt.h"

#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"
#include "sim/PitMatch.h"
#include "sim/Valley.h"
#include "valley/SceneryLevels.h"
#include "valley/ScenicMesh.h"

namespace Mavowing::Flight {
namespace {
constexpr glm::vec3 Up(0, 1, 0);
} // namespace

glm::vec4 AirportArt::Paint(std::string_view code) { return Valley::Ink(code); }

// The square test is a cheap early exit before the loop over the ports. RunwayReach therefore has
// to enclose the whole circle round each port, or the square would cut part of it off. Height is
// ignored, and a point exactly RunwayRadius away counts as outside.
bool AirportArt::Runway(float x, float z) {
    if (std::fabs(x) > RunwayReach || std::fabs(z) > RunwayReach) return false;
    for (int i = 0; i < PitMatch::Seats; ++i) {
        const glm::vec3 p = PitMatch::PortPosition(i);
        if ((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z) < RunwayRadius * RunwayRadius) return true;
    }
    return false;
}

// Each side adds two wall triangles and one wedge of the top. There is no bottom face, so a drum
// has to stand on something or be seen from above. basePos is the centre of the underside.
void AirportArt::Drum(ScenicMesh& m, const glm::vec3& basePos, float r, float height, const glm::vec4& c, int sides) {
    if (sides <= 0) return;
    const glm::vec3 rise(0, height, 0);
    for (int i = 0; i < sides; ++i) {
        const float a = glm::radians(static_cast<float>(i) * 360.0f / static_cast<float>(sides));
        const float b = glm::radians(static_cast<float>(i + 1) * 360.0f / static_cast<float>(sides));
        // Angles start at +z and turn toward +x. With four sides the first facet runs from (0,0,1)
        // to (1,0,0), and d + e = (1,0,1) points out through its middle; both wall triangles get
        // that same direction.
        const glm::vec3 d(std::sin(a), 0, std::cos(a)), e(std::sin(b), 0, std::cos(b));
        const glm::vec3 B = basePos + r * d, B2 = basePos + r * e, T = B + rise, T2 = B2 + rise;
        m.Tri(B, B2, T2, c, r * (d + e));
        m.Tri(B, T2, T, c, r * (d + e));
        m.Tri(basePos + rise, T, T2, c, Up);
    }
}

// Builds in local space with the runway along z, and moves the finished object to its port at the
// end. The index must be a valid port, since it picks the position as well as the name and
// heading. Returns null without a parent or when no mesh or object results.
Engine::SceneObject* AirportArt::Build(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& mat, int index,
                                       const glm::vec4& accent) {
    const glm::vec4 cream = Paint(Cream), navy = Paint(Navy), gold = Paint(Gold), red = Paint(Red), mint = Paint(Mint);
    ScenicMesh m;
    // What reads from afar stays at every level (the pad and aprons, the tanks with their caps,
    // the huts); the runway's markings, the windows, trims and the wind sock with its mast leave
    // the far level, and the small parts (edge lights, fence and lamps, rungs, antenna) are drawn
    // only near: a station costs a fraction of its triangles from the next summit or across the
    // valley.
    m.Box({0, -1.95f, 0}, {29, 1.76f, 78}, cream);              // base slab
    // The stacked heights join up when a box's y is read as its underside: the slab ends at -1.95
    // + 1.76 = -0.19 and the deck, starting at -0.21, sinks slightly into it. The deck's top is at
    // -0.01, so the markings start just above zero to keep their faces off its surface.
    m.Box({0, -0.21f, 0}, {28, 0.2f, 77}, Paint("556B78"));     // runway deck
    {
        // A Reach covers the parts added after it until its block closes, so the order inside
        // these blocks matters: moving a part across a Reach line changes the distance at which it
        // is drawn.
        ScenicMesh::Reach near(m, 1);
        for (int z = -36; z <= 36; z += 4) m.Box({0, 0.03f, static_cast<float>(z)}, {0.44f, 0.04f, 2.4f}, cream); // centre dashes
    }
    for (int side = -1; side <= 1; side += 2) {
        const float s = static_cast<float>(side);
        {
            m.Box({6 * s, 0.025f, -6}, {10, 0.06f, 12}, Paint("8BA4A8")); // apron
            ScenicMesh::Reach near(m, 1);
            m.Box({13 * s, 0.01f, 0}, {0.38f, 0.035f, 76}, cream);   // edge line
            for (int j = 0; j < 5; ++j) m.Box({6 * s - 3 + 1.5f * static_cast<float>(j), 0.02f, 32}, {0.7f, 0.03f, 5}, cream); // threshold
            for (float z : {6.0f, 12.0f, 18.0f}) {                   // chevrons toward the threshold
                m.Beam({6 * s, 0.08f, z}, {6 * s - 2.6f, 0.08f, z - 2.2f}, 0.33f, gold);
                m.Beam({6 * s, 0.08f, z}, {6 * s + 2.6f, 0.08f, z - 2.2f}, 0.33f, gold);
            }
            ScenicMesh::Reach fine(m, 0);
            for (int z = -36; z <= 36; z += 4) m.Box({13 * s, 0.06f, static_cast<float>(z)}, {0.6f, 0.2f, 0.85f}, mint); // edge lights
        }
        for (float zt : {-13.0f, -1.0f}) {                       // two tank stacks
            const glm::vec3 base(19 * s, 0, zt);
            Drum(m, base + glm::vec3(0, -1.65f, 0), 4, 1.65f, navy);
            // The exact float comparison holds because zt comes from the same literal. Each side
            // gets one tank in the station's accent and one in mint.
            Drum(m, base, 3.3f, 7, zt == -13.0f ? accent : mint);
            Drum(m, base + glm::vec3(0, 6.95f, 0), 2, 1.25f, navy);
            ScenicMesh::Reach near(m, 1);
            // The bands are slightly wider than the 3.3 tank, so they stand out from its wall
            // instead of being buried in it.
            Drum(m, base + glm::vec3(0, 0.35f, 0), 3.42f, 0.45f, cream);
            Drum(m, base + glm::vec3(0, 6.35f, 0), 3.43f, 0.52f, cream);
            ScenicMesh::Reach fine(m, 0);
            for (int k = 0; k < 4; ++k)
                m.Box({19 * s - 1, 1.35f + static_cast<float>(k), zt + 3.27f}, {k % 2 == 0 ? 1.0f : 0.65f, 0.19f, 0.16f}, cream);
        }
        m.Box({18 * s, -1.65f, 14}, {7, 6, 8}, cream);           // hut
        m.Box({18 * s, 4.4f, 14}, {8, 2.6f, 9}, navy);           // its upper storey
        m.Box({18 * s, 7, 14}, {8.7f, 0.6f, 9.6f}, red);         // its roof
        ScenicMesh::Reach near(m, 1);
        // The windows step toward +x on both sides, so the start is not mirrored: -21 to -15 on
        // the left and 15 to 21 on the right, both centred on the hut at 18.
        const float w0 = side < 0 ? -21.0f : 15.0f;
        for (int k = 0; k < 4; ++k) m.Box({w0 + 2.0f * static_cast<float>(k), 4.65f, 9.43f}, {1.6f, 1.8f, 0.15f}, Paint("87D7DF"));
        m.Box({14.2f * s, -1.55f, 20}, {0.28f, 15, 0.28f}, cream); // wind sock mast
        for (int k = 0; k < 6; ++k) {                             // the wind sock on it
            const float fk = static_cast<float>(k);
            // Sections are 0.92 long at a 0.89 step, so they overlap without gaps while the sock
            // droops and narrows, from 1.45 high at the mast to 0.7 at the tip.
            m.Box({(14.7f + 0.89f * fk) * s, 12 - 0.18f * fk, 20}, {0.92f, 1.45f - 0.15f * fk, 0.9f - 0.08f * fk}, k % 2 == 0 ? red : cream);
        }
        ScenicMesh::Reach fine(m, 0);
        for (int z = -25; z <= 11; z += 6) {                      // fence posts and lamps
            m.Box({15 * s, -1.55f, static_cast<float>(z)}, {0.19f, 2.1f, 0.19f}, navy);
            m.Box({15 * s, 0.45f, static_cast<float>(z)}, {0.27f, 0.35f, 0.27f}, gold);
        }
        if (side < 0) m.Box({-18, 7.6f, 14}, {0.14f, 4, 0.14f}, navy); // antenna on the left hut
    }
    const std::string name = "Summit " + std::to_string(index + 1);
    std::shared_ptr<Engine::Mesh> mesh = parent != nullptr ? m.Bake(name) : nullptr;
    if (mesh == nullptr) return nullptr;
    // The levels must be applied while this function still holds the mesh; the next line moves it
    // away.
    SceneryLevels::Apply(*mesh, m.reaches, {SceneryLevels::Near, SceneryLevels::Far}, {0, 0}, 0);
    Engine::SceneObject* station = ScenicMesh::Place(std::move(mesh), name, parent, mat, 0, true);
    if (station == nullptr) return nullptr;
    // Headings are 45 degrees apart with a half-step offset: index 0 faces 22.5 degrees, index 2
    // faces 112.5.
    station->SetPositionAndRotation(PitMatch::PortPosition(index),
                                    glm::angleAxis(glm::radians(45.0f * static_cast<float>(index) + 22.5f), Up));
    return station;
}

// The index picks both suit and gear: up to 1, 2 to 3, exactly 4, and anything higher. The figure
// faces +z with its hands near z = 0.45, where the held gear begins. No position is set here.
Engine::SceneObject* AirportArt::Crew(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& mat, int i) {
    const glm::vec4 cream = Paint(Cream), navy = Paint(Navy), gold = Paint(Gold), red = Paint(Red), mint = Paint(Mint);
    const glm::vec4 suit = i <= 1 ? mint : i <= 3 ? gold : red;
    const glm::vec4 skin = Paint("FFD59E");
    ScenicMesh m;
    for (int j = -1; j <= 1; j += 2) {
        const float fj = static_cast<float>(j);
        m.Box({0.14f * fj, 0, 0.035f}, {0.22f, 0.16f, 0.33f}, navy);            // shoe
        m.Box({0.14f * fj, 0.15f, 0}, {0.18f, 0.26f, 0.21f}, suit);             // leg
        m.Beam({0.27f * fj, 0.69f, 0}, {0.23f * fj, 0.67f, 0.43f}, 0.155f, suit); // arm
        m.Box({0.23f * fj, 0.6f, 0.45f}, {0.18f, 0.18f, 0.2f}, cream);          // hand
    }
    m.Box({0, 0.32f, 0}, {0.55f, 0.5f, 0.36f}, suit);                           // body
    m.Box({0, 0.5f, 0}, {0.56f, 0.08f, 0.38f}, cream);                          // belt
    m.Box({0, 0.81f, 0}, {0.65f, 0.49f, 0.43f}, skin);                          // head
    // The face is layered outward: the head ends at z = 0.215, the band at 0.243 and the eyes at
    // 0.26, so each shows in front of the last.
    m.Box({0, 0.97f, 0.223f}, {0.58f, 0.19f, 0.04f}, navy);                     // goggle band
    for (int j = -1; j <= 1; j += 2) m.Box({0.14f * static_cast<float>(j), 1.01f, 0.25f}, {0.094f, 0.096f, 0.02f}, cream); // eyes
    m.Box({0, 1.21f, 0}, {0.76f, 0.14f, 0.62f}, suit);                          // cap brim
    m.Box({0, 1.35f, -0.02f}, {0.62f, 0.14f, 0.45f}, suit);                     // cap crown
    m.Box({0, 1.22f, 0}, {0.12f, 0.278f, 0.47f}, cream);                        // cap stripe

    if (i <= 1) { // the refueller: back tank, hose and nozzle
        Drum(m, {0, 0.26f, -0.32f}, 0.23f, 0.61f, navy);
        m.Beam({0, 0.72f, 0.45f}, {0, 0.81f, 1.28f}, 0.13f, navy);
        m.Beam({0, 0.81f, 1.28f}, {0, 0.89f, 1.55f}, 0.17f, mint);
    } else if (i <= 3) { // the marshal: stick, bar and two paddles
        m.Beam({0, 0.7f, 0.42f}, {0, 1.41f, 1.18f}, 0.09f, navy);
        m.Beam({-0.65f, 1.44f, 1.18f}, {0.65f, 1.44f, 1.18f}, 0.33f, gold);
        for (int j = -1; j <= 1; j += 2) m.Box({0.65f * static_cast<float>(j), 1.24f, 1.18f}, {0.13f, 0.39f, 0.4f}, red);
    } else if (i == 4) { // the mechanic with a paint case
        m.Box({0, 0.68f, 0.59f}, {0.7f, 0.35f, 0.42f}, cream);
        m.Beam({0, 0.84f, 0.59f}, {0, 1.43f, 1.04f}, 0.17f, gold);
        m.Box({0, 0.7f, 0.6f}, {0.18f, 0.36f, 0.45f}, red);
    } else { // the starter with the chequered flag
        m.Beam({0.24f, 0.6f, 0.49f}, {0.38f, 2.45f, 0.49f}, 0.065f, navy);
        // Squares of 0.202 at a 0.2 pitch overlap a little to hide the seams, and the parity of l
        // + k alternates the colours.
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 3; ++k)
                m.Box({0.48f + 0.2f * static_cast<float>(l), 1.86f + 0.2f * static_cast<float>(k), 0.49f}, {0.202f, 0.202f, 0.04f},
                      (l + k) % 2 == 0 ? navy : cream);
    }
    return m.Finish("Paper pit crew " + std::to_string(i), parent, mat, 0, true);
}

} // namespace Mavowing::Flight
