// The controller's share of the valley: the pit stations with their banners, shields and crew made
// at creation, the scenery collider it keeps for paint, and a valley baked in advance found as it is.

#include "FlightFixture.h"
#include "art/PilotFlags.h"
#include "engine/scene/MaterialProperties.h"
#include "engine/log/Log.h"
#include "engine/physics/Physics.h"
#include "sim/Valley.h"
#include "valley/Scenery.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight::Testing {
namespace {

class PitStationsInFlight : public FlightFixture {};

TEST_F(PitStationsInFlight, CreationBuildsStationsBannersShieldsAndCrew) {
    Options options;
    options.bakedValley = false;
    Launch(options);
    for (int k = 0; k < 8; ++k) {
        ASSERT_NE(flight->stations[k], nullptr) << k;
        EXPECT_EQ(flight->stations[k]->name, "Summit " + std::to_string(k + 1));
        ASSERT_NE(flight->pennants[k], nullptr) << k;
        Engine::SceneObject* banner = flight->stations[k]->FindChild("Pit banner");
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->meshRenderer->SharedMaterial(), flight->pennants[k]);
        EXPECT_EQ(banner->LocalPosition(), glm::vec3(-16, 10, 14));
        ASSERT_NE(flight->shields[k], nullptr);
        EXPECT_EQ(flight->shields[k]->name, "Folded glass shield");
        EXPECT_FALSE(flight->shields[k]->ActiveSelf()) << "shields start hidden";
        ASSERT_NE(flight->barriers[k], nullptr);
    }
    for (int i = 0; i < 6; ++i) ASSERT_NE(flight->staff[i], nullptr) << i;
    EXPECT_EQ(CountNamed("Linen sails"), 3);

    // The collider the controller keeps is the scenery's: a drop on village 4's roofs splashes.
    ASSERT_NE(flight->sceneryCollider, nullptr);
    const float x = Scenery::TownX(4), z = Valley::TownZ[4];
    Engine::RaycastHit hits[1];
    EXPECT_EQ(flight->sceneryCollider->World()->SphereCast({x, Valley::Height(x, z) + 30, z}, 0.16f, {0, -1, 0}, 40, hits), 1);
}

// The banners fly the seats' flags from creation on, before any online match has named them, and
// still after a match's start has placed the stations on their ports.
TEST_F(PitStationsInFlight, BannersCarryTheSeatsFlagsOffline) {
    RegisterPilotFlags(assets);
    Launch();
    const auto shown = [this](int art) {
        const Engine::MaterialProperty* p = flight->pennants[art]->Find(Engine::PropertyId("_MainTex"));
        return p != nullptr ? p->texture : nullptr;
    };
    const char* seats[8] = {"kr", "kr", "jp", "th", "kr", "fr", "gb", "kr"};
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(seats[k], flight->regions[k]) << k;
        ASSERT_NE(flight->flags[k], nullptr) << k;
        EXPECT_EQ(assets.GetTexture(std::string("PilotFlags/") + seats[k]), flight->flags[k]) << k;
        EXPECT_EQ(flight->flags[k], shown(k)) << "station " << k << " at creation";
    }
    LaunchMatch();
    for (int s = 0; s < 8; ++s) EXPECT_EQ(flight->flags[s], shown((flight->skin + s) % 8)) << "port " << s << " in the match";
}

TEST_F(PitStationsInFlight, BakedValleyIsFoundWithItsColliderAndNothingIsBuilt) {
    Engine::MeshCollider* baked = nullptr;
    Engine::Log::Capture log;
    Launch(WholeValley(&baked));
    EXPECT_TRUE(log.Contains("MAVO_BAKED_VALLEY"));
    ASSERT_NE(baked, nullptr);
    EXPECT_EQ(flight->sceneryCollider, baked);
    // The merged mobile build: 9 ground strips and 9 groves, none added at creation.
    EXPECT_EQ(CountNamed("Meadow -2500"), 1);
    EXPECT_EQ(CountNamed("Meadow -1900"), 1);
    EXPECT_EQ(CountNamed("Meadow -2300"), 0);
    EXPECT_EQ(CountNamed("Paper groves -1200"), 1);
    EXPECT_EQ(CountNamed("Paper groves -1500"), 0);

    // Baking again keeps the valley that is there.
    const size_t objects = TheScene().Objects().size();
    flight->BakeMobileValley();
    EXPECT_EQ(TheScene().Objects().size(), objects);
    EXPECT_EQ(flight->sceneryCollider, baked);
}

} // namespace
} // namespace Mavowing::Flight::Testing
