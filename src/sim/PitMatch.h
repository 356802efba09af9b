#pragma once
// The rules of a match: eight pilots, the eight pit ports on the mountain tops, the match clock,
// damage and shoot-downs, landing, parking, repair and refill at a pit, respawns, collisions
// between gliders and the ranking. Pure game logic without drawing; the game and the room service
// step the same rules.
//
// The port geometry is static so the valley can raise a summit under each port without a match.

#include <array>

#include <glm/vec3.hpp>

#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"

namespace Mavowing::Flight {

class PitMatch {
public:
    static constexpr int Seats = 8;                 // pilots in the array, and pit ports
    static constexpr float Duration = 300.0f;       // s, length of the ordinary match
    static constexpr float Limit = 60.0f;           // damage at which a glider is shot down
    static constexpr float RespawnDelay = 6.0f;     // s a shot-down pilot stays down (ordinary)
    static constexpr float Cooldown = 30.0f;        // s after a shielded launch before the next shield
    static constexpr float ApproachTime = 2.4f;     // s of the landing approach
    static constexpr float EndCountdownWindow = 10.0f; // last seconds of the ordinary match counted down

    static constexpr int MaxAmmo = 200;             // paint shots a full pilot carries
    static constexpr float Protection = 3.0f;       // s of protection after a spawn or shielded launch
    static constexpr float ShotInterval = 0.18f;    // s between two shots
    static constexpr float PaintDamage = 6.0f;      // damage of one paint hit
    static constexpr float RepairRate = 2.5f;       // damage repaired per second when parked
    static constexpr float ShieldFull = 10.0f;      // s a pit shield blocks all damage
    static constexpr float ShieldHalf = 20.0f;      // s after parking until a pit shield ends halving
    static constexpr float PortRadius = 310.0f;     // units from the world origin to each port
    static constexpr float LandRange = 125.0f;      // units within which a pilot may land at a port
    static constexpr float ContactRange = 5.0f;     // units between two unfolded gliders that touch
    static constexpr float BumpGuard = 1.0f;        // s without collision damage after a collision

    // A pilot's state (plain integers).
    enum Mode : int {
        Air = 0,      // flying
        Approach = 1, // landing approach to a pad
        Parked = 2,   // on a pad: repairing and refilling
        Down = 3,     // shot down, or not taking part
    };

    class Pilot {
    public:
        FlightRun flight;              // the pilot's flight
        int shots = 0;                 // paint shots fired this match
        int hits = 0;                  // paint hits scored this match
        FlightDodge evasion;           // the pilot's trick state (rivals; the local one is only reset)
        float reactAt = 0.0f;          // rivals: earliest match time (s) of the next threat reaction
        float pursuitStart = 0.0f;     // rivals: match time (s) the current pursuit began
        float avoidUntil = 0.0f;       // rivals: until when (s) lastPursued is not chosen again
        int lastPursued = -1;          // rivals: the pilot given up on, -1 none
        int id = 0;                    // seat index 0..7
        int port = 0;                  // the pilot's pit port 0..7
        int lane = 0;                  // lane used at the port, 0 or 1
        int kills = 0;                 // shoot-downs credited
        int deaths = 0;                // times shot down
        int ammo = 0;                  // paint shots left, 0..200
        int preload = 0;               // ammo when parking began (base of the refill)
        int rival = -1;                // rivals: the pilot pursued, -1 none
        int life = 0;                  // spawn count; changes each time the pilot spawns
        float damage = 0.0f;           // 0..60
        float entered = 0.0f;          // match time (s) the current state began
        float until = 0.0f;            // protected in the air before this match time (s)
        float nextShield = 0.0f;       // earliest match time (s) a pit shield is granted again
        float fire = 0.0f;             // earliest match time (s) of the next shot
        float think = 0.0f;            // rivals: match time (s) of the next target choice
        float bump = 0.0f;             // no collision damage before this match time (s)
        float lastHit = -100.0f;       // match time (s) of the last damage taken
        bool covered = false;          // parked under a pit shield
        float rollUntil = 0.0f;        // hits are ignored before this match time (s)
        float fold = 0.0f;             // how far the glider is folded, 0..1
        glm::vec3 approach{0.0f};      // where the landing approach began, world units
        glm::vec3 goal{0.0f};          // rivals: the point steered to, world units
        float angle = 0.0f;            // yaw (degrees) when the landing approach began
        Mode state = Mode::Down;       // the pilot's state

