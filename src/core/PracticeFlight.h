#pragma once
// PracticeFlight: the one controller of the flight scene, and the table of contents of the game.
//
// It owns every piece of game state: the match and its eight pilots, the local glider and its
// camera, the rival gliders, the paint pools, the HUD state, the options and the room connection.
// The engine calls it at creation (Awake), start, every frame, after every frame, in the GUI passes,
// on focus loss and background, and at destruction. Its methods live in the folders of the game,
// one heading per folder below.
//
// Nothing here allocates once the controller is made: pools are fixed at creation and cycled.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/FlightTouch.h"
#include "startup/GameSwitches.h"
#include "engine/gui/Style.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/Color.h"
#include "engine/scene/MaterialPropertyBlock.h"
#include "engine/scene/QualitySettings.h"
#include "engine/text/Font.h"
#include "glider/PaperScarfWind.h"
#include "paint/PaperPaint.h"
#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"
#include "sim/PitMatch.h"
#include "sim/Random.h"
#include "sim/RoomRecords.h"
#include "engine/gui/Rect.h"
#include "engine/net/NetTypes.h"
#include "ui/HudLayout.h"
#include "ui/HudText.h"
#include "valley/SightVolumes.h"

namespace Mavowing::Engine {
class Application;
class Assets;
struct AudioClip;
class AudioSource;
class Camera;
class Input;
class InputRecording;
class HttpCall;
class HttpClient;
class Light;
class Material;
class Mesh;
class MeshCollider;
class MeshRenderer;
class Preferences;
class SceneObject;
class ScreenKeyboard;
class Texture;
class TrailRenderer;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class RoomWire; // the online connection (rooms/RoomWire.h)

class PracticeFlight final : public Engine::Behaviour {
public:
    // =============================================================================================
    // core/  PracticeFlight.cpp: creation, start, the frame loop, the run, pause, destruction
    // =============================================================================================

    // The assets the flight scene assigns before creation (the art makes them; see startup/).
    struct SceneAssets {
        Engine::SceneObject* whitePrefab = nullptr;            // inactive template of the local glider:
                                                               // a two-slot mesh renderer (paper, pilot)
        std::vector<std::shared_ptr<Engine::Material>> paperColors; // paper per colour index, >= 1 (8)
        std::shared_ptr<Engine::Material> pilotAndPods;        // slot 1: pilot, streamer, paint sleeves
        std::shared_ptr<Engine::Material> landscape;           // the ground
        std::shared_ptr<Engine::Material> sky;                 // the skybox
        std::shared_ptr<Engine::Material> scenery;             // villages and landmarks
        std::shared_ptr<Engine::Material> river;               // the water; receives "_Mirror"
        std::shared_ptr<Engine::Material> leaves;              // woodland
        std::shared_ptr<Engine::Material> treeShade;           // cut-out shadows of the woods
        std::shared_ptr<Engine::Material> slipstream;          // the wing-tip trails
        Engine::SceneObject* buildings = nullptr;              // optional: a valley baked in advance
    };

    // Where the controller keeps what lasts between runs and finds assets by name. Null members
    // mean the process's own (Preferences::Main(), Assets::Global()); tests point them elsewhere.
    struct Services {
        Engine::Preferences* store = nullptr; // preference store for the best record and options
        Engine::Assets* assets = nullptr;     // asset registry (font, shaders)
    };

    explicit PracticeFlight(SceneAssets assigned);
    PracticeFlight(SceneAssets assigned, Services services);
    ~PracticeFlight() override;

    // ---- UI actions, also naming the open card (ui/UiActions.cpp dispatches them) ---------------
    struct Tap {
        enum : int {
            None = 0, Start = 1, Pause = 2, Resume = 3, Hangar = 4, Guide = 5, Close = 6, Pit = 7, Brake = 8,
            Fold = 9, More = 10, Options = 11, Adjust = 12, Friends = 13, Quit = 14, ConfirmQuit = 15,
        };
    };

    // ---- constants -------------------------------------------------------------------------------
    static constexpr int Rivals = 7;                    // rival pilots
    static constexpr const char* BestKey = "Dade.kills.v1"; // preference key of the best kill count
    static constexpr float MusicLevel = 0.52f;          // music level while flying
    static constexpr float HitFlashDuration = 0.48f;    // s
    static constexpr float GliderScale = 7.4f;          // uniform scale of the rival gliders
    static constexpr float ModelScale = 9.4f;           // uniform scale of the local glider
    static constexpr float DropGravity = 13.0f;         // units/s^2
    static constexpr float PaintRadius = 0.16f;         // units
    static constexpr float CueDuration = 0.64f;         // s
    static constexpr float PracticeReach = 132.0f;      // units
    static constexpr float BreakAt = 4.2f;              // s
    static constexpr float FallMotionLength = 2.62f;    // s
    static constexpr int FirstBurst = 18;               // torn pieces
    static constexpr int ScrapCount = 52;               // torn pieces
    static constexpr float MaxStep = 0.12f;             // s: the longest frame the game steps at once
    static constexpr float PreviewDelay = 4.5f;         // s of hangar time before the preview launches
    static constexpr float CountdownTime = 3.0f;        // s of the start countdown
    static constexpr float WaterLevel = 0.6f;           // world height of the river's surface
    static constexpr int PaintVoiceCount = 10;          // effect voices
    static constexpr int PelletCount = 56;              // rival pellets: eight per rival
    static constexpr const char* PreviewSwitch = Switches::CoursePreview;
    static constexpr const char* OverlaySwitch = Switches::DevOverlay; // starts with the overlay shown
    static constexpr const char* QualitySwitch = "--quality"; // low, medium, high or auto (a value follows)
    static constexpr const char* QualityKey = "quality";      // the preference of the same values

