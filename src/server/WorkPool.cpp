/*
 * Runs submitted jobs on a fixed set of threads sharing one mutex-guarded queue. Submit appends
 * and wakes one thread, Run takes jobs oldest first, and Stop lets the queue drain before joining.
 */
#include "server/WorkPool.h"

#include <algorithm>

namespace Mavowing::Rooms {

WorkPool::WorkPool(int threadCount, int queueLimit) : limit(static_cast<std::size_t>(std::max(1, queueLimit))) {
    for (int i = 0; i < std::max(1, threadCount); ++i) threads.emplace_back([this] { Run(); });
}

WorkPool::~WorkPool() { Stop(); }

bool WorkPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        // Only waiting jobs count: with limit 2 and one thread busy, two more fit and the next is
        // refused.
        if (stopping || queue.size() >= limit) {
            refused += 1;
            return false;
        }
        queue.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
}

void WorkPool::Stop() {
    {
        std::lock_guard lock(mutex);
        if (stopping && threads.empty()) return;
        stopping = true;
    }
    wake.notify_all();
    // Joined with the mutex released, since workers need it to drain the queue.
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    threads.clear();
}

std::size_t WorkPool::Queued() const {
    std::lock_guard lock(mutex);
    return queue.size();
}

uint64_t WorkPool::Refused() const {
    std::lock_guard lock(mutex);
    return refused;
}

void WorkPool::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) return; // stopping, and nothing left to do
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        // Unlocked during the job so other threads can submit and take work meanwhile.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace Mavowing::Rooms
