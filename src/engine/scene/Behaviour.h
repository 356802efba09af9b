#pragma once
// Game code attached to a scene object. The scene calls the entry points:
//   Awake()                 once, when the behaviour is added (creation)
//   Start()                 once, before its first Update
//   Update()                every frame
//   LateUpdate()            every frame, after every behaviour's Update
//   OnGui()                 in every GUI pass of the frame (once per input event, then the repaint)
//   OnFocusLost()           when the application window loses focus
//   OnApplicationPause(p)   when the application goes to the background (true) or returns (false)
//   OnDestroy()             once, when the behaviour's object is destroyed or the scene ends
// Disabled behaviours get neither Update, LateUpdate nor OnGui (Awake and OnDestroy always come).

namespace Mavowing::Engine {

class SceneObject;
class Scene;

class Behaviour {
public:
    virtual ~Behaviour() = default;

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGui() {}
    virtual void OnFocusLost() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDestroy() {}

    bool enabled = true;

    SceneObject* Object() const { return object; }
    Scene* GetScene() const { return scene; }

private:
    friend class Scene;
    SceneObject* object = nullptr; // set before Awake, never null afterwards
    Scene* scene = nullptr;        // set before Awake
    bool started = false;          // Start has run
    bool destroyedCalled = false;  // OnDestroy has run
};

} // namespace Mavowing::Engine
