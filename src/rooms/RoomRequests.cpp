// The room panel's talk with the room service: one HTTPS POST per request to "/api", answered by
// a room state; polling 0.65 s after each answer (1.2 s while flying online); stale answers
// dropped by ticket; silent retries of a taken default nickname; invite links; and the room step
// at the top of every game frame.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <regex>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/LinkHandoff.h"
#include "engine/platform/Platform.h"

#ifndef MAVOWING_ROOM_HOST_DEFAULT
#define MAVOWING_ROOM_HOST_DEFAULT "localhost:8443"
#endif

namespace Mavowing::Flight {

namespace {

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The value of a "--name=value" or "--name value" game switch, or "".
std::string SwitchValue(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) return args[i + 1];
        if (args[i].rfind(name + "=", 0) == 0) return args[i].substr(name.size() + 1);
    }
    return {};
}

} // namespace

double PracticeFlight::RealNow() const { return app != nullptr ? app->Clock().realtimeSinceStartup : 0.0; }

bool PracticeFlight::EscapePressed() const {
    return app != nullptr && app->GetInput().GetKeyDown(Engine::Key::Escape);
}

// The room service: the "--room-host" switch, else the MAVOWING_ROOM_HOST setting, else the
// build's default. A value that is not a host[:port] is refused with a warning.
const Engine::NetEndpoint& PracticeFlight::RoomHost() {
    if (roomHost) return *roomHost;
    Engine::NetEndpoint endpoint;
    Engine::NetEndpoint::Parse(MAVOWING_ROOM_HOST_DEFAULT, endpoint);
    std::string chosen = app != nullptr ? SwitchValue(app->Options().passthrough, "--room-host") : std::string();
    if (chosen.empty()) {
        if (const char* setting = std::getenv("MAVOWING_ROOM_HOST")) chosen = setting;
    }
    if (!chosen.empty() && !Engine::NetEndpoint::Parse(chosen, endpoint))
        Engine::Log::Warn("Room connection: InvalidHost the room host is not host[:port]; using %s",
                          MAVOWING_ROOM_HOST_DEFAULT);
    roomHost = endpoint;
    return *roomHost;
}

// The invite page lives on the room host unless MAVOWING_INVITE_HOST names its own.
std::string PracticeFlight::InviteBase() {
    Engine::NetEndpoint page = RoomHost();
    if (const char* setting = std::getenv("MAVOWING_INVITE_HOST")) {
        Engine::NetEndpoint own;
        if (Engine::NetEndpoint::Parse(setting, own)) page = own;
    }
    return "https://" + page.HostHeader() + "/games/mavowing/room/#";
}

// ---- the panel and invites ------------------------------------------------------------------------

void PracticeFlight::OpenRoom() {
    ClearTouch();
    sheet = Tap::None;
    roomPanel = true;
    joining = false;
    linkKey.clear();
    code.clear();
    pin.clear();
    roomMsg.clear();
    nick = callsigns[0];
}

void PracticeFlight::OpenInvite(const std::string& link) {
    if (returnSeat) return; // a match under way is on offer: links are ignored, as during a match
    static const std::regex pattern(InvitePattern);
    std::smatch parts;
    // A match or its results are showing: no link interrupts them, good or bad.
    if (Online() || Run().State() != FlightRun::Ready) return;
    if (!std::regex_match(link, parts, pattern)) {
        if (link.empty()) return;
        // Say so on the panel, as the invite page does; the link itself is not logged (it may
        // carry an invite key).
        Engine::Log::Warn("Invite link: not a room invite (%zu characters); ignored", link.size());
        if (!roomPanel && !roomData && !roomBusy) {
            OpenRoom();
            joining = true;
        }
        roomPanel = true;
        roomMsg = BadInvite;
        return;
    }
    if (roomData || roomBusy) return;
    OpenRoom();
    joining = true;
    code = parts[1].str();
    linkKey = parts[2].str();
}

// ---- requests -------------------------------------------------------------------------------------

RoomAction PracticeFlight::RequestFor(const std::string& op) {
    RoomAction a;
    a.op = op;
    a.room = roomData && !roomData->room.empty() ? roomData->room : code;
    if (roomData) {
        a.token = roomData->token;
        a.startKey = roomData->startKey;
        a.round = roomData->round;
        // The service's counter plus one, held at the largest int rather than overflowing.
        a.seq = roomData->seq < std::numeric_limits<int>::max() ? roomData->seq + 1 : roomData->seq;
    } else {
        a.seq = 1;
    }
    // Inside a room, the name the service accepted (a retried default nickname) stays the name.
    a.name = roomData && !roomName.empty() ? roomName : Trimmed(nick);
    a.flag = regions[0];
    a.invite = linkKey;
    a.password = pin;
    a.color = op == "create" || op == "join" ? random.Pick(0, 8) : skin;
    const RoomSeat* mine = roomData ? roomData->Mine() : nullptr;
    a.ready = mine != nullptr && !mine->ready;
    a.protocol = 23;
    a.attempt = 0;
    a.native = true;
    return a;
}

void PracticeFlight::RequestRoom(const std::string& op) {
    if (roomBusy && (!pollingRoom || op == "status")) return;
    if (op != "status") roomMsg.clear();
    // The password check comes before the poll is superseded, so a refused press leaves the
    // request in flight as it was.
    if ((op == "create" || op == "join") && Trimmed(pin).empty()) {
        roomMsg = NeedPassword;
        return;
    }
    if (roomBusy) ++ticket; // a poll is in flight: its answer will be dropped
    defaultSuffix = 1;
    PostRoom(RequestFor(op), ticket);
}

