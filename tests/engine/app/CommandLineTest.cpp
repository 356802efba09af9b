// The command line: every engine switch, its errors, and what passes through to the game.

#include <gtest/gtest.h>

#include "engine/app/CommandLine.h"

using namespace Mavowing::Engine;

namespace {

// Feeds argument lists to CommandLine::Parse and checks the fields that come back. Parse reports a
// bad value through `ok` and `error`, and collects what the engine does not recognise in
// `passthrough`, in order, for the game. The tests go from accepted switches to refused values,
// then to the list of unknown switches, and end with the argc/argv form and the usage text.
TEST(CommandLineTest, Switches) {
    // The arguments and the fields expected from them. When a switch is absent, fullscreen and
    // quitAfter are -1, because 0 is a real value for both (windowed, quit at 0 s), while the
    // sizes and the step are 0, which Parse refuses as input.
    struct Case {
        std::vector<std::string> args;
        bool help, version, headless;
        int fullscreen, width, height;
        double quitAfter, fixedStep;
        std::vector<std::string> passthrough;
    } cases[] = {
        {{}, false, false, false, -1, 0, 0, -1, 0, {}},
        {{"--help"}, true, false, false, -1, 0, 0, -1, 0, {}},
        {{"-h"}, true, false, false, -1, 0, 0, -1, 0, {}},
        {{"--version"}, false, true, false, -1, 0, 0, -1, 0, {}},
        {{"--windowed"}, false, false, false, 0, 0, 0, -1, 0, {}},
        {{"--windowed", "--fullscreen"}, false, false, false, 1, 0, 0, -1, 0, {}},
        {{"--fullscreen", "--windowed"}, false, false, false, 0, 0, 0, -1, 0, {}},
        {{"--size", "1920x1080"}, false, false, false, -1, 1920, 1080, -1, 0, {}},
        {{"--size=640X360"}, false, false, false, -1, 640, 360, -1, 0, {}},
        {{"--headless", "--quit-after", "2.5"}, false, false, true, -1, 0, 0, 2.5, 0, {}},
        {{"--fixed-step", "60", "--quit-after=0"}, false, false, false, -1, 0, 0, 0, 60, {}},
        {{"-mavo-course-preview", "--headless"}, false, false, true, -1, 0, 0, -1, 0, {"-mavo-course-preview"}},
        {{"--engine-demo", "--room-host", "rooms.example", "--size", "800x600"},
         false, false, false, -1, 800, 600, -1, 0, {"--engine-demo", "--room-host", "rooms.example"}},
        {{"--headless", "--", "--size", "x"}, false, false, true, -1, 0, 0, -1, 0, {"--size", "x"}},
        {{"--unknown=3", "plain"}, false, false, false, -1, 0, 0, -1, 0, {"--unknown=3", "plain"}},
    };
    // The less obvious rows: the later of --windowed and --fullscreen wins, the size accepts a
    // capital X, and a value following a game switch is passed through with it. A bare -- is
    // dropped and what follows goes to the game unread, so `--size x` after it is no error.
    for (const Case& c : cases) {
        CommandLine cl = CommandLine::Parse(c.args);
        // The first row has no arguments, so args[0] can't be read without this check.
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_TRUE(cl.ok) << label << ": " << cl.error;
        EXPECT_EQ(c.help, cl.help) << label;
        EXPECT_EQ(c.version, cl.version) << label;
        EXPECT_EQ(c.headless, cl.headless) << label;
        EXPECT_EQ(c.fullscreen, cl.fullscreen) << label;
        EXPECT_EQ(c.width, cl.width) << label;
        EXPECT_EQ(c.height, cl.height) << label;
        EXPECT_DOUBLE_EQ(c.quitAfter, cl.quitAfter) << label;
        EXPECT_DOUBLE_EQ(c.fixedStep, cl.fixedStepHz) << label;
        EXPECT_EQ(c.passthrough, cl.passthrough) << label;
    }
}

// A path may itself contain an @, so the last one separates the time: /tmp/me@home/flight.png@12
// gives the path /tmp/me@home/flight.png and 12 s.
TEST(CommandLineTest, ScreenshotsAreRepeatableAndSplitAtTheLastAt) {
    CommandLine cl = CommandLine::Parse(std::vector<std::string>{
        "--screenshot", "shots/menu.png@1.5", "--screenshot=/tmp/me@home/flight.png@12", "--screenshot", "a.png@0"});
    ASSERT_TRUE(cl.ok) << cl.error;
    // Fatal, because the lines below index the list.
    ASSERT_EQ(3u, cl.screenshots.size());
    EXPECT_EQ("shots/menu.png", cl.screenshots[0].path);
    EXPECT_DOUBLE_EQ(1.5, cl.screenshots[0].seconds);
    EXPECT_EQ("/tmp/me@home/flight.png", cl.screenshots[1].path);
    EXPECT_DOUBLE_EQ(12, cl.screenshots[1].seconds);
    EXPECT_DOUBLE_EQ(0, cl.screenshots[2].seconds);
}

TEST(CommandLineTest, BadValuesAreErrorsThatNameTheSwitch) {
    // Each row must be refused. Several are valid numbers to an ordinary parser, such as nan, inf,
    // 1e-300 and 0.5, so parsing alone is not enough and the range has to be checked too. A switch
    // given last with its value missing is an error as well.
    const std::vector<std::vector<std::string>> bad = {
        {"--size"}, {"--size", "1280"}, {"--size", "0x720"}, {"--size", "1280x-1"}, {"--size", "99999x10"},
        {"--size", "12a0x720"}, {"--screenshot", "shot.png"}, {"--screenshot", "@3"}, {"--screenshot", "a.png@"},
        {"--screenshot", "a.png@-1"}, {"--screenshot", "a.png@soon"}, {"--quit-after", "-2"},
        {"--quit-after", "nan"}, {"--quit-after"}, {"--fixed-step", "0"}, {"--fixed-step", "-30"},
        {"--fixed-step", "inf"}, {"--fixed-step", "60fps"}, {"--fixed-step", "1e-300"}, {"--fixed-step", "0.5"},
        {"--fixed-step", "10001"}, {"--fixed-step=1e300"},
        {"--draw-every", "0"}, {"--draw-every", "2.5"}, {"--draw-every", "1001"}, {"--draw-every", "x"}, {"--draw-every"},
        // Switches that take no value refuse one rather than being passed on to the game.
        {"--headless=1"}, {"--headless="}, {"--fullscreen=0"}, {"--windowed=yes"}, {"--help=me"}, {"--version=2"},
        {"--safe-area", "90,0,0"}, {"--safe-area", "90,0,0,0,0"},
        {"--safe-area", "-1,0,0,0"}, {"--safe-area", "9.5,0,0,0"}, {"--safe-area", "a,b,c,d"}, {"--safe-area", "90,,0,0"},
    };
    for (const auto& args : bad) {
        CommandLine cl = CommandLine::Parse(args);
        EXPECT_FALSE(cl.ok) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        // Cuts an attached value off, so --fixed-step=1e300 is looked up as --fixed-step. Without
        // an = sign, find returns npos and substr keeps the whole argument.
        const std::string name = args[0].substr(0, args[0].find('='));
        EXPECT_NE(std::string::npos, cl.error.find(name)) << cl.error;
    }
    // The range is in the message, and its ends are accepted.
    EXPECT_NE(std::string::npos, CommandLine::Parse({"--fixed-step", "0.1"}).error.find("1 to 10000"));
    EXPECT_DOUBLE_EQ(1, CommandLine::Parse({"--fixed-step", "1"}).fixedStepHz);
    EXPECT_DOUBLE_EQ(10000, CommandLine::Parse({"--fixed-step=10000"}).fixedStepHz);
    // Without the switch, each frame is drawn.
    EXPECT_EQ(1, CommandLine::Parse({}).drawEvery);
    EXPECT_EQ(30, CommandLine::Parse({"--draw-every=30"}).drawEvery);
}

TEST(CommandLineTest, UnknownSwitchesAreListedButStillPassedThrough) {
    // The switches the game knows. A trailing = marks one that takes a value, attached or as the
    // next argument; one without it must match exactly.
    const char* game[] = {"-mavo-course-preview", "--engine-demo", "--room-host="};
    CommandLine cl = CommandLine::Parse(std::vector<std::string>{
        "-mavo-course-preview", "--engine-demo=1", "--hedless", "-x", "plain", "-", "--size", "64x32", "-mavo-cours",
        "--room-host", "rooms.example", "--room-host=rooms.example", "--", "--after-dashes"});
    ASSERT_TRUE(cl.ok) << cl.error;
    // --engine-demo=1 is listed because that switch takes no value, and -mavo-cours because a mere
    // beginning of a known name does not match. Plain words, a lone dash, the value after
    // --room-host and whatever follows -- are not reported.
    EXPECT_EQ((std::vector<std::string>{"--engine-demo=1", "--hedless", "-x", "-mavo-cours"}), cl.UnknownSwitches(game));
    EXPECT_TRUE(cl.Has("--hedless")); // the game still sees it
    EXPECT_TRUE(cl.Has("--after-dashes"));
    EXPECT_TRUE(CommandLine::Parse({"-mavo-course-preview"}).UnknownSwitches(game).empty());
}

TEST(CommandLineTest, SafeAreaTakesFourPixelInsets) {
    const CommandLine none = CommandLine::Parse(std::vector<std::string>{});
    // A separate flag tells whether insets were given at all, as 0 is a valid inset.
    EXPECT_FALSE(none.safeArea);
    const CommandLine cl = CommandLine::Parse(std::vector<std::string>{"--safe-area=90,12,0,34"});
    ASSERT_TRUE(cl.ok) << cl.error;
    EXPECT_TRUE(cl.safeArea);
    // The four numbers are read in the order left, top, right, bottom.
    EXPECT_EQ(90, cl.safeLeft);
    EXPECT_EQ(12, cl.safeTop);
    EXPECT_EQ(0, cl.safeRight);
    EXPECT_EQ(34, cl.safeBottom);
    EXPECT_TRUE(cl.passthrough.empty());
}

TEST(CommandLineTest, ArgvSkipsTheProgramNameAndUsageListsTheSwitches) {
    const char* argv[] = {"mavowing", "--headless", "-mavo-course-preview"};
    CommandLine cl = CommandLine::Parse(3, argv);
    EXPECT_TRUE(cl.headless);
    EXPECT_TRUE(cl.Has("-mavo-course-preview"));
    // Has searches the arguments left for the game, and argv[0] must not end up among them.
    EXPECT_FALSE(cl.Has("mavowing"));
    std::string usage = CommandLine::Usage("mavowing");
    // Only the presence of each name is checked, so the wording and layout of the usage text can
    // change freely.
    for (const char* s : {"--help", "--version", "--windowed", "--fullscreen", "--size", "--headless", "--screenshot",
                          "--quit-after", "--fixed-step"})
        EXPECT_NE(std::string::npos, usage.find(s)) << s;
}

} // namespace
