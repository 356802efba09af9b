/*
 * Runs one match in fixed ticks. Offered moves wait in a per-seat control slot until a tick takes
 * them; the tick then flies each glider, settles contacts and pellets, prunes old events, decides
 * whether the match is over and rebuilds the frame that WriteFrame serialises. Callers name server
 * seats while the internals work on pilot indexes, with seats as the map between them. Start or a
 * successful Restore must come before the first tick. A snapshot holds the pilots and the match's
 * clock and outcome, but not controls or pellets.
 */
#include "server/Match.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "sim/FlightDodge.h"
#include "sim/Mathf.h"
#include "sim/RivalRules.h"
#include "sim/RoomMap.h"

namespace Mavowing::Rooms {

using Flight::PitMatch;
using Flight::RoomMove;
using Flight::Trick;
namespace Mathf = Flight::Mathf;

namespace {

// The position in names is the enum value, so the list must follow the order of Trick. An empty or
// unknown name gives None, which Fly ignores.
Trick TrickNamed(const std::string& name) {
    static const char* const names[] = {"", "Roll", "Reverse", "Dive", "Brake", "Fold"};
    for (int i = 1; i < Flight::FlightDodge::Tricks; ++i)
        if (name == names[i]) return static_cast<Trick>(i);
    return Trick::None;
}

// Comparisons with NaN are false, so a clamp alone cannot be relied on to remove it; a non-finite
// stick value becomes neutral instead.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

void Match::Start(const std::vector<int>& seatList, float limit, const std::vector<bool>& computers, uint64_t seed) {
    // Seats beyond the pilot array's size are dropped, so every index into seats is also valid for
    // pilots and controls.
    seats.assign(seatList.begin(), seatList.begin() + std::min<std::size_t>(seatList.size(), PitMatch::Seats));
    computer.fill(false);
    lockSince.fill(-1.0f);
    for (std::size_t i = 0; i < seats.size() && i < computers.size(); ++i) computer[i] = computers[i];
    random.Seed(seed);
    match.Reset(true, static_cast<int>(seats.size()));
    // This also sets lastN back to 0, so the first move a seat offers must have n of at least 1 to
    // be accepted.
    controls.fill(Control{});
    pellets.fill(Pellet{});
    pelletCursor = 0;
    events.clear();
    nextEvent = 0;
    timeLimit = limit;
    over = false;
    champion = -1;
    // A room of one (the others left during the countdown) still starts a match of two: the empty
    // place is out of it from the first tick.
    for (int i = static_cast<int>(seats.size()); i < match.Count; ++i) {
        match.pilots[i].state = PitMatch::Down;
        match.pilots[i].entered = 0.0f;
    }
    // Makes Frame and WriteFrame valid before the first tick.
    BuildFrame();
}

int Match::IndexOf(int seat) const {
    for (std::size_t i = 0; i < seats.size(); ++i)
        if (seats[i] == seat) return static_cast<int>(i);
    return -1;
}

bool Match::Alive(int seat) const {
    int i = IndexOf(seat);
    return i >= 0 && match.pilots[i].Alive();
}

// Keeps one waiting move per seat. If moves 5 and 7 arrive between two takings, 7 replaces 5, and
// a 6 arriving later is refused. A press that appears only in a replaced move is therefore never
// acted on.
bool Match::Offer(int seat, const RoomMove& move) {
    int i = IndexOf(seat);
    if (i < 0) return false;
    Control& c = controls[i];
    if (move.n <= c.lastN) return false; // an older move arriving late is never taken
    c.lastN = move.n;
    c.pending = move;
    c.hasPending = true;
    return true;
}

void Match::Release(int seat) {
    int i = IndexOf(seat);
    if (i < 0) return;
    Control& c = controls[i];
    // The waiting move is dropped as well, or the next tick could bring back the departed player's
    // controls. lastN stays, so late moves from before the release are still refused.
    c.hasPending = false;
    c.current = RoomMove{};
    c.current.n = c.lastN;
}

void Match::Retire(int seat) {
    int i = IndexOf(seat);
    if (i < 0) return;
    Release(seat);
    PitMatch::Pilot& p = match.pilots[i];
    // A pilot already down keeps its original elimination time. The match is not ended here; the
    // next Tick counts who is left.
    if (p.Alive()) {
        p.state = PitMatch::Down;
        p.entered = match.Time;
        match.LastElimination = match.Time;
    }
}

// Takes pilot indexes and stores seat numbers; a b outside the match is stored as -1, meaning no
// target. An event keeps its id in every frame that repeats it, so repeats can be told from new
// events.
void Match::Event(int a, int b, const char* type, float amount, bool contact) {
    Flight::RoomEvent e;
    e.id = nextEvent++;
    e.a = a >= 0 && a < SeatCount() ? seats[a] : 0;
    e.b = b >= 0 && b < SeatCount() ? seats[b] : -1;
    e.type = type;
    e.amount = amount;
    e.contact = contact;
    events.emplace_back(match.Time, std::move(e));
}

void Match::Paint(int i, int targetSeat) {
    const PitMatch::Pilot& p = match.pilots[i];
    int target = targetSeat >= 0 ? IndexOf(targetSeat) : -1;
    // Aiming at oneself, at a pilot who is out or at a seat not in the match counts as no target,
    // and the pellet goes straight ahead.
    if (target == i || (target >= 0 && !match.pilots[target].Alive())) target = -1;
    glm::vec3 direction = p.flight.Forward();
    if (target >= 0) {
        // Aim where the target will be when the pellet gets there.
        const PitMatch::Pilot& t = match.pilots[target];
        glm::vec3 to = t.Pos() - p.Pos();
        // The lead is the flight time over the present distance, a single estimate rather than an
        // exact intercept. For a target 100 units away it is 100 / 200 = 0.5 s, so one crossing at
        // 40 units per second is aimed at 20 units ahead.
        float lead = glm::length(to) / PelletSpeed;
        glm::vec3 aim = to + t.flight.Velocity() * lead;
        float length = glm::length(aim);
        direction = length > 0.00001f ? aim / length : glm::vec3(0.0f);
    }
    Event(i, target, "paint", 0.0f, false);
    // With no usable direction the paint event stands, but no pellet slot is used.
    if (glm::dot(direction, direction) < 0.01f) return;
    // The slots form a ring: the 65th pellet reuses the first slot, whether or not that pellet is
    // still flying.
    Pellet& pellet = pellets[pelletCursor];
    pelletCursor = (pelletCursor + 1) % static_cast<int>(pellets.size());
    pellet.position = p.Pos();
    pellet.velocity = direction * PelletSpeed;
    pellet.age = PelletLife;
    pellet.owner = i;
}

void Match::MovePellets() {
    for (Pellet& pellet : pellets) {
        if (pellet.age <= 0.0f) continue;
        const glm::vec3 from = pellet.position, step = pellet.velocity * Step;
        pellet.position += step;
        pellet.age -= Step;
        const float stepLength2 = glm::dot(step, step);
        for (int j = 0; j < match.Count && j < SeatCount(); ++j) {
            PitMatch::Pilot& victim = match.pilots[j];
            if (j == pellet.owner || !victim.CanFly()) continue;
            // Closest approach of the pellet's path this tick to the glider.
            glm::vec3 r = victim.Pos() - from;
            // s is the fraction of the step at which the pellet is nearest. With a step of (6.67,
            // 0, 0) and r of (4, 2, 0), s is 26.7 / 44.4 = 0.6 and the miss is (0, 2, 0): 2 units,
            // within PelletReach. Clamping keeps the nearest point on this tick's segment.
            float s = stepLength2 > 0.0f ? Mathf::Clamp01(glm::dot(r, step) / stepLength2) : 0.0f;
            glm::vec3 miss = r - step * s;
            if (glm::dot(miss, miss) > PelletReach * PelletReach) continue;
            // The pellet is spent on reaching a glider even when PaintHit returns false. The first
            // match by pilot index takes it, not the nearest along the path.
            pellet.age = 0.0f;
            const float before = victim.damage;
            if (match.PaintHit(victim, &match.pilots[pellet.owner]))
                Event(pellet.owner, j, "hit", victim.damage - before, false);
            break;
        }
    }
}

void Match::Fly(int i, Control& c) {
    PitMatch::Pilot& p = match.pilots[i];
    // A negative takenAt lets the first move in at once. After that, ticks of 1/30 s give gaps of
    // 0.033 s and then 0.067 s, so a move is taken at most every second tick; the small tolerance
    // absorbs float rounding. Between takings, current stays in force.
    if (c.hasPending && (c.takenAt < 0.0f || match.Time - c.takenAt >= MoveInterval - 1e-4f)) {
        c.current = c.pending;
        c.hasPending = false;
        c.takenAt = match.Time;
    }
    const RoomMove& m = c.current;
    if (!p.Alive()) return;

    // Presses act once, on the move that first shows them.
    if (m.pit && !c.pitHeld) {
        if (p.state == PitMatch::Parked) {
            match.Launch(p);
        } else if (p.state == PitMatch::Air) {
            // A negative port means there is none to land at, and the press is still used up.
            int port = match.Nearest(p, true);
            if (port >= 0) match.Land(p, port);
        }
    }
    c.pitHeld = m.pit;
    // A trick starts when its name changes, so repeating one needs a move with another or an empty
    // name in between. trickHeld is updated even if Begin refuses, so holding the name does not
    // retry it.
    if (!m.trick.empty() && m.trick != c.trickHeld && p.CanFly()) {
        Trick t = TrickNamed(m.trick);
        if (t != Trick::None && p.evasion.Begin(t, match.Time, p.flight.Yaw(), m.side < 0 ? -1 : 1) &&
            t == Trick::Roll)
            p.rollUntil = match.Time + Flight::FlightDodge::DurationOf(Trick::Roll);
    }
    c.trickHeld = m.trick;

    p.evasion.Tick(match.Time);
    p.fold = p.evasion.Fold(match.Time);
    // Checked again because the pit press above may have changed the pilot's state in this same
    // tick.
    if (!p.CanFly()) return;
    const bool brake = p.evasion.Active == Trick::Brake;
    // Braking overrides every source of boost, including the player's own button.
    const bool boost = !brake && (m.boost || match.Time < p.evasion.BonusEnd || p.evasion.Active == Trick::Dive);
    // The damage factor falls by a quarter of a percent per point: 40 damage gives 0.9.
    p.flight.Move(Step, Mathf::Clamp(Finite(m.x), -1.0f, 1.0f), Mathf::Clamp(Finite(m.y), -1.0f, 1.0f), boost,
                  1.0f - 0.0025f * p.damage, &p.evasion, match.Time, false);
    // Fire is not a one-time press: while it is held, Shoot is asked each tick and decides whether
    // a pellet leaves.
    if (m.fire && match.Shoot(p)) Paint(i, m.target);
}

// The rules steer the pilot and return the pellet's velocity ready-made, so Paint's aiming is
// bypassed. The pellet shares the ring with the players' but takes its lifetime from RivalRules.
void Match::FlyComputer(int i) {
    PitMatch::Pilot& p = match.pilots[i];
    if (!p.Alive()) return;
    const Flight::RivalRules::Turn turn = Flight::RivalRules::Step(match, p, Step, random, -1, lockSince[i]);
    if (!turn.fired) return;
    Event(i, p.rival >= 0 && p.rival < SeatCount() ? p.rival : -1, "paint", 0.0f, false);
    Pellet& pellet = pellets[pelletCursor];
    pelletCursor = (pelletCursor + 1) % static_cast<int>(pellets.size());
    pellet.position = p.Pos();
    pellet.velocity = turn.velocity;
    pellet.age = Flight::RivalRules::PelletLife;
    pellet.owner = i;
}

void Match::Tick() {
    if (over) return;
    // The shared rules step first, so controls, contacts and pellets below all use the new match
    // time.
    match.Tick(Step);
    const int n = std::min(match.Count, SeatCount());
    for (int i = 0; i < n; ++i) {
        if (computer[i]) FlyComputer(i);
        else Fly(i, controls[i]);
    }
    // Visits each pair once. Contact may hurt either side, so damage is compared before and after,
    // and each victim gets its own event naming the other pilot as the source.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            PitMatch::Pilot &a = match.pilots[i], &b = match.pilots[j];
            const float da = a.damage, db = b.damage;
            match.Contact(a, b);
            if (a.damage > da) Event(j, i, "hit", a.damage - da, true);
            if (b.damage > db) Event(i, j, "hit", b.damage - db, true);
        }
    }
    MovePellets();
    // The oldest events are in front, so removal stops at the first one that is recent enough once
    // the count is within MaxFrameEvents.
    while (!events.empty() && (match.Time - events.front().first > EventWindow ||
                               static_cast<int>(events.size()) > MaxFrameEvents))
        events.erase(events.begin());
    if (match.Alive() < 2 || match.Time >= timeLimit) Finish();
    // Runs after Finish too, so the last frame shows the final state; later ticks return early and
    // leave it unchanged.
    BuildFrame();
}

