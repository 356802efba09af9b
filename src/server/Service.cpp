/*
 * Ties the rooms service together: a TLS server takes posted actions and match streams, the room
 * book decides them, and a ticker thread steps the running matches and sends their frames back
 * through Impl, which is the book's Outbox. With the "redis" store several instances share the
 * rooms, so a request or greeting for a room held elsewhere is forwarded or relayed to its owner,
 * and a scanner thread takes over rooms whose lease has lapsed. Open streams are shared under
 * peerMutex, relays under relayMutex and counters under metricMutex. Start builds the parts in
 * order of dependence and opens the server near its end; Stop joins the threads first, then writes
 * what is queued, then gives up the leases.
 */
#include "server/Service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/net/NetServer.h"
#include "engine/net/NetTypes.h"
#include "server/InvitePage.h"
#include "server/Log.h"
#include "server/Match.h"
#include "server/RedisLeases.h"
#include "server/RedisShare.h"
#include "server/RedisStore.h"
#include "server/RoomBook.h"
#include "server/RoomStore.h"
#include "server/StaticFiles.h"
#include "server/Tls.h"
#include "server/WorkPool.h"

namespace Mavowing::Rooms {

namespace {

using Clock = std::chrono::steady_clock;

// Requests per address: a token bucket per remote address.
class Buckets {
public:
    Buckets(double rate, double burst) : rate(rate), burst(burst) {}

    // Refills the address's bucket for the time since its last call, caps it at burst, then takes
    // one token if a whole one is there. With rate 2 and burst 5, an empty bucket asked again
    // after 400 ms holds 0.8 and refuses; 100 ms later it holds 1.0 and passes. A refusal keeps
    // the fraction gathered so far, so an address that keeps asking still gets its rate.
    bool Take(const std::string& address, int64_t nowMs) {
        std::lock_guard lock(mutex);
        // Keeps the map from growing with every address ever seen; the full sweep only runs once
        // the map is this large.
        if (buckets.size() > 100000) Prune(nowMs);
        // An address not seen before starts with a full bucket, so its first burst passes at once.
        // For a known address try_emplace changes nothing and returns the bucket already there.
        Bucket& b = buckets.try_emplace(address, Bucket{burst, nowMs}).first->second;
        b.tokens = std::min(burst, b.tokens + rate * static_cast<double>(nowMs - b.at) / 1000.0);
        b.at = nowMs;
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

    // Takes no lock itself: Take calls it with the mutex held. Dropping a full bucket changes no
    // decision, because the address would start again at burst anyway.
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
        // Time of the last refill, on the same millisecond clock as the nowMs passed to Take.
        int64_t at;
    };
    std::mutex mutex;
    double rate, burst;
    std::unordered_map<std::string, Bucket> buckets;
};

} // namespace

// The first line of a key file, or the environment's value; "" when neither holds one.
static bool ReadKey(const std::string& file, const char* env, std::string& key, std::string* error) {
    key.clear();
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) {
            if (error) *error = file + ": cannot read the key";
            return false;
        }
        std::getline(in, key);
        // getline removes the '\n' but leaves the '\r' of a file saved with Windows line ends,
        // which would make the key differ from the other instances' copies.
        if (!key.empty() && key.back() == '\r') key.pop_back();
    } else if (const char* v = std::getenv(env)) {
        key = v;
    }
    return true;
}

// Upper bound of a bucket, inclusive, in milliseconds. The first Fine buckets are 0.1 ms wide
// (bucket 0 ends at 0.1, bucket 4 at 0.5), the following ones take their bounds from the Coarse
// table, and the last has no bound, so every time has a bucket.
double TickHistogram::UpperMs(int bucket) {
    if (bucket < Fine) return 0.1 * (bucket + 1);
    if (bucket < Count - 1) return Coarse[static_cast<std::size_t>(bucket - Fine)];
    return std::numeric_limits<double>::infinity();
}

// Computes a fine bucket directly and searches only the coarse ones. 250 µs is 0.25 ms, the
// ceiling of 2.5 is 3, so it lands in bucket 2, which covers times above 0.2 and up to 0.3 ms. The
// caller guards the counts; the tick thread holds metricMutex here.
void TickHistogram::Add(double micros) {
    const double ms = micros / 1000.0;
    int bucket = static_cast<int>(std::ceil(ms * 10.0)) - 1; // (0.1 k - 0.1, 0.1 k] ms
    // A time of exactly 0 gives -1 above and belongs in the first bucket.
    if (bucket < 0) bucket = 0;
    if (bucket >= Fine) {
        // Past the fine range the computed index no longer matches the bounds, so the walk
        // restarts at the first coarse bucket and stops at the first bound that is not below the
        // time, or at the unbounded last one.
        bucket = Fine;
        while (bucket < Count - 1 && ms > UpperMs(bucket)) ++bucket;
    }
    counts[static_cast<std::size_t>(bucket)] += 1;
    sumMicros += micros;
    total += 1;
}

