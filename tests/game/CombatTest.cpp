// The offline fight through the real controller, headless: a whole seeded match against the seven
// rivals with the match's invariants checked on every frame, the arena's determinism, paint shots,
// the trick keys, perfect dodges, hits taken, the tumble, and record and replay of the input.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "FlightFixture.h"
#include "engine/input/InputRecording.h"
#include "engine/log/Log.h"
#include "engine/scene/Material.h"
#include "engine/scene/Texture.h"
#include "paint/PaintCourse.h"
#include "ui/HudLayout.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight::Testing {
namespace {

using Pilot = PitMatch::Pilot;

// FNV-1a over exact bits.
struct Hash {
    // Takes the bytes from the lowest up by shifting, so the result does not depend on the
    // machine's byte order.
    void Add(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    }
    void Add(int v) { Add(static_cast<std::uint32_t>(v)); }
    // Hashes the bit pattern, so a difference in the last bit of a float changes the result, and
    // 0.0 and -0.0 count as different.
    void Add(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Add(bits);
    }
    void Add(const glm::vec3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    // The standard 64-bit FNV starting value. The hash depends on the order of the Add calls, so
    // two runs can be compared only if they feed it in the same order.
    std::uint64_t h = 0xCBF29CE484222325ull;
};

// The whole arena: every pilot, every pellet, every local drop, and the stains.
void HashArena(Hash& h, const PracticeFlight& f) {
    h.Add(f.match.Time);
    for (const Pilot& p : f.match.pilots) {
        h.Add(p.Pos());
        h.Add(p.flight.Yaw());
        h.Add(p.damage);
        h.Add(p.ammo);
        h.Add(static_cast<int>(p.state));
        h.Add(p.kills);
        h.Add(p.rival);
        h.Add(static_cast<int>(p.evasion.Active));
    }
    for (const PracticeFlight::BotDrop& b : f.pellets) {
        h.Add(b.age);
        // Position counts only while the pellet flies. An ended pellet may keep an old position,
        // while its age is hashed in either case so that the moment it ends still shows. Drops
        // follow the same pattern with life and velocity.
        if (b.age > 0.0f) h.Add(b.position);
    }
    for (const PracticeFlight::Drop& d : f.drops) {
        h.Add(d.life);
        if (d.life > 0.0f) h.Add(d.velocity);
    }
    for (const PaperPaint& paper : f.paper) h.Add(paper.impressions);
}

class CombatFixture : public FlightFixture {
public:
    // FlyWholeMatch is a free function and drives the fixture through this and Frame.
    void Press(Key key, bool down) { Hold(key, down); }
    void Frame() { Step(); }

protected:
    // A preview match (the local pilot flies on its own) with a fixed seed.
    void LaunchSeeded(const char* seed, std::vector<std::string> more = {}) {
        Options options;
        // Steps of 1/30 s. The frame counts and times in the tests below are worked out for this
        // rate.
        options.hz = 30.0;
        options.args = {"--seed", seed};
        options.args.insert(options.args.end(), more.begin(), more.end());
        Launch(options);
        LaunchMatch();
    }
    // Puts glider `rival` (pilot rival + 1) `ahead` units straight ahead of the local glider.
    void PlaceAhead(int rival, float ahead) {
        Pilot& me = flight->Me();
        Pilot& p = flight->match.pilots[rival + 1];
        // Pilot 0 is the local one, so rival 2 is pilots[3]. Arrays such as gliders and paper are
        // indexed by the rival number itself.
        p.flight.SetPosition(me.Pos() + me.flight.Forward() * ahead);
        p.flight.SetYaw(me.flight.Yaw());
        p.flight.SetPitch(me.flight.Pitch());
        p.until = 0.0f;
        p.think = 1e9f; // the rival keeps its goal: no chase, no shots
        p.rival = -1;
        // The goal lies far along the local glider's heading, so the rival has no reason to turn
        // aside during the test.
        p.goal = p.Pos() + me.flight.Forward() * 1000.0f;
    }
};

// ---- the whole match ---------------------------------------------------------------------------

struct MatchFigures {
    std::uint64_t hash = 0;
    int totalKills = 0;
    int pelletsFired = 0;
    // Counts changes from Air to Approach, not the frames spent approaching.
    int landings = 0;
    int rivalTricks = 0;
    int localShots = 0;
    int localHits = 0;
};

// Flies a scripted 300 s match: the local pilot weaves and holds fire, rivals do the rest. Checks
// the match's invariants on every frame.
MatchFigures FlyWholeMatch(CombatFixture& t, PracticeFlight& f) {
    MatchFigures out;
    Hash h;
    std::array<int, PitMatch::Seats> lastState{};
    std::array<int, PitMatch::Seats> lastTrick{};
    int frame = 0;
    t.Press(Key::F, true);
    // 300 s at 30 frames a second is 9000 frames, and slow motion adds more because the match
    // clock then advances less per frame. The limit of 12000 ends a match that never finishes,
    // which the caller then notices from the run's state.
    while (f.Run().State() == FlightRun::Flying && frame < 12000) {
        // Chase the nearest living rival with the flight keys, as a player would.
        const Pilot& me = f.Me();
        int quarry = -1;
        float nearest = 1e12f;
        for (int i = 1; i < PitMatch::Seats; ++i) {
            const glm::vec3 d = f.match.pilots[i].Pos() - me.Pos();
            // Squared distances are enough to find the nearest and avoid a square root.
            if (f.match.pilots[i].CanFly() && glm::dot(d, d) < nearest) {
                nearest = glm::dot(d, d);
                quarry = i;
            }
        }
        float turn = 0.0f;
        float climb = 0.0f;
        // With no rival able to fly, quarry stays -1, both steering values stay 0 and all four
        // keys are released.
        if (quarry > 0 && me.CanFly()) {
            const glm::vec3 d = f.match.pilots[quarry].Pos() - me.Pos();
            // The angle is measured from +z towards +x, so d = (10, 0, 10) gives 45 degrees.
            // DeltaAngle takes the shorter way round, which avoids a jump where the yaw wraps.
            turn = Mathf::DeltaAngle(me.flight.Yaw(), std::atan2(d.x, d.z) * Mathf::Rad2Deg);
            // Taking off eight times the pitch eases the key before the heights match. A gap of 20
            // units with a pitch of 2 leaves 4, inside the dead band, so neither key is held.
            climb = d.y - 8.0f * me.flight.Pitch();
        }
        // The band from -6 to 6 keeps opposite keys from being down together and stops them from
        // flickering around zero.
        t.Press(Key::A, turn < -6.0f);
        t.Press(Key::D, turn > 6.0f);
        t.Press(Key::W, climb > 6.0f);
        t.Press(Key::S, climb < -6.0f);
        t.Frame();
        ++frame;
        // Hashing every frame catches two runs that part for a while and end up alike, which a
        // hash of the final state could miss.
        HashArena(h, f);

        const PitMatch& m = f.match;
        int kills = 0;
        int deaths = 0;
        std::array<int, PitMatch::Seats * 2> lanes{};
        for (const Pilot& p : m.pilots) {
            EXPECT_LE(p.damage, PitMatch::Limit);
            EXPECT_GE(p.damage, 0.0f);
            EXPECT_GE(p.ammo, 0);
            EXPECT_LE(p.ammo, PitMatch::MaxAmmo);
            kills += p.kills;
            deaths += p.deaths;
            // Each port has two neighbouring slots: port 3, lane 1 is slot 7. A count above 1
            // means that two gliders share a lane.
            if (p.Ground()) ++lanes[2 * p.port + p.lane];
            if (p.state == PitMatch::Approach && lastState[p.id] == PitMatch::Air) ++out.landings;
            // A trick counts once, on the frame where it replaces no trick. Seat 0 is left out
            // because it is the local pilot.
            if (p.id > 0 && p.evasion.Active != Trick::None && lastTrick[p.id] == 0) ++out.rivalTricks;
            lastState[p.id] = p.state;
            lastTrick[p.id] = static_cast<int>(p.evasion.Active);
        }
        for (int used : lanes) EXPECT_LE(used, 1) << "one glider per lane, two per port";
        // Every kill needs a death, but a death need not be credited to anyone, so the two sums
        // may differ in this direction only.
        EXPECT_LE(kills, deaths);
        int flying = 0;
        for (const PracticeFlight::BotDrop& b : f.pellets) {
            if (b.age > 0.0f) ++flying;
            if (b.age <= 0.0f && b.art != nullptr) {
                EXPECT_FALSE(b.art->ActiveSelf()) << "an ended pellet is hidden";
            }
        }
        // Bookkeeping over the whole match: with 50 fired, 44 ended and 2 reset, exactly 4 must
        // still be flying. A pellet ended twice or lost would break the sum.
        EXPECT_EQ(f.pelletsFired, f.pelletsEnded + f.pelletsReset + flying) << "each pellet ends exactly once";
        // Stops at the first frame with a failure, since a broken rule would probably repeat its
        // message on thousands of frames.
        if (::testing::Test::HasFailure()) break;
    }
    // The key is released so that it does not stay held after the match.
    t.Press(Key::F, false);
    for (const Pilot& p : f.match.pilots) out.totalKills += p.kills;
    out.hash = h.h;
    out.pelletsFired = f.pelletsFired;
    out.localShots = f.Me().shots;
    out.localHits = f.paintHits;
    int uploads = 0;
    for (const PaperPaint& paper : f.paper) uploads += paper.uploads;
    std::printf("match: %d frames, %d local hits, %d stain uploads, %d pellets\n", frame, f.paintHits, uploads,
                f.pelletsFired);
    return out;
}

TEST_F(CombatFixture, AWholeSeededMatchKeepsTheRulesAndComesOutTheSameTwice) {
    Engine::Log::Capture log;
    LaunchSeeded("7");
    const MatchFigures first = FlyWholeMatch(*this, *flight);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(FlightRun::Finished, flight->Run().State());
    EXPECT_GT(first.totalKills, 0);
    EXPECT_GT(first.pelletsFired, 200) << "rivals fire";
    EXPECT_GT(first.landings, 0) << "rivals use the pits";
    EXPECT_GT(first.rivalTricks, 0) << "rivals evade";
    EXPECT_GT(first.localShots, 0) << "the held fire key paints";
    EXPECT_GT(first.localHits, 0) << "and lands on the rivals it chases";
    char line[160];
    const Pilot& me = flight->Me();
    // Rebuilds the summary line from the final state, so the log must agree with the match in
    // every figure and carry the line exactly once.
    std::snprintf(line, sizeof line, "MAVO_MATCH_OVER place=%d kills=%d deaths=%d hits=%d shots=%d total_kills=%d",
                  flight->Rank(), me.kills, me.deaths, me.hits, me.shots, first.totalKills);
    EXPECT_EQ(1, log.Count(line)) << line;

    // The same seed and input fly the same match.
    TearDown();
    // Tearing down and setting up by hand gives the second match a new game inside one test. The
    // reference me belongs to the first match and must not be used from here on.
    SetUp();
    LaunchSeeded("7");
    const MatchFigures again = FlyWholeMatch(*this, *flight);
    EXPECT_EQ(first.hash, again.hash);
    EXPECT_EQ(first.totalKills, again.totalKills);

    // Pinned: the same on the debug (-O0) and the optimised builds. A deliberate change to the
    // fight's rules changes it; pin the new value after checking both builds agree.
    constexpr std::uint64_t Pinned = 0x6909C53AFE690797ull;
    EXPECT_EQ(Pinned, first.hash) << std::hex << "0x" << first.hash;
}

// ---- paint -------------------------------------------------------------------------------------

TEST_F(CombatFixture, FireAlternatesSleevesEveryIntervalAndADropDriesWithoutASplash) {
    LaunchSeeded("3");
    Pilot& me = flight->Me();
    me.flight.SetPosition(me.Pos() + glm::vec3(0.0f, 400.0f, 0.0f)); // nothing below to hit soon
    for (int i = 1; i < PitMatch::Seats; ++i) flight->match.pilots[i].state = PitMatch::Down;
    ASSERT_EQ(200, me.ammo);
    Tap(Key::F);
    EXPECT_EQ(199, me.ammo);
    EXPECT_FLOAT_EQ(1.0f, flight->nozzlePulse[0]) << "a full load fires the left sleeve first";
    // Held: the next shots come every 0.18 s from alternating sleeves.
    Hold(Key::F, true);
    // Counted from the tapped shot, the next two fall due after about 0.18 s and 0.36 s, and a
    // further one at 0.54 s comes after the release. That makes three drops in all and leaves 197
    // of 200.
    StepFor(0.45);
    Hold(Key::F, false);
    EXPECT_EQ(197, me.ammo);
    EXPECT_EQ(3, flight->dropsFired);
    // A drop that meets nothing dries out after 2.65 s and leaves no splash.
    StepFor(2.8);
    // A life of zero or less marks a drop that has ended, which is also how HashArena tells them
    // apart.
    for (const PracticeFlight::Drop& d : flight->drops) EXPECT_LE(d.life, 0.0f);
    for (Engine::SceneObject* s : flight->spatters) EXPECT_FALSE(s->ActiveSelf());
}

TEST_F(CombatFixture, ADropOnARivalPaintsItsPaperWithACrownAndCountsAHit) {
    LaunchSeeded("3");
    flight->Me().flight.SetPosition(flight->Me().Pos() + glm::vec3(0.0f, 60.0f, 0.0f));
    PlaceAhead(2, 30.0f);
    Step();
    Tap(Key::F);
    EXPECT_EQ(2, flight->sightTarget) << "the sight takes the glider on the nose";
    int frames = 0;
    // The rival is put back on the nose before every frame, so its own flight cannot carry it out
    // of the drop's path. The limit of 30 frames is one second.
    while (flight->paintHits == 0 && frames++ < 30) {
        PlaceAhead(2, 30.0f);
        Step();
    }
    ASSERT_EQ(1, flight->paintHits);
    // Rival 2 again, under its pilot number. The paper, crown and impact checks below use the
    // rival number.
    const Pilot& hit = flight->match.pilots[3];
    EXPECT_FLOAT_EQ(PitMatch::PaintDamage, hit.damage);
    EXPECT_EQ(1, flight->Me().hits);
    EXPECT_EQ(1, flight->paper[2].impressions);
    EXPECT_EQ(2, flight->lastImpactTarget);
    EXPECT_FLOAT_EQ(PracticeFlight::HitFlashDuration, flight->hitFlash);
    // nextCrown is the slot to be used next, so the crown just shown is the one before it. Adding
    // CrownCount - 1 instead of subtracting 1 keeps the index from going negative: when nextCrown
    // is 0 the result is the last slot.
    const int k = (flight->nextCrown + PracticeFlight::CrownCount - 1) % PracticeFlight::CrownCount;
    EXPECT_EQ(2, flight->crownTarget[k]);
    EXPECT_TRUE(flight->impactCrowns[k]->ActiveSelf());
    EXPECT_GE(flight->crownSize[k], 1.1f);
    EXPECT_LE(flight->crownSize[k], 5.0f);
    int painted = 0;
    for (const Engine::Color32& px : flight->paper[2].pixels) painted += px.r > 0 ? 1 : 0;
    EXPECT_GT(painted, 100) << "the dab shows on the paper";
    // The crown is gone after 0.28 s.
    StepFor(0.3);
    // -1 marks a crown that is attached to no glider.
    EXPECT_EQ(-1, flight->crownTarget[k]);
    EXPECT_FALSE(flight->impactCrowns[k]->ActiveSelf());
}

TEST_F(CombatFixture, TheLeadInSlowMotionFollowsTheGameStep) {
    // A glider crossing the nose is led by where it will be, measured on the game step, so a
    // slowed frame leads exactly as far as a normal one.
    LaunchSeeded("3");
    flight->Me().flight.SetPosition(flight->Me().Pos() + glm::vec3(0.0f, 60.0f, 0.0f));
    PlaceAhead(1, 50.0f);
    Step();
    const glm::vec3 velocity(10.0f, 0.0f, 0.0f); // units/s across the nose
    auto aimWithStep = [&](float gameStep) {
        flight->sightTarget = 1;
        flight->sightLocal = glm::vec3(0.0f);
        flight->lastPaintStep = gameStep;
        // Places the glider's previous position so that the distance moved divided by the step is
        // 10 units/s in both calls. A step of 1/30 s puts it 0.333 units back, and the slowed step
        // of 0.012 s puts it 0.12 back.
        flight->oldGliders[1] = flight->gliders[1]->Position() - velocity * gameStep;
        // Ammunition and the wait between shots are set again for each call, so the second shot is
        // not held up by the first.
        flight->Me().ammo = 150;
        flight->Me().fire = 0.0f;
        flight->FirePaint();
        // The drop just fired, found one slot behind nextDrop with the same wrap as for the
        // crowns.
        const PracticeFlight::Drop& d = flight->drops[(flight->nextDrop + PracticeFlight::DropCount - 1) % PracticeFlight::DropCount];
        return d.velocity;
    };
    const glm::vec3 normal = aimWithStep(1.0f / 30.0f);
    const glm::vec3 slowed = aimWithStep(0.36f / 30.0f);
    EXPECT_NEAR(normal.x, slowed.x, 1e-3f);
    EXPECT_GT(normal.x, 0.5f) << "the drop leads the crossing glider";
}

// ---- tricks --------------------------------------------------------------------------------------

TEST_F(CombatFixture, DoubleTapsQAndEStartTricksWithTheirCooldowns) {
    Options options;
    options.hz = 30.0;
    options.args = {"--seed", "5"};
    Launch(options);
    LaunchMatch();
    // Leaves two frames between the taps, about 0.07 s. The end of the test uses a gap of 0.4 s,
    // which is too long to count as a double tap.
    auto doubleTap = [this](Key key) {
        Tap(key);
        Step(2);
        Tap(key);
        Step(); // the keys come back to rest before the next gesture
    };
    doubleTap(Key::A);
    EXPECT_EQ(Trick::Roll, flight->dodge.Active);
    EXPECT_EQ(-1, flight->dodge.Side);
    EXPECT_FLOAT_EQ(flight->dodge.Start + 0.5f, flight->Me().rollUntil);
    StepFor(0.8);
    EXPECT_EQ(Trick::None, flight->dodge.Active);
    doubleTap(Key::D);
    // A and D start the same trick on different sides, so the roll to the left also blocks the one
    // to the right.
    EXPECT_EQ(Trick::None, flight->dodge.Active) << "the roll cools down for 5 s";
    doubleTap(Key::W);
    EXPECT_EQ(Trick::Reverse, flight->dodge.Active) << "another trick is free";
    StepFor(1.6);
    Tap(Key::Q);
    EXPECT_EQ(Trick::Brake, flight->dodge.Active);
    StepFor(0.9);
    Tap(Key::E);
    EXPECT_EQ(Trick::Fold, flight->dodge.Active);
    StepFor(0.9);
    EXPECT_NEAR(1.0f, flight->Me().fold, 1e-4f) << "folded in the middle of the trick";
    StepFor(1.2);
    doubleTap(Key::S);
    EXPECT_EQ(Trick::Dive, flight->dodge.Active);
    // Taps too far apart are two single taps.
    StepFor(6.0);
    // More than 5 s have passed since the roll, so its cooldown is over and the gap between the
    // taps is what must keep the trick from starting.
    Tap(Key::D);
    StepFor(0.4);
    Tap(Key::D);
    EXPECT_EQ(Trick::None, flight->dodge.Active);
}

// At 8 frames per second a quick double tap falls inside one frame: down, up, down, up between two
// frames. The flick detector sees each change at its place in the frame, so the trick starts; a
// single tap inside one frame stays a single tap. The record keeps all four changes in order.
TEST_F(CombatFixture, ADoubleTapInsideOneSlowFrameStartsItsTrick) {
    const std::string record = home + "/slow.replay";
    Options options;
    options.hz = 8.0;
    options.args = {"--seed", "5", "--record", record};
    Launch(options);
    LaunchMatch();
    Step(2);
    Engine::Input& in = app->GetInput();
    // Within the next frame (times on the input clock, a frame's input spread over 2 s of it).
    auto within = [&](Key key, std::initializer_list<double> at) {
        const double base = in.Now();
        bool down = true;
        for (double t : at) {
            in.SetClock(base + t);
            in.InjectKey(key, down);
            down = !down;
        }
        in.SetClock(base + 2.0);
        Step();
    };
    within(Key::D, {0.2, 0.6});
    EXPECT_EQ(Trick::None, flight->dodge.Active) << "one tap is no trick";
    Step(4); // apart from the next gesture
    within(Key::W, {0.2, 0.6, 1.2, 1.6});
    EXPECT_EQ(Trick::Reverse, flight->dodge.Active) << "the double tap inside one frame was lost";
    const float started = flight->dodge.Start;
    Step(20);
    app.reset(); // closes the record

    Engine::InputRecording check;
    std::string error;
    ASSERT_TRUE(check.Load(record, error)) << error;
    std::vector<Engine::InputRecording::KeyEvent> w;
    for (const auto& e : check.events)
        if (e.key == Key::W) w.push_back(e);
    ASSERT_EQ(4u, w.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(w[0].frame, w[i].frame);
        EXPECT_EQ(i % 2 == 0, w[i].down);
        EXPECT_NEAR(std::data({0.1f, 0.3f, 0.6f, 0.8f})[i], w[i].share, 2e-3f);
    }
    // Played back, the same trick starts at the same moment.
    Options replay;
    replay.hz = 8.0;
    replay.args = {"--replay", record};
    Launch(replay);
    for (int i = 0; i < 200 && flight->dodge.Active != Trick::Reverse; ++i) Step();
    EXPECT_EQ(Trick::Reverse, flight->dodge.Active);
    EXPECT_FLOAT_EQ(started, flight->dodge.Start);
}

// Touch play: a finger goes down on the stick, flicks right, comes back, flicks right again and
// lifts, all between two slow frames. The stick finger's path is read sample by sample.
TEST_F(CombatFixture, ADoubleFlickOfTheTouchStickInsideOneSlowFrameRolls) {
    Options options;
    options.hz = 8.0;
    options.args = {"--seed", "5", std::string(PracticeFlight::TouchSwitch)};
    Launch(options);
    ASSERT_TRUE(flight->mobileControls);
    flight->ResetRun(true);
    while (flight->countdown > 0.0f) Step();
    Step(2);
    Engine::Input& in = app->GetInput();
    const HudLayout l = flight->CurrentLayout();
    auto pixel = [&l](glm::vec2 p) { return glm::vec2(l.safe.x + p.x * l.scale, l.safe.y + l.safe.height - p.y * l.scale); };
    const glm::vec2 centre = l.Stick();
    const glm::vec2 out = centre + glm::vec2(FlightTouch::FlickTravel + 10.0f, 0.0f);
    struct Sample {
        double at;
        glm::vec2 p;
        Engine::TouchPhase phase;
    };
    const Sample path[] = {{0.1, centre, Engine::TouchPhase::Began}, {0.3, out, Engine::TouchPhase::Moved},
                           {0.9, centre, Engine::TouchPhase::Moved}, {1.5, out, Engine::TouchPhase::Moved},
                           {1.8, centre, Engine::TouchPhase::Ended}};
    const double base = in.Now();
    for (const Sample& s : path) {
        in.SetClock(base + s.at);
        in.InjectTouch(3, pixel(s.p), s.phase);
    }
    in.SetClock(base + 2.0);
    Step();
    EXPECT_EQ(Trick::Roll, flight->dodge.Active) << "the double flick inside one frame was lost";
    EXPECT_EQ(1, flight->dodge.Side);
    Step(2);
    EXPECT_FALSE(flight->controls.Steering()) << "the finger lifted";
}

TEST_F(CombatFixture, APerfectDodgeSlowsTheGameAndGivesTheSpeedBonus) {
    LaunchSeeded("5");
    StepFor(3.2); // out of the spawn protection
    for (int i = 1; i < PitMatch::Seats; ++i) flight->match.pilots[i].think = 1e9f;
    Tap(Key::A); // the first tap of a roll
    // The gesture is left half done while the pellet is put in place, so that the second tap can
    // start the roll at a known moment before the pass.
    Step(2);
    PracticeFlight::BotDrop& pellet = flight->pellets[5];
    const FlightRun& run = flight->Run();
    // The up axis crossed with the heading points to the glider's right, which puts the pellet's
    // path straight across the flight line.
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), run.Forward()));
    pellet.owner = 3;
    // An age above zero is what makes this slot a flying pellet.
    pellet.age = 1.0f;
    pellet.velocity = -right * 60.0f;
    // The pellet needs 0.15 s for 9 units at 60 units/s. The starting point is shifted by the
    // glider's own travel in that time, so the two meet where the glider will be and not where it
    // is now.
    pellet.position = run.Position() + run.Velocity() * 0.15f + right * 9.0f; // passes in 0.15 s
    Tap(Key::A); // the roll begins just before the pass
    ASSERT_EQ(Trick::Roll, flight->dodge.Active);
    EXPECT_GT(flight->passAt[5], 0.0f) << "the close pass is predicted";
    int frames = 0;
    while (flight->dodge.PerfectAt < 0.0f && frames++ < 30) Step();
    // PerfectAt stays negative until a pass counts as a perfect dodge, so the loop above ends on
    // that event or after 30 frames.
    ASSERT_GT(flight->dodge.PerfectAt, 0.0f) << "the pass became a perfect dodge";
    EXPECT_EQ(1, flight->perfectDodges);
    EXPECT_FLOAT_EQ(flight->dodge.PerfectAt + FlightDodge::BonusTime, flight->dodge.BonusEnd);
    // The next frames step the match at 36 % while the slow motion lasts.
    const float before = flight->match.Time;
    Step();
    // A full frame is 1/30 s, about 0.0333 s, so at 36 % the match clock moves by 0.012 s.
    EXPECT_NEAR(0.36f / 30.0f, flight->match.Time - before, 1e-4f);
    StepFor(0.4);
    const float speed = flight->Run().Speed();
    StepFor(0.3);
    EXPECT_GT(flight->Run().Speed(), speed) << "the bonus speeds the glider up";
}

