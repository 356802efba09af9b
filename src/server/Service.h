#pragma once
// mavowing-rooms put together: the network endpoints (/api, /flight, the invite page, /healthz,
// /metrics), the per-address limits, the tick thread that steps every match 30 times a second,
// the room store and the TLS set-up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "server/Config.h"

namespace Mavowing::Rooms {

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