// Prometheus wants cumulative buckets, so each line counts all times up to its bound and the
// "+Inf" line equals the total. Bounds and sum are written in seconds: bucket 2, ending at 0.3 ms,
// is labelled 0.0003. Four decimals are just enough for steps of 0.1 ms, so a finer bound would
// need a longer format to keep its label distinct.
void TickHistogram::Write(std::ostream& out, const char* name) const {
    uint64_t below = 0;
    char bound[32];
    for (int i = 0; i < Count; ++i) {
        below += counts[static_cast<std::size_t>(i)];
        if (i == Count - 1) std::snprintf(bound, sizeof bound, "+Inf");
        else std::snprintf(bound, sizeof bound, "%.4f", UpperMs(i) / 1000.0);
        out << name << "_bucket{le=\"" << bound << "\"} " << below << "\n";
    }
    out << name << "_sum " << sumMicros / 1e6 << "\n" << name << "_count " << total << "\n";
}

// Everything the service owns. Members are destroyed in reverse order, so their order matters: the
// relay hub refers to the server and the store reads the leases, and each user is declared after
// what it uses. Network threads, the ticker, the scanner and the hashing pool all come in here, so
// shared members are touched only under the mutex declared beside them or are atomic.
struct Service::Impl final : Outbox {
    Config config;
    // Several instances (store "redis"): the leases outlive the store, whose writes carry their epochs.
    std::unique_ptr<RedisLeases> leases;
    std::unique_ptr<LeaseSharing> sharing;
    std::string internalKey;
    std::unique_ptr<RoomStore> store;
    std::unique_ptr<RoomBook> book;
    Engine::NetServer server;
    std::unique_ptr<WorkPool> hashing; // declared after the book: its jobs are done before the book goes
    Buckets buckets;
    // Path of the private CA that Start sets up; stays empty when a certificate is configured.
    std::string caFile;
    std::unique_ptr<StaticFiles> web;           // the browser game; null until Start
    // Zero point of Now(), so all times given to the book and the buckets are milliseconds since
    // this object was made and never jump with the wall clock.
    Clock::time_point epoch = Clock::now();

    // Guards peers and perAddress. Where relayMutex is needed as well, this one is taken first, as
    // InternalOpened does; taking them the other way round could deadlock.
    std::mutex peerMutex;
    std::unordered_map<uint64_t, std::shared_ptr<Engine::NetPeer>> peers;
    // Open game streams by remote address. Streams from other instances are not counted, and an
    // entry is erased when its count falls to zero.
    std::unordered_map<std::string, int> perAddress;

    mutable std::mutex metricMutex;
    std::map<std::string, uint64_t> refused;    // by reason
    std::map<std::string, uint64_t> requests;   // by op
    std::vector<float> tickTimes;               // µs of the last ticks that stepped a match (ring)
    // Slot of the ring that the next tick time overwrites.
    std::size_t tickCursor = 0;
    uint64_t ticks = 0, movesTaken = 0, movesDropped = 0, streamsOpened = 0;
    TickHistogram tickHistogram;                // every tick that stepped a match
    std::vector<std::shared_ptr<Engine::NetPeer>> woken; // streams to wake this tick (tick thread)

    std::unique_ptr<Forwarder> forwarder;
    std::unique_ptr<RelayHub> relayHub;
    std::mutex relayMutex;
    std::unordered_map<uint64_t, std::shared_ptr<StreamRelay>> relays; // game streams relayed to an owner
    std::unordered_set<uint64_t> internalPending;                      // relays from instances, before their key
    std::unordered_map<uint64_t, std::string> internalRemote;          // relays from instances: the game's address
    std::atomic<uint64_t> relayed{0}, takenOver{0}, answeredHere{0};
    std::thread scanner; // takes over rooms whose owner is gone

    std::thread ticker;
    // Guards stopping, for the ticker and the scanner alike; both wait on tickWake and let go of
    // this mutex while they work.
    std::mutex tickMutex;
    std::condition_variable tickWake;
    bool stopping = false;
    // Set at the end of a successful Start and cleared by Stop, so a second Stop, or one after a
    // failed Start, does nothing.
    bool running = false;

    explicit Impl(Config c)
        : config(std::move(c)), buckets(config.requestsPerSecond, config.requestBurst), tickTimes(2048, 0.0f) {}

