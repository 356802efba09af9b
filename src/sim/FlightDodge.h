#pragma once
// One pilot's evasive tricks: which trick runs, the per-trick cooldowns, the perfect-dodge reward
// with its slow motion and speed bonus, and the double-flick detector of the trick stick.
// Pure rules on the match clock; the flight model reads the running trick to shape the motion.

#include <array>

namespace Mavowing::Flight {

// The evasive tricks (plain integers; None means no trick).
enum class Trick : int { None = 0, Roll = 1, Reverse = 2, Dive = 3, Brake = 4, Fold = 5 };

class FlightDodge {
public:
    static constexpr int Tricks = 6; // entries of the per-trick tables, None included

    // Seconds each trick runs, indexed by Trick (None is 0).
    static constexpr std::array<float, Tricks> Duration = {0.0f, 0.66f, 1.48f, 0.94f, 0.76f, 1.8f};
    // Cooldown of each trick in seconds, counted from the trick's start, indexed by Trick.
    static constexpr std::array<float, Tricks> Wait = {0.0f, 5.0f, 8.0f, 5.0f, 6.0f, 12.0f};

    static constexpr float RewardWindow = 0.4f; // s after a trick's start in which a dodge counts
    static constexpr float SlowMotion = 0.3f;   // s of real time slowed after a perfect dodge
    static constexpr float SlowFactor = 0.36f;  // game speed during the slow motion
    static constexpr float BonusTime = 1.28f;   // s of speed bonus after a perfect dodge
    static constexpr float NoPerfect = -10.0f;  // PerfectAt when no perfect dodge was made

    std::array<float, Tricks> ready{}; // per trick, match time (s) from which it may start again
    Trick Active = Trick::None;        // the running trick, None when idle
    float Start = 0.0f;                // match time (s) the running trick began
    int Side = 1;                      // -1 or +1: the side of a roll
    float Heading = 0.0f;              // yaw (degrees) when the running trick began
    bool Awarded = false;              // the running trick already earned a perfect dodge
    float BonusEnd = 0.0f;             // match time (s) the speed bonus ends
    float PerfectAt = NoPerfect;       // match time (s) of the last perfect dodge
    float SlowLeft = 0.0f;             // seconds of slow motion left, >= 0
    int lastDir = 0;                   // last flick: 0 none, -1 left, +1 right, -2 up, +2 down
    float flickAt = 0.0f;              // control-clock time (s) of the last flick
    bool held = false;                 // the stick is still out from the last flick

    // True for Roll..Fold: a trick that can run.
    static bool IsTrick(Trick move) {
        const int i = static_cast<int>(move);
        return i > 0 && i < Tricks;
    }
    static float DurationOf(Trick move) { return IsTrick(move) ? Duration[static_cast<int>(move)] : 0.0f; }
    static float WaitOf(Trick move) { return IsTrick(move) ? Wait[static_cast<int>(move)] : 0.0f; }

    // How far through the running trick we are at `now`: 0 when idle, else 0..1.
    float Phase(float now) const;
    // Ends the running trick once its phase reaches 1.
    void Tick(float now);
    // Starts `move` at `now` with heading `yaw`; side < 0 rolls left, else right. False when no
    // trick is given, another trick still runs, or the trick is cooling down.
    bool Begin(Trick move, float now, float yaw, int side);
    // Cooldown left on `move` at `now`, in seconds (0 when ready).
    float Left(Trick move, float now) const;
    // How far the glider is folded at `now`, 0..1 (only during a Fold).
    float Fold(float now) const;
    // Grants a perfect dodge for the running trick: once per trick, within 0.4 s of its start.
    bool Reward(float now);
    // The game step for a real frame step dt: slowed to 36 % while slow motion lasts.
    float GameStep(float dt);
    // The double-flick detector. (x, y) is the stick, y positive downwards, each in [-1, 1];
    // `clock` is the unslowed control clock. Returns the direction of a completed double flick
    // (-1 left, +1 right, -2 up, +2 down) or 0.
    int Flick(float x, float y, float clock);
    // Clears the running trick, the gesture, slow motion and the bonus; a new match also clears
    // every cooldown.
    void Reset(bool newMatch);
    // Forgets the flick gesture in progress.
    void ClearGesture();
};

} // namespace Mavowing::Flight