void Match::Finish() {
    over = true;
    champion = -1;
    int best = -1;
    for (int i = 0; i < std::min(match.Count, SeatCount()); ++i) {
        const PitMatch::Pilot& p = match.pilots[i];
        if (!p.Alive()) continue;
        // A negative Compare ranks p ahead. On a tie the lower index stays, and with nobody alive
        // champion remains -1.
        if (best < 0 || PitMatch::Compare(p, match.pilots[best]) < 0) best = i;
    }
    // The last one flying wins; when time runs out with several in the air, the best record does.
    if (best >= 0) champion = seats[best];
    for (int i = 0; i < match.Count; ++i) match.pilots[i].flight.EndMatch();
}

// Converts the simulation's positions and angles to the room map's through RoomMap. Planes follow
// the order of seats, and pilots who are out stay listed with alive false.
void Match::BuildFrame() {
    frame.t = match.Time;
    frame.rules = 2;
    frame.planes.resize(seats.size());
    for (std::size_t i = 0; i < seats.size(); ++i) {
        const PitMatch::Pilot& p = match.pilots[i];
        Flight::RoomPlane& out = frame.planes[i];
        const glm::vec3 at = Flight::RoomMap::ToServer(p.Pos());
        out.seat = seats[i];
        out.ammo = p.ammo;
        out.pit = p.Ground() ? Flight::RoomMap::PitOfPort(p.port) : -1;
        out.kills = p.kills;
        out.x = at.x;
        out.y = at.y;
        out.z = at.z;
        out.yaw = Flight::RoomMap::YawToServer(p.flight.Yaw());
        out.pitch = Flight::RoomMap::PitchToServer(p.flight.Pitch());
        out.bank = Flight::RoomMap::BankToServer(p.flight.Bank());
        out.damage = p.damage;
        out.speed = p.flight.Speed();
        // Sent as seconds remaining, not as an end time: a roll until 12.5 at time 12.2 gives 0.3.
        out.roll = std::max(0.0f, p.rollUntil - match.Time);
        out.until = p.until;
        out.dock = p.state == PitMatch::Parked ? p.entered : 0.0f;
        out.nextShield = p.nextShield;
        out.alive = p.Alive();
        out.shield = p.covered;
        out.approach = p.state == PitMatch::Approach;
    }
    frame.events.clear();
    for (const auto& e : events) frame.events.push_back(e.second);
}