// ---- hits taken ----------------------------------------------------------------------------------

TEST_F(CombatFixture, HitsTakenSetTheIncomingCueOnce) {
    LaunchSeeded("5");
    StepFor(3.2);
    struct Case {
        float amount;
        bool contact;
        const char* tag;
        float force;
    };
    // The contact flag chooses the word: 충돌 for a collision and 피격 for a shot. Whole amounts are
    // shown without decimals, so 6 gives +6% while 8.5 gives +8.5%.
    const Case cases[] = {{6.0f, false, "피격  +6%", 1.0f}, {8.5f, true, "충돌  +8.5%", 1.22f}, {2.0f, false, "피격  +2%", 0.45f}};
    for (const Case& c : cases) {
        // Moves the previous hit far into the past. Otherwise the 0.085 s window could swallow a
        // case, since no frame passes between them.
        flight->impactAt = -10.0f;
        flight->ReceiveImpact(glm::vec3(0.0f, 5.0f, 0.0f), PracticeFlight::Gold, c.amount, c.contact);
        EXPECT_STREQ(c.tag, flight->impactText.data());
        EXPECT_FLOAT_EQ(c.force, flight->impactForce);
        EXPECT_EQ(glm::vec2(0.0f, -1.0f), flight->impactDirection) << "from straight above: the top of the screen";
    }
    // A second equal hit within 0.085 s changes nothing; a stronger one replaces it.
    flight->impactAt = flight->match.Time - 0.05f;
    flight->impactForce = 1.0f;
    // An amount of 6 has force 1.0, as in the table above, which equals the cue already showing.
    // The older cue therefore keeps its time.
    flight->ReceiveImpact(glm::vec3(1, 0, 0), PracticeFlight::Gold, 6.0f, false);
    EXPECT_FLOAT_EQ(flight->match.Time - 0.05f, flight->impactAt);
    // Still inside the same window, so the greater force is what lets this hit take over.
    flight->ReceiveImpact(glm::vec3(1, 0, 0), PracticeFlight::Gold, 9.0f, true);
    EXPECT_FLOAT_EQ(flight->match.Time, flight->impactAt);
}

