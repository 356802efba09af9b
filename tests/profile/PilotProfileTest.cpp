// The pilot profile: nicknames cleaned, values limited on load, the whole profile surviving a
// restart, a damaged store giving the defaults, the settings cells, and both nickname editors.

#include <filesystem>
#include <fstream>

#include "engine/gui/Context.h"
#include "engine/input/ScreenKeyboard.h"
#include "game/FlightFixture.h"
#include "support/ShownTexts.h"

namespace Mavowing::Flight::Testing {
namespace {

TEST(PilotName, CleansToEightLettersDigitsUnderscoresAndHyphens) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ace Pilot!!", "AcePilot"},
        {"구름빵하늘바람달밤별", "구름빵하늘바람달"}, // nine Hangul syllables keep the first eight
        {"sky_ace-7", "sky_ace-"},
        {"ナツ 123 ไทย", "ナツ123ไทย"},       // kana, digits and Thai letters are letters and digits
        {"Zoë.Ünal", "ZoëÜnal"},
        {"  !!?  ", ""},
        {"a\xff\xfe" "b\xe2\x82", "ab"},     // broken bytes are dropped, never kept half
        {"😀x💥", "x"},                      // pictographs are not letters
        {"", ""},
    };
    for (const auto& [raw, clean] : cases) EXPECT_EQ(clean, PracticeFlight::CleanName(raw)) << raw;
}

class PilotProfile : public FlightFixture {
protected:
    void Restart() {
        app.reset();
        OpenStore();
        Launch();
    }
    // What the store's file holds now, read by a store of its own.
    Engine::Preferences OnDisk() const {
        Engine::Preferences disk(home);
        disk.Load();
        return disk;
    }
};

TEST_F(PilotProfile, ANewPilotGetsTheDefaults) {
    Launch();
    EXPECT_EQ("마보", flight->callsigns[0]);
    EXPECT_EQ(0, flight->country);
    EXPECT_EQ("kr", flight->regions[0]);
    EXPECT_EQ((std::array<int, 4>{4, 4, 1, 2}), flight->levels);
}

TEST_F(PilotProfile, StoredValuesAreLimitedOnLoad) {
    struct Case {
        int region, music, vibration, sensitivity;
        const char* name;
        int country, levels[3];
        const char* callsign;
    };
    const Case cases[] = {
        {12, 9, 5, 7, "!!!", 7, {4, 1, 4}, "마보"},
        {-3, -1, -2, -9, "Ace Pilot!!", 0, {0, 0, 0}, "AcePilot"},
        {3, 2, 0, 1, "하루", 3, {2, 0, 1}, "하루"},
    };
    for (const Case& c : cases) {
        store->SetInt("Pilot.Region", c.region);
        store->SetInt("Pilot.Option0", c.music);
        store->SetInt("Pilot.Option2", c.vibration);
        store->SetInt("Pilot.Option3", c.sensitivity);
        store->SetString("Pilot.Name", c.name);
        ASSERT_TRUE(store->Save());
        Restart();
        EXPECT_EQ(c.country, flight->country) << c.region;
        EXPECT_EQ(PracticeFlight::Countries[size_t(c.country)], flight->regions[0]);
        EXPECT_EQ(c.levels[0], flight->levels[0]);
        EXPECT_EQ(c.levels[1], flight->levels[2]);
        EXPECT_EQ(c.levels[2], flight->levels[3]);
        EXPECT_EQ(c.callsign, flight->callsigns[0]);
    }
}

TEST_F(PilotProfile, TheWholeProfileSurvivesARestartAndTheBestRecordIsLeftAlone) {
    store->SetInt(PracticeFlight::BestKey, 7);
    ASSERT_TRUE(store->Save());
    Launch();
    for (int i = 0; i < 3; ++i) flight->Adjust(1); // three countries on: "fr"
    flight->Adjust(2);                             // music 3
    flight->Adjust(4);                             // effects 3
    flight->Adjust(4);                             // effects 2
    flight->Adjust(6);                             // vibration off
    flight->Adjust(9);                             // sensitivity 3
    EXPECT_EQ("fr", flight->regions[0]);
    flight->draftName = "Nova 7!";                 // typed into the desktop field
    // Nothing reaches the disk before the card closes.
    EXPECT_FALSE(OnDisk().HasKey("Pilot.Region"));
    flight->SaveOptions();
    EXPECT_EQ("Nova7", flight->callsigns[0]);

    Restart();
    EXPECT_EQ("Nova7", flight->callsigns[0]);
    EXPECT_EQ(3, flight->country);
    EXPECT_EQ("fr", flight->regions[0]);
    EXPECT_EQ((std::array<int, 4>{3, 2, 0, 3}), flight->levels);
    EXPECT_EQ(7, flight->bestTime);
}

