// The application run headless: the frame's order of entry points, GUI passes per input event,
// platform notifications, background scene loading, screenshots and quitting on time.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/scene/NullRenderBackend.h"

using namespace Mavowing::Engine;

namespace {

// Runs the application without a window and watches it from inside its own scene. Behaviours added
// to that scene report through pointers to variables owned by the test: Recorder appends tagged
// entry-point names to a shared list, Counter raises a number. A test then either steps frames one
// at a time with Frame() and compares the list, or lets Run() go to its quit time and checks the
// exit code, the count and the files written. Recorder still writes while it is destroyed, so its
// list has to be declared before the Application.
struct Recorder : Behaviour {
    std::vector<std::string>* log;
    std::string tag;
    Recorder(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void Awake() override { log->push_back(tag + ":Awake"); }
    void Start() override { log->push_back(tag + ":Start"); }
    void Update() override { log->push_back(tag + ":Update"); }
    void LateUpdate() override { log->push_back(tag + ":LateUpdate"); }
    void OnGui() override {
        // OnGui can run several times in one frame, once per input event and once to draw, so the
        // pass is logged with the tag. The behaviour reaches the GUI through the current
        // application.
        const char* kind = Application::Current()->GetGui().Repainting() ? ":Repaint" : ":GuiEvent";
        log->push_back(tag + kind);
    }
    void OnFocusLost() override { log->push_back(tag + ":FocusLost"); }
    void OnApplicationPause(bool p) override { log->push_back(tag + (p ? ":Pause" : ":Resume")); }
    void OnDestroy() override { log->push_back(tag + ":Destroy"); }
};

// Counts the frames the application updated.
struct Counter : Behaviour {
    // Written only in Update, so unlike Recorder's list this number may be declared after the
    // Application.
    int* frames;
    explicit Counter(int* f) : frames(f) {}
    void Update() override { ++*frames; }
};

// Builds the command line for a test: `extra` is taken by value, so the switch can be put in front
// without touching the caller's list.
CommandLine Headless(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "--headless");
    CommandLine cl = CommandLine::Parse(extra);
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks can only be used in functions
    // returning void.
    EXPECT_TRUE(cl.ok) << cl.error;
    return cl;
}

TEST(ApplicationTest, HeadlessFramesCallTheEntryPointsInOrder) {
    std::vector<std::string> log;
    {
        // The inner block ends the application's life before the last checks, while the list it
        // logs to is still there. At 50 Hz each frame is worth 0.02 s.
        Application app(Headless({"--fixed-step", "50", "--size", "640x360", "-mavo-course-preview"}), AppConfig{});
        ASSERT_TRUE(app.Init());
        EXPECT_EQ(&app, Application::Current());
        EXPECT_STREQ("null", app.Renderer().Name());
        EXPECT_TRUE(app.Headless());
        EXPECT_EQ(640, app.CurrentScene().screenWidth);
        // The engine's own switches are consumed, and only the one it does not know is left for
        // the game.
        EXPECT_EQ(std::vector<std::string>{"-mavo-course-preview"}, app.Arguments());

        Scene& scene = app.CurrentScene();
        SceneObject* o = scene.CreateObject("controller");
        scene.AddBehaviour<Recorder>(o, &log, "c");
        SceneObject* camObject = scene.CreateObject("camera");
        scene.AddCamera(camObject);

        ASSERT_TRUE(app.Frame());
        // With no input waiting there is a single GUI pass, the repaint. The list is first read
        // after the frame, so this fixes the order of the calls, not the moment Awake ran.
        EXPECT_EQ((std::vector<std::string>{"c:Awake", "c:Start", "c:Update", "c:LateUpdate", "c:Repaint"}), log);
        // The comparisons are against the whole list, so it is emptied after each step to hold
        // just the next one.
        log.clear();

        // Two input events before the frame: two event passes before the repaint.
        app.GetInput().InjectMouse({100, 100}, MouseButton::Left, true);
        app.GetInput().InjectMouse({100, 100}, MouseButton::Left, false);
        ASSERT_TRUE(app.Frame());
        // Awake and Start are gone from the second frame, since they run once per behaviour.
        EXPECT_EQ((std::vector<std::string>{"c:Update", "c:LateUpdate", "c:GuiEvent", "c:GuiEvent", "c:Repaint"}), log);
        log.clear();

        app.FocusLost();
        app.SetBackground(true);
        app.SetBackground(true); // already in the background: no second notice
        EXPECT_TRUE(app.Paused());
        app.SetBackground(false);
        EXPECT_EQ((std::vector<std::string>{"c:FocusLost", "c:Pause", "c:Resume"}), log);
        log.clear();

        for (int i = 0; i < 8; ++i) ASSERT_TRUE(app.Frame());
        // Two frames ran above and eight here, ten in all. The first is number 0, so the counter
        // stands at 9 and the clock at 9 / 50 = 0.18 s.
        EXPECT_EQ(9, app.Clock().frameCount);
        EXPECT_DOUBLE_EQ(9 / 50.0, app.Clock().unscaledTime);
        EXPECT_FLOAT_EQ(static_cast<float>(app.Clock().time), scene.time); // what shaders get as u_Time
        EXPECT_EQ(1, app.LastFrameStats().camerasRendered);
        log.clear();
    }
    // The list was cleared before the block closed, so this entry comes from the application's
    // destructor, which also resets Current().
    EXPECT_EQ((std::vector<std::string>{"c:Destroy"}), log);
    EXPECT_EQ(nullptr, Application::Current());
}

TEST(ApplicationTest, BackgroundLoadReplacesTheLoadingSceneWithProgress) {
    std::vector<std::string> log;
    Application app(Headless({"--fixed-step", "60"}), AppConfig{});
    ASSERT_TRUE(app.Init());
    EXPECT_EQ("Loading", app.CurrentScene().name);
    app.CurrentScene().AddBehaviour<Recorder>(app.CurrentScene().CreateObject("loading screen"), &log, "loading");

    int steps = 0;
    // The callback builds part of the next scene on each call and returns the progress so far:
    // 1/3, 2/3, then 1, which ends the load. The behaviour is added only in the last step, which
    // places its Awake right beside the end of the loading screen in the list.
    app.LoadSceneInBackground("Flight", [&](Scene& next) {
        ++steps;
        if (steps == 3) next.AddBehaviour<Recorder>(next.CreateObject("controller"), &log, "flight");
        return steps / 3.0f;
    });
    EXPECT_TRUE(app.Loading());
    std::vector<float> progress;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(app.Frame());
        // Read after each frame: the values show that exactly one step runs per frame and that
        // none ran inside LoadSceneInBackground itself.
        progress.push_back(app.LoadProgress());
    }
    EXPECT_NEAR(1 / 3.0f, progress[0], 1e-6f);
    EXPECT_NEAR(2 / 3.0f, progress[1], 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, progress[2]);
    // Reaching 1 swaps the scenes within the same frame, yet the progress read after it is still
    // 1.
    EXPECT_FALSE(app.Loading());
    EXPECT_EQ("Flight", app.CurrentScene().name);
    EXPECT_EQ(app.CurrentScene().backend, &app.Renderer());
    // The flight controller was created in the third step, the loading screen ended after it.
    std::vector<std::string> tail(log.end() - 2, log.end());
    // Only the last two entries matter, as the loading screen logged its own frames before them.
    // The new scene's Awake runs while the old scene still exists.
    EXPECT_EQ((std::vector<std::string>{"flight:Awake", "loading:Destroy"}), tail);
    log.clear();
    ASSERT_TRUE(app.Frame());
    // Start waits for the first full frame of the new scene. The checked at() throws on an empty
    // list instead of reading past it.
    EXPECT_EQ("flight:Start", log.at(0));
    // Still three after another frame: the callback is not called again once it has returned 1.
    EXPECT_EQ(3, steps);
}