TEST_F(CombatFixture, AShotDownGliderTumblesClearOfTheGroundAndBreaksUp) {
    LaunchSeeded("5");
    StepFor(3.2);
    Pilot& me = flight->Me();
    flight->impactDirection = glm::vec2(0.0f, -1.0f); // x = 0: the right wing tears
    ASSERT_TRUE(flight->match.Hit(me, &flight->match.pilots[2], 100.0f));
    Step();
    ASSERT_TRUE(flight->tumbling);
    EXPECT_FLOAT_EQ(1.0f, flight->brokenSide);
    EXPECT_GE(flight->fallSpeed, 5.0f);
    EXPECT_LE(flight->fallSpeed, 21.0f);
    int shown = 0;
    // life goes up when the pilot comes back, which ends the loop. The limit of 400 frames is over
    // 13 s, well past the 6 s return.
    while (me.life == 1 && shown < 400) {
        Step();
        ++shown;
        const glm::vec3 at = flight->model->Position();
        if (flight->model->ActiveSelf()) {
            // The ground height is looked up under each object, so the clearance holds over slopes
            // as well. The 1e-3 leaves room for float rounding.
            EXPECT_GE(at.y, PracticeFlight::Surface(at) + 2.3f - 1e-3f);
        }
        EXPECT_GE(flight->camObject->Position().y, PracticeFlight::Surface(flight->camObject->Position()) + 2.0f - 1e-3f);
        for (Engine::SceneObject* s : flight->scraps)
            if (s->ActiveSelf()) {
                EXPECT_GE(s->Position().y, PracticeFlight::Surface(s->Position()) + 0.06f - 1e-3f);
            }
        if (flight->TumbleTime() > 4.3f) {
            EXPECT_TRUE(flight->broken);
        }
    }
    EXPECT_TRUE(me.Alive()) << "back after 6 s";
    EXPECT_FALSE(flight->tumbling);
    for (Engine::SceneObject* s : flight->scraps) EXPECT_FALSE(s->ActiveSelf());
}

