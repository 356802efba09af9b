/*
 * Derives view and projection matrices from an object's pose and the lens settings, then builds
 * the point, ray and visibility queries on those two matrices. World points go through the view
 * and then the projection; the way back inverts the same pair, so a custom matrix takes effect in
 * both directions. Pixel conversions only scale viewport values by the target's size. No matrix is
 * cached, so a changed pose or field counts from the next call, and each query pays for its own
 * matrix work.
 */
#include "engine/scene/Camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/RenderBackend.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

namespace Mavowing::Engine {

namespace {
// Eye space looks down -z; the world camera looks along its object's +z.
const glm::mat4 FlipZ = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
} // namespace

bool Camera::Active() const { return enabled && object->ActiveInHierarchy(); }

glm::mat4 Camera::WorldToCameraMatrix() const {
    if (customView) return worldToCamera;
    // The camera's pose without scale, inverted, then z flipped.
    glm::mat4 pose = Transform::TRS(object->Position(), object->Rotation(), glm::vec3(1.0f));
    // The flip turns forward +z into the eye's -z: a point 5 units ahead of the object gets eye z
    // = -5. Scale is left out of the pose so that a scaled object does not stretch the view.
    return FlipZ * glm::inverse(pose);
}

glm::mat4 Camera::ProjectionMatrix() const {
    if (customProjection) return projection;
    // Near and far are forced apart so the projection never divides by zero. With near 0.3 and far
    // 0.1, far becomes 0.30003 + 0.001 = 0.30103.
    float nearPlane = nearClip > 1e-5f ? nearClip : 1e-5f;
    float farPlane = farClip > nearPlane * 1.0001f ? farClip : nearPlane * 1.0001f + 1e-3f;
    float fov = glm::clamp(fieldOfView, 1e-3f, 179.0f);
    return glm::perspective(glm::radians(fov), Aspect(), nearPlane, farPlane);
}

glm::mat4 Camera::CalculateObliqueMatrix(const glm::vec4& clipPlane) const {
    // Replace the near plane of the projection with the clip plane (E. Lengyel, "Oblique View
    // Frustum Depth Projection and Clipping"): the far plane tilts to stay consistent.
    glm::mat4 m = ProjectionMatrix();
    // The eye-space position of a far corner of the clip volume, picked by the signs of the
    // plane's x and y. The scale below makes the tilted far plane pass through it.
    glm::vec4 q = glm::inverse(m) * glm::vec4(Sign(clipPlane.x), Sign(clipPlane.y), 1.0f, 1.0f);
    float d = glm::dot(clipPlane, q);
    if (std::fabs(d) < 1e-12f) return m;
    glm::vec4 c = clipPlane * (2.0f / d);
    // The new z row is c minus the w row, so clip z + w equals dot(c, p) and the near test z >= -w
    // becomes the plane test. At q that sum is 2 with w = 1, so z = 1, exactly on the far plane.
    for (int column = 0; column < 4; ++column) m[column][2] = c[column] - m[column][3];
    return m;
}

int Camera::PixelWidth() const {
    if (targetTexture) return targetTexture->Width();
    int w = object->GetScene() ? object->GetScene()->screenWidth : 1;
    return w > 0 ? w : 1;
}

int Camera::PixelHeight() const {
    if (targetTexture) return targetTexture->Height();
    int h = object->GetScene() ? object->GetScene()->screenHeight : 1;
    return h > 0 ? h : 1;
}

float Camera::Aspect() const {
    if (aspect > 0.0f) return aspect;
    return float(PixelWidth()) / float(PixelHeight());
}

// Behind a perspective camera w is negative and x, y come out mirrored, so check that the returned
// z is positive before using them.
glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    glm::vec4 eye = WorldToCameraMatrix() * glm::vec4(world, 1.0f);
    glm::vec4 clip = ProjectionMatrix() * eye;
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    return {(clip.x / w + 1.0f) * 0.5f, (clip.y / w + 1.0f) * 0.5f, -eye.z};
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    // The eye-space point on the near plane under the viewport point, pushed out to depth z.
    glm::vec4 ndcNear(viewport.x * 2.0f - 1.0f, viewport.y * 2.0f - 1.0f, -1.0f, 1.0f);
    glm::vec4 e = glm::inverse(ProjectionMatrix()) * ndcNear;
    glm::vec3 eye = glm::vec3(e) / e.w;
    if (std::fabs(eye.z) < 1e-12f) eye.z = -1e-12f;
    // Under a perspective projection, points that share a viewport position lie on one line
    // through the eye, so scaling moves along it. From eye z = -0.3 to depth 3 the factor is 10.
    glm::vec3 atDepth = eye * (viewport.z / -eye.z);
    return glm::vec3(glm::inverse(WorldToCameraMatrix()) * glm::vec4(atDepth, 1.0f));
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& v) const {
    return {v.x * float(PixelWidth()), v.y * float(PixelHeight()), v.z};
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& s) const {
    return {s.x / float(PixelWidth()), s.y / float(PixelHeight()), s.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const glm::vec3& viewport) const {
    glm::mat4 inverseProjection = glm::inverse(ProjectionMatrix());
    glm::mat4 cameraToWorld = glm::inverse(WorldToCameraMatrix());
    glm::vec2 ndc(viewport.x * 2.0f - 1.0f, viewport.y * 2.0f - 1.0f);
    glm::vec4 n = inverseProjection * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 f = inverseProjection * glm::vec4(ndc, 1.0f, 1.0f);
    glm::vec3 nearWorld = glm::vec3(cameraToWorld * glm::vec4(glm::vec3(n) / n.w, 1.0f));
    glm::vec3 farWorld = glm::vec3(cameraToWorld * glm::vec4(glm::vec3(f) / f.w, 1.0f));
    glm::vec3 d = farWorld - nearWorld;
    float len = glm::length(d);
    // The ray starts on the near plane, not at the eye. If both unprojected points coincide there
    // is no direction to normalise, and the object's forward is used.
    return {nearWorld, len > 1e-12f ? d / len : object->Forward()};
}

Ray Camera::ScreenPointToRay(const glm::vec3& screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

bool Camera::SeesBounds(const Bounds& b) const {
    // Planes of the clip volume (-w <= x, y, z <= w) in world space, each tested against the box
    // corner furthest along its normal.
    glm::mat4 m = glm::transpose(ViewProjectionMatrix()); // rows of VP become columns
    // Each sum restates one clip inequality, for example x >= -w as dot(row3 + row0, p) >= 0, so
    // normals point into the frustum. They stay unnormalised because only the sign is tested.
    const glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    for (const glm::vec4& p : planes) {
        glm::vec3 n(p);
        glm::vec3 corner = b.center + glm::vec3(n.x >= 0 ? b.extents.x : -b.extents.x,
                                                n.y >= 0 ? b.extents.y : -b.extents.y,
                                                n.z >= 0 ? b.extents.z : -b.extents.z);
        if (glm::dot(n, corner) + p.w < 0.0f) return false;
    }
    // A box near a frustum edge can pass all six tests and still be outside, so true may cost a
    // needless draw, but a visible box is not rejected.
    return true;
}

// Fields are listed by hand, so a new setting must be added here too. renderCount stays with each
// camera, and both cameras then share one target texture.
void Camera::CopyFrom(const Camera& o) {
    enabled = o.enabled;
    fieldOfView = o.fieldOfView;
    nearClip = o.nearClip;
    farClip = o.farClip;
    aspect = o.aspect;
    clearFlags = o.clearFlags;
    backgroundColor = o.backgroundColor;
    cullingMask = o.cullingMask;
    targetTexture = o.targetTexture;
    depth = o.depth;
    allowMsaa = o.allowMsaa;
    invertCulling = o.invertCulling;
    lodBias = o.lodBias;
    finestLod = o.finestLod;
    viewportRect = o.viewportRect;
    customView = o.customView;
    customProjection = o.customProjection;
    worldToCamera = o.worldToCamera;
    projection = o.projection;
}

// Neither enabled nor Active() is checked here, which lets a disabled camera be rendered on
// request.
bool Camera::RenderNow() {
    Scene* scene = object->GetScene();
    if (!scene || !scene->backend) return false;
    return scene->backend->RenderCamera(*this, *scene);
}

} // namespace Mavowing::Engine