    // ---- class-wide tables (built once per process, before the first controller) -----------------
    static const std::array<const char*, FlightDodge::Tricks> TrickNames; // by Trick; "" for None
    static const Engine::Color Ink, Ivory, Muted, Coral, Navy, Gold, Snow, Blue;
    static const Engine::Color SeaGlass, PaintPink, MixLetter;
    static const Engine::Color Glass, StickGlass;
    static const std::array<Engine::Color, 2> Dyes;
    static const std::array<glm::vec2, 4> CompassMarks; // up, right, down, left
    static const glm::quat MapRotation;                 // 22.5 degrees about the vertical
    static int WetId, SleeveId, MixId, WindId;          // property ids of "_Wet", "_SleevePulse",
                                                        // "_Mix", "_ScarfWind" (set on first use)
    static int DamageId, StainId, WingFoldId, BrokenWingId, DyeId, PlayerInkId, ColorId; // more ids
    static const std::array<const char*, 8> Countries;    // flag codes
    static const std::array<const char*, 8> CountryNames; // their Korean names
    static const std::array<const char*, 4> OptionTitles; // music, effects, vibration, sensitivity

    // ---- engine entry points -------------------------------------------------------------------------
    void Awake() override;                          // creation, in the game's order
    Engine::QualityLevel QualityLevelFromStart() const; // the command line's or the preference's quality
    void Start() override;                          // deep links and a pending invite (engine start)
    void Update() override;                         // the frame loop
    void LateUpdate() override;                     // music levels
    void OnGui() override;                          // GUI dispatch and the developer overlay
    void OnFocusLost() override;                    // SuspendFlight
    void OnApplicationPause(bool paused) override;  // SuspendFlight on phones
    void OnDestroy() override;                      // releases the connection and generated assets

    // ---- the run ----------------------------------------------------------------------------------------
    void ResetRun(bool launch);  // to the hangar, or a new ordinary match with its countdown
    bool Paused() const { return suspended; }
    void SetPaused(bool value);  // stores it and pauses or resumes every paint voice; same value: nothing
    void SuspendFlight();        // focus lost: pause a flying run (never in preview mode)
    void ListenForInvites(bool on); // (un)subscribes OpenInvite to the platform's deep links

    PitMatch::Pilot& Me() { return match.pilots[0]; }
    const PitMatch::Pilot& Me() const { return match.pilots[0]; }
    FlightRun& Run() { return match.pilots[0].flight; }
    const FlightRun& Run() const { return match.pilots[0].flight; }
    int Rank() const { return match.Place(Me()); }
    bool Online() const { return wire != nullptr; }
    static float Surface(const glm::vec3& point); // max(terrain height, water level)
    float Steer(float v) const;                   // touch stick curve at the sensitivity level
    glm::vec3 FlightVelocity() const;             // the local velocity, units/s

    // ---- developer overlay (core/DevOverlay.cpp), toggled with F3 --------------------------------------
    void DrawDevOverlay();

    // ---- core state ---------------------------------------------------------------------------------------
    PitMatch match;                   // the match; pilots[0] is the local pilot
    FlightDodge dodge;                // the local pilot's trick state
    FlightTouch controls;             // touch stick and boost (phones)
    FlightTouch controlsBefore;       // the same before this frame's touches (the flick path's start)
    bool mobileControls = false;      // touch play on a phone; false on the desktop
    bool coursePreview = false;       // started with the preview switch: no input, auto launch
    float previewWait = 0.0f;         // s in the hangar in preview mode since creation, never reset
    bool suspended = false;           // the flight is paused; read and written through Paused()
    float countdown = 0.0f;           // s of the start countdown left; 3 after a launch, else 0
    bool boosting = false;            // boost is in effect this frame
    int sheet = Tap::None;            // the open card (a Tap), Tap::None when no card is open
    bool typing = false;              // the on-screen nickname editor is open
    bool roomPanel = false;           // the room lobby is shown
    std::shared_ptr<RoomWire> wire;   // the online connection; non-null while an online match runs
    int paintHits = 0;                // hits of the local paint this run
    std::array<int, 4> levels{4, 4, 1, 2}; // option levels 0..4: music, effects, vibration, sensitivity
    std::array<std::string, 8> callsigns;  // pilot names by seat; seat 0 takes the nickname
    std::array<std::string, 8> regions;    // flag codes by seat
    std::array<const char*, 8> colorHex;   // paper colours by colour index
    std::array<Engine::AudioSource*, PaintVoiceCount> paintVoices{}; // effect voices (null: no device)
    std::array<float, PaintVoiceCount> voiceGain{};                 // their gains, 0..1
    Engine::Text::Font font;          // "FlightHangul" for the interface
    bool overlayShown = false;        // the developer overlay is drawn (F3)
    float overlayFps = 0.0f;          // frames per second, from overlayFrameMs
    float overlayFrameMs = 0.0f;      // wall-clock frame time in ms, smoothed over about ten frames
    double overlayLastCounter = 0.0;  // Time::Counter() at the last frame, s; 0 before the first
    std::array<char, 160> overlayText{}; // the overlay's formatted line, no allocation
    SeededRandom random;              // the paper colour of a launch; seeded from the clock at construction
    int inviteToken = 0;              // deep-link subscription, 0 when not subscribed

    // =============================================================================================
    // arena/  ArenaFrame.cpp: the local pilot's step of the match, pits, alerts, the best record
    // =============================================================================================

    // A pellet of another pilot (the paint piece flies them; the pit stations piece makes `art`).
    struct BotDrop {
        Engine::SceneObject* art = nullptr; // the pooled object that shows it (null until made)
        glm::vec3 position{0.0f};           // world units; the object follows it
        glm::vec3 velocity{0.0f};           // units/s, straight flight
        int owner = 0;                      // seat of the shooter
        float age = 0.0f;                   // s of flight left; idle when <= 0
    };

    void ArenaFrame(float dt, float turn, float climb); // one arena step on the game step dt
    void ResetArena(bool launch);                       // the arena's share of a run reset
    void PitAction();                                   // L: land at the nearest open port or launch
    void Warn(int id, const glm::vec3& direction, float time); // a threat from pilot id in `time` s
    void CheckAlerts();                                 // scan the pellets for threats, play the alert
    void DisplayPit(float dt);                          // pit shields and ground crew
    void FinishTicket();                                // end of the match: results, best record
    void LoadBest();                                    // reads the best kill count from the store
    // Predicted time of a close pass of a pellet, or -1 (the tricks use it too).
    float ClosingTime(const BotDrop& pellet, const glm::vec3& velocity, float horizon) const;

