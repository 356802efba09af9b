/*
 * Turns measured frame times into a render scale and a level of detail. Update gathers frames into
 * a window, and each full window leads to at most one change, made through Change or ChangeDetail;
 * both end in Restart, which discards the frames around the change. A slow window lowers the scale
 * first and the detail only at the floor, while recovery runs the other way round. The times
 * passed to Reset and Update must come from the same clock.
 */
#include "engine/render/AutoRenderScale.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/QualitySettings.h"

namespace Mavowing::Engine {

void AutoRenderScale::SetTarget(double seconds) { target = seconds > 0.0 ? seconds : 1.0 / 60.0; }

void AutoRenderScale::SetFloor(float lowest) {
    floor = std::clamp(lowest, 0.25f, 1.0f);
    scale = std::clamp(scale, floor, 1.0f);
}

void AutoRenderScale::SetStep(float s) { step = std::clamp(s, 0.01f, 0.5f); }

// Fewer levels pull the current detail down at once, without a settling time or a counted change.
void AutoRenderScale::SetDetailLevels(int levels) {
    detailLevels = std::clamp(levels, 0, 8);
    detail = std::min(detail, detailLevels);
}

void AutoRenderScale::Reset(float s, double now) {
    scale = std::clamp(s, floor, 1.0f);
    started = true;
    windowStart = now;
    windowSum = 0.0;
    windowFrames = 0;
    settleUntil = now + tuning.settle;
    roomSince = -1.0;
    lastRaise = -1e9;
    onTrial = false;
    blocked = 2.0f;
    blockedUntil = 0.0;
    backoff = tuning.backoff;
    changes = 0;
    detail = 0;
    detailOnTrial = false;
    lastDetailRaise = -1e9;
    blockedDetail = -1;
    blockedDetailUntil = 0.0;
    detailBackoff = tuning.backoff;
}

// With a step of 0.125, 0.8 lies 1.6 steps below 1, which rounds up to 2 and gives 0.75.
float AutoRenderScale::Snap(float s) const {
    // Steps count down from 1, so 1 is always one of them; the floor is the last.
    const float below = (1.0f - s) / step;
    // The small tolerance keeps a scale already on a step from dropping another one through float
    // rounding.
    const float steps = std::ceil(below - 1e-4f);
    return std::max(floor, 1.0f - steps * step);
}

void AutoRenderScale::Restart(double now) {
    ++changes;
    settleUntil = now + tuning.settle;
    windowStart = settleUntil;
    windowSum = 0.0;
    windowFrames = 0;
    roomSince = -1.0;
}

void AutoRenderScale::Change(float to, double now) {
    // Compared before scale is overwritten; only a raise goes on trial.
    onTrial = to > scale;
    if (onTrial) lastRaise = now;
    scale = to;
    Restart(now);
}

void AutoRenderScale::ChangeDetail(int to, double now) {
    detailOnTrial = to < detail;
    if (detailOnTrial) lastDetailRaise = now;
    detail = to;
    Restart(now);
}

float AutoRenderScale::Update(double now, double frameSeconds) {
    if (!started) Reset(scale, now);
    // Written as a negated comparison so that NaN is rejected along with negative times.
    if (now < settleUntil || !(frameSeconds >= 0.0)) return scale; // frames of the last step, or nonsense
    if (windowFrames == 0 && windowStart < settleUntil) windowStart = settleUntil;
    windowSum += frameSeconds;
    ++windowFrames;
    if (now - windowStart < tuning.window || windowFrames < tuning.minFrames) return scale;

    const double mean = windowSum / windowFrames;
    const double began = windowStart;
    windowStart = now;
    windowSum = 0.0;
    windowFrames = 0;

    // By default 2 + 0.25 + 0.5 = 2.75 seconds.
    const double trial = tuning.raiseAfter + tuning.settle + tuning.window;
    // Settled before the miss test, so a slow window after the trial does not count against the
    // raised level.
    if (detailOnTrial && now - lastDetailRaise >= trial) {
        detailOnTrial = false;
        detailBackoff = tuning.backoff;
    }
    if (mean > target * tuning.missAbove) {
        roomSince = -1.0;
        if (scale <= floor) {
            // At the floor the detail gives way, one level a window.
            if (detail >= detailLevels) return scale;
            if (detailOnTrial) {
                blockedDetail = detail; // the level just raised to cannot hold
                blockedDetailUntil = now + detailBackoff;
                detailBackoff = std::min(detailBackoff * 2.0, tuning.maxBackoff);
            }
            ChangeDetail(detail + 1, now);
            return scale;
        }
        if (onTrial) {
            // The step just raised to cannot hold: leave it alone for a while, longer each time.
            blocked = scale;
            // Repeated failures block for 8, 16, 32, 64 and then 120 seconds by default, until a
            // raise holds.
            blockedUntil = now + backoff;
            backoff = std::min(backoff * 2.0, tuning.maxBackoff);
        }
        // The frame's cost taken as all pixels, which fall with the square of the scale.
        const float needed = scale * static_cast<float>(std::sqrt(target * tuning.missAbove * 0.95 / mean));
        // The second value guarantees at least one step down, even for a narrow miss.
        Change(std::min(Snap(needed), Snap(scale - step)), now);
        return scale;
    }
    if (onTrial && now - lastRaise >= trial) {
        onTrial = false;         // the raise held through its trial ...
        backoff = tuning.backoff; // ... and earns the short back-off again
    }
    if (detail > 0) {
        // Detail comes back before the scale rises.
        const int finer = detail - 1;
        // With the default tuning and a 16.7 ms target, the mean must stay under about 10.9 ms.
        const bool room = mean * tuning.detailGrow < target * tuning.roomBelow &&
                          !(finer == blockedDetail && now < blockedDetailUntil);
        if (!room) {
            roomSince = -1.0;
            return scale;
        }
        if (roomSince < 0.0) roomSince = began;
        if (now - roomSince >= tuning.raiseAfter) ChangeDetail(finer, now);
        return scale;
    }
    if (scale >= 1.0f) return scale;
    // The small addition makes Snap land on the next step rather than fall back to the current
    // one.
    const float next = std::min(1.0f, Snap(scale + step + 1e-4f));
    const double grow = static_cast<double>(next) * next / (static_cast<double>(scale) * scale);
    // Going from 0.5 to 0.625 means 1.5625 times the pixels, so a 16.7 ms target needs a mean
    // under about 9.1 ms. A block also covers the steps above the failed one.
    const bool room = mean * grow < target * tuning.roomBelow && !(next >= blocked && now < blockedUntil);
    if (!room) {
        roomSince = -1.0;
        return scale;
    }
    // Room counts from the start of the first window that showed it, not from its end.
    if (roomSince < 0.0) roomSince = began;
    if (now - roomSince >= tuning.raiseAfter) {
        Change(next, now);
    }
    return scale;
}

// A positive fixed scale wins even when the level is Auto.
float ChooseRenderScale(const QualitySettings& quality, const AutoRenderScale& steered) {
    if (quality.renderScale > 0.0f) return std::clamp(quality.renderScale, QualitySettings::MinRenderScale, 1.0f);
    if (quality.level == QualityLevel::Auto) return steered.Scale();
    return 1.0f;
}

} // namespace Mavowing::Engine
