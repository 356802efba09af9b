/*
 * Stores each object's pose relative to its parent and works out world values on demand. The local
 * setters end in MarkDirty, which invalidates the object and everything below it; the next world
 * read goes through UpdateWorld, which refreshes the parents first and then caches the matrix and
 * rotation. World setters convert their value into the parent's frame and pass it to the local
 * setters, so the local pose is the single source of truth.
 */
#include "engine/scene/SceneObject.h"

#include <algorithm>

#include "engine/scene/Transform.h"

namespace Mavowing::Engine {

SceneObject::SceneObject(Scene* scene, std::string name) : name(std::move(name)), scene(scene) {}

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent)
        if (!o->active || o->destroyed) return false;
    return true;
}

bool SceneObject::SetParent(SceneObject* newParent, bool worldPositionStays) {
    if (newParent == parent) return true;
    // Walks up from the new parent; meeting this object means the move would close a loop and make
    // the parent walks endless.
    for (SceneObject* p = newParent; p; p = p->parent)
        if (p == this) return false;
    if (newParent && newParent->scene != scene) return false;
    // The world pose has to be read before the links change, since afterwards it would be derived
    // from the new parent.
    glm::vec3 worldPos = Position();
    glm::quat worldRot = Rotation();
    glm::vec3 worldScale = LossyScale();
    if (parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent = newParent;
    if (parent) parent->children.push_back(this);
    MarkDirty();
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        glm::vec3 parentScale = parent ? parent->LossyScale() : glm::vec3(1.0f);
        glm::vec3 s;
        // A world scale of 6 under a parent scale of 2 gives a local scale of 3. An axis where the
        // parent's scale is 0 cannot be divided and takes the world value as it is.
        for (int i = 0; i < 3; ++i) s[i] = parentScale[i] != 0.0f ? worldScale[i] / parentScale[i] : worldScale[i];
        SetLocalScale(s);
    }
    return true;
}

SceneObject* SceneObject::FindChild(const std::string& childName) const {
    for (SceneObject* c : children)
        if (!c->destroyed && c->name == childName) return c;
    return nullptr;
}

void SceneObject::SetLocalPosition(const glm::vec3& p) {
    localPosition = p;
    MarkDirty();
}

void SceneObject::SetLocalRotation(const glm::quat& q) {
    // Keeps the stored quaternion at unit length, which the rotation products and inverses here
    // rely on.
    localRotation = glm::normalize(q);
    MarkDirty();
}

void SceneObject::SetLocalScale(const glm::vec3& s) {
    localScale = s;
    MarkDirty();
}

void SceneObject::SetLocalEulerAngles(const glm::vec3& degrees) { SetLocalRotation(Transform::Euler(degrees)); }

glm::vec3 SceneObject::LocalEulerAngles() const { return Transform::EulerAngles(localRotation); }

void SceneObject::MarkDirty() {
    // A dirty object's descendants are all dirty already (caches are refreshed up the parent chain).
    if (worldDirty) return;
    worldDirty = true;
    // Counts only the step from clean to dirty: two moves with no world read between them raise it
    // once.
    ++poseVersion;
    for (SceneObject* c : children) c->MarkDirty();
}

void SceneObject::UpdateWorld() const {
    if (!worldDirty) return;
    glm::mat4 local = Transform::TRS(localPosition, localRotation, localScale);
    if (parent) {
        localToWorld = parent->LocalToWorldMatrix() * local;
        // Rotation is chained separately because the matrix also holds scale. Normalizing stops
        // rounding errors from building up down the chain.
        worldRotation = glm::normalize(parent->Rotation() * localRotation);
    } else {
        localToWorld = local;
        worldRotation = localRotation;
    }
    worldDirty = false;
}

std::uint64_t SceneObject::PoseVersion() const {
    // Refreshing first makes the object clean, so the next change is sure to raise the number. If
    // it stayed dirty, MarkDirty would return early and a caller comparing versions would miss the
    // move.
    UpdateWorld();
    return poseVersion;
}

const glm::mat4& SceneObject::LocalToWorldMatrix() const {
    UpdateWorld();
    return localToWorld;
}

glm::mat4 SceneObject::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

glm::vec3 SceneObject::Position() const { return glm::vec3(LocalToWorldMatrix()[3]); }

glm::quat SceneObject::Rotation() const {
    UpdateWorld();
    return worldRotation;
}

glm::vec3 SceneObject::LossyScale() const {
    glm::vec3 s = localScale;
    // Multiplies the scales axis by axis and ignores the rotations between the levels.
    for (const SceneObject* p = parent; p; p = p->parent) s *= p->localScale;
    return s;
}

void SceneObject::SetPosition(const glm::vec3& p) {
    if (parent) SetLocalPosition(glm::vec3(glm::inverse(parent->LocalToWorldMatrix()) * glm::vec4(p, 1.0f)));
    else SetLocalPosition(p);
}

void SceneObject::SetRotation(const glm::quat& q) {
    if (parent) SetLocalRotation(glm::inverse(parent->Rotation()) * q);
    else SetLocalRotation(q);
}

void SceneObject::SetEulerAngles(const glm::vec3& degrees) { SetRotation(Transform::Euler(degrees)); }

glm::vec3 SceneObject::EulerAngles() const { return Transform::EulerAngles(Rotation()); }

void SceneObject::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
    // The order does not matter, as both setters read only the parent's world pose.
    SetPosition(p);
    SetRotation(q);
}

glm::vec3 SceneObject::Forward() const { return Rotation() * Transform::Forward; }
glm::vec3 SceneObject::Up() const { return Rotation() * Transform::Up; }
glm::vec3 SceneObject::Right() const { return Rotation() * Transform::Right; }

void SceneObject::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
    glm::vec3 d = target - Position();
    // Closer than about 1e-6 units there is no usable direction, so the rotation is left alone.
    if (glm::dot(d, d) < 1e-12f) return;
    SetRotation(Transform::LookRotation(d, worldUp));
}

// Multiplying on the right applies the turn in the object's own frame; on the left it would turn
// about the parent's axes.
void SceneObject::Rotate(const glm::vec3& degrees) { SetLocalRotation(localRotation * Transform::Euler(degrees)); }

glm::vec3 SceneObject::TransformPoint(const glm::vec3& p) const {
    return glm::vec3(LocalToWorldMatrix() * glm::vec4(p, 1.0f));
}

glm::vec3 SceneObject::InverseTransformPoint(const glm::vec3& p) const {
    return glm::vec3(glm::inverse(LocalToWorldMatrix()) * glm::vec4(p, 1.0f));
}

glm::vec3 SceneObject::TransformDirection(const glm::vec3& d) const { return Rotation() * d; }

glm::vec3 SceneObject::InverseTransformDirection(const glm::vec3& d) const {
    return glm::inverse(Rotation()) * d;
}

glm::vec3 SceneObject::TransformVector(const glm::vec3& v) const {
    // A w of 0 drops the translation, while 1 in TransformPoint keeps it.
    return glm::vec3(LocalToWorldMatrix() * glm::vec4(v, 0.0f));
}

glm::vec3 SceneObject::InverseTransformVector(const glm::vec3& v) const {
    return glm::vec3(glm::inverse(LocalToWorldMatrix()) * glm::vec4(v, 0.0f));
}

} // namespace Mavowing::Engine
