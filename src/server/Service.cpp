#include "server/Service.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "engine/net/NetServer.h"
#include "engine/net/NetTypes.h"
#include "server/InvitePage.h"
#include "server/Log.h"
#include "server/Match.h"
#include "server/RedisStore.h"
#include "server/RoomBook.h"
#include "server/RoomStore.h"
#include "server/Tls.h"
#include "server/WorkPool.h"

namespace Mavowing::Rooms {

namespace {

using Clock = std::chrono::steady_clock;

// Requests per address: a token bucket per remote address.
class Buckets {
public:
    Buckets(double rate, double burst) : rate(rate), burst(burst) {}

    bool Take(const std::string& address, int64_t nowMs) {
        std::lock_guard lock(mutex);
        if (buckets.size() > 100000) Prune(nowMs);
        Bucket& b = buckets.try_emplace(address, Bucket{burst, nowMs}).first->second;
        b.tokens = std::min(burst, b.tokens + rate * static_cast<double>(nowMs - b.at) / 1000.0);
        b.at = nowMs;
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

    void Prune(int64_t nowMs) {
        for (auto it = buckets.begin(); it != buckets.end();) {
            // A bucket that has refilled completely holds nothing worth keeping.
            if (it->second.tokens + rate * static_cast<double>(nowMs - it->second.at) / 1000.0 >= burst)
                it = buckets.erase(it);
            else ++it;
        }
    }

private:
    struct Bucket {
        double tokens;
        int64_t at;
    };
    std::mutex mutex;
    double rate, burst;
    std::unordered_map<std::string, Bucket> buckets;
};

} // namespace

struct Service::Impl final : Outbox {
    Config config;
    std::unique_ptr<RoomStore> store;
    std::unique_ptr<RoomBook> book;
    Engine::NetServer server;
    std::unique_ptr<WorkPool> hashing; // declared after the book: its jobs are done before the book goes
    Buckets buckets;
    std::string caFile;
    Clock::time_point epoch = Clock::now();

    std::mutex peerMutex;
    std::unordered_map<uint64_t, std::shared_ptr<Engine::NetPeer>> peers;
    std::unordered_map<std::string, int> perAddress;

    mutable std::mutex metricMutex;
    std::map<std::string, uint64_t> refused;    // by reason
    std::map<std::string, uint64_t> requests;   // by op
    std::vector<float> tickTimes;               // µs of the last ticks (ring)
    std::size_t tickCursor = 0;
    uint64_t ticks = 0, movesTaken = 0, movesDropped = 0, streamsOpened = 0;

    std::thread ticker;
    std::mutex tickMutex;
    std::condition_variable tickWake;
    bool stopping = false;
    bool running = false;

    explicit Impl(Config c)
        : config(std::move(c)), buckets(config.requestsPerSecond, config.requestBurst), tickTimes(2048, 0.0f) {}

    int64_t Now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count();
    }

    void Refused(const std::string& reason) {
        if (reason.empty()) return;
        std::lock_guard lock(metricMutex);
        refused[reason] += 1;
    }

    // ---- Outbox ----
    void Send(uint64_t peer, const std::string& text) override {
        std::shared_ptr<Engine::NetPeer> p;
        {
            std::lock_guard lock(peerMutex);
            auto it = peers.find(peer);
            if (it == peers.end()) return;
            p = it->second;
        }
        // Games apply only the newest frame: one that has not left yet is replaced, never queued.
        p->SendLatest(text);
    }
    void Close(uint64_t peer, int code, const char* reason) override {
        std::shared_ptr<Engine::NetPeer> p;
        {
            std::lock_guard lock(peerMutex);
            auto it = peers.find(peer);
            if (it == peers.end()) return;
            p = it->second;
        }
        p->Close(code, reason);
    }

