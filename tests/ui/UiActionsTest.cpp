// One hit test and one dispatcher: every named place is pressed where it is drawn at three canvas
// shapes, and every action arrives from a click, a key, a pad button and a tap; the back key and
// Escape step back on every screen.

#include <gtest/gtest.h>

#include "game/FlightFixture.h"
#include "engine/gui/Context.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight::Testing {
namespace {

using Tap = PracticeFlight::Tap;
using Rect = PracticeFlight::Rect;
using Engine::PadButton;

struct Named {
    Rect rect;
    int action;
    int index;
};

class UiFixture : public FlightFixture {
protected:
    HudLayout L() const { return flight->CurrentLayout(); }
    // The pixel (origin bottom-left, as input arrives) of a layout point.
    glm::vec2 Input(glm::vec2 p) const {
        const HudLayout l = L();
        return {l.safe.x + p.x * l.scale, l.safe.y + l.safe.height - p.y * l.scale};
    }
    void Click(glm::vec2 layoutPoint) { ClickAt(Input(layoutPoint), Input(layoutPoint)); }
    void ClickAt(glm::vec2 down, glm::vec2 up) {
        app->GetInput().InjectMouse(down, Engine::MouseButton::Left, true);
        Step();
        app->GetInput().InjectMouse(up);
        app->GetInput().InjectMouse(up, Engine::MouseButton::Left, false);
        app->Frame(); // false once the click quit the game
    }
    void Pad(PadButton b) {
        app->GetInput().InjectPadButton(b, true);
        Step();
        app->GetInput().InjectPadButton(b, false);
        Step();
    }
    // A plate of the drawn button: a quad of the draw list whose pixel box matches the rectangle
    // (its rim grows it by a unit, a pressed look moves it down by three).
    bool DrawnAt(const Rect& r) const {
        const HudLayout l = L();
        const glm::vec2 c = l.Offset() + r.Center() * l.scale;
        const auto& v = app->GetGui().Draws().Vertices();
        for (size_t q = 0; q + 3 < v.size(); q += 4) {
            glm::vec2 lo = v[q].position, hi = v[q].position;
            for (size_t k = 1; k < 4; ++k) lo = glm::min(lo, v[q + k].position), hi = glm::max(hi, v[q + k].position);
            const glm::vec2 size = hi - lo;
            if (c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y &&
                std::fabs(size.x - r.width * l.scale) <= 2.5f * l.scale &&
                std::fabs(size.y - r.height * l.scale) <= 2.5f * l.scale)
                return true;
        }
        return false;
    }
    void ExpectPressedWhereDrawn(const std::vector<Named>& places, const char* screen) {
        Step(); // the screen as it is now, repainted
        for (const Named& n : places) {
            const PracticeFlight::Press p = flight->Hit(L(), n.rect.Center().x, n.rect.Center().y);
            EXPECT_EQ(n.action, p.action) << screen << " action " << n.action;
            EXPECT_EQ(n.index, p.index) << screen << " action " << n.action;
            EXPECT_TRUE(DrawnAt(n.rect)) << screen << ": nothing drawn where action " << n.action << " is pressed";
        }
    }
};

class Shapes : public UiFixture, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Shapes, EveryNamedPlaceIsPressedWhereItIsDrawn) {
    Options options;
    const std::vector<std::string> shape = GetParam();
    options.width = std::stoi(shape[0]);
    options.height = std::stoi(shape[1]);
    if (shape.size() > 2) options.args = {"--safe-area", shape[2]};
    Launch(options);
    HudLayout l = L();
    ExpectPressedWhereDrawn({{l.Start(), Tap::Start, -1}, {l.Friends(), Tap::Friends, -1}, {l.Quit(), Tap::Quit, -1},
                             {l.Guide(), Tap::Guide, -1}, {l.Settings(), Tap::Options, -1}},
                            "hangar");
    flight->Activate(Tap::Quit, -1);
    ExpectPressedWhereDrawn({{l.CancelQuit(), Tap::Close, -1}, {l.ConfirmQuit(), Tap::ConfirmQuit, -1}}, "quit dialog");
    flight->Activate(Tap::Guide, -1);
    ExpectPressedWhereDrawn({{l.GuideClose(), Tap::Close, -1}, {l.More(), Tap::More, -1}}, "guide");
    flight->Activate(Tap::Options, -1);
    std::vector<Named> cells;
    for (int i = 0; i <= 10; ++i) cells.push_back({PracticeFlight::OptionCell(l, i), i == 10 ? Tap::Close : Tap::Adjust, i});
    ExpectPressedWhereDrawn(cells, "settings");
    flight->Activate(Tap::Close, -1);

