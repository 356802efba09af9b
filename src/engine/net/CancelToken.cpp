/*
 * Carries a cancel from a source to its tokens, their callbacks and linked child sources. They
 * share one CancelState, whose reason goes from 0 to a value once; CancelNow makes that change and
 * then runs the callbacks. Explicit cancels, time-outs from the deadline thread and cancels of a
 * parent all end in CancelNow, so the first one decides the reason. Callbacks run without the
 * state's mutex held.
 */
#include "engine/net/CancelToken.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace Mavowing::Engine {
namespace Detail {

struct CancelState {
    std::mutex mutex;
    std::condition_variable changed;                          // signalled on cancel and after each callback
    std::atomic<int> reason{0};                               // CancelReason; set once, never cleared
    std::map<unsigned long long, std::function<void()>> callbacks; // guarded by mutex
    unsigned long long nextId = 1;                            // guarded by mutex
    unsigned long long running = 0;                           // id of the callback being run; 0 when none
    // Meaningful only while running is not 0; Reset uses it to tell whether it was called from
    // inside the callback.
    std::thread::id runningThread;                            // thread running it
    unsigned long long deadlineGeneration = 0;                // bumped by CancelAfter and ~CancelSource
};

} // namespace Detail

namespace {

using Detail::CancelState;
using Clock = std::chrono::steady_clock;

// Runs the callbacks on the calling thread in order of registration, since ids rise and the map is
// sorted. A later call returns at once, even if the first is still running callbacks.
void CancelNow(const std::shared_ptr<CancelState>& state, CancelReason reason) {
    std::unique_lock lock(state->mutex);
    if (state->reason.load(std::memory_order_relaxed) != 0) return;
    // Stored under the mutex, so OnCancel either registers before this and is run below, or sees
    // the reason and runs its callback itself.
    state->reason.store(static_cast<int>(reason), std::memory_order_release);
    state->changed.notify_all();
    while (!state->callbacks.empty()) {
        auto first = state->callbacks.begin();
        state->running = first->first;
        state->runningThread = std::this_thread::get_id();
        // Taken out of the map before unlocking, because the callback may register or reset others
        // meanwhile; the loop therefore starts again from begin() each time.
        std::function<void()> callback = std::move(first->second);
        state->callbacks.erase(first);
        lock.unlock();
        callback();
        lock.lock();
        state->running = 0;
        state->changed.notify_all();
    }
}

// One thread for every time-out of every source: a queue of deadlines, earliest first.
class DeadlineThread {
public:
    static DeadlineThread& Get() {
        static DeadlineThread instance;
        return instance;
    }

    void Add(Clock::time_point when, std::weak_ptr<CancelState> state, unsigned long long generation) {
        {
            std::lock_guard lock(mutex);
            queue.push({when, std::move(state), generation});
            // The thread starts with the first deadline, so a program that sets no time-out never
            // has it.
            if (!worker.joinable()) worker = std::thread([this] { Run(); });
        }
        wake.notify_one();
    }

    ~DeadlineThread() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (worker.joinable()) worker.join();
    }

private:
    struct Entry {
        Clock::time_point when;            // when the source cancels
        std::weak_ptr<CancelState> state;  // the source's state; gone when every token is gone
        unsigned long long generation;     // the source's deadline generation at CancelAfter
        // With std::greater this puts the earliest deadline on top; the default order would put
        // the latest there.
        bool operator>(const Entry& other) const { return when > other.when; }
    };

    void Run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (queue.empty()) {
                wake.wait(lock);
                continue;
            }
            Clock::time_point next = queue.top().when;
            if (Clock::now() < next) {
                // A new entry may be earlier than the one waited for, so after any wake-up the
                // loop looks at the top again.
                wake.wait_until(lock, next);
                continue;
            }
            Entry due = queue.top();
            queue.pop();
            // CancelNow runs callbacks, and one that calls CancelAfter needs this mutex in Add.
            lock.unlock();
            if (std::shared_ptr<CancelState> state = due.state.lock()) {
                bool current;
                {
                    std::lock_guard stateLock(state->mutex);
                    // Entries are not removed from the queue when replaced. After CancelAfter(1 s)
                    // and then CancelAfter(5 s) the generation is 2, so the first entry, with 1,
                    // is ignored when it falls due.
                    current = state->deadlineGeneration == due.generation;
                }
                if (current) CancelNow(state, CancelReason::TimedOut);
            }
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue; // guarded by mutex
    bool stopping = false;                                                     // guarded by mutex
    std::thread worker;
};

} // namespace

