#pragma once
// Cancellation for the network workers: a source cancels, its tokens observe.
//
// A source can be linked to parent tokens (it is cancelled when any parent is) and can cancel
// itself after a time-out. Blocking network calls take a token and stop at once when it is
// cancelled; a worker's pause between two sends waits on the token too. Everything here is
// thread-safe: the game thread cancels while workers wait.

#include <chrono>
#include <functional>
#include <memory>

namespace Mavowing::Engine {

namespace Detail {
struct CancelState;
}

// Why a token ended: asked for explicitly, or its time-out (or a parent's) ran out.
enum class CancelReason { None = 0, Requested = 1, TimedOut = 2 };

// Keeps a callback registered on a token; unregisters it when destroyed. If the callback is
// running on another thread at that moment, the destructor waits for it to finish, so whatever
// the callback touches may be destroyed right after the registration.
class CancelRegistration {
public:
    CancelRegistration() = default;
    ~CancelRegistration();
    CancelRegistration(CancelRegistration&& other) noexcept;
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

    void Reset(); // unregisters now

private:
    friend class CancelToken;
    friend class CancelSource;
    CancelRegistration(std::shared_ptr<Detail::CancelState> state, unsigned long long id);
    std::shared_ptr<Detail::CancelState> state; // the token's state; null when not registered
    unsigned long long id = 0;                  // callback id within that state
};

// The observing side. Copies are cheap and share the source's state; a default token is never
// cancelled.
class CancelToken {
public:
    CancelToken() = default;

    bool IsCancelled() const;
    CancelReason Reason() const; // None while not cancelled
    bool CanBeCancelled() const { return state != nullptr; }

    // Sleeps for up to duration; returns true at once when the token is (or becomes) cancelled.
    bool WaitFor(std::chrono::milliseconds duration) const;

    // Calls callback once when the token is cancelled, on the cancelling thread (or at once, on
    // this thread, when it already is). Keep the callback short: it runs under no lock but holds
    // up the thread that cancels.
    [[nodiscard]] CancelRegistration OnCancel(std::function<void()> callback) const;

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<Detail::CancelState> state) : state(std::move(state)) {}
    std::shared_ptr<Detail::CancelState> state; // null for the never-cancelled token
};

// The cancelling side. Destroying a source does not cancel its tokens; it drops its time-out
// and its links to the parents.
class CancelSource {
public:
    CancelSource();
    explicit CancelSource(const CancelToken& parent); // linked: cancelled when parent is
    CancelSource(const CancelToken& first, const CancelToken& second);
    ~CancelSource();
    CancelSource(const CancelSource&) = delete;
    CancelSource& operator=(const CancelSource&) = delete;

    void Cancel();
    // Cancels after delay (from now); a later call replaces the earlier deadline.
    void CancelAfter(std::chrono::milliseconds delay);
    bool IsCancelled() const;
    CancelToken Token() const { return CancelToken(state); }

private:
    void Link(const CancelToken& parent);
    std::shared_ptr<Detail::CancelState> state; // never null
    CancelRegistration parentLinks[2];          // registrations on the parents' tokens
};

} // namespace Mavowing::Engine
