// The survival room panel: the create and join form, the room with its seats and ready marks,
// the countdown and the result, the leave confirmation during an online match, and the button
// that moves the spectator camera on. Drawn in immediate mode on the 780 x 370 layout canvas
// fitted into the safe area, with a handful of plate and caption helpers of its own.

#include <algorithm>
#include <cmath>
#include <regex>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/platform/Platform.h"
#include "rooms/RoomWire.h"

namespace Mavowing::Flight {

namespace {

using Engine::Gui::Rect;

// Size of the card in layout units. Box centres with half of each: the width through this
// constant, the height through a literal 158, so a change to PanelHeight needs that literal
// changed too.
constexpr float PanelWidth = 508.0f;
constexpr float PanelHeight = 316.0f;

// The layout canvas in the current safe area: pixels per unit and the canvas size in units.
struct Canvas {
    // In pixels, with y counted up from the bottom of the screen, while the GUI counts down from
    // the top; RoomGui converts between the two.
    Engine::Gui::SafeRect safe;
    float scale = 1.0f;
    float w = 780.0f;
    float h = 370.0f;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
};

// The smaller of the two ratios wins, so 780 x 370 units fit and the looser axis gains room: a
// 1560 x 900 safe area gives scale 2 and a 780 x 450 canvas. The floor of 0.1 keeps the divisions
// finite when the safe area is empty.
Canvas CanvasOf(const Engine::Gui::Screen& screen) {
    Canvas c;
    c.safe = screen.SafeArea();
    c.screenWidth = static_cast<float>(screen.Width());
    c.screenHeight = static_cast<float>(screen.Height());
    c.scale = std::max(0.1f, std::min(c.safe.width / 780.0f, c.safe.height / 370.0f));
    c.w = c.safe.width / c.scale;
    c.h = c.safe.height / c.scale;
    return c;
}

Rect Down(Rect r, float n) {
    r.y += n;
    return r;
}

Rect Pad(Rect r, float n) { return {r.x - n, r.y - n, r.width + 2 * n, r.height + 2 * n}; }

// Restores the GUI transform however the panel ends.
struct KeepMatrix {
    Engine::Gui::Context& gui;
    glm::mat3 saved;
    // Must be built before the first SetMatrix call, because it saves the matrix current at that
    // moment; the destructor then covers the early returns in RoomGui.
    explicit KeepMatrix(Engine::Gui::Context& g) : gui(g), saved(g.Matrix()) {}
    ~KeepMatrix() { gui.SetMatrix(saved); }
};

bool Matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

} // namespace

// ---- helpers ----------------------------------------------------------------------------------------

Engine::Gui::Rect PracticeFlight::Box(float x, float y, float width, float height) const {
    // Turns card coordinates into canvas coordinates. On a 780 x 370 canvas the card's corner is
    // at (136, 27), so Box(20, 257, ...) lands at (156, 284).
    const Canvas c = CanvasOf(app->GetGui().GetScreen());
    const float X = c.w * 0.5f - PanelWidth * 0.5f;
    const float Y = c.h * 0.5f - 158.0f;
    const bool editing = !roomData && app->GetInput().Keyboard().Visible() && activeFieldY > 0.0f;
    if (!editing) return {X + x, Y + y, width, height};
    // While a form field is edited with the on-screen keyboard up, y == 0 stands for the card
    // itself, which shrinks to a strip from 12 to 94. Other elements therefore need a y other than
    // 0.
    if (y == 0.0f) return {X, 12.0f, width, 82.0f};
    // The row being edited moves to 34, inside that strip, and the others go far above the canvas.
    // With the corner at 27, the name field at 101 stores 128: its label matches and stays, while
    // the tabs at 51 give 78 and vanish. A label must share its field's y to stay with it.
    return {X + x, std::abs(Y + y - activeFieldY) <= 1.0f ? 34.0f : -600.0f, width, height};
}

void PracticeFlight::RoomPlate(const Engine::Gui::Rect& rect, const Engine::Color& colour, float radius) {
    Engine::Gui::Context& gui = app->GetGui();
    gui.DrawTexture(rect, nullptr, Engine::Gui::ScaleMode::StretchToFill, colour, radius);
}

void PracticeFlight::RoomCaption(const Engine::Gui::Rect& rect, const std::string& text, const Engine::Color& colour,
                                 int size) {
    Engine::Gui::Style style = app->GetGui().GetSkin().label;
    style.font = &font;
    style.size = size;
    style.bold = true;
    style.alignment = Engine::Gui::Anchor::MiddleCenter;
    style.textColor = colour;
    app->GetGui().Label(rect, text, style);
}

bool PracticeFlight::RoomButton(const Engine::Gui::Rect& rect, const char* text, bool gold) {
    Engine::Gui::Context& gui = app->GetGui();
    // Runs in every GUI pass so that presses are seen; only the drawing below is limited to
    // repaints.
    const bool pressed = gui.InvisibleButton(rect);
    if (gui.Repainting()) {
        RoomPlate(Down(rect, 3.0f), Navy, 17.0f);
        RoomPlate(rect, gold ? Gold : Navy, 17.0f);
        RoomCaption(rect, text, gold ? Navy : Snow, 15);
    }
    return pressed;
}

void PracticeFlight::RoomField(const Engine::Gui::Rect& rect, std::string& text, int max, bool secret) {
    Engine::Gui::Context& gui = app->GetGui();
    const Engine::Gui::Event& event = gui.CurrentEvent();
    if (event.type == Engine::Gui::EventType::MouseDown && rect.Contains(gui.LocalMouse())) {
        // Recorded only before the keyboard shows. After that Box returns the moved rectangle, and
        // storing its 34 would leave no row matching, so the whole form would disappear.
        if (!app->GetInput().Keyboard().Visible()) activeFieldY = rect.y;
        roomMsg.clear();
    }
    Engine::Gui::Style style = gui.GetSkin().textField;
    style.font = &font;
    style.size = 17;
    style.alignment = Engine::Gui::Anchor::MiddleCenter;
    if (secret) gui.PasswordField(rect, text, max, style);
    else gui.TextField(rect, text, max, style);
}

// ---- the message line -------------------------------------------------------------------------------

std::string PracticeFlight::RoomMessage() const {
    if (!roomData) return roomMsg;
    const RoomData& room = *roomData;
    std::string text;
    if (room.phase == "countdown") {
        // Rounds up to whole seconds: 2001 ms reads 3, 2000 ms reads 2, and 0 appears only once no
        // time is left.
        text = std::to_string((std::max(room.ms, 0) + 999) / 1000) + "초 후 출격";
    } else if (room.phase == "result") {
        // A draw stands unless some seat matches the champion.
        text = "무승부";
        for (const RoomSeat& s : room.seats)
            if (s.seat == room.champion) text = s.name + " 최후의 생존자";
    } else {
        text = roomMsg;
    }
    // Hints fill only an empty line, so a pending roomMsg takes precedence over them.
    if (room.phase == "lobby" && text.empty()) {
        const RoomSeat* mine = room.Mine();
        if (room.host < 0) text = "방장 입장을 기다리고 있습니다.";
        else if (room.host == room.me) {
            if (room.canStart) text = "모두 준비했습니다. 게임을 시작해 주세요.";
            else if (room.seats.size() < 2) text = "친구를 초대해 주세요. 2명부터 시작할 수 있습니다.";
            else text = "친구들의 준비를 기다리고 있습니다.";
        } else if (mine != nullptr && mine->ready) {
            text = "방장이 게임을 시작할 때까지 기다려 주세요.";
        } else {
            text = "준비가 되면 준비 완료를 눌러 주세요.";
        }
    }
    // The copy notice replaces even a roomMsg for its short time, but gives way once the match can
    // start, so the host still sees that prompt.
    if (room.phase == "lobby" && RealNow() < copyNoticeUntil && !room.canStart)
        text = "초대 링크를 복사했습니다. 비밀번호는 따로 알려 주세요.";
    return text;
}

// ---- the panel --------------------------------------------------------------------------------------

void PracticeFlight::RoomGui() {
    if (app == nullptr) return;
    Engine::Gui::Context& gui = app->GetGui();
    KeepMatrix keep(gui);

    // 1. Layout units from the safe area's top-left corner.
    const Canvas c = CanvasOf(gui.GetScreen());
    // glm stores columns first, so m[2] holds the translation in pixels, applied after the scale.
    glm::mat3 m(1.0f);
    m[0][0] = c.scale;
    m[1][1] = c.scale;
    m[2][0] = c.safe.x;
    m[2][1] = c.screenHeight - (c.safe.y + c.safe.height);
    gui.SetMatrix(m);

    // 2. Flying online: only the spectator button, while the local pilot is down.
    if (Online() && !roomExit) {
        // watchSeat just counts up; FlyFriends wraps it by the number of planes still alive.
        if (!Me().Alive() && RoomButton(Box(170, 250, 168, 38), "다음 기체 관전", false)) ++watchSeat;
        return;
    }

    // 3. The shaded screen and the paper card.
    if (gui.Repainting()) {
        // Starts at negative units so the shade also covers the screen outside the safe area: at
        // scale 2 with safe.x 80, x is -40, which maps back to pixel 0.
        RoomPlate({-c.safe.x / c.scale, (c.safe.y + c.safe.height - c.screenHeight) / c.scale,
                   c.screenWidth / c.scale, c.screenHeight / c.scale},
                  Engine::Color(0.08f, 0.08f, 0.19f, 0.5f), 0.0f);
        const Rect card = Box(0, 0, PanelWidth, PanelHeight);
        // Painted back to front: shadow, a two-unit navy rim, then the card.
        RoomPlate(Down(Pad(card, 2.0f), 5.0f), Engine::Color(0.1f, 0.08f, 0.23f, 0.26f), 24.0f);
        RoomPlate(Pad(card, 2.0f), Navy, 23.0f);
        RoomPlate(card, Snow, 21.0f);
    }

    // 4.
    if (roomExit) {
        // Checked before roomData, which still holds the room during a match and would bring up
        // the seat list instead.
        LeaveView();
        return;
    }
    if (roomData) RoomView();
    else FormView();

    // 5. Views may have left the room: the message line reads what is there now.
    RoomCaption(Box(4, 226, 500, 27), RoomMessage(), Navy, 13);
}

// The match runs on behind this question; while roomExit is set, FlyFriends sends moves without
// steering, boost or paint.
void PracticeFlight::LeaveView() {
    RoomCaption(Box(10, 52, 488, 38), "생존전은 계속 진행됩니다", Navy, 23);
    RoomCaption(Box(10, 104, 488, 38), "지금 나가면 이번 경기에서 탈락합니다.", Ink, 16);
    if (RoomButton(Box(46, 203, 194, 38), "나가기", false)) {
        LeaveFriends(true);
        return;
    }
    if (RoomButton(Box(268, 203, 194, 38), "계속 비행", true)) roomExit = false;
}

void PracticeFlight::FormView() {
    RoomCaption(Box(10, 8, 488, 38), "생존전   ·   2~8인", Navy, 21);
    if (RoomButton(Box(31, 51, 217, 38), "방 만들기", !joining)) {
        joining = false;
        // Drops the invite key, so a later switch back to joining offers an editable room number.
        linkKey.clear();
    }
    if (RoomButton(Box(260, 51, 217, 38), "방 참가", joining)) joining = true;

    RoomCaption(Box(29, 101, 131, 38), "닉네임", Navy, 15);
    RoomField(Box(164, 101, 310, 38), nick, 8, false);
    if (joining) {
        RoomCaption(Box(29, 146, 131, 38), "방 번호", Navy, 15);
        // With an invite key the number is shown as plain text, so it can't be changed apart from
        // its key.
        if (!linkKey.empty()) RoomCaption(Box(164, 146, 310, 38), code, Navy, 18);
        else RoomField(Box(164, 146, 310, 38), code, 6, false);
    }
    // Joining has the extra room number row at 146, which pushes the password down.
    const float p = joining ? 191.0f : 152.0f;
    RoomCaption(Box(29, p, 131, 38), joining ? "비밀번호" : "비밀번호 설정", Navy, 15);
    RoomField(Box(164, p, 310, 38), pin, 32, true);

    if (RoomButton(Box(28, 257, 143, 38), "돌아가기", false)) {
        // Without a room no leave request is posted; this clears the form's password, key and
        // message and closes the sheet.
        LeaveFriends(true);
        return;
    }
    const char* main = roomBusy ? "연결 중" : joining ? "입장하기" : "방 만들기";
    // The button is tested before roomBusy so that it is still drawn during a request; its press
    // is then ignored.
    if (RoomButton(Box(186, 257, 294, 38), main, true) && !roomBusy) RequestRoom(joining ? "join" : "create");
}

void PracticeFlight::RoomView() {
    Engine::Gui::Context& gui = app->GetGui();
    // Refers into roomData, which LeaveFriends resets, so nothing may read it after that call.
    const RoomData& room = *roomData;
    int present = 0;
    for (const RoomSeat& s : room.seats)
        if (!s.left) ++present;
    RoomCaption(Box(10, 8, 488, 38), "대기실    " + room.room + "    " + std::to_string(present) + " / 8", Navy, 21);

    // 2. The eight seats.
    for (int i = 0; i < PitMatch::Seats; ++i) {
        // Two columns, filled row by row: seat 5 is column 1, row 2, at (258, 136).
        const Rect cell = Box(23.0f + 235.0f * static_cast<float>(i % 2), 56.0f + 40.0f * static_cast<float>(i / 2), 224, 32);
        const RoomSeat* s = nullptr;
        // Looked up by seat number rather than list position, so players keep their cells when
        // others leave.
        for (const RoomSeat& seat : room.seats)
            if (seat.seat == i) s = &seat;
        if (s == nullptr || s->left) {
            RoomCaption(cell, "빈자리", Ink, 14);
            continue;
        }
        if (gui.Repainting()) {
            RoomPlate(cell, s->ready ? SeaGlass : Muted, 10.0f);
            RoomPlate({cell.x + 15.0f - 8.0f, cell.y + 16.0f - 8.0f, 16.0f, 16.0f}, tones[std::clamp(s->color, 0, 7)], 8.0f);
        }
        RoomCaption({cell.x + 26, cell.y, 132, 32}, s->seat == room.me ? "나 · " + s->name : s->name, Navy, 14);
        // The order matters: the result hides the other marks, and the host's mark hides
        // readiness.
        const char* status = room.phase == "result" ? (i == room.champion ? "승리" : "탈락")
                             : i == room.host        ? "방장"
                             : s->ready              ? "준비 완료"
                                                     : "대기";
        RoomCaption({cell.x + 158, cell.y, 65, 32}, status, Navy, 13);
    }

    // 3.
    if (RoomButton(Box(20, 257, 105, 38), "나가기", false)) {
        LeaveFriends(true);
        return;
    }

    // 4.
    if (room.phase == "result") {
        // Returns so that the invite and start controls don't overlap this wide button.
        if (RoomButton(Box(147, 257, 340, 38), "다시 대기", true)) RequestRoom("again");
        return;
    }

    // 5.1 The invite link, built only from a room number and key of the invite's own form.
    if (room.phase == "lobby" && RoomButton(Box(132, 257, 173, 38), "초대 링크 복사", false)) {
        if (Matches(room.room, "^[1-9][0-9]{5}$") && Matches(room.invite, "^[A-Za-z0-9_-]{32}$")) {
            if (Engine::Clipboard* clipboard = Engine::Platform::Current().clipboard)
                clipboard->SetText(InviteBase() + room.room + "." + room.invite);
            copyNoticeUntil = RealNow() + 2.0;
        }
    }
    // 5.2-5.3
    const Rect action = Box(314, 257, 173, 38);
    if (room.host == room.me) {
        if (room.canStart) {
            if (RoomButton(action, "게임 시작", true)) RequestRoom("start");
        } else if (gui.Repainting()) {
            // A plain plate instead of a button, so the host can't send a start before canStart is
            // set.
            RoomPlate(action, Muted, 17.0f);
            RoomCaption(action, room.phase == "countdown" ? "출격 준비 중" : "게임 시작", Ink, 15);
        }
    } else {
        const RoomSeat* mine = room.Mine();
        const bool ready = mine != nullptr && mine->ready;
        // Both captions send the same request; mine may be null, which counts as not ready.
        if (RoomButton(action, ready ? "준비 취소" : "준비 완료", true)) RequestRoom("ready");
    }
}

} // namespace Mavowing::Flight