    int64_t Now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count();
    }

    // Counts a refusal under its reason. An empty reason means the request was not refused, so
    // callers can pass an answer's reason on without looking at it.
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
    void SendFrame(uint64_t peer, const std::shared_ptr<const std::string>& text) override {
        std::shared_ptr<Engine::NetPeer> p;
        {
            std::lock_guard lock(peerMutex);
            auto it = peers.find(peer);
            if (it == peers.end()) return;
            p = it->second;
        }
        p->SendLatestShared(text);
    }
    // The tick's frames: each stream's newest is set in place, and the streams that need it are
    // woken together (one post for each network thread), so a tick costs no post per frame.
    void SendFrames(std::vector<FrameSend>& frames) override {
        {
            std::lock_guard lock(peerMutex);
            for (FrameSend& f : frames) {
                auto it = peers.find(f.peer);
                if (it != peers.end() && it->second->PublishLatest(std::move(f.text))) woken.push_back(it->second);
            }
        }
        server.Wake(woken);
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

    // ---- origins ----
    // Pages of this service (the browser game it serves) and of the listed sites may use the
    // rooms; the desktop game sends no Origin at all. Any other page is refused, so no site can
    // make its visitors' browsers act on rooms behind their backs.
    enum class Origin { None, Own, Listed, Refused };
    // An origin is this service's own when it is the https form of the Host field. Browsers write
    // the origin in lower case, so the host is lowered first: a Host of "LocalHost:8443" matches
    // an https origin of "localhost:8443". Listed sites have to match letter for letter, scheme
    // and port included.
    Origin OriginOf(const Engine::NetRequest& request) const {
        const std::string origin = request.Header("origin");
        if (origin.empty()) return Origin::None;
        std::string host = request.Header("host");
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!host.empty() && origin == "https://" + host) return Origin::Own;
        for (const std::string& listed : config.allowedOrigins)
            if (origin == listed) return Origin::Listed;
        return Origin::Refused;
    }

    // ---- endpoints ----
    void Api(const Engine::NetRequest& request, const Engine::NetReply& reply) {
        const Origin origin = OriginOf(request);
        Engine::NetHeaders cors;
        if (origin == Origin::Refused) {
            Refused("origin");
            // Vary tells caches that the answer depends on the Origin field, so a refusal meant
            // for one site is not served to another.
            return reply.Send(403, Flight::WriteRefusal(Texts::BadRequest), "application/json", {{"Vary", "Origin"}});
        }
        if (origin == Origin::Listed)
            cors = {{"Access-Control-Allow-Origin", request.Header("origin")}, {"Vary", "Origin"}};
        if (request.method == "OPTIONS" && origin == Origin::Listed) {
            // A listed site's page asks first whether it may post JSON.
            cors.emplace_back("Access-Control-Allow-Methods", "POST");
            cors.emplace_back("Access-Control-Allow-Headers", "Content-Type");
            // Seconds a browser may reuse this preflight answer, so a page asks again at most
            // every ten minutes or so and not before each post.
            cors.emplace_back("Access-Control-Max-Age", "600");
            return reply.Send(204, "", "text/plain", std::move(cors));
        }
        if (request.method != "POST") {
            Refused("method");
            return reply.Send(405, Flight::WriteRefusal(Texts::BadRequest));
        }
        if (!buckets.Take(request.remote, Now())) {
            Refused("rate");
            return reply.Send(429, Flight::WriteRefusal(Texts::TooMany));
        }
        if (request.body.size() > static_cast<std::size_t>(config.maxBody)) {
            Refused("size");
            return reply.Send(413, Flight::WriteRefusal(Texts::TooLarge));
        }
        // A listed site's page reads the answer only with its CORS fields, whichever instance gives it.
        reply.AddHeaders(cors);
        if (sharing) {
            // A room held by another instance: its owner answers, found and asked off this thread.
            auto a = Flight::ReadRoomAction(request.body);
            // A create has no room yet, so any instance can take it. A body that does not parse,
            // or names no valid room number, also stays here and gets its answer from the book.
            if (a && a->op != "create" && Check::RoomNumber(a->room) && !book->Holds(a->room)) {
                // True means the forwarder has taken the reply over and will answer it; only on
                // false may it be answered here, or the game would get two answers.
                if (!forwarder->Send(request.body, a->room, request.remote, reply)) {
                    Refused("forward_queue");
                    reply.Send(503, Flight::WriteRefusal(Texts::Moving));
                }
                return;
            }
        }
        HandleHere(request.body, request.remote, reply);
    }

    // A request from another instance, on behalf of a game whose address it names.
    void InternalApi(const Engine::NetRequest& request, const Engine::NetReply& reply) {
        std::string remote;
        std::string_view body;
        if (request.method != "POST" || !ReadInternalHello(request.body, internalKey, remote, body)) {
            Refused("internal");
            return reply.Send(403, Flight::WriteRefusal(Texts::BadRequest));
        }
        HandleHere(std::string(body), remote, reply);
    }

    // Lets the book of this instance answer, for a game directly or on behalf of another instance;
    // the forwarder gets this method as a callback too. remote has to be the game's address, not
    // the calling instance's.
    void HandleHere(const std::string& body, const std::string& remote, const Engine::NetReply& reply) {
        answeredHere.fetch_add(1, std::memory_order_relaxed);
        // Create and join hash on the pool and answer from there; this thread goes straight back
        // to the network.
        book->HandleText(body, remote, Now(), [this, reply](Answer answer) {
            Refused(answer.refusal);
            if (config.logRequests)
                Log::Event("request", {{"status", std::to_string(answer.status)}, {"refusal", answer.refusal}});
            reply.Send(answer.status, std::move(answer.body), "application/json");
        });
    }

    // Counts the stream against its address, or turns it away. With a limit of 4 the fourth stream
    // finds a count of 3 and is let in, and the fifth finds 4 and is closed. A stream turned away
    // is never put into peers, which is how Gone knows not to lower the count for it.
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
            // Closed after the lock is released. 1013 is the WebSocket code for "try again later".
            peer->Close(1013, "too many connections");
        }
    }

    void Text(const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
        Text(peer, std::move(text), peer->Remote());
    }

    // Sends a message down one of three ways: to the relay if the stream has one, to the book as a
    // greeting if it has not greeted, or to the book as a move. remote is the address to charge,
    // which differs from the peer's own when another instance relays the stream. Only greetings
    // cost a token; moves come too often for that.
    void Text(const std::shared_ptr<Engine::NetPeer>& peer, std::string text, const std::string& remote) {
        if (sharing) {
            std::shared_ptr<StreamRelay> relay;
            {
                std::lock_guard lock(relayMutex);
                // The relay has to be looked up first: a relayed stream never greets the local
                // book, so without this each of its moves would be taken for a new greeting.
                if (auto it = relays.find(peer->Id()); it != relays.end()) relay = it->second;
            }
            if (relay) return relay->FromGame(std::move(text));
        }
        if (!book->Greeted(peer->Id())) {
            if (!buckets.Take(remote, Now())) {
                Refused("rate");
                peer->Close(1013, "too many requests");
                return;
            }
            if (sharing && Relay(peer, text, remote)) return;
            if (!book->Greet(peer->Id(), text, Now(), *this)) Refused("greeting");
            return;
        }
        bool taken = book->Move(peer->Id(), text, Now());
        std::lock_guard lock(metricMutex);
        (taken ? movesTaken : movesDropped) += 1;
    }

    // A greeting for a room held elsewhere: the stream is relayed to its owner. False when the
    // room is held here (or the greeting names none): the book answers it.
    bool Relay(const std::shared_ptr<Engine::NetPeer>& peer, const std::string& greeting, const std::string& remote) {
        auto a = Flight::ReadRoomAction(greeting);
        if (!a || !Check::RoomNumber(a->room) || book->Holds(a->room)) return false;
        // The hello carries the shared key and the game's address, so the owner charges the
        // greeting to the game and not to this instance. The greeting itself goes along, since the
        // owner has not seen it.
        auto relay = std::make_shared<StreamRelay>(peer, *relayHub, a->room, InternalHello(internalKey, remote), greeting);
        {
            std::lock_guard lock(relayMutex);
            // Entered before Start, so that a message or a close arriving while the relay connects
            // already finds it.
            relays[peer->Id()] = relay;
        }
        relayed.fetch_add(1, std::memory_order_relaxed);
        relay->Start();
        return true;
    }

    // A stream relayed from another instance: its first message is the instances' key and the
    // game's address; then it is a game's stream like any other.
    void InternalOpened(const std::shared_ptr<Engine::NetPeer>& peer) {
        std::lock_guard lock(peerMutex);
        peers[peer->Id()] = peer;
        std::lock_guard r(relayMutex);
        internalPending.insert(peer->Id());
    }
    void InternalText(const std::shared_ptr<Engine::NetPeer>& peer, std::string text) {
        std::string remote;
        {
            std::lock_guard lock(relayMutex);
            if (internalPending.count(peer->Id())) {
                std::string_view rest;
                // Removed before the key is checked, so a stream has one try. After a wrong key it
                // is in neither table, and anything more it sends is dropped by the lookup below.
                internalPending.erase(peer->Id());
                if (!ReadInternalHello(text, internalKey, remote, rest)) {
                    Refused("internal");
                    peer->Close(CloseRefused, "not an instance");
                    return;
                }
                // Kept for the life of the stream, since only the first message names the game's
                // address. That message is used up here; the game's greeting comes as the next
                // one.
                internalRemote[peer->Id()] = remote;
                return;
            }
            auto it = internalRemote.find(peer->Id());
            if (it == internalRemote.end()) return;
            remote = it->second;
        }
        Text(peer, std::move(text), remote);
    }
    // The counterpart of InternalOpened. The two locks are taken one after the other and not
    // nested, and perAddress stays untouched because such a stream was never counted there.
    void InternalGone(const std::shared_ptr<Engine::NetPeer>& peer) {
        book->Closed(peer->Id());
        {
            std::lock_guard lock(relayMutex);
            internalPending.erase(peer->Id());
            internalRemote.erase(peer->Id());
        }
        std::lock_guard lock(peerMutex);
        peers.erase(peer->Id());
    }

    // Every second: rooms whose owner is gone are taken over and resume from the store.
    void Scan() {
        std::unique_lock lock(tickMutex);
        while (!stopping) {
            // The pause is the lease renewal interval, and Stop cuts it short through the shared
            // tickWake. The lock is given back for the work below, so that Stop can set stopping
            // while a takeover is under way.
            tickWake.wait_for(lock, std::chrono::milliseconds(leases->Setup().renewMs), [this] { return stopping; });
            if (stopping) break;
            lock.unlock();
            for (const std::string& number : leases->Lapsed()) {
                // Several instances may see the same lapsed lease. Only one whose Take comes back
                // as Ours goes on to load the room; the others leave it alone.
                if (leases->Take(number) != RedisLeases::Took::Ours) continue;
                std::string why;
                if (book->Adopt(number, Now(), &why)) {
                    takenOver.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                Log::Event("room_take_over_failed", {{"room", number}, {"reason", why}}, true);
                // A number reserved by an instance that died before writing its room holds nothing.
                if (why == "no record") {
                    // Removed while the lease is still held here, and released after. For any
                    // other reason the loop deletes nothing, so a record that failed to load stays
                    // in the store.
                    store->Remove(number);
                    leases->Release(number, "");
                }
            }
            lock.lock();
        }
    }

    // Undoes what Opened and Relay set up for a game's stream. The relay is taken out of the table
    // under the lock but stopped outside it, so its shutdown holds up no other stream.
    void Gone(const std::shared_ptr<Engine::NetPeer>& peer) {
        if (sharing) {
            std::shared_ptr<StreamRelay> relay;
            {
                std::lock_guard lock(relayMutex);
                if (auto it = relays.find(peer->Id()); it != relays.end()) {
                    relay = std::move(it->second);
                    relays.erase(it);
                }
            }
            if (relay) relay->Stop();
        }
        book->Closed(peer->Id());
        std::lock_guard lock(peerMutex);
        // Only a stream that Opened let in is found here, so each count is lowered exactly once.
        // Erasing at zero keeps the table down to addresses that are connected now.
        if (peers.erase(peer->Id())) {
            auto it = perAddress.find(peer->Remote());
            if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        }
    }

    // ---- the tick ----
    void Run() {
        // Match::Step is in seconds and is cut to whole microseconds: a step of 1/60 s would
        // become 16666 µs.
        const auto step = std::chrono::microseconds(static_cast<int64_t>(Match::Step * 1e6));
        auto next = Clock::now() + step;
        std::unique_lock lock(tickMutex);
        while (!stopping) {
            tickWake.wait_until(lock, next, [this] { return stopping; });
            if (stopping) break;
            lock.unlock();
            // Catch up after a stall, but never by more than a few ticks at once.
            int behind = 0;
            // With a step of 16 ms, waking 50 ms late runs four ticks (due at 0, 16, 32 and 48 ms)
            // and is level again. Waking 100 ms late also runs four, and the time still missing is
            // given up below.
            while (Clock::now() >= next && behind < 4) {
                const auto begin = Clock::now();
                const std::size_t stepped = book->Tick(Now(), *this);
                const float micros = std::chrono::duration<float, std::micro>(Clock::now() - begin).count();
                // A tick's time is that of stepping every match and handing its frames to the
                // network threads; one with no match in flight says nothing about that.
                if (stepped > 0) {
                    std::lock_guard m(metricMutex);
                    tickTimes[tickCursor] = micros;
                    tickCursor = (tickCursor + 1) % tickTimes.size();
                    ticks += 1;
                    tickHistogram.Add(micros);
                }
                next += step;
                ++behind;
            }
            // Still behind after the catch-up: the schedule restarts from now. Without this the
            // debt would stay, and the matches would run fast for many rounds to pay it off.
            if (Clock::now() >= next) next = Clock::now() + step;
            lock.lock();
        }
    }
};

