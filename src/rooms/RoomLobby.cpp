// The survival room panel: the create and join form, the room with its seats and ready marks,
// the countdown and the result, the leave confirmation during an online match, and the button
// that moves the spectator camera on. Drawn in immediate mode on the 780 x 370 layout canvas
// fitted into the safe area, with the drawing kit's plates and pixel-snapped captions; its text
// fields are drawn at the screen's own pixel size. Arrow keys, Tab and the pad's D-pad walk its
// buttons and fields in drawing order; Return, Space or the pad's A press the one walked to.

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
using Engine::Key;
using Engine::PadButton;

// Size of the card in layout units. Box centres with half of each: the width through this
// constant, the height through a literal 158, so a change to PanelHeight needs that literal
// changed too.
constexpr float PanelWidth = 508.0f;
constexpr float PanelHeight = 316.0f;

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

// Round to the nearest whole number, halves to the even neighbour.
float RoundEven(float v) { return std::nearbyint(v); }

// The GUI names of the panel's fields, by ring slot.
constexpr const char* FieldNames[PracticeFlight::RoomRingSize] = {
    "RoomField0", "RoomField1", "RoomField2", "RoomField3", "RoomField4", "RoomField5", "RoomField6", "RoomField7",
    "RoomField8", "RoomField9", "RoomField10", "RoomField11", "RoomField12", "RoomField13", "RoomField14", "RoomField15"};

} // namespace

// ---- helpers ----------------------------------------------------------------------------------------

Engine::Gui::Rect PracticeFlight::Box(float x, float y, float width, float height) const {
    const Layout l = CurrentLayout();
    const float X = l.w * 0.5f - PanelWidth * 0.5f;
    const float Y = l.Mid() - 158.0f;
    const bool editing = !roomData && app->GetInput().Keyboard().Visible() && activeFieldY > 0.0f;
    if (!editing) return {X + x, Y + y, width, height};
    if (y == 0.0f) return {X, 12.0f, width, 82.0f};
    return {X + x, std::abs(Y + y - activeFieldY) <= 1.0f ? 34.0f : -600.0f, width, height};
}

int PracticeFlight::RoomSlot(const Rect& rect, bool field) {
    if (roomRingCount >= RoomRingSize) return -1;
    const int slot = roomRingCount++;
    roomRing[static_cast<size_t>(slot)] = rect;
    roomRingField[static_cast<size_t>(slot)] = field;
    return slot;
}

bool PracticeFlight::RoomButton(const Rect& rect, const char* text, bool gold) {
    Engine::Gui::Context& gui = app->GetGui();
    const int slot = RoomSlot(rect, false);
    bool pressed = gui.InvisibleButton(rect);
    const bool focused = roomWalked && slot >= 0 && slot == roomFocus;
    if (focused && roomRingPress) {
        roomRingPress = false;
        pressed = true;
    }
    if (gui.Repainting()) {
        if (focused) Plate(Layout::Pad(rect, 4.0f), Gold, 21.0f);
        RoomButtonFace(rect, text, gold);
    }
    return pressed;
}

void PracticeFlight::RoomButtonFace(const Rect& rect, std::string_view text, bool gold) {
    Plate(Layout::Down(rect, 3.0f), Navy, 17.0f);
    Plate(rect, gold ? Gold : Navy, 17.0f);
    Caption(rect, text, 15, gold ? Navy : Snow);
}

void PracticeFlight::RoomField(const Rect& rect, std::string& text, int max, bool secret) {
    Engine::Gui::Context& gui = app->GetGui();
    const int slot = RoomSlot(rect, true);
    const Engine::Gui::Event& event = gui.CurrentEvent();
    if (event.type == Engine::Gui::EventType::MouseDown && rect.Contains(gui.LocalMouse())) {
        if (!app->GetInput().Keyboard().Visible()) activeFieldY = rect.y;
        roomMsg.clear();
    }
    // The field itself in screen pixels, its text at the pixel size of the scale: sharp on any screen.
    const glm::mat3 held = gui.Matrix();
    const float sx = held[0][0], sy = held[1][1], ox = held[2][0], oy = held[2][1];
    const Rect pixels{RoundEven(sx * rect.x + ox), RoundEven(sy * rect.y + oy), RoundEven(sx * rect.width),
                      RoundEven(sy * rect.height)};
    Engine::Gui::Style style = gui.GetSkin().textField;
    style.font = font.Loaded() ? &font : nullptr;
    style.size = std::max(1, static_cast<int>(RoundEven(17.0f * sx)));
    style.alignment = Engine::Gui::Anchor::MiddleCenter;
    style.padding *= sx;
    style.backgroundRadius *= sx;
    if (gui.Repainting() && roomWalked && slot >= 0 && slot == roomFocus) Plate(Layout::Pad(rect, 3.0f), Gold, 7.0f);
    gui.SetMatrix(glm::mat3(1.0f));
    const char* name = slot >= 0 ? FieldNames[slot] : "";
    gui.SetNextControlName(name);
    if (secret) gui.PasswordField(pixels, text, max, style);
    else gui.TextField(pixels, text, max, style);
    gui.SetMatrix(held);
    // A field the pointer focused is where the keys walk on from.
    if (slot >= 0 && gui.GetNameOfFocusedControl() == name) roomFocus = slot;
}

