#pragma once
// A scene object: a named node of the scene's transform hierarchy with its components.
//
// The object holds its local position, rotation and scale relative to its parent; world values are
// derived through the parent chain and cached until something above or at the object changes.
// Components (one mesh renderer, camera, light and trail each, any number of behaviours) are owned
// by the Scene and attached here by pointer. Objects are made and destroyed only through Scene.
// Main thread only: reading a world pose may refresh the cache.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Mavowing::Engine {

class Scene;
class Behaviour;
class MeshRenderer;
class Camera;
class Light;
class TrailRenderer;

class SceneObject {
public:
    SceneObject(Scene* scene, std::string name);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    std::string name;  // for Scene::Find and logs; need not be unique
    int layer = 0;     // 0..31; a camera draws the object when its culling mask has bit `layer`
    bool hidden = false; // helper objects (mirror cameras): never listed by Find, never saved

    // ---- activity --------------------------------------------------------------------------
    bool ActiveSelf() const { return active; }
    void SetActive(bool value) { active = value; }
    bool ActiveInHierarchy() const; // this object and every parent active
    bool Destroyed() const { return destroyed; }

    // ---- hierarchy ---------------------------------------------------------------------------
    SceneObject* Parent() const { return parent; }
    const std::vector<SceneObject*>& Children() const { return children; }
    // Re-parents the object (nullptr = the scene root). With worldPositionStays the world pose is
    // kept and the local pose recomputed; otherwise the local pose is kept. Refuses (false) to
    // parent an object under itself or under one of its own descendants.
    bool SetParent(SceneObject* newParent, bool worldPositionStays = true);
    SceneObject* FindChild(const std::string& childName) const; // direct children only
    Scene* GetScene() const { return scene; }

    // ---- local pose --------------------------------------------------------------------------
    const glm::vec3& LocalPosition() const { return localPosition; }
    const glm::quat& LocalRotation() const { return localRotation; }
    const glm::vec3& LocalScale() const { return localScale; }
    void SetLocalPosition(const glm::vec3& p);
    void SetLocalRotation(const glm::quat& q);
    void SetLocalScale(const glm::vec3& s);
    void SetLocalEulerAngles(const glm::vec3& degrees);
    glm::vec3 LocalEulerAngles() const;

    // ---- world pose --------------------------------------------------------------------------
    glm::vec3 Position() const;
    glm::quat Rotation() const;
    glm::vec3 LossyScale() const; // world scale, exact without skew
    void SetPosition(const glm::vec3& p);
    void SetRotation(const glm::quat& q);
    void SetEulerAngles(const glm::vec3& degrees); // world rotation from Euler angles
    glm::vec3 EulerAngles() const;
    void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);

    glm::vec3 Forward() const; // world +z of the object
    glm::vec3 Up() const;      // world +y
    glm::vec3 Right() const;   // world +x

    // Turns the object so its +z points at `target` with +y toward `worldUp`.
    void LookAt(const glm::vec3& target, const glm::vec3& worldUp = {0.0f, 1.0f, 0.0f});
    // Moves by `delta` in world space.
    void Translate(const glm::vec3& delta) { SetPosition(Position() + delta); }
    // Rotates by Euler angles about the object's own axes (local frame).
    void Rotate(const glm::vec3& degrees);

    const glm::mat4& LocalToWorldMatrix() const;
    glm::mat4 WorldToLocalMatrix() const;

    // Points carry position, rotation and scale; directions only rotation; vectors rotation and scale.
    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
    glm::vec3 TransformDirection(const glm::vec3& d) const;
    glm::vec3 InverseTransformDirection(const glm::vec3& d) const;
    glm::vec3 TransformVector(const glm::vec3& v) const;
    glm::vec3 InverseTransformVector(const glm::vec3& v) const;

    // ---- components (owned by the scene) ---------------------------------------------------------
    MeshRenderer* meshRenderer = nullptr; // at most one
    Camera* camera = nullptr;             // at most one
    Light* light = nullptr;               // at most one
    TrailRenderer* trail = nullptr;       // at most one
    std::vector<Behaviour*> behaviours;   // in the order they were added

    // Bumped whenever the world matrix of this object may have changed (renderers cache bounds).
    std::uint64_t PoseVersion() const;

private:
    friend class Scene;
    void MarkDirty();              // invalidates this object's and its descendants' world caches
    void UpdateWorld() const;      // recomputes the cached world matrix when dirty

    Scene* scene;                            // owner, never null
    SceneObject* parent = nullptr;           // nullptr at the root
    std::vector<SceneObject*> children;      // in the order they were parented
    glm::vec3 localPosition{0.0f};           // world units, in the parent's frame
    glm::quat localRotation{1, 0, 0, 0};     // unit quaternion, relative to the parent
    glm::vec3 localScale{1.0f};              // per-axis factors
    bool active = true;                      // own active flag
    bool destroyed = false;                  // destruction requested; removed at the end of the frame
    mutable bool worldDirty = true;          // localToWorld must be recomputed
    mutable glm::mat4 localToWorld{1.0f};    // cached parent chain * TRS
    mutable glm::quat worldRotation{1, 0, 0, 0}; // cached world rotation
    mutable std::uint64_t poseVersion = 1;   // counts world-pose changes
};

} // namespace Mavowing::Engine
