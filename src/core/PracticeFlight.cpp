// The controller's life: creation in its fixed order, start, the frame loop with the desktop
// keyboard map, the run reset, pause and focus loss, the after-frame music levels, the GUI
// dispatch and destruction.

#include "core/PracticeFlight.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioSource.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/input/InputRecording.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TrailRenderer.h"
#include "engine/scene/Transform.h"
#include "engine/store/Preferences.h"
#include "sim/Mathf.h"
#include "sim/Valley.h"
#include "startup/FlightLoading.h"
#include "valley/RiverReflection.h"
#include "valley/SceneryCollision.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight {

using Engine::Color;
using Engine::Key;

// ---- class-wide tables ------------------------------------------------------------------------------

const std::array<const char*, FlightDodge::Tricks> PracticeFlight::TrickNames = {
    "", "배럴 롤", "공중제비", "급강하", "급제동", "종이접기"};
const Color PracticeFlight::Ink = Hex("193E42");
const Color PracticeFlight::Ivory = Hex("FBF5E7");
const Color PracticeFlight::Muted = Hex("BBD3C6");
const Color PracticeFlight::Coral = Hex("FB997A");
const Color PracticeFlight::Navy = Hex("232347");
const Color PracticeFlight::Gold = Hex("FFCF39");
const Color PracticeFlight::Snow = Hex("FFFDF5");
const Color PracticeFlight::Blue = Hex("4BCAEF");
const Color PracticeFlight::SeaGlass = Hex("9DF2D3");
const Color PracticeFlight::PaintPink = Hex("FF839F");
const Color PracticeFlight::MixLetter = Hex("F3CCFF");
// The developer overlay takes the red, green and blue of this colour for its background but sets
// its own alpha of 0.7, so a change to the 0.85 here does not reach it.
const Color PracticeFlight::Glass{0.055f, 0.16f, 0.17f, 0.85f};
const Color PracticeFlight::StickGlass{0.09f, 0.18f, 0.19f, 0.29f};
const std::array<Color, 2> PracticeFlight::Dyes = {Hex("F43C70"), Hex("169DEA")};
const std::array<glm::vec2, 4> PracticeFlight::CompassMarks = {glm::vec2(0, 1), glm::vec2(1, 0), glm::vec2(0, -1),
                                                               glm::vec2(-1, 0)};
// glm takes the angle in radians, so 22.5 degrees, a sixteenth of a turn about the vertical axis,
// is converted first.
const glm::quat PracticeFlight::MapRotation =
    glm::angleAxis(22.5f * Mathf::Deg2Rad, glm::vec3(0.0f, 1.0f, 0.0f));
// The codes and the names below are parallel: index 2 is "th" and 태국. The flags are painted for
// the same eight codes in PilotFlagCodes, so a country added here needs its name and its flag as
// well.
const std::array<const char*, 8> PracticeFlight::Countries = {"kr", "jp", "th", "fr", "gb", "us", "de", "br"};
const std::array<const char*, 8> PracticeFlight::CountryNames = {"대한민국", "일본", "태국", "프랑스",
                                                                 "영국",     "미국", "독일", "브라질"};
// The position counts: the fourth title is the control sensitivity, and Steer reads levels[3] for
// it.
const std::array<const char*, 4> PracticeFlight::OptionTitles = {"배경음악", "효과음", "진동", "조작 감도"};

// -1 means not looked up yet. The ids are static, so all controllers share them, and BuildTables
// fills them in one go.
int PracticeFlight::WetId = -1;
int PracticeFlight::SleeveId = -1;
int PracticeFlight::MixId = -1;
int PracticeFlight::WindId = -1;
int PracticeFlight::DamageId = -1;
int PracticeFlight::StainId = -1;
int PracticeFlight::WingFoldId = -1;
int PracticeFlight::BrokenWingId = -1;
int PracticeFlight::DyeId = -1;
int PracticeFlight::PlayerInkId = -1;
int PracticeFlight::ColorId = -1;

