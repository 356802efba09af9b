// The controller's life headless: what creation puts into the scene, launching from the hangar,
// the capped frame step, the keyboard map, pits, the end of the match and the best record, pause
// and focus loss, the preview mode and the developer overlay.

#include <cmath>

#include "FlightFixture.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/TrailRenderer.h"
#include "sim/Mathf.h"
#include "startup/FlightLoading.h"
#include "valley/RiverReflection.h"

namespace Mavowing::Flight::Testing {
namespace {

using Engine::Log::Capture;

TEST_F(FlightFixture, CreationBuildsTheSceneAndOpensTheHangar) {
    // The capture has to exist before Launch, because the messages checked below are logged while
    // the flight is being created.
    Capture log;
    Launch();
    EXPECT_TRUE(log.Contains("MAVO_BAKED_VALLEY"));
    EXPECT_TRUE(log.Contains("MAVO_MENU_READY"));
    EXPECT_FALSE(log.Contains("MAVO_PREVIEW_READY"));
    // With a baked valley the flight takes over the buildings object it was given. Without one it
    // makes its own under its own object, as the test of the unbaked valley checks.
    EXPECT_EQ(given.buildings, flight->buildings);

    // The local glider: a live copy of the template at 9.4 with [paper 0, pilot].
    ASSERT_NE(nullptr, flight->model);
    EXPECT_NE(given.whitePrefab, flight->model);
    EXPECT_TRUE(flight->model->ActiveSelf());
    EXPECT_FLOAT_EQ(9.4f, flight->model->LocalScale().x);
    ASSERT_EQ(2u, flight->modelRenderer->materials.size());
    EXPECT_EQ(given.paperColors[0], flight->modelRenderer->materials[0]);
    EXPECT_EQ(given.pilotAndPods, flight->modelRenderer->materials[1]);

    // The chase camera with its river mirror, and the trails on the wing tips, not emitting.
    Engine::SceneObject* camObject = TheScene().Find("Chase camera");
    ASSERT_NE(nullptr, camObject);
    ASSERT_EQ(flight->cam, camObject->camera);
    EXPECT_FLOAT_EQ(0.32f, flight->cam->nearClip);
    EXPECT_FLOAT_EQ(2450.0f, flight->cam->farClip);
    auto* mirror = TheScene().FindBehaviour<RiverReflection>();
    ASSERT_NE(nullptr, mirror);
    EXPECT_EQ(camObject, mirror->Object());
    EXPECT_EQ(given.river, mirror->river);
    EXPECT_EQ(2, CountNamed("Wingtip slipstream"));
    for (int i = 0; i < 2; ++i) {
        Engine::TrailRenderer* trail = flight->wingTrails[i];
        ASSERT_NE(nullptr, trail);
        EXPECT_EQ(flight->model, trail->Object()->Parent());
        // Trail 0 sits on the negative x side and trail 1 on the positive. The offsets are local
        // to the model, so its scale of 9.4 puts each tip about 3.43 units from the centre line
        // (0.365 * 9.4).
        EXPECT_FLOAT_EQ(i == 0 ? -0.365f : 0.365f, trail->Object()->LocalPosition().x);
        EXPECT_FALSE(trail->emitting);
        EXPECT_EQ(given.slipstream, trail->material);
    }

    // The seven rival gliders exist and stay hidden in the hangar.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(1, CountNamed("Practice glider " + std::to_string(i)));
    for (Engine::SceneObject* g : flight->gliders) EXPECT_FALSE(g->ActiveSelf());

    // Lights, sky, quality.
    ASSERT_NE(nullptr, flight->sunLight);
    EXPECT_EQ(flight->sunLight, TheScene().lighting.sun);
    EXPECT_EQ(Engine::ShadowMode::Soft, flight->sunLight->shadows);
    const glm::vec3 travel = flight->sunLight->Direction();
    // The light's direction has unit length while the vector written here is about 0.995 long, so
    // it is normalized before comparing. The length of the difference covers all three components
    // with one tolerance.
    EXPECT_NEAR(0.0f, glm::length(travel - glm::normalize(glm::vec3(0.69f, -0.62f, 0.36f))), 1e-4f);
    EXPECT_EQ(Engine::ShadowMode::None, flight->fillLight->shadows);
    EXPECT_EQ(given.sky, TheScene().lighting.skybox);
    EXPECT_FLOAT_EQ(0.48f, TheScene().lighting.reflectionIntensity);
    EXPECT_EQ(60, app->Quality().targetFrameRate);
    EXPECT_EQ(4, app->Quality().msaaSamples);
    EXPECT_FLOAT_EQ(175.0f, app->Quality().shadowDistance);

    // The hangar.
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    EXPECT_EQ(0, flight->skin);
    EXPECT_FLOAT_EQ(0.0f, flight->countdown);
}

TEST_F(FlightFixture, PhoneQualityTakesThePhonesRenderingAndKeepsTheDesktopControls) {
    Options options;
    options.args = {"--phone-quality"};
    Launch(options);
    // The desktop values checked at creation are 60 frames, 4 samples and a shadow distance of
    // 175. Each of them drops here, although only the argument differs.
    EXPECT_EQ(30, app->Quality().targetFrameRate);
    EXPECT_EQ(2, app->Quality().msaaSamples);
    EXPECT_FLOAT_EQ(135.0f, app->Quality().shadowDistance);
    EXPECT_EQ(Engine::ShadowResolution::Medium, app->Quality().shadowResolution);
    auto* mirror = TheScene().FindBehaviour<RiverReflection>();
    ASSERT_NE(nullptr, mirror);
    EXPECT_TRUE(mirror->mobile);
    EXPECT_FALSE(flight->mobileControls); // keys and mouse still fly
}

TEST_F(FlightFixture, WithoutABakedValleyCreationBuildsTheValley) {
    Capture log;
    Options options;
    options.bakedValley = false;
    Launch(options);
    EXPECT_FALSE(log.Contains("MAVO_BAKED_VALLEY"));
    ASSERT_NE(nullptr, flight->buildings);
    EXPECT_EQ(flight->Object(), flight->buildings->Parent());
    int meadows = 0;
    // Searching backwards from position 0 can match only at the start of a name, which makes this
    // a prefix test. Children without a mesh renderer are left out, so an empty node named like a
    // meadow does not count.
    for (Engine::SceneObject* child : flight->buildings->Children())
        if (child->name.rfind("Meadow", 0) == 0 && child->meshRenderer != nullptr) ++meadows;
    EXPECT_GT(meadows, 0);
}

TEST_F(FlightFixture, StartTakesThePendingLinkOnceAndListensForInvitesUntilTheEnd) {
    Engine::RecordingPlatform platform;
    // Both the platform and the pending link must be in place before Launch, since the start of
    // the flight takes the link and subscribes to further ones on whatever platform is installed
    // then.
    ASSERT_TRUE(Engine::Platform::Install(platform.View()));
    FlightLoading::KeepLink("mavowing://room/123456/0123456789abcdef0123456789abcdef");
    Launch();
    EXPECT_EQ("", FlightLoading::TakePendingLink()); // used once
    EXPECT_EQ(1, platform.deepLinks.SubscriberCount());
    app.reset(); // the flight scene ends
    EXPECT_EQ(0, platform.deepLinks.SubscriberCount());
    // The recording platform is a local of this test, so the null platform goes back in before the
    // local is destroyed and later tests find a valid one.
    Engine::Platform::Install(Engine::Platform::Null());
}

TEST_F(FlightFixture, ReturnLaunchesAndTheSameFrameCountsDown) {
    Launch();
    Tap(Key::Return);
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
    // The launch frame went on into the arena step: the countdown already ran one frame...
    EXPECT_NEAR(3.0f - 0.02f, flight->countdown, 1e-5f);
    // ...while it holds the match clock and every pilot.
    const glm::vec3 start = flight->Run().Position();
    // At 0.02 s a frame these 100 frames use 2 s of the 2.98 s still on the countdown, so the
    // match clock must not have moved yet.
    Step(100);
    EXPECT_FLOAT_EQ(0.0f, flight->match.Time);
    EXPECT_EQ(start, flight->Run().Position());
    for (Engine::SceneObject* g : flight->gliders) EXPECT_TRUE(g->ActiveSelf()); // launched: shown
    while (flight->countdown > 0.0f) Step();
    // Ten frames of 0.02 s give exactly the 0.2 s expected below, which also shows that the frame
    // ending the countdown adds nothing to the match clock.
    Step(10);
    EXPECT_NEAR(0.2f, flight->match.Time, 1e-4f);
    EXPECT_NE(start, flight->Run().Position());
}

TEST_F(FlightFixture, ALongFrameStepsTheGameByAtMostPointTwelveSeconds) {
    Options options;
    options.hz = 4.0; // 0.25 s frames
    Launch(options);
    Tap(Key::Return);
    EXPECT_NEAR(3.0f - 0.12f, flight->countdown, 1e-5f);
    // The loop stops once 0.12 s or less is left, because the last countdown frame may take off
    // only the remainder and would fail the check for a full step.
    while (flight->countdown > 0.12f) {
        const float left = flight->countdown;
        Step();
        EXPECT_NEAR(0.12f, left - flight->countdown, 1e-5f);
    }
    while (flight->countdown > 0.0f) Step();
    // The match clock and the run's own elapsed time must both advance by the capped step. If only
    // one were capped, they would drift apart on slow frames.
    for (int i = 0; i < 5; ++i) {
        const float before = flight->match.Time;
        const float flown = flight->Run().Elapsed();
        Step();
        EXPECT_NEAR(0.12f, flight->match.Time - before, 1e-5f);
        EXPECT_NEAR(0.12f, flight->Run().Elapsed() - flown, 1e-5f);
    }
}

TEST_F(FlightFixture, TurnKeysBankAndTurnTheGlider) {
    struct Case {
        Key key;
        float side; // +1 turns right (yaw grows, bank negative)
    };
    // Multiplying by side lets one pair of assertions serve both directions: a right turn with
    // bank -15 gives -15 * 1, a left turn with bank 15 gives 15 * -1, and both are below -10. Each
    // key gets a fresh flight, ended by the reset at the bottom of the loop.
    for (const Case c : {Case{Key::D, 1.0f}, Case{Key::Right, 1.0f}, Case{Key::A, -1.0f}, Case{Key::Left, -1.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        Launch();
        LaunchMatch();
        const float yaw = flight->Run().Yaw();
        Hold(c.key, true);
        Step(50);
        Hold(c.key, false);
        EXPECT_LT(flight->Run().Bank() * c.side, -10.0f);
        // DeltaAngle takes the short way round, so a turn from 350 to 5 degrees counts as 15 and
        // not as -345.
        EXPECT_GT(Mathf::DeltaAngle(yaw, flight->Run().Yaw()) * c.side, 5.0f);
        app.reset();
    }
}

TEST_F(FlightFixture, ClimbAndBoostKeys) {
    Launch();
    LaunchMatch();
    Hold(Key::W, true);
    Hold(Key::Space, true);
    Step(40);
    EXPECT_GT(flight->Run().Pitch(), 5.0f);
    EXPECT_TRUE(flight->boosting);
    for (Engine::TrailRenderer* trail : flight->wingTrails) EXPECT_TRUE(trail->emitting);
    Hold(Key::Space, false);
    Step();
    EXPECT_FALSE(flight->boosting);
    for (Engine::TrailRenderer* trail : flight->wingTrails) EXPECT_FALSE(trail->emitting);
}

TEST_F(FlightFixture, LandsAtTheNearestPortThenLaunchesAgain) {
    Launch();
    LaunchMatch();
    PitMatch::Pilot& me = flight->Me();

    // Full ammo and no damage: the landing is refused and nothing else is reset.
    ASSERT_TRUE(flight->dodge.Begin(Trick::Roll, flight->match.Time, flight->Run().Yaw(), 1));
    Tap(Key::L);
    EXPECT_EQ(PitMatch::Air, me.state);
    EXPECT_EQ(Trick::Roll, flight->dodge.Active);
    flight->dodge.Reset(true);

    me.ammo = 120;
    // The expected port is worked out before the key goes down, from the same position the landing
    // will start from.
    const int port = flight->match.Nearest(me, true);
    Tap(Key::L);
    ASSERT_EQ(PitMatch::Approach, me.state);
    EXPECT_EQ(port, me.port);
    // The entry time is saved because entering the parked state overwrites it. The difference is
    // then the length of the approach.
    const float landed = me.entered;
    while (me.state == PitMatch::Approach) Step();
    EXPECT_EQ(PitMatch::Parked, me.state);
    // States change only on a frame, so the approach may run up to one 0.02 s frame over 2.4 s.
    // The tolerance is just wider than that.
    EXPECT_NEAR(2.4f, me.entered - landed, 0.021f);

    // Parked: the camera orbits at 47 degrees whatever the glider's attitude.
    Step();
    EXPECT_FLOAT_EQ(47.0f, flight->cam->fieldOfView);
    flight->Run().SetBank(35.0f);
    flight->Run().SetPitch(20.0f);
    const glm::vec3 eye = flight->camObject->Position();
    // Posing with a zero time step keeps the orbit from advancing, so any movement of the eye
    // could come only from the bank and pitch set above.
    flight->Pose(0.0f, false);
    EXPECT_EQ(eye, flight->camObject->Position());

    Tap(Key::L);
    EXPECT_EQ(PitMatch::Air, me.state);
    // The launch sets 0.52 s for the crew's exit and the same frame already takes off 0.02 s. The
    // 30 frames that follow last 0.6 s, longer than the rest, and the timer must stop at zero and
    // not go below it.
    EXPECT_NEAR(0.52f - 0.02f, flight->crewExit, 1e-5f);
    Step(30);
    EXPECT_FLOAT_EQ(0.0f, flight->crewExit);
}

TEST_F(FlightFixture, TheGroundCrewWalksInWhileParkedAndRunsOffAfterALaunch) {
    Launch();
    std::array<Engine::SceneObject*, 6> crew{};
    // The six places are filled before LaunchMatch so that the arena reset has these objects to
    // hide.
    for (int i = 0; i < 6; ++i) flight->staff[i] = crew[i] = TheScene().CreateObject("crew");
    LaunchMatch();
    for (Engine::SceneObject* c : crew) EXPECT_FALSE(c->ActiveSelf()); // hidden by the arena reset
    PitMatch::Pilot& me = flight->Me();
    me.ammo = 10;
    Tap(Key::L);
    while (me.state != PitMatch::Parked) Step();
    StepFor(1.5);
    for (Engine::SceneObject* c : crew) EXPECT_TRUE(c->ActiveSelf());
    // Figure 4 rests 4.5 ahead of the pad in the port's frame.
    const glm::vec3 pad = PitMatch::Pad(me.port, me.lane);
    // The bearing is in degrees and the sine and cosine need radians. Sine goes to x and cosine to
    // z, so a bearing of 0 puts the figure 4.5 along +z from the pad and 90 puts it along +x.
    const float bearing = PitMatch::Bearing(me.port) * Mathf::Deg2Rad;
    const glm::vec3 rest = pad + glm::vec3(4.5f * std::sin(bearing), 0.0f, 4.5f * std::cos(bearing));
    EXPECT_NEAR(rest.x, crew[4]->Position().x, 1e-3f);
    EXPECT_NEAR(rest.z, crew[4]->Position().z, 1e-3f);
    Tap(Key::L);
    for (Engine::SceneObject* c : crew) EXPECT_TRUE(c->ActiveSelf()); // running off
    StepFor(0.6);
    for (Engine::SceneObject* c : crew) EXPECT_FALSE(c->ActiveSelf());
}

TEST_F(FlightFixture, AShotDownGliderDisappearsAndTheRespawnBringsItBack) {
    Launch();
    LaunchMatch();
    StepFor(3.2); // past the spawn protection
    PitMatch::Pilot& me = flight->Me();
    // The life number changes at the respawn, so the saved value is what the wait further down
    // compares against.
    const int life = me.life;
    ASSERT_TRUE(flight->match.Hit(me, &flight->match.pilots[2], 100.0f));
    ASSERT_FALSE(me.Alive());
    Step();
    EXPECT_TRUE(flight->tumbling);
    EXPECT_TRUE(flight->model->ActiveSelf()) << "the torn glider falls before it breaks apart";
    EXPECT_FLOAT_EQ(1.0f, flight->modelRenderer->GetPropertyBlock(0).GetFloat("_Damage"));
    StepFor(PracticeFlight::BreakAt + 0.1);
    EXPECT_FALSE(flight->model->ActiveSelf());
    // An arbitrary value is planted here so that the reset to -10 at the respawn can be told from
    // a field that was never touched.
    flight->impactAt = 5.0f;
    while (me.life == life) Step();
    Step();
    EXPECT_TRUE(me.Alive());
    EXPECT_EQ(me.life, flight->generations[0]);
    EXPECT_TRUE(flight->model->ActiveSelf());
    EXPECT_FLOAT_EQ(-10.0f, flight->impactAt); // the local feedback was cleared
    EXPECT_FLOAT_EQ(0.0f, flight->modelRenderer->GetPropertyBlock(0).GetFloat("_Damage"));
    EXPECT_EQ(1, flight->match.pilots[2].kills);
}

TEST_F(FlightFixture, AnOpenCardTakesTheKeys) {
    Launch();
    LaunchMatch();
    flight->sheet = PracticeFlight::Tap::Guide;
    const float clock = flight->match.Time;
    // D stays down through the ten frames, so a bank of zero shows that the key is not reaching
    // the glider.
    Hold(Key::D, true);
    Step(10);
    EXPECT_FLOAT_EQ(clock, flight->match.Time); // no flight step while a card is open
    EXPECT_FLOAT_EQ(0.0f, flight->Run().Bank());
    Tap(Key::Return);
    EXPECT_EQ(PracticeFlight::Tap::None, flight->sheet);

    flight->sheet = PracticeFlight::Tap::Options;
    Tap(Key::Return);
    EXPECT_EQ(PracticeFlight::Tap::Options, flight->sheet); // Return never closes the Options card
    Tap(Key::KeypadEnter);
    EXPECT_EQ(PracticeFlight::Tap::Options, flight->sheet);
}

TEST_F(FlightFixture, RStartsANewMatchAtOnce) {
    Launch();
    LaunchMatch();
    Step(20);
    ASSERT_GT(flight->match.Time, 0.0f);
    Tap(Key::R);
    EXPECT_FLOAT_EQ(0.0f, flight->match.Time);
    EXPECT_FLOAT_EQ(3.0f, flight->countdown); // R ends that frame before the arena step
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
}

TEST_F(FlightFixture, TheMatchEndsAtThreeHundredSecondsAndStoresANewBestOnce) {
    // The old record must be on disk before Launch, because the flight reads it at creation.
    // Despite its name, bestTime holds a number of kills: 5 here, beaten by the 6 set below.
    store->SetInt(PracticeFlight::BestKey, 5);
    ASSERT_TRUE(store->Save());
    Options options;
    // Frames of 0.1 s need about 3000 steps for the 300 s match instead of 15000 at the usual 0.02
    // s. They stay under the 0.12 s cap, so no match time is lost.
    options.hz = 10.0;
    Launch(options);
    EXPECT_EQ(5, flight->bestTime);
    LaunchMatch();
    flight->Me().kills = 6;
    while (flight->Run().State() == FlightRun::Flying) Step();
    EXPECT_EQ(FlightRun::Finished, flight->Run().State());
    EXPECT_TRUE(flight->match.Done);
    EXPECT_NEAR(PitMatch::Duration, flight->match.Time, 0.11f);
    EXPECT_TRUE(flight->newBest);
    EXPECT_EQ(6, flight->bestTime);
    for (Engine::TrailRenderer* trail : flight->wingTrails) EXPECT_FALSE(trail->emitting);

    // A second Preferences object reads from the home folder, so this checks what was saved to
    // disk and not merely what the flight's store holds in memory.
    Engine::Preferences disk(home);
    ASSERT_TRUE(disk.Load());
    EXPECT_EQ(6, disk.GetInt(PracticeFlight::BestKey));

    // The results hold: the loop no longer steps, and the record is not written again.
    disk.SetInt(PracticeFlight::BestKey, 99);
    ASSERT_TRUE(disk.Save());
    const float end = flight->match.Time;
    Step(30);
    EXPECT_FLOAT_EQ(end, flight->match.Time);
    Engine::Preferences again(home);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(99, again.GetInt(PracticeFlight::BestKey));

    // A second run of the game reads the record at creation.
    app.reset();
    // The old store still has the 6 in memory, so it is opened anew to pick up the 99 from disk
    // before the second launch.
    OpenStore();
    Launch(options);
    EXPECT_EQ(99, flight->bestTime);
}

TEST_F(FlightFixture, OnlyMoreKillsThanTheBestAreANewBest) {
    struct Case {
        int best, kills;
        bool newBest;
        int stored; // what the store holds afterwards (-1: never written)
    };
    // Only 6 against 5 is a record. An equal score, no kills at all and a lower score leave the
    // key unwritten, and GetInt then returns its default of -1.
    for (const Case c : {Case{5, 6, true, 6}, Case{6, 6, false, -1}, Case{0, 0, false, -1}, Case{3, 1, false, -1}}) {
        SCOPED_TRACE(c.best * 100 + c.kills);
        store->DeleteAll();
        ASSERT_TRUE(store->Save());
        Launch();
        // The best is set only in the flight's memory, after the store was emptied. A key found on
        // disk afterwards can therefore come only from FinishTicket.
        flight->bestTime = c.best;
        flight->Me().kills = c.kills;
        flight->FinishTicket();
        EXPECT_EQ(c.newBest, flight->newBest);
        EXPECT_EQ(std::max(c.best, c.kills), flight->bestTime);
        Engine::Preferences disk(home);
        disk.Load();
        EXPECT_EQ(c.stored, disk.GetInt(PracticeFlight::BestKey, -1));
        app.reset();
    }
}

TEST_F(FlightFixture, FocusLossPausesOnlyAFlyingRun) {
    Launch();
    app->FocusLost();
    EXPECT_FALSE(flight->Paused()); // the hangar

    LaunchMatch();
    app->FocusLost();
    EXPECT_TRUE(flight->Paused());
    const float clock = flight->match.Time;
    Step(10);
    EXPECT_FLOAT_EQ(clock, flight->match.Time); // paused: no game step
    Tap(Key::Return);
    EXPECT_FALSE(flight->Paused());
    EXPECT_GT(flight->match.Time, clock); // resumed in the same frame

    // Ending the match takes the run out of the flying state, so this loss of focus has nothing to
    // pause, just like the one in the hangar.
    flight->Run().EndMatch(); // the results screen
    app->FocusLost();
    EXPECT_FALSE(flight->Paused());

    // A phone going to the background pauses only on phones; this is the desktop.
    flight->ResetRun(true);
    app->SetBackground(true);
    app->SetBackground(false);
    EXPECT_FALSE(flight->Paused());
}

TEST_F(FlightFixture, PausingTouchesTheVoicesOnlyOnAChange) {
    Launch();
    Engine::AudioClip clip;
    clip.samples.assign(44100, 0);
    Engine::AudioSource* voice = flight->paintVoices[0];
    Engine::AudioSource* other = flight->paintVoices[9];
    ASSERT_NE(nullptr, voice);
    ASSERT_NE(nullptr, other);
    voice->SetClip(&clip);
    other->SetClip(&clip);
    voice->Play();
    other->Play();

    flight->SetPaused(true);
    EXPECT_TRUE(voice->IsPaused());
    EXPECT_TRUE(other->IsPaused());
    // Changing a voice by hand makes a repeated SetPaused visible: if it acted on an unchanged
    // value, it would pause this voice again. The second half does the same with a pause and a
    // repeated false.
    voice->Resume(); // something else plays it again while paused
    flight->SetPaused(true);
    EXPECT_TRUE(voice->IsPlaying()); // the same value: untouched
    flight->SetPaused(false);
    EXPECT_TRUE(other->IsPlaying());
    other->Pause();
    flight->SetPaused(false);
    EXPECT_TRUE(other->IsPaused()); // the same value again: untouched
    // The clip is a local while the voices belong to the flight, so they let go of it before it is
    // destroyed.
    voice->SetClip(nullptr);
    other->SetClip(nullptr);
}

TEST_F(FlightFixture, PreviewLaunchesAfterFourAndAHalfSecondsInTheHangar) {
    Capture log;
    Options options;
    options.args = {"-mavo-course-preview"};
    Launch(options);
    EXPECT_TRUE(flight->coursePreview);
    EXPECT_TRUE(log.Contains("MAVO_PREVIEW_READY"));
    Tap(Key::Return); // no keys in preview mode
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    while (app->Clock().unscaledTime < 4.45) Step();
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    // The wait above ends just short of 4.5 s, and another 0.1 s carries the clock past it.
    // Together they pin the launch to within a few frames.
    StepFor(0.1);
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
    EXPECT_NEAR(4.5f, flight->previewWait, 0.03f);

    // Focus loss never pauses the preview, and a later return to the hangar launches at once.
    app->FocusLost();
    EXPECT_FALSE(flight->Paused());
    // The wait has already reached 4.5 s and going back to the hangar does not start it over,
    // which is why a single frame is enough.
    flight->ResetRun(false);
    Step();
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
}

TEST_F(FlightFixture, F3ShowsTheDeveloperOverlay) {
    Launch();
    LaunchMatch();
    Step(9);
    // This count is the baseline without the overlay. It must rise while the overlay is shown and
    // return to exactly this number once it is hidden.
    const int quads = app->GetGui().Draws().QuadCount();
    EXPECT_TRUE(flight->font.Loaded());
    // The tap runs a frame of its own. With the nine before it that makes ten of 0.02 s, hence the
    // clock of 0.2 s looked for in the text.
    Tap(Key::F3);
    EXPECT_TRUE(flight->overlayShown);
    EXPECT_GT(app->GetGui().Draws().QuadCount(), quads);
    const std::string line = flight->overlayText.data();
    EXPECT_GT(flight->overlayFps, 0.0f);
    EXPECT_GT(flight->overlayFrameMs, 0.0f);
    for (const char* part : {" fps ", " ms ", "draws ", "tris ", "clock 0.2 s"})
        EXPECT_NE(std::string::npos, line.find(part)) << part << " in " << line;
    Tap(Key::F3);
    EXPECT_FALSE(flight->overlayShown);
    EXPECT_EQ(quads, app->GetGui().Draws().QuadCount());
}

TEST_F(FlightFixture, APelletOnCollisionCourseRaisesAnUrgentAlertFromItsSide) {
    Launch();
    LaunchMatch();
    StepFor(3.2); // past the spawn protection: alerts are on
    Engine::SceneObject* art = TheScene().CreateObject("pellet");
    PracticeFlight::BotDrop& pellet = flight->pellets[0];
    pellet.art = art;
    pellet.owner = 3;
    // A positive age marks the slot as a pellet in flight. Setting it to zero further down takes
    // the pellet out, and the warning time goes back to infinity.
    pellet.age = 2.0f;
    // From the right, crossing the glider's path 0.2 s from now.
    const FlightRun& f = flight->Run();
    const glm::vec3 forward = f.Forward();
    // Up cross forward points right in this world: with forward along +z the result is +x.
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), forward));
    pellet.velocity = -right * 50.0f;
    // In 0.2 s the pellet covers 10 units to the left, which cancels its offset to the right, and
    // what remains is the glider's position plus 0.2 s of its own velocity. Both therefore reach
    // the same point at that moment.
    pellet.position = f.Position() + right * 10.0f + f.Velocity() * 0.2f;
    art->SetPosition(pellet.position);
    Step();
    EXPECT_EQ(3, flight->lastThreat);
    // The step flies one 0.02 s frame around the measurement, so the tolerance allows a little
    // more than that.
    EXPECT_NEAR(0.2f, flight->warningTime, 0.03f);
    EXPECT_TRUE(flight->urgent);
    EXPECT_NEAR(90.0f, flight->warningAngle, 3.0f);
    // The alert is held for 0.12 s past the current match time, and a later frame without a threat
    // does not need to clear this value.
    EXPECT_FLOAT_EQ(flight->match.Time + 0.12f, flight->warningUntil);
    pellet.age = 0.0f;
    Step();
    EXPECT_TRUE(std::isinf(flight->warningTime));
}

} // namespace
} // namespace Mavowing::Flight::Testing