    // ---- endpoints ----
    void Api(const Engine::NetRequest& request, const Engine::NetReply& reply) {
        if (request.method != "POST") {
            Refused("method");
            return reply.Send(405, Flight::WriteRefusal(Texts::BadRequest));
        }
        if (!buckets.Take(request.remote, Now())) {
            Refused("rate");
            return reply.Send(429, Flight::WriteRefusal(Texts::TooMany));
        }
        // Create and join hash on the pool and answer from there; this thread goes straight back
        // to the network.
        book->HandleText(request.body, request.remote, Now(), [this, reply](Answer answer) {
            Refused(answer.refusal);
            if (config.logRequests)
                Log::Event("request", {{"status", std::to_string(answer.status)}, {"refusal", answer.refusal}});
            reply.Send(answer.status, std::move(answer.body));
        });
    }

    void Opened(const std::shared_ptr<Engine::NetPeer>& peer) {
        bool over = false;
        {
            std::lock_guard lock(peerMutex);
            int& n = perAddress[peer->Remote()];
            if (n >= config.maxConnectionsPerAddress) over = true;
            else {
                n += 1;
                peers[peer->Id()] = peer;
                streamsOpened += 1;
            }
        }
        if (over) {
            Refused("connections");
            peer->Close(1013, "too many connections");
        }
    }

    void Text(const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
        if (!book->Greeted(peer->Id())) {
            if (!buckets.Take(peer->Remote(), Now())) {
                Refused("rate");
                peer->Close(1013, "too many requests");
                return;
            }
            if (!book->Greet(peer->Id(), text, Now(), *this)) Refused("greeting");
            return;
        }
        bool taken = book->Move(peer->Id(), text, Now());
        std::lock_guard lock(metricMutex);
        (taken ? movesTaken : movesDropped) += 1;
    }

    void Gone(const std::shared_ptr<Engine::NetPeer>& peer) {
        book->Closed(peer->Id());
        std::lock_guard lock(peerMutex);
        if (peers.erase(peer->Id())) {
            auto it = perAddress.find(peer->Remote());
            if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        }
    }