void PracticeFlight::BuildTables() {
    // WindId stands for the whole set, since all ids are fetched in the same call. A second
    // controller therefore returns here and keeps the ids already found.
    if (WindId >= 0) return;
    WetId = Engine::PropertyId("_Wet");
    SleeveId = Engine::PropertyId("_SleevePulse");
    MixId = Engine::PropertyId("_Mix");
    WindId = Engine::PropertyId("_ScarfWind");
    DamageId = Engine::PropertyId("_Damage");
    StainId = Engine::PropertyId("_Stain");
    WingFoldId = Engine::PropertyId("_WingFold");
    BrokenWingId = Engine::PropertyId("_BrokenWing");
    DyeId = Engine::PropertyId("_Dye");
    PlayerInkId = Engine::PropertyId("_PlayerInk");
    ColorId = Engine::PropertyId("_Color");
}

// ---- construction: the per-controller tables ---------------------------------------------------------

PracticeFlight::PracticeFlight(SceneAssets assignedAssets) : PracticeFlight(std::move(assignedAssets), Services{}) {}

PracticeFlight::PracticeFlight(SceneAssets assignedAssets, Services services)
    : random(Engine::Time::CounterTicks()), assigned(std::move(assignedAssets)) {
    // This has to come before the property blocks are filled at the end of the constructor; until
    // it has run, the ids they are keyed by are still -1.
    BuildTables();
    // A service that was not handed in falls back to the process-wide one. The one-argument
    // constructor passes an empty Services and so relies on this.
    store = services.store ? services.store : &Engine::Preferences::Main();
    assets = services.assets ? services.assets : &Engine::Assets::Global();
    whitePrefab = assigned.whitePrefab;
    paperColors = assigned.paperColors;
    pilotAndPods = assigned.pilotAndPods;
    slipstream = assigned.slipstream;
    callsigns = {"나", "구름빵", "하루", "Nok", "달밤", "Lumi", "Milo", "바람개비"};
    regions = {"kr", "kr", "jp", "th", "kr", "fr", "gb", "kr"};
    colorHex = {"F4F1E9", "4C4846", "F05D56", "FF984F", "FFD04E", "80C563", "5B8FE3", "9370CF"};
    for (int i = 0; i < 8; ++i) tones[i] = Hex(colorHex[i]);
    lockSince.fill(-1.0f);
    // RefreshVoiceGains multiplies each voice's gain by the effect volume, also for a voice that
    // has not played yet, so the neutral value is 1.
    voiceGain.fill(1.0f);
    // Reserve the property slots once so that per-frame sets never grow the blocks.
    wingState.SetFloat(BrokenWingId, 0.0f);
    wingState.SetFloat(WingFoldId, 0.0f);
    wingState.SetColor(StainId, PaintPink);
    wingState.SetFloat(DamageId, 0.0f);
    windProperties.SetColor(DyeId, Color(1.0f));
    windProperties.SetVector(WindId, glm::vec4(0.0f));
    windProperties.SetVector(SleeveId, glm::vec4(0.0f));
}

PracticeFlight::~PracticeFlight() = default;

// ---- creation -----------------------------------------------------------------------------------------

// The frame's cost: "--quality low|medium|high|auto" on the command line, else the "quality"
// preference, else auto (the renderer picks by its kind). A value it does not know is reported
// and counts as auto.
Engine::QualityLevel PracticeFlight::QualityLevelFromStart() const {
    std::string text;
    const std::vector<std::string>& args = app->Arguments();
    for (size_t i = 0; i < args.size(); ++i) {
        // The loop does not stop at a match, so the last switch given wins. A bare switch at the
        // very end has no value and is passed over. In the form "--quality=low" the value starts
        // after the switch and its equals sign, which leaves "low".
        if (args[i] == QualitySwitch && i + 1 < args.size()) text = args[i + 1];
        else if (args[i].rfind(std::string(QualitySwitch) + "=", 0) == 0) text = args[i].substr(std::string(QualitySwitch).size() + 1);
    }
    // An empty value, as in "--quality=", lands here too and is treated like a missing switch.
    if (text.empty()) text = store->GetString(QualityKey, "auto");
    Engine::QualityLevel level = Engine::QualityLevel::Auto;
    if (!Engine::ParseQualityLevel(text, level))
        Engine::Log::Warn("PracticeFlight: quality \"%s\" is not low, medium, high or auto; auto it is", text.c_str());
    return level;
}

