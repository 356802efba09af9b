#pragma once
// A perspective camera looking along its object's +z, with y up and x right on screen.
//
// Matrices follow GL conventions so custom matrices compose as usual: WorldToCameraMatrix() maps
// world space into an eye space that looks down -z (the object's inverse world matrix with z
// flipped), and ProjectionMatrix() maps eye space to clip space with depth -1..1. Either can be
// replaced by a custom matrix (the river mirror sets both) and reset again.
//
// Viewport points: x, y in 0..1 from the bottom left of the camera's target, z = distance in world
// units along the camera's forward axis. Screen points: the same in pixels of the target (or the
// screen), from the bottom left.

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Bounds.h"
#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class SceneObject;
class RenderTexture;

enum class ClearFlags : std::uint8_t {
    Skybox,     // the scene's skybox (or sky colour), then depth
    SolidColor, // backgroundColor, then depth
    Depth,      // depth only
    Nothing,
};

class Camera {
public:
    explicit Camera(SceneObject* object) : object(object) {}

    bool enabled = true;                 // enabled cameras render every frame; disabled ones only on request
    float fieldOfView = 60.0f;           // vertical, degrees
    float nearClip = 0.3f;               // world units, > 0
    float farClip = 1000.0f;             // world units, > nearClip
    float aspect = 0.0f;                 // width / height; <= 0 = from the target's pixel size
    ClearFlags clearFlags = ClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f}; // SolidColor clears
    std::uint32_t cullingMask = 0xffffffffu;  // bit n set = draw layer n
    std::shared_ptr<RenderTexture> targetTexture; // null = the screen
    float depth = 0.0f;                  // render order among enabled cameras, low first
    bool allowMsaa = true;               // multisampled target when the quality allows
    bool invertCulling = false;          // cull front faces instead of back faces (mirrors)
    // Distances to renderers are multiplied by this before a mesh's level of detail is picked
    // for this camera: above 1 coarser levels sooner (the river mirror, whose picture is rippled).
    float lodBias = 1.0f;
    // The finest level of detail this camera draws: -1 the full lists, k the mesh's level k (or its
    // coarsest, for a mesh with fewer levels).
    int finestLod = -1;
    // The part of its target the camera draws into and clears: x, y, width, height in 0..1 from
    // the bottom left. A camera that draws only part of its target pairs it with a projection
    // cropped to the same part (the river mirror does), so a point lands on the same pixel.
    glm::vec4 viewportRect{0.0f, 0.0f, 1.0f, 1.0f};
    // Called just before the camera renders (every frame for enabled cameras, and for RenderNow).
    // It may render other cameras on request (the river mirror does).
    std::function<void(Camera&)> preRender;

    SceneObject* Object() const { return object; }
    bool Active() const; // enabled and its object active in the hierarchy

    // ---- matrices -----------------------------------------------------------------------------
    glm::mat4 WorldToCameraMatrix() const;
    glm::mat4 ProjectionMatrix() const;
    glm::mat4 ViewProjectionMatrix() const { return ProjectionMatrix() * WorldToCameraMatrix(); }
    void SetWorldToCameraMatrix(const glm::mat4& m) { customView = true; worldToCamera = m; }
    void ResetWorldToCameraMatrix() { customView = false; }
    void SetProjectionMatrix(const glm::mat4& m) { customProjection = true; projection = m; }
    void ResetProjectionMatrix() { customProjection = false; }
    bool HasCustomWorldToCamera() const { return customView; }
    bool HasCustomProjection() const { return customProjection; }

    // The current projection with its near plane replaced by `clipPlane` (a, b, c, d in eye space:
    // points p with a x + b y + c z + d >= 0 are kept), so that nothing behind that plane is drawn.
    glm::mat4 CalculateObliqueMatrix(const glm::vec4& clipPlane) const;

    // ---- target size ----------------------------------------------------------------------------
    int PixelWidth() const;   // target texture width, or the scene's screen width
    int PixelHeight() const;
    float Aspect() const;     // `aspect` when set, else PixelWidth / PixelHeight

    // ---- conversions ----------------------------------------------------------------------------
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
    glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
    // A ray from the near plane through a viewport / screen point (z ignored).
    Ray ViewportPointToRay(const glm::vec3& viewport) const;
    Ray ScreenPointToRay(const glm::vec3& screen) const;

    // True when the box lies at least partly inside the view frustum.
    bool SeesBounds(const Bounds& worldBounds) const;

    // Copies every setting of `other` (not the object, not the hook).
    void CopyFrom(const Camera& other);

    // Renders this camera now through the scene's render backend ("render on request"), into its
    // target. Returns false when the scene has no backend or rendering failed.
    bool RenderNow();

    std::uint32_t renderCount = 0; // frames this camera was rendered (by the frame or on request)

private:
    SceneObject* object;             // owner, never null
    bool customView = false;         // worldToCamera overrides the object's pose
    bool customProjection = false;   // projection overrides fov/near/far/aspect
    glm::mat4 worldToCamera{1.0f};
    glm::mat4 projection{1.0f};
};

} // namespace Mavowing::Engine
