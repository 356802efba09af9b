/*
 * Turns an event into one line of JSON and gives it to the installed sink or, without one, to
 * standard error. Formatting uses locals and runs outside the lock; the mutex covers the sink
 * pointer and the write, so lines from several threads do not interleave.
 */
#include "server/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

namespace Mavowing::Rooms::Log {

namespace {
std::mutex mutex;
void (*current)(const std::string&) = nullptr;
std::atomic<bool> quiet{false};
} // namespace

void SetSink(void (*sink)(const std::string& line)) {
    std::lock_guard lock(mutex);
    current = sink;
}

void Quiet(bool q) { quiet = q; }

void Event(const char* name, const Fields& fields, bool warning) {
    if (quiet) return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    // The ordered type keeps insertion order, so time, level and event lead each line. A field
    // with one of those names would replace its value.
    nlohmann::ordered_json j;
    j["time"] = stamp;
    j["level"] = warning ? "warning" : "info";
    j["event"] = name;
    for (const auto& [k, v] : fields) j[k] = v;
    // Replace rather than throw on text that is not UTF-8.
    std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Held while the sink runs, so a sink must not call Event or SetSink: the mutex is not
    // recursive.
    std::lock_guard lock(mutex);
    if (current) current(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace Mavowing::Rooms::Log
