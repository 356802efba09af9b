#pragma once
// RoomWire: the survival match's WebSocket connection to the room service ("/flight", wss).
//
// Everything network-side runs on background workers: a connection loop that connects, greets,
// reads frames and writes moves, and reconnects with a back-off of 250, 500, 1000, 2000, 2000 ms
// after failures (back to 250 after a connection that delivered frames). The game thread never
// waits for it: each frame it drops its newest move into a one-slot mailbox and takes the newest
// frame out of another. Older messages are overwritten, never queued. A close with status 1000
// (the match stream is over) or 4001 (the greeting was refused) ends the loop for good.
//
// The workers own what they touch (the shared state below, held by shared pointer), so Dispose
// only cancels and returns; a back-off wait under way runs out and the loop then ends quietly.
// The process waits at exit (a few seconds at most) for loops still winding down.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/net/CancelToken.h"
#include "engine/net/NetTypes.h"

namespace Mavowing::Engine {
class WsClient;
}

namespace Mavowing::Flight {

// The HUD's short notice about the connection's health.
struct FlightConnection {
    static constexpr const char* Connecting = "서버 연결 중";   // no frame yet after 1.5 s
    static constexpr const char* Reconnecting = "연결 복구 중"; // frames stopped for over 2 s
    // nullptr when no notice is shown.
    static const char* Notice(bool received, double age);
};

class RoomWire {
public:
    static constexpr size_t BufferSize = 32768;   // receive buffer; a frame text must be shorter
    static constexpr int ConnectBudgetMs = 8000;  // connect plus greeting
    static constexpr int SendBudgetMs = 8000;     // one move
    static constexpr int PumpTickMs = 50;         // at most one move per tick
    static constexpr double QuietSeconds = 8.0;   // no frame for this long starts the silent checks
    static constexpr int QuietChecks = 5;         // silent checks in a row that end the connection
    static constexpr int CloseRefused = 4001;     // the service's close for a greeting it does not take

    // Where and how to connect. The greeting writer is called by the connection loop once per
    // connection with the connection's attempt number (1 on the first) and returns the JSON text.
    struct Settings {
        Engine::NetEndpoint endpoint;                  // the room service
        Engine::TlsTrust trust;                        // certificates trusted beyond the system's
        std::function<std::string(int attempt)> greeting;
        // Tests: the back-off waits are reported in ms before they start, and scaled when slept.
        std::function<void(int ms)> backoffSeen;
        double backoffScale = 1.0;
        double quietSeconds = QuietSeconds; // silence before the checks that end a connection
    };

    explicit RoomWire(Settings settings); // starts the connection loop and returns at once
    ~RoomWire();                          // Dispose()
    RoomWire(const RoomWire&) = delete;
    RoomWire& operator=(const RoomWire&) = delete;

    void Dispose(); // cancels; never waits for the workers; sends nothing

    // Game thread: replaces any unsent move with this text.
    void PublishMove(std::string_view text);
    // Game thread: takes the newest frame received since the last take into text; false when none.
    bool TakeFrame(std::string& text);
    // Game thread: the HUD notice (nullptr for none).
    const char* Notice() const;

    // The connection loop has ended (after Dispose and any back-off, after a normal close, or
    // after the service refused the greeting).
    bool Finished() const;
    // The loop ended because the service refused the greeting (close 4001): it makes no further
    // attempt, since the same greeting would be refused again.
    bool Refused() const;
    // Connection attempts that reached the greeting so far, and whole frames received.
    int Attempts() const;
    int Frames() const;

    static int64_t Clock();              // monotonic ticks
    static double Seconds(int64_t ticks); // ticks in seconds

    struct Shared;

private:
    std::shared_ptr<Shared> shared; // also held by the connection loop until it ends
};

} // namespace Mavowing::Flight