void PracticeFlight::PostRoom(const RoomAction& action, int id) {
    if (action.op != "leave") {
        roomBusy = true;
        pollingRoom = action.op == "status";
    }
    if (!http) http = std::make_shared<Engine::HttpClient>(Engine::TlsTrust::FromEnvironment());

    // A free slot; failing that, one whose answer would be dropped anyway.
    RoomRequest* slot = nullptr;
    for (RoomRequest& r : requests)
        if (!r.call) { slot = &r; break; }
    if (slot == nullptr) {
        for (RoomRequest& r : requests)
            if (r.id != ticket || r.action.op == "leave") { slot = &r; break; }
        if (slot == nullptr) slot = &requests[0];
        slot->call->Cancel();
    }

    Engine::HttpPost post;
    post.endpoint = RoomHost();
    post.path = "/api";
    post.headers = {{"Content-Type", "application/json"}};
    post.body = Write(action);
    post.timeout = std::chrono::milliseconds(7000);
    slot->action = action;
    slot->id = id;
    slot->call = http->Post(std::move(post));
}

void PracticeFlight::ResumeRooms() {
    for (RoomRequest& r : requests) {
        if (!r.call || !r.call->Done()) continue;
        RoomRequest finished = std::move(r);
        r = RoomRequest{};
        AnswerRoom(finished);
    }
}

void PracticeFlight::AnswerRoom(const RoomRequest& request) {
    const RoomAction& action = request.action;
    if (action.op == "leave" || request.id != ticket) return;
    pollingRoom = false;
    roomBusy = false;
    pollAt = RealNow() + (Online() ? OnlinePollDelay : PollDelay);

    const Engine::HttpAnswer& answer = request.call->Answer();
    RoomReply reply = ReadRoomReply(answer.body);
    if (answer.error == Engine::NetError::None && reply.state) {
        if (!roomData || roomData->phase != reply.state->phase) {
            roomMsg.clear();
            copyNoticeUntil = 0.0;
        }
        roomData = std::move(reply.state);
        roomName = action.name;
        if (returnSeat) { // back in the room the kept seat was in
            returnSeat.reset();
            if (roomData->phase != "flight") ForgetSeat(); // its match is over
        }
        pin.clear();
        linkKey.clear();
        if (roomMsg == CheckConnection) roomMsg.clear();
        if (roomData->phase == "flight" && !Online()) {
            BeginFriends();
        } else if (roomData->phase == "flight") {
            RetryRefusedWire();
        } else if (Online()) {
            EndFriends();
            roomPanel = true;
            roomMsg.clear();
        }
        return;
    }

    if (answer.error != Engine::NetError::None && answer.error != Engine::NetError::HttpStatus &&
        roomMsg != CheckConnection) // once per run of failures, not once per poll
        Engine::Log::Warn("Room connection: %s %s", Engine::NetErrorName(answer.error), answer.detail.c_str());
    const std::string message = !reply.error.empty() ? reply.error : std::string(CheckConnection);
    if (returnSeat) {
        // No answer: the offer stays, with the message. A refusal: the seat is gone for good.
        if (message != CheckConnection) {
            returnSeat.reset();
            ForgetSeat();
            if (message.rfind("접속이", 0) != 0) OpenRoom();
        }
    }
    if (action.op == "join" && Trimmed(nick) == DefaultNick && message == NickTaken && defaultSuffix < MaxNickRetry) {
        ++defaultSuffix;
        RoomAction renamed = action;
        renamed.name = std::string(DefaultNick) + std::to_string(defaultSuffix);
        PostRoom(renamed, request.id);
        return;
    }
    if (message.rfind("접속이", 0) == 0) { // the service says this seat's connection is gone
        LeaveFriends(false);
        OpenRoom();
    }
    roomMsg = message;
}

// ---- the room step ----------------------------------------------------------------------------------

bool PracticeFlight::RoomUpdate() {
    if (app == nullptr) return false;
    // An invite handed over by a second start of the game arrives like a link opened while running.
    if (Engine::LinkHandoff* handoff = Engine::LinkHandoff::Current())
        if (Engine::DeepLinks* links = Engine::Platform::Current().deepLinks) handoff->Deliver(*links);
    RoomScript();
    ResumeRooms();
    if (roomData && !roomBusy && RealNow() >= pollAt) RequestRoom("status");
    if (!roomPanel && !Online()) return false;

    if (returnSeat) { // the offer to go back to a match under way
        if (EscapePressed()) DeclineReturn();
        return true;
    }
    if (EscapePressed()) {
        if (Online()) roomExit = !roomExit;
        else LeaveFriends(true);
        return true;
    }
    if (Online()) {
        SetPaused(false);
        if (!roomExit) {
            if (mobileControls) {
                ReadFlightTouches();
            } else {
                ReadMenuMouse();
                // L lands and launches online too; the press goes to the service in the moves.
                if (app->GetInput().GetKeyDown(Engine::Key::L)) PitAction();
            }
        }
        FlyFriends(std::min(app->Clock().unscaledDeltaTime, 0.1f));
    }
    return true;
}

} // namespace Mavowing::Flight