    std::array<glm::vec3, PitMatch::Seats> previous{}; // each pilot's position at the start of the step
    std::array<int, PitMatch::Seats> generations{};    // each pilot's life as last seen
    std::array<float, PitMatch::Seats> lockSince{};    // per pilot: match time since locked on me, -1 none
    std::array<BotDrop, PelletCount> pellets{};        // rival pellets
    std::array<float, PelletCount> passAt{};           // per pellet: predicted close pass (tricks)
    float warningTime = 0.0f;         // s to the nearest threat found this step; +inf when none
    float warningAngle = 0.0f;        // bearing of that threat from the local heading, (-180, 180]
    int lastThreat = -1;              // pilot id of that threat
    float warningUntil = -1.0f;       // match time until the alert shows; -1 when alerts are off
    float nextWarning = 0.0f;         // earliest match time of the next alert sound
    bool urgent = false;              // the last alert was urgent (0.23 s or less)
    float crewExit = 0.0f;            // s left of the ground crew's run-off after a launch
    int bestTime = 0;                 // the best kill count on record
    bool newBest = false;             // the match just ended set a new best
    Engine::Color stain{1.0f};        // the local glider's stain colour
    Engine::MaterialPropertyBlock wingState; // slot-0 properties of the local glider
    std::shared_ptr<const Engine::AudioClip> lockCue; // the alert sound ("LockBell")
    // Pit station art, made by the pit stations piece; entries stay null until then.
    std::array<Engine::SceneObject*, 8> stations{};    // station art by art number
    std::array<Engine::SceneObject*, 8> shields{};     // pit shield by pilot
    std::array<std::shared_ptr<Engine::Material>, 8> barriers; // shield materials by pilot
    std::array<std::shared_ptr<Engine::Material>, 8> paints;   // paint material by seat
    std::array<std::shared_ptr<Engine::Texture>, 8> flags;     // flag texture by seat
    std::array<std::shared_ptr<Engine::Material>, 8> pennants; // pennant material by art number
    std::array<Engine::SceneObject*, 6> staff{};       // ground crew figures

    // =============================================================================================
    // glider/  GliderModel.cpp: colours, the paper skin, the seven folded gliders, the streamer
    //          GliderPose.cpp: the pose of the local glider, the chase camera and the lights
    // =============================================================================================

    static Engine::Color Hex(const char* value); // "RRGGBB" -> colour with alpha 1
    Engine::Color Tint(int seat) const;          // a seat's colour
    void Skin(int value);                        // the local paper colour, wrapped into the materials
    static std::shared_ptr<Engine::Mesh> FoldGlider(); // the 14-triangle folded glider
    void BuildGliders();                         // the seven rival gliders, once at creation
    void MoveGlider(int i);                      // poses glider i for pilot i + 1
    float WingFlutter(int i) const;              // flutter roll of glider i, degrees
    void ApplyScarfWind();                       // slot-1 properties of the local glider
    void Pose(float dt, bool snap);              // places the glider and eases the chase camera
    void RestoreCamera();                        // undoes last frame's camera shake
    static Engine::Light* SetupLight(Engine::Scene& scene, const glm::vec3& angles, float intensity,
                                     const Engine::Color& colour, bool sun);

    Engine::SceneObject* whitePrefab = nullptr;          // assigned template of the local glider
    std::vector<std::shared_ptr<Engine::Material>> paperColors; // assigned paper materials
    std::shared_ptr<Engine::Material> pilotAndPods;      // assigned pilot-and-sleeves material
    std::shared_ptr<Engine::Material> slipstream;        // assigned wing-trail material
    Engine::SceneObject* model = nullptr;                // the local glider, made from whitePrefab
    Engine::MeshRenderer* modelRenderer = nullptr;       // its renderer: [paper, pilotAndPods]
    Engine::MaterialPropertyBlock windProperties;        // slot-1 properties: "_Dye", wind, sleeves
    PaperScarfWind scarfWind;                            // streamer spring state
    std::array<float, 2> nozzlePulse{};                  // left, right sleeve pulse 0..1
    int skin = 0;                                        // the local paper colour index, 0..7
    std::array<Engine::Color, 8> tones{};                // colorHex parsed
    std::array<int, 8> onlineColors{};                   // colour index of each seat online (rooms)
    std::shared_ptr<Engine::Mesh> foldMesh;              // the shared rival glider mesh
    std::vector<glm::vec3> foldFaces;                    // its 42 vertices; every three are a triangle
    std::array<Engine::SceneObject*, Rivals> gliders{};  // glider i shows pilot i + 1
    std::array<std::shared_ptr<Engine::Material>, Rivals> gliderStock; // one material per glider
    std::array<float, Rivals> flutterAge{};              // s since glider i was last hit
    std::array<float, Rivals> flutterRoll{};             // flutter amplitude of glider i, degrees
    Engine::SceneObject* camObject = nullptr;            // "Chase camera"
    Engine::Camera* cam = nullptr;                       // the chase camera
    glm::quat cleanCamera{1, 0, 0, 0};                   // camera rotation saved before a shake
    bool cameraKicked = false;                           // the camera carries a shake
    // Keeping the glider in sight: the camera comes in along the line from the glider when
    // something stands in it (glider/GliderPose.cpp).
    glm::vec3 KeepInSight(const glm::vec3& P, const glm::vec3& eye, float dt, bool snap);
    SightVolumes sight;                                  // trees, stations, scenery and ground
    float sightPull = 0.0f;                              // how far the camera is pulled in, units
    glm::vec3 chaseEye{0.0f};                            // the chase's position before the pull
    bool tumbling = false;                               // the local glider falls after a shoot-down
    float brokenSide = 0.0f;                             // -1 or +1: the wing that broke (tumble)
    std::array<Engine::TrailRenderer*, 2> wingTrails{};  // wing-tip slipstream trails, left, right
    Engine::Light* sunLight = nullptr;                   // the key light, casting the shadows
    Engine::Light* fillLight = nullptr;                  // the cool fill light

    // =============================================================================================
    // arena/  Rivals.cpp: the seven rival pilots' scene half (rules in sim/RivalRules)
    // =============================================================================================
    void Rival(PitMatch::Pilot& pilot, float dt); // one rival's step: rules, then its pellet
    void RivalPaint(float dt);                    // the rivals' pellets in flight and their hits
    void HidePellet(BotDrop& pellet);             // a pellet ends: idle and hidden
    int cursor = 0;                               // next pellet slot, counting up (slot cursor mod 56)
    int pelletsEnded = 0;                         // pellets that ended this match (hit, refused, splash, expiry)
    int pelletsFired = 0;                         // pellets fired this match
    int pelletsReset = 0;                         // pellets cut short by a reset or a reused slot

