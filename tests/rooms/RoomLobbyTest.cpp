// The room panel as the player sees it: what each text says, where it sits on the screen, its
// size and colour (read back from the GUI's record of drawn texts), the keyboard a field raises on
// a phone, the message line, the leave confirmation, bad invite links and the keys' focus ring.

#include "rooms/RoomFixture.h"

#include <cmath>

#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/input/ScreenKeyboard.h"
#include "engine/log/Log.h"
#include "engine/text/GlyphAtlas.h"
#include "support/ShownTexts.h"

using namespace Mavowing::Flight;
using namespace Mavowing::Flight::Testing;
using Mavowing::Engine::Color;
using Mavowing::Engine::Gui::DrawnText;
using Mavowing::Testing::FindText;
using Mavowing::Testing::SameColour;
using Rect = Mavowing::Engine::Gui::Rect;

namespace {

constexpr float PanelW = 508.0f;

} // namespace

class RoomPanel : public RoomFixture {
protected:
    PracticeFlight::Layout L() const { return flight->CurrentLayout(); }
    // The panel's origin in layout units (not collapsed).
    glm::vec2 Origin() const { return {L().w * 0.5f - PanelW * 0.5f, L().h * 0.5f - 158.0f}; }
    // A layout rectangle in GUI pixels (origin top left of the screen), rounded as the kit snaps it.
    Rect Pixels(const Rect& r) const {
        const auto l = L();
        return {std::nearbyint(l.Offset().x + r.x * l.scale), std::nearbyint(l.Offset().y + r.y * l.scale),
                r.width * l.scale, r.height * l.scale};
    }
    Rect PanelBox(float x, float y, float w, float h) const { return {Origin().x + x, Origin().y + y, w, h}; }

    const DrawnText* Drawn(std::string_view text) const { return FindText(app->GetGui().Texts(), text); }
    // The text is drawn in that panel box, at the pixel size of `size` layout units, unstretched.
    void ExpectShown(std::string_view text, const Rect& layoutBox, float size, const Color& colour) {
        const DrawnText* t = Drawn(text);
        ASSERT_NE(t, nullptr) << "not drawn: " << text;
        const Rect want = Pixels(layoutBox);
        EXPECT_NEAR(t->box.x, want.x, 0.5f) << text;
        EXPECT_NEAR(t->box.y, want.y, 0.5f) << text;
        EXPECT_NEAR(t->box.width, want.width, 0.5f) << text;
        EXPECT_EQ(t->size, static_cast<int>(std::nearbyint(size * L().scale))) << text;
        EXPECT_FALSE(t->scaled) << text << ": glyphs stretched off their raster";
        EXPECT_TRUE(SameColour(t->color, colour)) << text;
        // Centred: the block's middle is the box's middle.
        EXPECT_NEAR(t->block.x + t->block.width * 0.5f, t->box.x + t->box.width * 0.5f, 1.0f) << text;
    }

    // A press and release of the left button at a point of the layout.
    void Click(glm::vec2 layout) {
        const auto l = L();
        const glm::vec2 at(l.Offset().x + layout.x * l.scale,
                           static_cast<float>(app->GetGui().GetScreen().Height()) - (l.Offset().y + layout.y * l.scale));
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, true);
        Step();
        app->GetInput().InjectMouse(at, Mavowing::Engine::MouseButton::Left, false);
        Step();
    }
    void Click(const Rect& r) { Click(glm::vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f)); }

    // A room state set by hand, with no polls while the test looks.
    void Show(const RoomData& room) {
        flight->roomData = room;
        flight->roomPanel = true;
        flight->pollAt = 1e9;
        Step();
    }

    // Into an online match (local seat 0 of seats 0 and 1).
    void FlyOnline() {
        stream = [](const Peer&, int, const std::string&, bool) {};
        SetAnswer([](const RoomAction& a) -> std::optional<std::string> {
            if (a.op == "leave") return "{}";
            return Write(Room("flight", 0, {0, 1}));
        });
        flight->OpenRoom();
        flight->pin = "pw";
        flight->RequestRoom("create");
        ASSERT_TRUE(StepUntil([&] { return flight->Online(); }));
    }
};

