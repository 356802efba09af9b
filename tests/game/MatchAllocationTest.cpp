// A whole headless match against the rivals, scripted through the keys (paint included), counting
// heap allocations after warm-up.
// The frame loop runs on fixed pools and reserved buffers, so the goal is none at all.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FlightFixture.h"
#include "support/HeapCounter.h"
#include "sim/Valley.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight::Testing {
namespace {

TEST_F(FlightFixture, AWholeMatchAllocatesNothingAfterWarmUp) {
    Options options;
    options.hz = 30.0;
    const char* seed = std::getenv("MAVOWING_TEST_SEED");
    options.args = {"--seed", seed != nullptr ? seed : "7"}; // the same rivals' match on every run
    Launch(options);
    Tap(Key::F3); // the developer overlay formats and draws every frame
    LaunchMatch();

    // The script: a turn, a climb, a boosted turn the other way, a dive, a pit stop, level flight.
    auto segment = [this](int second) {
        static const Key keys[] = {Key::D, Key::W, Key::A, Key::S, Key::Right, Key::Left};
        const int k = second / 2 % 7;
        for (Key key : keys) Hold(key, false);
        Hold(Key::Space, k == 2);
        Hold(Key::F, k == 1 || k == 4); // paint: drops, flecks, splashes, hits and stains
        if (k < 6) Hold(keys[k], true);
        if (second % 40 == 20) {
            flight->Me().ammo = 100; // something to refill: the pit takes the landing
            Tap(Key::L);
        }
        if (second % 40 == 28) Tap(Key::L);
    };

    int second = 0;
    long warmFrames = 0;
    while (flight->match.Time < 45.0f) {
        if (static_cast<int>(flight->match.Time) != second) segment(second = static_cast<int>(flight->match.Time));
        Step();
        ++warmFrames;
    }
    ASSERT_EQ(FlightRun::Flying, flight->Run().State());

    // The counter itself counts.
    const long probe = Mavowing::Testing::HeapAllocations();
    int* volatile probed = new int(7); // volatile: the compiler may not leave the pair out
    delete probed;
    ASSERT_EQ(1, Mavowing::Testing::HeapAllocations() - probe);

    long frames = 0;
    const long before = Mavowing::Testing::HeapAllocations();
    while (flight->Run().State() == FlightRun::Flying && frames < 20000) {
        if (static_cast<int>(flight->match.Time) != second) segment(second = static_cast<int>(flight->match.Time));
        if (!app->Frame()) break;
        ++frames;
    }
    const long counted = Mavowing::Testing::HeapAllocations() - before;
    std::printf("Match after warm-up: %ld frames, %ld heap allocations (warm-up %ld frames)\n", frames, counted,
                warmFrames);
    EXPECT_EQ(FlightRun::Finished, flight->Run().State());
    EXPECT_GT(frames, 7000);
    EXPECT_EQ(0, counted);
    EXPECT_GT(flight->Me().shots, 100) << "the script painted";
    EXPECT_GT(flight->pelletsFired, 100) << "the rivals fired";
}

// The camera's test of the line to the glider (trees, stations, the scenery mesh and the ground of
// a whole valley) allocates nothing either: low over the woods, past the houses, and parked.
TEST_F(FlightFixture, KeepingTheGliderInSightAllocatesNothing) {
    Launch(WholeValley());
    LaunchMatch();
    ASSERT_NE(nullptr, flight->sceneryCollider);
    ASSERT_FALSE(flight->sight.Trees().empty());
    FlightRun& f = flight->Run();
    auto fly = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            // Up the valley floor, weaving low over the river banks, the woods and the villages.
            const float z = -900.0f + 3.0f * static_cast<float>(i);
            const float x = Valley::River(z) + 60.0f * std::sin(0.01f * z);
            f.SetPosition({x, Valley::Height(x, z) + 4.0f, z});
            f.SetYaw(20.0f * std::sin(0.02f * z));
            flight->Pose(1.0f / 30.0f, false);
        }
    };
    fly(30); // warm-up
    const long before = Mavowing::Testing::HeapAllocations();
    fly(600);
    flight->Me().state = PitMatch::Parked;
    flight->Me().entered = flight->match.Time;
    f.SetPosition(flight->match.ports[0]);
    for (int i = 0; i < 60; ++i) flight->Pose(1.0f / 30.0f, false);
    EXPECT_EQ(0, Mavowing::Testing::HeapAllocations() - before);
}

} // namespace
} // namespace Mavowing::Flight::Testing
