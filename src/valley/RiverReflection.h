#pragma once
// The river mirrors the valley. Attached to the chase camera's object: just before that camera
// renders each frame, it renders the scene seen from the camera's mirror image below the water
// plane into a texture and hands the texture to the river material as "_Mirror". The river meshes
// lie on layer 4 at the water level, and the mirror leaves that layer out.

#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Behaviour.h"

namespace Mavowing::Engine {
class Camera;
class Material;
class RenderTexture;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class RiverReflection : public Engine::Behaviour {
public:
    static constexpr float WaterY = 0.6f;          // the water plane the mirror reflects in
    static constexpr float ClipAbove = 0.08f;      // nothing closer than this above the water is drawn
    static constexpr int RiverLayerBit = 1 << 4;   // the river's own layer, left out of the mirror
    static constexpr int DesktopWidth = 640, DesktopHeight = 360;
    static constexpr int MobileWidth = 256;
    static constexpr int MobileEvery = 3;          // on phones the mirror refreshes every third frame

    std::shared_ptr<Engine::Material> river;       // receives the reflection; nothing happens without it
    bool mobile = false;                           // phone: smaller texture, refreshed every third frame
    Engine::Camera* source = nullptr;              // the mirrored camera: the own object's, on first use
    Engine::Camera* mirror = nullptr;              // the hidden reflection camera, made on first use
    std::shared_ptr<Engine::RenderTexture> target; // what the mirror draws into, made on first use

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Renders the reflection for this frame; the source camera calls it just before it renders.
    // `frame` is the app's frame count (the phone refresh rule reads it).
    void BeforeSourceRenders(long long frame);

    // The mirror's texture size for a source camera of the given aspect.
    static glm::ivec2 TextureSize(bool mobile, float sourceAspect);
    // The mirror camera's position for a source camera at `position`.
    static glm::vec3 MirrorPosition(const glm::vec3& position) { return {position.x, 2 * WaterY - position.y, position.z}; }
    // The reflection in the water plane, as a world-space matrix.
    static glm::mat4 Reflection();

private:
    bool hooked = false; // the call is installed on the own object's camera
    void Hook();      // installs the call on the own object's camera
    void MakeMirror(); // the reflection camera and its texture
};

} // namespace Mavowing::Flight
