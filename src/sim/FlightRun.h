#pragma once
// One pilot's flight: where the glider is, where it points and how fast it goes.
//
// The model is kinematic: no lift, drag or gravity. Bank follows the turn input, yaw follows bank,
// pitch follows the climb input within the room left below the ceiling or above the ground, and
// speed moves at a fixed rate toward a target speed. The running trick (FlightDodge) shapes the
// motion. Every pilot of a match owns one; the room service flies the same model.

#include <glm/vec3.hpp>

namespace Mavowing::Flight {

class FlightDodge;

class FlightRun {
public:
    // A flight's phase (plain integers).
    enum Phase : int {
        Ready = 0,    // not flying: the hangar, or a pilot not yet launched
        Flying = 1,   // in the air and timed
        Finished = 2, // the match is done; still moves when stepped, but the clock stops
    };

    static constexpr float MetersPerUnit = 10.0f;    // one world unit is shown as 10 m
    static constexpr float Cruise = 27.777777f;      // cruise target speed, units/s
    static constexpr float Boost = 40.8f;            // boost target speed, units/s
    static constexpr float OrdinaryCeiling = 300.0f; // world height of the ordinary match's ceiling
    static constexpr float StartX = 2.508892f;       // where a reset flight starts, world units
    static constexpr float StartY = 44.0f;
    static constexpr float StartZ = -640.0f;
    static glm::vec3 Start() { return {StartX, StartY, StartZ}; }

    static constexpr float LaunchSpeed = 20.0f;    // units/s right after a launch
    static constexpr float MaxBank = 42.0f;        // degrees of bank at full turn
    static constexpr float MaxPitch = 27.0f;       // degrees of pitch at full climb or dive
    static constexpr float Response = 3.6f;        // 1/s: easing rate of bank and pitch
    static constexpr float YawPerBank = 0.99f;     // degrees of yaw per second per degree of bank
    static constexpr float GroundClearance = 2.2f; // units the glider keeps above the ground
    static constexpr float LowestFlight = 3.0f;    // world height the glider never sinks below
    static constexpr float OpenCeiling = 400.0f;   // survival: ceiling this far above the ground
    static constexpr float ArenaRadius = 2320.0f;  // beyond this an outward glider turns back
    static constexpr float SnapDistance = 40.0f;   // a received pose farther than this is taken at once

    FlightRun() { Reset(false); }

    // Back to Start, level and still. Launching makes the flight Flying at LaunchSpeed; otherwise
    // it waits Ready with speed 0.
    void Reset(bool launch);

    // One flight step of dt seconds. turn and climb are in [-1, 1] (positive turns right and
    // climbs); boost is held and allowed; power scales the target speed (1 - 0.0025 x damage);
    // dodge is the pilot's trick state or null; now is the match clock; ordinaryMatch picks the
    // fixed ceiling of the ordinary match over the survival match's open one. Does nothing for
    // dt <= 0 or a Ready flight. Allocates nothing and asks the terrain exactly twice.
    void Move(float dt, float turn, float climb, bool boost, float power, const FlightDodge* dodge,
              float now, bool ordinaryMatch);

    // The match is over for this flight.
    void EndMatch() { state = Finished; }

    // Blends toward a pose received from the room service. A pose more than SnapDistance away is
    // taken at once; a nearer one is blended by clamp01(blend). Airborne poses are lifted clear
    // of the ground. Pitch, bank, speed and elapsed time take the received values.
    void SyncPose(bool airborne, glm::vec3 pose, float poseYaw, float posePitch, float poseBank,
                  float poseSpeed, float blend, float poseElapsed);

    // The velocity: the heading's unit vector (Euler angles -Pitch, Yaw, 0 applied to +z) times
    // Speed, in units per second.
    glm::vec3 Velocity() const;
    // The heading's unit vector (cos P sin Y, sin P, cos P cos Y).
    glm::vec3 Forward() const;

    // Accessors.
    glm::vec3 Position() const { return position; }
    float Yaw() const { return yaw; }
    float Pitch() const { return pitch; }
    float Bank() const { return bank; }
    float Speed() const { return speed; }
    float Elapsed() const { return elapsed; }
    Phase State() const { return state; }

    // Direct pose changes, for spawning, landing and parking at a pit.
    void SetPosition(glm::vec3 p) { position = p; }
    void SetYaw(float degrees);
    void SetPitch(float degrees) { pitch = degrees; }
    void SetBank(float degrees) { bank = degrees; }
    void SetSpeed(float unitsPerSecond) { speed = unitsPerSecond; }

    // Display helpers.
    // World height in metres, rounded to the nearest whole number with halves to the even
    // neighbour (4.25 -> 42, 4.35 -> 44, the products taken in single precision).
    static int AltitudeMeters(float height);
    // Speed shown on the HUD in km/h (units/s x 36).
    static float SpeedKmh(float unitsPerSecond) { return unitsPerSecond * 36.0f; }
    // The touch stick's response curve v x (1 + (1 - |v|) x (0.2 s - 0.4)) for the control
    // sensitivity level s in 0..4 (2 is linear; lower softens small deflections, higher sharpens
    // them). Full deflection always gives +-1. v is clamped to [-1, 1] and s to 0..4.
    static float Steer(float v, int sensitivity);

private:
    glm::vec3 position{StartX, StartY, StartZ}; // world position, units; y up
    float yaw = 0.0f;                           // heading, degrees in [0, 360]; 0 is +z, 90 is +x
    float pitch = 0.0f;                         // degrees, positive nose up
    float bank = 0.0f;                          // degrees; follows -42 x turn (right turn banks negative)
    float speed = 0.0f;                         // units per second along the heading
    float elapsed = 0.0f;                       // seconds flown while Flying
    Phase state = Ready;                        // Ready, Flying or Finished
};

} // namespace Mavowing::Flight