    // =============================================================================================
    // paint/  PaintDrops.cpp: the local drops, flecks, splashes and their flight
    //         PaintSight.cpp: reach, view, the sight's choice, the aim point, touch picking
    //         Impacts.cpp: hits given and taken, crowns, the knock and shake, the incoming arc
    //         Feedback.cpp: sleeve pulses, flutter, crowns' ageing; SeatPaints.cpp: pellet art
    // =============================================================================================
    struct Drop {
        Engine::SceneObject* visual = nullptr; // the pooled object that shows it
        glm::vec3 velocity{0.0f};              // units/s, world axes
        float life = 0.0f;                     // s left; idle when <= 0
        int hue = 0;                           // ink 0 or 1
    };
    static constexpr int DropCount = 22;       // local drops in flight at most
    static constexpr int FleckCount = 32;      // loose flecks
    static constexpr int SpatterCount = 36;    // splashes on the valley
    static constexpr int CrownCount = 5;       // crowns of brush tips
    static constexpr float DropLife = 2.65f;   // s a drop flies before it dries
    static constexpr float CrownLife = 0.28f;  // s a crown shows

    void SetupPaint();                         // pools and meshes, the seven gliders, the feedback
    void ResetPaint(bool launch);              // paint reset at every run reset
    void UpdatePaint(float dt);                // the paint step of a frame, dt the game step
    void FirePaint();                          // one drop from the next sleeve
    void AdvanceDrop(Drop& drop, float dt);    // moves one drop and resolves what it meets
    // Fraction 0..1 along a -> a + delta at which paint meets the valley, with the normal; 2 when none.
    float SceneryHit(const glm::vec3& a, const glm::vec3& delta, glm::vec3& normal) const;
    void Splash(const glm::vec3& at, const glm::vec3& normal, int hue);
    void ScatterInk(const glm::vec3& at, const glm::vec3& up, int hue);
    void PaintReleased(int side);              // sleeve pulse and pump sound of a shot
    static std::shared_ptr<Engine::Mesh> InkMesh(bool flat); // drop (false) or blot (true)
    Engine::SceneObject* PaintVisual(const char* title, const std::shared_ptr<Engine::Mesh>& mesh);
    void BuildSeatPaints();                    // seat colours, paint per seat, the 56 pellets' art

    bool InPaintView(int i) const;             // glider i may be aimed at now
    void SetPaintSight(int requested, const glm::vec3& spot); // the sight of this frame
    glm::vec3 AimPoint() const;                // where a drop is aimed, world
    bool PickPaper(float x, float y, float scale, int& target, glm::vec3& local) const; // touch picking
    bool VisibleImpact() const;                // the last hit is shown
    glm::vec3 DisplayedSight() const;          // where the HUD draws the sight, world

    void PaperImpact(int target, const glm::vec3& local, int hue, bool coloursOverlap);
    void ReceiveImpact(const glm::vec3& towardSource, const Engine::Color& dye, float amount, bool contact);
    void PoseImpact();                         // knock of the local glider and camera shake
    void ClearImpact();                        // forgets the last impact
    void SetupIncoming();                      // incoming clips and the arc texture
    static std::shared_ptr<Engine::Mesh> CrownMesh(); // seven wet brush tips
    void PoseCrown(int k);
    float ImpactAge() const { return match.Time - impactAt; }

    void SetupFeedback();                      // effect clips, crown inks, crown mesh and objects
    std::shared_ptr<const Engine::AudioClip> LoadClip(const char* name) const; // null when missing
    void ResetFeedback();
    void AdvanceFeedback(float dt);

    std::array<Drop, DropCount> drops{};       // local drops ("Flying paint")
    std::array<Drop, FleckCount> spray{};      // loose flecks
    std::array<Engine::SceneObject*, SpatterCount> spatters{}; // splashes, no life
    int nextDrop = 0, nextFleck = 0, nextSpatter = 0; // round-robin cursors
    std::array<std::shared_ptr<Engine::Material>, 2> dyes;   // "WatercolourInk" per ink
    std::array<std::shared_ptr<Engine::Material>, 2> washes; // "SceneryWash" per ink
    std::shared_ptr<Engine::Mesh> dropMesh, blotMesh;        // the two watercolour meshes
    std::shared_ptr<Engine::Texture> paintSight;             // "PaintSight" (the HUD draws it)
    float reloadDelay = 0.0f;                  // s until the next shot may leave
    float hitFlash = 0.0f;                     // s left of the hit display (0.48 at a hit)
    bool tapQueued = false;                    // a fire press waits for the reload
    int queuedTarget = -1;                     // its requested glider, -1 none
    glm::vec3 queuedSpot{0.0f};                // its paper point
    int lastImpactTarget = -1;                 // glider of the last hit, -1 none
    glm::vec3 lastImpactSpot{0.0f};            // its paper point, model units
    std::array<glm::vec3, Rivals> oldGliders{};  // each glider's position at the last paint step
    std::array<glm::quat, Rivals> oldRotations{}; // and rotation
    std::array<glm::vec3, Rivals> oldScale{};     // and scale
    std::array<PaperPaint, Rivals> paper;      // the stain of each glider
    int sightTarget = -1;                      // glider the sight holds, -1 none
    glm::vec3 sightLocal{0.0f};                // the held paper point, model units
    float mixTagTime = 0.0f;                   // s left of the mixed-colour tag
    std::array<bool, Rivals> mixedGlider{};    // the mixed-colour feedback fired on glider i
    float nextTapTime = 0.0f;                  // flight time before which no hit tick is sent
    std::shared_ptr<const Engine::AudioClip> pump, paperSlap, mixedChime; // effect clips
    float impactAt = -10.0f;                   // match time of the last accepted impact
    float impactForce = 0.0f;                  // its strength, 0.45..1.22
    glm::vec2 impactDirection{0.0f};           // toward the source on screen (x right, y down)
    Engine::Color impactDye{1.0f};             // the colour that hit
    std::array<char, 32> impactText{};         // the damage tag, UTF-8
    float lastSound = -10.0f;                  // match time of the last impact sound
    float lastPulse = -10.0f;                  // match time of the last impact vibration
    std::shared_ptr<const Engine::AudioClip> incomingSplat, wingCrunch; // impact clips
    std::shared_ptr<Engine::Texture> impactArc; // "Incoming paint arc"
    std::array<Engine::SceneObject*, CrownCount> impactCrowns{}; // crowns of brush tips
    std::array<int, CrownCount> crownTarget{};    // glider of each crown, -1 idle
    std::array<glm::vec3, CrownCount> crownContact{}; // paper point, model units
    std::array<float, CrownCount> crownAge{};     // s
    std::array<float, CrownCount> crownSize{};    // world size
    int nextCrown = 0;                            // round-robin over the crowns
    std::array<std::shared_ptr<Engine::Material>, 3> crownInks; // "PaintCrown": ink 0, ink 1, mixed
    float lastPaintStep = 0.0f;                   // the game step of the last paint update, s
    int dropsFired = 0;                           // local drops fired this run

