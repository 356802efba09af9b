#include "rooms/RoomWire.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>


#include "engine/log/Log.h"
#include "engine/net/TlsLibrary.h"
#include "engine/net/WsClient.h"

namespace Mavowing::Flight {

using Engine::CancelSource;
using Engine::CancelToken;
using Engine::NetError;
using Engine::WsClient;
using Engine::WsKind;
using Engine::WsState;

const char* FlightConnection::Notice(bool received, double age) {
    if (received) return age > 2.0 ? Reconnecting : nullptr;
    return age > 1.5 ? Connecting : nullptr;
}

// What the game thread and the workers share. The connection loop holds its own reference, so
// nothing here goes away while a worker still runs.
struct RoomWire::Shared {
    Settings settings;                         // read by the connection loop only, after construction
    CancelSource cancel;                       // cancelled by Dispose
    std::atomic<std::string*> latest{nullptr};   // newest frame not yet taken; owned by the slot
    std::atomic<std::string*> outgoing{nullptr}; // newest move not yet sent; owned by the slot
    std::atomic<int64_t> receivedAt{0};        // Clock() at the last complete frame; 0 before the first
    int64_t started = 0;                       // Clock() at construction
    std::atomic<int> attempts{0};              // connections that got as far as the greeting
    std::atomic<int> frames{0};                // whole frames received over every connection
    std::atomic<bool> finished{false};         // the connection loop has ended