// The keys and the pad walk the panel's controls, once per frame in the repaint pass: the ring
// is the one the last repaint drew. The arrows left and right stay with the caret while a field
// is being typed into; so do Return and Space.
void PracticeFlight::ReadRoomRing() {
    Engine::Input& in = app->GetInput();
    Engine::Gui::Context& gui = app->GetGui();
    const int view = roomExit ? 0 : !roomData ? (joining ? 2 : 1) : roomData->phase == "result" ? 11 : 10;
    if (view != roomRingView) {
        roomRingView = view;
        roomFocus = -1;
        roomWalked = false;
    }
    roomRingPress = false;
    const int count = roomRingShown;
    if (count <= 0) return;
    const bool typingInField = gui.WantsTextInput();
    const bool shift = (in.Modifiers() & Engine::ModShift) != 0;
    const bool tab = in.GetKeyDown(Key::Tab);
    const bool next = (tab && !shift) || in.GetKeyDown(Key::Down) || (!typingInField && in.GetKeyDown(Key::Right)) ||
                      in.GetPadButtonDown(PadButton::DpadDown) || in.GetPadButtonDown(PadButton::DpadRight);
    const bool back = (tab && shift) || in.GetKeyDown(Key::Up) || (!typingInField && in.GetKeyDown(Key::Left)) ||
                      in.GetPadButtonDown(PadButton::DpadUp) || in.GetPadButtonDown(PadButton::DpadLeft);
    if (next || back) {
        if (roomFocus < 0 || roomFocus >= count) roomFocus = next ? 0 : count - 1;
        else roomFocus = (roomFocus + (next ? 1 : count - 1)) % count;
        roomWalked = true;
        // A field walked to takes the typing (and, on a phone, collapses the panel to its row as a
        // tap would); walking off a field lets it go.
        if (roomRingField[static_cast<size_t>(roomFocus)]) {
            gui.FocusControl(FieldNames[roomFocus]);
            if (!in.Keyboard().Visible()) activeFieldY = roomRing[static_cast<size_t>(roomFocus)].y;
        } else if (typingInField) {
            gui.FocusControl("");
        }
        return;
    }
    if (!roomWalked || roomFocus < 0 || roomFocus >= count || roomRingField[static_cast<size_t>(roomFocus)]) return;
    const bool keys = !typingInField && (in.GetKeyDown(Key::Return) || in.GetKeyDown(Key::KeypadEnter) ||
                                         in.GetKeyDown(Key::Space));
    roomRingPress = keys || in.GetPadButtonDown(PadButton::A);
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
    const Layout l = CurrentLayout();
    gui.SetMatrix(l.Transform());

    // 2. Flying online: only the spectator button, while the local pilot is down. The keys fly.
    if (Online() && !roomExit) {
        roomFocus = -1;
        roomWalked = false;
        roomRingShown = 0;
        roomRingCount = 0;
        if (!Me().Alive() && RoomButton(Box(170, 250, 168, 38), "다음 기체 관전", false)) ++watchSeat;
        return;
    }

    const bool repaint = gui.Repainting();
    if (repaint) ReadRoomRing();
    roomRingCount = 0;

    // 3. The shaded screen and the paper card.
    if (repaint) {
        Shade(l);
        Paper(Box(0, 0, PanelWidth, PanelHeight));
    }

    // 4.
    if (roomExit) {
        LeaveView();
    } else {
        if (roomData) RoomView();
        else FormView();
        // 5. Views may have left the room: the message line reads what is there now.
        Caption(Box(4, 226, 500, 27), RoomMessage(), 13, Navy);
    }
    if (repaint) roomRingShown = roomRingCount;
    roomRingPress = false;
}