        bool Alive() const { return state != Mode::Down; }
        bool CanFly() const { return state == Mode::Air; }
        bool Ground() const { return state == Mode::Approach || state == Mode::Parked; }
        glm::vec3 Pos() const;

        // How much of a hit's damage the pilot takes at match time `now`, 0..1.
        float Factor(float now) const;
        // Takes damage now: a factor above 0 and outside a trick's evasion window.
        bool Vulnerable(float now) const;
    };

    std::array<Pilot, Seats> pilots;    // element i has id i; element 0 is the local pilot
    std::array<glm::vec3, Seats> ports; // pit port positions, world units
    int Count = Seats;                  // pilots taking part: the first Count of `pilots`, 2..8
    bool Survival = false;              // a survival match (no respawns, no end of the clock)
    float Time = 0.0f;                  // match clock in seconds
    float LastElimination = 0.0f;       // match time (s) of the last shoot-down
    bool Done = false;                  // the match is over

    PitMatch();

    // Port geometry, available without a match. Ports are 0..7 and lanes 0 or 1; callers check
    // numbers that come from outside (the debug build asserts on a bad one).
    // Bearing of port i in degrees: a glider at the port facing it looks at the valley centre.
    static float Bearing(int port);
    // Position of port i: 310 units from the origin opposite its bearing, 148/154/160 high.
    static glm::vec3 PortPosition(int port);
    // The pad of a landing lane (0 or 1) at a port.
    static glm::vec3 Pad(int port, int lane);

    // The refill curve: seconds to fill from 0 to n shots, and the ammo after `seconds` parked
    // with n shots on arrival.
    static float FillTime(int amount);
    static int Refill(int amount, float seconds);

    // The number to show in the last seconds of the ordinary match (10 down to 1), else 0.
    static int EndingCountdown(float time);
    // Orders pilots best first: negative when a ranks before b, positive after, 0 equal.
    static int Compare(const Pilot& a, const Pilot& b);

    // Starts a match: ordinary (eight pilots, 300 s) or survival with `seats` pilots.
    void Reset(bool survival, int seats);
    // Puts p into the air at its own port.
    void Spawn(Pilot& p);
    // Advances the match clock and the pilots' pit and respawn states.
    void Tick(float dt);
    // Spends one shot if allowed.
    bool Shoot(Pilot& p);
    // Damages `victim` by `amount` scaled by its factor; `source` (may be null) gets the kill.
    bool Hit(Pilot& victim, Pilot* source, float amount);
    // One paint hit of `source` on `victim`.
    bool PaintHit(Pilot& victim, Pilot* source);
    // Collision test and damage between two gliders.
    void Contact(Pilot& a, Pilot& b);
    // Pit use.
    bool CanLand(const Pilot& p, int port) const;
    bool Land(Pilot& p, int port);
    bool Launch(Pilot& p);
    // The nearest port to p (only ports with a free lane when `open`), or -1.
    int Nearest(const Pilot& p, bool open) const;
    // A free lane at the port (0 first, then 1), or -1.
    int FreeLane(int port) const;
    // Pilots among the first Count that are not down.
    int Alive() const;
    // 1 + the number of taking-part pilots that rank strictly better than p.
    int Place(const Pilot& p) const;
    // Survival match: follow the server's clock. Otherwise nothing.
    void SyncClock(float t);
};

} // namespace Mavowing::Flight
