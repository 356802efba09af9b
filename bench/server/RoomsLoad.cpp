// rooms-load: bot games against mavowing-rooms over TLS, bounded in count and time and stopping by
// itself. Run with --help for every flag.
//
// By default it starts the service itself, pinned to one core (--core), with its per-address
// limits raised; with --connect it drives services already running (several addresses at once:
// the rooms are spread over them in turn). It fills the rooms with eight bots each; every seat
// streams 20 moves a second while the service sends 30 frames a second. Figures are taken over
// --seconds once every room is in flight: frames owed (one per seat with an open stream per tick,
// as the service counts them) and delivered (read by the bots), the tick's quantiles and maximum
// over that stretch (from the services' tick histograms, every service's ticks together),
// the service's CPU share, resident memory per room (under load less idle), bytes a second. With
// --ramp FROM:TO:STEP it runs one such load per step, on a fresh service each time, prints one
// line a step and at the end the largest load that kept the goal.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Set when a service has died: every room gives up at once and the run ends with a message.
std::atomic<bool> serviceGone{false};
// Set when the measured stretch is over: every room leaves.
std::atomic<bool> stopAll{false};
// Set by SIGINT or SIGTERM: the load ends as if its service had died, and the services this tool
// started are stopped on the way out.
volatile std::sig_atomic_t interrupted = 0;
void Interrupt(int) { interrupted = 1; }

struct Totals {
    std::atomic<uint64_t> frames{0}, bytes{0}, moves{0}, opened{0}, failed{0}, closedNormally{0};
    std::atomic<uint64_t> httpConnected{0}, httpResumed{0}, httpReused{0}; // the seats' HTTP clients, whole load
};

// One seat's stream: greeting, then a move every 50 ms while frames are read.
class Bot : public std::enable_shared_from_this<Bot> {
public:
    Bot(asio::io_context& io, ssl::context& tls, Totals& totals, std::string host, std::string greeting, int seed)
        : ws(asio::make_strand(io), tls), timer(ws.get_executor()), totals(totals), host(std::move(host)),
          greeting(std::move(greeting)), random(static_cast<unsigned>(seed)) {}

