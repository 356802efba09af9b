#include "sim/FlightRun.h"

#include <algorithm>
#include <cmath>

#include "sim/FlightDodge.h"
#include "sim/Mathf.h"
#include "sim/OnlineTerrain.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {

namespace {

constexpr float BonusDelay = 0.105f; // s after a perfect dodge before the speed bonus pulls
constexpr float BonusSpeed = 48.552f; // units/s: target speed of the perfect-dodge bonus
constexpr float BonusRate = 88.0f;    // units/s^2 toward the bonus speed
constexpr float BoostRate = 14.0f;    // units/s^2 toward boost speed
constexpr float CruiseRate = 7.0f;    // units/s^2 toward cruise speed
constexpr float DiveSpeed = 45.696f;  // units/s: a dive's lowest target speed
constexpr float DiveRate = 63.0f;
constexpr float DivePitch = 61.0f;    // degrees of nose-down at the middle of a dive
constexpr float BrakeSpeed = 4.0f;    // units/s: a brake's target over its first 68 %
constexpr float BrakeRate = 145.0f;
constexpr float BrakeHold = 0.68f;    // fraction of the brake spent slowing down
constexpr float RecoverRate = 64.0f;  // units/s^2 back to cruise after a brake
constexpr float RollSlide = 14.0f;    // units/s of peak-average side drift during a roll
constexpr float RollLift = 10.0f;     // units/s of rise and fall during a roll

glm::vec3 HeadingVector(float yawDegrees, float pitchDegrees) {
    const float y = yawDegrees * Mathf::Deg2Rad;
    const float p = pitchDegrees * Mathf::Deg2Rad;
    const float cp = std::cos(p);
    return {cp * std::sin(y), std::sin(p), cp * std::cos(y)};
}

} // namespace

void FlightRun::Reset(bool launch) {
    state = launch ? Flying : Ready;
    elapsed = 0.0f;
    position = Start();
    yaw = 0.0f;
    pitch = 0.0f;
    bank = 0.0f;
    speed = launch ? LaunchSpeed : 0.0f;
}

void FlightRun::SetYaw(float degrees) { yaw = Mathf::Wrap(degrees); }