void PracticeFlight::Awake() {
    app = Engine::Application::Current();
    if (app == nullptr) {
        Engine::Log::Warn("PracticeFlight: no running application; the flight controller stays off");
        // app stays null after this, and the other engine callbacks below, from Start to
        // OnDestroy, test it and return before they touch anything.
        enabled = false;
        return;
    }
    Engine::Scene& scene = *GetScene();

    // 1. The scarf-wind block exists from construction (windProperties).
    // 2. The preview switch. The app keeps running in the background on its own: nothing stops
    //    the frame loop there, only the sound output pauses.
    coursePreview = app->Options().Has(PreviewSwitch);
    overlayShown = app->Options().Has(OverlaySwitch); // for captured runs, where F3 cannot be pressed

    // 3. Phone or desktop.
#if defined(__ANDROID__)
    mobileControls = true;
#else
    mobileControls = false;
#endif

    // 4. Quality: a phone's, or a platform's that renders as one (the browser).
    const bool phoneRendering = mobileControls || app->PhoneQuality();
    Engine::QualitySettings& quality = app->Quality();
    quality.targetFrameRate = phoneRendering ? 30 : 60;
    quality.vsync = false;
    quality.msaaSamples = phoneRendering ? 2 : 4;
    quality.shadowDistance = phoneRendering ? 135.0f : 175.0f;
    quality.shadows = true;
    quality.shadowResolution = phoneRendering ? Engine::ShadowResolution::Medium : Engine::ShadowResolution::High;
    quality.level = QualityLevelFromStart();
    // Low takes the shadows one step down from what was just chosen: Medium to Low on a phone,
    // High to Medium elsewhere. Auto does not count as Low here. It must happen before
    // ApplyQuality hands the settings over.
    if (quality.level == Engine::QualityLevel::Low)
        quality.shadowResolution = phoneRendering ? Engine::ShadowResolution::Low : Engine::ShadowResolution::Medium;
    app->ApplyQuality();

    // 5. Sky and the three-colour ambient light.
    scene.lighting.skybox = assigned.sky;
    scene.lighting.ambientSky = Color(0.6f, 0.66f, 0.73f, 1.0f);
    scene.lighting.ambientEquator = Color(0.49f, 0.48f, 0.48f, 1.0f);
    scene.lighting.ambientGround = Color(0.38f, 0.36f, 0.29f, 1.0f);
    scene.lighting.reflectionIntensity = 0.48f;

    // 6. The sun and the fill light.
    const glm::quat sunTurn = Engine::Transform::LookRotation(glm::normalize(glm::vec3(0.69f, -0.62f, 0.36f)));
    // SetupLight wants Euler angles, so the sun's direction, which points down because its y is
    // negative, is turned into a rotation and then into angles. The fill light's angles are
    // written out directly.
    sunLight = SetupLight(scene, Engine::Transform::EulerAngles(sunTurn), 0.94f, Color(1.0f, 0.875f, 0.73f, 1.0f), true);
    fillLight = SetupLight(scene, glm::vec3(24.0f, 147.0f, 0.0f), 0.26f, Color(0.72f, 0.83f, 1.0f, 1.0f), false);

    // 7. The valley: baked in advance, or built now under the controller.
    if (assigned.buildings != nullptr) {
        Engine::Log::Info("MAVO_BAKED_VALLEY");
        buildings = assigned.buildings;
        // Both branches must leave buildings and sceneryCollider set, because the camera's sight
        // test is given both further down. A baked valley already holds its collider, so it is
        // looked up instead of made.
        sceneryCollider = SceneryCollision::Find(buildings);
    } else {
        buildings = scene.CreateObject("Alpine valley", Object());
        sceneryCollider = ValleyMeshes::Make(buildings, assigned.landscape, assigned.scenery, assigned.river,
                                             assigned.leaves, assigned.treeShade, phoneRendering);
    }

    // 8. The local glider.
    if (whitePrefab != nullptr) {
        model = scene.Instantiate(*whitePrefab);
        model->name = "Paper glider";
        model->SetActive(true);
        model->SetLocalScale(glm::vec3(ModelScale));
        modelRenderer = model->meshRenderer;
        if (modelRenderer != nullptr) {
            modelRenderer->materials.clear();
            // The order of the two materials matters: paper first, pilot and pods second. An empty
            // colour list still pushes a null entry, so that the second material keeps its slot.
            modelRenderer->materials.push_back(paperColors.empty() ? nullptr : paperColors[0]);
            modelRenderer->materials.push_back(pilotAndPods);
        }
    } else {
        // model stays null from here on. The wing-tip trails are then not made, and OnGui returns
        // at once, so the menus are not drawn either.
        Engine::Log::Warn("PracticeFlight: no glider model was assigned; nothing is drawn for the player");
    }

    // 9. The chase camera with its river mirror.
    camObject = scene.CreateObject("Chase camera");
    cam = scene.AddCamera(camObject);
    cam->clearFlags = Engine::ClearFlags::Skybox;
    cam->nearClip = 0.32f;
    cam->farClip = 2450.0f;
    cam->allowMsaa = true;
    RiverReflection* mirror = scene.AddBehaviour<RiverReflection>(camObject);
    mirror->river = assigned.river;
    mirror->mobile = phoneRendering;

    // 10. The interface font.
    if (assets->HasFont("FlightHangul")) font.Load(assets->GetFont("FlightHangul"));
    else font.Load(assets->BuiltinFont());

    // The effect voices, made once and reused for the whole flight.
    Engine::AudioDevice& audio = app->Audio();
    // The effect voices are claimed before SetupMusic asks for its two sources, so if sources run
    // short the music goes without first. A voice can be null, and every use of the array tests
    // for it.
    for (Engine::AudioSource*& voice : paintVoices) voice = audio.AddSource();

    // Touch play on the desktop: the phone's controls, texts and input, with the mouse as one
    // finger; the rendering keeps the desktop's settings chosen above.
    touchLayout = app->Options().Has(TouchSwitch);
    if (touchLayout) {
        // The flag is raised only now because phoneRendering was derived from it earlier. Raised
        // before that, it would bring 30 frames per second and 2 samples to a desktop.
        mobileControls = true;
        app->GetInput().SetMouseAsTouch(true);
    }

    // The match's seed, and its record or replay.
    StartRecordOrReplay();

    // 11. Set-up calls, then the hangar.
    SetupPaint();
    LoadOptions();
    SetupMenu();
    SetupMusic();
    SetupIncoming();
    SetupDodge();
    BuildPorts();
    // What may stand between the chase camera and the glider (the stations, once built).
    sight.GatherTrees(buildings);
    sight.SetScenery(sceneryCollider);
    sight.SetStations(stations);
    SetupTumble();
    // The hangar reset runs before the trails exist, which is one reason why ResetRun tests each
    // trail for null. It comes after the set-up calls because it resets the arena, the paint and
    // the pose they prepare.
    ResetRun(false);

    // 12. The wing-tip slipstream trails.
    if (model != nullptr) {
        for (int i = 0; i < 2; ++i) {
            Engine::SceneObject* tip = scene.CreateObject("Wingtip slipstream", model);
            // The tips are children of the model, so these are positions in its local space,
            // mirrored left and right, and they scale with ModelScale.
            tip->SetLocalPosition(glm::vec3(i == 0 ? -0.365f : 0.365f, 0.025f, -0.26f));
            Engine::TrailRenderer* trail = scene.AddTrail(tip, 128);
            trail->material = slipstream;
            trail->time = 0.5f;
            trail->minVertexDistance = 0.3f;
            trail->widthStart = 0.075f;
            trail->widthEnd = 0.004f;
            trail->colorStart = Color(0.88f, 0.98f, 1.0f, 0.5f);
            // The end colour has zero alpha and the end width is nearly nothing, so the trail
            // fades and tapers out over its half second instead of stopping at an edge.
            trail->colorEnd = Color(0.82f, 0.96f, 1.0f, 0.0f);
            trail->emitting = false;
            wingTrails[i] = trail;
        }
    }

    // 13.
    if (coursePreview) Engine::Log::Info("MAVO_PREVIEW_READY");
}