    void Start(const tcp::endpoint& at, uint16_t port) {
        auto self = shared_from_this();
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str());
        ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
        beast::get_lowest_layer(ws).async_connect(at, [self, port](beast::error_code ec) {
            if (ec) return self->Fail();
            self->ws.next_layer().async_handshake(ssl::stream_base::client, [self, port](beast::error_code ec) {
                if (ec) return self->Fail();
                beast::get_lowest_layer(self->ws).expires_never();
                self->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                self->ws.async_handshake(self->host + ":" + std::to_string(port), "/flight", [self](beast::error_code ec) {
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
        // Stop is called from the room's thread, while the flags, timer and stream belong to the
        // strand, hence the post.
        asio::post(ws.get_executor(), [self = shared_from_this()] {
            self->stopping = true;
            self->timer.cancel();
            // A second Stop must not start a second close. The bot does not count as done here:
            // the pending read in Read ends with an error once the stream has closed, and that
            // sets `done`.
            if (self->ws.is_open() && !self->closing) {
                self->closing = true;
                self->ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
            }
        });
    }

    // The room's thread polls this from outside the strand, which is why `done` is atomic and the
    // other flags are not.
    bool Done() const { return done.load(); }

private:
    // Reached only on the way up to the sent greeting. Setting `done` lets RoomLife stop waiting
    // for a stream that never opened.
    void Fail() {
        totals.failed++;
        done = true;
    }

    void Read() {
        // Each completed read is one whole websocket message, so `frames` counts messages. The
        // handler starts the next read itself, and an error is the only way out of the loop.
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) {
                if (self->ws.reason().code == websocket::close_code::normal) self->totals.closedNormally++;
                self->done = true;
                // Cancelling the wait makes the timer's handler run and return, which drops its
                // hold on the bot.
                self->timer.cancel();
                return;
            }
            self->totals.frames++;
            self->totals.bytes += n;
            // The buffer appends, so without this the next message would land behind the old one
            // and the buffer would grow for the whole run.
            self->buffer.consume(n);
            self->Read();
        });
    }

    void Tick() {
        timer.expires_after(std::chrono::milliseconds(50));
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            // The flags are tested besides the error because a cancel has no effect on a handler
            // that is already queued; that one arrives without an error.
            if (ec || self->stopping || self->done) return;
            // If the last write is still under way this beat is skipped, not queued. `n` stays as
            // it is then, so the numbers of the moves have no gaps.
            if (!self->writing && !self->closing) {
                Flight::RoomMove m;
                m.n = ++self->n;
                std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
                m.x = axis(self->random);
                m.y = axis(self->random) * 0.3f;
                // Boosts for 10 moves in every 40, about half a second in two: moves 40 to 49
                // boost, 50 to 79 do not.
                m.boost = self->n % 40 < 10;
                // The text lives in a member because async_write does not copy it. It must stay
                // unchanged until the write completes, which the `writing` flag ensures.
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
    std::string host, greeting, out;
    std::mt19937 random;
    int n = 0;
    bool writing = false, stopping = false, closing = false;
    std::atomic<bool> done{false};
};

// Reads the resident memory from the process's status file, which gives it in KiB. Returns 0 if
// the file cannot be opened, as when the process is gone, or has no such line.
long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        // Drops the rest of the line, so only the first word of each line is compared with the
        // key.
        std::getline(in, key);
    }
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one. Two characters further on is field 3: in "812 (a b) S 1" the
    // first word read is "S".
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    // The two fields are user and system time in clock ticks. At 100 ticks a second, 250 and 50
    // make 3 seconds.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using Http = Testing::RoomsClient;

// Finds a metric by its full name, labels included. The newline before and the space after keep
// out comment lines and longer names that start alike. The +2 steps over these two characters to
// the number. Returns -1 if the metric is absent.
double Metric(const std::string& text, const std::string& name) {
    auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + name.size() + 2);
}

// One room's life: made, filled, started, flown for `flight` seconds (or until the match ends),
// then left by everyone.
// The first few refusals and failures, so a run that cannot fill its rooms says why.
std::optional<Flight::RoomData> Ask(Http& http, const Flight::RoomAction& a) {
    // Shared by all room threads, and raised only on a refusal, since the test of the reply comes
    // first. Values 0 to 4 print, so at most five messages appear.
    static std::atomic<int> told{0};
    auto answer = http.Post(Flight::Write(a));
    auto reply = Flight::ReadRoomReply(answer.body);
    if (!reply.state && told++ < 5)
        std::fprintf(stderr, "rooms-load: %s refused: status %d %s %s\n", a.op.c_str(), answer.status,
                     answer.detail.c_str(), reply.error.c_str());
    return reply.state;
}

// Where one service is reached.
struct Target {
    std::string host;
    uint16_t port = 0;
    tcp::endpoint at;          // the host resolved
    std::string ca;            // its CA file
    std::unique_ptr<ssl::context> tls;
    std::unique_ptr<Testing::RoomsProcess> process; // when this tool started it
    int core = -1;
};

// One seat's request of `op` ("status", "leave") as its game would send it; the answer is not read.
void SeatSends(Http& http, const Flight::RoomData& seat, const char* op) {
    Flight::RoomAction a;
    a.op = op;
    a.room = seat.room;
    a.token = seat.token;
    http.Post(Flight::Write(a));
}

// Each seat asks through its own client, as each player's game does: its own kept connection.
using SeatClients = std::vector<std::unique_ptr<Http>>;

bool RoomLife(SeatClients& http, asio::io_context& io, Target& target, Totals& totals, int seed, Clock::time_point until) {
    Flight::RoomAction a;
    a.op = "create";
    a.name = "봇0";
    a.flag = "kr";
    a.password = "pw";
    a.seq = 1;
    std::vector<Flight::RoomData> seats;
    auto host = Ask(*http[0], a);
    if (!host || serviceGone) return false;
    seats.push_back(*host);
    a.op = "join";
    a.room = host->room;
    for (int i = 1; i < 8 && !stopAll; ++i) {
        a.name = "봇" + std::to_string(i);
        auto s = Ask(*http[i], a);
        if (!s) return false;
        seats.push_back(*s);
        Flight::RoomAction r;
        r.op = "ready";
        r.room = s->room;
        r.token = s->token;
        r.ready = true;
        if (!Ask(*http[i], r)) return false;
        // The seats already in poll as their games would, so none is let go while the room fills.
        for (std::size_t j = 0; j < seats.size(); ++j) SeatSends(*http[j], seats[j], "status");
    }
    // The load ended while this room filled: its seats leave and no stream opens.
    auto leaveAll = [&] {
        for (std::size_t j = 0; j < seats.size(); ++j) SeatSends(*http[j], seats[j], "leave");
        return false;
    };
    if (stopAll || seats.size() < 8) return leaveAll();
    Flight::RoomAction start;
    start.op = "start";
    start.room = host->room;
    start.token = host->token;
    auto started = Ask(*http[0], start);
    if (!started) return false;
    Flight::RoomAction status = start;
    status.op = "status";
    for (int i = 0; i < 100 && !serviceGone && !stopAll; ++i) {
        auto s = Ask(*http[0], status);
        if (!s) return false;
        if (s->phase == "flight") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (stopAll) return leaveAll();
    std::vector<std::shared_ptr<Bot>> bots;
    for (int i = 0; i < 8; ++i) {
        Flight::RoomAction g;
        g.op = "status";
        g.room = host->room;
        g.token = seats[i].token;
        g.round = started->round;
        g.startKey = started->startKey;
        g.attempt = 1;
        bots.push_back(std::make_shared<Bot>(io, *target.tls, totals, target.host, Flight::Write(g), seed * 8 + i));
        bots.back()->Start(target.at, target.port);
    }
    // Poll as the games do while flying (every 1.2 s), until the time is up.
    while (Clock::now() < until && !serviceGone && !stopAll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        for (std::size_t j = 0; j < seats.size(); ++j) {
            SeatSends(*http[j], seats[j], "status");
            if (Clock::now() >= until || stopAll) break;
        }
    }
    for (auto& b : bots) b->Stop();
    for (int i = 0; i < 100; ++i) {
        bool all = true;
        for (auto& b : bots) all = all && b->Done();
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t j = 0; j < seats.size(); ++j) SeatSends(*http[j], seats[j], "leave");
    return true;
}


const char* const Usage =
    "usage: rooms-load [flags]\n"
    "  --help               this text\n"
    "  --rooms N            rooms of eight bots (default 25)\n"
    "  --seconds S          seconds measured once every room flies (default 30, 5..900)\n"
    "  --match S            rooms close after S seconds of flight and reopen (default: fly to the end)\n"
    "  --ramp FROM:TO:STEP  one load per step of rooms (a fresh service each), then the largest that\n"
    "                       kept the goal; --rooms is then not used\n"
    "  --core C[,C...]      start one service per core, pinned there (default 0)\n"
    "  --connect HOST:PORT  drive a running service instead (repeat for several; needs --ca);\n"
    "                       its CPU and memory are then not measured\n"
    "  --ca FILE            the CA that signed the --connect services' certificates\n"
    "  --metrics HOST:PORT  with --connect, read /metrics here instead (repeat for each instance\n"
    "                       behind a front, whose own /metrics answers for one instance at a time)\n"
    "  --service PATH       the mavowing-rooms program to start (default: this build's)\n"
    "  --bot-threads T      threads running the bots (default: one per 32 rooms, 2..16)\n"
    "  --set NAME=VALUE     a service setting for the services it starts (repeat for several),\n"
    "                       e.g. --set ioNice=5\n"
    "  --step-ms X          the matches' own step cost (bench_rooms' figure for this many rooms);\n"
    "                       with it, the goal also asks tick p50 <= X + 0.5 ms\n"
    "The goal: >= 99.9 % of the frames owed delivered, tick p99 <= 5 ms, (memory under load - idle)\n"
    "per room <= 400 KB, every room flying. Exit status: 0 when the last load kept the goal (a ramp:\n"
    "when some step did), 1 otherwise, 2 for a wrong command line.\n";

int Wrong(const std::string& why) {
    std::fprintf(stderr, "rooms-load: %s\n%s", why.c_str(), Usage);
    return 2;
}

// A whole decimal number within [lo, hi], or none.
std::optional<long> Number(const std::string& text, long lo, long hi) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

struct Options {
    int rooms = 25, seconds = 30, match = 0, botThreads = 0;
    std::vector<int> cores{0};
    std::vector<std::pair<std::string, uint16_t>> connect;
    std::vector<std::pair<std::string, uint16_t>> metricsAt; // read /metrics here, not at connect
    std::string ca;
    std::string service = MAVOWING_ROOMS_BINARY;
    int rampFrom = 0, rampTo = 0, rampStep = 0;
    double stepMs = -1;
    std::vector<std::string> set; // --NAME VALUE pairs for the services it starts
};

// The figures of one load.
struct Result {
    bool ran = false;          // false: a service died or the rooms never all flew
    int rooms = 0, flying = 0;
    double owed = 0, delivered = 0; // frames in the measured stretch
    double p50 = 0, p90 = 0, p99 = 0, max = 0; // ms, the worst service's
    double cpu = -1;           // share of one core, the busiest service's; < 0 unknown
    double perRoomKB = -1;     // (peak resident under load - idle) / rooms, KB; < 0 unknown
    long idleKiB = 0, peakKiB = 0, endKiB = 0;
    double bytesPerSecond = 0, framesPerSecond = 0, wall = 0;
    int leftRooms = 0, leftConnections = 0, failedStreams = 0, failedLives = 0;
    bool metricsUnanswered = false; // a service did not answer /metrics: its figures are missing

    double Share() const { return owed > 0 ? delivered / owed : 0.0; }
    bool Kept(double stepMs) const {
        return ran && !metricsUnanswered && flying >= rooms && Share() >= 0.999 && p99 <= 5.0 && (perRoomKB < 0 || perRoomKB <= 400.0) &&
               (stepMs < 0 || p50 <= stepMs + 0.5);
    }
};

double MetricSum(const std::vector<std::string>& texts, const std::string& name) {
    double sum = 0;
    for (const auto& t : texts) sum += std::max(0.0, Metric(t, name));
    return sum;
}

// The tick histogram's buckets of one /metrics text: (upper bound in ms, ticks at or below it).
std::vector<std::pair<double, double>> TickBuckets(const std::string& text) {
    std::vector<std::pair<double, double>> buckets;
    const std::string key = "\nmavowing_tick_duration_seconds_bucket{le=\"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const char* bound = text.c_str() + at + key.size();
        const double ms = std::strncmp(bound, "+Inf", 4) == 0 ? 1e9 : std::atof(bound) * 1000.0;
        const auto close = text.find("} ", at);
        if (close == std::string::npos) break;
        buckets.emplace_back(ms, std::atof(text.c_str() + close + 2));
    }
    return buckets;
}

// The quantiles of the ticks between two readings of every service (the histogram's counts
// subtracted), spread evenly inside a bucket; the max is the upper bound of the highest bucket
// that gained a tick. False when a service has no histogram.
bool TickQuantiles(const std::vector<std::string>& before, const std::vector<std::string>& after, double out[4]) {
    std::vector<std::pair<double, double>> sum; // per bucket: (upper ms, ticks in it over the stretch)
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        const auto b = TickBuckets(before[i]), a = TickBuckets(after[i]);
        if (a.empty() || a.size() != b.size()) return false;
        if (sum.empty()) sum.assign(a.size(), {0.0, 0.0});
        if (sum.size() != a.size()) return false;
        double below = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const double cumulative = a[k].second - b[k].second;
            sum[k].first = a[k].first;
            sum[k].second += cumulative - below;
            below = cumulative;
        }
    }
    double total = 0;
    for (const auto& [ms, n] : sum) total += n;
    out[0] = out[1] = out[2] = out[3] = 0;
    if (total <= 0) return !sum.empty();
    const double qs[3] = {0.5, 0.9, 0.99};
    for (int q = 0; q < 3; ++q) {
        const double rank = qs[q] * total;
        double seen = 0, lower = 0;
        for (const auto& [ms, n] : sum) {
            if (n > 0 && seen + n >= rank) {
                const double upper = std::min(ms, lower + 100.0);
                out[q] = lower + (upper - lower) * (rank - seen) / n;
                break;
            }
            seen += n;
            lower = ms;
        }
    }
    for (const auto& [ms, n] : sum)
        if (n > 0) out[3] = std::min(ms, 1e3);
    return true;
}