    ~Shared() {
        delete latest.exchange(nullptr);
        delete outgoing.exchange(nullptr);
    }
};

namespace {

// The connection loops still running. A loop that was disposed may still be winding down (a
// connect being cancelled, a back-off running out) when the game ends: the process waits for it
// at exit, before the TLS library's own clean-up, which would otherwise free the tables the loop
// is still using. Never destroyed, so a loop that outlives even the wait finds it intact.
class LiveLoops {
public:
    static LiveLoops& Get() {
        static LiveLoops* loops = new LiveLoops;
        return *loops;
    }
    void Enter() {
        std::lock_guard<std::mutex> hold(lock);
        ++running;
    }
    void Leave() {
        std::lock_guard<std::mutex> hold(lock);
        --running;
        ended.notify_all();
    }
    static constexpr auto ExitWait = std::chrono::seconds(5);

private:
    LiveLoops() {
        // The TLS library sets its exit hook as it starts; hooks run last-set first, so ours,
        // set after it, runs before its clean-up.
        Engine::InitTlsLibrary();
        std::atexit([] {
            LiveLoops& loops = Get();
            std::unique_lock<std::mutex> hold(loops.lock);
            loops.ended.wait_for(hold, ExitWait, [&] { return loops.running == 0; });
        });
    }
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

// "Type message" for the warning line.
std::string Describe(const char* type, const std::string& message) {
    std::string text = type;
    text += ' ';
    text += message;
    return text;
}

std::string Describe(NetError error, const std::string& detail) {
    return Describe(Engine::NetErrorName(error), detail.empty() ? std::string("failed") : detail);
}

// One connection's reader: joins fragments into the fixed buffer and publishes each whole frame.
// Returns the failure ("" when it ended without one); normal is set on a close with status 1000.
std::string Read(WsClient& socket, const CancelToken& token, RoomWire::Shared& shared, bool& normal) {
    auto buffer = std::make_unique<char[]>(RoomWire::BufferSize);
    while (!token.IsCancelled() && socket.State() == WsState::Open) {
        size_t fill = 0;
        for (;;) {
            std::span<char> room(buffer.get() + fill, RoomWire::BufferSize - fill);
            Engine::WsReceive piece = socket.Receive(room, token);
            if (piece.error != NetError::None) return Describe(piece.error, piece.detail);
            if (piece.kind == WsKind::Close) {
                if (socket.CloseStatus().code == Engine::WsNormalClosure) {
                    normal = true;
                    return {};
                }
                return "WebSocketError Invalid frame";
            }
            if (piece.kind != WsKind::Text) return "WebSocketError Invalid frame";
            fill += std::min(piece.bytes, room.size());
            if (fill >= RoomWire::BufferSize) return "WebSocketError Invalid frame";
            if (piece.endOfMessage) break;
        }
        shared.receivedAt.exchange(RoomWire::Clock(), std::memory_order_acq_rel);
        auto* text = new std::string(buffer.get(), fill);
        delete shared.latest.exchange(text, std::memory_order_acq_rel); // an untaken frame is dropped
        shared.frames.fetch_add(1, std::memory_order_release);
    }
    return {};
}

// One connection's writer: every 50 ms sends the newest move, if any, and watches for silence.
std::string Pump(WsClient& socket, const CancelToken& token, RoomWire::Shared& shared) {
    const int64_t opening = RoomWire::Clock();
    int64_t lastCheck = opening;
    int quiet = 0;
    while (!token.IsCancelled() && socket.State() == WsState::Open) {
        if (token.WaitFor(std::chrono::milliseconds(RoomWire::PumpTickMs))) break;
        const int64_t now = RoomWire::Clock();
        const int64_t activity = std::max(opening, shared.receivedAt.load(std::memory_order_acquire));
        if (RoomWire::Seconds(now - lastCheck) > 1.0) {
            quiet = 0; // the worker was held up (the app in the background): not the server's fault
        } else if (RoomWire::Seconds(now - activity) < shared.settings.quietSeconds) {
            quiet = 0;
        } else if (++quiet >= RoomWire::QuietChecks) {
            return "TimeoutError No flight frames";
        }
        lastCheck = now;
        std::unique_ptr<std::string> move(shared.outgoing.exchange(nullptr, std::memory_order_acq_rel));
        if (move) {
            CancelSource budget(token);
            budget.CancelAfter(std::chrono::milliseconds(RoomWire::SendBudgetMs));
            Engine::WsResult sent = socket.SendText(*move, budget.Token());
            if (!sent.Ok()) return Describe(sent.error, sent.detail);
        }
    }
    return {};
}

// One attempt: connect, greet, then read and write until either side ends. Returns the failure
// to log ("" for none); normal is set when the server closed the stream with status 1000.
std::string Attempt(RoomWire::Shared& shared, const CancelToken& token, bool& normal, bool& delivered) {
    auto socket = std::make_unique<WsClient>(shared.settings.trust);
    {
        CancelSource budget(token);
        budget.CancelAfter(std::chrono::milliseconds(RoomWire::ConnectBudgetMs));
        Engine::WsResult result = socket->Connect(shared.settings.endpoint, "/flight", budget.Token());
        if (!result.Ok()) return Describe(result.error, result.detail);
        const int attempt = shared.attempts.fetch_add(1) + 1;
        std::string hello = shared.settings.greeting ? shared.settings.greeting(attempt) : std::string("{}");
        result = socket->SendText(hello, budget.Token());
        if (!result.Ok()) return Describe(result.error, result.detail);
    }

    CancelSource linked(token);
    const int64_t mark = shared.receivedAt.load(std::memory_order_acquire);
    std::atomic<int> first{0}; // 1: the reader ended first, 2: the writer did
    std::string pumpFailure;
    std::thread writer([&] {
        pumpFailure = Pump(*socket, linked.Token(), shared);
        int none = 0;
        first.compare_exchange_strong(none, 2);
        linked.Cancel();
        socket->Abort();
    });
    std::string readFailure = Read(*socket, linked.Token(), shared, normal);
    int none = 0;
    first.compare_exchange_strong(none, 1);
    linked.Cancel();
    socket->Abort();
    writer.join();

    delivered = shared.receivedAt.load(std::memory_order_acquire) != mark;
    if (normal) return {};
    const std::string& firstFailure = first.load() == 2 ? pumpFailure : readFailure;
    const std::string& otherFailure = first.load() == 2 ? readFailure : pumpFailure;
    return firstFailure.empty() ? otherFailure : firstFailure;
}

void Run(std::shared_ptr<RoomWire::Shared> shared) {
    const CancelToken token = shared->cancel.Token();
    int retry = 0;
    while (!token.IsCancelled()) {
        bool normal = false;
        bool delivered = false;
        std::string failure = Attempt(*shared, token, normal, delivered);
        if (delivered) retry = 0;
        if (!failure.empty() && !token.IsCancelled()) Engine::Log::Warn("Room connection: %s", failure.c_str());
        delete shared->outgoing.exchange(nullptr, std::memory_order_acq_rel); // never sent on the next one
        if (normal) break; // the server finished the match stream
        if (token.IsCancelled()) break;
        const int wait = std::min(2000, 250 << std::min(retry, 3));
        if (shared->settings.backoffSeen) shared->settings.backoffSeen(wait);
        // Deliberately not cut short by Dispose: the loop ends when the wait runs out.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait * shared->settings.backoffScale));
        ++retry;
    }
    shared->finished.store(true, std::memory_order_release);
    Engine::EndThreadTlsState(); // this thread's TLS state goes now, not in a thread-exit hook after the wait
    LiveLoops::Get().Leave();
}

} // namespace

RoomWire::RoomWire(Settings settings) : shared(std::make_shared<Shared>()) {
    shared->settings = std::move(settings);
    shared->started = Clock();
    LiveLoops::Get().Enter();
    std::thread(Run, shared).detach();
}

RoomWire::~RoomWire() { Dispose(); }

void RoomWire::Dispose() { shared->cancel.Cancel(); }

void RoomWire::PublishMove(std::string_view text) {
    auto* move = new std::string(text);
    delete shared->outgoing.exchange(move, std::memory_order_acq_rel);
}

bool RoomWire::TakeFrame(std::string& text) {
    std::unique_ptr<std::string> frame(shared->latest.exchange(nullptr, std::memory_order_acq_rel));
    if (!frame) return false;
    text.swap(*frame);
    return true;
}

const char* RoomWire::Notice() const {
    const int64_t at = shared->receivedAt.load(std::memory_order_acquire);
    const int64_t since = at != 0 ? at : shared->started;
    return FlightConnection::Notice(at != 0, Seconds(Clock() - since));
}

bool RoomWire::Finished() const { return shared->finished.load(std::memory_order_acquire); }

int RoomWire::Attempts() const { return shared->attempts.load(); }

int RoomWire::Frames() const { return shared->frames.load(std::memory_order_acquire); }

int64_t RoomWire::Clock() {
    return static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

double RoomWire::Seconds(int64_t ticks) {
    using Period = std::chrono::steady_clock::period;
    return static_cast<double>(ticks) * Period::num / Period::den;
}

} // namespace Mavowing::Flight
