// rooms-failover: how long a room's match stands still when the instance owning it dies.
//
//   rooms-failover [--kills N]
//
// Starts redis-server (loopback, a password) and three mavowing-rooms sharing their rooms through
// it, opens one room of two and starts its match; then N times (default 10) kills the instance
// owning the room with -9 and measures the time until another instance owns it and its match
// runs there again (the new owner's /metrics shows it flying), then starts the killed instance
// again. Before each kill the guest's match stream is opened through an instance that does not
// own the room (so it is relayed), and the time until that stream gets frames again is measured
// too: the relay ends it when the owner dies, and it reconnects every 100 ms through the
// surviving instances in turn, as a game behind a round-robin front would (only faster).
// Prints every time, the medians and the worst. Everything is on loopback and stopped at the end.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/RedisServer.h"
#include "server/RoomsClient.h"
#include "server/Tls.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace Mavowing;
namespace Redis = Rooms::Redis;

struct Instance {
    std::string id, log;
    uint16_t port = 0;
    pid_t pid = -1;
    std::vector<std::string> args, env;

    bool Start() {
        pid = Testing::SpawnLogged(args, env, log);
        return pid > 0;
    }
    void Kill(int signal) {
        if (pid <= 0) return;
        kill(pid, signal);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 20ms) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int kills = 10;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--kills") kills = std::clamp(std::atoi(argv[i + 1]), 1, 100);
    char pattern[] = "/tmp/rooms-failover-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    Rooms::Tls::Files tls;
    std::string error;
    if (!Rooms::Tls::EnsurePrivateCa((dir / "tls").string(), tls, &error)) {
        std::fprintf(stderr, "rooms-failover: %s\n", error.c_str());
        return 1;
    }
    Testing::RedisServer redis("failover");
    const std::string prefix = "f:";
    Instance instances[3];
    for (int i = 0; i < 3; ++i) {
        Instance& in = instances[i];
        in.id = "rooms-" + std::to_string(i + 1);
        in.port = static_cast<uint16_t>(Testing::FreePort());
        in.log = (dir / (in.id + ".log")).string();
        const std::string port = std::to_string(in.port);
        in.args = {MAVOWING_ROOMS_BINARY, "--listen", "127.0.0.1:" + port, "--data", (dir / in.id).string(), "--cert",
                   tls.certificate, "--key", tls.key, "--store", "redis", "--redisAddress", redis.Address(),
                   "--redisPrefix", prefix, "--instanceId", in.id, "--internalAddress", "localhost:" + port,
                   "--internalCa", tls.ca, "--passwordCost", "10", "--countdownMs", "500", "--matchLimit", "3600",
                   "--seatTimeout", "3600", "--roomExpiry", "3600"};
        in.env = {"MAVOWING_REDIS_PASSWORD=" + redis.password, "MAVOWING_INTERNAL_KEY=the instances' key for this run"};
        in.Start();
    }
    auto healthy = [&](const Instance& in) {
        return Testing::RoomsClient("localhost", in.port, tls.ca).Post("", "/healthz").body == "ok\n";
    };
    for (Instance& in : instances)
        if (!WaitFor([&] { return healthy(in); }, 20s, 100ms)) {
            std::fprintf(stderr, "rooms-failover: %s did not start (see %s)\n", in.id.c_str(), in.log.c_str());
            return 1;
        }

    Testing::RoomsClient c("localhost", instances[0].port, tls.ca);
    auto host = c.Ask(Testing::Newcomer("create", "방장"));
    if (!host.state) return std::fprintf(stderr, "rooms-failover: create: %s\n", host.error.c_str()), 1;
    auto guest = c.Ask(Testing::Newcomer("join", "손님", host.state->room));
    if (!guest.state) return std::fprintf(stderr, "rooms-failover: join: %s\n", guest.error.c_str()), 1;
    guest = c.Ask(Testing::ActionFrom(*guest.state, "ready"));
    host = c.Ask(Testing::ActionFrom(*host.state, "status"));
    auto started = c.Ask(Testing::ActionFrom(*host.state, "start"));
    if (!started.state) return std::fprintf(stderr, "rooms-failover: start: %s\n", started.error.c_str()), 1;
    const std::string room = host.state->room;
    guest = c.Ask(Testing::ActionFrom(*guest.state, "status")); // with the match's start key
    if (!guest.state) return std::fprintf(stderr, "rooms-failover: status: %s\n", guest.error.c_str()), 1;