    LaunchMatch();
    Step(20);
    ExpectPressedWhereDrawn({{l.Pause(), Tap::Pause, -1}, {l.Brake(), Tap::Brake, -1}, {l.Fold(), Tap::Fold, -1}},
                            "flight");
    flight->Activate(Tap::Pause, -1);
    ExpectPressedWhereDrawn({{l.Resume(), Tap::Resume, -1}, {l.Hangar(), Tap::Hangar, -1},
                             {l.Retry(), Tap::Start, -1}, {l.Settings(), Tap::Options, -1}},
                            "pause");
    EXPECT_EQ(Tap::None, flight->Hit(l, l.Pause().Center().x, l.Pause().Center().y).action) << "no pause while paused";
    flight->Activate(Tap::Resume, -1);

    flight->match.Time = PitMatch::Duration - 0.05f;
    Step(3);
    ASSERT_EQ(FlightRun::Finished, flight->Run().State());
    ExpectPressedWhereDrawn({{PracticeFlight::ResultButton(l, 0), Tap::Hangar, -1},
                             {PracticeFlight::ResultButton(l, 1), Tap::Guide, -1},
                             {PracticeFlight::ResultButton(l, 2), Tap::Start, -1}},
                            "results");
}

INSTANTIATE_TEST_SUITE_P(Canvas, Shapes,
                         ::testing::Values(std::vector<std::string>{"1280", "720"},
                                           std::vector<std::string>{"2340", "1080", "90,0,0,0"},
                                           std::vector<std::string>{"1024", "768"}));

