// The screens outside the flight HUD: the hangar menu, the pause card, the flight guide, the pilot
// settings card and the quit dialog, all built from one chunky button and the drawing kit. Presses
// go through the hit test and the dispatcher (UiActions.cpp), which read the same rectangles.

#include <cmath>

#include <glm/geometric.hpp>

#include "art/MenuArt.h"
#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Flight {

using Engine::Color;

namespace {
constexpr int MiddleLeft = 3;
const Color NoticeRed(0.78f, 0.25f, 0.2f, 1.0f); // a refused entry, readable on the card's paper

// The guide's rows: title, touch body, key body, pad body.
struct GuideText {
    const char* title;
    const char* touch;
    const char* keys;
    const char* pad;
};

constexpr GuideText Basics[4] = {
    {"승리", "5분 동안 가장 많이 처치하면 승리!", "5분 동안 가장 많이 처치하면 승리!", "5분 동안 가장 많이 처치하면 승리!"},
    {"조종", "왼쪽 스틱으로 방향과 높이를 바꿔요.", "WASD 또는 방향키로 조종하세요.", "왼쪽 스틱으로 조종하고 RT로 가속해요."},
    {"물감", "상대를 터치하세요. 파손 60%에 격추!", "F로 물감을 쏘세요. 파손 60%에 격추!", "A로 물감을 쏘세요. 파손 60%에 격추!"},
    {"정비", "산 정상에서 착륙을 눌러 수리와 충전을 해요.", "비행장 근처에서 L로 착륙하고 출격해요.",
     "비행장 근처에서 B로 착륙하고 출격해요."},
};
constexpr GuideText Tricks[5] = {
    {"롤", "왼쪽이나 오른쪽으로 두 번 · 0.5초 무적", "A 또는 D 두 번 · 0.5초 무적", "스틱을 옆으로 두 번 · 0.5초 무적"},
    {"반전", "스틱을 위로 두 번 · 180도 방향 전환", "W 두 번 · 180도 방향 전환", "스틱을 위로 두 번 · 180도 방향 전환"},
    {"강하", "스틱을 아래로 두 번 · 빠르게 하강", "S 두 번 · 빠르게 하강", "스틱을 아래로 두 번 · 빠르게 하강"},
    {"제동", "급제동 버튼으로 속도를 확 줄여요.", "Q로 속도를 확 줄여요.", "X로 속도를 확 줄여요."},
    {"접기", "종이접기 버튼으로 날개를 접어요.", "E로 날개를 접어 피격 범위를 줄여요.", "Y로 날개를 접어 피격 범위를 줄여요."},
};
} // namespace

void PracticeFlight::SetupMenu() {
    LoadBest();
    Skin(0);
    planeMark = MenuArt::PlaneMark(Snow, Blue);
    // The sight the HUD draws, unless the art registered its own under "PaintSight".
    if (!paintSight) paintSight = MenuArt::Sight(Ivory, Gold, PaintPink);
    wash = MenuArt::Wash();
}

// ---- the chunky button ---------------------------------------------------------------------------------

