/*
 * Runs a computer pilot one step at a time and tests pellets against moving pilots. Step handles
 * the pad first, then for a pilot in the air the landing or evasive trick, the target, the
 * steering and last the shot, returning as soon as a stage rules out the rest. What must last
 * between steps lives in the pilot's timers and in the caller's lockSince, while the Turn reports
 * what happened. Pellet tests run apart from Step but use the fold it stored on the pilot.
 */
#include "sim/RivalRules.h"

#include <algorithm>
#include <cmath>

#include "sim/Mathf.h"
#include "sim/Valley.h"

namespace Mavowing::Flight {

namespace {

float Dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const glm::vec3& v) { return std::sqrt(Dot(v, v)); }

constexpr glm::vec3 Centre{0.0f, 167.0f, 0.0f}; // where a rival with nobody to chase flies
constexpr float DiveClearance = 36.0f;           // units above the surface a dive needs

} // namespace

float RivalRules::Pressure(const PitMatch& m) {
    const float t = m.Time - m.LastElimination;
    return Mathf::Smoothstep((t - 30.0f) / 30.0f);
}

bool RivalRules::NeedsPit(const Pilot& p) {
    // The limits are staggered by id so pilots don't all leave together: pilot 3 goes above 40.4
    // damage or below 21 ammo.
    return p.damage > 35.0f + 1.8f * static_cast<float>(p.id) || p.ammo < p.id + 18;
}

float RivalRules::Surface(const glm::vec3& point) {
    return std::max(Valley::Height(point.x, point.z), WaterLevel);
}

void RivalRules::SteerTowards(const Pilot& p, const glm::vec3& point, float& turn, float& climb) {
    const glm::vec3 d = point - p.Pos();
    const float bearing = std::atan2(d.x, d.z) * Mathf::Rad2Deg;
    // Steering is proportional up to 22 degrees off course, then full: 11 degrees gives 0.5.
    turn = Mathf::Clamp(Mathf::DeltaAngle(p.flight.Yaw(), bearing) / 22.0f, -1.0f, 1.0f);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    // atan2 copes with a point straight above, where flat is 0: 90 degrees, clamped to full climb.
    climb = Mathf::Clamp(std::atan2(d.y, flat) * Mathf::Rad2Deg / 27.0f, -1.0f, 1.0f);
}

glm::vec3 RivalRules::InsideSphere(Random& random) {
    // Rejection keeps the points uniform; each try succeeds with probability pi / 6.
    for (int tries = 0; tries < 64; ++tries) {
        const glm::vec3 v(random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f));
        if (Dot(v, v) <= 1.0f) return v;
    }
    // The cap on tries keeps a scripted Random from looping forever; the centre then simply means
    // no scatter.
    return glm::vec3(0.0f);
}

bool RivalRules::ReactToThreat(PitMatch& m, Pilot& p, Random& random) {
    const float T = m.Time;
    if (T < p.reactAt || p.evasion.Active != Trick::None) return false;
    // The short wait is set before the hit test, so a pilot that wasn't hit looks again soon.
    p.reactAt = T + random.Range(0.14f, 0.3f) + 0.025f * static_cast<float>(p.id % 3);
    if (T - p.lastHit > 0.85f) return false;
    // This wait outlasts the 0.85 s hit window, so one hit gives one chance at a trick, taken or
    // not.
    p.reactAt = T + random.Range(3.1f, 5.4f);
    // The chance to react runs from 0.42 to 0.69 with the id.
    if (random.Value() > 0.42f + 0.09f * static_cast<float>(p.id % 4)) return false;
    const int first = random.Value() < 0.6f ? (p.id - 1) % 5 : random.Pick(0, 5);
    const bool low = p.Pos().y - Surface(p.Pos()) < DiveClearance;
    for (int i = 0; i < 5; ++i) {
        // Tries every trick once, wrapping round: first = 3 gives the order 4, 5, 1, 2, 3.
        const Trick move = static_cast<Trick>((first + i) % 5 + 1);
        if (move == Trick::Dive && low) continue;
        const int side = random.Value() < 0.5f ? -1 : 1;
        // Begin may refuse a trick; the next one is then tried with a newly drawn side.
        if (!p.evasion.Begin(move, T, p.flight.Yaw(), side)) continue;
        if (move == Trick::Roll) p.rollUntil = T + 0.5f;
        return true;
    }
    return false;
}

