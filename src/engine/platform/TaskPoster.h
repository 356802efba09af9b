#pragma once
// Work handed from the game thread to the platform's interface thread, where the phone wants its
// window touched (a haptic tick on the window's view). Posting never waits for the task and never
// allocates: a task is a plain function with a pointer and a number, queued in a fixed ring.
//
// A task that does not fit (the ring is full, or the poster is shutting down) is dropped and Post
// answers false; nothing that is posted may matter to the game.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Mavowing::Engine {

class TaskPoster {
public:
    using Task = void (*)(void* context, std::uintptr_t argument);

    virtual ~TaskPoster() = default;
    // Queues task(context, argument) for the interface thread. `context` must stay alive until the
    // task ran or the poster is gone.
    virtual bool Post(Task task, void* context, std::uintptr_t argument) = 0;
};

// A task with its two values, as the rings hold them.
struct PostedTask {
    TaskPoster::Task task = nullptr;
    void* context = nullptr;
    std::uintptr_t argument = 0;
};

// A fixed ring of posted tasks, filled on one thread and emptied on another (under the owner's lock).
class TaskRing {
public:
    static constexpr std::size_t Capacity = 64;
    bool Push(const PostedTask& t) {
        if (count == Capacity) return false;
        slots[(head + count) % Capacity] = t;
        ++count;
        return true;
    }
    bool Pop(PostedTask& t) {
        if (count == 0) return false;
        t = slots[head];
        head = (head + 1) % Capacity;
        --count;
        return true;
    }
    std::size_t Size() const { return count; }

private:
    std::array<PostedTask, Capacity> slots{};
    std::size_t head = 0, count = 0;
};

// Runs posted tasks in order on a thread of its own, started with the poster and joined when it
// goes: on the desktop it stands where a phone's interface thread is, so that game code runs the
// same way on both, and the tests see which thread a task ran on. Tasks still queued when the
// poster goes are run before its thread ends.
class WorkerTaskPoster : public TaskPoster {
public:
    WorkerTaskPoster();
    ~WorkerTaskPoster() override;
    WorkerTaskPoster(const WorkerTaskPoster&) = delete;
    WorkerTaskPoster& operator=(const WorkerTaskPoster&) = delete;

    bool Post(Task task, void* context, std::uintptr_t argument) override;
    // Waits until every task posted so far has run (tests, and an orderly shutdown).
    void Drain();
    std::thread::id ThreadId() const { return worker.get_id(); }

private:
    void Run();

    std::mutex lock;
    std::condition_variable wake;   // a task was posted, or the poster is stopping
    std::condition_variable idle;   // the ring ran empty and the last task finished
    TaskRing ring;                  // guarded by `lock`
    bool running = false;           // a task is being run (guarded by `lock`)
    bool stopping = false;          // guarded by `lock`
    std::thread worker;             // started last, so it sees everything above built
};

} // namespace Mavowing::Engine