// ---- start ----------------------------------------------------------------------------------------------

void PracticeFlight::Start() {
    if (app == nullptr) return;
    ListenForInvites(true);
    OfferReturn(); // a seat kept by a game that ended mid-match
    // A pending link goes first, and the launch link is asked for only when there is none, so at
    // most one invite is opened here. Links that arrive later come through the subscription made
    // above.
    std::string link = FlightLoading::TakePendingLink();
    if (link.empty()) link = FlightLoading::LaunchLink();
    if (!link.empty()) OpenInvite(link);
    Engine::Log::Info("MAVO_MENU_READY");
}

// ---- the run ---------------------------------------------------------------------------------------------

void PracticeFlight::ResetRun(bool launch) {
    sheet = Tap::None;
    paintHits = 0;
    ClearTouch();
    // This also resumes the effect voices that a pause had halted, so a run restarted from the
    // pause does not leave them stuck.
    SetPaused(false);
    boosting = false;
    // Only a launch draws from the seeded generator; the hangar uses skin 0. The number and order
    // of draws belong to what a replay repeats, so an extra draw here would shift all later ones.
    Skin(launch ? random.Pick(0, 8) : 0);
    match.Reset(false, PitMatch::Seats);
    // Update holds back UpdatePaint until the countdown has reached zero. In the hangar there is
    // nothing to wait for.
    countdown = launch ? CountdownTime : 0.0f;
    if (!launch) Run().Reset(false);
    ResetArena(launch);
    ResetPaint(launch);
    Pose(0.0f, true);
    scarfWind.State = glm::vec4(0.0f);
    ApplyScarfWind();
    for (Engine::TrailRenderer* trail : wingTrails) {
        // A trail's object can be destroyed while the pointer is still held here, so both cases
        // are skipped.
        if (trail == nullptr || trail->Object()->Destroyed()) continue;
        trail->emitting = false;
        // Clearing comes after Pose has put the glider at its start. Points left from the old
        // place would otherwise be joined to the new one by a long streak.
        trail->Clear();
    }
}