void PracticeFlight::MenuButton(const Rect& rect, int action, std::string_view text, bool main) {
    // 1. Pressed: the pointer went down on this action (for a settings cell, on this very cell).
    bool pressed = pendingTap == action;
    if (pressed && action == Tap::Adjust) {
        pressed = false;
        if (pendingColor >= 0 && pendingColor < 10) {
            const glm::vec2 d = OptionCell(CurrentLayout(), pendingColor).Center() - rect.Center();
            pressed = glm::dot(d, d) < 1e-10f;
        }
    }
    const Rect r = pressed ? Layout::Down(rect, 3) : rect;
    const float depth = pressed ? 1.0f : 4.0f;
    const float h2 = rect.height / 2;
    const glm::vec2 c = r.Center();

    // The pad's (or the keys') focus: a gold ring round the button it would press.
    if ((padLast || keysWalked) && padFocus >= 0 && padFocusRect == rect) Plate(Layout::Pad(r, 4), Gold, h2 + 4);

    // 2. Frame.
    Plate(Layout::Down(Layout::Pad(r, 1), depth), Navy, h2 + 1);
    Plate(Layout::Pad(r, 1), Snow, h2 + 1);
    Plate(Layout::Pad(r, -1), Navy, h2 - 1);

    if (main) {
        // 3. The gold face over an orange lip, a highlight and the emblem disc.
        const Rect face = Layout::Pad(r, -3);
        Plate(face, Hex("F79D22"), h2 - 3);
        Plate(Rect{face.x, face.y, face.width, face.height - depth}, Gold, h2 - 3);
        Plate(Rect{r.x + 19, r.y + 6, r.width - 38, 2}, Color(1, 1, 1, 0.55f), 1);
        Disc({c.x - 50, c.y - 1}, 16, Navy);
        if (action == Tap::Friends) {
            Plate(Rect{c.x - 58, c.y - 3, 16, 4}, Snow, 2);
            Plate(Rect{c.x - 52, c.y - 9, 4, 16}, Snow, 2);
        } else {
            Picture(Rect{c.x - 61, c.y - 12, 21, 21}, planeMark.get(), Color(1.0f));
        }
        Caption(Rect{c.x - 31, r.y - 2, 108, r.height}, text, 20, Navy);
        return;
    }
    // 4. Plain buttons; the guide's carries a question mark.
    Rect label = r;
    if (action == Tap::Guide) {
        Disc({r.x + 21, c.y}, 10, Snow);
        Caption(Layout::Around(r.x + 21, c.y, 10), "?", 14, Navy);
        label.x += 12;
    }
    Caption(label, text, 14, pressed ? Gold : Snow);
}

// ---- the hangar -----------------------------------------------------------------------------------------------

void PracticeFlight::Lobby(const Layout& l) {
    const float L = l.Left(), M = l.Mid();
    // 1. The warm fade from the screen's left edge to the menu column.
    const float left = -l.safe.x / l.scale;
    const float top = (l.safe.y + l.safe.height - l.screenHeight) / l.scale;
    app->GetGui().DrawTexture(Rect{left, top, L + 200 - left, l.screenHeight / l.scale}, wash.get());

    // 2. The title: the assigned logo picture, or the emblem over the game's name.
    const Rect logoBox{L - 141, M - 174, 282, 184};
    if (logo) {
        Picture(logoBox, logo.get(), Color(1.0f));
    } else {
        Disc({L, M - 118}, 44, Navy);
        Picture(Layout::Around(L + 2, M - 118, 32), planeMark.get(), Color(1.0f));
        Caption(Rect{L - 141, M - 72, 282, 44}, "MAVOWING", 38, Navy);
        Caption(Rect{L - 141, M - 30, 282, 22}, "종이비행기 물감 공중전", 14, Ink);
    }

    // 3. The mode strip.
    Plate(Rect{L - 84, M + 2, 168, 26}, Navy, 13);
    Caption(Rect{L - 73, M + 1, 46, 26}, "01", 13, Gold);
    Fill(L - 31, M + 9, 1, 12, Muted);
    Caption(Rect{L - 29, M + 1, 105, 26}, "8인 처치전", 13, Snow);

    // 4. Buttons.
    MenuButton(l.Start(), Tap::Start, "일반전 시작", true);
    MenuButton(l.Friends(), Tap::Friends, "방 만들기", true);
    MenuButton(l.Quit(), Tap::Quit, "종료하기", false);
    MenuButton(l.Guide(), Tap::Guide, "비행 안내", false);
    MenuButton(l.Settings(), Tap::Options, "조종사 설정", false);

    // 5. The best record.
    if (bestTime > 0) {
        const Rect best{l.w - 163, 14, 148, 32};
        Plate(best, Navy, 16);
        HudText text;
        Caption(best, text.Format("최고 기록   %d 처치", bestTime), 13, Gold);
    }
}