// On a 2400 x 1080 phone the panel's captions and fields are drawn at the screen's own pixel
// size, unstretched, where the layout puts them; every glyph quad maps texel to pixel.
TEST_F(RoomPanel, TextIsDrawnAtThePhysicalPixelSize) {
    app.reset();
    Launch(Options{.width = 2400, .height = 1080});
    flight->OpenRoom();
    flight->joining = true;
    Step();
    ASSERT_NEAR(L().scale, 1080.0f / 370.0f, 1e-4f);

    ExpectShown("생존전   ·   2~8인", PanelBox(10, 8, 488, 38), 21, PracticeFlight::Navy);
    ExpectShown("방 번호", PanelBox(29, 146, 131, 38), 15, PracticeFlight::Navy);
    ExpectShown("돌아가기", PanelBox(28, 257, 143, 38), 15, PracticeFlight::Snow);
    ExpectShown("입장하기", PanelBox(186, 257, 294, 38), 15, PracticeFlight::Navy);

    // The nickname field: its text at 17 units' pixels, in the field's pixel box.
    const DrawnText* nick = Drawn(flight->nick);
    ASSERT_NE(nick, nullptr);
    EXPECT_TRUE(nick->field);
    EXPECT_FALSE(nick->scaled);
    EXPECT_EQ(nick->size, static_cast<int>(std::nearbyint(17 * L().scale)));
    const Rect field = Pixels(PanelBox(164, 101, 310, 38));
    EXPECT_NEAR(nick->box.x, field.x, 0.5f);
    EXPECT_NEAR(nick->box.y, field.y, 0.5f);

    // Every glyph on screen sits on the pixel grid at its raster size.
    const auto& draws = app->GetGui().Draws();
    const auto* atlas = &app->GetGui().Atlas().AtlasTexture();
    const float atlasW = static_cast<float>(Mavowing::Engine::Text::GlyphAtlas::Width);
    int glyphs = 0;
    for (const auto& command : draws.Commands()) {
        if (command.texture != atlas) continue;
        for (std::uint32_t i = command.firstIndex; i < command.firstIndex + command.indexCount; i += 6) {
            const auto& v = draws.Vertices();
            const size_t q = draws.Indices()[i] / 4 * 4;
            const float pixels = v[q + 1].position.x - v[q].position.x;
            const float texels = (v[q + 1].uv.x - v[q].uv.x) * atlasW;
            ASSERT_NEAR(pixels, texels, 0.01f) << "a glyph is stretched";
            ASSERT_NEAR(v[q].position.x, std::round(v[q].position.x), 0.01f) << "a glyph is off the pixel grid";
            ++glyphs;
        }
    }
    EXPECT_GT(glyphs, 30);
}

// A tap on the password field raises the phone's keyboard through the field's own text input; the
// keyboard reports itself and the panel collapses to a strip at the top that keeps only that row;
// typing goes into the field; putting the keyboard away restores the whole panel.
TEST_F(RoomPanel, AFieldRaisesTheKeyboardAndThePanelCollapsesToItsRow) {
    Mavowing::Engine::ScriptedKeyboard phone;
    app->GetInput().SetKeyboard(&phone);
    flight->OpenRoom();
    flight->joining = true;
    flight->roomMsg = "비밀번호를 입력해 주세요.";
    Step();
    EXPECT_FALSE(phone.Visible());

    Click(PanelBox(164, 191, 310, 38));
    EXPECT_TRUE(phone.RaisedForField());
    EXPECT_TRUE(phone.Visible());
    EXPECT_NEAR(flight->activeFieldY, Origin().y + 191.0f, 1e-3f);
    EXPECT_EQ(flight->roomMsg, "");

    Step();
    // The strip: the password row at y 34, the other rows off screen.
    ExpectShown("비밀번호", Rect{Origin().x + 29, 34, 131, 38}, 15, PracticeFlight::Navy);
    EXPECT_LT(Drawn("닉네임")->box.y, 0.0f);
    EXPECT_LT(Drawn("입장하기")->box.y, 0.0f);

    app->GetInput().InjectText("pw12");
    Step();
    EXPECT_EQ(flight->pin, "pw12");
    const DrawnText* masked = Drawn("****");
    ASSERT_NE(masked, nullptr);
    EXPECT_NEAR(masked->box.y, Pixels(Rect{0, 34, 1, 38}).y, 0.5f);

    phone.Dismiss();
    Step(2);
    EXPECT_FALSE(phone.Visible());
    EXPECT_FALSE(app->GetGui().WantsTextInput()) << "the field keeps the focus of a keyboard put away";
    ExpectShown("닉네임", PanelBox(29, 101, 131, 38), 15, PracticeFlight::Navy);
    EXPECT_EQ(flight->Box(164, 191, 310, 38).y, Origin().y + 191.0f);

    // On the desktop a focused field raises nothing, and the panel stays whole.
    app->GetInput().SetKeyboard(nullptr);
    Click(PanelBox(164, 191, 310, 38));
    EXPECT_TRUE(app->GetGui().WantsTextInput());
    ExpectShown("닉네임", PanelBox(29, 101, 131, 38), 15, PracticeFlight::Navy);
}

