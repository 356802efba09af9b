#pragma once
// mavowing-rooms put together: the network endpoints (/api, /flight, the invite page, /healthz,
// /metrics), the per-address limits, the tick thread that steps every match 30 times a second,
// the room store and the TLS set-up.

#include <array>
#include <atomic>
#include <ostream>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "server/Config.h"

namespace Mavowing::Rooms {

// Tick times counted in fixed buckets since the start (a Prometheus histogram), so that a reader
// of /metrics can take the quantiles of any stretch from two readings: 0.1 ms wide up to 10 ms,
// then wider up to 100 ms.
class TickHistogram {
public:
    static constexpr int Fine = 100; // buckets of 0.1 ms
    static constexpr std::array<double, 9> Coarse{12, 15, 20, 25, 30, 40, 50, 75, 100}; // ms
    static constexpr int Count = Fine + static_cast<int>(Coarse.size()) + 1;           // + the rest

    void Add(double micros);
    // The bucket lines of name (cumulative, with their sum and count).
    void Write(std::ostream& out, const char* name) const;
    static double UpperMs(int bucket); // infinity for the last

private:
    std::array<uint64_t, Count> counts{};
    double sumMicros = 0;
    uint64_t total = 0;
};

class Service {
public:
    explicit Service(Config config);
    ~Service(); // Stop()
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Opens the store, brings back its rooms, sets up TLS and starts listening and ticking.
    bool Start(std::string* error);
    // Closes every stream with "going away", writes every match's snapshot and stops.
    void Stop();

    uint16_t Port() const;
    // The private CA the games must trust, when the service made its own certificate; else "".
    const std::string& CaFile() const;
    // The Prometheus text of /metrics.
    std::string Metrics() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Mavowing::Rooms