    // =============================================================================================
    // tricks/  Dodge.cpp: trick input, local tricks, close passes, perfect dodges, the trick pose
    // =============================================================================================
    void SetupDodge();                         // the trick, alert and perfect-dodge sounds
    void ReadDodge(float dt);                  // double taps, Q and E, stick flicks
    void FlickKeyPath(float dt);               // the flight keys' changes of this frame, in order
    void FlickTouchPath(float dt, glm::vec2& last); // the stick finger's samples of this frame, in order
    bool TryDodge(Trick action, int sign);     // starts a local trick
    void ResetDodge(bool fresh);               // clears the local trick state
    bool CanDodge() const;                     // tricks allowed now (arena/ArenaFrame.cpp)
    void PerfectPass(int pellet, bool intercepted, bool rolled); // settles a predicted close pass
    void DodgePose();                          // the running trick on the local glider
    float controlTime = 0.0f;                  // s of unslowed, clamped frame time (flick timing)
    std::shared_ptr<const Engine::AudioClip> dodgeCue, clearCue; // "PaperRush", "PerfectFlight"
    int perfectDodges = 0;                     // perfect dodges this run

    // =============================================================================================
    // glider/  Tumble.cpp: the shot-down fall, its scraps and camera
    // =============================================================================================
    void SetupTumble();                        // scraps, their materials and the fall sound
    void StartTumble();                        // the fall begins
    void ClearTumble();                        // the fall ends
    void TumblePose(float dt, bool snap);      // the fall's pose (from Pose)
    glm::vec3 TumblePoint(float e) const;      // the scripted position at fall-motion time e
    bool TumbleBroken() const { return broken; }
    static bool WetScrap(int i);               // scrap i is a paint bead
    float TumbleTime() const;                  // s since the shoot-down, >= 0
    bool broken = false;                       // the glider has broken apart
    std::array<Engine::SceneObject*, ScrapCount> scraps{};
    std::array<glm::vec3, ScrapCount> scrapOrigins{};
    std::shared_ptr<Engine::Mesh> scrapMesh;   // "Creased paper scraps"
    std::shared_ptr<Engine::Material> tornStock, tornInk;
    std::shared_ptr<const Engine::AudioClip> paperFall;
    glm::vec3 normalScale{ModelScale};
    glm::vec3 fallStart{0.0f};
    glm::quat fallHeading{1, 0, 0, 0};
    float fallSpeed = 0.0f;
    glm::quat firstRotation{1, 0, 0, 0};
    glm::vec3 eyeStart{0.0f};
    glm::quat eyeRotation{1, 0, 0, 0};
    float initialFov = 60.0f;
    glm::vec3 burstPoint{0.0f};

    // =============================================================================================
    // core/  the match's seed, its record and replay, and the closing line
    // =============================================================================================
    std::unique_ptr<Engine::InputRecording> recording; // --record or --replay, null otherwise
    long frameNumber = 0;                      // controller frames since creation
    void LogMatchOver() const;                 // MAVO_MATCH_OVER with the local pilot's figures
    struct SeedSwitches {
        bool haveSeed = false;                 // --seed N was given
        std::uint64_t seed = 0;                // its value
        std::string record, replay;            // --record FILE, --replay FILE; empty when absent
    };
    // Reads --seed, --record and --replay (also as --switch=value) from the game's arguments.
    static bool ReadSeedSwitches(const std::vector<std::string>& args, SeedSwitches& out, std::string& error);
    void StartRecordOrReplay();                // seeds the match generator, opens the record or replay

    // =============================================================================================
    // valley/  the valley built once at creation (ValleyMeshes), the pit stations (PitStations.cpp)
    // =============================================================================================
    void BuildPorts();                                   // pit stations, banners, shields, crew
    void BakeMobileValley();                             // builds the merged mobile valley ahead of time

    Engine::SceneObject* buildings = nullptr;            // the built (or baked) valley
    Engine::MeshCollider* sceneryCollider = nullptr;     // what paint hits in the valley; may be null

    // =============================================================================================
    // rooms/  RoomRequests.cpp: room service requests, polling, nickname retries, invites
    //         OnlineFlight.cpp: the survival match as the service streams it
    //         RoomLobby.cpp: the room panel
    // =============================================================================================

    static constexpr const char* DefaultNick = "마보";          // the default nickname (retried with 2..8)
    static constexpr const char* NickTaken = "이미 사용 중인 닉네임입니다.";
    static constexpr const char* CheckConnection = "연결을 확인해 주세요.";
    static constexpr const char* NeedPassword = "비밀번호를 입력해 주세요.";
    static constexpr const char* BadInvite = "초대 링크가 올바르지 않습니다."; // the invite page's words
    static constexpr const char* InvitePattern = "^mavowing://room/([1-9][0-9]{5})/([A-Za-z0-9_-]{32})$";
    static constexpr float PollDelay = 0.65f;      // s after an answer before the next poll
    static constexpr float OnlinePollDelay = 1.2f; // the same while flying online
    static constexpr int MaxNickRetry = 8;         // the last number tried after the default nickname
    static constexpr int MaxRequests = 8;          // requests in flight at once (polls, leaves, retries)

    // One room request in flight; resumed by the room step once its answer is in.
    struct RoomRequest {
        std::shared_ptr<Engine::HttpCall> call; // null: the slot is free
        RoomAction action;                      // what was sent (retries resend it renamed)
        int id = 0;                             // the ticket it was started under
    };