void FlightRun::Move(float dt, float turn, float climb, bool boost, float power, const FlightDodge* dodge,
                     float now, bool ordinaryMatch) {
    if (!(dt > 0.0f) || state == Ready) return;
    const glm::vec3 from = position;
    turn = Mathf::Clamp(turn, -1.0f, 1.0f);
    climb = Mathf::Clamp(climb, -1.0f, 1.0f);

    // Beyond the arena's edge an outward glider turns back toward the origin the shorter way.
    const float yawRad = yaw * Mathf::Deg2Rad;
    const float outward = from.x * std::sin(yawRad) + from.z * std::cos(yawRad);
    if (from.x * from.x + from.z * from.z > ArenaRadius * ArenaRadius && outward > 0.0f) {
        const float home = std::atan2(-from.x, -from.z) * Mathf::Rad2Deg;
        turn = Mathf::DeltaAngle(yaw, home) < 0.0f ? -1.0f : 1.0f;
    }

    const float k = Mathf::Clamp01(Mathf::Ease(Response, dt));
    bank += (-MaxBank * turn - bank) * k;

    // Room to climb below the ceiling and to dive above the ground, at the entry position.
    const float ground = Valley::Height(from.x, from.z);
    const float ceiling = ordinaryMatch ? OrdinaryCeiling : ground + OpenCeiling;
    const float climbRoom = Mathf::Clamp01((ceiling - from.y) / 12.0f);
    const float diveRoom = Mathf::Clamp01((from.y - ground - GroundClearance) * 0.25f);
    const float pitchGoal = climb * MaxPitch * (climb < 0.0f ? diveRoom : climbRoom);
    pitch += (pitchGoal - pitch) * k;

    yaw = Mathf::Wrap(yaw - YawPerBank * bank * dt);

    float target = boost ? Boost : Cruise;
    float rate = boost ? BoostRate : CruiseRate;
    Trick trick = Trick::None;
    float phase = 0.0f;
    if (dodge != nullptr) {
        trick = dodge->Active;
        phase = trick != Trick::None ? dodge->Phase(now) : 0.0f;
        if (now < dodge->BonusEnd && now - dodge->PerfectAt >= BonusDelay) {
            target = BonusSpeed;
            rate = BonusRate;
        }
        switch (trick) {
        case Trick::Reverse:
            // Pull up to vertical at half time, flip the heading there, come down level.
            bank = 0.0f;
            yaw = Mathf::Wrap(dodge->Heading + (phase < 0.5f ? 0.0f : 180.0f));
            pitch = std::min(phase, 1.0f - phase) * 180.0f;
            break;
        case Trick::Dive:
            pitch = diveRoom * (-DivePitch * std::sin(Mathf::Pi * phase));
            target = std::max(target, DiveSpeed);
            rate = DiveRate;
            break;
        case Trick::Brake:
            if (phase < BrakeHold) {
                target = BrakeSpeed;
                rate = BrakeRate;
            } else {
                target = Cruise;
                rate = RecoverRate;
            }
            break;
        default: break; // a roll drifts below; a fold only narrows the glider
        }
    }

    speed = Mathf::MoveTowards(speed, target * power, rate * dt);

    glm::vec3 to = from + HeadingVector(yaw, pitch) * (speed * dt);

    if (trick == Trick::Roll) {
        const float turnPhase = 2.0f * Mathf::Pi * phase;
        const float side = (1.0f - std::cos(turnPhase)) * RollSlide * static_cast<float>(dodge->Side) * dt;
        const float lift = RollLift * std::sin(turnPhase) * dt;
        const float h = dodge->Heading * Mathf::Deg2Rad;
        to += glm::vec3(side * std::cos(h), lift, -side * std::sin(h));
    }

    // Slide along the ground 2.2 units above it; never above the ceiling.
    const float groundTo = Valley::Height(to.x, to.z);
    const float floorTo = std::max(groundTo + GroundClearance, LowestFlight);
    const float ceilingTo = ordinaryMatch ? OrdinaryCeiling : groundTo + OpenCeiling;
    to.y = Mathf::Clamp(to.y, std::min(floorTo, ceilingTo), ceilingTo);

    position = to;
    if (state == Flying) elapsed += dt;
}

void FlightRun::SyncPose(bool airborne, glm::vec3 pose, float poseYaw, float posePitch, float poseBank,
                         float poseSpeed, float blend, float poseElapsed) {
    const glm::vec3 gap = pose - position;
    const float b = Mathf::Clamp01(blend);
    if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z > SnapDistance * SnapDistance) position = pose;
    else position += gap * b;
    if (airborne) position = OnlineTerrain::Clear(position);
    yaw = Mathf::Wrap(yaw + Mathf::DeltaAngle(yaw, poseYaw) * b);
    pitch = posePitch;
    bank = poseBank;
    speed = poseSpeed;
    elapsed = poseElapsed;
}

glm::vec3 FlightRun::Forward() const { return HeadingVector(yaw, pitch); }

glm::vec3 FlightRun::Velocity() const { return Forward() * speed; }

int FlightRun::AltitudeMeters(float height) {
    const float meters = height * MetersPerUnit; // rounded in single precision, as shown
    return Mathf::RoundToEven(meters);
}

float FlightRun::Steer(float v, int sensitivity) {
    v = Mathf::Clamp(v, -1.0f, 1.0f);
    const float s = static_cast<float>(Mathf::Clamp(sensitivity, 0, 4));
    return v * (1.0f + (1.0f - std::fabs(v)) * (s * 0.2f - 0.4f));
}

} // namespace Mavowing::Flight
