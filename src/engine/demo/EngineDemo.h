#pragma once
// The engine demo shown by `mavowing --engine-demo`: a lit, shadow-casting scene of vertex-coloured
// boxes on a plane, a quad that shows a mirror render texture, a trail that loops over the boxes,
// and a GUI layer with a rounded plate and the line "비행 준비 중". It proves that the renderer,
// the GUI and the text layer work together; the visual test screenshots it.

#include <memory>

#include <glm/glm.hpp>

#include "engine/gui/Rect.h"
#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class Behaviour;

// Makes the demo's behaviour. The app adds it to a fresh scene; at creation it builds its objects
// (camera, lights, meshes, trail, mirror) in that scene and draws its GUI in the GUI pass.
std::unique_ptr<Behaviour> MakeEngineDemo();

// Where things are in the demo, shared by the demo and whoever checks its picture.
namespace EngineDemoLayout {
constexpr glm::vec3 CameraPosition{0.0f, 6.5f, -13.0f}; // world
constexpr glm::vec3 CameraTarget{0.0f, 1.2f, 3.0f};     // the camera looks at this point
constexpr float FieldOfView = 50.0f;                     // vertical, degrees
constexpr glm::vec3 SunTravel{0.69f, -0.62f, 0.36f};     // the way the sunlight travels
constexpr glm::vec3 TallBoxCenter{-2.6f, 1.6f, 2.2f};    // the box whose shadow is probed
constexpr glm::vec3 TallBoxSize{1.2f, 3.2f, 1.2f};
constexpr float MirrorZ = 9.0f;                          // the mirror's plane z = MirrorZ, facing -z
constexpr glm::vec3 MirrorCenter{0.0f, 2.6f, MirrorZ};
constexpr glm::vec2 MirrorSize{8.0f, 4.6f};              // width, height in world units
constexpr Color PlateColor{0.96f, 0.93f, 0.86f, 1.0f};   // the GUI plate
constexpr Color LabelColor{0.12f, 0.13f, 0.19f, 1.0f};   // its text
constexpr Color TrailHead{1.0f, 0.2f, 0.75f, 1.0f};      // the trail's colour at its head
} // namespace EngineDemoLayout

// Screen positions (pixels from the top left) of what a person checks in the demo's picture.
struct EngineDemoProbes {
    glm::vec2 shadow;  // ground inside the tall box's shadow
    glm::vec2 lit;     // the same ground in sunlight, beside the shadow
    Gui::Rect plate;   // the rounded plate
    Gui::Rect label;   // the part of the plate that holds the label's text
    Gui::Rect mirror;  // screen box of the mirror quad
};
// Builds a throwaway scene for its camera: for checks, not for frames.
EngineDemoProbes EngineDemoProbesFor(int width, int height);
// The plate's rectangle and the part holding the label on a screen of that size (no allocation).
void EngineDemoPlate(int width, int height, Gui::Rect& plate, Gui::Rect& label);

} // namespace Mavowing::Engine