    bool RoomUpdate();                        // the room step; true when it took the whole frame
    void OpenRoom();                          // the room panel, empty
    void OpenInvite(const std::string& link); // an invite link: the join form, pre-filled
    void RequestRoom(const std::string& op);  // asks the room service (one user request at a time)
    RoomAction RequestFor(const std::string& op); // the request from the room state and form (draws a colour)
    void PostRoom(const RoomAction& action, int id);   // sends one request
    void ResumeRooms();                       // applies the answers that came in
    void AnswerRoom(const RoomRequest& request); // one answer
    const Engine::NetEndpoint& RoomHost();    // the room service (MAVOWING_ROOM_HOST or the build's)
    std::string InviteBase();                 // "https://" + invite page host + "/games/mavowing/room/#"
    double RealNow() const;                   // s since start, unscaled
    bool EscapePressed() const;

    void BeginFriends();                      // online flight from the room state
    void FlyFriends(float dt);                // one online frame
    void NetImpact(RoomEvent& e, const RoomEvent* previous, float damageDelta); // one event
    void NetPaintSight();                     // the paint step's sight online (no local shots)
    void OpenWire();                          // the match stream, greeting with the room as it stands
    void RetryRefusedWire();                  // a status answer after a refused greeting
    // rooms/RoomReturn.cpp: after a crash mid-match, the offer to go back to it or to leave.
    struct KeptSeat {
        std::string room, token, startKey; // as the stream greets with them; the token is a secret
        int round = 0;
    };
    void OfferReturn();                       // at start: shows the offer when a seat was kept
    void ReturnGui();                         // the offer, in the room panel's place
    void ReturnToMatch();                     // asks the room's status with the kept seat
    void DeclineReturn();                     // gives the kept seat up (tells the service)
    std::optional<KeptSeat> returnSeat;       // the seat on offer; none when no offer shows
    void EndFriends();                        // back to the offline arena
    void LeaveFriends(bool notify);           // leaves the room (telling the service when notify)
    bool ServerFlightParity() const { return Flight::ServerFlightParity(snapshot); }
    int LocalIndex(int seat) const;           // local pilot index of a server seat, -1 for none
    const char* ConnectionNotice() const;     // the HUD's connection notice online; null for none
    void ReleaseWire();                       // destruction: disposes the connection, cancels requests

    void RoomGui();                           // the room panel
    Engine::Gui::Rect Box(float x, float y, float width, float height) const; // panel offsets
    bool RoomButton(const Engine::Gui::Rect& rect, const char* text, bool gold);
    void RoomButtonFace(const Engine::Gui::Rect& rect, std::string_view text, bool gold); // its plates and caption
    void RoomField(const Engine::Gui::Rect& rect, std::string& text, int max, bool secret); // at pixel size
    int RoomSlot(const Engine::Gui::Rect& rect, bool field); // the control's place in the key ring, -1 none
    void ReadRoomRing();                      // arrows, Tab and the pad walk the panel; Return presses
    std::string RoomMessage() const;          // the message line's text
    void LeaveView();                         // view A: the leave confirmation
    void FormView();                          // view B: create or join
    void RoomView();                          // view C: seats, ready marks, start

    std::optional<RoomData> roomData;         // the last accepted room state; none outside a room
    bool roomBusy = false;                    // a request other than "leave" is in flight
    bool pollingRoom = false;                 // the request in flight is a poll
    int ticket = 0;                           // request generation; older answers are dropped
    double pollAt = 0.0;                      // real time (s) of the next poll
    bool joining = false;                     // the form is in join mode
    std::string code;                         // room number typed or from an invite
    std::string pin;                          // room password typed (<= 32 characters)
    std::string linkKey;                      // invite key from a link; "" for none
    std::string nick;                         // nickname typed in the panel (<= 8 characters)
    std::string roomName;                     // the name the service accepted for this room; "" none
    std::string roomMsg;                      // the panel's message line
    bool roomExit = false;                    // online: the leave confirmation is shown
    int defaultSuffix = 1;                    // number of the last automatic nickname retry (1 none)
    double copyNoticeUntil = 0.0;             // real time (s) the invite-copied notice ends
    float activeFieldY = 0.0f;                // top of the text field being edited (layout units)
    static constexpr int RoomRingSize = 16;   // buttons and fields one view can have in its key ring
    std::array<Engine::Gui::Rect, RoomRingSize> roomRing{}; // the view's controls in drawing order
    std::array<bool, RoomRingSize> roomRingField{}; // that control is a text field
    int roomRingCount = 0;                    // controls placed in this GUI pass
    int roomRingShown = 0;                    // controls the last repaint drew (the ring walked)
    int roomRingView = -1;                    // the view the ring belongs to; a new view starts unwalked
    int roomFocus = -1;                       // the control walked to (or the field typed in), -1 none
    bool roomWalked = false;                  // keys or the pad moved the focus in this view
    bool roomRingPress = false;               // this repaint presses roomFocus (Return, Space, pad A)
    std::array<RoomRequest, MaxRequests> requests; // requests in flight
    std::shared_ptr<Engine::HttpClient> http; // made on the first request
    std::optional<Engine::NetEndpoint> roomHost; // resolved on first use

    std::optional<RoomFrame> snapshot;        // the newest frame taken from the connection
    std::string frameText;                    // the frame text buffer, reused
    std::array<int, 8> localSeat{};           // local pilot index by server seat; -1 empty
    std::array<std::string, 8> savedNames;    // offline callsigns, kept during online play
    std::array<std::string, 8> savedRegions;  // offline flag codes
    int savedSkin = 0;                        // offline colour index
    int moveId = 0;                           // moves built this online match
    int eventId = -1;                         // largest event id handled; below 0 so id 0 plays
    double sendFire = 0.0;                    // real time (s) until which paint shows in the moves
    double sendTrick = 0.0;                   // the same for the last trick
    std::string netTrick;                     // name of the last trick started
    int netTrickSide = 1;                     // its side, -1 or +1
    int netPaintTarget = -1;                  // the touch paint target (rival 0..6), -1 none
    int watchSeat = 0;                        // picks the plane the spectator camera follows
    int netPellet = 0;                        // round-robin cursor of the rivals' pellets online
    int netShots = 0;                         // local paint shots the service confirmed this match
    bool spectating = false;                  // the local pilot is down and the camera watches others
    std::string wireKey;                      // the start key the stream greeted with
    int wireRound = 0;                        // and the round