void PracticeFlight::LeaveView() {
    Caption(Box(10, 52, 488, 38), "생존전은 계속 진행됩니다", 23, Navy);
    Caption(Box(10, 104, 488, 38), "지금 나가면 이번 경기에서 탈락합니다.", 16, Ink);
    if (RoomButton(Box(46, 203, 194, 38), "나가기", false)) {
        LeaveFriends(true);
        return;
    }
    if (RoomButton(Box(268, 203, 194, 38), "계속 비행", true)) roomExit = false;
}

void PracticeFlight::FormView() {
    Caption(Box(10, 8, 488, 38), "생존전   ·   2~8인", 21, Navy);
    if (RoomButton(Box(31, 51, 217, 38), "방 만들기", !joining)) {
        joining = false;
        linkKey.clear();
    }
    if (RoomButton(Box(260, 51, 217, 38), "방 참가", joining)) joining = true;

    Caption(Box(29, 101, 131, 38), "닉네임", 15, Navy);
    RoomField(Box(164, 101, 310, 38), nick, 8, false);
    if (joining) {
        Caption(Box(29, 146, 131, 38), "방 번호", 15, Navy);
        if (!linkKey.empty()) Caption(Box(164, 146, 310, 38), code, 18, Navy);
        else RoomField(Box(164, 146, 310, 38), code, 6, false);
    }
    const float p = joining ? 191.0f : 152.0f;
    Caption(Box(29, p, 131, 38), joining ? "비밀번호" : "비밀번호 설정", 15, Navy);
    RoomField(Box(164, p, 310, 38), pin, 32, true);

    if (RoomButton(Box(28, 257, 143, 38), "돌아가기", false)) {
        LeaveFriends(true);
        return;
    }
    const char* main = roomBusy ? "연결 중" : joining ? "입장하기" : "방 만들기";
    if (RoomButton(Box(186, 257, 294, 38), main, true) && !roomBusy) RequestRoom(joining ? "join" : "create");
}

void PracticeFlight::RoomView() {
    Engine::Gui::Context& gui = app->GetGui();
    const RoomData& room = *roomData;
    int present = 0;
    for (const RoomSeat& s : room.seats)
        if (!s.left) ++present;
    Caption(Box(10, 8, 488, 38), "대기실    " + room.room + "    " + std::to_string(present) + " / 8", 21, Navy);

    // 2. The eight seats.
    for (int i = 0; i < PitMatch::Seats; ++i) {
        const Rect cell = Box(23.0f + 235.0f * static_cast<float>(i % 2), 56.0f + 40.0f * static_cast<float>(i / 2), 224, 32);
        const RoomSeat* s = nullptr;
        for (const RoomSeat& seat : room.seats)
            if (seat.seat == i) s = &seat;
        if (s == nullptr || s->left) {
            Caption(cell, "빈자리", 14, Ink);
            continue;
        }
        if (gui.Repainting()) {
            Plate(cell, s->ready ? SeaGlass : Muted, 10.0f);
            Disc({cell.x + 15.0f, cell.y + 16.0f}, 8.0f, tones[static_cast<size_t>(std::clamp(s->color, 0, 7))]);
        }
        Caption({cell.x + 26, cell.y, 132, 32}, s->seat == room.me ? "나 · " + s->name : s->name, 14, Navy);
        const char* status = room.phase == "result" ? (i == room.champion ? "승리" : "탈락")
                             : i == room.host        ? "방장"
                             : s->ready              ? "준비 완료"
                                                     : "대기";
        Caption({cell.x + 158, cell.y, 65, 32}, status, 13, Navy);
    }

    // 3.
    if (RoomButton(Box(20, 257, 105, 38), "나가기", false)) {
        LeaveFriends(true);
        return;
    }

    // 4.
    if (room.phase == "result") {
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
            Plate(action, Muted, 17.0f);
            Caption(action, room.phase == "countdown" ? "출격 준비 중" : "게임 시작", 15, Ink);
        }
    } else {
        const RoomSeat* mine = room.Mine();
        const bool ready = mine != nullptr && mine->ready;
        if (RoomButton(action, ready ? "준비 취소" : "준비 완료", true)) RequestRoom("ready");
    }
}

} // namespace Mavowing::Flight