int FlyingRooms(const std::string& metrics) { return static_cast<int>(Metric(metrics, "mavowing_rooms{phase=\"flight\"}")); }

// Starts the services this run drives (or resolves those it connects to). False with a message
// when one does not start.
bool Prepare(const Options& o, std::vector<Target>& targets, const std::string& data, asio::io_context& io) {
    targets.clear();
    if (!o.connect.empty()) {
        tcp::resolver resolver(io);
        for (const auto& [host, port] : o.connect) {
            Target t;
            t.host = host;
            t.port = port;
            beast::error_code ec;
            auto found = resolver.resolve(host, std::to_string(port), ec);
            if (ec || found.empty()) {
                std::fprintf(stderr, "rooms-load: cannot resolve %s (%s)\n", host.c_str(), ec.message().c_str());
                return false;
            }
            t.at = *found.begin();
            t.ca = o.ca;
            targets.push_back(std::move(t));
        }
    } else {
        for (int core : o.cores) {
            Target t;
            const std::string dir = data + "-" + std::to_string(core);
            std::filesystem::remove_all(dir);
            std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", dir, "--passwordCost", "10",
                                         "--countdownMs", "500", "--requestsPerSecond", "1000000", "--requestBurst",
                                         "1000000", "--maxConnectionsPerAddress", "100000", "--maxSocketsPerAddress", "100000", "--maxConnections",
                                         "100000", "--maxRoomShare", "1", "--maxRooms", "1000000", "--ioThreads", "1"};
            args.insert(args.end(), o.set.begin(), o.set.end());
            t.process = std::make_unique<Testing::RoomsProcess>(o.service, args, core);
            if (t.process->port <= 0) {
                std::string how = "still running";
                for (int i = 0; i < 20 && !t.process->Ended(how); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::fprintf(stderr, "rooms-load: the service on core %d did not start (%s). Its last log lines:\n%s",
                             core, how.c_str(), t.process->LastLines().c_str());
                return false;
            }
            t.host = "localhost";
            t.port = static_cast<uint16_t>(t.process->port);
            t.at = tcp::endpoint(asio::ip::make_address("127.0.0.1"), t.port);
            t.ca = t.process->ca;
            t.core = core;
            targets.push_back(std::move(t));
        }
    }
    for (Target& t : targets) {
        t.tls = std::make_unique<ssl::context>(ssl::context::tls_client);
        t.tls->load_verify_file(t.ca);
        t.tls->set_verify_mode(ssl::verify_peer);
    }
    return true;
}

