// rooms-load: bot games against the real mavowing-rooms over loopback TLS, bounded in count and
// time and stopping by itself.
//
//   rooms-load [--rooms N] [--seconds S] [--match S] [--core C] [--bot-threads T]
//
// Starts the service pinned to core C (default 0) with its per-address limits raised, fills N
// rooms of eight (default 25), and lets every seat stream 20 moves a second while the service
// sends 30 frames a second. With --match S the rooms close after S seconds of flight and new ones
// open in their place for the whole run (rooms opening and closing all the while); otherwise they
// fly for the whole run. At the end every bot leaves and the service must hold no connection and
// no room. Prints the service's CPU and memory per room, tick time quantiles, bytes per frame and
// per second.

#include <atomic>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "server/RoomsClient.h" // tests/server: the blocking client the tests use too
#include "server/RoomsProcess.h"
#include "sim/RoomRecords.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace Mavowing;
using Clock = std::chrono::steady_clock;

namespace {

// Set when the service has died: every room gives up at once and the run ends with a message.
std::atomic<bool> serviceGone{false};

struct Totals {
    std::atomic<uint64_t> frames{0}, bytes{0}, moves{0}, opened{0}, failed{0}, closedNormally{0};
};

// One seat's stream: greeting, then a move every 50 ms while frames are read.
class Bot : public std::enable_shared_from_this<Bot> {
public:
    Bot(asio::io_context& io, ssl::context& tls, Totals& totals, std::string greeting, int seed)
        : ws(asio::make_strand(io), tls), timer(ws.get_executor()), totals(totals), greeting(std::move(greeting)),
          random(static_cast<unsigned>(seed)) {}

    void Start(const tcp::endpoint& at, uint16_t port) {
        auto self = shared_from_this();
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
        ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
        beast::get_lowest_layer(ws).async_connect(at, [self, port](beast::error_code ec) {
            if (ec) return self->Fail();
            self->ws.next_layer().async_handshake(ssl::stream_base::client, [self, port](beast::error_code ec) {
                if (ec) return self->Fail();
                beast::get_lowest_layer(self->ws).expires_never();
                self->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                self->ws.async_handshake("localhost:" + std::to_string(port), "/flight", [self](beast::error_code ec) {
                    if (ec) return self->Fail();
                    self->totals.opened++;
                    self->ws.text(true);
                    self->writing = true;
                    self->ws.async_write(asio::buffer(self->greeting), [self](beast::error_code ec, size_t) {
                        self->writing = false;
                        if (ec) return self->Fail();
                        self->Read();
                        self->Tick();
                    });
                });
            });
        });
    }

    // Ends the stream from this side (on the bot's strand).
    void Stop() {
        asio::post(ws.get_executor(), [self = shared_from_this()] {
            self->stopping = true;
            self->timer.cancel();
            if (self->ws.is_open() && !self->closing) {
                self->closing = true;
                self->ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
            }
        });
    }

    bool Done() const { return done.load(); }

private:
    void Fail() {
        totals.failed++;
        done = true;
    }

    void Read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) {
                if (self->ws.reason().code == websocket::close_code::normal) self->totals.closedNormally++;
                self->done = true;
                self->timer.cancel();
                return;
            }
            self->totals.frames++;
            self->totals.bytes += n;
            self->buffer.consume(n);
            self->Read();
        });
    }

    void Tick() {
        timer.expires_after(std::chrono::milliseconds(50));
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->stopping || self->done) return;
            if (!self->writing && !self->closing) {
                Flight::RoomMove m;
                m.n = ++self->n;
                std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
                m.x = axis(self->random);
                m.y = axis(self->random) * 0.3f;
                m.boost = self->n % 40 < 10;
                self->out = Flight::Write(m);
                self->writing = true;
                self->ws.async_write(asio::buffer(self->out), [self](beast::error_code ec, size_t) {
                    self->writing = false;
                    if (!ec) self->totals.moves++;
                });
            }
            self->Tick();
        });
    }

    websocket::stream<ssl::stream<beast::tcp_stream>> ws;
    asio::steady_timer timer;
    beast::flat_buffer buffer;
    Totals& totals;
    std::string greeting, out;
    std::mt19937 random;
    int n = 0;
    bool writing = false, stopping = false, closing = false;
    std::atomic<bool> done{false};
};

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        std::getline(in, key);
    }
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using Http = Testing::RoomsClient;

