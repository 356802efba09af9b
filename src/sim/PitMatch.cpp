#include "sim/PitMatch.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "sim/Mathf.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {

namespace {

constexpr float LaneOffsetX = 6.0f;      // units left (lane 0) or right (lane 1) of the port centre
constexpr float LaneOffsetY = 1.33f;     // units the pad sits above the port position
constexpr float LaneOffsetZ = -6.0f;     // units behind the port position, away from the valley
constexpr float CrowdedLift = 16.0f;     // units above the port a spawn starts when both lanes are taken
constexpr float ApproachArc = 12.0f;     // units the approach arcs above the straight line
constexpr float ApproachFloor = 2.4f;    // units an approaching glider keeps above the ground
constexpr float SpawnReact = 3.0f;       // s after a spawn before a rival reacts to threats
constexpr float SpawnThink = 3.5f;       // s after a spawn before a rival picks a target
constexpr float ThinkStagger = 0.16f;    // s added per seat so rivals do not all think together
constexpr float LaunchThink = 3.0f;      // s after a launch before a rival picks a target
constexpr float ContactFold = 1.1f;      // units the contact range shrinks per unit of fold
constexpr float ContactBase = 8.0f;      // collision damage at standstill
constexpr float ContactPerSpeed = 0.12f; // collision damage per unit/s of combined speed
constexpr float ShieldHalfFactor = 0.5f; // damage factor in the second half of a pit shield
constexpr int SurvivalShieldMin = 3;     // survival shields need at least this many pilots alive

bool ValidPort(int port) { return port >= 0 && port < PitMatch::Seats; }

float DistanceSquared(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

// ---- Pilot ----------------------------------------------------------------------------------

glm::vec3 PitMatch::Pilot::Pos() const { return flight.Position(); }

float PitMatch::Pilot::Factor(float now) const {
    switch (state) {
    case Air: return now >= until ? 1.0f : 0.0f;
    case Approach: return 1.0f;
    case Parked:
        if (!covered) return 1.0f;
        if (now - entered < ShieldFull) return 0.0f;
        if (now - entered < ShieldHalf) return ShieldHalfFactor;
        return 1.0f;
    case Down:
    default: return 0.0f;
    }
}

bool PitMatch::Pilot::Vulnerable(float now) const { return Factor(now) > 0.0f && now >= rollUntil; }

// ---- Port geometry --------------------------------------------------------------------------

float PitMatch::Bearing(int port) { return static_cast<float>(port) * 45.0f + 22.5f; }

namespace {

// Port and pad positions, worked out once: the approach asks for a pad every tick.
struct PortTable {
    std::array<glm::vec3, PitMatch::Seats> port;   // port positions, world units
    std::array<glm::vec3, PitMatch::Seats * 2> pad; // pad of lane l at port i at [2 i + l]
};

PortTable BuildPorts() {
    PortTable t{};
    for (int i = 0; i < PitMatch::Seats; ++i) {
        // Taken through double so the table is the same bit for bit whatever the compiler folds.
        const double b = static_cast<double>(PitMatch::Bearing(i)) * (3.14159265358979323846 / 180.0);
        const float s = static_cast<float>(std::sin(b));
        const float c = static_cast<float>(std::cos(b));
        t.port[i] = {static_cast<float>(-static_cast<double>(PitMatch::PortRadius) * std::sin(b)),
                     148.0f + 6.0f * static_cast<float>(i % 3),
                     static_cast<float>(-static_cast<double>(PitMatch::PortRadius) * std::cos(b))};
        for (int lane = 0; lane < 2; ++lane) {
            const float ox = lane == 1 ? LaneOffsetX : -LaneOffsetX;
            const float oz = LaneOffsetZ;
            // The lane offset turned by the port's bearing about the vertical axis (yaw b maps +z
            // onto the heading (sin b, 0, cos b) and +x onto its right side).
            const glm::vec3 offset{ox * c + oz * s, LaneOffsetY, -ox * s + oz * c};
            t.pad[2 * i + lane] = t.port[i] + offset;
        }
    }
    return t;
}

const PortTable& Ports() {
    static const PortTable table = BuildPorts();
    return table;
}

// Port and lane numbers are checked where they come in from outside (room records, replays);
// inside the rules a bad one is a programming error, caught here by the debug build.
int PortIndex(int port) {
    assert(port >= 0 && port < PitMatch::Seats && "port number outside 0..7");
    return port;
}
int LaneIndex(int lane) {
    assert((lane == 0 || lane == 1) && "lane number other than 0 or 1");
    return lane == 1 ? 1 : 0;
}

} // namespace

glm::vec3 PitMatch::PortPosition(int port) { return Ports().port[PortIndex(port)]; }

glm::vec3 PitMatch::Pad(int port, int lane) { return Ports().pad[2 * PortIndex(port) + LaneIndex(lane)]; }

// ---- Refill curve ---------------------------------------------------------------------------

float PitMatch::FillTime(int amount) {
    const float n = static_cast<float>(amount);
    if (amount < 20) return n * 0.25f;
    if (amount < 160) return 5.0f + (n - 20.0f) / 10.0f;
    if (amount < 180) return 19.0f + (n - 160.0f) * 0.25f;
    return 24.0f + (n - 180.0f) * 0.5f;
}

int PitMatch::Refill(int amount, float seconds) {
    const float t = std::max(seconds, 0.0f) + FillTime(amount);
    float filled;
    if (t < 5.0f) filled = 4.0f * t;
    else if (t < 19.0f) filled = 20.0f + 10.0f * (t - 5.0f);
    else if (t < 24.0f) filled = 160.0f + 4.0f * (t - 19.0f);
    else filled = 180.0f + 2.0f * (t - 24.0f);
    const int shots = static_cast<int>(std::floor(filled + 0.0001f));
    return Mathf::Clamp(shots, 0, MaxAmmo);
}

// ---- Ranking and display --------------------------------------------------------------------

int PitMatch::EndingCountdown(float time) {
    const float r = Duration - time;
    if (r > 0.0f && r <= EndCountdownWindow) return static_cast<int>(std::ceil(r));
    return 0;
}

int PitMatch::Compare(const Pilot& a, const Pilot& b) {
    if (a.kills != b.kills) return a.kills > b.kills ? -1 : 1;
    if (a.deaths != b.deaths) return a.deaths < b.deaths ? -1 : 1;
    // Accuracy hits / shots compared by cross-multiplying, so no division and no rounding.
    const int64_t left = static_cast<int64_t>(a.hits) * std::max(b.shots, 1);
    const int64_t right = static_cast<int64_t>(b.hits) * std::max(a.shots, 1);
    if (left != right) return left > right ? -1 : 1;
    return 0;
}

int PitMatch::Place(const Pilot& p) const {
    int place = 1;
    for (int i = 0; i < Count; ++i)
        if (Compare(pilots[i], p) < 0) ++place;
    return place;
}

// ---- Match lifecycle ------------------------------------------------------------------------

PitMatch::PitMatch() {
    for (int i = 0; i < Seats; ++i) {
        pilots[i].id = i;
        pilots[i].port = i;
        ports[i] = PortPosition(i);
    }
}

void PitMatch::Reset(bool survival, int seats) {
    Survival = survival;
    Time = 0.0f;
    LastElimination = 0.0f;
    Done = false;
    seats = std::min(seats, Seats);
    Count = !survival ? Seats : (seats < 3 ? 2 : seats);
    for (Pilot& p : pilots) p.state = Down;
    for (int i = 0; i < Seats; ++i) {
        Pilot& p = pilots[i];
        p.id = i;
        p.life = 0;
        p.kills = 0;
        p.deaths = 0;
        p.shots = 0;
        p.hits = 0;
        p.evasion.Reset(true);
        if (i < Count) Spawn(p);
    }
}

void PitMatch::Spawn(Pilot& p) {
    p.life += 1;
    p.evasion.Reset(false);
    p.ammo = MaxAmmo;
    p.state = Air;
    p.pursuitStart = 0.0f;
    p.avoidUntil = 0.0f;
    p.port = p.id;
    p.lane = 0;
    p.lastPursued = -1;
    p.damage = 0.0f;
    p.reactAt = Time + SpawnReact;
    p.covered = false;
    p.rollUntil = 0.0f;
    p.fold = 0.0f;
    p.until = Time + Protection;
    p.lastHit = -100.0f;
    p.entered = Time;
    p.nextShield = Time;
    p.think = Time + SpawnThink + ThinkStagger * static_cast<float>(p.id);
    p.rival = -1;
    p.bump = 0.0f;
    p.fire = Time;

    // The pilot is already in the air here, so its own old lane does not hold the pad.
    const int free = FreeLane(p.port);
    p.flight.Reset(true);
    if (free >= 0) {
        p.lane = free;
        p.flight.SetPosition(Pad(p.port, free));
    } else {
        p.flight.SetPosition(ports[p.port] + glm::vec3(0.0f, CrowdedLift, 0.0f));
    }
    p.flight.SetPitch(0.0f);
    p.flight.SetSpeed(FlightRun::LaunchSpeed);
    p.flight.SetYaw(Bearing(p.port));

    const float a = 2.0f * static_cast<float>(p.id); // radians
    p.goal = {44.0f * std::sin(a), 162.0f + 3.0f * static_cast<float>(p.id % 3), 44.0f * std::cos(a)};
}

void PitMatch::Tick(float dt) {
    if (!(dt > 0.0f) || Done) return;
    if (Survival) {
        Time += dt;
    } else {
        // Stop exactly at the end, whatever the step; the step that reaches the end (also one
        // whose sum only rounds up to it) updates no pilot.
        Time += std::min(dt, Duration - Time);
        if (Time >= Duration) {
            Time = Duration;
            Done = true;
            return;
        }
    }

    // Hits do not happen inside Tick, so the number alive is fixed for this step.
    const bool lastStand = Survival && Alive() < SurvivalShieldMin;
    for (int i = 0; i < Count; ++i) {
        Pilot& p = pilots[i];
        if (lastStand) p.covered = false;
        switch (p.state) {
        case Approach: {
            const float a = Mathf::Clamp01((Time - p.entered) / ApproachTime);
            const float s = a * a * (3.0f - 2.0f * a);
            const glm::vec3 target = Pad(p.port, p.lane);
            const float x = p.approach.x + (target.x - p.approach.x) * s;
            const float z = p.approach.z + (target.z - p.approach.z) * s;
            const float arc = p.approach.y + (target.y - p.approach.y) * s +
                              ApproachArc * std::sin(Mathf::Pi * a);
            const float y = std::max(arc, Valley::Height(x, z) + ApproachFloor);
            p.flight.SetPosition({x, y, z});
            p.flight.SetSpeed(0.0f);
            p.flight.SetPitch(0.0f);
            p.flight.SetBank(0.0f);
            p.flight.SetYaw(p.angle + Mathf::DeltaAngle(p.angle, Bearing(p.port)) * a);
            if (a >= 1.0f) {
                p.state = Parked;
                p.preload = p.ammo;
                p.entered = Time;
                p.covered = Time >= p.nextShield && !lastStand;
            }
            break;
        }
        case Parked:
            p.damage = std::max(0.0f, p.damage - RepairRate * dt);
            p.ammo = Refill(p.preload, Time - p.entered);
            break;
        case Down:
            if (!Survival && Time - p.entered >= RespawnDelay) Spawn(p);
            break;
        case Air:
        default: break;
        }
    }

    Done = Survival ? Alive() < 2 : Time >= Duration;
}

// ---- Combat ---------------------------------------------------------------------------------

bool PitMatch::Shoot(Pilot& p) {
    if (Done || p.state != Air || p.ammo <= 0 || p.fire > Time) return false;
    p.ammo -= 1;
    p.shots += 1;
    p.until = Time; // firing ends the spawn or launch protection
    p.fire = Time + ShotInterval;
    return true;
}

bool PitMatch::Hit(Pilot& victim, Pilot* source, float amount) {
    if (!(amount > 0.0f) || Done) return false;
    const float f = victim.Factor(Time);
    if (f <= 0.0f || Time < victim.rollUntil) return false;
    victim.damage = std::min(Limit, victim.damage + f * amount);
    victim.lastHit = Time;
    if (victim.damage >= Limit) {
        LastElimination = Time;
        victim.state = Down;
        victim.deaths += 1;
        victim.entered = Time;
        if (source != nullptr && source != &victim) source->kills += 1;
    }
    return true;
}

bool PitMatch::PaintHit(Pilot& victim, Pilot* source) {
    if (!Hit(victim, source, PaintDamage)) return false;
    if (source != nullptr) source->hits += 1;
    return true;
}

void PitMatch::Contact(Pilot& a, Pilot& b) {
    // A glider cannot collide with itself.
    if (Done || &a == &b) return;
    if (!a.Vulnerable(Time) || !b.Vulnerable(Time)) return;
    if (Time < a.bump || Time < b.bump) return;
    const float reach = ContactRange - ContactFold * (a.fold + b.fold);
    if (reach < 0.0f || DistanceSquared(a.Pos(), b.Pos()) > reach * reach) return;
    a.bump = Time + BumpGuard;
    b.bump = Time + BumpGuard;
    const float amount = ContactBase + ContactPerSpeed * (a.flight.Speed() + b.flight.Speed());
    Hit(a, &b, amount);
    Hit(b, &a, amount);
}

// ---- Pits -----------------------------------------------------------------------------------

int PitMatch::FreeLane(int port) const {
    if (!ValidPort(port)) return -1;
    bool lane0 = false;
    bool lane1 = false;
    for (const Pilot& p : pilots) {
        if (!p.Ground() || p.port != port) continue;
        if (p.lane == 0) lane0 = true;
        else lane1 = true;
    }
    if (!lane0) return 0;
    if (!lane1) return 1;
    return -1;
}

bool PitMatch::CanLand(const Pilot& p, int port) const {
    if (Done || !ValidPort(port) || p.state != Air) return false;
    if (FreeLane(port) < 0) return false;
    if (DistanceSquared(p.Pos(), ports[port]) >= LandRange * LandRange) return false;
    return p.ammo < MaxAmmo || p.damage > 0.0f;
}

bool PitMatch::Land(Pilot& p, int port) {
    if (!CanLand(p, port)) return false;
    p.evasion.Reset(false);
    p.rollUntil = 0.0f;
    p.fold = 0.0f;
    p.port = port;
    p.lane = FreeLane(port);
    p.state = Approach;
    p.entered = Time;
    p.approach = p.Pos();
    p.until = 0.0f;
    p.angle = p.flight.Yaw();
    return true;
}

bool PitMatch::Launch(Pilot& p) {
    if (Done || p.state != Parked) return false;
    p.state = Air;
    if (p.covered) {
        p.until = Time + Protection;
        p.nextShield = Time + Cooldown;
    } else {
        p.until = Time;
    }
    p.covered = false;
    p.entered = Time;
    p.flight.SetPitch(0.0f);
    p.flight.SetSpeed(FlightRun::LaunchSpeed);
    p.flight.SetYaw(Bearing(p.port));
    p.goal = {0.0f, 163.0f, 0.0f};
    p.rival = -1;
    p.think = Time + LaunchThink;
    return true;
}

int PitMatch::Nearest(const Pilot& p, bool open) const {
    int best = -1;
    float bestDistance = 0.0f;
    const glm::vec3 at = p.Pos();
    for (int i = 0; i < Seats; ++i) {
        if (open && FreeLane(i) < 0) continue;
        const float d = DistanceSquared(at, ports[i]);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// ---- Counting and clock ---------------------------------------------------------------------

int PitMatch::Alive() const {
    int alive = 0;
    for (int i = 0; i < Count; ++i)
        if (pilots[i].Alive()) ++alive;
    return alive;
}

void PitMatch::SyncClock(float t) {
    if (Survival) Time = t;
}

} // namespace Mavowing::Flight