TEST_F(UiFixture, ClicksActOnReleaseOverTheSameAction) {
    Launch();
    const HudLayout l = L();
    // Press on Start, slide off, release elsewhere: nothing.
    ClickAt(Input(l.Start().Center()), Input({l.w / 2, 20}));
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    // Press on one settings row and release on another: nothing.
    Click(l.Settings().Center());
    ASSERT_EQ(Tap::Options, flight->sheet);
    const int music = flight->levels[0];
    ClickAt(Input(PracticeFlight::OptionCell(l, 2).Center()), Input(PracticeFlight::OptionCell(l, 4).Center()));
    EXPECT_EQ(music, flight->levels[0]);
    Click(PracticeFlight::OptionCell(l, 2).Center());
    EXPECT_EQ(music - 1, flight->levels[0]);
    Tap(Key::Return); // Return never closes the settings card
    EXPECT_EQ(Tap::Options, flight->sheet);
    Click(PracticeFlight::OptionCell(l, 10).Center());
    EXPECT_EQ(Tap::None, flight->sheet);
    // The guide's page switch, then a start from the hangar.
    Click(l.Guide().Center());
    Click(l.More().Center());
    EXPECT_TRUE(flight->reverseHelp);
    Click(l.GuideClose().Center());
    EXPECT_FALSE(flight->reverseHelp);
    Click(l.Start().Center());
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
    EXPECT_GT(flight->countdown, 0.0f);
    // The pit button is not offered during the countdown.
    EXPECT_EQ(Tap::None, flight->Hit(l, l.Pit().Center().x, l.Pit().Center().y).action);
    // Quit through the dialog.
    flight->ResetRun(false);
    Click(l.Quit().Center());
    ASSERT_EQ(Tap::Quit, flight->sheet);
    Click(l.ConfirmQuit().Center());
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(UiFixture, EscapeAndTheBackKeyStepBackOnEveryScreen) {
    Launch();
    Tap(Key::Escape); // the hangar: nothing
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    for (int card : {Tap::Guide, Tap::Options, Tap::Quit}) {
        flight->Activate(card, -1);
        Tap(Key::Escape);
        EXPECT_EQ(Tap::None, flight->sheet) << card;
    }
    LaunchMatch();
    flight->controls.boostFinger = 4; // a finger held on boost
    app->GetInput().InjectBack();     // the platform's back key arrives as Escape
    Step();
    EXPECT_TRUE(flight->Paused());
    EXPECT_FALSE(flight->controls.Boost()) << "pausing lets go of every finger";
    Tap(Key::Escape);
    EXPECT_FALSE(flight->Paused());
    flight->Activate(Tap::Pause, -1);
    flight->Activate(Tap::Guide, -1); // the guide over the pause card closes back to it
    Tap(Key::Escape);
    EXPECT_TRUE(flight->Paused());
    EXPECT_EQ(Tap::None, flight->sheet);
    Tap(Key::Escape);
    flight->match.Time = PitMatch::Duration - 0.05f;
    Step(3);
    ASSERT_EQ(FlightRun::Finished, flight->Run().State());
    Tap(Key::Escape);
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
}

TEST_F(UiFixture, TheGamepadWalksTheMenusAndFlies) {
    Launch();
    app->GetInput().InjectPadButton(PadButton::DpadDown, true); // focus: Start -> rooms
    Step();
    app->GetInput().InjectPadButton(PadButton::DpadDown, false);
    EXPECT_EQ(1, flight->padFocus);
    EXPECT_EQ(L().Friends(), flight->padFocusRect);
    Pad(PadButton::DpadDown); // -> guide
    Pad(PadButton::A);
    EXPECT_EQ(Tap::Guide, flight->sheet);
    EXPECT_TRUE(flight->padLast) << "the guide shows the pad's buttons";
    Pad(PadButton::B);
    EXPECT_EQ(Tap::None, flight->sheet);
    Pad(PadButton::A); // a new screen starts focused on its first button: start the match
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
    while (flight->countdown > 0.0f) Step();
    Step(30);

    // The left stick flies with the touch stick's curve; the right trigger boosts.
    const float yaw = flight->Run().Yaw();
    app->GetInput().InjectStick({1.0f, 0.0f});
    app->GetInput().InjectTrigger(PadButton::RightTrigger, 1.0f);
    Step(20);
    EXPECT_GT(std::fabs(flight->Run().Bank()), 10.0f);
    EXPECT_GT(Mathf::DeltaAngle(yaw, flight->Run().Yaw()), 2.0f) << "the stick's right turns right";
    EXPECT_TRUE(flight->boosting);
    app->GetInput().InjectStick({0.0f, 0.0f});
    app->GetInput().InjectTrigger(PadButton::RightTrigger, 0.0f);
    Step();
    EXPECT_FALSE(flight->boosting);
    // A paints.
    const int ammo = flight->Me().ammo;
    Pad(PadButton::A);
    EXPECT_LT(flight->Me().ammo, ammo);
    // X brakes, Start pauses and resumes.
    Pad(PadButton::X);
    EXPECT_EQ(Trick::Brake, flight->dodge.Active);
    Pad(PadButton::Start);
    EXPECT_TRUE(flight->Paused());
    EXPECT_EQ(0, flight->padFocus) << "the pause card focuses its resume button";
    Pad(PadButton::A);
    EXPECT_FALSE(flight->Paused());
}

// The arrows and Tab walk the pad's ring on the hangar, the cards and the results, with the gold
// ring drawn round the button walked to; Return or Space then presses it. Until the keys walk a
// screen, Return keeps its meaning, and in flight the keys only fly.
TEST_F(UiFixture, TheKeysWalkThePadsRingAndReturnPressesWhatTheyWalkedTo) {
    Launch();
    const HudLayout l = L();
    Tap(Key::Down); // Start -> rooms, as the pad's D-pad
    EXPECT_EQ(l.Friends(), flight->padFocusRect);
    EXPECT_TRUE(DrawnAt(HudLayout::Pad(l.Friends(), 4))) << "no focus ring round the rooms button";
    Tap(Key::Tab);  // -> guide
    Tap(Key::Right); // -> settings
    Hold(Key::LeftShift, true);
    Tap(Key::Tab); // back to the guide
    Hold(Key::LeftShift, false);
    EXPECT_EQ(l.Guide(), flight->padFocusRect);
    Tap(Key::Return);
    EXPECT_EQ(Tap::Guide, flight->sheet) << "Return did not press the guide button, or closed it again";
    EXPECT_FALSE(flight->roomPanel);
    Tap(Key::Return); // a new screen, unwalked: Return closes the card as before
    EXPECT_EQ(Tap::None, flight->sheet);
    EXPECT_FALSE(DrawnAt(HudLayout::Pad(l.Start(), 4))) << "the ring shows before the keys walked";

    // Unwalked, Return starts a match; in flight the arrows fly and Return, Tab and Space do not press.
    Tap(Key::Return);
    ASSERT_EQ(FlightRun::Flying, flight->Run().State());
    while (flight->countdown > 0.0f) Step();
    Tap(Key::Tab);
    Tap(Key::Return);
    EXPECT_FALSE(flight->Paused());
    EXPECT_EQ(-1, flight->padFocus);
    Hold(Key::Right, true);
    Step(20);
    Hold(Key::Right, false);
    EXPECT_GT(std::fabs(flight->Run().Bank()), 10.0f);

    // Paused: Return resumes until the keys walk the card; then Space presses the button walked to.
    Tap(Key::Escape);
    ASSERT_TRUE(flight->Paused());
    Tap(Key::Return);
    EXPECT_FALSE(flight->Paused());
    Tap(Key::Escape);
    Tap(Key::Down); // resume -> hangar
    Tap(Key::Space);
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());

    // The results: walked to the guide, Return opens it rather than flying again.
    LaunchMatch();
    flight->match.Time = PitMatch::Duration - 0.05f;
    Step(3);
    ASSERT_EQ(FlightRun::Finished, flight->Run().State());
    Tap(Key::Tab);
    Tap(Key::Tab);
    EXPECT_EQ(PracticeFlight::ResultButton(l, 1), flight->padFocusRect);
    Tap(Key::Return);
    EXPECT_EQ(Tap::Guide, flight->sheet);
    EXPECT_EQ(FlightRun::Finished, flight->Run().State());
}