// The message line, Box(4, 226, 500, 27) in Navy: the countdown, the result and the lobby's hints.
TEST_F(RoomPanel, TheMessageLineSaysWhatThePhaseAndTheSeatsCall) {
    struct Case {
        const char* phase;
        int me, ms, champion;
        std::vector<int> seats;
        bool ready, canStart, copied;
        std::string roomMsg;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"countdown", 0, 2500, -1, {0, 1}, false, false, false, "", "3초 후 출격"},
        {"countdown", 0, 3000, -1, {0, 1}, false, false, false, "", "3초 후 출격"},
        {"countdown", 0, 1, -1, {0, 1}, false, false, false, "", "1초 후 출격"},
        {"result", 0, 0, 1, {0, 1}, false, false, false, "", "pilot1 최후의 생존자"},
        {"result", 0, 0, 6, {0, 1}, false, false, false, "", "무승부"},
        {"lobby", 0, 0, -1, {}, false, false, false, "", "방장 입장을 기다리고 있습니다."},
        {"lobby", 0, 0, -1, {0}, false, false, false, "", "친구를 초대해 주세요. 2명부터 시작할 수 있습니다."},
        {"lobby", 0, 0, -1, {0, 1}, false, false, false, "", "친구들의 준비를 기다리고 있습니다."},
        {"lobby", 0, 0, -1, {0, 1}, false, true, false, "", "모두 준비했습니다. 게임을 시작해 주세요."},
        {"lobby", 1, 0, -1, {0, 1}, true, false, false, "", "방장이 게임을 시작할 때까지 기다려 주세요."},
        {"lobby", 1, 0, -1, {0, 1}, false, false, false, "", "준비가 되면 준비 완료를 눌러 주세요."},
        {"lobby", 1, 0, -1, {0, 1}, false, false, false, "연결을 확인해 주세요.", "연결을 확인해 주세요."},
        {"lobby", 0, 0, -1, {0, 1}, false, false, true, "", "초대 링크를 복사했습니다. 비밀번호는 따로 알려 주세요."},
        {"lobby", 0, 0, -1, {0, 1}, false, true, true, "", "모두 준비했습니다. 게임을 시작해 주세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        RoomData room = Room(c.phase, c.me, c.seats);
        room.ms = c.ms;
        room.champion = c.champion;
        room.canStart = c.canStart;
        for (RoomSeat& s : room.seats) s.ready = s.seat == c.me && c.ready;
        flight->roomMsg = c.roomMsg;
        flight->copyNoticeUntil = c.copied ? flight->RealNow() + 60.0 : 0.0;
        Show(room);
        ExpectShown(c.shown, PanelBox(4, 226, 500, 27), 13, PracticeFlight::Navy);
    }
    // No room yet: the line shows the form's own message.
    flight->roomData.reset();
    flight->roomMsg = "비밀번호를 입력해 주세요.";
    Step();
    ExpectShown("비밀번호를 입력해 주세요.", PanelBox(4, 226, 500, 27), 13, PracticeFlight::Navy);
}

// During an online match Escape shows the leave confirmation; "계속 비행" hides it and the match
// goes on; "나가기" leaves the room, telling the service. The arrows and Tab walk its two buttons
// and Return presses the one walked to.
TEST_F(RoomPanel, TheLeaveConfirmationKeepsFlyingOrLeaves) {
    FlyOnline();
    Tap(Key::Escape);
    Step();
    ASSERT_TRUE(flight->roomExit);
    ExpectShown("생존전은 계속 진행됩니다", PanelBox(10, 52, 488, 38), 23, PracticeFlight::Navy);
    ExpectShown("지금 나가면 이번 경기에서 탈락합니다.", PanelBox(10, 104, 488, 38), 16, PracticeFlight::Ink);
    ExpectShown("나가기", PanelBox(46, 203, 194, 38), 15, PracticeFlight::Snow);
    ExpectShown("계속 비행", PanelBox(268, 203, 194, 38), 15, PracticeFlight::Navy);

    Click(PanelBox(268, 203, 194, 38));
    EXPECT_FALSE(flight->roomExit);
    EXPECT_TRUE(flight->Online());
    EXPECT_EQ(Drawn("생존전은 계속 진행됩니다"), nullptr);

    Tap(Key::Escape);
    Step();
    ASSERT_TRUE(flight->roomExit);
    Tap(Key::Tab); // -> 나가기
    Tap(Key::Right); // -> 계속 비행
    Tap(Key::Tab);   // -> 나가기 again (the ring wraps)
    Tap(Key::Return);
    Step();
    EXPECT_FALSE(flight->Online());
    EXPECT_FALSE(flight->roomExit);
    EXPECT_TRUE(StepUntil([&] {
        for (const RoomAction& a : Actions())
            if (a.op == "leave") return true;
        return false;
    })) << "the service was not told";
}

