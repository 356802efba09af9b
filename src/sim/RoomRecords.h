#pragma once
// The seven records the game and the room service exchange: the requests and room states of the
// room panel (HTTP), and the greeting, controls and simulation frames of an online match
// (WebSocket). Every message is one JSON object whose keys are the field names below.
//
// Writing puts every field, in the order declared here, compactly and without nulls. Reading is
// lenient but careful: keys in any order, unknown keys ignored, a missing key, a wrong type, a null,
// a non-finite number or a number out of its range leaves the field at its default (or drops the
// record where a field is what identifies it). Reading never throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mavowing::Flight {

// Client to server: the body of every room request and the greeting of a match stream.
struct RoomAction {
    std::string op;        // "create", "join", "status", "ready", "start", "again" or "leave"
    std::string room;      // six-digit room number
    std::string token;     // the seat token of the current room state; "" before the first answer
    std::string invite;    // 32-character invite key from an invite link; "" otherwise
    std::string name;      // nickname, trimmed
    std::string flag;      // country code
    std::string password;  // room password as typed; "" after the first answer
    std::string startKey;  // echoed from the room state
    int protocol = 23;     // protocol version
    int attempt = 0;       // 0 in requests; connection attempts so far in a stream greeting
    int color = 0;         // colour index 0..7
    int seq = 0;           // the room state's seq + 1
    int round = 0;         // the room state's round
    bool ready = false;    // the readiness asked for
    bool native = true;    // sent by the installed game
};

// Client to server: one frame's controls during an online match.
struct RoomMove {
    int n = 0;             // move counter, 1 for the first move of a match
    int target = -1;       // server seat of the picked paint target; -1 none
    int side = 1;          // side of the last trick, -1 or +1
    float x = 0.0f;        // turn axis, -1..1
    float y = 0.0f;        // climb axis, -1..1, positive up
    bool fire = false;     // paint is being fired
    bool boost = false;    // boost is held
    bool roll = false;     // a barrel roll was just started
    bool pit = false;      // land or launch was just asked for
    std::string trick;     // "Roll", "Reverse", "Dive", "Brake", "Fold" or ""
};

// One occupied seat of a room.
struct RoomSeat {
    int seat = 0;          // 0..7
    int color = 0;         // 0..7
    int port = 0;          // the seat's pit port on the server
    std::string name;
    std::string flag;
    bool ready = false;
    bool alive = false;
    bool left = false;     // the player has left: shown as an empty seat
};

// Server to client: the room state answering every request.
struct RoomData {
    std::string room;
    std::string token;
    std::string invite;
    std::string phase;     // "lobby", "countdown", "flight", "result"
    std::string error;     // the refusal shown to the player
    int me = 0;            // the asking player's seat
    int round = 0;
    int seq = 0;
    int ms = 0;            // milliseconds left in the countdown
    int champion = 0;      // last survivor in the result; no such seat means a draw
    int host = 0;          // host seat; negative while the room has none
    bool canStart = false;
    std::string startKey;
    std::vector<RoomSeat> seats; // the occupied seats, at most eight
    bool left = false;

    // The asking player's own seat, or null when the state does not list it.
    const RoomSeat* Mine() const;
};

// One plane's state inside a simulation frame.
struct RoomPlane {
    int seat = 0;
    int ammo = 0;
    int pit = 0;           // -1 airborne, else the server's pit station number 0..8
    int kills = 0;
    float x = 0.0f;        // server map units
    float y = 0.0f;        // height above the service's air origin
    float z = 0.0f;        // opposite in sense to the game's z
    float yaw = 0.0f;      // radians
    float pitch = 0.0f;    // radians, nose up positive
    float bank = 0.0f;     // signed fraction of the full bank
    float damage = 0.0f;   // shot down at 60
    float speed = 0.0f;    // world units per second
    float roll = 0.0f;     // seconds of barrel roll left
    float until = 0.0f;    // protected in the air before this match time
    float dock = 0.0f;     // match time the plane docked
    float nextShield = 0.0f;
    bool alive = false;
    bool shield = false;   // parked under the station's shield
    bool approach = false; // flying the automatic approach to a station
};

// One event inside a simulation frame.
struct RoomEvent {
    int id = 0;            // increasing over the whole match
    int a = 0;             // acting seat
    int b = 0;             // affected seat; -1 none
    std::string type;      // "paint" or "hit"; others are ignored
    float amount = 0.0f;   // damage of a hit; 0 or less when the server gave none
    bool contact = false;  // the hit was a body contact
};

// Server to client: one simulation frame of the match.
struct RoomFrame {
    float t = 0.0f;        // match time in seconds
    int rules = 0;         // 2 or more: the service's terrain and timing rules apply
    std::vector<RoomPlane> planes;
    std::vector<RoomEvent> events;
};

// A frame has been received and its rules are the service's own (2 or more).
bool ServerFlightParity(const std::optional<RoomFrame>& frame);

// The reply to a room request: the room state when the answer is one, and the refusal text the
// answer carried (empty when none). An answer is a room state only when it lists its seats, every
// seat number is 0..7 and appears once, there are at most eight, and the asking seat is among them.
struct RoomReply {
    std::optional<RoomData> state;
    std::string error;
};

// Whether a read room state passes the checks above.
bool IsRoomState(const RoomData& data);

// Readers: none when the text is not a JSON object (or, for the room state, not a room state).
std::optional<RoomAction> ReadRoomAction(std::string_view text);
std::optional<RoomMove> ReadRoomMove(std::string_view text);
std::optional<RoomData> ReadRoomData(std::string_view text);
RoomReply ReadRoomReply(std::string_view text);
std::optional<RoomFrame> ReadRoomFrame(std::string_view text);
// Single records as standalone texts (tests and tools; the wire nests them).
std::optional<RoomSeat> ReadRoomSeat(std::string_view text);
std::optional<RoomPlane> ReadRoomPlane(std::string_view text);
std::optional<RoomEvent> ReadRoomEvent(std::string_view text);

// Writers: one compact JSON text with every field in declared order.
std::string Write(const RoomAction& r);
std::string Write(const RoomMove& r);
std::string Write(const RoomSeat& r);
std::string Write(const RoomData& r);
std::string Write(const RoomPlane& r);
std::string Write(const RoomEvent& r);
std::string Write(const RoomFrame& r);
// Appends a frame to `out` without clearing it (the service reuses one buffer per room).
void AppendFrame(std::string& out, const RoomFrame& r);
// A refusal: {"error": text} and nothing else, so it is never taken for a room state.
std::string WriteRefusal(std::string_view error);

} // namespace Mavowing::Flight