    // rooms/  RoomScript.cpp: a scripted player for online tests ("-mavo-room-script FILE")
    static constexpr const char* ScriptSwitch = "-mavo-room-script";
    void LoadRoomScript();                    // reads the script named on the command line, once
    void RoomScript();                        // plays one frame of the script, if any
    std::vector<std::string> script;          // its steps
    int scriptStep = -1;                      // the step under way; -1 without a script
    bool scriptLoaded = false;                // the command line was looked at
    double scriptAskedAt = -10.0;             // real time (s) of the step's last request
    double scriptSince = 0.0;                 // real time (s) the step (or its online part) began
    std::string scriptNick;                   // the nickname the script set
    std::string scriptNotice;                 // the connection notice last logged

    // =============================================================================================
    // ui/  DrawingKit.cpp: the layout canvas and the drawing kit every screen uses
    //      FlightHud.cpp: the screen dispatch, the flight HUD, the radar and its pictures
    //      Menus.cpp: hangar menu, pause card, guide, settings card, quit dialog
    //      UiActions.cpp: one hit test and one dispatcher for every press; mouse, Escape, gamepad
    //      Results.cpp: the ranking at the end of a match
    // core/ TouchControls.cpp: fingers on the stick, boost and paint buttons and on the menus
    // =============================================================================================
    using Layout = HudLayout;
    using Rect = Engine::Gui::Rect;
    static constexpr const char* TouchSwitch = "--touch"; // desktop: the mouse is one finger, phone layout

    Layout CurrentLayout() const;            // from the GUI screen's safe area now
    void SetupMenu();                        // best record and menu pictures
    void DrawMobileHud();                    // the HUD and screens, each repaint
    void Activate(int tap, int argument);    // one UI action
    void ReadMenuMouse();                    // mouse presses on the menus
    void Back();                             // Escape / the back key
    void ClearTouch();                       // lets go of every finger and pointer
    void ReadFlightTouches();                // touch stick, boost and paint fingers, UI taps
    void PrepareResults();                   // the ranking at the end of a match

    // ---- drawing kit (layout units, under the screen's GUI transform) ----------------------------
    void Plate(const Rect& r, const Engine::Color& colour, float radius);
    void Fill(float x, float y, float w, float h, const Engine::Color& colour);
    void Disc(glm::vec2 centre, float radius, const Engine::Color& colour);
    void Shade(const Layout& l);
    void FillScreen(const Layout& l, const Engine::Color& colour);
    void Paper(const Rect& r);
    const Engine::Gui::Style& TextStyle(int size, bool bold, int align); // cached per key
    void Label(const Rect& r, std::string_view text, float size, const Engine::Color& colour, bool bold, int align);
    void Caption(const Rect& r, std::string_view text, float size, const Engine::Color& colour);
    void Badge(const Rect& r, std::string_view text, const Engine::Color& colour, float size);
    void Meter(float x, float y, float w, float value, const Engine::Color& colour);
    static HudText ClockValue(float seconds);    // mm:ss.t
    void Stat(const Rect& panel, int index, std::string_view label, std::string_view value);
    void FlagTag(const Layout& l, const glm::vec3& world, int id, std::string_view text, bool station);
    void Picture(const Rect& r, const Engine::Texture* picture, const Engine::Color& tint); // scaled to fit
    const Engine::Texture* Flag(int seat);       // the seat's flag picture, null when there is none

    std::map<int, Engine::Gui::Style> styles;    // text styles by key bold*10 + size*40 + align
    std::array<Rect, 16> badgePositions{};       // name tags placed in this GUI pass
    int usedBadges = 0;                          // of badgePositions; 0 at the start of each HUD pass
    void WarmText(const Layout& l);              // makes the match's glyphs and styles before play
    float warmedScale = 0.0f;                    // the scale WarmText last ran for, 0 never

    // ---- the HUD --------------------------------------------------------------------------------------
    bool ArenaHud(const Layout& l);              // the arena status layer; true during the countdown
    void FlightHud(const Layout& l);             // everything drawn in flight
    void Radar(const Rect& bounds);
    void AirTraffic(glm::vec2 centre, float radius); // ports and rivals on the radar
    static std::shared_ptr<Engine::Texture> RadarArt(int size, int shape); // 0 dial, 1 heading, 2 contact
    void TouchStick(const Layout& l);
    void BoostControl(glm::vec2 centre);
    void PaintButton(glm::vec2 centre);
    void SkillButton(const Rect& box, Trick trick, const Engine::Color& colour);
    bool PaintHeld() const;                      // the paint button, F or the pad's paint button is down
    int AltitudeTarget() const;                  // the pilot the sight holds (sightTarget + 1), -1 none
    // ui/FightHud.cpp: what the fight shows on the HUD.
    void DodgeHud(const Layout& l);              // threat ring, trick banner, skill buttons, cooldowns
    void IncomingDrops(const Layout& l);         // drops at the screen's edge toward a hit's source
    void IncomingHud(const Layout& l);           // the arc toward a hit's source and its damage tag
    void TumbleHud(const Layout& l);             // the respawn panel while shot down
    void Aim(float x, float y, float width, float height); // the paint sight at a layout point
    float SightSize() const;                     // the sight's square now, layout units
    glm::vec2 SightSpot(const Layout& l, glm::vec2 at) const; // where the sight for `at` is drawn
    bool TrickBannerShown() const;               // a trick, an alert or a perfect dodge shows up top
    static const char* ThreatSide(float angle);  // "뒤", "앞", "오른쪽" or "왼쪽" of a threat's bearing
    static int RespawnSeconds(float sinceShotDown); // the respawn panel's count, never below 1
    std::shared_ptr<Engine::Texture> radarDial;  // 256 x 256, made on first use of the radar
    std::shared_ptr<Engine::Texture> headingIcon; // 48 x 48
    std::shared_ptr<Engine::Texture> contactIcon; // 32 x 32

