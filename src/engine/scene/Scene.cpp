/*
 * Keeps each object and component twice: in a store of unique_ptrs that owns it, and in a plain
 * pointer list that the frame passes walk in creation order. Adding something puts it in both at
 * once, while Destroy only sets flags, and FlushDestroyed later runs OnDestroy, empties the lists
 * and frees the memory. The behaviour passes share the started and destroyedCalled flags, so Start
 * comes before a behaviour's first Update and OnDestroy is called at most once, whether by
 * FlushDestroyed or EndAll.
 */
#include "engine/scene/Scene.h"

#include <algorithm>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

Scene::Scene(std::string sceneName) : name(std::move(sceneName)) {}

Scene::~Scene() {
    // OnDestroy runs while objects, components and lists are all still intact, because a behaviour
    // may reach for them there.
    EndAll();
    // Components and behaviours refer to objects; free them first.
    behaviourStore.clear();
    trailStore.clear();
    lightStore.clear();
    cameraStore.clear();
    rendererStore.clear();
    objectStore.clear();
}

SceneObject* Scene::CreateObject(std::string objectName, SceneObject* parent) {
    auto& owned = objectStore.emplace_back(std::make_unique<SceneObject>(this, std::move(objectName)));
    SceneObject* o = owned.get();
    objects.push_back(o);
    // Passing false keeps the fresh identity local pose, so the object starts at the parent's
    // origin. If SetParent refuses, as for a parent from another scene, the object stays at the
    // root.
    if (parent) o->SetParent(parent, false);
    return o;
}

void Scene::CopyInto(const SceneObject& source, SceneObject* copy) {
    copy->layer = source.layer;
    copy->hidden = source.hidden;
    // Copies the object's own flag, not its state in the hierarchy, so a copy made under an
    // inactive parent still reads as active itself.
    copy->SetActive(source.ActiveSelf());
    copy->SetLocalPosition(source.LocalPosition());
    copy->SetLocalRotation(source.LocalRotation());
    copy->SetLocalScale(source.LocalScale());
    if (const MeshRenderer* r = source.meshRenderer) {
        MeshRenderer* c = AddMeshRenderer(copy);
        c->mesh = r->mesh;
        c->materials = r->materials;
        c->enabled = r->enabled;
        c->castShadows = r->castShadows;
        c->receiveShadows = r->receiveShadows;
        for (int slot = 0; slot < r->PropertyBlockSlots(); ++slot)
            if (r->HasPropertyBlock(slot)) c->SetPropertyBlock(r->GetPropertyBlock(slot), slot);
    }
    if (const Camera* cam = source.camera) {
        Camera* c = AddCamera(copy);
        c->CopyFrom(*cam);
    }
    if (const Light* l = source.light) {
        Light* c = AddLight(copy);
        c->enabled = l->enabled;
        c->intensity = l->intensity;
        c->color = l->color;
        c->shadows = l->shadows;
        c->shadowStrength = l->shadowStrength;
        c->shadowSoftness = l->shadowSoftness;
        c->shadowBias = l->shadowBias;
        c->shadowNormalBias = l->shadowNormalBias;
        c->cullingMask = l->cullingMask;
    }
    if (const TrailRenderer* t = source.trail) {
        // The capacity is handed over at creation, while the other settings are assigned
        // afterwards. No recorded points are copied.
        TrailRenderer* c = AddTrail(copy, t->Capacity());
        c->material = t->material;
        c->enabled = t->enabled;
        c->emitting = t->emitting;
        c->time = t->time;
        c->minVertexDistance = t->minVertexDistance;
        c->widthStart = t->widthStart;
        c->widthEnd = t->widthEnd;
        c->colorStart = t->colorStart;
        c->colorEnd = t->colorEnd;
    }
    for (const SceneObject* child : source.Children()) {
        if (child->Destroyed()) continue;
        // The child is parented first and then given the source's local pose, which rebuilds the
        // same layout relative to the copy.
        SceneObject* cc = CreateObject(child->name, copy);
        CopyInto(*child, cc);
    }
}

SceneObject* Scene::Instantiate(const SceneObject& source, SceneObject* parent) {
    SceneObject* copy = CreateObject(source.name, parent);
    CopyInto(source, copy);
    return copy;
}

