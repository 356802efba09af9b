#pragma once
// PracticeFlight: the one controller of the flight scene, and the table of contents of the game.
//
// It owns every piece of game state: the match and its eight pilots, the local glider and its
// camera, the rival gliders, the paint pools, the HUD state, the options and the room connection.
// The engine calls it at creation (Awake), start, every frame, after every frame, in the GUI passes,
// on focus loss and background, and at destruction. Its methods live in the folders of the game,
// one heading per folder below; a heading marked "filled by a later piece" lists calls that hold
// their place in the frame's order and do nothing yet (core/PendingPieces.cpp says which piece
// fills each).
//
// Nothing here allocates once the controller is made: pools are fixed at creation and cycled.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/FlightTouch.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/Color.h"
#include "engine/scene/MaterialPropertyBlock.h"
#include "engine/scene/QualitySettings.h"
#include "engine/text/Font.h"
#include "glider/PaperScarfWind.h"
#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"
#include "sim/PitMatch.h"
#include "sim/Random.h"

namespace Mavowing::Engine {
class Application;
class Assets;
class AudioClip;
class AudioSource;
class Camera;
class Input;
class Light;
class Material;
class Mesh;
class MeshCollider;
class MeshRenderer;
class Preferences;
class SceneObject;
class Texture;
class TrailRenderer;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class RoomWire; // the online connection, made by the rooms piece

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

    // ---- UI actions, also naming the open card (the UI actions piece dispatches them) ------------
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
    static constexpr const char* PreviewSwitch = "-mavo-course-preview";
    static constexpr const char* OverlaySwitch = "-mavo-dev-overlay"; // starts with the overlay shown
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
    // Predicted time of a close pass of a pellet, or -1 (shared with the tricks piece).
    float ClosingTime(const BotDrop& pellet, const glm::vec3& velocity, float horizon) const;

    std::array<glm::vec3, PitMatch::Seats> previous{}; // each pilot's position at the start of the step
    std::array<int, PitMatch::Seats> generations{};    // each pilot's life as last seen
    std::array<float, PitMatch::Seats> lockSince{};    // per pilot: match time since locked on me, -1 none
    std::array<BotDrop, PelletCount> pellets{};        // rival pellets
    std::array<float, PelletCount> passAt{};           // per pellet: predicted close pass (tricks piece)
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
    std::shared_ptr<const Engine::AudioClip> lockCue; // the alert sound (loaded by the tricks piece)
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
    bool tumbling = false;                               // the local glider falls after a shoot-down
    float brokenSide = 0.0f;                             // -1 or +1: the wing that broke (tumble)
    std::array<Engine::TrailRenderer*, 2> wingTrails{};  // wing-tip slipstream trails, left, right
    Engine::Light* sunLight = nullptr;                   // the key light, casting the shadows
    Engine::Light* fillLight = nullptr;                  // the cool fill light

    // =============================================================================================
    // valley/  the valley built once at creation (ValleyMeshes)
    // =============================================================================================
    Engine::SceneObject* buildings = nullptr;            // the built (or baked) valley
    Engine::MeshCollider* sceneryCollider = nullptr;     // what paint hits in the valley; may be null

    // =============================================================================================
    // Calls filled by later pieces (core/PendingPieces.cpp names the piece of each)
    // =============================================================================================
    // rooms/
    bool RoomUpdate();                       // the room step; true when it took the whole frame
    void RoomGui();                          // the room lobby
    void OpenInvite(const std::string& link); // an invite link
    void ReleaseWire();                      // disposes the room connection
    // profile/
    void LoadOptions();                      // nickname, option levels, country
    void ReadName();                         // the on-screen nickname editor
    void DesktopNameField();                 // the nickname field of the Options card
    // ui/
    void SetupMenu();                        // best record (real, LoadBest) and menu textures
    void Back();                             // Escape / the back key
    void ReadMenuMouse();                    // mouse presses on the menus
    void Activate(int tap, int argument);    // one UI action
    void ClearTouch();                       // lets go of every finger
    void DrawMobileHud();                    // the HUD and screens
    void PrepareResults();                   // the results screen
    // core/ (touch controls)
    void ReadFlightTouches();                // touch stick, boost and paint fingers
    // paint/
    void SetupPaint();                       // paint pools, then the seven gliders (real, BuildGliders)
    void ResetPaint(bool launch);            // paint reset, then the gliders' pose (real, MoveGlider)
    void UpdatePaint(float dt);              // paint step, then the gliders' pose (real, MoveGlider)
    void SetupIncoming();                    // incoming-paint sounds and texture
    void ReceiveImpact(const glm::vec3& direction, const Engine::Color& colour, float damage, bool collision);
    void PoseImpact();                       // impact knock of the local glider
    // tricks/
    void SetupDodge();                       // trick sound cues
    void ReadDodge(float dt);                // trick gestures
    void ResetDodge(bool newMatch);          // trick reset (real, FlightDodge::Reset)
    bool CanDodge() const;                   // tricks allowed now (real; arena/ArenaFrame.cpp)
    void DodgePose();                        // trick pose of the local glider
    // arena/ (rivals)
    void Rival(PitMatch::Pilot& pilot, float dt); // one rival's step
    void RivalPaint(float dt);               // the rivals' pellets
    // valley/ (pit stations)
    void BuildPorts();                       // pit stations, banners, shields, crew (valley/PitStations.cpp)
    void SeatPaints();                       // seat paints, flags, pellets' art (BuildPorts calls it first)
    void BakeMobileValley();                 // builds the merged mobile valley ahead of time (valley/PitStations.cpp)
    // glider/ (tumble)
    void SetupTumble();                      // torn-paper pieces
    void StartTumble();                      // the shot-down fall begins
    void ClearTumble();                      // the fall ends (real: tumbling off)
    void TumblePose(float dt, bool snap);    // the fall's pose
    bool TumbleBroken() const;               // the glider has broken apart
    // audio/
    void SetupMusic();                       // hangar and flight tracks
    void MusicLevels();                      // after-frame fades (real targets, FadeTrack to come)
    void PlayPigment(const Engine::AudioClip* clip, float volume, float pitch, float pan);
    float impactAt = -10.0f;                 // match time of the last impact (impacts piece)
    float lastPulse = -10.0f;                // match time of the last vibration (haptics piece)
    float lastSound = -10.0f;                // match time of the last hit sound (sound piece)
    float impactForce = 0.0f;                // strength of the last impact, 0..1 (impacts piece)
    float sendPit = -1.0f;                   // real time (s) a pit request goes to the room service (rooms)
    int onlineRules = 0;                     // terrain rule of the last server frame (rooms piece)

private:
    static void BuildTables();               // the property ids, once per process
    Engine::Application* app = nullptr;      // the running application (input, clocks, audio, GUI)
    Engine::Preferences* store = nullptr;    // never null after construction
    Engine::Assets* assets = nullptr;        // never null after construction
    SceneAssets assigned;                    // what the scene handed over before creation
    void ReadDesktopKeys(bool& endFrame);    // the desktop keyboard map of the frame loop
};

} // namespace Mavowing::Flight