// A link that is not an invite opens the panel with the invite page's words, logged once; during
// a match any link is dropped without a word.
TEST_F(RoomPanel, ABadInviteLinkIsNamedOnThePanel) {
    Mavowing::Engine::Log::Capture log;
    const std::string key(32, 'k');
    for (const std::string& bad : {"mavowing://room/12345/" + key, "mavowing://room/012345/" + key,
                                   "mavowing://room/123456/" + key + "k", "mavowing://room/123456/" + key.substr(1),
                                   "mavowing://room/123456/" + key.substr(1) + "!"}) {
        SCOPED_TRACE(bad);
        flight->LeaveFriends(false);
        log.Clear();
        flight->OpenInvite(bad);
        Step(2);
        EXPECT_TRUE(flight->roomPanel);
        EXPECT_TRUE(flight->linkKey.empty());
        ExpectShown(PracticeFlight::BadInvite, PanelBox(4, 226, 500, 27), 13, PracticeFlight::Navy);
        EXPECT_EQ(log.Count("Invite link"), 1);
        EXPECT_FALSE(log.Contains(key.substr(0, 20))) << "the link's key went into the log";
    }
    // A good link after a bad one fills the join form and clears the word.
    flight->OpenInvite("mavowing://room/123456/" + key);
    Step();
    EXPECT_EQ(flight->code, "123456");
    EXPECT_EQ(flight->linkKey, key);
    EXPECT_EQ(flight->roomMsg, "");

    // In a match: nothing opens, nothing is said.
    flight->LeaveFriends(false);
    LaunchMatch();
    log.Clear();
    flight->OpenInvite("mavowing://room/12345/" + key);
    flight->OpenInvite("mavowing://room/123456/" + key);
    Step();
    EXPECT_FALSE(flight->roomPanel);
    EXPECT_EQ(flight->roomMsg, "");
    EXPECT_EQ(log.Count("Invite link"), 0);
}

// The keys walk the form's buttons and fields in drawing order: a field walked to takes the
// typing, and Return on a button presses it.
TEST_F(RoomPanel, KeysWalkTheFormAndTypeIntoTheFieldWalkedTo) {
    flight->OpenRoom();
    Step();
    Tap(Key::Tab); // 방 만들기 (tab)
    Tap(Key::Tab); // 방 참가
    Tap(Key::Return);
    Step();
    EXPECT_TRUE(flight->joining);
    // A new view starts unwalked: the ring is the join form's now.
    Tap(Key::Down); // 방 만들기 (tab)
    Tap(Key::Down); // 방 참가
    Tap(Key::Down); // the nickname field
    Tap(Key::Down); // the room number field
    EXPECT_TRUE(app->GetGui().WantsTextInput());
    EXPECT_NEAR(flight->activeFieldY, Origin().y + 146.0f, 1e-3f) << "a phone would not collapse to this row";
    app->GetInput().InjectText("482913");
    Step();
    EXPECT_EQ(flight->code, "482913");
    // Left and right move the caret while typing; Space types a space and presses nothing.
    Tap(Key::Left);
    Tap(Key::Space);
    EXPECT_EQ(flight->roomFocus, 3);
    Tap(Key::Up); // back to the nickname field
    EXPECT_EQ(flight->roomFocus, 2);
    Tap(Key::Tab);
    Tap(Key::Tab); // the password field
    Tap(Key::Tab); // 돌아가기
    EXPECT_FALSE(app->GetGui().WantsTextInput());
    Tap(Key::Space);
    Step();
    EXPECT_FALSE(flight->roomPanel) << "Space did not press 돌아가기";
}
