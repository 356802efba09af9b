// The flight scene as the game builds it: the art made by code handed to the controller, and the
// controller's creation on top of it (the real valley, the real glider model and shaders).

#include "FlightFixture.h"
#include "art/FlightArt.h"
#include "engine/scene/Camera.h"
#include "startup/FlightScene.h"

namespace Mavowing::Flight::Testing {
namespace {

TEST_F(FlightFixture, TheFlightSceneHandsTheArtToTheController) {
    StartApp(Options{});
    Engine::Scene& scene = TheScene();
    flight = BuildFlightScene(scene, assets);
    ASSERT_NE(nullptr, flight);
    Step(3);
    EXPECT_EQ(flight, scene.FindBehaviour<PracticeFlight>());
    EXPECT_EQ("Practice flight", flight->Object()->name);

    // The player's glider is the art's model with its paper and pilot materials.
    ASSERT_NE(nullptr, flight->model);
    ASSERT_NE(nullptr, flight->modelRenderer);
    ASSERT_EQ(8u, flight->paperColors.size());
    EXPECT_EQ(flight->paperColors[0], flight->modelRenderer->materials[0]);
    EXPECT_EQ(flight->pilotAndPods, flight->modelRenderer->materials[1]);
    EXPECT_GE(flight->modelRenderer->mesh->SubMeshCount(), 2);

    // The rival gliders draw with the rival shader the art registered.
    ASSERT_NE(nullptr, flight->gliderStock[0]);
    EXPECT_EQ(std::string(FlightShaders::PracticeGlider), flight->gliderStock[0]->GetShader()->name);

    // The valley was built under the controller, and the sky is the art's.
    ASSERT_NE(nullptr, flight->buildings);
    EXPECT_FALSE(flight->buildings->Children().empty());
    EXPECT_NE(nullptr, scene.lighting.skybox);
    EXPECT_EQ(flight->cam, scene.MainCamera());
}

} // namespace
} // namespace Mavowing::Flight::Testing