// One load of `rooms` rooms spread over the targets; nothing is printed but a service's death.
Result Load(const Options& o, int rooms, std::vector<Target>& targets) {
    Result r;
    r.rooms = rooms;
    serviceGone = false;
    stopAll = false;
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> pool;
    const int botThreads = o.botThreads > 0 ? o.botThreads : std::clamp(rooms / 32, 2, 16);
    for (int i = 0; i < botThreads; ++i) pool.emplace_back([&io] { io.run(); });

    std::vector<std::unique_ptr<Http>> http;
    if (o.metricsAt.empty())
        for (Target& t : targets) http.push_back(std::make_unique<Http>(t.host, t.port, t.ca));
    else
        for (const auto& [host, port] : o.metricsAt) http.push_back(std::make_unique<Http>(host, port, o.ca));
    // Every service's /metrics; a service too busy to answer is asked again a few times, and a
    // load whose figures it never gave is marked so rather than read as zeros.
    bool unanswered = false;
    auto metrics = [&] {
        std::vector<std::string> all;
        for (auto& h : http) {
            std::string body;
            for (int attempt = 0; attempt < 3 && body.empty() && !serviceGone; ++attempt) {
                auto answer = h->Post("", "/metrics");
                if (answer.status == 200) body = answer.body;
            }
            if (body.empty()) unanswered = true;
            all.push_back(body);
        }
        return all;
    };
    auto rss = [&](int i) { return targets[i].process ? RssKiB(targets[i].process->pid) : 0L; };
    auto cpuOf = [&](int i) { return targets[i].process ? CpuSeconds(targets[i].process->pid) : 0.0; };
    auto died = [&](std::string& how) {
        if (interrupted) {
            how = "interrupted";
            return true;
        }
        for (Target& t : targets)
            if (t.process && t.process->Ended(how)) {
                how = "the service on core " + std::to_string(t.core) + " (pid " + std::to_string(t.process->pid) +
                      ") " + how + ". Its last log lines:\n" + t.process->LastLines();
                return true;
            }
        return false;
    };
    const std::size_t n = targets.size();
    std::vector<long> idle(n), peak(n);
    for (std::size_t i = 0; i < n; ++i) idle[i] = peak[i] = rss(static_cast<int>(i));

    Totals totals;
    std::atomic<int> lives{0}, broken{0};
    std::vector<std::thread> slots;
    const auto far = Clock::now() + std::chrono::hours(24);
    for (int k = 0; k < rooms; ++k) {
        slots.emplace_back([&, k] {
            Target& t = targets[static_cast<std::size_t>(k) % n];
            SeatClients own;
            for (int seat = 0; seat < 8; ++seat) own.push_back(std::make_unique<Http>(t.host, t.port, t.ca));
            // The rooms open over the first seconds, not all in the same instant.
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * (k / static_cast<int>(n))));
            int seed = k;
            while (!stopAll && !serviceGone) {
                auto until = o.match ? Clock::now() + std::chrono::seconds(o.match) : far;
                if (RoomLife(own, io, t, totals, seed, until)) lives++;
                else {
                    broken++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                seed += rooms;
            }
            for (const auto& seat : own) {
                const Engine::HttpCounts c = seat->http->Counts();
                totals.httpConnected += c.connected;
                totals.httpResumed += c.resumed;
                totals.httpReused += c.reused;
            }
        });
    }

    // Wait until every room flies (with --match, until as many are in flight once), at most 90 s.
    std::string how;
    const auto filling = Clock::now();
    while (Clock::now() - filling < std::chrono::seconds(90)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (died(how)) {
            serviceGone = true;
            break;
        }
        int flying = 0;
        for (const auto& m : metrics()) flying += std::max(0, FlyingRooms(m));
        for (std::size_t i = 0; i < n; ++i) peak[i] = std::max(peak[i], rss(static_cast<int>(i)));
        r.flying = flying;
        if (flying >= rooms) break;
    }
    // Let the last rooms' streams open before the stretch is measured.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::fprintf(stderr, "rooms-load: %d of %d rooms flying after %.0f s; measuring %d s\n", r.flying, rooms,
                 std::chrono::duration<double>(Clock::now() - filling).count(), o.seconds);

    unanswered = false;
    std::vector<std::string> before = metrics();
    std::vector<double> cpuBefore(n);
    for (std::size_t i = 0; i < n; ++i) cpuBefore[i] = cpuOf(static_cast<int>(i));
    const uint64_t deliveredBefore = totals.frames.load();
    const auto begin = Clock::now();
    int leastFlying = rooms;
    for (int t = 1; !serviceGone && t <= o.seconds; ++t) {
        std::this_thread::sleep_until(begin + std::chrono::seconds(t));
        if (died(how)) {
            serviceGone = true;
            break;
        }
        for (std::size_t i = 0; i < n; ++i) peak[i] = std::max(peak[i], rss(static_cast<int>(i)));
        if (!o.match && t % 5 == 0) {
            int flying = 0;
            for (const auto& m : metrics()) flying += std::max(0, FlyingRooms(m));
            leastFlying = std::min(leastFlying, flying);
        }
    }
    std::vector<std::string> after;
    if (!serviceGone) {
        after = metrics();
        r.delivered = static_cast<double>(totals.frames.load() - deliveredBefore);
        r.wall = std::chrono::duration<double>(Clock::now() - begin).count();
        for (std::size_t i = 0; i < n; ++i) {
            // The last sample counts towards the peak like every other.
            const long last = rss(static_cast<int>(i));
            peak[i] = std::max(peak[i], last);
            r.endKiB += last;
            r.idleKiB += idle[i];
            r.peakKiB += peak[i];
            if (targets[i].process) r.cpu = std::max(r.cpu, (cpuOf(static_cast<int>(i)) - cpuBefore[i]) / r.wall);
        }
        if (targets[0].process) r.perRoomKB = 1.024 * static_cast<double>(r.peakKiB - r.idleKiB) / rooms;
        r.owed = MetricSum(after, "mavowing_frames_sent_total") - MetricSum(before, "mavowing_frames_sent_total");
        const double bytes = MetricSum(after, "mavowing_frame_bytes_total") - MetricSum(before, "mavowing_frame_bytes_total");
        r.bytesPerSecond = bytes / r.wall;
        r.framesPerSecond = r.owed / r.wall;
        double window[4];
        if (TickQuantiles(before, after, window)) {
            r.p50 = window[0];
            r.p90 = window[1];
            r.p99 = window[2];
            r.max = window[3];
        } else {
            // A service without the histogram: its summary over its last ticks, the fill included.
            for (const auto& m : after) {
                auto q = [&](const char* which) {
                    return Metric(m, std::string("mavowing_tick_seconds{quantile=\"") + which + "\"}") * 1000.0;
                };
                r.p50 = std::max(r.p50, q("0.5"));
                r.p90 = std::max(r.p90, q("0.9"));
                r.p99 = std::max(r.p99, q("0.99"));
                r.max = std::max(r.max, q("1"));
            }
        }
        if (!o.match) r.flying = std::min(r.flying, leastFlying);
        r.ran = true;
        r.metricsUnanswered = unanswered;
    }
    stopAll = true;
    for (auto& s : slots) s.join();
    r.failedStreams = static_cast<int>(totals.failed.load());
    std::fprintf(stderr, "rooms-load: the seats' requests made %llu TLS connections (%llu resumed) and %llu calls on kept ones\n",
                 static_cast<unsigned long long>(totals.httpConnected.load()),
                 static_cast<unsigned long long>(totals.httpResumed.load()),
                 static_cast<unsigned long long>(totals.httpReused.load()));
    r.failedLives = broken.load();
    if (serviceGone) {
        std::fprintf(stderr, "rooms-load: %s\nrooms-load: no figures from this load\n", how.c_str());
    } else {
        // Everything the bots opened must be gone: wait for the last close handshakes (at most the
        // service's idle time-out).
        const auto closing = Clock::now();
        while (Clock::now() - closing < std::chrono::seconds(40)) {
            auto now = metrics();
            r.leftRooms = r.leftConnections = 0;
            for (const auto& m : now) {
                for (const char* phase : {"lobby", "countdown", "flight", "result"})
                    r.leftRooms += static_cast<int>(Metric(m, std::string("mavowing_rooms{phase=\"") + phase + "\"}"));
                r.leftConnections += static_cast<int>(Metric(m, "mavowing_connections"));
            }
            if (r.leftRooms == 0 && r.leftConnections == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    work.reset();
    io.stop();
    for (auto& t : pool) t.join();
    return r;
}

void PrintHeader() {
    std::printf("%6s %9s %9s %8s %7s %7s %7s %7s %6s %8s %8s %9s  %s\n", "rooms", "owed/s", "deliv/s", "deliv%",
                "p50ms", "p90ms", "p99ms", "maxms", "cpu%", "idleMiB", "KB/room", "KiB/s", "goal");
}

void PrintLine(const Result& r, double stepMs) {
    if (!r.ran) {
        std::printf("%6d  (no figures: a service died)\n", r.rooms);
        return;
    }
    char cpu[16] = "n/a", perRoom[16] = "n/a", idle[16] = "n/a";
    if (r.cpu >= 0) std::snprintf(cpu, sizeof cpu, "%.1f", 100.0 * r.cpu);
    if (r.perRoomKB >= 0) std::snprintf(perRoom, sizeof perRoom, "%.0f", r.perRoomKB);
    if (r.idleKiB > 0) std::snprintf(idle, sizeof idle, "%.1f", r.idleKiB / 1024.0);
    std::string goal = r.Kept(stepMs) ? "kept" : "missed:";
    if (!r.Kept(stepMs)) {
        if (r.metricsUnanswered) goal += " /metrics-unanswered";
        if (r.flying < r.rooms) goal += " " + std::to_string(r.flying) + " flying";
        if (r.Share() < 0.999) goal += " delivery";
        if (r.p99 > 5.0) goal += " p99";
        if (r.perRoomKB > 400.0) goal += " memory";
        if (stepMs >= 0 && r.p50 > stepMs + 0.5) goal += " p50";
    }
    std::printf("%6d %9.0f %9.0f %8.3f %7.3f %7.3f %7.3f %7.3f %6s %8s %8s %9.0f  %s\n", r.rooms, r.owed / r.wall,
                r.delivered / r.wall, 100.0 * r.Share(), r.p50, r.p90, r.p99, r.max, cpu, idle, perRoom,
                r.bytesPerSecond / 1024.0, goal.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool ramp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        static const char* const known[] = {"--rooms", "--seconds", "--match", "--ramp", "--core", "--connect",
                                            "--ca", "--service", "--bot-threads", "--step-ms", "--metrics", "--set"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return flag == k; }) == std::end(known))
            return Wrong("unknown flag " + flag);
        if (i + 1 >= argc) return Wrong(flag + " needs a value");
        const std::string value = argv[++i];
        auto whole = [&](long lo, long hi, int& into) {
            auto v = Number(value, lo, hi);
            if (!v) return false;
            into = static_cast<int>(*v);
            return true;
        };
        bool ok = true;
        if (flag == "--rooms") ok = whole(1, 100000, o.rooms);
        else if (flag == "--seconds") ok = whole(5, 900, o.seconds);
        else if (flag == "--match") ok = whole(5, 900, o.match);
        else if (flag == "--bot-threads") ok = whole(1, 64, o.botThreads);
        else if (flag == "--ca") o.ca = value;
        else if (flag == "--service") o.service = value;
        else if (flag == "--set") {
            const auto equals = value.find('=');
            ok = equals != std::string::npos && equals > 0;
            if (ok) {
                o.set.push_back("--" + value.substr(0, equals));
                o.set.push_back(value.substr(equals + 1));
            }
        }
        else if (flag == "--step-ms") {
            char* end = nullptr;
            o.stepMs = std::strtod(value.c_str(), &end);
            ok = *end == '\0' && o.stepMs >= 0 && o.stepMs < 1000;
        } else if (flag == "--core") {
            o.cores.clear();
            std::stringstream list(value);
            std::string item;
            const long cores = sysconf(_SC_NPROCESSORS_ONLN);
            while (ok && std::getline(list, item, ',')) {
                auto v = Number(item, 0, cores - 1);
                ok = v && std::find(o.cores.begin(), o.cores.end(), *v) == o.cores.end();
                if (ok) o.cores.push_back(static_cast<int>(*v));
            }
            ok = ok && !o.cores.empty();
        } else if (flag == "--connect" || flag == "--metrics") {
            const auto colon = value.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : Number(value.substr(colon + 1), 1, 65535);
            ok = port && colon > 0;
            if (ok) (flag == "--connect" ? o.connect : o.metricsAt).emplace_back(value.substr(0, colon), static_cast<uint16_t>(*port));
        } else if (flag == "--ramp") {
            std::stringstream parts(value);
            std::string a, b, c;
            std::getline(parts, a, ':');
            std::getline(parts, b, ':');
            std::getline(parts, c);
            auto from = Number(a, 1, 100000), to = Number(b, 1, 100000), step = Number(c, 1, 100000);
            ok = from && to && step && *from <= *to;
            if (ok) {
                o.rampFrom = static_cast<int>(*from);
                o.rampTo = static_cast<int>(*to);
                o.rampStep = static_cast<int>(*step);
                ramp = true;
            }
        }
        if (!ok) return Wrong("bad value for " + flag + ": " + value);
    }
    if (!o.connect.empty() && o.ca.empty()) return Wrong("--connect needs --ca");
    if (!o.metricsAt.empty() && o.connect.empty()) return Wrong("--metrics needs --connect");

    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
    // The bots keep off the services' cores.
    cpu_set_t others;
    CPU_ZERO(&others);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cores; ++c)
        if (!o.connect.empty() || std::find(o.cores.begin(), o.cores.end(), c) == o.cores.end())
            CPU_SET(static_cast<int>(c), &others);
    sched_setaffinity(0, sizeof others, &others);

    const std::string data =
        (std::filesystem::temp_directory_path() / ("rooms-load-" + std::to_string(getpid()))).string();
    asio::io_context resolving;
    std::vector<Target> targets;
    auto cleanUp = [&] {
        for (Target& t : targets)
            if (t.process) t.process->Kill(SIGTERM);
        targets.clear();
        for (int core : o.cores) std::filesystem::remove_all(data + "-" + std::to_string(core));
    };

    std::vector<int> steps;
    if (ramp)
        for (int k = o.rampFrom; k <= o.rampTo; k += o.rampStep) steps.push_back(k);
    else
        steps.push_back(o.rooms);
    std::string where;
    if (o.connect.empty()) {
        where = "service(s) pinned to core";
        for (int c : o.cores) where += " " + std::to_string(c);
    } else {
        where = "service(s) at";
        for (const auto& [h, p] : o.connect) where += " " + h + ":" + std::to_string(p);
    }
    std::printf("rooms-load: %s; rooms of 8 at 30 Hz, %d s measured a load%s\n", where.c_str(), o.seconds,
                o.match ? (", rooms close after " + std::to_string(o.match) + " s and reopen").c_str() : "");
    PrintHeader();
    int best = 0;
    bool lastKept = false, anyDied = false;
    Result last;
    for (int rooms : steps) {
        if (!Prepare(o, targets, data, resolving)) {
            cleanUp();
            return 1;
        }
        last = Load(o, rooms, targets);
        PrintLine(last, o.stepMs);
        lastKept = last.Kept(o.stepMs);
        if (lastKept) best = std::max(best, rooms);
        if (!last.ran || interrupted) anyDied = true;
        if (o.connect.empty()) cleanUp();
        if (anyDied) break;
    }
    cleanUp();
    if (!ramp) {
        const Result& r = last;
        if (r.ran) {
            std::printf("frames owed %.0f, delivered %.0f (%.3f %%) over %.1f s; %.0f bytes a frame\n", r.owed,
                        r.delivered, 100.0 * r.Share(), r.wall, r.owed > 0 ? r.bytesPerSecond * r.wall / r.owed : 0.0);
            if (r.idleKiB > 0)
                std::printf("resident memory: idle %ld KiB, peak %ld KiB, end %ld KiB\n", r.idleKiB, r.peakKiB, r.endKiB);
            std::printf("streams failed %d, room lives failed %d; after the load %d rooms and %d connections left\n",
                        r.failedStreams, r.failedLives, r.leftRooms, r.leftConnections);
        }
        return r.ran && lastKept && r.leftRooms == 0 && r.leftConnections == 0 ? 0 : 1;
    }
    if (best > 0) std::printf("largest load that kept the goal: %d rooms (%d seats)\n", best, best * 8);
    else std::printf("no step kept the goal\n");
    return best > 0 ? 0 : 1;
}