void RivalRules::ChooseTarget(PitMatch& m, Pilot& p, Random& random, float& lockSince) {
    const float T = m.Time;
    const float c = Pressure(m);
    const int old = p.rival;
    // After 9 to 12 s on one target the pilot shuns it for 3 s. With nobody else to chase it heads
    // for Centre meanwhile.
    if (p.rival >= 0 && T - p.pursuitStart > static_cast<float>(p.id % 4) + 9.0f) {
        p.lastPursued = p.rival;
        p.avoidUntil = T + 3.0f;
    }
    p.think = T + random.Range(0.24f, 0.68f);
    // Cleared so that the first eligible pilot is taken whatever its score; best means nothing
    // until then.
    p.rival = -1;

    const glm::vec3 h(std::sin(p.flight.Yaw() * Mathf::Deg2Rad), 0.0f, std::cos(p.flight.Yaw() * Mathf::Deg2Rad));
    const float damageWeight = 0.5f * c + 0.12f * static_cast<float>(p.id % 4) + 0.24f;
    const float headingWeight = 5.0f * static_cast<float>(p.id % 3) + 12.0f;
    float best = 0.0f;
    for (int j = 0; j < m.Count; ++j) {
        if (j == p.id) continue;
        const Pilot& q = m.pilots[j];
        if (!q.Alive() || !q.Vulnerable(T)) continue;
        if (j == p.lastPursued && T < p.avoidUntil) continue;
        const glm::vec3 o = q.Pos() - p.Pos();
        const float distance = Length(o);
        // Two pilots at the same point would divide by zero; a zero direction just drops the
        // heading term.
        const glm::vec3 u = distance > 0.0f ? o / distance : glm::vec3(0.0f);
        int crowd = 0;
        for (int k = 0; k < m.Count; ++k)
            if (k != p.id && m.pilots[k].CanFly() && m.pilots[k].rival == j) ++crowd;
        const float r = random.Range(0.86f, 1.14f);
        // The lowest score wins. Without pressure, pilot 0 rates a target 100 units dead ahead
        // with damage 50 and one other chaser, at r = 1, as 100 - 12 - 12 + 29 = 105.
        const float score = distance * r - q.damage * damageWeight - Dot(u, h) * headingWeight +
                            29.0f * static_cast<float>(crowd);
        if (p.rival < 0 || score < best) {
            p.rival = j;
            best = score;
        }
    }
    // Keeping the same target must not restart the pursuit clock, or the time limit above would
    // not be reached.
    if (p.rival != old) {
        p.pursuitStart = T;
        lockSince = -1.0f;
    }

    if (p.rival < 0) {
        p.goal = Centre;
        return;
    }
    const Pilot& q = m.pilots[p.rival];
    const float theta = 0.46f * T + 1.3f * static_cast<float>(p.id);
    const glm::vec3 circle(12.0f * std::sin(theta), 4.0f * std::cos(theta), 12.0f * std::cos(theta));
    // Pressure tightens the circle from 12 to 4.2 units across the ground and moves its middle up
    // to 0.8 s ahead of the target. The id in theta spreads pilots that chase the same one.
    p.goal = q.Pos() + circle * (1.0f - 0.65f * c) + q.flight.Forward() * (q.flight.Speed() * 0.8f * c);
}

