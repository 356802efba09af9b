#pragma once
// A scene: the objects of one level (the loading scene, the flight scene), their components, the
// environment light and the entry points it drives.
//
// The scene owns every object and component; the lists it keeps (renderers, cameras, lights,
// trails, behaviours) are what the renderer and the app walk each frame. Objects are made at
// creation and cycled by the game (SetActive); Destroy is deferred to the end of the frame so that
// lists stay valid while they are walked.
//
// A frame, as the app runs it: Update() (Start of new behaviours, then Update of each), LateUpdate(),
// RecordTrails(now), the GUI passes (OnGui() per pass), rendering, then FlushDestroyed().

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/scene/Behaviour.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Lighting.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TrailRenderer.h"

namespace Mavowing::Engine {

class RenderBackend;

class Scene {
public:
    explicit Scene(std::string name = "Scene");
    ~Scene(); // ends every live behaviour (OnDestroy) before freeing anything
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::string name;                  // "Loading", "Flight", ...
    Lighting lighting;                 // ambient, sky, fog, sun
    RenderBackend* backend = nullptr;  // set by the app; Camera::RenderNow renders through it
    int screenWidth = 1280;            // pixels of the screen cameras without a target draw to
    int screenHeight = 720;
    float time = 0.0f;                 // scene seconds (the app's scaled game time); shaders read u_Time

    // ---- objects ---------------------------------------------------------------------------------
    SceneObject* CreateObject(std::string objectName, SceneObject* parent = nullptr);
    // A deep copy of `source` and its descendants (pose, layer, active flags, mesh renderers with
    // shared meshes and materials and copied property blocks, lights, cameras, trails; not
    // behaviours), under `parent` (nullptr = the root), keeping source's local pose.
    SceneObject* Instantiate(const SceneObject& source, SceneObject* parent = nullptr);
    // Marks the object and its descendants destroyed; they leave the lists at FlushDestroyed.
    void Destroy(SceneObject* object);
    // The first live, non-hidden object with this name, or a path "Parent/Child" from a root.
    SceneObject* Find(std::string_view objectName) const;
    const std::vector<SceneObject*>& Objects() const { return objects; }

    // ---- components --------------------------------------------------------------------------------
    // Each returns the object's existing component of that kind if it has one.
    MeshRenderer* AddMeshRenderer(SceneObject* object);
    Camera* AddCamera(SceneObject* object);
    Light* AddLight(SceneObject* object);
    TrailRenderer* AddTrail(SceneObject* object, int capacity = 256);
    // Attaches a behaviour and calls its Awake at once.
    Behaviour* AddBehaviour(SceneObject* object, std::unique_ptr<Behaviour> behaviour);
    template <class T, class... Args>
    T* AddBehaviour(SceneObject* object, Args&&... args) {
        static_assert(std::is_base_of_v<Behaviour, T>);
        return static_cast<T*>(AddBehaviour(object, std::make_unique<T>(std::forward<Args>(args)...)));
    }
    template <class T>
    T* FindBehaviour() const {
        for (Behaviour* b : behaviours)
            if (auto* t = dynamic_cast<T*>(b)) return t;
        return nullptr;
    }

    const std::vector<MeshRenderer*>& Renderers() const { return renderers; }
    const std::vector<Camera*>& Cameras() const { return cameras; }
    const std::vector<Light*>& Lights() const { return lights; }
    const std::vector<TrailRenderer*>& Trails() const { return trails; }
    const std::vector<Behaviour*>& Behaviours() const { return behaviours; }
    // The active, enabled camera drawing to the screen with the lowest depth, or null.
    Camera* MainCamera() const;
    // The sun: lighting.sun when set and active, else the first active light that casts shadows.
    Light* Sun() const;

    // ---- entry points (called by the app) -----------------------------------------------------------
    void Update();                          // Start for behaviours not started yet, then Update
    void LateUpdate();
    void RecordTrails(float now);           // every trail records its object's position
    void OnGui();                           // one GUI pass
    void FocusLost();
    void ApplicationPause(bool paused);
    void FlushDestroyed();                  // OnDestroy and removal of destroyed objects
    void EndAll();                          // OnDestroy for every live behaviour (scene unload)

private:
    template <class T>
    static void Unlist(std::vector<T*>& list, T* item);
    template <class T, class... Args>
    T* Attach(SceneObject* o, T*& slot, std::vector<std::unique_ptr<T>>& store, std::vector<T*>& list, Args... args);
    static bool RunsFrame(const Behaviour* b); // enabled, object active, not destroyed
    void CopyInto(const SceneObject& source, SceneObject* copy);

    std::vector<std::unique_ptr<SceneObject>> objectStore;   // owns every object
    std::vector<std::unique_ptr<MeshRenderer>> rendererStore;
    std::vector<std::unique_ptr<Camera>> cameraStore;
    std::vector<std::unique_ptr<Light>> lightStore;
    std::vector<std::unique_ptr<TrailRenderer>> trailStore;
    std::vector<std::unique_ptr<Behaviour>> behaviourStore;
    std::vector<SceneObject*> objects;      // live objects in creation order
    std::vector<MeshRenderer*> renderers;   // live components, creation order
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<TrailRenderer*> trails;
    std::vector<Behaviour*> behaviours;
    bool pendingDestroy = false;            // some object is marked destroyed
    bool ended = false;                     // EndAll ran
};

} // namespace Mavowing::Engine
