// The simulation's per-step calls must not touch the heap: the game runs them every frame and the
// room service every tick. This test program counts every global allocation.

#include <gtest/gtest.h>

#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"
#include "sim/PitMatch.h"
#include "sim/Valley.h"
#include "support/HeapCounter.h"


using namespace Mavowing::Flight;

TEST(NoAllocation, MatchStepsFlightTricksAndTerrainStayOffTheHeap) {
    auto match = std::make_unique<PitMatch>();
    match->Reset(false, PitMatch::Seats);
    volatile float sink = 0;
    const long before = Mavowing::Testing::HeapAllocations();
    for (int step = 0; step < 3000; ++step) {
        const float dt = 1.0f / 30.0f;
        match->Tick(dt);
        for (PitMatch::Pilot& p : match->pilots) {
            if (step % 50 == p.id) p.evasion.Begin(static_cast<Trick>(1 + p.id % 5), match->Time, p.flight.Yaw(), 1);
            p.evasion.Tick(match->Time);
            if (p.CanFly())
                p.flight.Move(dt, (p.id % 3) - 1.0f, step % 90 < 45 ? 0.4f : -0.3f, p.id % 2 == 0, 1.0f, &p.evasion,
                              match->Time, true);
        }
        for (int i = 0; i < PitMatch::Seats; ++i)
            for (int j = i + 1; j < PitMatch::Seats; ++j) match->Contact(match->pilots[i], match->pilots[j]);
        if (step % 7 == 0) match->PaintHit(match->pilots[step % 8], &match->pilots[(step + 3) % 8]);
        if (step % 11 == 0) match->Hit(match->pilots[(step + 1) % 8], nullptr, 4.0f);
        sink = sink + Valley::Height(step * 1.7f - 2500.0f, step * 0.9f);
    }
    EXPECT_EQ(Mavowing::Testing::HeapAllocations() - before, 0);
    EXPECT_GT(match->Time, 60.0f); // the match really ran
}