void Scene::Destroy(SceneObject* object) {
    // Objects already marked are skipped, so destroying twice, or destroying a parent after its
    // child, does no extra work.
    if (!object || object->destroyed || object->scene != this) return;
    object->destroyed = true;
    // Tells FlushDestroyed there is work. Until then the object stays in the lists, but
    // ActiveInHierarchy is already false for it, so its behaviours get no further frame calls.
    pendingDestroy = true;
    for (SceneObject* c : object->children) Destroy(c);
}

SceneObject* Scene::Find(std::string_view objectName) const {
    size_t slash = objectName.find('/');
    if (slash == std::string_view::npos) {
        for (SceneObject* o : objects)
            if (!o->destroyed && !o->hidden && o->name == objectName) return o;
        return nullptr;
    }
    // A path: the first segment names a root object, the rest children below it.
    std::string_view rootName = objectName.substr(0, slash);
    // With "A/B/C" the root must be A and rest starts as "B/C"; the loop steps to child B, then to
    // C, where no slash is left and it stops. If a step finds nothing, the next root named A is
    // tried. Below the root the first live child with the name is taken, hidden or not.
    for (SceneObject* root : objects) {
        if (root->destroyed || root->hidden || root->parent || root->name != rootName) continue;
        SceneObject* at = root;
        std::string_view rest = objectName.substr(slash + 1);
        while (at) {
            size_t next = rest.find('/');
            std::string_view part = rest.substr(0, next);
            SceneObject* found = nullptr;
            for (SceneObject* c : at->children)
                if (!c->destroyed && c->name == part) { found = c; break; }
            at = found;
            if (next == std::string_view::npos) break;
            rest = rest.substr(next + 1);
        }
        if (at) return at;
    }
    return nullptr;
}

// Attaches a component of kind T to the object's slot, or returns the one it has.
template <class T, class... Args>
T* Scene::Attach(SceneObject* o, T*& slot, std::vector<std::unique_ptr<T>>& store, std::vector<T*>& list,
                 Args... args) {
    // The arguments are ignored here: asking for a trail of 512 on an object whose trail holds 256
    // returns the one with 256.
    if (slot) return slot;
    // The store holds unique_ptrs, so the raw pointers in the slot and the list stay valid when
    // the vector grows.
    T* component = store.emplace_back(std::make_unique<T>(o, args...)).get();
    slot = component;
    list.push_back(component);
    return component;
}

MeshRenderer* Scene::AddMeshRenderer(SceneObject* o) { return Attach(o, o->meshRenderer, rendererStore, renderers); }
Camera* Scene::AddCamera(SceneObject* o) { return Attach(o, o->camera, cameraStore, cameras); }
Light* Scene::AddLight(SceneObject* o) { return Attach(o, o->light, lightStore, lights); }
TrailRenderer* Scene::AddTrail(SceneObject* o, int capacity) { return Attach(o, o->trail, trailStore, trails, capacity); }

Behaviour* Scene::AddBehaviour(SceneObject* o, std::unique_ptr<Behaviour> behaviour) {
    if (!o || !behaviour) return nullptr;
    Behaviour* b = behaviourStore.emplace_back(std::move(behaviour)).get();
    // The links and both lists are filled before Awake, so Awake can already use its object and
    // scene and be found by FindBehaviour.
    b->object = o;
    b->scene = this;
    o->behaviours.push_back(b);
    behaviours.push_back(b);
    b->Awake();
    return b;
}

Camera* Scene::MainCamera() const {
    // The strict comparison lets the earlier camera win a tie: depths 0, -1, -1 give the second
    // camera.
    Camera* best = nullptr;
    for (Camera* c : cameras)
        if (c->Active() && !c->targetTexture && (!best || c->depth < best->depth)) best = c;
    return best;
}

Light* Scene::Sun() const {
    // An explicitly set sun need not cast shadows; only the fallback search asks for that.
    if (lighting.sun && lighting.sun->Active()) return lighting.sun;
    for (Light* l : lights)
        if (l->Active() && l->shadows != ShadowMode::None) return l;
    return nullptr;
}

bool Scene::RunsFrame(const Behaviour* b) {
    return b->enabled && !b->destroyedCalled && b->object->ActiveInHierarchy();
}