    Redis::Connection r(redis.Where(prefix));
    auto owner = [&] {
        std::string why;
        auto reply = r.Command({"GET", r.Key("owner:" + room)}, why);
        return reply ? Redis::Text(reply.get()) : std::string();
    };
    auto flying = [&](const Instance& in) {
        const std::string m = Testing::RoomsClient("localhost", in.port, tls.ca).Post("", "/metrics").body;
        return m.find("mavowing_rooms{phase=\"flight\"} 1\n") != std::string::npos;
    };
    if (!WaitFor([&] { return !owner().empty() && flying(instances[owner().back() - '1']); }, 10s)) {
        std::fprintf(stderr, "rooms-failover: the match did not start\n");
        return 1;
    }

    // The guest's stream, through instance i; true once a frame came.
    auto openVia = [&](Testing::RoomsStream& s, const Instance& in) {
        return s.Open(Engine::NetEndpoint{"localhost", in.port}, Testing::ActionFrom(*guest.state, "status"), 1000) &&
               s.Next(1000);
    };

    std::vector<double> times, streamTimes;
    for (int k = 0; k < kills; ++k) {
        const std::string was = owner();
        Instance& dead = instances[was.back() - '1'];
        Instance& via = instances[was.back() == '1' ? 1 : 0];
        auto relayed = std::make_unique<Testing::RoomsStream>(Engine::TlsTrust{tls.ca});
        if (!openVia(*relayed, via)) {
            std::fprintf(stderr, "rooms-failover: kill %d: no frame on the stream relayed by %s\n", k + 1, via.id.c_str());
            return 1;
        }
        std::atomic<double> streamBack{-1};
        const auto t0 = Clock::now();
        // The relayed stream ends when the owner dies; then it comes back through the others.
        std::thread stream([&, t0] {
            while (relayed->Next(2000)) {
            }
            for (int attempt = 0; Clock::now() - t0 < 30s; ++attempt) {
                const Instance& in = instances[(attempt + 1) % 3];
                if (&in == &dead) continue;
                Testing::RoomsStream again{Engine::TlsTrust{tls.ca}};
                if (openVia(again, in)) {
                    streamBack = std::chrono::duration<double>(Clock::now() - t0).count();
                    return;
                }
                std::this_thread::sleep_for(100ms);
            }
        });
        dead.Kill(SIGKILL);
        std::string next;
        const bool back = WaitFor([&] {
            next = owner();
            return !next.empty() && next != was && flying(instances[next.back() - '1']);
        }, 30s);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        stream.join();
        relayed.reset();
        if (!back) {
            std::fprintf(stderr, "rooms-failover: kill %d: no instance took the room within 30 s\n", k + 1);
            return 1;
        }
        times.push_back(s);
        if (streamBack < 0) {
            std::fprintf(stderr, "rooms-failover: kill %d: the relayed stream did not come back within 30 s\n", k + 1);
            return 1;
        }
        streamTimes.push_back(streamBack);
        std::printf("kill %2d: %s -> %s, match running again after %.2f s; the stream relayed by %s had frames again "
                    "after %.2f s\n",
                    k + 1, was.c_str(), next.c_str(), s, via.id.c_str(), streamBack.load());
        std::fflush(stdout);
        dead.Start();
        if (!WaitFor([&] { return healthy(dead); }, 20s, 100ms)) return 1;
        std::this_thread::sleep_for(1500ms);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("kills %zu: p50 %.2f s, worst %.2f s\n", sorted.size(), sorted[sorted.size() / 2], sorted.back());
    std::sort(streamTimes.begin(), streamTimes.end());
    std::printf("relayed stream back: p50 %.2f s, worst %.2f s\n", streamTimes[streamTimes.size() / 2], streamTimes.back());
    for (Instance& in : instances) in.Kill(SIGTERM);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
