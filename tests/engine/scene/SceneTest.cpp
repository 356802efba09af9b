// The scene: entry points in order, finding, destroying and copying objects.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

using namespace Mavowing::Engine;

namespace {

// Each test drives a Scene by hand, calling its frame methods in place of a main loop, and checks
// what the scene then lists, returns or has called. Recorder turns each callback into a
// "tag:Event" string in a vector that the test owns, so the order of the strings is the order of
// calls across several behaviours. Tests clear that vector between steps, so that a comparison
// covers one step alone. Recorder holds a plain pointer to it, and a scene still calls OnDestroy
// while it is torn down, so the vector must be declared before the scene.
struct Recorder : Behaviour {
    std::vector<std::string>* log;
    std::string tag;
    Recorder(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void Awake() override { log->push_back(tag + ":Awake"); }
    void Start() override { log->push_back(tag + ":Start"); }
    void Update() override { log->push_back(tag + ":Update"); }
    void LateUpdate() override { log->push_back(tag + ":LateUpdate"); }
    void OnGui() override { log->push_back(tag + ":OnGui"); }
    void OnFocusLost() override { log->push_back(tag + ":FocusLost"); }
    void OnApplicationPause(bool p) override { log->push_back(tag + (p ? ":Pause" : ":Resume")); }
    void OnDestroy() override { log->push_back(tag + ":Destroy"); }
};

TEST(SceneTest, EntryPointsComeInOrder) {
    // Outside the inner block on purpose: the Destroy entries are written as the scene leaves that
    // block, and are read after it.
    std::vector<std::string> log;
    {
        Scene scene;
        SceneObject* o = scene.CreateObject("controller");
        scene.AddBehaviour<Recorder>(o, &log, "a");
        auto* b = scene.AddBehaviour<Recorder>(o, &log, "b");
        // AddBehaviour has already run Awake by now, so disabling holds back Start and the frame
        // calls but not "b:Awake".
        b->enabled = false;
        EXPECT_EQ((std::vector<std::string>{"a:Awake", "b:Awake"}), log);
        log.clear();

        scene.Update();
        scene.LateUpdate();
        scene.OnGui();
        EXPECT_EQ((std::vector<std::string>{"a:Start", "a:Update", "a:LateUpdate", "a:OnGui"}), log);
        log.clear();

        b->enabled = true; // starts on its first enabled frame
        scene.Update();
        // "b:Start" comes before "a:Update" although a was added first: waiting starts run ahead
        // of the updates, not just before each behaviour's own.
        EXPECT_EQ((std::vector<std::string>{"b:Start", "a:Update", "b:Update"}), log);
        log.clear();

        scene.FocusLost();
        scene.ApplicationPause(true);
        scene.ApplicationPause(false);
        EXPECT_EQ((std::vector<std::string>{"a:FocusLost", "b:FocusLost", "a:Pause", "b:Pause", "a:Resume", "b:Resume"}), log);
        log.clear();
    }
    EXPECT_EQ((std::vector<std::string>{"a:Destroy", "b:Destroy"}), log);
}

TEST(SceneTest, BehaviourAddedDuringUpdateStartsNextFrame) {
    std::vector<std::string> log;
    Scene scene;
    struct Spawner : Behaviour {
        std::vector<std::string>* log;
        explicit Spawner(std::vector<std::string>* l) : log(l) {}
        void Update() override {
            // This adds to the scene's behaviours in the middle of its update pass. Awake runs at
            // once, inside AddBehaviour, while Start and Update wait for the next pass. Without
            // the spawned flag the second pass would add another Recorder and a second
            // "late:Awake".
            if (!spawned) GetScene()->AddBehaviour<Recorder>(Object(), log, "late");
            spawned = true;
        }
        bool spawned = false;
    };
    scene.AddBehaviour<Spawner>(scene.CreateObject("s"), &log);
    scene.Update();
    EXPECT_EQ((std::vector<std::string>{"late:Awake"}), log);
    scene.Update();
    EXPECT_EQ((std::vector<std::string>{"late:Awake", "late:Start", "late:Update"}), log);
}

TEST(SceneTest, DestroyIsDeferredAndTakesTheChildren) {
    std::vector<std::string> log;
    Scene scene;
    SceneObject* parent = scene.CreateObject("parent");
    SceneObject* child = scene.CreateObject("child", parent);
    SceneObject* keep = scene.CreateObject("keep");
    scene.AddBehaviour<Recorder>(child, &log, "child");
    scene.AddMeshRenderer(child);
    scene.AddCamera(parent);
    // Drops the child's Awake entry, so that the log can be checked for being empty after the
    // update below.
    log.clear();

    scene.Destroy(parent);
    EXPECT_TRUE(child->Destroyed());
    EXPECT_EQ(nullptr, scene.Find("child"));
    EXPECT_EQ(3u, scene.Objects().size()); // still listed until the end of the frame
    scene.Update();
    EXPECT_TRUE(log.empty()); // destroyed objects run no more frames

    scene.FlushDestroyed();
    // OnDestroy runs in the flush, not in Destroy or Update. After this call parent and child are
    // no longer in the scene's list, and the test uses neither pointer again.
    EXPECT_EQ((std::vector<std::string>{"child:Destroy"}), log);
    ASSERT_EQ(1u, scene.Objects().size());
    EXPECT_EQ(keep, scene.Objects()[0]);
    // The renderer sat on the child and the camera on the parent, so these lists show that
    // components go with the whole subtree.
    EXPECT_TRUE(scene.Renderers().empty());
    EXPECT_TRUE(scene.Cameras().empty());
    EXPECT_TRUE(scene.Behaviours().empty());
}

TEST(SceneTest, FindByNameAndPathSkipsHiddenObjects) {
    Scene scene;
    SceneObject* valley = scene.CreateObject("Valley");
    SceneObject* river = scene.CreateObject("River", valley);
    SceneObject* arch = scene.CreateObject("Arch", river);
    SceneObject* helper = scene.CreateObject("Reflection camera");
    helper->hidden = true;
    EXPECT_EQ(valley, scene.Find("Valley"));
    // A bare name matches at any depth, whereas a path goes down one level per part: "Valley/Arch"
    // fails below because River lies between.
    EXPECT_EQ(river, scene.Find("River"));
    EXPECT_EQ(arch, scene.Find("Valley/River/Arch"));
    EXPECT_EQ(nullptr, scene.Find("Valley/Arch"));
    EXPECT_EQ(nullptr, scene.Find("River/Arch")); // paths start at a root
    EXPECT_EQ(nullptr, scene.Find("Reflection camera"));
    EXPECT_EQ(arch, river->FindChild("Arch"));
}

TEST(SceneTest, InstantiateCopiesTheTreeAndSharesMeshesAndMaterials) {
    Scene scene;
    SceneObject* prefab = scene.CreateObject("glider");
    prefab->SetLocalScale(glm::vec3(9.4f));
    prefab->layer = 3;
    MeshRenderer* r = scene.AddMeshRenderer(prefab);
    r->mesh = BuiltinMesh::Box();
    auto material = std::make_shared<Material>(std::make_shared<Shader>());
    r->materials = {material};
    MaterialPropertyBlock block;
    block.SetFloat("_WingFold", 0.3f);
    r->SetPropertyBlock(block, 0);
    SceneObject* wing = scene.CreateObject("wing", prefab);
    wing->SetLocalPosition({1, 0, 0});
    scene.AddTrail(wing, 16)->time = 0.7f;

    SceneObject* copy = scene.Instantiate(*prefab);
    ASSERT_NE(prefab, copy);
    EXPECT_EQ("glider", copy->name);
    EXPECT_EQ(3, copy->layer);
    EXPECT_EQ(glm::vec3(9.4f), copy->LocalScale());
    ASSERT_NE(nullptr, copy->meshRenderer);
    EXPECT_NE(r, copy->meshRenderer);
    // The copy has a renderer of its own but points at the same mesh and material, so a change to
    // either shows on both objects.
    EXPECT_EQ(r->mesh, copy->meshRenderer->mesh);
    EXPECT_EQ(material, copy->meshRenderer->materials[0]);
    EXPECT_FLOAT_EQ(0.3f, copy->meshRenderer->GetPropertyBlock(0).GetFloat("_WingFold"));
    ASSERT_EQ(1u, copy->Children().size());
    SceneObject* copiedWing = copy->Children()[0];
    ASSERT_NE(nullptr, copiedWing->trail);
    EXPECT_EQ(16, copiedWing->trail->Capacity());
    EXPECT_FLOAT_EQ(0.7f, copiedWing->trail->time);
    // One from the original and one from the copy: copied components, the child's trail included,
    // are listed in the scene too.
    EXPECT_EQ(2u, scene.Renderers().size());
    EXPECT_EQ(2u, scene.Trails().size());
}

TEST(SceneTest, MainCameraAndSun) {
    Scene scene;
    Camera* mirror = scene.AddCamera(scene.CreateObject("mirror"));
    mirror->targetTexture = nullptr;
    mirror->depth = -5;
    // The mirror was added first, so taking the first camera in the list would return it instead
    // of chase.
    mirror->enabled = false;
    Camera* chase = scene.AddCamera(scene.CreateObject("chase"));
    EXPECT_EQ(chase, scene.MainCamera());

    Light* fill = scene.AddLight(scene.CreateObject("fill"));
    // A light left at its default shadow mode is not picked as the sun.
    EXPECT_EQ(nullptr, scene.Sun());
    Light* sun = scene.AddLight(scene.CreateObject("sun"));
    sun->shadows = ShadowMode::Soft;
    EXPECT_EQ(sun, scene.Sun());
    // An explicit choice wins over the search, even though the other light is the one with soft
    // shadows.
    scene.lighting.sun = fill;
    EXPECT_EQ(fill, scene.Sun());
}

} // namespace