TEST(ApplicationTest, ScreenshotsAndQuitAfterFollowTheFixedClock) {
    const std::string dir = ::testing::TempDir();
    const std::string early = dir + "mavowing_shot_early.png", late = dir + "mavowing_shot_late.png",
                      never = dir + "mavowing_shot_never.png";
    // Files left by an earlier run would satisfy the checks for the first two pictures and break
    // the one for the third.
    std::remove(early.c_str());
    std::remove(late.c_str());
    std::remove(never.c_str());
    Log::Capture log;
    // Each screenshot is given as path@seconds. At 10 Hz, 0.2 s is frame 2 and 0.5 s is frame 5,
    // which is also the quitting frame, so a picture due on the last frame must still be taken.
    Application app(Headless({"--fixed-step", "10", "--size", "64x32", "--screenshot", early + "@0.2", "--screenshot",
                              late + "@0.5", "--screenshot", never + "@9", "--quit-after", "0.5"}),
                    AppConfig{});
    int frames = 0;
    // Init is called ahead of Run so that there is a scene to put the counter in.
    ASSERT_TRUE(app.Init());
    app.CurrentScene().AddBehaviour<Counter>(app.CurrentScene().CreateObject("counter"), &frames);
    // The screenshot at 9 s was never reached: the run says so in its exit code.
    EXPECT_EQ(Application::ScreenshotFailedExitCode, app.Run());
    EXPECT_EQ(6, frames); // frames at 0.0, 0.1, ... 0.5 whatever the machine's speed

    for (const std::string& path : {early, late}) {
        std::ifstream png(path, std::ios::binary);
        ASSERT_TRUE(png.good()) << path;
        // 24 bytes reach the end of the height field: 8 of signature, 4 of chunk length, 4 of
        // chunk type, then width and height. They start as zeros, so a file that is too short
        // fails the checks below.
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(0x89, header[0]);
        EXPECT_EQ('P', header[1]);
        // IHDR width and height, big-endian.
        EXPECT_EQ(64, (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]);
        EXPECT_EQ(32, (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]);
    }
    EXPECT_FALSE(std::ifstream(never).good());
    EXPECT_TRUE(log.Contains("the run ended before 9.000 s"));
    EXPECT_TRUE(log.Contains("Screenshot " + early));
}