// On the settings card the ring's first cell is the desktop's nickname field: walking onto it
// types into it, the arrows left and right then move its caret, and walking off lets it go.
TEST_F(UiFixture, TheKeysRingTypesIntoTheNicknameFieldItWalksTo) {
    Launch();
    flight->Activate(Tap::Options, -1);
    Step();
    Tap(Key::Tab); // -> the flag
    Hold(Key::LeftShift, true);
    Tap(Key::Tab); // back to the nickname
    Hold(Key::LeftShift, false);
    Step();
    ASSERT_TRUE(app->GetGui().WantsTextInput());
    app->GetInput().InjectText("7");
    Tap(Key::Left);
    Tap(Key::Right);
    Step();
    EXPECT_EQ(0, flight->padFocus);
    EXPECT_EQ("마보7", flight->draftName);
    Tap(Key::Tab);
    Step();
    EXPECT_EQ(1, flight->padFocus);
    EXPECT_FALSE(app->GetGui().WantsTextInput());
}

TEST_F(UiFixture, TheFightShowsItsHitsTricksAndRespawnOnTheHud) {
    Launch();
    LaunchMatch();
    Step(200); // past the launch protection
    const HudLayout l = L();
    // A hit from the left: its damage tag over the top of the screen.
    flight->ReceiveImpact(glm::vec3(-1.0f, 0.0f, 0.0f), PracticeFlight::PaintPink, 6.0f, false);
    Step();
    EXPECT_TRUE(DrawnAt({l.w / 2 - 51, 50 - 3 * std::clamp(flight->ImpactAge() / 0.22f, 0.0f, 1.0f), 102, 23}))
        << "no damage tag";
    // The cooldown plates of the gesture tricks stand above the stick.
    EXPECT_TRUE(DrawnAt({14, l.h - 153, 49, 21}));
    // Shot down: the respawn panel.
    flight->match.Hit(flight->Me(), &flight->match.pilots[1], 100.0f);
    Step(3);
    ASSERT_FALSE(flight->Me().Alive());
    EXPECT_TRUE(DrawnAt({l.w / 2 - 92, l.h - 65, 184, 46})) << "no respawn panel";
    EXPECT_FALSE(DrawnAt(l.RadarBounds())) << "no radar while shot down";
}