void PracticeFlight::SetPaused(bool value) {
    // A repeated call with the same value does nothing, so the voices are paused and resumed once
    // per change. Only effect voices are handled: the music plays on, and MusicLevels lowers it
    // while paused.
    if (value == suspended) return;
    suspended = value;
    for (Engine::AudioSource* voice : paintVoices) {
        if (voice == nullptr) continue;
        if (value) voice->Pause();
        else voice->Resume();
    }
}

void PracticeFlight::SuspendFlight() {
    ClearTouch();
    // The touches are dropped in any state, but only a running flight is paused, and the preview
    // never is. Nothing resumes it when the focus returns; on the desktop that takes Return or a
    // restart.
    if (!coursePreview && Run().State() == FlightRun::Flying) SetPaused(true);
}

void PracticeFlight::ListenForInvites(bool on) {
    Engine::DeepLinks* links = Engine::Platform::Current().deepLinks;
    if (links == nullptr) return;
    // A token of 0 means not subscribed, so repeated calls neither subscribe twice nor unsubscribe
    // twice. The callback captures this controller, which is why OnDestroy has to switch it off
    // before the object goes.
    if (on && inviteToken == 0) {
        inviteToken = links->Subscribe([this](const std::string& url) { OpenInvite(url); });
    } else if (!on && inviteToken != 0) {
        links->Unsubscribe(inviteToken);
        inviteToken = 0;
    }
}

float PracticeFlight::Surface(const glm::vec3& point) {
    // The higher of ground and water: over a river bed below WaterLevel the result is WaterLevel,
    // over a hill it is the ground.
    return std::max(Valley::Height(point.x, point.z), WaterLevel);
}

float PracticeFlight::Steer(float v) const { return FlightRun::Steer(v, levels[3]); }

glm::vec3 PracticeFlight::FlightVelocity() const { return Run().Velocity(); }

// ---- the frame loop ---------------------------------------------------------------------------------------

