// The loading screen: its layout, the link it keeps for the flight scene, the first-frame notice,
// and the hand-over to the flight scene once the sounds are composed.

#include "startup/FlightLoading.h"

#include "art/FlightSounds.h"
#include "core/PracticeFlight.h"
#include "engine/gui/Context.h"
#include "engine/platform/Platform.h"
#include "game/FlightFixture.h"

#include <chrono>
#include <thread>

namespace Mavowing::Flight::Testing {
namespace {

TEST(FlightLoadingLayout, PlacesTheEmblemBarAndCaptionByTheScreen) {
    struct Case {
        float w, h;
        float logoSide, barWidth, barTop;
        int textSize;
    };
    const Case cases[] = {
        {1920, 1080, 0.79f * 1080, 560, 0.84f * 1080, 43},   // 16:9: the height limits the emblem
        {2340, 1080, 0.79f * 1080, 560, 0.84f * 1080, 43},   // 19.5:9
        {800, 1280, 0.6f * 800, 0.46f * 800, 0.84f * 1280, 51}, // portrait: the width limits both
        {1000, 1062.5f, 600, 460, 0.84f * 1062.5f, 42},      // 42.5 goes to the even 42
    };
    for (const Case& c : cases) {
        const FlightLoading::Geometry g = FlightLoading::Layout(c.w, c.h);
        EXPECT_FLOAT_EQ(c.logoSide, g.logo.width) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.logo.width, g.logo.height);
        EXPECT_FLOAT_EQ(c.w / 2, g.logo.x + g.logo.width / 2);
        EXPECT_FLOAT_EQ(0.4f * c.h, g.logo.y + g.logo.height / 2);
        EXPECT_FLOAT_EQ(c.barWidth, g.bar.width);
        EXPECT_FLOAT_EQ((c.w - c.barWidth) / 2, g.bar.x);
        EXPECT_FLOAT_EQ(c.barTop, g.bar.y);
        EXPECT_FLOAT_EQ(9.0f, g.bar.height);
        EXPECT_EQ(c.textSize, g.textSize);
    }
}

class FlightLoadingScreen : public FlightFixture {
protected:
    void Open(std::vector<std::string> arguments) {
        phone = std::make_unique<Engine::RecordingPlatform>(Engine::LaunchArguments(std::move(arguments)));
        Engine::Platform::Install(phone->View());
        FlightLoading::TakePendingLink(); // nothing left over from another test
        StartApp(Options{});
        loading = BuildLoadingScene(app->CurrentScene(), assets);
    }
    void TearDown() override {
        FlightFixture::TearDown();
        Engine::Platform::Install(Engine::Platform::Null());
    }
    // Runs frames until the flight scene has replaced the loading scene (at most 30 s of frames).
    bool RunUntilFlight() {
        for (int i = 0; i < 1500 && app->CurrentScene().name != "Flight"; ++i) {
            if (!app->Frame()) return false;
            if (app->CurrentScene().name != "Flight") std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return app->CurrentScene().name == "Flight";
    }

    std::unique_ptr<Engine::RecordingPlatform> phone;
    FlightLoading* loading = nullptr;
};

TEST_F(FlightLoadingScreen, KeepsTheLastLinkUntilTheControllerTakesIt) {
    Open({"mavowing", "mavowing://room/111111/aaaa"});
    EXPECT_EQ("mavowing://room/111111/aaaa", FlightLoading::PendingLink());
    EXPECT_EQ(1, phone->deepLinks.SubscriberCount());
    // Two deep links while loading: only the last one remains.
    phone->deepLinks.Activate("mavowing://room/222222/bbbb");
    phone->deepLinks.Activate("https://example.org/not-an-invite"); // kept all the same
    EXPECT_EQ("https://example.org/not-an-invite", FlightLoading::PendingLink());

    // The first frame is drawn before the host hears of it and before the flight scene loads.
    ASSERT_TRUE(app->Frame());
    EXPECT_EQ(0, phone->firstFrame.sends);
    EXPECT_FALSE(loading->LoadStarted());
    ASSERT_TRUE(app->Frame());
    EXPECT_EQ(1, phone->firstFrame.sends);
    EXPECT_TRUE(loading->LoadStarted());

    ASSERT_TRUE(RunUntilFlight());
    ASSERT_TRUE(app->Frame()); // the controller starts and takes the link
    EXPECT_EQ(1, phone->firstFrame.sends);
    EXPECT_EQ("", FlightLoading::PendingLink());
    EXPECT_TRUE(FlightSoundsReady());
    // The loading screen stopped listening; the controller listens for invites now.
    EXPECT_EQ(1, phone->deepLinks.SubscriberCount());
    // Every sound was there when the controller was made.
    PracticeFlight* flight = nullptr;
    for (Engine::SceneObject* o : app->CurrentScene().Objects())
        if (o->name == "Practice flight" && !o->behaviours.empty())
            flight = dynamic_cast<PracticeFlight*>(o->behaviours.front());
    ASSERT_NE(nullptr, flight);
    EXPECT_NE(nullptr, flight->hangarMusic);
    EXPECT_NE(nullptr, flight->flightMusic);
    EXPECT_NE(nullptr, flight->clearCue);
}

// With a fixed step the load takes the same frames on every machine, however long the sounds
// take to compose: a seed or a replay counts frames, and --quit-after counts game time.
TEST_F(FlightLoadingScreen, WithAFixedStepTheFlightSceneArrivesOnTheSameFrame) {
    Open({"mavowing"});
    int frames = 0;
    while (app->CurrentScene().name != "Flight" && frames < 50) {
        ASSERT_TRUE(app->Frame());
        ++frames;
    }
    EXPECT_EQ("Flight", app->CurrentScene().name);
    EXPECT_LE(frames, 5) << "the load waited for the sounds on the wall clock";
}

TEST_F(FlightLoadingScreen, WithoutAnyLinkNothingIsKept) {
    Open({"mavowing"});
    EXPECT_EQ("", FlightLoading::PendingLink());
    ASSERT_TRUE(RunUntilFlight());
    EXPECT_EQ("", FlightLoading::PendingLink());
}

TEST_F(FlightLoadingScreen, DrawsThePictureEmblemBarAndCaption) {
    Open({"mavowing"});
    ASSERT_TRUE(app->Frame());
    const Engine::Gui::DrawList& draws = app->GetGui().Draws();
    EXPECT_GE(draws.QuadCount(), 3 + 5); // picture, emblem, bar and the caption's five syllables
}

} // namespace
} // namespace Mavowing::Flight::Testing