TEST(ApplicationTest, QualityChangesReachTheRendererNextFrame) {
    Application app(Headless(), AppConfig{});
    ASSERT_TRUE(app.Init());
    auto* renderer = dynamic_cast<NullRenderBackend*>(&app.Renderer());
    ASSERT_NE(nullptr, renderer);
    app.Quality().shadowDistance = 135.0f;
    app.Quality().shadowResolution = ShadowResolution::Medium;
    // The renderer keeps its own copy of the settings, and this shows it did not already hold 135,
    // so the check after the frame proves the hand-over.
    EXPECT_NE(135.0f, renderer->Quality().shadowDistance);
    ASSERT_TRUE(app.Frame());
    EXPECT_EQ(135.0f, renderer->Quality().shadowDistance);
    EXPECT_EQ(ShadowResolution::Medium, renderer->Quality().shadowResolution);
}

TEST(ApplicationTest, AnUnwritableScreenshotWarnsAndTheRunGoesOnButFails) {
    Log::Capture log;
    int frames = 0;
    // The picture is due on the first frame, and the run lasts until 0.1 s, which is a second
    // frame at 10 Hz.
    Application app(Headless({"--fixed-step", "10", "--screenshot", "/nonexistent-dir/shot.png@0", "--quit-after", "0.1"}),
                    AppConfig{});
    ASSERT_TRUE(app.Init());
    app.CurrentScene().AddBehaviour<Counter>(app.CurrentScene().CreateObject("counter"), &frames);
    EXPECT_EQ(Application::ScreenshotFailedExitCode, app.Run());
    EXPECT_EQ(2, frames); // the failed picture did not stop the run
    EXPECT_TRUE(log.Contains("could not be written"));
}

TEST(ApplicationTest, EveryScreenshotTakenMeansExitCodeZeroAndQuitCodesWin) {
    const std::string shot = ::testing::TempDir() + "mavowing_shot_ok.png";
    {
        Application app(Headless({"--fixed-step", "10", "--screenshot", shot + "@0.1", "--quit-after", "0.1"}),
                        AppConfig{});
        // Run is called here without Init before it. The picture and the end of the run both fall
        // on the second frame.
        EXPECT_EQ(0, app.Run());
    }
    {
        // A code the game chose is kept even when a screenshot also went missing.
        Application app(Headless({"--fixed-step", "10", "--screenshot", shot + "@5"}), AppConfig{});
        ASSERT_TRUE(app.Init());
        // Quit comes before Run and is remembered. There is no --quit-after here, so this request
        // is what ends the run.
        app.Quit(7);
        EXPECT_EQ(7, app.Run());
    }
    std::remove(shot.c_str());
}

} // namespace

namespace {

// --draw-every: one frame in N is drawn, every frame runs, and a screenshot's frame is drawn
// whatever its place in the count.
TEST(ApplicationTest, DrawEveryDrawsOneFrameInNAndEveryScreenshot) {
    const std::string shot = ::testing::TempDir() + "mavowing_shot_draw_every.png";
    std::remove(shot.c_str());
    // Frames are counted from 1, so one in four means those at 0.3, 0.7 and 1.1 s. The screenshot
    // at 0.1 s falls on the second frame, which the count alone would skip, making four drawn out
    // of twelve.
    Application app(Headless({"--fixed-step", "10", "--draw-every", "4", "--screenshot", shot + "@0.1",
                              "--quit-after", "1.1"}),
                    AppConfig{});
    int frames = 0;
    ASSERT_TRUE(app.Init());
    auto* renderer = dynamic_cast<NullRenderBackend*>(&app.Renderer());
    ASSERT_NE(nullptr, renderer);
    app.CurrentScene().AddBehaviour<Counter>(app.CurrentScene().CreateObject("counter"), &frames);
    EXPECT_EQ(0, app.Run());
    EXPECT_EQ(12, frames); // 0.0 .. 1.1 s: every frame runs
    // Frames 4, 8 and 12 of the count, and frame 2 (0.1 s) for its screenshot.
    EXPECT_EQ(4, renderer->FramesRendered());
    EXPECT_TRUE(std::ifstream(shot).good());
}

} // namespace
