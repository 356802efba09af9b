/*
 * Post puts work into the ring and wakes the worker, which pops one task at a time and runs it
 * with the lock released.
 */
#include "engine/platform/TaskPoster.h"

namespace Mavowing::Engine {

WorkerTaskPoster::WorkerTaskPoster() : worker([this] { Run(); }) {}

// Stopping is set under the lock so the worker cannot miss it between its test and its sleep.
WorkerTaskPoster::~WorkerTaskPoster() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_one();
    worker.join();
}

bool WorkerTaskPoster::Post(Task task, void* context, std::uintptr_t argument) {
    if (task == nullptr) return false;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping || !ring.Push({task, context, argument})) return false;
    }
    wake.notify_one();
    return true;
}

void WorkerTaskPoster::Drain() {
    std::unique_lock<std::mutex> hold(lock);
    idle.wait(hold, [this] { return ring.Size() == 0 && !running; });
}

void WorkerTaskPoster::Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return stopping || ring.Size() > 0; });
        PostedTask t;
        while (ring.Pop(t)) {
            // Tells Drain that a popped task is still running though the ring may be empty.
            running = true;
            // A task may call Post itself without deadlock.
            hold.unlock();
            t.task(t.context, t.argument);
            hold.lock();
            running = false;
        }
        idle.notify_all();
        if (stopping) return;
    }
}

} // namespace Mavowing::Engine