Service::Service(Config config) : impl(std::make_unique<Impl>(std::move(config))) {}

Service::~Service() { Stop(); }

// Returns false with a reason at the first part that cannot be set up. Threads and leases start
// only after the server has, so an early return leaves nothing running that Stop would have to
// end.
bool Service::Start(std::string* error) {
    Impl& s = *impl;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(s.config.dataDir, ec);
    if (ec) {
        if (error) *error = s.config.dataDir + ": cannot make the data folder (" + ec.message() + ")";
        return false;
    }
    // Replaces the whole mode, so group and others lose any access they had: the room database
    // lies in this folder, and so does the private CA when no certificate is configured.
    fs::permissions(s.config.dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const auto queueLimit = static_cast<std::size_t>(s.config.storeQueue);
    if (s.config.store == "redis") {
        Redis::Endpoint where;
        if (!Redis::FromConfig(s.config, where, error)) return false;
        if (!ReadKey(s.config.internalKeyFile, "MAVOWING_INTERNAL_KEY", s.internalKey, error)) return false;
        // Internal calls are checked against the instances' own CA, which must be there to read.
        if (s.config.internalCa.empty() || !std::ifstream(s.config.internalCa)) {
            if (error) *error = "internalCa: " + (s.config.internalCa.empty() ? std::string("the CA that signed the instances' "
                                                                                              "certificates is needed")
                                                                               : "cannot read " + s.config.internalCa);
            return false;
        }
        // Also catches the case where neither the file nor the environment gave a key, which
        // ReadKey reports as success with an empty string.
        if (s.internalKey.size() < 16) {
            if (error) *error = "internalKeyFile: the instances need a shared key of at least 16 characters "
                                "(internalKeyFile or MAVOWING_INTERNAL_KEY)";
            return false;
        }
        s.leases = std::make_unique<RedisLeases>(where, RedisLeases::Settings{s.config.instanceId, s.config.internalAddress});
        // The share of all rooms as a whole number, at least one. The small addend makes up for
        // binary rounding: 100 * 0.29 comes out just under 29 and would be floored to 28 without
        // it. With 3 rooms and a share of 0.1 the floor is 0, which max lifts to 1.
        const int share = std::max(1, static_cast<int>(std::floor(s.config.maxRooms * s.config.maxRoomShare + 1e-9)));
        s.sharing = std::make_unique<LeaseSharing>(*s.leases, s.config.maxRooms, share);
        RedisLeases* leases = s.leases.get();
        s.store = std::make_unique<RedisRoomStore>(where, queueLimit,
                                                   [leases](const std::string& room) { return leases->EpochOf(room); });
    } else {
        s.store = SqliteStore((fs::path(s.config.dataDir) / "rooms.sqlite").string(), error, queueLimit);
    }
    if (!s.store) return false;
    s.book = std::make_unique<RoomBook>(s.config, *s.store);
    s.book->Attach(&s);
    // Shared rooms are not all brought back here: each is taken over by whichever instance finds
    // its lease lapsed first, and resumes there.
    const int loaded = s.sharing ? 0 : s.book->Load(s.Now(), error);
    if (loaded < 0) return false;
    // Connects the leases to the book: a room lost to another instance is dropped from memory
    // here, and rooms reported as forgotten are written again. The callbacks have to be in place
    // before leases->Start at the end of this method.
    if (s.sharing) {
        s.book->AttachSharing(s.sharing.get());
        s.leases->OnLost([&s](const std::string& number) { s.book->Forget(number, s); });
        s.leases->OnForgotten([&s](const std::vector<std::string>& numbers) {
            for (const std::string& number : numbers) s.book->Rewrite(number);
        });
        // The callback lets the forwarder hand a request back to be answered by this instance's
        // own book.
        s.forwarder = std::make_unique<Forwarder>(*s.leases, s.config.internalCa, s.internalKey,
                                                  [&s](std::string body, std::string remote, Engine::NetReply reply) {
                                                      s.HandleHere(body, remote, reply);
                                                  });
        s.relayHub = std::make_unique<RelayHub>(s.server, s.config.internalCa,
                                                [&s](const std::string& room) { return FindOwner(*s.leases, room); });
        if (!s.relayHub->Ready(error)) return false;
    }
    s.hashing = std::make_unique<WorkPool>(s.config.hashThreads, s.config.hashQueue);
    s.book->AttachPool(s.hashing.get());

    Engine::NetServerConfig net;
    // ADDRESS:PORT, [v6]:PORT; port 0 takes any free port (the log line says which).
    const std::string& listen = s.config.listen;
    // Split at the last colon, because a v6 address has colons of its own: "[v6]:8443" gives
    // "[v6]" and "8443", and the brackets are then taken off. Without any colon both parts stay
    // empty and the check below refuses the setting.
    const auto colon = listen.rfind(':');
    std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : listen.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The digit and length checks have to come before stoi, which throws on text that is no number
    // or does not fit; five digits always fit an int, and anything above 65535 is refused.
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
        // Made absolute so that the path in the log and from CaFile() holds whatever folder it is
        // read from.
        s.caFile = fs::absolute(files.ca, ec).string();
    } else {
        net.certificateFile = s.config.certificate;
        net.privateKeyFile = s.config.privateKey;
    }
    net.threads = s.config.ioThreads;
    net.threadNice = s.config.ioNice;
    // An instance's request on behalf of a game carries a line more than the game's own.
    net.maxRequestBody = static_cast<size_t>(s.config.maxBody) + (s.sharing ? 256 : 0);
    net.maxMessage = static_cast<size_t>(s.config.maxMessage);
    net.socketIdleTimeout = std::chrono::seconds(s.config.idleTimeout);
    net.maxConnections = s.config.maxConnections;
    // Counts every socket of an address, plain requests included, while maxConnectionsPerAddress
    // in Opened counts match streams only.
    net.maxConnectionsPerAddress = s.config.maxSocketsPerAddress;
    net.greetingTimeout = std::chrono::seconds(s.config.greetingTimeout);

    // Handlers hold a reference to Impl. That is sound because Impl owns the server, and all of
    // them are registered before the server starts.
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
    s.web = std::make_unique<StaticFiles>(s.config.webFolder, s.config.allowedOrigins);
    const bool browser = s.web->Serving();
    // The page is the same for every room: neither the path nor the book is consulted, only
    // whether the browser game is served here.
    auto invite = [browser](const Engine::NetRequest& r, Engine::NetReply reply) {
        if (r.method != "GET" && r.method != "HEAD") return reply.Send(405, "", "text/plain");
        reply.Send(200, InvitePage(browser), "text/html; charset=utf-8",
                   {{"Content-Security-Policy", InvitePolicy()},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"}});
    };
    if (browser) {
        s.server.OnHttp("/games/mavowing/play/*", [&s](const Engine::NetRequest& r, Engine::NetReply reply) {
            // The query is cut off and then the prefix, so ".../play/app.js?v=2" asks for
            // "app.js". The path needs a name of its own because the view handed to Answer points
            // into it.
            const std::string path = r.target.substr(0, r.target.find('?'));
            StaticAnswer a = s.web->Answer(r, std::string_view(path).substr(std::string_view("/games/mavowing/play/").size()));
            reply.Send(a.status, std::move(a.body), std::move(a.contentType), std::move(a.headers));
        });
        // Relative links in a page resolve against the last slash of its address, so the game has
        // to be opened with the slash at the end.
        s.server.OnHttp("/games/mavowing/play", [](const Engine::NetRequest&, Engine::NetReply reply) {
            reply.Send(301, "", "text/plain", {{"Location", "/games/mavowing/play/"}});
        });
    }
    s.server.OnHttp("/games/mavowing/room/", invite);
    s.server.OnHttp("/games/mavowing/room", invite);
    Engine::NetSocketHandlers handlers;
    // Runs before the stream is accepted: 0 lets it in, any other value is the HTTP status it is
    // refused with. The check is needed here as well because browsers let a page open a WebSocket
    // to any site and only name the page in Origin.
    handlers.admit = [&s](const Engine::NetRequest& r) {
        if (s.OriginOf(r) != Impl::Origin::Refused) return 0;
        s.Refused("origin");
        return 403;
    };
    handlers.opened = [&s](const std::shared_ptr<Engine::NetPeer>& p) { s.Opened(p); };
    handlers.text = [&s](const std::shared_ptr<Engine::NetPeer>& p, std::string text) { s.Text(p, std::move(text)); };
    handlers.closed = [&s](const std::shared_ptr<Engine::NetPeer>& p, const Engine::WsCloseStatus&) { s.Gone(p); };
    s.server.OnSocket("/flight", handlers);
    if (s.sharing) {
        s.server.OnHttp("/internal/api", [&s](const Engine::NetRequest& r, Engine::NetReply reply) { s.InternalApi(r, reply); });
        // No admit handler on this socket: the key in the stream's first message decides, in
        // InternalText.
        Engine::NetSocketHandlers internal;
        internal.opened = [&s](const std::shared_ptr<Engine::NetPeer>& p) { s.InternalOpened(p); };
        internal.text = [&s](const std::shared_ptr<Engine::NetPeer>& p, std::string text) { s.InternalText(p, std::move(text)); };
        internal.closed = [&s](const std::shared_ptr<Engine::NetPeer>& p, const Engine::WsCloseStatus&) { s.InternalGone(p); };
        s.server.OnSocket("/internal/flight", internal);
    }

    if (!s.server.Start(net, error)) return false;
    s.stopping = false;
    s.ticker = std::thread([&s] { s.Run(); });
    if (s.sharing) {
        // Has to wait until the server has started, since with port 0 the real port is known only
        // then, and has to come before leases->Start, so the leases begin with an address at which
        // this instance can be reached.
        if (s.config.internalAddress.empty()) s.leases->SetInternalAddress(host + ":" + std::to_string(s.server.Port()));
        s.leases->Start();
        s.scanner = std::thread([&s] { s.Scan(); });
    }
    s.running = true;
    Log::Event("listening", {{"address", net.address}, {"port", std::to_string(s.server.Port())},
                             {"rooms", std::to_string(loaded)}, {"ca", s.caFile},
                             {"web", browser ? s.web->Folder() : "none"}});
    return true;
}

// The order matters. The ticker and the scanner are joined first, so no match is stepped and no
// room adopted while the rest comes down. Relays, hashing and the book follow while the server can
// still carry their last answers and closes. Only when the server has stopped, and no request can
// change a room any more, are the queued writes flushed and the leases released.
void Service::Stop() {
    Impl& s = *impl;
    if (!s.running) return;
    s.running = false;
    {
        // Set under the mutex: otherwise a thread that has just checked stopping but not yet begun
        // to wait could miss the notify and sleep out its time.
        std::lock_guard lock(s.tickMutex);
        s.stopping = true;
    }
    s.tickWake.notify_all();
    if (s.ticker.joinable()) s.ticker.join();
    if (s.scanner.joinable()) s.scanner.join();
    if (s.sharing) {
        s.forwarder->Stop();
        s.relayHub->Close();
        // Swapped out under the lock and stopped outside it, so that Gone, which takes the same
        // lock on a network thread, is not held up. A stream closing now finds no relay left to
        // stop.
        std::unordered_map<uint64_t, std::shared_ptr<StreamRelay>> relays;
        {
            std::lock_guard lock(s.relayMutex);
            relays.swap(s.relays);
        }
        for (auto& [id, relay] : relays) relay->Stop();
    }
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
    // Kept until the server has stopped: a request or greeting may still arrive until then.
    s.forwarder.reset();
    s.relayHub.reset();
    if (!s.store->Flush())
        Log::Event("stopping_with_unwritten", {{"writes", std::to_string(s.store->Pending())},
                                               {"reason", s.store->Health().Reason()}}, true);
    // Written first, released after: the next owner starts from this instance's last state.
    if (s.leases) s.leases->Stop(true);
    Log::Event("stopped");
}

uint16_t Service::Port() const { return impl->server.Port(); }

const std::string& Service::CaFile() const { return impl->caFile; }

// Builds the answer in the Prometheus text format. Each group is read under its own lock or from
// atomics, so the figures are close to each other in time but not one snapshot. It needs the book
// and, with sharing, the forwarder, so it may be called only between a successful Start and Stop.
std::string Service::Metrics() const {
    const Impl& s = *impl;
    std::ostringstream m;
    BookStats st = s.book->Stats();
    m << "# HELP mavowing_rooms Rooms by phase.\n# TYPE mavowing_rooms gauge\n";
    // The order has to match the index of byPhase in the book's stats.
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
    if (s.sharing) {
        m << "# HELP mavowing_requests_forwarded_total Requests sent on to the instance owning their room.\n"
          << "# TYPE mavowing_requests_forwarded_total counter\n"
          << "mavowing_requests_forwarded_total " << s.forwarder->Forwarded() << "\n";
        m << "# HELP mavowing_requests_answered_total Requests answered by this instance's rooms.\n"
          << "# TYPE mavowing_requests_answered_total counter\n"
          << "mavowing_requests_answered_total " << s.answeredHere.load() << "\n";
        m << "# HELP mavowing_streams_relayed_total Match streams relayed to the instance owning their room.\n"
          << "# TYPE mavowing_streams_relayed_total counter\n"
          << "mavowing_streams_relayed_total " << s.relayed.load() << "\n";
        m << "# HELP mavowing_rooms_taken_over_total Rooms taken over from an instance that was gone.\n"
          << "# TYPE mavowing_rooms_taken_over_total counter\n"
          << "mavowing_rooms_taken_over_total " << s.takenOver.load() << "\n";
        m << "# HELP mavowing_leases_lost_total Rooms found taken by another instance.\n"
          << "# TYPE mavowing_leases_lost_total counter\n"
          << "mavowing_leases_lost_total " << s.leases->Lost() << "\n";
        m << "# HELP mavowing_rooms_held Rooms this instance owns.\n# TYPE mavowing_rooms_held gauge\n"
          << "mavowing_rooms_held " << s.leases->Held().size() << "\n";
    }
    if (s.hashing)
        m << "# HELP mavowing_hash_queue Password hashes waiting for a hashing thread.\n"
          << "# TYPE mavowing_hash_queue gauge\n"
          << "mavowing_hash_queue " << s.hashing->Queued() << "\n";
    // Held to the end, because the tick times, the histogram, the move counts and the refusals
    // read below all belong to this mutex.
    std::lock_guard lock(s.metricMutex);
    // Until the ring has filled once, its unused slots still hold the zeros from construction,
    // which would pull the quantiles down; only the first `ticks` entries are copied then. The
    // order in the ring does not matter, as the copy is sorted.
    std::vector<float> times(s.tickTimes.begin(), s.tickTimes.begin() + std::min<uint64_t>(s.ticks, s.tickTimes.size()));
    std::sort(times.begin(), times.end());
    m << "# HELP mavowing_tick_seconds Time of one tick of every room, over the last ticks.\n"
      << "# TYPE mavowing_tick_seconds summary\n";
    for (double q : {0.5, 0.9, 0.99, 1.0}) { // 1: the slowest of them
        // With 100 times, 0.5 picks index 50, and 1.0 would pick index 100, so it is held to 99,
        // the slowest. Before the first stepped match there are no times and 0 is written. Times
        // are kept in microseconds and written in seconds.
        double v = times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
        m << "mavowing_tick_seconds{quantile=\"" << q << "\"} " << v / 1e6 << "\n";
    }
    m << "mavowing_tick_seconds_count " << s.ticks << "\n";
    m << "# HELP mavowing_tick_duration_seconds Time of one tick of every room, since the start.\n"
      << "# TYPE mavowing_tick_duration_seconds histogram\n";
    // Unlike the quantiles above, which cover only the ring, these counts never reset, so a
    // scraper can work out rates and quantiles over any span.
    s.tickHistogram.Write(m, "mavowing_tick_duration_seconds");
    m << "# HELP mavowing_moves_total Moves read from streams.\n# TYPE mavowing_moves_total counter\n"
      << "mavowing_moves_total{taken=\"true\"} " << s.movesTaken << "\n"
      << "mavowing_moves_total{taken=\"false\"} " << s.movesDropped << "\n";
    m << "# HELP mavowing_refused_total Refused requests and connections by reason.\n"
      << "# TYPE mavowing_refused_total counter\n";
    for (const auto& [reason, n] : s.refused) m << "mavowing_refused_total{reason=\"" << reason << "\"} " << n << "\n";
    return m.str();
}

} // namespace Mavowing::Rooms