void PracticeFlight::QuitDialog(const Layout& l) {
    Lobby(l);
    Shade(l);
    const Rect p = l.QuitPanel();
    Paper(p);
    Caption(Rect{p.x, p.y + 16, p.width, 48}, "게임을 종료할까요?", 21, Navy);
    MenuButton(l.CancelQuit(), Tap::Close, "취소", false);
    MenuButton(l.ConfirmQuit(), Tap::ConfirmQuit, "종료하기", false);
}

// ---- the pause card --------------------------------------------------------------------------------------------

void PracticeFlight::Ticket(const Layout& l) {
    const Rect p = l.Panel();
    Shade(l);
    Paper(p);
    MenuButton(l.Settings(), Tap::Options, "조종사 설정", false);
    const float cx = p.x + p.width / 2;
    const Rect mode{cx - 85, p.y + 14, 170, 25};
    Plate(mode, Navy, 13);
    Caption(mode, "일반전   /   8인 처치전", 13, Gold);
    Caption(Rect{p.x, p.y + 39, p.width, 48}, "일시정지", 25, Navy);
    for (int k = 0; k < 31; ++k) Fill(p.x + 24 + 10.0f * static_cast<float>(k), p.y + 89, 5, 1, Muted);
    const PitMatch::Pilot& me = Me();
    HudText kills, deaths;
    Stat(p, 0, "경기 시간", ClockValue(match.Time));
    Stat(p, 1, "처치", kills.Format("%d대", me.kills));
    Stat(p, 2, "격추당함", deaths.Format("%d회", me.deaths));
    MenuButton(l.Hangar(), Tap::Hangar, "첫 화면", false);
    MenuButton(l.Retry(), Tap::Start, "처음부터", false);
    MenuButton(l.Resume(), Tap::Resume, "계속 비행", true);
}

// ---- the flight guide ------------------------------------------------------------------------------------------

void PracticeFlight::GuidePage(const Layout& l) {
    const Rect p = l.Panel();
    Shade(l);
    Paper(p);
    Caption(Rect{p.x, p.y + 8, p.width, 45}, reverseHelp ? "회피 기술" : "비행 안내", 24, Navy);
    const Color colours[5] = {Gold, Blue, PaintPink, SeaGlass, Gold};
    const auto body = [this](const GuideText& row) {
        if (mobileControls) return row.touch;
        return padLast ? row.pad : row.keys;
    };
    if (!reverseHelp) {
        for (int i = 0; i < 4; ++i) GuideRow(p, i, colours[i], Basics[i].title, body(Basics[i]));
    } else {
        for (int i = 0; i < 5; ++i) GuideRow(p, i, colours[i], Tricks[i].title, body(Tricks[i]));
        // The tip has a line of its own between the last row (ending at p.y + 184) and the buttons'
        // rims (from p.y + 214), clear of both.
        Caption(Rect{p.x, p.y + 187, p.width, 20}, "맞기 직전에 피하면 슬로모션과 순간 가속!", 13, Navy);
    }
    MenuButton(l.More(), Tap::More, reverseHelp ? "기본 조작" : "회피 기술", false);
    MenuButton(l.GuideClose(), Tap::Close, "확인", true);
}

void PracticeFlight::GuideRow(const Rect& p, int i, const Color& colour, std::string_view title, std::string_view body) {
    const float n = static_cast<float>(i);
    // The tricks' five rows sit a little closer than the basics' four, leaving the tip its line.
    const float top = reverseHelp ? p.y + 50 + 28 * n : p.y + 56 + 38 * n;
    const float height = reverseHelp ? 22.0f : 28.0f;
    const Rect tag{p.x + 18, top, 51, height};
    Plate(tag, colour, 12);
    Caption(tag, title, 13, Navy);
    Label(Rect{p.x + 79, top, 265, height}, body, 13, Navy, false, MiddleLeft);
}

// ---- the pilot settings card -----------------------------------------------------------------------------------

PracticeFlight::Rect PracticeFlight::OptionBox(const Layout& l) { return {l.w / 2 - 263, l.Mid() - 149, 526, 298}; }

