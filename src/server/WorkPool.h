#pragma once
// A few threads for slow work that must not run on the network threads (the password hashes of
// create and join), with a bounded queue: when it is full a job is refused at once, so a flood of
// joins is answered "busy" rather than queued for longer than a game waits.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Mavowing::Rooms {

class WorkPool {
public:
    WorkPool(int threads, int queueLimit);
    ~WorkPool(); // Stop()
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues a job; false (and the job is dropped) when the queue is full or the pool stopped.
    bool Submit(std::function<void()> job);
    // Takes no more jobs, runs those already queued and joins the threads.
    void Stop();

    std::size_t Queued() const;
    uint64_t Refused() const;

private:
    void Run();

    const std::size_t limit;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    uint64_t refused = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

} // namespace Mavowing::Rooms