void Match::WriteFrame(std::string& out) const {
    out.clear();
    Flight::AppendFrame(out, frame);
    if (out.size() < FrameLimit) return;
    // Too many events for one frame: send the newest that fit.
    Flight::RoomFrame shorter = frame;
    // Drops the older half, rounded up, on each pass: 48 events become 24, 12, 6, 3, 1 and 0.
    // Rounding up lets the last one go, so the loop ends. The cuts are made on a copy, and frame
    // keeps its full list.
    while (out.size() >= FrameLimit && !shorter.events.empty()) {
        shorter.events.erase(shorter.events.begin(), shorter.events.begin() + (shorter.events.size() + 1) / 2);
        out.clear();
        Flight::AppendFrame(out, shorter);
    }
}

// ---- snapshots ---------------------------------------------------------------------------------

std::string Match::Snapshot() const {
    using nlohmann::json;
    // Recent events are left out, but nextEvent is saved so that ids continue after a restore
    // instead of starting over. A new field here needs its counterpart in RestoreFrom.
    json j;
    j["v"] = 1;
    j["time"] = match.Time;
    j["last"] = match.LastElimination;
    j["limit"] = timeLimit;
    j["nextEvent"] = nextEvent;
    j["over"] = over;
    j["champion"] = champion;
    j["seats"] = seats;
    j["computers"] = std::vector<bool>(computer.begin(), computer.begin() + static_cast<long>(seats.size()));
    json pilots = json::array();
    for (std::size_t i = 0; i < seats.size(); ++i) {
        const PitMatch::Pilot& p = match.pilots[i];
        const glm::vec3 at = p.Pos();
        pilots.push_back({{"state", static_cast<int>(p.state)}, {"port", p.port}, {"lane", p.lane},
                          {"ammo", p.ammo}, {"preload", p.preload}, {"kills", p.kills}, {"deaths", p.deaths},
                          {"shots", p.shots}, {"hits", p.hits}, {"life", p.life}, {"damage", p.damage},
                          {"entered", p.entered}, {"until", p.until}, {"nextShield", p.nextShield},
                          {"fire", p.fire}, {"bump", p.bump}, {"lastHit", p.lastHit}, {"covered", p.covered},
                          {"rollUntil", p.rollUntil}, {"angle", p.angle},
                          {"approach", {p.approach.x, p.approach.y, p.approach.z}},
                          {"pos", {at.x, at.y, at.z}}, {"yaw", p.flight.Yaw()}, {"pitch", p.flight.Pitch()},
                          {"bank", p.flight.Bank()}, {"speed", p.flight.Speed()}});
    }
    j["pilots"] = std::move(pilots);
    return j.dump();
}