// ---- CancelRegistration ----

CancelRegistration::CancelRegistration(std::shared_ptr<CancelState> state, unsigned long long id)
    : state(std::move(state)), id(id) {}

CancelRegistration::~CancelRegistration() { Reset(); }

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state(std::move(other.state)), id(other.id) {
    other.id = 0;
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        Reset();
        state = std::move(other.state);
        id = other.id;
        other.id = 0;
    }
    return *this;
}

// Once this returns, the callback is not running and will not start, so what it uses may be
// destroyed. The exception is a call from within the callback itself, where waiting would never
// end.
void CancelRegistration::Reset() {
    if (!state) return;
    {
        std::unique_lock lock(state->mutex);
        if (state->callbacks.erase(id) == 0) {
            // Already taken by a cancel: wait until it has run, unless we are inside it.
            state->changed.wait(lock, [&] {
                return state->running != id || state->runningThread == std::this_thread::get_id();
            });
        }
    }
    state.reset();
    id = 0;
}

// ---- CancelToken ----

bool CancelToken::IsCancelled() const {
    return state && state->reason.load(std::memory_order_acquire) != 0;
}

CancelReason CancelToken::Reason() const {
    return state ? static_cast<CancelReason>(state->reason.load(std::memory_order_acquire)) : CancelReason::None;
}

bool CancelToken::WaitFor(std::chrono::milliseconds duration) const {
    if (!state) {
        std::this_thread::sleep_for(duration);
        return false;
    }
    std::unique_lock lock(state->mutex);
    // changed is also signalled after each callback, so the predicate keeps such a wake-up from
    // ending the wait early. True means cancelled, false that the time ran out.
    return state->changed.wait_for(lock, duration, [&] { return state->reason.load() != 0; });
}

CancelRegistration CancelToken::OnCancel(std::function<void()> callback) const {
    if (!state) return {};
    unsigned long long id;
    {
        std::lock_guard lock(state->mutex);
        if (state->reason.load() == 0) {
            id = state->nextId++;
            state->callbacks.emplace(id, std::move(callback));
            return CancelRegistration(state, id);
        }
    }
    // Already cancelled: the callback runs here, on the caller's thread and outside the lock, and
    // there is nothing to unregister.
    callback();
    return {};
}

// ---- CancelSource ----

CancelSource::CancelSource() : state(std::make_shared<CancelState>()) {}

CancelSource::CancelSource(const CancelToken& parent) : CancelSource() { Link(parent); }

CancelSource::CancelSource(const CancelToken& first, const CancelToken& second) : CancelSource() {
    Link(first);
    Link(second);
}

void CancelSource::Link(const CancelToken& parent) {
    if (!parent.state) return;
    // Weak, so a parent's callback list does not keep a child's state alive.
    std::weak_ptr<CancelState> child = state;
    CancelState* parentState = parent.state.get(); // alive while its own callback runs
    CancelRegistration link = parent.OnCancel([child, parentState] {
        if (std::shared_ptr<CancelState> s = child.lock())
            CancelNow(s, static_cast<CancelReason>(parentState->reason.load()));
    });
    // If the parent was already cancelled, link is empty and this source has been cancelled with
    // the parent's reason by now; the slot then stays free.
    for (CancelRegistration& slot : parentLinks) {
        if (!slot.state) {
            slot = std::move(link);
            return;
        }
    }
}

CancelSource::~CancelSource() {
    // Reset waits for a parent's callback running on another thread, so no parent cancels this
    // source after this loop.
    for (CancelRegistration& link : parentLinks) link.Reset();
    std::lock_guard lock(state->mutex);
    ++state->deadlineGeneration; // a pending time-out no longer fires
}

void CancelSource::Cancel() { CancelNow(state, CancelReason::Requested); }

// A new call replaces the previous time-out by raising the generation. A zero or negative delay
// cancels before returning, with the callbacks on the caller's thread.
void CancelSource::CancelAfter(std::chrono::milliseconds delay) {
    if (delay <= std::chrono::milliseconds::zero()) {
        CancelNow(state, CancelReason::TimedOut);
        return;
    }
    unsigned long long generation;
    {
        std::lock_guard lock(state->mutex);
        generation = ++state->deadlineGeneration;
    }
    DeadlineThread::Get().Add(Clock::now() + delay, state, generation);
}

bool CancelSource::IsCancelled() const { return state->reason.load(std::memory_order_acquire) != 0; }

} // namespace Mavowing::Engine
