// What one address's flood of silent connections costs everyone else: a bystander on another
// address opens a TLS connection and asks for /healthz, with the server quiet and while
// 127.0.0.2 keeps hundreds of connections open that never start TLS (each one the server
// drops is opened again at once). The time per iteration is the bystander's whole wait. Also
// the memory one such silent connection holds in the server.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/log/Log.h"
#include "engine/net/NetServer.h"
#include "engine/net/RawPeer.h"
#include "server/Tls.h"

using namespace Mavowing;
using namespace std::chrono_literals;

namespace {

// The service's own settings where they matter here, with a smaller cap on connections in all
// so that the flood fills it.
Engine::NetServerConfig ServiceLike() {
    static Rooms::Tls::Files files = [] {
        Rooms::Tls::Files f;
        const auto dir = std::filesystem::temp_directory_path() / ("mavowing-bystander-" + std::to_string(::getpid()));
        std::string error;
        if (!Rooms::Tls::EnsurePrivateCa(dir.string(), f, &error)) std::fprintf(stderr, "certificates: %s\n", error.c_str());
        return f;
    }();
    Engine::NetServerConfig config;
    config.certificateFile = files.certificate;
    config.privateKeyFile = files.key;
    config.threads = 2;
    config.maxConnections = 256;
    config.maxConnectionsPerAddress = 32;
    config.handshakeTimeout = 2s;
    return config;
}

struct Server {
    explicit Server(const Engine::NetServerConfig& config) {
        Engine::Log::SetSink([](Engine::Log::Level, const char*) {});
        server.OnHttp("/healthz", [](const Engine::NetRequest&, Engine::NetReply reply) { reply.Send(200, "ok\n", "text/plain"); });
        std::string error;
        if (!server.Start(config, &error)) std::fprintf(stderr, "server: %s\n", error.c_str());
    }
    Engine::NetServer server;
};

// Connections from 127.0.0.2 that never send a byte, kept at count: one the server closes is
// opened again.
class Flood {
public:
    Flood(uint16_t port, int count) : port(port), sockets(count, -1) {
        for (int& fd : sockets) fd = Open();
        worker = std::thread([this] {
            while (!stop) {
                for (int& fd : sockets) {
                    pollfd p{fd, POLLIN, 0};
                    if (fd < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))) {
                        if (fd >= 0) ::close(fd);
                        fd = Open();
                        ++reopened;
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        std::this_thread::sleep_for(300ms); // let the server take what it takes
    }
    ~Flood() {
        stop = true;
        worker.join();
        for (int fd : sockets)
            if (fd >= 0) ::close(fd);
    }
    std::atomic<long> reopened{0};

private:
    int Open() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    uint16_t port;
    std::vector<int> sockets;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// One bystander request on a new connection; false when it was not answered.
bool Bystander(uint16_t port) {
    Testing::RawPeer peer(port, 30s);
    if (!peer.Ok() || !peer.Send("GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")) return false;
    return peer.ReadHead().rfind("HTTP/1.1 200", 0) == 0;
}

void Measure(benchmark::State& state, int flooders) {
    Server s(ServiceLike());
    const uint16_t port = s.server.Port();
    std::unique_ptr<Flood> flood;
    if (flooders > 0) flood = std::make_unique<Flood>(port, flooders);
    long failed = 0;
    for (auto _ : state)
        if (!Bystander(port)) ++failed;
    state.counters["unanswered"] = static_cast<double>(failed);
    if (flood) state.counters["flood_reopened"] = static_cast<double>(flood->reopened.load());
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

static void BM_BystanderQuiet(benchmark::State& state) { Measure(state, 0); }
BENCHMARK(BM_BystanderQuiet)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_BystanderUnderFlood(benchmark::State& state) { Measure(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_BystanderUnderFlood)->Arg(400)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The server's resident memory per silent connection, every cap lifted so that all are taken.
static void BM_SilentConnectionMemory(benchmark::State& state) {
    Engine::NetServerConfig config = ServiceLike();
    config.maxConnections = 0;
    config.maxConnectionsPerAddress = 0;
    config.handshakeTimeout = 60s;
    Server s(config);
    const int count = static_cast<int>(state.range(0));
    double perConnection = 0;
    for (auto _ : state) {
        Bystander(s.server.Port()); // the server's first connection costs are paid before measuring
        const long before = ResidentBytes();
        {
            Flood flood(s.server.Port(), count);
            std::this_thread::sleep_for(500ms);
            perConnection = static_cast<double>(ResidentBytes() - before) / count;
        }
    }
    state.counters["bytes_per_connection"] = perConnection;
}
BENCHMARK(BM_SilentConnectionMemory)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
