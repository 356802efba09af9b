// Back into a survival match after the game crashed or was killed mid-match: the seat kept in the
// store while the match ran is offered at the next start, in the room panel's place and style,
// with "진행 중인 경기로 돌아가기" (back to the match under way) or "나가기" (leave). Going back asks
// the room's status with the kept seat; the service lets the new stream replace the old one.
// Leaving tells the service and forgets the seat.

#include <glm/mat3x3.hpp>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"

namespace Mavowing::Flight {

namespace {

using Rect = Engine::Gui::Rect;

constexpr float PanelWidth = 508.0f;  // the room panel's paper
constexpr float PanelHeight = 316.0f;

} // namespace

void PracticeFlight::OfferReturn() {
    returnSeat = SeatKept();
    if (!returnSeat) {
        ForgetSeat(); // a record that does not read is of no use
        return;
    }
    ClearTouch();
    sheet = Tap::None;
    roomPanel = true;
    roomMsg.clear();
}

void PracticeFlight::ReturnToMatch() {
    if (!returnSeat || roomBusy) return;
    roomMsg.clear();
    nick = callsigns[0];
    RoomAction status = RequestFor("status");
    status.room = returnSeat->room;
    status.token = returnSeat->token;
    status.startKey = returnSeat->startKey;
    status.round = returnSeat->round;
    PostRoom(status, ticket);
}

void PracticeFlight::DeclineReturn() {
    if (!returnSeat) return;
    RoomAction leave = RequestFor("leave");
    leave.room = returnSeat->room;
    leave.token = returnSeat->token;
    leave.startKey = returnSeat->startKey;
    leave.round = returnSeat->round;
    ++ticket; // a status answer still on its way is dropped
    PostRoom(leave, ticket);
    roomBusy = false;
    pollingRoom = false;
    returnSeat.reset();
    ForgetSeat();
    roomPanel = false;
    roomMsg.clear();
}

// The offer, drawn with the kit's pixel-snapped plates and captions on the layout canvas.
void PracticeFlight::ReturnGui() {
    if (app == nullptr || !returnSeat) return;
    Engine::Gui::Context& ui = app->GetGui();
    const Layout l = CurrentLayout();
    const glm::mat3 saved = ui.Matrix();
    ui.SetMatrix(l.Transform());

    const float X = l.w * 0.5f - PanelWidth / 2, Y = l.Mid() - PanelHeight / 2;
    auto box = [&](float x, float y, float width, float height) { return Rect{X + x, Y + y, width, height}; };
    auto button = [&](const Rect& r, std::string_view text, bool gold) {
        const bool pressed = ui.InvisibleButton(r);
        if (ui.Repainting()) RoomButtonFace(r, text, gold);
        return pressed;
    };

    if (ui.Repainting()) {
        Shade(l);
        Paper(box(0, 0, PanelWidth, PanelHeight));
        Caption(box(10, 44, 488, 38), "생존전이 아직 진행 중입니다", 23, Navy);
        HudText room;
        Caption(box(10, 96, 488, 30), room.Format("방 번호   %s", returnSeat->room.c_str()), 16, Ink);
        Caption(box(10, 130, 488, 30), "돌아가면 이어서 비행하고, 나가면 이번 경기에서 탈락합니다.", 14, Ink);
        if (!roomMsg.empty()) Caption(box(4, 226, 500, 27), roomMsg, 13, Navy);
    }
    const bool leave = button(box(28, 257, 143, 38), "나가기", false);
    const bool back = button(box(186, 257, 294, 38), roomBusy ? "연결 중" : "진행 중인 경기로 돌아가기", true);
    ui.SetMatrix(saved);
    if (leave) DeclineReturn();
    else if (back) ReturnToMatch();
}

} // namespace Mavowing::Flight
