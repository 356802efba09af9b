// A bystander's /healthz while other addresses make the service hash passwords: eight addresses
// (127.0.0.2 to 127.0.0.9) each send, at the per-address request rate, either joins with a wrong
// password or creates followed by a leave. Each iteration is one bystander request on a fresh TLS
// connection, timed from connect to the last byte; the counters give its quantiles.
//
//   bench_rooms_hashing [--benchmark_filter=...]
//
// Load 0 is the quiet service, 1 the wrong passwords, 2 the creates.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "server/Config.h"
#include "server/Log.h"
#include "server/Service.h"
#include "sim/RoomRecords.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace Mavowing;
using Clock = std::chrono::steady_clock;

namespace {

// One HTTPS request from the local address `from` on a connection of its own. Returns the body
// ("" on failure).
std::string Request(ssl::context& tls, const std::string& from, uint16_t port, const std::string& target,
                    const std::string& body) {
    try {
        asio::io_context io;
        beast::ssl_stream<beast::tcp_stream> stream(io, tls);
        SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
        stream.set_verify_callback(ssl::host_name_verification("localhost"));
        auto& socket = beast::get_lowest_layer(stream).socket();
        // Opened and bound by hand because the source address has to be fixed before connecting;
        // it is what makes each loader a separate address to the service. Port 0 lets the system
        // pick a free local port.
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        stream.handshake(ssl::stream_base::client);
        // An empty body makes the request a GET, as for /healthz, and any other a POST, as for
        // /api. 11 means HTTP/1.1.
        http::request<http::string_body> req{body.empty() ? http::verb::get : http::verb::post, target, 11};
        req.set(http::field::host, "localhost:" + std::to_string(port));
        req.set(http::field::content_type, "application/json");
        req.body() = body;
        // Sets Content-Length from the body, so it has to come after the body is assigned.
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        // An error while closing TLS goes into ec and is dropped, so it can't turn a response
        // already read into a failure.
        beast::error_code ec;
        stream.shutdown(ec);
        return res.body();
    } catch (const std::exception&) {
        return "";
    }
}

// The service run inside the benchmark's own process, with one password-protected room for the
// wrong joins to aim at. The TLS context is set up here, before the loader threads that share it
// start.
struct Running {
    std::string dir;
    std::unique_ptr<Rooms::Service> service;
    ssl::context tls{ssl::context::tls_client};
    std::string room;

    Running() {
        Rooms::Log::Quiet(true);
        dir = (std::filesystem::temp_directory_path() / ("rooms-hashing-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir);
        Rooms::Config c;
        // Port 0 takes whichever port is free; callers ask Port() for it after Start.
        c.listen = "127.0.0.1:0";
        c.dataDir = dir; // every other setting as shipped: scrypt at cost 14, two network threads
        service = std::make_unique<Rooms::Service>(c);
        std::string error;
        if (!service->Start(&error)) throw std::runtime_error(error);
        tls.load_verify_file(service->CaFile());
        tls.set_verify_mode(ssl::verify_peer);
        Flight::RoomAction a;
        a.op = "create";
        a.name = "방장";
        a.flag = "kr";
        a.password = "비밀번호";
        a.seq = 1;
        auto made = Flight::ReadRoomReply(Request(tls, "127.0.0.1", service->Port(), "/api", Flight::Write(a)));
        if (!made.state) throw std::runtime_error("no room: " + made.error);
        room = made.state->room;
    }
    ~Running() {
        // The service goes first, so its data directory is not removed while it still runs.
        service.reset();
        std::filesystem::remove_all(dir);
    }
};

// Starts the loaders, times the bystander on this thread, then joins the loaders before reading
// the totals. They hold references to this function's locals, so they must end before it returns.
void HealthzUnderHashing(benchmark::State& state) {
    const int load = static_cast<int>(state.range(0));
    Running r;
    const uint16_t port = r.service->Port();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::vector<std::thread> loaders;
    for (int i = 0; load > 0 && i < 8; ++i) {
        loaders.emplace_back([&, i] {
            const std::string from = "127.0.0." + std::to_string(2 + i);
            Flight::RoomAction a;
            a.name = "손님" + std::to_string(i);
            a.flag = "kr";
            a.seq = 1;
            auto next = Clock::now();
            while (!stop) {
                if (load == 1) {
                    a.op = "join";
                    a.room = r.room;
                    a.password = "틀린" + std::to_string(sent.load());
                    Request(r.tls, from, port, "/api", Flight::Write(a));
                } else {
                    a.op = "create";
                    a.room.clear();
                    a.password = "비밀";
                    auto made = Flight::ReadRoomReply(Request(r.tls, from, port, "/api", Flight::Write(a)));
                    // Leaving needs the token from the create's reply, so a failed create sends no
                    // leave. The pair adds one to sent.
                    if (made.state) {
                        Flight::RoomAction leave;
                        leave.op = "leave";
                        leave.room = made.state->room;
                        leave.token = made.state->token;
                        Request(r.tls, from, port, "/api", Flight::Write(leave));
                    }
                }
                sent++;
                // The per-address rate the service allows (20 a second), no faster.
                next += std::chrono::milliseconds(50);
                // A round of 30 ms sleeps the other 20. One of 70 ms sleeps not at all, and the
                // next round makes up the 20 ms.
                std::this_thread::sleep_until(std::max(next, Clock::now()));
                // More than a second behind, the schedule restarts from now, so a long stall is
                // not followed by a burst of overdue rounds.
                if (Clock::now() > next + std::chrono::seconds(1)) next = Clock::now();
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(load ? 1500 : 100)); // the load settles in
    std::vector<double> ms;
    int failed = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const std::string body = Request(r.tls, "127.0.0.1", port, "/healthz", "");
        const double took = std::chrono::duration<double>(Clock::now() - begin).count();
        // Only the request counts as the iteration's time; the 20 ms pause below stays out of it.
        state.SetIterationTime(took);
        // A degraded answer still counts as answered. A failed request's time goes into the
        // quantiles too.
        if (body.rfind("ok", 0) != 0 && body.rfind("degraded", 0) != 0) failed++;
        ms.push_back(took * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (auto& t : loaders) t.join();
    std::sort(ms.begin(), ms.end());
    // Needs ms sorted. With 150 samples, 0.5 picks index 75 and 0.99 picks 148 (148.5 cut down);
    // the min keeps an f of 1 inside the array.
    auto q = [&](double f) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(f * ms.size()))]; };
    state.counters["p50_ms"] = q(0.5);
    state.counters["p99_ms"] = q(0.99);
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["failed"] = failed;
    state.counters["load_requests"] = static_cast<double>(sent.load());
}

} // namespace

// The fixed count gives each load the same 150 samples, so their quantiles compare like with like.
// UseManualTime makes the library take the time set in the loop.
BENCHMARK(HealthzUnderHashing)->Arg(0)->Arg(1)->Arg(2)->Iterations(150)->UseManualTime()->Unit(benchmark::kMillisecond);
