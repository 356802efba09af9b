#pragma once
// The frame clocks.
//
//   deltaTime            seconds of game time this frame: the unscaled frame time times timeScale
//   unscaledDeltaTime    seconds of the frame itself (capped at maximumDeltaTime)
//   time, unscaledTime   sums of the two since the app started
//   realtimeSinceStartup wall seconds since start (with a fixed step: the stepped time)
//   frameCount           frames begun since start (the first frame is frame 0)
//
// With a fixed step (--fixed-step HZ) every frame advances every clock by exactly 1/HZ whatever the
// wall clock says, so scripted runs and screenshots are the same on a fast and a slow machine.
// Counter() is the monotonic high-resolution clock, independent of all of this.

#include <cstdint>

namespace Mavowing::Engine {

class Time {
public:
    // The clock the running app advances (game code reads it).
    static Time& Main();

    float deltaTime = 0.0f;            // seconds, >= 0
    float unscaledDeltaTime = 0.0f;    // seconds, >= 0
    float timeScale = 1.0f;            // >= 0; set by the game (slow motion)
    double time = 0.0;                 // seconds of scaled time since start
    double unscaledTime = 0.0;         // seconds of unscaled time since start
    double realtimeSinceStartup = 0.0; // seconds
    std::int64_t frameCount = 0;       // frames begun, 0 during the first frame
    float maximumDeltaTime = 0.25f;    // seconds; longer frames (hitches, breakpoints) count as this

    // Starts the clocks now. `fixedStepHz` > 0 selects the fixed step.
    void Reset(double fixedStepHz = 0.0);
    // Advances the clocks for a new frame (the first call after Reset starts frame 0 with zero
    // deltas). Uses the wall clock, or the fixed step when set.
    void BeginFrame();
    // Advances by an explicit frame length (tests, and BeginFrame itself).
    void Advance(double seconds);

    double FixedStepHz() const { return fixedStepHz; }
    bool Fixed() const { return fixedStepHz > 0.0; }

    // Monotonic high-resolution counter: ticks and ticks per second, and seconds since an arbitrary
    // origin.
    static std::uint64_t CounterTicks();
    static std::uint64_t CounterFrequency();
    static double Counter();

private:
    double fixedStepHz = 0.0;       // frames per second of the fixed step; 0 = wall clock
    double startCounter = 0.0;      // Counter() at Reset
    double lastCounter = 0.0;       // Counter() at the previous BeginFrame
    bool begun = false;             // a frame has begun since Reset
};

} // namespace Mavowing::Engine
