#pragma once
// The river mirrors the valley. Attached to the chase camera's object: just before that camera
// renders each frame, it renders the scene seen from the camera's mirror image below the water
// plane into a texture and hands the texture to the river material as "_Mirror". The river meshes
// lie on layer 4 at the water level, and the mirror leaves that layer out.
//
// On the desktop the mirror draws only the part of its texture the river covers on screen (padded
// for the ripples that stir the lookup), with its projection cropped to that part, so it culls
// against the mirrored view narrowed to the river and shades no pixel the river cannot show; with
// no river in view it draws nothing. Phones keep the whole texture, refreshed every third frame.

#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Behaviour.h"

namespace Mavowing::Engine {
struct Bounds;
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
    static constexpr float RipplePad = 0.02f;      // of the screen: how far the ripples move the lookup
    // The mirror's distances count this much more when levels of detail are picked: the ripples
    // and the water's tint hide the detail a still mirror would show.
    static constexpr float LodBias = 2.0f;
    static constexpr int FinestLod = 1;            // and never the full lists: the mirror starts a level down

    std::shared_ptr<Engine::Material> river;       // receives the reflection; nothing happens without it
    bool mobile = false;                           // phone: smaller texture, refreshed every third frame
    bool cropToRiver = true;                       // desktop: draw only the river's part (off: the whole texture)
    Engine::Camera* source = nullptr;              // the mirrored camera: the own object's, on first use
    Engine::Camera* mirror = nullptr;              // the hidden reflection camera, made on first use
    std::shared_ptr<Engine::RenderTexture> target; // what the mirror draws into, made on first use

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Renders the reflection for this frame; the source camera calls it just before it renders.
    // `frame` is the app's frame count (the phone refresh rule reads it).
    void BeforeSourceRenders(long long frame);

    // The mirror's texture size for a source camera of the given aspect, with the scene drawn at
    // `renderScale` of the screen (the mirror keeps to the same share of its pixels).
    static glm::ivec2 TextureSize(bool mobile, float sourceAspect, float renderScale = 1.0f);
    // The mirror camera's position for a source camera at `position`.
    static glm::vec3 MirrorPosition(const glm::vec3& position) { return {position.x, 2 * WaterY - position.y, position.z}; }
    // The reflection in the water plane, as a world-space matrix.
    static glm::mat4 Reflection();
    // The part of the screen a world box covers seen through `worldToClip`, as min x, min y,
    // max x, max y in 0..1 from the bottom left (the part in front of the camera, clipped to the
    // screen); min > max when none of it is in view.
    static glm::vec4 ScreenRect(const glm::mat4& worldToClip, const Engine::Bounds& box);
    // The projection cropped to the screen part `rect` (min x, min y, max x, max y in 0..1).
    static glm::mat4 Crop(const glm::mat4& projection, const glm::vec4& rect);

private:
    bool hooked = false; // the call is installed on the own object's camera
    void Hook();      // installs the call on the own object's camera
    void MakeMirror(); // the reflection camera and its texture
    glm::vec4 RiverOnScreen() const; // the union of the river meshes' screen rects
};

} // namespace Mavowing::Flight
