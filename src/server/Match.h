#pragma once
// The survival match as the room service flies it: the game's own flight model, terrain and match
// rules (sim), driven by the players' moves, and written out as frames in the room map's
// coordinates. One Match per room in flight; it is stepped by the service's tick thread only.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "sim/PitMatch.h"
#include "sim/Random.h"
#include "sim/RoomRecords.h"

namespace Mavowing::Rooms {

class Match {
public:
    static constexpr float Step = 1.0f / 30.0f;   // seconds per tick
    static constexpr float PelletSpeed = 200.0f;  // units per second of a paint pellet
    static constexpr float PelletLife = 1.5f;     // seconds a pellet flies
    static constexpr float PelletReach = 3.0f;    // units from a glider within which a pellet hits
    static constexpr float EventWindow = 1.0f;    // seconds of events repeated in every frame
    static constexpr int MaxFrameEvents = 48;     // events a frame carries at most
    static constexpr float MoveInterval = 0.05f;  // seconds between two moves taken from one seat
    static constexpr std::size_t FrameLimit = 32000; // bytes; a frame stays under the wire's limit

    // seats: the server seat number of each pilot, in the room's order (2..8 entries);
    // computers: which of them the service flies itself, with the rivals' rules (none when empty).
    void Start(const std::vector<int>& seats, float timeLimit, const std::vector<bool>& computers = {},
               uint64_t seed = 1);

    // Offers a move from a seat; the newest (highest n) waits to be taken at the next tick that is
    // at least MoveInterval after the last one taken. False when the move is stale or the seat is
    // not in the match.
    bool Offer(int seat, const Flight::RoomMove& move);
    // The seat's player left or lost the stream: its glider flies level without paint.
    void Release(int seat);
    // The seat's player left the room: its glider is out of the match.
    void Retire(int seat);

    // One tick of Step seconds.
    void Tick();
    bool Over() const { return over; }
    // The seat of the last survivor, or -1 for a draw.
    int Champion() const { return champion; }
    float Time() const { return match.Time; }
    bool Alive(int seat) const;

    // The current frame as JSON, appended to out after clearing it (capacity kept).
    void WriteFrame(std::string& out) const;
    const Flight::RoomFrame& Frame() const { return frame; }

    // The whole match as JSON for the room store, and back. Restore returns false (and leaves the
    // match unstarted) for a snapshot it cannot read.
    std::string Snapshot() const;
    bool Restore(const std::string& snapshot);

    int SeatCount() const { return static_cast<int>(seats.size()); }
    const std::vector<int>& Seats() const { return seats; }

private:
    struct Control {
        Flight::RoomMove current;  // the controls in force
        Flight::RoomMove pending;  // the newest move not taken yet
        bool hasPending = false;
        int lastN = 0;             // highest move number seen
        float takenAt = -1.0f;     // match time the last move was taken
        bool pitHeld = false;      // the pit press was already acted on
        std::string trickHeld;     // the trick already started
    };
    struct Pellet {
        glm::vec3 position{0.0f}, velocity{0.0f};
        float age = 0.0f;          // seconds of flight left
        int owner = -1;            // pilot index
    };

    bool RestoreFrom(const std::string& snapshot);
    void FlyComputer(int i);
    int IndexOf(int seat) const;
    void Fly(int i, Control& c);
    void Paint(int i, int targetSeat);
    void MovePellets();
    void Event(int a, int b, const char* type, float amount, bool contact);
    void BuildFrame();
    void Finish();

    Flight::PitMatch match;
    std::vector<int> seats;              // server seat of each pilot index
    std::array<Control, Flight::PitMatch::Seats> controls{};
    std::array<bool, Flight::PitMatch::Seats> computer{};     // flown by the service
    std::array<float, Flight::PitMatch::Seats> lockSince{};   // computer pilots' aim holds
    Flight::SeededRandom random;                              // the computer pilots' draws
    std::array<Pellet, 64> pellets{};
    int pelletCursor = 0;
    std::vector<std::pair<float, Flight::RoomEvent>> events; // recent events and their times, oldest first
    int nextEvent = 0;
    float timeLimit = 900.0f;
    bool over = false;
    int champion = -1;
    Flight::RoomFrame frame;
};

} // namespace Mavowing::Rooms