RivalRules::Turn RivalRules::Step(PitMatch& m, Pilot& p, float dt, Random& random, int watched, float& lockSince) {
    Turn turn;
    const float T = m.Time;

    // 1.-2. On the pad: launch when ready, or early when hit after ten seconds parked.
    if (p.state == PitMatch::Parked) {
        const bool ready = p.ammo >= 156 && p.damage <= 3.0f;
        // Being hit counts only within the last 0.55 s.
        const bool chased = T - p.entered > 10.0f && p.lastHit > T - 0.55f;
        if ((ready || chased) && m.Launch(p)) turn.launched = true;
        return turn;
    }
    if (p.state != PitMatch::Air) return turn;

    // 3.1-3.5 The pit, or a trick after a hit.
    const bool needsPit = NeedsPit(p);
    const int port = m.Nearest(p, true);
    // Ticked before ReactToThreat, which does nothing while a trick is active.
    p.evasion.Tick(T);
    if (needsPit) {
        if (port >= 0 && m.Land(p, port)) {
            // Ends the chase, so ChooseTarget no longer counts this pilot in the crowd on its old
            // target.
            p.rival = -1;
            turn.landed = true;
            return turn;
        }
    } else {
        ReactToThreat(m, p, random);
    }
    // PelletVictim reads this later to shrink the hit radius.
    p.fold = p.evasion.Fold(T);

    // 3.6 Target choice.
    if (T >= p.think) ChooseTarget(m, p, random, lockSince);

    // 3.7-3.9 Steering and flight.
    const float c = Pressure(m);
    // Aims 5 units above the pad. Without a port the pilot keeps flying to its goal.
    const glm::vec3 point = needsPit && port >= 0 ? m.ports[port] + glm::vec3(0.0f, 5.0f, 0.0f) : p.goal;
    float steer = 0.0f;
    float climb = 0.0f;
    SteerTowards(p, point, steer, climb);
    // The sine makes boost come in bursts, shifted by id. Pressure lowers the distance from 145 to
    // 100 units and the threshold from 0.12 to -0.33, so bursts grow longer.
    const bool boost = Length(point - p.Pos()) > 145.0f - 45.0f * c &&
                       std::sin(T + static_cast<float>(p.id)) > 0.12f - 0.45f * c;
    p.flight.Move(dt, steer, climb, boost, 1.0f - 0.0025f * p.damage, &p.evasion, T, !m.Survival);

    // 3.10
    if (needsPit) {
        lockSince = -1.0f;
        return turn;
    }

    // 3.11 Aim and fire.
    if (p.rival < 0) {
        lockSince = -1.0f;
        return turn;
    }
    Pilot& target = m.pilots[p.rival];
    const glm::vec3 o = target.Pos() - p.Pos();
    const float distance = Length(o);
    // The distance > 0 test must stand before the division in the cone test.
    const bool inReach = target.Alive() && target.Vulnerable(T) && distance <= FireRange && distance > 0.0f &&
                         Dot(p.flight.Forward(), o / distance) >= FireCone;
    if (!inReach) {
        lockSince = -1.0f;
        return turn;
    }
    if (target.id == watched && target.Factor(T) > 0.0f) {
        if (lockSince < 0.0f) lockSince = T;
        // Both the reload and the lock must run out: with T = 10, a fresh lock and fire = 10.1,
        // the wait is 10.42 - 10 = 0.42 s.
        const float wait = std::max(p.fire, lockSince + LockDelay) - T;
        turn.warned = true;
        turn.warnFrom = p.Pos() - target.Pos();
        turn.warnIn = std::max(wait, 0.0f);
        if (wait > 0.0f) return turn;
    } else {
        lockSince = -1.0f;
    }
    // A refused shot leaves the reload timer alone, so the pilot tries again next step.
    if (T < p.fire || !m.Shoot(p)) return turn;
    p.fire = T + random.Range(0.32f, 0.68f);

    const float lead = distance / PelletSpeed;
    // Aims where the target will be when the pellet arrives: at 62.5 units the lead is 0.5 s. The
    // scatter radius grows with id, 3.4 units for pilot 4.
    const glm::vec3 aim = o + target.flight.Velocity() * lead +
                          InsideSphere(random) * (2.0f + 0.35f * static_cast<float>(p.id));
    const float aimLength = Length(aim);
    turn.fired = true;
    turn.velocity = aimLength > 0.0f ? aim * (PelletSpeed / aimLength) : p.flight.Forward() * PelletSpeed;
    return turn;
}

bool RivalRules::Sweep(const glm::vec3& at, const glm::vec3& step, const glm::vec3& start, const glm::vec3& now,
                       float fold, float best, float& fraction) {
    const glm::vec3 s = at - start;
    // Seen from the pilot, the pellet moves by the difference of both motions, which leaves one
    // line against a fixed point.
    const glm::vec3 m = step - (now - start);
    // The fraction of closest approach. The floor avoids dividing by zero when both move alike; b
    // is then 0.
    const float b = Mathf::Clamp01(-Dot(s, m) / std::max(Dot(m, m), 0.0001f));
    const glm::vec3 offset = s + m * b;
    const float reach = PelletRadius - FoldShrink * fold;
    // Written as negated comparisons so that a NaN distance counts as a miss.
    if (!(b < best) || !(Length(offset) < reach)) return false;
    fraction = b;
    return true;
}

int RivalRules::PelletVictim(const PitMatch& m, int owner, const glm::vec3& at, const glm::vec3& step,
                             const std::array<glm::vec3, PitMatch::Seats>& previous, float& fraction) {
    int victim = -1;
    for (int j = 0; j < m.Count; ++j) {
        const Pilot& q = m.pilots[j];
        if (j == owner || !q.Alive()) continue;
        // fraction is both the limit and the result, so each hit lowers the bar and the earliest
        // one remains. On a tie the lower seat keeps it.
        if (Sweep(at, step, previous[j], q.Pos(), q.fold, fraction, fraction)) victim = j;
    }
    return victim;
}

} // namespace Mavowing::Flight