TEST_F(PilotProfile, ADamagedStoreGivesTheDefaultsAndIsSetAside) {
    {
        std::ofstream out(fs::path(home) / Engine::Preferences::FileName);
        out << "{\"Pilot.Name\": \"Half";
    }
    OpenStore();
    Launch();
    EXPECT_EQ("마보", flight->callsigns[0]);
    EXPECT_EQ((std::array<int, 4>{4, 4, 1, 2}), flight->levels);
    EXPECT_TRUE(fs::exists(fs::path(home) / "preferences.json.bad"));
    flight->Adjust(2);
    flight->SaveOptions();
    Restart();
    EXPECT_EQ(3, flight->levels[0]);
}

TEST_F(PilotProfile, EightCountryStepsComeBackAndOutOfRangeCellsDoNothing) {
    Launch();
    flight->Adjust(1);
    const int start = flight->country;
    for (int i = 0; i < 8; ++i) flight->Adjust(1);
    EXPECT_EQ(start, flight->country);
    EXPECT_NE(nullptr, flight->flags[0]);
    const std::array<int, 4> before = flight->levels;
    flight->Adjust(10);
    flight->Adjust(-1);
    flight->Adjust(99);
    EXPECT_EQ(before, flight->levels);
    flight->Adjust(8);
    flight->Adjust(8);
    flight->Adjust(8); // sensitivity stops at 0
    EXPECT_EQ(0, flight->levels[3]);
}

class OnScreenEditor : public PilotProfile {
protected:
    void SetUp() override {
        PilotProfile::SetUp();
        Launch();
        app->GetInput().SetKeyboard(&keys);
        flight->mobileControls = true; // touch play, as on a phone
    }
    void TearDown() override {
        app->GetInput().SetKeyboard(nullptr);
        PilotProfile::TearDown();
    }
    Engine::ScriptedKeyboard keys;
};

TEST_F(OnScreenEditor, DoneAppliesTheCleanedNameAndCancelKeepsTheOld) {
    flight->Adjust(0);
    ASSERT_TRUE(flight->typing);
    EXPECT_EQ("닉네임", keys.Placeholder());
    EXPECT_EQ(8, keys.Limit());
    EXPECT_EQ("마보", keys.Text());
    keys.Type("Sky Fox!");
    Step();
    EXPECT_EQ("Sky Fox!", flight->draftName);
    EXPECT_EQ("마보", flight->callsigns[0]); // not before Done
    keys.Finish(true);
    Step();
    EXPECT_FALSE(flight->typing);
    EXPECT_EQ("SkyFox", flight->callsigns[0]);

    flight->Adjust(0);
    keys.Type("Other");
    keys.Finish(false);
    Step();
    EXPECT_FALSE(flight->typing);
    EXPECT_EQ("SkyFox", flight->callsigns[0]);

    // A name that cleans to nothing is ignored even with Done.
    flight->Adjust(0);
    keys.Type("?!");
    keys.Finish(true);
    Step();
    EXPECT_EQ("SkyFox", flight->callsigns[0]);
    // Touch play saves the callsign, not the draft.
    flight->SaveOptions();
    EXPECT_EQ("SkyFox", OnDisk().GetString("Pilot.Name"));
}

TEST_F(OnScreenEditor, AKeyboardThatWillNotOpenLeavesTheEditorClosed) {
    keys.RefuseToOpen(true);
    flight->Adjust(0);
    EXPECT_FALSE(flight->typing);
    flight->mobileControls = false; // the desktop has its text field instead
    keys.RefuseToOpen(false);
    flight->Adjust(0);
    EXPECT_FALSE(flight->typing);
}

TEST_F(PilotProfile, TheDesktopFieldEditsTheDraftWithinEightCharacters) {
    Launch();
    flight->sheet = PracticeFlight::Tap::Options;
    Step();
    app->GetGui().FocusControl(PracticeFlight::NameField);
    Step();
    EXPECT_EQ(PracticeFlight::NameField, app->GetGui().GetNameOfFocusedControl());
    app->GetInput().InjectText("하늘다람쥐XYZ");
    Step();
    EXPECT_EQ("마보하늘다람쥐X", flight->draftName);
    // On screen the field sits over the nickname cell of the settings card.
    const Engine::Gui::Rect field = app->GetGui().TextInputRect();
    const float scale = 1280.0f / 780.0f; // the width limits the canvas on 1280 x 720
    const float canvasHeight = 720.0f / scale;
    EXPECT_NEAR((780.0f / 2 - 263 + 22) * scale, field.x, 1.0f);
    EXPECT_NEAR((canvasHeight / 2 - 149 + 92) * scale, field.y, 1.0f);
    EXPECT_NEAR(190.0f * scale, field.width, 1.0f);
    flight->SaveOptions();
    EXPECT_EQ("마보하늘다람쥐X", flight->callsigns[0]);
}