    // ---- menus and cards ----------------------------------------------------------------------------
    void Lobby(const Layout& l);
    void Ticket(const Layout& l);
    void GuidePage(const Layout& l);
    void GuideRow(const Rect& panel, int i, const Engine::Color& colour, std::string_view title, std::string_view body);
    void Options(const Layout& l);
    void QuitDialog(const Layout& l);
    void MenuButton(const Rect& r, int action, std::string_view text, bool main);
    static Rect OptionBox(const Layout& l);
    static Rect OptionCell(const Layout& l, int i);
    std::shared_ptr<Engine::Texture> planeMark;  // 128 x 128 paper-plane emblem
    std::shared_ptr<Engine::Texture> wash;       // 128 x 1 warm fade behind the hangar menu
    std::shared_ptr<Engine::Texture> logo;       // the game's title picture
    bool touchLayout = false;                    // --touch: phone controls and texts on the desktop
    bool interfaceHidden = false;                // draw the world alone (pictures of the scenery)

    // ---- UI actions and pointers --------------------------------------------------------------------
    struct Press {
        int action = Tap::None; // a Tap
        int index = -1;         // item within a card's list, -1 when none
        friend bool operator==(const Press&, const Press&) = default;
    };
    Press Hit(const Layout& l, float x, float y);   // the action under a layout point
    Press OptionHit(const Layout& l, float x, float y);
    bool ReadPad();                              // the pad (and the keys' ring) in menus and flight; true: a key pressed the focus
    int PadActions(const Layout& l, std::array<Press, 12>& out, std::array<Rect, 12>& where); // this screen's
    int pendingTap = Tap::None;                  // the action under the pointer when it went down
    int pendingColor = -1;                       // its item index, -1 none
    std::int64_t menuFinger = -1;                // the touch that pressed a UI action, -1 none
    bool reverseHelp = false;                    // the guide card shows its second page
    int padFocus = -1;                           // the focused button of this screen for the pad, -1 none
    int padFocusSheet = -1;                      // the screen padFocus belongs to (sheet, or 100 + phase)
    Rect padFocusRect{};                         // where that button is drawn (the focus ring)
    bool padLast = false;                        // the pad was the last device used (the guide shows its buttons)
    bool keysWalked = false;                     // arrows or Tab moved padFocus on this screen: Return presses it

    // ---- results ----------------------------------------------------------------------------------------
    void Results(const Layout& l);
    static Rect ResultButton(const Layout& l, int index);
    static int ResultHit(const Layout& l, float x, float y);
    static HudText Accuracy(int hits, int shots); // "77.8% (7/9)", "-" before the first shot
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7}; // pilots in ranking order; first match.Count valid
    float podiumAt = 0.0f;                       // unscaled time the ranking was made

    // =============================================================================================
    // profile/  PilotProfile.cpp: the nickname, flag and option levels kept between runs
    void LoadOptions();                      // nickname, option levels, country from the store
    void SaveOptions();                      // the whole profile into the store (the Options card closes)
    static std::string CleanName(std::string_view raw); // at most 8 letters, digits, "_" or "-"
    void Adjust(int index);                  // a tap on a cell of the Options card
    void EditPilot();                        // opens the on-screen nickname editor (touch play)
    void ReadName();                         // the on-screen nickname editor, each frame while typing
    void EndEdit(bool apply);                // closes the editor; Done applies a usable name
    void DesktopNameField();                 // the nickname field of the Options card
    static constexpr const char* DefaultName = "마보";     // the nickname of a new pilot
    static constexpr const char* NameField = "PilotNickname"; // GUI name of the desktop field
    static constexpr int NameLength = 8;     // characters of a nickname
    int country = 0;                         // index into Countries of the local flag
    std::string draftName;                   // the nickname being edited (capacity kept)
    static constexpr const char* NeedName = "닉네임을 입력해 주세요."; // under the field, for an empty nickname
    bool nameRefused = false;                // the nickname asked for cleaned to nothing; the card says so
    Engine::ScreenKeyboard* keyboard = nullptr; // the open on-screen keyboard, null when closed
    // The seat of a survival match under way, kept in the store while it runs (KeptSeat: rooms/).
    void KeepSeat(const RoomAction& greeting);  // from the stream's greeting; saved at once
    void ForgetSeat();                          // the match ended or the player left; saved at once
    std::optional<KeptSeat> SeatKept() const;   // what the store holds, when it is well formed
    // audio/  FlightAudio.cpp: the two music tracks, the effect voices, the haptics
    void SetupMusic();                       // hangar and flight tracks
    void MusicLevels();                      // after-frame fades of both tracks
    void PlayPigment(const Engine::AudioClip* clip, float volume, float pitch, float pan);
    Engine::AudioSource* MusicTrack(std::string_view resource); // a looping silent track, or null
    // One frame of fading toward `target`: a full fade between 0 and MusicLevel takes `seconds`.
    static void FadeTrack(Engine::AudioSource* source, float target, float seconds);
    float MusicGain() const { return 0.25f * static_cast<float>(levels[0]); }  // 0..1
    float EffectGain() const { return 0.25f * static_cast<float>(levels[1]); } // 0..1
    void RefreshVoiceGains();                // every voice at voiceGain x the effect gain
    void PulsePhone(int milliseconds, int strength); // a vibration pulse (gamepad rumble on desktop)
    static void PulseTouch(bool mixed);      // a light haptic tick
    bool vibrate() const { return levels[2] > 0; }
    Engine::AudioSource* hangarMusic = nullptr; // null when its clip is missing or no voice is left
    Engine::AudioSource* flightMusic = nullptr;
    std::array<std::shared_ptr<const Engine::AudioClip>, 2> musicClips; // hangar, flight
    int nextVoice = 0;                       // the voice the next effect takes, round-robin
    bool noVibrator = false;                 // the device cannot vibrate; no pulse until a restart
    float sendPit = -1.0f;                   // real time (s) a pit request goes to the room service (rooms)
    int onlineRules = 0;                     // terrain rule of the last server frame (online)

private:
    static void BuildTables();               // the property ids, once per process
    Engine::Application* app = nullptr;      // the running application (input, clocks, audio, GUI)
    Engine::Preferences* store = nullptr;    // never null after construction
    Engine::Assets* assets = nullptr;        // never null after construction
    SceneAssets assigned;                    // what the scene handed over before creation
    void ReadDesktopKeys(bool& endFrame);    // the desktop keyboard map of the frame loop
};

} // namespace Mavowing::Flight
