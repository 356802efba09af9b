#pragma once
// Steers the render scale so that frames hold a frame-time target (Auto quality).
//
// Frames are averaged over short windows. A window slower than the target lowers the scale at
// once, by as many steps as the pixels it would take to meet the target (at least one). Raising
// is slow and careful: one step, only when the frame with the next step's pixels is predicted to
// stay well under the target, and only after that room has held for a while. A step that missed
// right after it was raised to is not tried again for a while, a while that doubles each time, so
// the scale never flickers between two steps. It never goes below the floor, nor above 1.
//
// Where the floor is not enough (a software renderer, whose cost is as much per triangle as per
// pixel), it may go on below the floor through levels of reduced detail (SetDetailLevels): one
// level per missed window once the scale sits at the floor, and back one level at a time with the
// same care as a raise of the scale (room that holds, a trial, a back-off that doubles), each level
// predicted to cost `detailGrow` times the frame. The scale rises again only at full detail.
//
// The clock is passed in (steady seconds), so the logic runs the same under a scripted clock.

#include <cstdint>

namespace Mavowing::Engine {

struct QualitySettings;

class AutoRenderScale {
public:
    struct Tuning {
        double window = 0.5;       // seconds of frames averaged before each decision
        int minFrames = 4;         // frames a window needs at least
        double missAbove = 1.0;    // of the target: a window slower than this lowers the scale
        double roomBelow = 0.85;   // of the target: a raise must be predicted to stay under this
        double raiseAfter = 2.0;   // seconds the room must hold before a raise
        double settle = 0.25;      // seconds after a change whose frames are not counted
        double backoff = 8.0;      // seconds a step that failed after a raise is not tried again
        double maxBackoff = 120.0; // the doubling stops there
        double detailGrow = 1.3;   // the frame's predicted growth when one level of detail comes back
    };

    AutoRenderScale() = default;
    explicit AutoRenderScale(Tuning tuning) : tuning(tuning) {}

    // The frame time to hold, in seconds (1 / frames per second); <= 0 counts as 1 / 60.
    void SetTarget(double seconds);
    double Target() const { return target; }
    // The lowest scale it may choose (clamped to 0.25..1) and the steps it moves by.
    void SetFloor(float lowest);
    float Floor() const { return floor; }
    void SetStep(float step);
    // How many levels of reduced detail it may take below the floor (0: none, the default).
    void SetDetailLevels(int levels);
    int DetailLevels() const { return detailLevels; }

    // Starts over at `scale` (clamped to floor..1), forgetting every window and failed step.
    void Reset(float scale, double now);
    // One finished frame that took `frameSeconds` at `now`; returns the scale for the next frame.
    float Update(double now, double frameSeconds);
    float Scale() const { return scale; }
    // The level of detail to draw at: 0 full, up to DetailLevels() (taken only at the floor).
    int Detail() const { return detail; }
    // How many times the scale or the level of detail has changed since the last Reset (the
    // debug overlay, tests, the flight benchmark).
    int Changes() const { return changes; }

private:
    void Change(float to, double now);
    void ChangeDetail(int to, double now);
    void Restart(double now); // a new window after a change, its first frames not counted
    float Snap(float s) const; // down to a whole step above the floor

    Tuning tuning{};
    double target = 1.0 / 60.0;
    float floor = 0.5f;
    float step = 0.125f;
    float scale = 1.0f;
    bool started = false;
    double windowStart = 0.0;
    double windowSum = 0.0;
    int windowFrames = 0;
    double settleUntil = 0.0;
    double roomSince = -1.0;     // when the room for a raise began; < 0 none
    double lastRaise = -1e9;
    bool onTrial = false;        // the last change was a raise, not yet held through its trial
    float blocked = 2.0f;        // a step that failed after a raise (2: none) ...
    double blockedUntil = 0.0;   // ... until then
    double backoff = 0.0;        // the next block's length
    int changes = 0;
    int detailLevels = 0;           // >= 0
    int detail = 0;                 // 0..detailLevels; above 0 only at the floor
    bool detailOnTrial = false;     // the last change of detail was a raise, not yet held
    double lastDetailRaise = -1e9;
    int blockedDetail = -1;         // a level that failed after a raise (-1: none) ...
    double blockedDetailUntil = 0.0; // ... until then
    double detailBackoff = 0.0;     // the next block's length
};

// The scale the 3D scene is drawn at for these settings: the fixed one when set, the steered one
// under Auto, else 1.
float ChooseRenderScale(const QualitySettings& quality, const AutoRenderScale& steered);

} // namespace Mavowing::Engine
