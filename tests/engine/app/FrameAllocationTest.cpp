// A headless frame allocates nothing once warmed up: the loop, the scene walk, trails, the GUI
// passes and the null renderer all keep their buffers.

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/input/Input.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "support/HeapCounter.h"

using namespace Mavowing::Engine;

namespace {

// Runs a small scene through Application::Frame and checks that the heap allocation count stays
// still over 300 frames. Flyer keeps the scene changing: Awake attaches a trail, and each Update
// moves the object round a circle and rewrites its property block. The count is first read after
// the warm-up frames, so buffers that grow on first use are left out.
struct Flyer : Behaviour {
    TrailRenderer* trail = nullptr;
    float angle = 0;
    void Awake() override {
        trail = GetScene()->AddTrail(Object(), 64);
        trail->minVertexDistance = 0.01f;
    }
    void Update() override {
        angle += Time::Main().deltaTime;
        Object()->SetLocalPosition({10 * std::cos(angle), 5, 10 * std::sin(angle)});
        Object()->LookAt({0, 0, 0});
        MaterialPropertyBlock& b = block;
        b.SetFloat("_Damage", angle);
        Object()->meshRenderer->SetPropertyBlock(b, 0);
    }
    // A member, so that Update refills the same block; a local one would be built anew each frame
    // and could allocate.
    MaterialPropertyBlock block;
};

TEST(FrameAllocationTest, WarmHeadlessFramesAllocateNothing) {
    CommandLine cl = CommandLine::Parse(std::vector<std::string>{"--headless", "--fixed-step", "60"});
    Application app(cl, AppConfig{});
    ASSERT_TRUE(app.Init());
    Scene& scene = app.CurrentScene();
    auto material = std::make_shared<Material>(std::make_shared<Shader>());
    auto box = BuiltinMesh::Box();
    SceneObject* root = scene.CreateObject("root");
    for (int i = 0; i < 50; ++i) {
        SceneObject* o = scene.CreateObject("box", i % 2 ? root : nullptr);
        // Lays the boxes out ten to a row, 3 units apart: box 27 sits at x = 21, z = 6.
        o->SetLocalPosition({float(i % 10) * 3, 0, float(i / 10) * 3});
        MeshRenderer* r = scene.AddMeshRenderer(o);
        r->mesh = box;
        r->SetMaterial(material);
        if (i < 3) scene.AddBehaviour<Flyer>(o);
    }
    SceneObject* cam = scene.CreateObject("camera");
    cam->SetPosition({0, 10, -30});
    scene.AddCamera(cam);

    for (int i = 0; i < 120; ++i) ASSERT_TRUE(app.Frame()); // warm-up: trails fill, blocks exist
    long before = Mavowing::Testing::HeapAllocations();
    for (int i = 0; i < 300; ++i) {
        // Gives 15 clicks over the 300 frames, so handling input is measured as well as idle
        // frames.
        if (i % 20 == 0) { // a click now and then: two GUI event passes
            app.GetInput().InjectMouse({50, 50}, MouseButton::Left, true);
            app.GetInput().InjectMouse({50, 50}, MouseButton::Left, false);
        }
        ASSERT_TRUE(app.Frame());
    }
    EXPECT_EQ(0, Mavowing::Testing::HeapAllocations() - before);
    // Guards against an empty pass: a loop that drew nothing could also allocate nothing.
    EXPECT_GT(app.LastFrameStats().drawCalls, 0);
}

} // namespace
