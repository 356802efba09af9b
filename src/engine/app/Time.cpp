/*
 * Keeps the frame clocks. Reset sets the origin, and BeginFrame, called once per frame, then
 * measures the time since the previous call and hands it to Advance, which caps and scales it.
 * With a fixed step the length comes from the rate instead of the wall clock.
 */
#include "engine/app/Time.h"

#include <algorithm>
#include <chrono>

namespace Mavowing::Engine {

Time& Time::Main() {
    static Time clock;
    return clock;
}

std::uint64_t Time::CounterTicks() {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::uint64_t Time::CounterFrequency() {
    using Period = std::chrono::steady_clock::period;
    // Inverts the length of a tick: a period of 1/1000000000 second gives 1000000000 ticks per
    // second.
    return static_cast<std::uint64_t>(Period::den / Period::num);
}

double Time::Counter() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Time::Reset(double hz) {
    fixedStepHz = hz > 0.0 ? hz : 0.0;
    deltaTime = 0.0f;
    unscaledDeltaTime = 0.0f;
    time = 0.0;
    unscaledTime = 0.0;
    realtimeSinceStartup = 0.0;
    frameCount = 0;
    startCounter = Counter();
    lastCounter = startCounter;
    begun = false;
}

void Time::BeginFrame() {
    if (!begun) {
        // Frame 0 starts the clocks at zero.
        begun = true;
        frameCount = 0;
        // Measuring restarts here, so time spent between Reset and the first frame does not end up
        // in the delta of frame 1.
        lastCounter = Counter();
        if (!Fixed()) realtimeSinceStartup = lastCounter - startCounter;
        return;
    }
    ++frameCount;
    if (Fixed()) {
        Advance(1.0 / fixedStepHz);
        return;
    }
    double now = Counter();
    double elapsed = now - lastCounter;
    lastCounter = now;
    realtimeSinceStartup = now - startCounter;
    Advance(elapsed);
}

void Time::Advance(double seconds) {
    seconds = std::max(seconds, 0.0);
    if (Fixed()) {
        // Exactly one step per frame, whatever the wall clock did; times are multiples of the step
        // (computed from the frame count, so they do not drift by rounding).
        double step = 1.0 / fixedStepHz;
        unscaledDeltaTime = static_cast<float>(step);
        // At 60 Hz frame 90 is at 90 / 60 = 1.5 seconds.
        unscaledTime = static_cast<double>(frameCount) / fixedStepHz;
        realtimeSinceStartup = unscaledTime;
        deltaTime = static_cast<float>(step * timeScale);
        time += step * timeScale;
        return;
    }
    // With the cap at 0.25, a pause of 2 seconds moves unscaledTime by 0.25, while
    // realtimeSinceStartup, set in BeginFrame, gains the full 2.
    double capped = std::min(seconds, static_cast<double>(maximumDeltaTime));
    unscaledDeltaTime = static_cast<float>(capped);
    unscaledTime += capped;
    float scale = std::max(timeScale, 0.0f);
    deltaTime = static_cast<float>(capped * scale);
    time += capped * scale;
}

} // namespace Mavowing::Engine