// ---- record and replay ---------------------------------------------------------------------------

TEST_F(CombatFixture, AReplayFliesTheRecordedMatchAgain) {
    const std::string record = home + "/fight.replay";
    auto fly = [this](std::vector<std::string> args) {
        Options options;
        options.hz = 30.0;
        options.args = std::move(args);
        Launch(options);
        Hash h;
        const bool replaying = flight->recording != nullptr && flight->recording->Playing();
        for (int frame = 0; frame < 900; ++frame) {
            if (!replaying) {
                Hold(Key::Return, frame == 10);
                Hold(Key::F, frame > 150 && frame < 400);
                Hold(Key::A, frame % 90 < 30);
                Hold(Key::E, frame == 500);
            }
            Step();
            HashArena(h, *flight);
        }
        return h.h;
    };
    const std::uint64_t recorded = fly({"--seed", "11", "--record", record});
    ASSERT_GT(flight->Me().shots, 0);
    app.reset(); // closes the record
    const std::uint64_t replayed = fly({"--replay", record});
    EXPECT_EQ(recorded, replayed);

    // A record of another version, or one that does not parse, is refused.
    Engine::InputRecording check;
    std::string error;
    ASSERT_TRUE(check.Load(record, error)) << error;
    EXPECT_EQ(11u, check.seed);
    const char* broken[] = {"mavowing-input 3\nseed 1\nstep 30\n", "mavowing-input 1\nseed 1\nstep 30\nkey 5 999 down\n",
                            "mavowing-input 2\nseed 1\nstep 30\nkey 5 3 down\n", "mavowing-input 2\nseed 1\nstep 30\nkey 5 3 down 1.5\n",
                            "mavowing-input 1\nstep 30\n", "hello\n", "mavowing-input 1\nseed 1\nstep 30\nkey 9 3 down\nkey 2 3 up\n"};
    for (const char* text : broken) {
        std::ofstream(record) << text;
        EXPECT_FALSE(check.Load(record, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(check.events.empty());
    }
}

TEST(SeedSwitches, ReadTheSeedTheRecordAndTheReplay) {
    PracticeFlight::SeedSwitches s;
    std::string error;
    // Covers both spellings, the value as the next argument and the value after an equals sign,
    // and shows that a switch of another kind is passed over without an error.
    EXPECT_TRUE(PracticeFlight::ReadSeedSwitches({"--seed", "42", "--record=a.txt", "-mavo-course-preview"}, s, error));
    EXPECT_TRUE(s.haveSeed);
    EXPECT_EQ(42u, s.seed);
    EXPECT_EQ("a.txt", s.record);
    // A seed that is no number, a negative one, a missing value, record and replay together, and
    // an empty file name. The first entry spells out its type so that the element type of the list
    // can be deduced for the others.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--seed", "x"}, {"--seed", "-3"}, {"--seed"},
                                          {"--record", "a", "--replay", "b"}, {"--replay="}}) {
        PracticeFlight::SeedSwitches t;
        EXPECT_FALSE(PracticeFlight::ReadSeedSwitches(bad, t, error)) << bad[0];
    }
}

} // namespace
} // namespace Mavowing::Flight::Testing