void PracticeFlight::Update() {
    if (app == nullptr) return;
    Engine::Input& in = app->GetInput();
    const Engine::Time& clock = app->Clock();

    // The developer overlay: its own key, and the real (wall-clock) frame time smoothed over about
    // half a second, so that a fixed-step run still shows what the machine manages.
    if (in.GetKeyDown(Key::F3)) overlayShown = !overlayShown;
    const double now = Engine::Time::Counter();
    // The first frame has no earlier reading to measure from, so it only stores the counter.
    if (overlayLastCounter > 0.0 && now > overlayLastCounter) {
        const float ms = static_cast<float>((now - overlayLastCounter) * 1000.0);
        // The first sample is taken whole; later ones move the average by a tenth of the
        // difference. With an average of 16 ms, a frame of 26 ms gives 17 ms, which shows as about
        // 59 frames per second.
        overlayFrameMs = overlayFrameMs > 0.0f ? overlayFrameMs + (ms - overlayFrameMs) * 0.1f : ms;
        overlayFps = 1000.0f / overlayFrameMs;
    }
    overlayLastCounter = now;

    // A replay plays this frame's keys before anything reads them; a record notes them.
    if (recording != nullptr) {
        // F3 was read before this point, so the overlay key follows the real keyboard even while a
        // replay feeds the rest of the frame.
        if (recording->Playing()) recording->Play(frameNumber, in);
        else recording->Record(frameNumber, in);
    }
    // The count goes up before any early return below, so frames spent in a room, typing or paused
    // are numbered too. Record and replay would drift apart if some frames were left out.
    ++frameNumber;

    // 1.-3.
    if (RoomUpdate()) return;
    // While a name is being typed the rest of the frame is skipped, so that letters such as R or L
    // do not restart the run or trigger an action.
    if (typing) {
        ReadName();
        return;
    }
    RestoreCamera();

    // 4. The preview launches by itself after a while in the hangar.
    if (coursePreview && Run().State() == FlightRun::Ready) {
        previewWait += clock.unscaledDeltaTime;
        if (previewWait > PreviewDelay) ResetRun(true);
    }

    // 5. Input.
    if (mobileControls) {
        ReadFlightTouches();
    } else if (!coursePreview) {
        // ReadDesktopKeys sets this when a key press has used up the frame: Escape, an open sheet,
        // or a restart with R.
        bool endFrame = false;
        ReadDesktopKeys(endFrame);
        if (endFrame) return;
    }

    // 6.-8.
    if (Paused() || Run().State() == FlightRun::Finished) return;
    // The cap makes a long stall slow the game down instead of carrying the glider a long way in
    // one step.
    const float dt = std::min(clock.deltaTime, MaxStep);
    ReadDodge(dt);
    // Only the dodge itself is read with the plain step. The arena, streamer, pose and paint below
    // share the step the dodge returns, so they stay in time with each other.
    const float dt2 = dodge.GameStep(dt);

    // 9. The arena step.
    if (Run().State() != FlightRun::Ready) {
        float turn = 0.0f;
        float climb = 0.0f;
        if (mobileControls) {
            turn = Steer(controls.Stick.x);
            // The touch stick's y points down, so it is negated: a finger pushed up gives a
            // negative y and a positive climb. The pad's y below is used as it is.
            climb = -Steer(controls.Stick.y);
            boosting = controls.Boost();
        } else if (!coursePreview) {
            // Either key of a pair counts as 1, and opposite keys held together cancel to 0.
            auto held = [&in](Key a, Key b) { return in.GetKey(a) || in.GetKey(b) ? 1.0f : 0.0f; };
            turn = held(Key::D, Key::Right) - held(Key::A, Key::Left);
            climb = held(Key::W, Key::Up) - held(Key::S, Key::Down);
            boosting = in.GetKey(Key::Space);
            // The pad's left stick flies with the touch stick's curve; a trigger or shoulder boosts.
            const glm::vec2 pad = in.PadStick();
            // The stronger input wins on each axis, judged on the raw pad value before the curve.
            // With D held, turn is 1 and a pad at 0.6 is ignored; with no key held, any deflection
            // of the pad takes over.
            if (std::fabs(pad.x) > std::fabs(turn)) turn = Steer(pad.x);
            if (std::fabs(pad.y) > std::fabs(climb)) climb = Steer(pad.y);
            boosting = boosting || in.GetPadButton(Engine::PadButton::RightTrigger) ||
                       in.GetPadButton(Engine::PadButton::RightShoulder);
        } else {
            boosting = false;
        }
        ArenaFrame(dt2, turn, climb);
        // The step that finishes the match ends the frame here, so no streamer, pose or paint
        // update follows it.
        if (match.Done) return;
    }

    // 10. The streamer, with a wobble while a trick runs.
    float wobble = 0.0f;
    // The wobble is added only to the bank given to the streamer, not to the flight itself. At a
    // phase of 0.25 it is 38 times Side, at 0.5 it is back to 0, and at 0.75 it swings to the
    // opposite side.
    if (dodge.Active != Trick::None)
        wobble = std::sin(2.0f * Mathf::Pi * dodge.Phase(match.Time)) * 38.0f * static_cast<float>(dodge.Side);
    scarfWind.Step(dt2, Run().Speed(), boosting, Run().Bank() + wobble);
    ApplyScarfWind();

    // 11.-13.
    Pose(dt2, false);
    if (countdown <= 0.0f) UpdatePaint(dt2);
    DisplayPit(dt2);
    DodgePose();
    PoseImpact();
}

