#include "sim/FlightDodge.h"

#include <algorithm>
#include <cmath>

#include "sim/Mathf.h"

namespace Mavowing::Flight {

namespace {

constexpr float RestRadius2 = 0.09f;   // squared stick travel below which the stick is at rest (0.3)
constexpr float FlickRadius2 = 0.58f;  // squared stick travel a flick must reach
constexpr float AxisRatio = 1.35f;     // the major axis must beat the minor by this to count
constexpr float DoubleMin = 0.055f;    // s: earliest second flick of a double flick
constexpr float DoubleMax = 0.36f;     // s: latest second flick of a double flick
constexpr float FoldShare = 7.0f;      // folding and unfolding each take 1/7 of the trick

} // namespace

float FlightDodge::Phase(float now) const {
    if (!IsTrick(Active)) return 0.0f;
    return Mathf::Clamp01((now - Start) / DurationOf(Active));
}

void FlightDodge::Tick(float now) {
    if (Active != Trick::None && Phase(now) >= 1.0f) Active = Trick::None;
}

bool FlightDodge::Begin(Trick move, float now, float yaw, int side) {
    Tick(now);
    if (!IsTrick(move) || Active != Trick::None || Left(move, now) > 0.0f) return false;
    Active = move;
    Start = now;
    Heading = yaw;
    Side = side < 0 ? -1 : 1;
    ready[static_cast<int>(move)] = now + WaitOf(move);
    Awarded = false;
    return true;
}

float FlightDodge::Left(Trick move, float now) const {
    if (!IsTrick(move)) return 0.0f;
    return std::max(0.0f, ready[static_cast<int>(move)] - now);
}

float FlightDodge::Fold(float now) const {
    if (Active != Trick::Fold) return 0.0f;
    const float p = Phase(now);
    return Mathf::Smoothstep(FoldShare * std::min(p, 1.0f - p));
}

bool FlightDodge::Reward(float now) {
    if (Active == Trick::None || Awarded || now - Start > RewardWindow) return false;
    Awarded = true;
    SlowLeft = SlowMotion;
    BonusEnd = now + BonusTime;
    PerfectAt = now;
    return true;
}

float FlightDodge::GameStep(float dt) {
    // A negative or zero frame step leaves the slow motion untouched.
    const float m = std::min(SlowLeft, std::max(dt, 0.0f));
    SlowLeft -= m;
    return dt - (1.0f - SlowFactor) * m;
}

int FlightDodge::Flick(float x, float y, float clock) {
    const float r2 = x * x + y * y;
    if (r2 < RestRadius2) {
        held = false;
        return 0;
    }
    if (r2 < FlickRadius2 || held) return 0;
    held = true;
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    if (std::max(ax, ay) < AxisRatio * std::min(ax, ay)) {
        lastDir = 0;
        return 0;
    }
    const int dir = ax > ay ? (x < 0.0f ? -1 : 1) : (y < 0.0f ? -2 : 2);
    const float since = clock - flickAt;
    if (dir == lastDir && since >= DoubleMin && since <= DoubleMax) {
        lastDir = 0;
        flickAt = clock;
        return dir;
    }
    lastDir = dir;
    flickAt = clock;
    return 0;
}

void FlightDodge::Reset(bool newMatch) {
    if (newMatch) ready.fill(0.0f);
    Active = Trick::None;
    held = false;
    SlowLeft = 0.0f;
    lastDir = 0;
    BonusEnd = 0.0f;
    PerfectAt = NoPerfect;
    Awarded = false;
}

void FlightDodge::ClearGesture() {
    held = false;
    lastDir = 0;
}

} // namespace Mavowing::Flight