// RestoreFrom may fail after Start has already filled the match. Clearing seats and setting over
// makes Tick do nothing and Offer refuse every seat.
bool Match::Restore(const std::string& snapshot) {
    if (RestoreFrom(snapshot)) return true;
    seats.clear();
    over = true;
    return false;
}

bool Match::RestoreFrom(const std::string& snapshot) {
    using nlohmann::json;
    // With exceptions off, unreadable text yields a discarded value, which is not an object and so
    // is refused here.
    json j = json::parse(snapshot, nullptr, false);
    if (!j.is_object() || j.value("v", 0) != 1) return false;
    try {
        std::vector<int> seatList = j.at("seats").get<std::vector<int>>();
        const json& pilots = j.at("pilots");
        if (seatList.empty() || seatList.size() > PitMatch::Seats || pilots.size() != seatList.size()) return false;
        for (int s : seatList)
            if (s < 0 || s > 7) return false;
        auto num = [](const json& o, const char* key) {
            float v = o.at(key).get<float>();
            // Caught below, so one bad number rejects the whole snapshot.
            if (!std::isfinite(v)) throw std::runtime_error("non-finite");
            return v;
        };
        std::vector<bool> computers = j.value("computers", std::vector<bool>());
        // Start must come first, since it resets what the lines below fill in. The seed depends on
        // the seat count alone (3 seats give 23774), so the computer pilots' draws do not resume
        // where they stopped.
        Start(seatList, j.at("limit").get<float>(), computers, static_cast<uint64_t>(seatList.size()) * 7919u + 17u);
        match.Time = num(j, "time");
        match.LastElimination = num(j, "last");
        nextEvent = std::max(0, j.at("nextEvent").get<int>());
        over = j.at("over").get<bool>();
        champion = j.at("champion").get<int>();
        for (std::size_t i = 0; i < seatList.size(); ++i) {
            const json& o = pilots[i];
            PitMatch::Pilot& p = match.pilots[i];
            int state = o.at("state").get<int>();
            // An unknown state is refused because it is cast to the enum, whereas the port, lane
            // and ammo values below are pulled into range.
            if (state < 0 || state > 3) return false;
            p.state = static_cast<PitMatch::Mode>(state);
            p.port = Mathf::Clamp(o.at("port").get<int>(), 0, 7);
            p.lane = Mathf::Clamp(o.at("lane").get<int>(), 0, 1);
            p.ammo = Mathf::Clamp(o.at("ammo").get<int>(), 0, PitMatch::MaxAmmo);
            p.preload = Mathf::Clamp(o.at("preload").get<int>(), 0, PitMatch::MaxAmmo);
            p.kills = o.at("kills").get<int>();
            p.deaths = o.at("deaths").get<int>();
            p.shots = o.at("shots").get<int>();
            p.hits = o.at("hits").get<int>();
            p.life = o.at("life").get<int>();
            p.damage = Mathf::Clamp(num(o, "damage"), 0.0f, PitMatch::Limit);
            p.entered = num(o, "entered");
            p.until = num(o, "until");
            p.nextShield = num(o, "nextShield");
            p.fire = num(o, "fire");
            p.bump = num(o, "bump");
            p.lastHit = num(o, "lastHit");
            p.covered = o.at("covered").get<bool>();
            p.rollUntil = num(o, "rollUntil");
            p.angle = num(o, "angle");
            const json& a = o.at("approach");
            const json& at = o.at("pos");
            p.approach = {a.at(0).get<float>(), a.at(1).get<float>(), a.at(2).get<float>()};
            glm::vec3 pos{at.at(0).get<float>(), at.at(1).get<float>(), at.at(2).get<float>()};
            if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return false;
            p.flight.SetPosition(pos);
            p.flight.SetYaw(num(o, "yaw"));
            p.flight.SetPitch(num(o, "pitch"));
            p.flight.SetBank(num(o, "bank"));
            p.flight.SetSpeed(num(o, "speed"));
            // A trick in progress is not part of the snapshot, so the pilot resumes with its
            // evasion reset.
            p.evasion.Reset(false);
        }
    } catch (const std::exception&) {
        return false;
    }
    // The frame is not saved either; it is rebuilt from the restored pilots, with an empty event
    // list.
    BuildFrame();
    return true;
}

} // namespace Mavowing::Rooms