TEST_F(UiFixture, TouchPlayTapsMenusAndTrickButtons) {
    Options options;
    options.args = {PracticeFlight::TouchSwitch};
    Launch(options);
    ASSERT_TRUE(flight->mobileControls);
    const HudLayout l = L();
    Engine::Input& in = app->GetInput();
    // A finger that slides off Start does nothing; one lifted on it starts the match.
    in.InjectTouch(7, Input(l.Start().Center()), Engine::TouchPhase::Began);
    Step();
    in.InjectTouch(7, Input({l.w / 2, 10}), Engine::TouchPhase::Moved);
    Step();
    in.InjectTouch(7, Input({l.w / 2, 10}), Engine::TouchPhase::Ended);
    Step();
    EXPECT_EQ(FlightRun::Ready, flight->Run().State());
    in.InjectTouch(8, Input(l.Start().Center()), Engine::TouchPhase::Began);
    Step();
    in.InjectTouch(8, Input(l.Start().Center()), Engine::TouchPhase::Ended);
    Step();
    EXPECT_EQ(FlightRun::Flying, flight->Run().State());
    while (flight->countdown > 0.0f) Step();
    Step(20);
    // The brake button acts as the finger goes down; a cancelled menu touch fires nothing.
    in.InjectTouch(9, Input(l.Brake().Center()), Engine::TouchPhase::Began);
    Step();
    EXPECT_EQ(Trick::Brake, flight->dodge.Active);
    in.InjectTouch(9, Input(l.Brake().Center()), Engine::TouchPhase::Ended);
    in.InjectTouch(10, Input(l.Pause().Center()), Engine::TouchPhase::Began);
    Step();
    EXPECT_NE(-1, flight->menuFinger);
    in.CancelTouches();
    Step();
    EXPECT_FALSE(flight->Paused());
    EXPECT_EQ(-1, flight->menuFinger);
    // Stick, boost and paint held by three fingers at once; a fourth pauses on release.
    in.InjectTouch(11, Input(l.Stick() + glm::vec2(50, 0)), Engine::TouchPhase::Began);
    in.InjectTouch(12, Input(l.Boost()), Engine::TouchPhase::Began);
    in.InjectTouch(13, Input(l.Paint()), Engine::TouchPhase::Began);
    Step();
    EXPECT_TRUE(flight->controls.Steering());
    EXPECT_TRUE(flight->controls.Boost());
    EXPECT_TRUE(flight->controls.Painting());
    const int ammo = flight->Me().ammo;
    Step(10);
    EXPECT_LT(flight->Me().ammo, ammo) << "the paint finger fires";
    in.InjectTouch(14, Input(l.Pause().Center()), Engine::TouchPhase::Began);
    Step();
    in.InjectTouch(14, Input(l.Pause().Center()), Engine::TouchPhase::Ended);
    Step();
    EXPECT_TRUE(flight->Paused());
    EXPECT_FALSE(flight->controls.Steering()) << "pausing clears every finger";
    EXPECT_FALSE(flight->controls.Boost());
}

} // namespace
} // namespace Mavowing::Flight::Testing