double Metric(const std::string& text, const std::string& name) {
    auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + name.size() + 2);
}

// One room's life: made, filled, started, flown for `flight` seconds (or until the match ends),
// then left by everyone.
// The first few refusals and failures, so a run that cannot fill its rooms says why.
std::optional<Flight::RoomData> Ask(Http& http, const Flight::RoomAction& a) {
    static std::atomic<int> told{0};
    auto answer = http.Post(Flight::Write(a));
    auto reply = Flight::ReadRoomReply(answer.body);
    if (!reply.state && told++ < 5)
        std::fprintf(stderr, "rooms-load: %s refused: status %d %s %s\n", a.op.c_str(), answer.status,
                     answer.detail.c_str(), reply.error.c_str());
    return reply.state;
}

bool RoomLife(Http& http, asio::io_context& io, ssl::context& tls, Totals& totals, int port, int seed,
              Clock::time_point until) {
    Flight::RoomAction a;
    a.op = "create";
    a.name = "봇0";
    a.flag = "kr";
    a.password = "pw";
    a.seq = 1;
    std::vector<Flight::RoomData> seats;
    auto host = Ask(http, a);
    if (!host || serviceGone) return false;
    seats.push_back(*host);
    a.op = "join";
    a.room = host->room;
    for (int i = 1; i < 8; ++i) {
        a.name = "봇" + std::to_string(i);
        auto s = Ask(http, a);
        if (!s) return false;
        seats.push_back(*s);
        Flight::RoomAction r;
        r.op = "ready";
        r.room = s->room;
        r.token = s->token;
        r.ready = true;
        if (!Ask(http, r)) return false;
        // The seats already in poll as their games would, so none is let go while the room fills.
        for (const auto& seat : seats) {
            Flight::RoomAction poll;
            poll.op = "status";
            poll.room = seat.room;
            poll.token = seat.token;
            http.Post(Flight::Write(poll));
        }
    }
    Flight::RoomAction start;
    start.op = "start";
    start.room = host->room;
    start.token = host->token;
    auto started = Ask(http, start);
    if (!started) return false;
    Flight::RoomAction status = start;
    status.op = "status";
    for (int i = 0; i < 100 && !serviceGone; ++i) {
        auto s = Ask(http, status);
        if (!s) return false;
        if (s->phase == "flight") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::shared_ptr<Bot>> bots;
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port));
    for (int i = 0; i < 8; ++i) {
        Flight::RoomAction g;
        g.op = "status";
        g.room = host->room;
        g.token = seats[i].token;
        g.round = started->round;
        g.startKey = started->startKey;
        g.attempt = 1;
        bots.push_back(std::make_shared<Bot>(io, tls, totals, Flight::Write(g), seed * 8 + i));
        bots.back()->Start(at, static_cast<uint16_t>(port));
    }
    // Poll as the games do while flying (every 1.2 s), until the time is up.
    while (Clock::now() < until && !serviceGone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        for (auto& s : seats) {
            Flight::RoomAction st;
            st.op = "status";
            st.room = s.room;
            st.token = s.token;
            http.Post(Flight::Write(st));
            if (Clock::now() >= until) break;
        }
    }
    for (auto& b : bots) b->Stop();
    for (int i = 0; i < 100; ++i) {
        bool all = true;
        for (auto& b : bots) all = all && b->Done();
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& s : seats) {
        Flight::RoomAction leave;
        leave.op = "leave";
        leave.room = s.room;
        leave.token = s.token;
        http.Post(Flight::Write(leave));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rooms = 25, seconds = 30, match = 0, core = 0, botThreads = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (flag == "--rooms") rooms = std::clamp(v, 1, 250);
        else if (flag == "--seconds") seconds = std::clamp(v, 5, 900);
        else if (flag == "--match") match = std::clamp(v, 5, 900);
        else if (flag == "--core") core = std::max(0, v);
        else if (flag == "--bot-threads") botThreads = std::clamp(v, 1, 16);
        else {
            std::fprintf(stderr, "usage: rooms-load [--rooms N] [--seconds S] [--match S] [--core C] [--bot-threads T]\n");
            return 2;
        }
    }
    // The bots keep off the service's core.
    cpu_set_t others;
    CPU_ZERO(&others);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cores; ++c)
        if (c != core) CPU_SET(static_cast<int>(c), &others);
    sched_setaffinity(0, sizeof others, &others);

    const std::string data = (std::filesystem::temp_directory_path() / ("rooms-load-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(data);
    Testing::RoomsProcess service(MAVOWING_ROOMS_BINARY,
                                  {"--listen", "127.0.0.1:0", "--data", data, "--passwordCost", "10", "--countdownMs",
                                   "500", "--requestsPerSecond", "1000000", "--requestBurst", "1000000",
                                   "--maxConnectionsPerAddress", "100000", "--maxConnections", "100000",
                                   "--maxRoomShare", "1", "--ioThreads", "1"},
                                  core);
    if (service.port <= 0) {
        std::string how = "still running";
        for (int i = 0; i < 20 && !service.Ended(how); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fprintf(stderr, "rooms-load: the service did not start (%s). Its last log lines:\n%s", how.c_str(),
                     service.LastLines().c_str());
        return 1;
    }
    const int pid = service.pid;
    std::printf("service pid %d on core %d, port %d; %d rooms of 8 for %d s%s\n", service.pid, core, service.port, rooms,
                seconds, match ? (" (rooms close after " + std::to_string(match) + " s and reopen)").c_str() : "");

    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(service.ca);
    tls.set_verify_mode(ssl::verify_peer);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> pool;
    for (int i = 0; i < botThreads; ++i) pool.emplace_back([&io] { io.run(); });

    Totals totals;
    Http http("localhost", static_cast<uint16_t>(service.port), service.ca);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    std::atomic<int> lives{0}, broken{0};
    std::vector<std::thread> slots;
    for (int r = 0; r < rooms; ++r) {
        slots.emplace_back([&, r] {
            Http own("localhost", static_cast<uint16_t>(service.port), service.ca);
            // The rooms open over the first seconds, not all in the same instant.
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * r));
            int seed = r;
            // No new room in the last seconds: it would only fill and leave again.
            while (Clock::now() + std::chrono::seconds(5) < end && !serviceGone) {
                auto until = match ? std::min(end, Clock::now() + std::chrono::seconds(match)) : end;
                if (RoomLife(own, io, tls, totals, service.port, seed, until)) lives++;
                else {
                    broken++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                seed += rooms;
            }
        });
    }

    // Sample the service while it runs.
    long firstMinuteRss = 0, peakRss = 0;
    double cpuAtWarm = 0, warmAt = 0;
    uint64_t framesAtWarm = 0, bytesAtWarm = 0;
    std::string warmMetrics;
    const int warm = std::min(10, seconds / 3);
    std::string how;
    for (int t = 1; Clock::now() < end; ++t) {
        std::this_thread::sleep_until(begin + std::chrono::seconds(t));
        if (service.Ended(how)) {
            serviceGone = true;
            break;
        }
        long rss = RssKiB(service.pid);
        peakRss = std::max(peakRss, rss);
        if (t == std::min(60, seconds - 1)) firstMinuteRss = rss;
        if (t == warm) {
            cpuAtWarm = CpuSeconds(service.pid);
            warmAt = std::chrono::duration<double>(Clock::now() - begin).count();
            warmMetrics = http.Post("", "/metrics").body;
            framesAtWarm = static_cast<uint64_t>(Metric(warmMetrics, "mavowing_frames_sent_total"));
            bytesAtWarm = static_cast<uint64_t>(Metric(warmMetrics, "mavowing_frame_bytes_total"));
        }
    }
    if (serviceGone) {
        const double after = std::chrono::duration<double>(Clock::now() - begin).count();
        std::fprintf(stderr,
                     "rooms-load: the service (pid %d) died %.0f s into the run: %s. Its last log lines:\n%s"
                     "rooms-load: no figures from this run\n",
                     pid, after, how.c_str(), service.LastLines().c_str());
        for (auto& s : slots) s.join();
        work.reset();
        io.stop();
        for (auto& t : pool) t.join();
        std::filesystem::remove_all(data);
        return 1;
    }
    const std::string metrics = http.Post("", "/metrics").body;
    const double cpu = CpuSeconds(service.pid) - cpuAtWarm;
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count() - warmAt;
    const long rssEnd = RssKiB(service.pid);
    for (auto& s : slots) s.join();
    // Everything the bots opened must be gone: wait for the last close handshakes (at most the
    // service's idle time-out) and say how long they took.
    const auto closing = Clock::now();
    std::string after;
    int leftRooms = -1, leftConnections = -1;
    while (Clock::now() - closing < std::chrono::seconds(40)) {
        auto answer = http.Post("", "/metrics");
        if (answer.status == 200) {
            after = answer.body;
            leftRooms = 0;
            for (const char* phase : {"lobby", "countdown", "flight", "result"})
                leftRooms += static_cast<int>(Metric(after, std::string("mavowing_rooms{phase=\"") + phase + "\"}"));
            leftConnections = static_cast<int>(Metric(after, "mavowing_connections"));
            if (leftRooms == 0 && leftConnections == 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double settled = std::chrono::duration<double>(Clock::now() - closing).count();
    work.reset();
    io.stop();
    for (auto& t : pool) t.join();

    const double frames = Metric(metrics, "mavowing_frames_sent_total") - static_cast<double>(framesAtWarm);
    const double bytes = Metric(metrics, "mavowing_frame_bytes_total") - static_cast<double>(bytesAtWarm);
    auto quantile = [&](const char* q) {
        return Metric(metrics, std::string("mavowing_tick_seconds{quantile=\"") + q + "\"}") * 1000.0;
    };

    std::printf("room lives %d (failed %d); streams opened %llu, failed %llu\n", lives.load(), broken.load(),
                static_cast<unsigned long long>(totals.opened.load()), static_cast<unsigned long long>(totals.failed.load()));
    std::printf("tick time ms: p50 %.3f  p90 %.3f  p99 %.3f (last 2048 ticks)\n", quantile("0.5"), quantile("0.9"),
                quantile("0.99"));
    std::printf("service CPU: %.1f %% of one core; %.3f %% per room\n", 100.0 * cpu / wall, 100.0 * cpu / wall / rooms);
    std::printf("service memory: first minute %ld KiB, end %ld KiB (%+.1f %%), peak %ld KiB; %.0f KiB per room at peak\n",
                firstMinuteRss, rssEnd, firstMinuteRss ? 100.0 * (rssEnd - firstMinuteRss) / firstMinuteRss : 0.0,
                peakRss, static_cast<double>(peakRss) / rooms);
    std::printf("frames: %.0f per second, %.0f bytes per frame, %.0f KiB per second; moves sent %llu\n", frames / wall,
                frames > 0 ? bytes / frames : 0.0, bytes / wall / 1024.0, static_cast<unsigned long long>(totals.moves.load()));
    std::printf("after the run: %d rooms and %d connections left in the service (%.1f s after the last bot left)\n",
                leftRooms, leftConnections, settled);

    service.Kill(SIGTERM);
    std::filesystem::remove_all(data);
    return leftRooms == 0 && leftConnections == 0 ? 0 : 1;
}