void Scene::Update() {
    // Behaviours added during this pass wait for the next frame.
    const size_t n = behaviours.size();
    // All pending Starts run before any Update, so an Update can rely on what the others set up in
    // Start. A behaviour that cannot run yet stays unstarted and is tried again next frame.
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours[i];
        if (!b->started && RunsFrame(b)) {
            b->started = true;
            b->Start();
        }
    }
    for (size_t i = 0; i < n && i < behaviours.size(); ++i) {
        Behaviour* b = behaviours[i];
        if (b->started && RunsFrame(b)) b->Update();
    }
}

void Scene::LateUpdate() {
    const size_t n = behaviours.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours[i];
        // Behaviours added during this frame's Update are within n but not started, so this test
        // holds them back until they have had Start.
        if (b->started && RunsFrame(b)) b->LateUpdate();
    }
}

void Scene::RecordTrails(float now) {
    for (TrailRenderer* t : trails)
        if (t->Object()->ActiveInHierarchy()) t->Record(now);
}

void Scene::OnGui() {
    const size_t n = behaviours.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours[i];
        if (b->started && RunsFrame(b)) b->OnGui();
    }
}

void Scene::FocusLost() {
    const size_t n = behaviours.size();
    // Unlike the frame passes, this also reaches disabled, inactive and not yet started
    // behaviours.
    for (size_t i = 0; i < n; ++i)
        if (!behaviours[i]->destroyedCalled) behaviours[i]->OnFocusLost();
}

void Scene::ApplicationPause(bool paused) {
    const size_t n = behaviours.size();
    for (size_t i = 0; i < n; ++i)
        if (!behaviours[i]->destroyedCalled) behaviours[i]->OnApplicationPause(paused);
}

template <class T>
void Scene::Unlist(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void Scene::FlushDestroyed() {
    // OnDestroy may destroy further objects: repeat until nothing is pending.
    for (int round = 0; pendingDestroy && round < 64; ++round) {
        // Cleared before the calls, so that a Destroy made inside an OnDestroy sets it again and
        // shows up below.
        pendingDestroy = false;
        for (size_t i = 0; i < behaviours.size(); ++i) {
            Behaviour* b = behaviours[i];
            if (b->object->destroyed && !b->destroyedCalled) {
                b->destroyedCalled = true;
                b->OnDestroy();
            }
        }
        // Nothing is freed until a round marks no new object. If A's OnDestroy destroys B, which
        // sits earlier in the list, this round ends here, the next calls B's OnDestroy, and then
        // both are freed together.
        if (pendingDestroy) continue;
        auto gone = [](const auto& owned) { return owned->Object()->Destroyed(); };
        for (auto& r : rendererStore) if (gone(r)) Unlist(renderers, r.get());
        for (auto& c : cameraStore) if (gone(c)) Unlist(cameras, c.get());
        // The sun pointer is cleared with its light, or Sun() would read freed memory.
        for (auto& l : lightStore) if (gone(l)) { if (lighting.sun == l.get()) lighting.sun = nullptr; Unlist(lights, l.get()); }
        for (auto& t : trailStore) if (gone(t)) Unlist(trails, t.get());
        for (auto& b : behaviourStore) if (gone(b)) Unlist(behaviours, b.get());
        // Components go before objects because the test reads each component's object.
        std::erase_if(rendererStore, gone);
        std::erase_if(cameraStore, gone);
        std::erase_if(lightStore, gone);
        std::erase_if(trailStore, gone);
        std::erase_if(behaviourStore, gone);
        for (auto& o : objectStore) {
            if (!o->destroyed) continue;
            Unlist(objects, o.get());
            // A parent that is going too takes its child list with it, so only a surviving parent
            // needs the entry removed.
            if (o->parent && !o->parent->destroyed) Unlist(o->parent->children, o.get());
        }
        std::erase_if(objectStore, [](const auto& o) { return o->destroyed; });
    }
    // Reached when 64 rounds were not enough. The flag is still set, so the next flush carries on.
    if (pendingDestroy) Log::Warn("Scene %s: objects kept destroying one another; some remain", name.c_str());
}

void Scene::EndAll() {
    if (ended) return;
    ended = true;
    // The size is read again on each step, so a behaviour added by an OnDestroy gets its own call
    // too.
    for (size_t i = 0; i < behaviours.size(); ++i) {
        Behaviour* b = behaviours[i];
        if (!b->destroyedCalled) {
            b->destroyedCalled = true;
            b->OnDestroy();
        }
    }
}

} // namespace Mavowing::Engine