// The field refuses what the font cannot draw as it is typed (no box while editing); saving an
// emptied nickname keeps the card open with the notice under the field, in place of the flag's
// heading, and Escape leaves with the old nickname.
TEST_F(PilotProfile, TheDesktopFieldRefusesUndrawableCharactersAndAnEmptyNickname) {
    Launch();
    flight->Activate(PracticeFlight::Tap::Options, -1);
    Step();
    app->GetGui().FocusControl(PracticeFlight::NameField);
    Step();
    app->GetInput().InjectText("A😀B\xF0\x9F\x9B\xA9");
    Step();
    EXPECT_EQ("마보AB", flight->draftName);
    const auto shown = [&](std::string_view text) { return Mavowing::Testing::FindText(app->GetGui().Texts(), text); };
    EXPECT_NE(shown("마보AB"), nullptr);

    for (int i = 0; i < 4; ++i) Tap(Key::Backspace);
    Step();
    ASSERT_EQ("", flight->draftName);
    flight->Activate(PracticeFlight::Tap::Close, -1); // the save button
    Step();
    EXPECT_EQ(PracticeFlight::Tap::Options, flight->sheet) << "the card closed over an empty nickname";
    EXPECT_EQ("마보", flight->callsigns[0]);
    const Engine::Gui::DrawnText* notice = shown(PracticeFlight::NeedName);
    ASSERT_NE(notice, nullptr) << "no word under the field";
    EXPECT_EQ(shown("국기  ·  눌러서 변경"), nullptr);
    // Right under the nickname cell, on its left edge.
    const HudLayout l = flight->CurrentLayout();
    const Engine::Gui::Rect cell = PracticeFlight::OptionCell(l, 0);
    EXPECT_NEAR(notice->box.y, l.Offset().y + (cell.Bottom() + 6) * l.scale, 1.0f);
    EXPECT_NEAR(notice->box.x, l.Offset().x + (cell.x + 1) * l.scale, 1.0f);
    EXPECT_GT(notice->color.r, notice->color.g + 0.3f) << "the notice is not red";

    app->GetInput().InjectText("Z");
    Step(2);
    EXPECT_EQ(shown(PracticeFlight::NeedName), nullptr) << "typing again keeps the notice";
    Tap(Key::Backspace);
    Tap(Key::Escape);
    Step();
    EXPECT_EQ(PracticeFlight::Tap::None, flight->sheet);
    EXPECT_EQ("마보", flight->callsigns[0]);
    EXPECT_EQ("마보", OnDisk().GetString("Pilot.Name"));
}

// On the phone's editor the draft never shows what the font cannot draw, and Done with a name
// that cleans to nothing says so under the field.
TEST_F(OnScreenEditor, TheDraftDropsUndrawableCharactersAndAnEmptyNameIsNamed) {
    flight->Activate(PracticeFlight::Tap::Options, -1);
    flight->mobileControls = true;
    flight->Adjust(0);
    keys.Type("하늘😀");
    Step();
    EXPECT_EQ("하늘", flight->draftName);
    keys.Type("?!");
    keys.Finish(true);
    Step();
    EXPECT_EQ("마보", flight->callsigns[0]);
    EXPECT_TRUE(flight->nameRefused);
    EXPECT_NE(Mavowing::Testing::FindText(app->GetGui().Texts(), PracticeFlight::NeedName), nullptr);
}

} // namespace

// The render scale preference fills in the quality at creation; --render-scale wins over it, and a
// value it cannot use counts as auto.
TEST_F(PilotProfile, TheRenderScalePreferenceGivesWayToTheSwitch) {
    struct Case {
        const char* stored; // nullptr: none stored
        std::vector<std::string> args;
        float expected;
    } cases[] = {
        {nullptr, {}, 0.0f},
        {"0.75", {}, 0.75f},
        {"auto", {}, 0.0f},
        {"0.2", {}, 0.0f},
        {"fast", {}, 0.0f},
        {"0.75", {"--render-scale", "0.5"}, 0.5f},
        {"0.75", {"--render-scale=auto"}, 0.0f},
    };
    for (const Case& c : cases) {
        app.reset();
        OpenStore();
        if (c.stored != nullptr) store->SetString("renderScale", c.stored);
        Options options;
        options.args = c.args;
        Launch(options);
        EXPECT_FLOAT_EQ(c.expected, app->Quality().renderScale) << (c.stored ? c.stored : "none") << " " << c.args.size();
    }
}

} // namespace Mavowing::Flight::Testing
