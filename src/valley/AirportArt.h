#pragma once
// The pit stations on the eight flattened summits: a runway pad with its markings, two stacks of
// fuel tanks, two crew huts with a wind sock, fence lamps and an antenna, each station its own
// object; and the six small pit crew figures. PracticeFlight::BuildPorts calls these once.

#include <memory>
#include <string_view>

#include <glm/glm.hpp>

namespace Mavowing::Engine {
class Material;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class ScenicMesh;

class AirportArt {
public:
    AirportArt() = delete;

    static constexpr std::string_view Cream = "FFF0C8";
    static constexpr std::string_view Navy = "29415C";
    static constexpr std::string_view Gold = "FFB426";
    static constexpr std::string_view Red = "EB4945";
    static constexpr std::string_view Mint = "48CDB5";
    static constexpr float RunwayReach = 355;   // beyond |x| or |z| of this there is no pad
    static constexpr float RunwayRadius = 44;   // no plant stands this close to a port

    static glm::vec4 Paint(std::string_view code); // six hex digits to a colour, alpha 1
    // True if (x, z) lies on a pit pad.
    static bool Runway(float x, float z);
    // An upright prism of `sides` faces with a top and no bottom, standing on basePos.
    static void Drum(ScenicMesh& m, const glm::vec3& basePos, float r, float height, const glm::vec4& c, int sides = 12);
    // Station `index` as its own object "Summit <index + 1>", placed on port `index` and turned
    // so its threshold faces the ring's centre. `accent` colours its first tank of each side.
    static Engine::SceneObject* Build(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& mat, int index,
                                      const glm::vec4& accent);
    // Crew figure i, "Paper pit crew <i>", facing +z with its feet at the origin.
    static Engine::SceneObject* Crew(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& mat, int i);
};

} // namespace Mavowing::Flight
