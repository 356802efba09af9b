#pragma once
// A showcase of the flight art for looking at and for the visual test: the valley's ground and
// river under the sun (with the river mirror), the player's glider low over a meadow, a rival
// glider circling with its slipstream, a small fixture of chalets, cut-out trees and their
// shadows, and the painted sky. The camera moves through fixed views, one per second of game time.

#include <array>
#include <memory>

#include <glm/glm.hpp>

namespace Mavowing::Engine {
class Behaviour;
}

namespace Mavowing::Flight::ArtShowcase {

struct View {
    const char* name;  // file name stem of its screenshot
    glm::vec3 eye;     // world
    glm::vec3 target;  // the camera looks at this point
    float fieldOfView; // vertical, degrees
};

constexpr int ViewCount = 8;
constexpr double SecondsPerView = 1.0;
constexpr double ShotAt = 0.8;             // seconds into each view when its screenshot is taken
constexpr glm::vec3 SunTravel{0.69f, -0.62f, 0.36f}; // the way sunlight travels
constexpr float GliderScale = 9.4f;
constexpr float RivalScale = 7.4f;
constexpr int PlayerSeatColor = 2;         // coral paper, easy to find against grass and sky
constexpr int RivalSeatColor = 6;          // blue
constexpr float NearClip = 0.3f, FarClip = 3000.0f;

const std::array<View, ViewCount>& Views();
// Where the player's glider flies (it stays put; the showcase is about looks).
glm::vec3 GliderPosition();
// The ground height under a point.
float GroundY(float x, float z);
// The rival's position at game time t (it circles so that its slipstream shows).
glm::vec3 RivalPosition(double t);
// The centre of the chalet and tree fixture.
glm::vec3 FixtureCentre();

// The behaviour that builds it all in Awake and moves the camera in Update.
std::unique_ptr<Engine::Behaviour> MakeShowcase();

} // namespace Mavowing::Flight::ArtShowcase