// ---- the seed, the record and the replay -------------------------------------------------------------------

bool PracticeFlight::ReadSeedSwitches(const std::vector<std::string>& args, SeedSwitches& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string name = a;
        std::string value;
        bool inlineValue = false;
        const size_t eq = a.find('=');
        // The split is at the first equals sign, so "--seed=42" gives "--seed" and "42", and a
        // file name may itself contain one. Arguments of other names are skipped, as they belong
        // to other readers of the command line.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        if (name != "--seed" && name != "--record" && name != "--replay") continue;
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // Advancing the index consumes the value, so it is not read again as a switch of its
            // own.
            value = args[++i];
        }
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (name == "--seed") {
            char* end = nullptr;
            // strtoull reports overflow only through errno and does not reset it on success, so it
            // is cleared first.
            errno = 0;
            const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
            // The tests catch, in turn, a number too large for the type, no digits at all, and
            // trailing characters as in "12x". The minus sign needs its own test because strtoull
            // accepts it and wraps, turning "-1" into the largest value.
            if (errno != 0 || end == value.c_str() || *end != '\0' || value[0] == '-') {
                error = "--seed takes a whole number, not '" + value + "'";
                return false;
            }
            out.seed = n;
            out.haveSeed = true;
        } else if (name == "--record") {
            out.record = value;
        } else {
            out.replay = value;
        }
    }
    // Checked after the loop, so that the order of the two switches does not matter.
    if (!out.record.empty() && !out.replay.empty()) {
        error = "--record and --replay cannot be used together";
        return false;
    }
    return true;
}

void PracticeFlight::StartRecordOrReplay() {
    SeedSwitches switches;
    std::string error;
    if (!ReadSeedSwitches(app->Arguments(), switches, error)) {
        Engine::Log::Warn("Mavowing: %s", error.c_str());
        app->Quit(2);
        return;
    }
    // Without a seed on the command line the tick counter supplies one. It is also passed to a new
    // recording, so that an unseeded run can be repeated.
    std::uint64_t seed = switches.haveSeed ? switches.seed : static_cast<std::uint64_t>(Engine::Time::CounterTicks());
    if (!switches.replay.empty()) {
        recording = std::make_unique<Engine::InputRecording>();
        if (!recording->Load(switches.replay, error)) {
            Engine::Log::Warn("Mavowing: %s", error.c_str());
            // Update plays or records whenever this pointer is set, so an object that failed to
            // load must not stay behind.
            recording.reset();
            app->Quit(2);
            return;
        }
        // The recorded seed replaces one given with --seed, since the recorded keys only fit the
        // random draws they were made with.
        seed = recording->seed;
        if (app->Clock().FixedStepHz() != recording->stepHz)
            Engine::Log::Warn("Mavowing: the replay was recorded at %g frames per second but runs at %g; it may differ",
                              recording->stepHz, app->Clock().FixedStepHz());
    } else if (!switches.record.empty()) {
        recording = std::make_unique<Engine::InputRecording>();
        double hz = app->Clock().FixedStepHz();
        // A rate of zero or less means no fixed step was set, and the recording still needs a rate
        // to note down.
        if (hz <= 0.0) {
            Engine::Log::Warn("Mavowing: --record without --fixed-step; the record is written for 60 frames per second");
            hz = 60.0;
        }
        if (!recording->StartRecording(switches.record, seed, hz, error)) {
            Engine::Log::Warn("Mavowing: %s", error.c_str());
            // Unlike a replay that cannot be loaded, a recording that cannot be started does not
            // quit: the game goes on without it.
            recording.reset();
        }
    }
    // Awake calls this before the set-up calls and the first ResetRun, so their draws already come
    // from this seed and not from the one the constructor took.
    random.Seed(seed);
}