    // ---- the tick ----
    void Run() {
        const auto step = std::chrono::microseconds(static_cast<int64_t>(Match::Step * 1e6));
        auto next = Clock::now() + step;
        std::unique_lock lock(tickMutex);
        while (!stopping) {
            tickWake.wait_until(lock, next, [this] { return stopping; });
            if (stopping) break;
            lock.unlock();
            // Catch up after a stall, but never by more than a few ticks at once.
            int behind = 0;
            while (Clock::now() >= next && behind < 4) {
                const auto begin = Clock::now();
                book->Tick(Now(), *this);
                const float micros = std::chrono::duration<float, std::micro>(Clock::now() - begin).count();
                {
                    std::lock_guard m(metricMutex);
                    tickTimes[tickCursor] = micros;
                    tickCursor = (tickCursor + 1) % tickTimes.size();
                    ticks += 1;
                }
                next += step;
                ++behind;
            }
            if (Clock::now() >= next) next = Clock::now() + step;
            lock.lock();
        }
    }
};

Service::Service(Config config) : impl(std::make_unique<Impl>(std::move(config))) {}

Service::~Service() { Stop(); }

bool Service::Start(std::string* error) {
    Impl& s = *impl;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(s.config.dataDir, ec);
    if (ec) {
        if (error) *error = s.config.dataDir + ": cannot make the data folder (" + ec.message() + ")";
        return false;
    }
    fs::permissions(s.config.dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const auto queueLimit = static_cast<std::size_t>(s.config.storeQueue);
    if (s.config.store == "redis") {
        Redis::Endpoint where;
        if (!Redis::FromConfig(s.config, where, error)) return false;
        s.store = std::make_unique<RedisRoomStore>(where, queueLimit, RedisRoomStore::EpochOf{});
    } else {
        s.store = SqliteStore((fs::path(s.config.dataDir) / "rooms.sqlite").string(), error, queueLimit);
    }
    if (!s.store) return false;
    s.book = std::make_unique<RoomBook>(s.config, *s.store);
    s.book->Attach(&s);
    const int loaded = s.book->Load(s.Now(), error);
    if (loaded < 0) return false;
    s.hashing = std::make_unique<WorkPool>(s.config.hashThreads, s.config.hashQueue);
    s.book->AttachPool(s.hashing.get());

    Engine::NetServerConfig net;
    // ADDRESS:PORT, [v6]:PORT; port 0 takes any free port (the log line says which).
    const std::string& listen = s.config.listen;
    const auto colon = listen.rfind(':');
    std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : listen.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool portOk = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
    if (host.empty() || !portOk) {
        if (error) *error = "listen: expected ADDRESS:PORT, got " + listen;
        return false;
    }
    net.address = host;
    net.port = static_cast<uint16_t>(std::stoi(port));
    if (s.config.certificate.empty()) {
        Tls::Files files;
        if (!Tls::EnsurePrivateCa(s.config.dataDir, files, error)) return false;
        net.certificateFile = files.certificate;
        net.privateKeyFile = files.key;
        s.caFile = fs::absolute(files.ca, ec).string();
    } else {
        net.certificateFile = s.config.certificate;
        net.privateKeyFile = s.config.privateKey;
    }
    net.threads = s.config.ioThreads;
    net.maxRequestBody = static_cast<size_t>(s.config.maxBody);
    net.maxMessage = static_cast<size_t>(s.config.maxMessage);
    net.socketIdleTimeout = std::chrono::seconds(s.config.idleTimeout);
    net.maxConnections = s.config.maxConnections;

    s.server.OnHttp("/api", [&s](const Engine::NetRequest& r, Engine::NetReply reply) { s.Api(r, reply); });
    s.server.OnHttp("/healthz", [&s](const Engine::NetRequest&, Engine::NetReply reply) {
        // Degraded still answers 200: the rooms running here go on and must stay reachable; only
        // new rooms are refused until the store writes again.
        reply.Send(200, s.store->Health().Degraded() ? "degraded: room store writes failing\n" : "ok\n",
                   "text/plain; charset=utf-8");
    });
    s.server.OnHttp("/metrics", [this](const Engine::NetRequest&, Engine::NetReply reply) {
        reply.Send(200, Metrics(), "text/plain; version=0.0.4; charset=utf-8");
    });
    auto invite = [](const Engine::NetRequest& r, Engine::NetReply reply) {
        if (r.method != "GET" && r.method != "HEAD") return reply.Send(405, "", "text/plain");
        reply.Send(200, InvitePage(), "text/html; charset=utf-8");
    };
    s.server.OnHttp("/games/mavowing/room/", invite);
    s.server.OnHttp("/games/mavowing/room", invite);
    Engine::NetSocketHandlers handlers;
    handlers.opened = [&s](const std::shared_ptr<Engine::NetPeer>& p) { s.Opened(p); };
    handlers.text = [&s](const std::shared_ptr<Engine::NetPeer>& p, std::string text) { s.Text(p, std::move(text)); };
    handlers.closed = [&s](const std::shared_ptr<Engine::NetPeer>& p, const Engine::WsCloseStatus&) { s.Gone(p); };
    s.server.OnSocket("/flight", handlers);

    if (!s.server.Start(net, error)) return false;
    s.stopping = false;
    s.ticker = std::thread([&s] { s.Run(); });
    s.running = true;
    Log::Event("listening", {{"address", net.address}, {"port", std::to_string(s.server.Port())},
                             {"rooms", std::to_string(loaded)}, {"ca", s.caFile}});
    return true;
}

void Service::Stop() {
    Impl& s = *impl;
    if (!s.running) return;
    s.running = false;
    {
        std::lock_guard lock(s.tickMutex);
        s.stopping = true;
    }
    s.tickWake.notify_all();
    if (s.ticker.joinable()) s.ticker.join();
    // Hashes already queued are done and answered; later requests are answered busy.
    s.hashing->Stop();
    s.book->Shutdown(s);
    // Give the going-away closes a moment to leave before the connections are dropped.
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard lock(s.peerMutex);
            if (s.peers.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    s.server.Stop();
    if (!s.store->Flush())
        Log::Event("stopping_with_unwritten", {{"writes", std::to_string(s.store->Pending())},
                                               {"reason", s.store->Health().Reason()}}, true);
    Log::Event("stopped");
}

uint16_t Service::Port() const { return impl->server.Port(); }

const std::string& Service::CaFile() const { return impl->caFile; }

std::string Service::Metrics() const {
    const Impl& s = *impl;
    std::ostringstream m;
    BookStats st = s.book->Stats();
    m << "# HELP mavowing_rooms Rooms by phase.\n# TYPE mavowing_rooms gauge\n";
    const char* phases[] = {"lobby", "countdown", "flight", "result"};
    for (int i = 0; i < 4; ++i) m << "mavowing_rooms{phase=\"" << phases[i] << "\"} " << st.byPhase[i] << "\n";
    m << "# HELP mavowing_players Seats taken in all rooms.\n# TYPE mavowing_players gauge\n"
      << "mavowing_players " << st.players << "\n";
    m << "# HELP mavowing_streams Open match streams that have greeted.\n# TYPE mavowing_streams gauge\n"
      << "mavowing_streams " << st.streams << "\n";
    {
        std::lock_guard lock(const_cast<std::mutex&>(s.peerMutex));
        m << "# HELP mavowing_connections Open stream connections.\n# TYPE mavowing_connections gauge\n"
          << "mavowing_connections " << s.peers.size() << "\n";
    }
    m << "# HELP mavowing_frames_sent_total Frames sent.\n# TYPE mavowing_frames_sent_total counter\n"
      << "mavowing_frames_sent_total " << s.book->FramesSent() << "\n";
    m << "# HELP mavowing_frame_bytes_total Bytes of frames sent.\n# TYPE mavowing_frame_bytes_total counter\n"
      << "mavowing_frame_bytes_total " << s.book->FrameBytes() << "\n";
    const StoreHealth& health = s.store->Health();
    m << "# HELP mavowing_store_degraded 1 while the room store's writes fail (new rooms are refused).\n"
      << "# TYPE mavowing_store_degraded gauge\n"
      << "mavowing_store_degraded " << (health.Degraded() ? 1 : 0) << "\n";
    m << "# HELP mavowing_store_write_failures_total Failed attempts to write to the room store.\n"
      << "# TYPE mavowing_store_write_failures_total counter\n"
      << "mavowing_store_write_failures_total " << health.Failures() << "\n";
    m << "# HELP mavowing_store_pending_writes Rooms whose latest state is not yet written.\n"
      << "# TYPE mavowing_store_pending_writes gauge\n"
      << "mavowing_store_pending_writes " << s.store->Pending() << "\n";
    m << "# HELP mavowing_store_lost_writes_total Writes given up at shutdown while the store failed.\n"
      << "# TYPE mavowing_store_lost_writes_total counter\n"
      << "mavowing_store_lost_writes_total " << health.Lost() << "\n";
    if (s.hashing)
        m << "# HELP mavowing_hash_queue Password hashes waiting for a hashing thread.\n"
          << "# TYPE mavowing_hash_queue gauge\n"
          << "mavowing_hash_queue " << s.hashing->Queued() << "\n";
    std::lock_guard lock(s.metricMutex);
    std::vector<float> times(s.tickTimes.begin(), s.tickTimes.begin() + std::min<uint64_t>(s.ticks, s.tickTimes.size()));
    std::sort(times.begin(), times.end());
    m << "# HELP mavowing_tick_seconds Time of one tick of every room, over the last ticks.\n"
      << "# TYPE mavowing_tick_seconds summary\n";
    for (double q : {0.5, 0.9, 0.99}) {
        double v = times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
        m << "mavowing_tick_seconds{quantile=\"" << q << "\"} " << v / 1e6 << "\n";
    }
    m << "mavowing_tick_seconds_count " << s.ticks << "\n";
    m << "# HELP mavowing_moves_total Moves read from streams.\n# TYPE mavowing_moves_total counter\n"
      << "mavowing_moves_total{taken=\"true\"} " << s.movesTaken << "\n"
      << "mavowing_moves_total{taken=\"false\"} " << s.movesDropped << "\n";
    m << "# HELP mavowing_refused_total Refused requests and connections by reason.\n"
      << "# TYPE mavowing_refused_total counter\n";
    for (const auto& [reason, n] : s.refused) m << "mavowing_refused_total{reason=\"" << reason << "\"} " << n << "\n";
    return m.str();
}

} // namespace Mavowing::Rooms