PracticeFlight::Rect PracticeFlight::OptionCell(const Layout& l, int i) {
    const Rect box = OptionBox(l);
    const float x0 = box.x, y0 = box.y;
    if (i == 0) return {x0 + 22, y0 + 92, 190, 42};
    if (i == 1) return {x0 + 22, y0 + 169, 190, 42};
    if (i >= 2 && i <= 9) {
        const float k = static_cast<float>((i - 2) / 2);
        return {x0 + (i % 2 == 0 ? 372.0f : 443.0f), y0 + 51 + 45 * k, 61, 36};
    }
    return {x0 + 169, y0 + 236, 188, 43};
}

PracticeFlight::Press PracticeFlight::OptionHit(const Layout& l, float x, float y) {
    for (int i = 0; i <= 10; ++i)
        if (OptionCell(l, i).Contains({x, y})) return {i == 10 ? Tap::Close : Tap::Adjust, i};
    return {};
}

void PracticeFlight::Options(const Layout& l) {
    const Rect box = OptionBox(l);
    const float x0 = box.x, y0 = box.y;
    Shade(l);
    Paper(box);
    Caption(Rect{x0, y0 + 8, 526, 38}, "조종사 설정", 22, Navy);
    Fill(x0 + 233, y0 + 55, 1, 157, Muted);

    // The nickname: a button that opens the phone's editor, or the desktop's text field.
    Label(Rect{x0 + 23, y0 + 57, 190, 30}, "닉네임  ·  최대 8자", 13, Navy, true, MiddleLeft);
    const Rect name = OptionCell(l, 0);
    if (mobileControls) {
        HudText shown;
        if (typing) shown.Append(draftName).Append("|");
        else shown.Append(callsigns[0]);
        MenuButton(name, Tap::Adjust, shown, false);
    } else {
        // The frame the desktop's nickname field sits in (the field draws itself over it).
        if ((padLast || keysWalked) && padFocus >= 0 && padFocusRect == name) Plate(Layout::Pad(name, 6), Gold, 16);
        Plate(Layout::Pad(name, 2), Navy, 12);
        Plate(name, Color(0.96f, 0.96f, 0.94f, 1.0f), 10);
    }

    // The flag. Its heading gives way to the empty nickname's notice, right under the field.
    if (nameRefused) Label(Rect{x0 + 23, y0 + 140, 190, 26}, NeedName, 13, NoticeRed, true, MiddleLeft);
    else Label(Rect{x0 + 23, y0 + 140, 190, 26}, "국기  ·  눌러서 변경", 13, Navy, true, MiddleLeft);
    const Rect flagCell = OptionCell(l, 1);
    MenuButton(flagCell, Tap::Adjust, CountryNames[static_cast<size_t>(std::clamp(country, 0, 7))], false);
    Picture(Rect{flagCell.x + 14, flagCell.y + 11, 28, 20}, Flag(0), Color(1.0f));

    // The four levels.
    HudText text;
    for (int k = 0; k < 4; ++k) {
        const Rect lower = OptionCell(l, 2 + 2 * k);
        const int level = levels[static_cast<size_t>(k)];
        text.Format("%s  ", OptionTitles[static_cast<size_t>(k)]);
        HudText value;
        if (k <= 1) value.Format("%d%%", level * 25);
        else if (k == 2) value.Append(level > 0 ? "켜짐" : "꺼짐");
        else value.Format("%d%%", 60 + level * 20);
        text.Append(value);
        Label(Rect{x0 + 249, lower.y, 120, 36}, text, 13, Ink, true, MiddleLeft);
        MenuButton(lower, Tap::Adjust, k == 2 ? "끄기" : "-", false);
        MenuButton(OptionCell(l, 3 + 2 * k), Tap::Adjust, k == 2 ? "켜기" : "+", false);
    }
    MenuButton(OptionCell(l, 10), Tap::Close, "저장", true);
}

} // namespace Mavowing::Flight
