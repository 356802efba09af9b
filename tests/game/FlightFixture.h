#pragma once
// The real flight controller in a headless application (null window, renderer and sound), stepped
// frame by frame at a fixed step with injected keys. The preference store lives in a fresh temporary
// folder (MAVOWING_HOME points there too), and the scene's assets are plain materials and a box for
// the glider, so a test sees exactly what the controller put into the scene.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/store/Preferences.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight::Testing {

namespace fs = std::filesystem;
using Engine::Key;

class FlightFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mavowing-flight-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(nullptr, made);
        home = made;
        setenv("MAVOWING_HOME", home.c_str(), 1);
        OpenStore();
    }

    void TearDown() override {
        app.reset();
        store.reset();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // A fresh store object reading what is on disk (a second run of the game sees the same file).
    void OpenStore() {
        store = std::make_unique<Engine::Preferences>(home);
        store->Load();
    }

    struct Options {
        std::vector<std::string> args;  // extra command-line switches for the game
        double hz = 50.0;               // the fixed step
        bool bakedValley = true;        // hand over an empty baked valley (fast) instead of building it
        int width = 1280, height = 720; // screen pixels
        // Builds a valley in advance from the scene's materials (a baked valley); replaces bakedValley.
        std::function<Engine::SceneObject*(Engine::Scene&, const PracticeFlight::SceneAssets&)> bake;
        bool headless = true;           // false: SDL's offscreen window and the real sound output
    };

    // Options that hand over the whole valley built in advance, as the mobile build bakes it:
    // ground, villages, woods and the scenery's collider (given to `collider` when asked for).
    static Options WholeValley(Engine::MeshCollider** collider = nullptr) {
        Options options;
        options.bake = [collider](Engine::Scene& scene, const PracticeFlight::SceneAssets& a) {
            Engine::SceneObject* valley = scene.CreateObject("Baked valley");
            Engine::MeshCollider* made =
                ValleyMeshes::Make(valley, a.landscape, a.scenery, a.river, a.leaves, a.treeShade, true, true);
            if (collider != nullptr) *collider = made;
            return valley;
        };
        return options;
    }

    // Starts the headless application alone.
    void StartApp(const Options& options) {
        std::vector<std::string> cl = {"--fixed-step", std::to_string(options.hz), "--size",
                                       std::to_string(options.width) + "x" + std::to_string(options.height)};
        if (options.headless) cl.insert(cl.begin(), "--headless");
        else setenv("SDL_VIDEODRIVER", "offscreen", 0);
        cl.insert(cl.end(), options.args.begin(), options.args.end());
        app = std::make_unique<Engine::Application>(Engine::CommandLine::Parse(cl), Engine::AppConfig{});
        ASSERT_TRUE(app->Init());
        assets.SetDirectory(MAVOWING_ASSET_DIR);
    }

    // Starts the application and the flight scene, and runs the first frame (Start, the hangar).
    void Launch(const Options& options) {
        StartApp(options);
        Engine::Scene& scene = app->CurrentScene();

        PracticeFlight::SceneAssets assigned;
        Engine::SceneObject* prefab = scene.CreateObject("Glider template");
        Engine::MeshRenderer* renderer = scene.AddMeshRenderer(prefab);
        renderer->mesh = Engine::BuiltinMesh::Box(glm::vec3(1.0f, 0.1f, 1.1f));
        prefab->SetActive(false);
        assigned.whitePrefab = prefab;
        for (int i = 0; i < 8; ++i) {
            auto paper = std::make_shared<Engine::Material>(assets.DefaultShader());
            paper->name = "paper " + std::to_string(i);
            assigned.paperColors.push_back(paper);
        }
        auto plain = [this](const char* name) {
            auto m = std::make_shared<Engine::Material>(assets.DefaultShader());
            m->name = name;
            return m;
        };
        assigned.pilotAndPods = plain("pilot");
        assigned.landscape = plain("landscape");
        assigned.sky = plain("sky");
        assigned.scenery = plain("scenery");
        assigned.river = plain("river");
        assigned.leaves = plain("leaves");
        assigned.treeShade = plain("shade");
        assigned.slipstream = plain("slipstream");
        if (options.bake) assigned.buildings = options.bake(scene, assigned);
        else if (options.bakedValley) assigned.buildings = scene.CreateObject("Baked valley");
        given = assigned;

        PracticeFlight::Services services;
        services.store = store.get();
        services.assets = &assets;
        flight = scene.AddBehaviour<PracticeFlight>(scene.CreateObject("Practice flight"), assigned, services);
        Step();
    }
    void Launch() { Launch(Options{}); }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(app->Frame());
    }
    // Runs frames until `seconds` more of unscaled time have passed.
    void StepFor(double seconds) {
        const double end = app->Clock().unscaledTime + seconds - 1e-6;
        while (app->Clock().unscaledTime < end) Step();
    }
    // Presses and lets go of a key: it is down during exactly one frame.
    void Tap(Key key) {
        app->GetInput().InjectKey(key, true);
        Step();
        app->GetInput().InjectKey(key, false);
    }
    void Hold(Key key, bool down) { app->GetInput().InjectKey(key, down); }

    // From the hangar into a match with its countdown over.
    void LaunchMatch() {
        Tap(Key::Return);
        while (flight->countdown > 0.0f) Step();
    }

    Engine::Scene& TheScene() { return app->CurrentScene(); }
    int CountNamed(const std::string& name) {
        int n = 0;
        for (Engine::SceneObject* o : TheScene().Objects())
            if (o->name == name && !o->Destroyed()) ++n;
        return n;
    }

    std::string home;                          // the store's temporary folder
    std::unique_ptr<Engine::Preferences> store;
    Engine::Assets assets;                     // the test's own registry
    std::unique_ptr<Engine::Application> app;
    PracticeFlight::SceneAssets given;         // what the scene handed over
    PracticeFlight* flight = nullptr;          // the controller under test
};

} // namespace Mavowing::Flight::Testing
