// The gliders and the chase camera: colours, the paper skin, the folded rival glider and its pose,
// wing flutter, the streamer's wind, and where the camera goes in flight, on a pit and in the menu.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "FlightFixture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Transform.h"
#include "glider/PaperScarfWind.h"
#include "sim/Mathf.h"
#include "sim/Valley.h"
#include "valley/AirportArt.h"
#include "valley/ValleyMeshes.h"
#include "engine/physics/MeshCollider.h"
#include "support/TreeInTheOpen.h"

namespace Mavowing::Flight::Testing {
namespace {

using Engine::Transform::Euler;

// q and -q describe the same rotation, so poses are compared by the angle between them rather than
// component by component.
float AngleBetween(const glm::quat& a, const glm::quat& b) { return Engine::Transform::Angle(a, b); }

// The tolerance of 1e-6 lies far below one 8-bit colour step (1/255, about 0.0039), so a hex value
// off by a single unit fails.
void ExpectColor(const Engine::Color& expected, const Engine::Color& actual) {
    EXPECT_NEAR(expected.r, actual.r, 1e-6f);
    EXPECT_NEAR(expected.g, actual.g, 1e-6f);
    EXPECT_NEAR(expected.b, actual.b, 1e-6f);
    EXPECT_NEAR(expected.a, actual.a, 1e-6f);
}

// Digits pair up as red, green, blue, and alpha comes out as 1. 80 is 128, hence 128/255 (about
// 0.502) and not 0.5. Upper and lower case must read alike.
TEST(GliderColors, HexReadsSixDigitsAndFlagsAnythingElse) {
    ExpectColor({1.0f, 128.0f / 255.0f, 0.0f, 1.0f}, PracticeFlight::Hex("FF8000"));
    ExpectColor({1.0f, 128.0f / 255.0f, 0.0f, 1.0f}, PracticeFlight::Hex("ff8000"));
    ExpectColor({0x19 / 255.0f, 0x3E / 255.0f, 0x42 / 255.0f, 1.0f}, PracticeFlight::Ink);
    // These cover too few digits, too many, letters outside A to F, and a leading '#', which is
    // not stripped. Each must give opaque magenta instead of a partly read colour.
    for (const char* bad : {"FF800", "FF80000", "GG0000", "#FF800", ""}) {
        SCOPED_TRACE(bad);
        ExpectColor({1.0f, 0.0f, 1.0f, 1.0f}, PracticeFlight::Hex(bad));
    }
}

TEST(GliderScarfWind, StepFollowsSpeedBoostAndBank) {
    PaperScarfWind wind;
    // Non-zero values in all four components make a reset or a drift visible; from a zeroed state,
    // a step that cleared the wind would still pass.
    wind.State = glm::vec4(1.0f, 0.5f, 0.25f, -0.5f);
    const glm::vec4 before = wind.State;
    wind.Step(0.0f, 40.0f, true, 30.0f);
    EXPECT_EQ(before, wind.State); // no time, no change

    // At rest the streamer still waves at 0.52 cycles per second.
    PaperScarfWind rest;
    // With no speed and no boost, y and z stay 0 and the phase in x runs at its base rate: 0.52
    // cycles/s * 2 pi * 0.5 s is about 1.63 radians.
    rest.Step(0.5f, 0.0f, false, 0.0f);
    EXPECT_NEAR(0.52f * 2.0f * Mathf::Pi * 0.5f, rest.State.x, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, rest.State.y);
    EXPECT_FLOAT_EQ(0.0f, rest.State.z);

    // Full speed with boost and a hard bank: every factor settles at its end, 2.1 cycles per second.
    PaperScarfWind full;
    // 600 steps of 1/60 s are ten seconds, enough for y, z and w to ease to within 1e-4 of their
    // ends before the wave rate is measured.
    for (int i = 0; i < 600; ++i) full.Step(1.0f / 60.0f, 60.0f, true, 84.0f);
    EXPECT_NEAR(1.0f, full.State.y, 1e-4f);
    EXPECT_NEAR(1.0f, full.State.z, 1e-4f);
    EXPECT_NEAR(1.0f, full.State.w, 1e-4f);
    const float x0 = full.State.x;
    full.Step(0.01f, 60.0f, true, 84.0f);
    float advanced = full.State.x - x0;
    // The phase wraps at 2 pi, so a step across the seam gives a negative difference, and adding
    // one turn restores the true advance. Expected here: 2.1 * 2 pi * 0.01, about 0.132 radians.
    if (advanced < 0.0f) advanced += 2.0f * Mathf::Pi;
    EXPECT_NEAR(2.1f * 2.0f * Mathf::Pi * 0.01f, advanced, 1e-4f);
    // Each step advances 2.1 * 0.037, about 0.078 cycles, so the loop crosses the seam dozens of
    // times. The bank's sign is turned as well, so w must travel from 1 to -1.
    for (int i = 0; i < 1000; ++i) {
        full.Step(0.037f, 60.0f, true, -84.0f);
        ASSERT_GE(full.State.x, 0.0f);
        ASSERT_LE(full.State.x, 2.0f * Mathf::Pi);
    }
    EXPECT_NEAR(-1.0f, full.State.w, 1e-4f);
}

TEST(GliderMesh, FoldsFourteenOutwardFacingTrianglesLeftSideFirst) {
    auto mesh = PracticeFlight::FoldGlider();
    EXPECT_EQ("Folded training glider", mesh->name);
    // 14 triangles times 3 gives 42 vertices: corners are not shared between faces, because flat
    // shading needs a separate normal per face at each corner. The index list is therefore simply
    // 0 to 41.
    ASSERT_EQ(42, mesh->VertexCount());
    ASSERT_EQ(14u, mesh->TriangleCount());
    EXPECT_TRUE(mesh->Valid());
    for (int i = 0; i < 42; ++i) EXPECT_EQ(static_cast<uint32_t>(i), mesh->indices[i]);
    for (int i = 0; i < 21; ++i) EXPECT_LE(mesh->positions[i].x, 0.0f) << i;
    for (int i = 21; i < 42; ++i) EXPECT_GE(mesh->positions[i].x, 0.0f) << i;

    // Takes the normal from the winding order alone, independent of the stored normals, so the two
    // can be checked against each other below.
    auto normal = [&mesh](int t) {
        const glm::vec3 a = mesh->positions[3 * t], b = mesh->positions[3 * t + 1], c = mesh->positions[3 * t + 2];
        return glm::normalize(glm::cross(b - a, c - a));
    };
    for (int t = 0; t < 7; ++t) {
        // The left side mirrors the right with its winding turned, so both face outward.
        const int r = 7 + t;
        // Mirroring x by itself would turn a face's winding inside out. Swapping the last two
        // corners undoes that, so a right triangle (a, b, c) appears on the left as mirrored (a,
        // c, b), and the normals differ in the sign of x.
        const glm::vec3 mirror(-1.0f, 1.0f, 1.0f);
        EXPECT_EQ(mesh->positions[3 * t], mesh->positions[3 * r] * mirror);
        EXPECT_EQ(mesh->positions[3 * t + 1], mesh->positions[3 * r + 2] * mirror);
        EXPECT_EQ(mesh->positions[3 * t + 2], mesh->positions[3 * r + 1] * mirror);
        const glm::vec3 nl = normal(t), nr = normal(r);
        EXPECT_NEAR(nl.x, -nr.x, 1e-5f);
        EXPECT_NEAR(nl.y, nr.y, 1e-5f);
        // Flat shading: the stored normals are the face's own.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(1.0f, glm::dot(nr, mesh->normals[3 * r + k]), 1e-4f);
    }
    // Triangles 8 to 11 belong to the right side. Their left partners 1 to 4 need no check of
    // their own, since the loop above showed that both sides have the same normal y.
    for (int t : {8, 9, 10, 11}) EXPECT_GT(normal(t).y, 0.5f) << t; // the wing's top faces look up
    EXPECT_NEAR(-0.53f, mesh->bounds.Min().x, 1e-6f);
    EXPECT_NEAR(0.57f, mesh->bounds.Max().z, 1e-6f);
}

// The controller is built without a scene or a frame: WingFlutter works from the rival's stored
// roll and age, so setting those two array slots is enough. The store is never loaded.
TEST(GliderFlutter, RocksForAboutHalfASecondAfterAHit) {
    Engine::Preferences unused("/nonexistent");
    PracticeFlight::Services services;
    services.store = &unused;
    PracticeFlight flight(PracticeFlight::SceneAssets{}, services);
    flight.flutterRoll[2] = 11.0f;
    auto at = [&flight](float t) {
        flight.flutterAge[2] = t;
        return flight.WingFlutter(2);
    };
    // The rock starts from zero, rises to a peak and decays while it swings. At 0.04 s it is 11 *
    // e^-0.34 * sin(1.2), about 7.3, more than at 0.02 s or 0.07 s. The end is a cut, not a fade:
    // still non-zero at 0.47 s, exactly zero from 0.48 s.
    EXPECT_FLOAT_EQ(0.0f, at(0.0f));
    EXPECT_GT(at(0.04f), at(0.02f));
    EXPECT_GT(at(0.04f), at(0.07f));
    EXPECT_NEAR(11.0f * std::exp(-0.34f) * std::sin(1.2f), at(0.04f), 1e-4f);
    EXPECT_NE(0.0f, at(0.47f));
    EXPECT_FLOAT_EQ(0.0f, at(0.48f));
    EXPECT_FLOAT_EQ(0.0f, at(3.0f));
}

TEST_F(FlightFixture, SkinWrapsIntoThePaperColoursAndTintFollowsIt) {
    Launch();
    struct Case {
        int value, skin;
    };
    // Negative values must wrap upward too. In C++ -9 % 8 is -1, which as an index would run off
    // the front of the array, so the expected skin is 7.
    for (const Case c : {Case{8, 0}, Case{-1, 7}, Case{3, 3}, Case{-9, 7}, Case{17, 1}}) {
        SCOPED_TRACE(c.value);
        flight->Skin(c.value);
        EXPECT_EQ(c.skin, flight->skin);
        EXPECT_EQ(given.paperColors[c.skin], flight->modelRenderer->materials[0]);
        EXPECT_EQ(given.pilotAndPods, flight->modelRenderer->materials[1]);
    }
    flight->Skin(5);
    // The colours are spelled out here, so a changed palette shows up; the launch test below
    // compares with flight->tones itself and would not notice.
    const char* expected[] = {"80C563", "5B8FE3", "9370CF", "F4F1E9"};
    for (int seat = 0; seat < 4; ++seat) ExpectColor(PracticeFlight::Hex(expected[seat]), flight->Tint(seat));
}

TEST_F(FlightFixture, ALaunchPicksAPaperColourAndDressesTheRivalsInTheNextSeven) {
    Launch();
    LaunchMatch();
    // Launching may change the skin, so it is read after the countdown and the rivals' colours are
    // derived from it. With skin 5, rival 0 wears tone 6 and rival 2 wears tone (5 + 2 + 1) % 8 =
    // 0.
    const int skin = flight->skin;
    EXPECT_EQ(given.paperColors[skin], flight->modelRenderer->materials[0]);
    for (int i = 0; i < PracticeFlight::Rivals; ++i) {
        ExpectColor(flight->tones[(skin + i + 1) % 8], flight->gliderStock[i]->MainColor());
        ExpectColor(flight->tones[skin], flight->gliderStock[i]->GetColor("_PlayerInk"));
    }
    // The streamer's block carries the local colour and the wind.
    const auto& block = flight->modelRenderer->GetPropertyBlock(1);
    ExpectColor(flight->tones[skin], block.GetColor("_Dye"));
    EXPECT_GT(block.GetVector("_ScarfWind").x, 0.0f);
}

TEST_F(FlightFixture, RivalGlidersShowOnlyInFlightAndFollowTheirPilots) {
    Launch();
    for (Engine::SceneObject* g : flight->gliders) EXPECT_FALSE(g->ActiveSelf());
    LaunchMatch();
    Step();
    // Glider i belongs to pilot i + 1. That is why pilots[3] and pilots[4], changed below, are
    // checked on gliders[2] and gliders[3].
    for (int i = 0; i < PracticeFlight::Rivals; ++i) {
        EXPECT_TRUE(flight->gliders[i]->ActiveSelf());
        EXPECT_EQ(flight->match.pilots[i + 1].Pos(), flight->gliders[i]->Position());
    }
    flight->match.pilots[3].state = PitMatch::Down;
    // On its landing approach the rival flies no step of its own, so the fold set here holds.
    PitMatch::Pilot& folded = flight->match.pilots[4];
    folded.state = PitMatch::Approach;
    folded.entered = flight->match.Time;
    folded.approach = folded.Pos();
    folded.port = 4;
    folded.lane = 0;
    folded.fold = 0.5f;
    Step();
    EXPECT_FALSE(flight->gliders[2]->ActiveSelf()); // shot down: gone at once
    // Half a fold narrows the wings to 0.78 of their span, 7.4 * 0.78 = 5.772, while the height
    // keeps the full 7.4.
    EXPECT_NEAR(7.4f * 0.78f, flight->gliders[3]->LocalScale().x, 1e-5f);
    EXPECT_FLOAT_EQ(7.4f, flight->gliders[3]->LocalScale().y);
}

TEST_F(FlightFixture, RivalTricksTurnTheirGliders) {
    Launch();
    LaunchMatch();
    PitMatch::Pilot& p = flight->match.pilots[1];
    p.flight.SetPitch(8.0f);
    p.flight.SetBank(-15.0f);
    p.flight.SetYaw(70.0f);
    // A nose-up pitch is a negative turn about x, so pitch 8 enters as -8; yaw and bank keep their
    // signs.
    const glm::quat base = Euler(-8.0f, 70.0f, -15.0f);
    const float now = flight->match.Time;
    // Poses the rival at a chosen point of a trick by dating its start back by that share of the
    // duration. No frame runs, so match.Time stays equal to now. Heading 40 differs from yaw 70 on
    // purpose of the comparison: Reverse must turn about the trick's heading, the other tricks
    // about the current pose.
    auto at = [&](Trick trick, float phase) {
        p.evasion.Active = trick;
        p.evasion.Start = now - phase * FlightDodge::DurationOf(trick);
        p.evasion.Side = 1;
        p.evasion.Heading = 40.0f;
        flight->MoveGlider(0);
        return flight->gliders[0]->Rotation();
    };
    struct Case {
        Trick trick;
        float phase;
        glm::quat expected;
    };
    // Roll turns a full circle, so phase 0.5 gives -180 degrees. Reverse pitches by -180 * phase:
    // 0.3 gives -54 and 0.99 gives -178.2.
    const Case cases[] = {
        {Trick::None, 0.0f, base},
        {Trick::Roll, 0.5f, base * Engine::Transform::AngleAxis(-180.0f, {0, 0, 1})},
        {Trick::Reverse, 0.3f, Euler(-54.0f, 40.0f, 0.0f)},       // before 0.53: pitch without roll
        {Trick::Reverse, 0.99f, Euler(-178.2f, 40.0f, 180.0f)},   // from 0.98: a full half roll
        {Trick::Brake, 0.5f, base * Euler(-23.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trick) * 100 + static_cast<int>(c.phase * 100));
        EXPECT_LT(AngleBetween(c.expected, at(c.trick, c.phase)), 0.05f);
    }
}

// ---- the chase camera ----------------------------------------------------------------------------

TEST_F(FlightFixture, SnappedFlightCameraSitsOnItsGoal) {
    Launch();
    LaunchMatch();
    FlightRun& f = flight->Run();
    f.SetPitch(10.0f);
    f.SetBank(-20.0f);
    f.SetYaw(30.0f);
    struct Case {
        bool boost;
        float back, fov;
    };
    // Snapping puts the camera straight on its goal, so the result can be computed without easing.
    // Boost pulls the eye back from 14.4 to 16.9 and widens the view.
    for (const Case c : {Case{false, -14.4f, 54.0f}, Case{true, -16.9f, 68.0f}}) {
        flight->boosting = c.boost;
        flight->Pose(0.0f, true);
        const glm::vec3 P = f.Position();
        // The camera takes 0.62 of the glider's pitch (10 gives -6.2) and its full yaw, but no
        // bank. Bank enters later as a tilt of a tenth, -20 giving -2, about the line of sight.
        const glm::quat q = Euler(-6.2f, 30.0f, 0.0f);
        const glm::vec3 E = P + q * glm::vec3(0.0f, 5.4f, c.back);
        const glm::vec3 L = P + q * glm::vec3(0.0f, 2.4f, 6.0f);
        EXPECT_NEAR(0.0f, glm::length(E - flight->camObject->Position()), 1e-4f);
        const glm::quat look = Engine::Transform::LookRotation(L - E) * Engine::Transform::AngleAxis(-2.0f, {0, 0, 1});
        EXPECT_LT(AngleBetween(look, flight->camObject->Rotation()), 0.02f);
        EXPECT_EQ(c.fov, flight->cam->fieldOfView);
        EXPECT_LT(AngleBetween(Euler(-10.0f, 30.0f, -20.0f), flight->model->Rotation()), 0.02f);
    }
    // The dodge bonus and a brake set their own views.
    flight->boosting = false;
    // Boost is off, so the 73 degrees come from the bonus alone. The bonus is still running when
    // the brake is set below, which shows that the brake's 47 degrees take precedence.
    flight->dodge.BonusEnd = flight->match.Time + 1.0f;
    flight->Pose(0.0f, true);
    EXPECT_EQ(73.0f, flight->cam->fieldOfView);
    flight->dodge.Active = Trick::Brake;
    flight->dodge.Start = flight->match.Time;
    flight->Pose(0.0f, true);
    EXPECT_EQ(47.0f, flight->cam->fieldOfView);
}

TEST_F(FlightFixture, ZeroTimeWithoutSnapLeavesTheCameraAlone) {
    Launch();
    LaunchMatch();
    flight->Pose(0.0f, true);
    const glm::vec3 eye = flight->camObject->Position();
    const glm::quat turn = flight->camObject->Rotation();
    const float fov = flight->cam->fieldOfView;
    // Up and away from the pit, so that no hut or tank stands between the glider and the camera.
    flight->Run().SetPosition(flight->Run().Position() + glm::vec3(40.0f, 30.0f, 0.0f));
    flight->Run().SetYaw(flight->Run().Yaw() + 50.0f);
    flight->boosting = true;
    flight->Pose(0.0f, false);
    EXPECT_EQ(eye, flight->camObject->Position());
    EXPECT_LT(AngleBetween(turn, flight->camObject->Rotation()), 1e-3f);
    EXPECT_EQ(fov, flight->cam->fieldOfView);
    // Offline a far goal is eased toward, never jumped to.
    flight->Pose(1.0f / 60.0f, false);
    const float moved = glm::length(flight->camObject->Position() - eye);
    EXPECT_GT(moved, 0.5f);
    EXPECT_LT(moved, 10.0f);
}

TEST_F(FlightFixture, MenuCameraBacksAwayOnNarrowScreensAndSetsTheGliderRightOfCentre) {
    Launch();
    struct Case {
        float aspect, k;
    };
    for (const Case c : {Case{19.5f / 9.0f, 1.13f}, Case{16.0f / 9.0f, 1.13f * 1.97f * 9.0f / 16.0f},
                         Case{4.0f / 3.0f, 1.13f * 1.97f * 3.0f / 4.0f}}) {
        SCOPED_TRACE(c.aspect);
        flight->cam->aspect = c.aspect;
        flight->Pose(0.0f, true);
        const glm::vec3 P = flight->Run().Position();
        const float s = std::sin(0.46f * static_cast<float>(app->Clock().time));
        const float fit = 1.3f; // further back, so the whole glider shows beside the menu
        const glm::vec3 E = P + fit * c.k * glm::vec3(-6.75f + 0.44f * s, 2.98f + 0.13f * s, 8.15f + 0.4f * s);
        EXPECT_NEAR(0.0f, glm::length(E - flight->camObject->Position()), 1e-4f);
        EXPECT_EQ(42.0f, flight->cam->fieldOfView);
        const glm::vec3 seen = flight->cam->WorldToViewportPoint(P + glm::vec3(0.18f, 0.45f, -0.48f));
        EXPECT_NEAR(0.5f + 0.31f * 0.5f, seen.x, 1e-3f);
        EXPECT_NEAR(0.5f, seen.y, 1e-3f);
    }
}

TEST_F(FlightFixture, CountdownOrbitsBehindTheGliderAtFortySevenDegrees) {
    Launch();
    Tap(Key::Return);
    Step(10);
    const FlightRun& f = flight->Run();
    // The countdown starts at 3, so t is the time elapsed. The sideways offset begins at 5,
    // reaches 7 when 0.61 * t is pi / 2 (about 2.6 s) and has barely turned back by the end. Only
    // yaw turns the offset, so bank and pitch do not swing the camera.
    const float t = 3.0f - flight->countdown;
    const glm::vec3 expected =
        f.Position() + Euler(0.0f, f.Yaw(), 0.0f) * glm::vec3(2.0f * std::sin(0.61f * t) + 5.0f, 5.8f, -13.0f);
    EXPECT_NEAR(0.0f, glm::length(expected - flight->camObject->Position()), 1e-3f);
    EXPECT_EQ(47.0f, flight->cam->fieldOfView);
}

// ---- keeping the glider in sight -------------------------------------------------------------------

constexpr float Lift = 0.35f; // the glider's middle, above its position

// Whether the segment a-b passes through any triangle of a mesh placed by `toWorld` (either face).
bool Crosses(const Engine::Mesh& mesh, const glm::mat4& toWorld, const glm::vec3& a, const glm::vec3& b) {
    const Engine::MeshCollider c(mesh, toWorld);
    const float length = glm::length(b - a);
    Engine::RaycastHit hit;
    return c.Raycast({a, (b - a) / length}, length, hit) || c.Raycast({b, (a - b) / length}, length, hit);
}

TEST_F(FlightFixture, ParkedBesideAPitHutTheCameraStaysOutOfTheHut) {
    Launch();
    LaunchMatch();
    Engine::SceneObject* station = flight->stations[static_cast<size_t>(flight->skin % 8)];
    ASSERT_NE(nullptr, station);
    ASSERT_TRUE(station->ActiveInHierarchy());
    const Engine::Mesh& art = *station->meshRenderer->mesh;
    const glm::mat4 placed = station->LocalToWorldMatrix();
    // On the apron by the left hut, facing down the runway: the parked orbit swings into the hut.
    const glm::vec3 along = station->Rotation() * glm::vec3(0.0f, 0.0f, 1.0f);
    const float yaw = std::atan2(along.x, along.z) * Mathf::Rad2Deg;
    const glm::vec3 P = station->TransformPoint({-9.0f, 0.0f, 3.0f});
    PitMatch::Pilot& me = flight->Me();
    me.state = PitMatch::Parked;
    me.entered = flight->match.Time;
    FlightRun& f = flight->Run();
    f.SetPosition(P);
    f.SetYaw(yaw);
    f.SetPitch(0.0f);
    f.SetBank(0.0f);
    const glm::vec3 orbit = P + Euler(0.0f, yaw, 0.0f) * glm::vec3(-7.0f, 5.1f, 9.5f);
    ASSERT_TRUE(Crosses(art, placed, P + glm::vec3(0, Lift, 0), orbit)) << "the orbit's own point is clear: no case";

    flight->Pose(0.0f, true);
    constexpr float Dt = 1.0f / 30.0f;
    glm::vec3 last = flight->camObject->Position();
    float fastest = 0.0f;
    for (int frame = 0; frame < 150; ++frame) { // five seconds of the slow orbit
        flight->match.Time += Dt;
        flight->Pose(Dt, false);
        const glm::vec3 eye = flight->camObject->Position();
        EXPECT_FALSE(Crosses(art, placed, P + glm::vec3(0, Lift, 0), eye)) << "hut or tank hides the glider, frame " << frame;
        EXPECT_GT(glm::length(eye - P), 6.4f) << "the camera stays outside the glider's wings";
        EXPECT_GE(eye.y, Valley::Height(eye.x, eye.z)) << "never through the ground";
        EXPECT_EQ(47.0f, flight->cam->fieldOfView);
        fastest = std::max(fastest, glm::length(eye - last));
        last = eye;
    }
    EXPECT_LT(fastest, 0.4f) << "the camera glides, it does not jump";
    // The camera still looks at the glider from where it stands.
    const glm::vec3 seen = flight->cam->WorldToViewportPoint(P + glm::vec3(0.0f, 0.03f, 0.0f));
    EXPECT_NEAR(0.5f, seen.x, 1e-3f);
    EXPECT_NEAR(0.5f, seen.y, 1e-3f);
}

// The valley's own trees are read back from its groves, and a glider that flies through one
// keeps it out of the line to the camera once it is past: each tree is an upright cut-out that
// turns to face the camera, so the line must not cross the middle of that picture.
TEST_F(FlightFixture, FlyingPastATreeTheTreeNeverStandsBetweenTheCameraAndTheGlider) {
    Launch(WholeValley());
    LaunchMatch();
    const std::span<const SightVolumes::Tree> trees = flight->sight.Trees();
    ASSERT_GT(trees.size(), 1000u);
    for (const SightVolumes::Tree& t : trees) {
        ASSERT_GE(t.top - t.base, 7.2f * 0.95f - 1e-3f);
        ASSERT_LE(t.top - t.base, 15.2f * 1.13f + 1e-3f);
        ASSERT_FALSE(AirportArt::Runway(t.x, t.z));
    }
    const SightVolumes::Tree* tree = TreeInTheOpen(trees);
    ASSERT_NE(nullptr, tree);
    const float width = tree->radius / SightVolumes::TreeShare;

    FlightRun& f = flight->Run();
    LevelBeforeTree(*flight, *tree);
    constexpr float Dt = 1.0f / 30.0f, Speed = 24.0f;
    int behind = 0; // frames in which the tree stood in the chase's own line
    float fastest = 0.0f;
    glm::vec3 last = flight->camObject->Position();
    for (int frame = 0; frame < 100; ++frame) {
        f.SetPosition(f.Position() + glm::vec3(0.0f, 0.0f, Speed * Dt));
        flight->Pose(Dt, false);
        const glm::vec3 glider = f.Position() + glm::vec3(0.0f, Lift, 0.0f);
        const glm::vec3 eye = flight->camObject->Position();
        // The cut-out's plane: through the trunk, square to the level direction to the camera.
        auto blocked = [&](const glm::vec3& camera) {
            glm::vec2 toward(camera.x - tree->x, camera.z - tree->z);
            if (glm::length(toward) < 1e-4f) return true;
            toward = glm::normalize(toward);
            const float dc = glm::dot(glm::vec2(camera.x - tree->x, camera.z - tree->z), toward);
            const float dg = glm::dot(glm::vec2(glider.x - tree->x, glider.z - tree->z), toward);
            if (dg >= 0.0f) return false; // the glider is on the camera's side of the picture
            const glm::vec3 at = camera + (glider - camera) * (dc / (dc - dg));
            const float side = std::fabs(glm::dot(glm::vec2(at.x - tree->x, at.z - tree->z), glm::vec2(-toward.y, toward.x)));
            return side < SightVolumes::TreeShare * width && at.y > tree->base && at.y < tree->top;
        };
        const float fromTrunk = glm::length(glm::vec2(glider.x - tree->x, glider.z - tree->z));
        if (fromTrunk < tree->radius + 0.5f) { // inside the picture itself: nothing to keep clear
            last = eye;
            continue;
        }
        if (blocked(flight->chaseEye)) ++behind;
        EXPECT_FALSE(blocked(eye)) << "the tree hides the glider, frame " << frame;
        EXPECT_GE(eye.y, Valley::Height(eye.x, eye.z)) << "never through the ground";
        fastest = std::max(fastest, glm::length(eye - last) - Speed * Dt);
        last = eye;
    }
    EXPECT_GT(behind, 5) << "the tree never came between the chase and the glider: no case";
    std::printf("tree %.1f tall, %.1f wide; %d frames behind it; fastest camera step beyond the glider's %.2f\n",
                tree->top - tree->base, width, behind, fastest);
}

} // namespace
} // namespace Mavowing::Flight::Testing