void PracticeFlight::ReadDesktopKeys(bool& endFrame) {
    Engine::Input& in = app->GetInput();
    if (in.GetKeyDown(Key::Escape)) {
        Back();
        endFrame = true;
        return;
    }
    ReadMenuMouse();
    // Once the keys walked a screen's buttons, Return presses the one walked to instead.
    const bool pressedByKeys = ReadPad();
    if (in.GetKeyDown(Key::L) && Run().State() == FlightRun::Flying && !Paused()) PitAction();
    const bool enter = !pressedByKeys && (in.GetKeyDown(Key::Return) || in.GetKeyDown(Key::KeypadEnter));
    if (sheet != Tap::None) {
        // Return closes an open sheet, except the options, where the name field is. Either way the
        // frame ends, so R and the launch below cannot act behind a sheet.
        if (enter && sheet != Tap::Options) Activate(Tap::Close, -1);
        endFrame = true;
        return;
    }
    // R restarts from any state, also from the pause, which ResetRun lifts.
    if (in.GetKeyDown(Key::R)) {
        ResetRun(true);
        endFrame = true;
        return;
    }
    if (enter) {
        // In the hangar or after the finish Return launches; in a paused flight it resumes; in a
        // running flight it does nothing.
        if (Run().State() != FlightRun::Flying) ResetRun(true);
        else if (Paused()) SetPaused(false);
    }
}

// ---- after every frame ------------------------------------------------------------------------------------

void PracticeFlight::LateUpdate() {
    if (app == nullptr) return;
    // The fades live here and not in Update, which returns early while paused, typing or in a
    // room. There they would stall halfway.
    MusicLevels();
}

// ---- the GUI pass -------------------------------------------------------------------------------------------

void PracticeFlight::OnGui() {
    if (app == nullptr || model == nullptr) return;
    const bool repaint = app->GetGui().Repainting();
    // The HUD and the overlay are only drawn, so they need the repaint pass alone. The room
    // screens and the name field below are called on every pass.
    if (!roomPanel && repaint) {
        DrawMobileHud();
        if (overlayShown) DrawDevOverlay();
    }
    // An open room panel replaces the whole interface: the offer to return to a kept seat comes
    // first, else the lobby is shown.
    if (roomPanel) {
        if (returnSeat) ReturnGui();
        else RoomGui();
        return;
    }
    if (!mobileControls && sheet == Tap::Options) DesktopNameField();
    if (wire != nullptr) RoomGui();
}

// ---- focus and background -------------------------------------------------------------------------------------

void PracticeFlight::OnFocusLost() {
    if (app == nullptr) return;
    SuspendFlight();
}

void PracticeFlight::OnApplicationPause(bool pausedNow) {
    if (app == nullptr) return;
    // Coming back to the foreground does not resume the flight, and on a desktop layout only the
    // loss of focus pauses it.
    if (pausedNow && mobileControls) SuspendFlight();
}

// ---- destruction ------------------------------------------------------------------------------------------------

void PracticeFlight::OnDestroy() {
    // Without an application Awake stopped before it subscribed or opened anything, so there is
    // nothing to release.
    if (app == nullptr) return;
    ListenForInvites(false);
    ReleaseWire(); // the room connection and any room request in flight
    if (recording != nullptr) recording->Close();
    // The generated textures, materials and meshes of the impacts, tumble and paint pieces are
    // released with them; the scene objects go with the scene.
}

} // namespace Mavowing::Flight
