#include "engine/platform/DesktopPlatform.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>

using namespace Mavowing::Engine;

namespace {

struct Rumble {
    Uint16 low, high; // motor strengths 0..65535
};
std::vector<Rumble> rumbles; // what the virtual controller was asked to do

int RecordRumble(void*, Uint16 low, Uint16 high) {
    rumbles.push_back({low, high});
    return 0;
}

// A virtual game controller with rumble, attached for the life of the object.
class VirtualPad {
public:
    explicit VirtualPad(bool withRumble) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test pad";
        if (withRumble) desc.Rumble = RecordRumble;
        index = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~VirtualPad() { Detach(); }
    void Detach() {
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        index = -1;
    }
    int index = -1; // device index, -1 when detached
};

} // namespace

TEST(Haptics, RecordingHapticsAppliesTheLimits) {
    RecordingHaptics haptics;
    struct Case {
        int milliseconds, strength;
        PulseResult result;
        int recordedMilliseconds, recordedStrength; // -1: not recorded
    };
    const Case cases[] = {
        {20, 82, PulseResult::Pulsed, 20, 82},
        {36, 0, PulseResult::Pulsed, 36, 1},
        {65, 999, PulseResult::Pulsed, 65, 255},
        {60000, 110, PulseResult::Pulsed, Haptics::MaxPulseMilliseconds, 110},
        {0, 100, PulseResult::NotNow, -1, -1},
        {-5, 100, PulseResult::NotNow, -1, -1},
    };
    for (const Case& c : cases) {
        size_t before = haptics.pulses.size();
        EXPECT_EQ(haptics.Pulse(c.milliseconds, c.strength), c.result);
        if (c.recordedMilliseconds < 0) {
            EXPECT_EQ(haptics.pulses.size(), before);
        } else {
            ASSERT_EQ(haptics.pulses.size(), before + 1);
            EXPECT_EQ(haptics.pulses.back().milliseconds, c.recordedMilliseconds);
            EXPECT_EQ(haptics.pulses.back().strength, c.recordedStrength);
        }
    }
    haptics.answer = PulseResult::Failed;
    EXPECT_EQ(haptics.Pulse(16, 75), PulseResult::Failed);
    EXPECT_STREQ(haptics.LastError(), "bridge call failed");
    haptics.Tick(false);
    haptics.Tick(true);
    haptics.Tick(true);
    EXPECT_EQ(haptics.ticks, 1);
    EXPECT_EQ(haptics.mixedTicks, 2);
}

TEST(Haptics, DesktopWithoutControllersDoesNothing) {
    DesktopHaptics beforeSdl;
    EXPECT_EQ(beforeSdl.Pulse(20, 82), PulseResult::NotNow);
    beforeSdl.Tick(true);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    DesktopHaptics haptics;
    // No controller attached (a machine with a real one plugged in cannot check this), so nothing runs.
    if (SDL_NumJoysticks() == 0) {
        EXPECT_EQ(haptics.Pulse(42, 165), PulseResult::NotNow);
        haptics.Tick(false);
    }
    SDL_Quit();
}

TEST(Haptics, DesktopRumblesTheControllerWhileItIsAttached) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    rumbles.clear();
    {
        DesktopHaptics haptics;
        VirtualPad pad(true);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(pad.index));

        EXPECT_EQ(haptics.Pulse(20, 82), PulseResult::Pulsed);
        EXPECT_EQ(haptics.Pulse(65, 255), PulseResult::Pulsed);
        EXPECT_EQ(haptics.Pulse(36, 0), PulseResult::Pulsed); // strength limited to 1
        haptics.Tick(false);
        haptics.Tick(true);
        ASSERT_EQ(rumbles.size(), 5u);
        EXPECT_EQ(rumbles[0].low, 82 * 257);
        EXPECT_EQ(rumbles[0].high, 82 * 257);
        EXPECT_EQ(rumbles[1].low, 65535);
        EXPECT_EQ(rumbles[2].low, 257);
        EXPECT_EQ(rumbles[3].low, 0);
        EXPECT_EQ(rumbles[3].high, DesktopHaptics::TickStrength);
        EXPECT_EQ(rumbles[4].low, DesktopHaptics::MixedTickStrength);

        // Unplugged: nothing to drive, and no crash on a stale handle.
        pad.Detach();
        SDL_GameControllerUpdate();
        EXPECT_EQ(haptics.Pulse(20, 82), PulseResult::NotNow);
        haptics.Tick(false);
        EXPECT_EQ(rumbles.size(), 5u);

        // Plugged in again: found again.
        VirtualPad again(true);
        ASSERT_GE(again.index, 0) << SDL_GetError();
        EXPECT_EQ(haptics.Pulse(28, 110), PulseResult::Pulsed);
        ASSERT_EQ(rumbles.size(), 6u);
        EXPECT_EQ(rumbles[5].low, 110 * 257);
    }
    {
        // A controller without rumble: the pulse does not run, but that is not final.
        DesktopHaptics haptics;
        VirtualPad mute(false);
        ASSERT_GE(mute.index, 0) << SDL_GetError();
        EXPECT_EQ(haptics.Pulse(20, 82), PulseResult::NotNow);
        EXPECT_EQ(rumbles.size(), 6u);
    }
    SDL_Quit();
}

