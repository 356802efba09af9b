#pragma once
// The engine demo shown by `mavowing --engine-demo`: a lit, shadow-casting scene of vertex-coloured
// boxes on a plane, a quad that shows a mirror render texture, a trail that loops over the boxes,
// and a GUI layer with a rounded plate and the line "비행 준비 중". It proves that the renderer,
// the GUI and the text layer work together; the visual test screenshots it.

#include <memory>

namespace Mavowing::Engine {

class Behaviour;

// Makes the demo's behaviour. The app adds it to a fresh scene; at creation it builds its objects
// (camera, lights, meshes, trail, mirror) in that scene and draws its GUI in the GUI pass.
std::unique_ptr<Behaviour> MakeEngineDemo();

} // namespace Mavowing::Engine