TEST(Haptics, DesktopSurvivesARestartOfTheControllerSubsystem) {
    rumbles.clear();
    DesktopHaptics haptics; // outlives both sessions below
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        VirtualPad pad(true);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        EXPECT_EQ(haptics.Pulse(20, 82), PulseResult::Pulsed);
        pad.index = -1; // SDL_Quit removes it together with every controller handle
        SDL_Quit();
    }
    // No pulse in between: the next one must not trust anything held from the first session.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        VirtualPad pad(true);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        EXPECT_EQ(haptics.Pulse(42, 165), PulseResult::Pulsed);
    }
    // SDL itself stops a rumbling controller when it closes it (a 0, 0 rumble); only ours count here.
    std::vector<Rumble> ours;
    for (const Rumble& r : rumbles) {
        if (r.low != 0 || r.high != 0) ours.push_back(r);
    }
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0].low, 82 * 257);
    EXPECT_EQ(ours[1].low, 165 * 257);
    SDL_Quit();
}

namespace {
// A posted task that notes what it was given and on which thread it ran.
struct Seen {
    std::uintptr_t arguments[TaskRing::Capacity + 8]{};
    std::thread::id threads[TaskRing::Capacity + 8]{};
    int count = 0;
};
void Note(void* context, std::uintptr_t argument) {
    auto* seen = static_cast<Seen*>(context);
    seen->arguments[seen->count] = argument;
    seen->threads[seen->count] = std::this_thread::get_id();
    ++seen->count;
}
// Holds the worker until the test lets it go, so the ring can be filled.
struct Gate {
    std::mutex lock;
    std::condition_variable open;
    bool released = false, entered = false;
};
void Wait(void* context, std::uintptr_t) {
    auto* gate = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> hold(gate->lock);
    gate->entered = true;
    gate->open.notify_all();
    gate->open.wait(hold, [gate] { return gate->released; });
}
} // namespace

TEST(TaskPoster, TasksRunInOrderOnTheWorkerAndAFullRingRefusesWithoutLosingWhatItHolds) {
    Seen seen;
    Gate gate;
    {
        WorkerTaskPoster poster;
        EXPECT_NE(poster.ThreadId(), std::this_thread::get_id());
        EXPECT_FALSE(poster.Post(nullptr, &seen, 1));
        ASSERT_TRUE(poster.Post(&Wait, &gate, 0));
        {
            std::unique_lock<std::mutex> hold(gate.lock);
            gate.open.wait(hold, [&] { return gate.entered; }); // the worker is busy with the gate
        }
        for (std::uintptr_t i = 0; i < TaskRing::Capacity; ++i) EXPECT_TRUE(poster.Post(&Note, &seen, i));
        EXPECT_FALSE(poster.Post(&Note, &seen, 999)); // full: dropped, the game is not held up
        {
            std::lock_guard<std::mutex> hold(gate.lock);
            gate.released = true;
        }
        gate.open.notify_all();
        poster.Drain();
        ASSERT_EQ(seen.count, static_cast<int>(TaskRing::Capacity));
        for (int i = 0; i < seen.count; ++i) {
            EXPECT_EQ(seen.arguments[i], static_cast<std::uintptr_t>(i));
            EXPECT_EQ(seen.threads[i], poster.ThreadId());
        }
        // Posted just before the poster goes: still run, on the worker.
        EXPECT_TRUE(poster.Post(&Note, &seen, 7));
    }
    ASSERT_EQ(seen.count, static_cast<int>(TaskRing::Capacity) + 1);
    EXPECT_EQ(seen.arguments[seen.count - 1], 7u);
    EXPECT_NE(seen.threads[seen.count - 1], std::this_thread::get_id());
}

TEST(TaskPoster, APostedTickReachesTheHapticsOnTheWorkerWithItsKind) {
    RecordingPlatform platform;
    Platform view = platform.View();
    ASSERT_EQ(view.uiThread, &platform.uiThread);
    view.uiThread->Post(&RunTick, view.haptics, 0);
    view.uiThread->Post(&RunTick, view.haptics, 1);
    platform.uiThread.Drain();
    EXPECT_EQ(platform.haptics.ticks, 1);
    EXPECT_EQ(platform.haptics.mixedTicks, 1);
    EXPECT_EQ(platform.haptics.tickThreads[0], platform.uiThread.ThreadId());
    EXPECT_EQ(platform.haptics.tickThreads[1], platform.uiThread.ThreadId());
}
