#include "server/RedisShare.h"

#include <chrono>
#include <optional>
#include <unordered_map>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include "engine/net/TlsNames.h"
#include "server/Log.h"
#include "server/Secrets.h"
#include "sim/RoomRecords.h"

namespace Mavowing::Rooms {

RoomSharing::Reserved LeaseSharing::Reserve(const std::string& number, const std::string& address) {
    std::string why;
    switch (leases.Reserve(number, maxRooms, address, addressShare, &why)) {
    case RedisLeases::Reserved::Made: return Reserved::Made;
    case RedisLeases::Reserved::Taken: return Reserved::Taken;
    case RedisLeases::Reserved::Full: return Reserved::Full;
    case RedisLeases::Reserved::AddressFull: return Reserved::AddressFull;
    case RedisLeases::Reserved::Unreachable: break;
    }
    Log::Event("room_reserve_failed", {{"reason", why}});
    return Reserved::Unreachable;
}

OwnerLookup FindOwner(RedisLeases& leases, const std::string& room) {
    OwnerLookup out;
    std::string id, why;
    if (leases.OwnerOf(room, id, out.address, &why)) {
        out.kind = id == leases.Setup().instance ? OwnerLookup::Kind::Here : OwnerLookup::Kind::Elsewhere;
        return out;
    }
    switch (leases.Kept(room)) {
    case 1: out.kind = OwnerLookup::Kind::Moving; break; // kept, its owner gone: being taken over
    case 0: out.kind = OwnerLookup::Kind::Missing; break;
    default: out.kind = OwnerLookup::Kind::Unreachable; break;
    }
    return out;
}

std::string InternalHello(const std::string& key, const std::string& remote) { return key + "\n" + remote + "\n"; }

bool ReadInternalHello(std::string_view text, const std::string& key, std::string& remote, std::string_view& rest) {
    const auto first = text.find('\n');
    if (first == std::string_view::npos) return false;
    const auto second = text.find('\n', first + 1);
    if (second == std::string_view::npos) return false;
    if (key.empty() || !Secrets::SameSecret(std::string(text.substr(0, first)), key)) return false;
    remote = std::string(text.substr(first + 1, second - first - 1));
    if (remote.empty() || remote.size() > 64) return false;
    rest = text.substr(second + 1);
    return true;
}

// ---- requests ----------------------------------------------------------------------------

Forwarder::Forwarder(RedisLeases& l, std::string caFile, std::string k, Local here, std::size_t lim)
    : leases(l), key(std::move(k)), local(std::move(here)), limit(lim), http(Engine::TlsTrust{std::move(caFile)}),
      worker([this] { Run(); }) {}

Forwarder::~Forwarder() { Stop(); }

void Forwarder::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

bool Forwarder::Send(std::string body, std::string room, std::string remote, Engine::NetReply reply) {
    {
        std::lock_guard lock(mutex);
        if (stopping || queue.size() >= limit) return false;
        queue.push_back(Job{std::move(body), std::move(room), std::move(remote), std::move(reply)});
    }
    wake.notify_one();
    return true;
}

void Forwarder::Run() {
    std::vector<InFlight> flying;
    std::unique_lock lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(flying.empty() ? 100 : 1),
                      [this] { return stopping || !queue.empty(); });
        std::deque<Job> jobs;
        jobs.swap(queue);
        lock.unlock();
        for (Job& job : jobs) {
            const OwnerLookup owner = FindOwner(leases, job.room);
            Engine::NetEndpoint endpoint;
            if (owner.kind == OwnerLookup::Kind::Elsewhere && Engine::NetEndpoint::Parse(owner.address, endpoint)) {
                Engine::HttpPost post;
                post.endpoint = endpoint;
                post.path = "/internal/api";
                post.body = InternalHello(key, job.remote) + job.body;
                post.headers = {{"Content-Type", "application/json"}};
                post.timeout = std::chrono::milliseconds(5000);
                flying.push_back(InFlight{http.Post(std::move(post)), std::move(job.reply)});
                forwarded.fetch_add(1);
            } else if (owner.kind == OwnerLookup::Kind::Moving || owner.kind == OwnerLookup::Kind::Unreachable) {
                job.reply.Send(503, Flight::WriteRefusal(Texts::Moving));
            } else {
                // Held here after all (taken over a moment ago), or kept nowhere: the book answers,
                // a missing room with the same cost as anywhere.
                local(std::move(job.body), std::move(job.remote), std::move(job.reply));
            }
        }
        for (auto it = flying.begin(); it != flying.end();) {
            if (!it->call->Done()) {
                ++it;
                continue;
            }
            const Engine::HttpAnswer& a = it->call->Answer();
            if (a.status != 0) it->reply.Send(a.status, a.body);
            else {
                // The owner did not answer (it died a moment ago): the game asks again shortly.
                Log::Event("forward_failed", {{"detail", a.detail}});
                it->reply.Send(503, Flight::WriteRefusal(Texts::Moving));
            }
            it = flying.erase(it);
        }
        lock.lock();
    }
    for (InFlight& f : flying) f.reply.Send(503, Flight::WriteRefusal(Texts::Moving));
    for (Job& job : queue) job.reply.Send(503, Flight::WriteRefusal(Texts::Moving));
    queue.clear();
}

// ---- streams -----------------------------------------------------------------------------

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::chrono::milliseconds ConnectTime{3000};  // lookup done to the hello written
constexpr std::chrono::seconds OwnerIdle{15};           // silence from the owner (pings unanswered) ends the relay
constexpr std::size_t MostWaitingMoves = 256;           // a game this far ahead of its owner drops moves
constexpr std::size_t LargestFrame = 64 * 1024;         // frames are under 32 KB; anything larger ends the relay
constexpr std::chrono::seconds NameKept{10};            // an owner's resolved address is reused this long

// The owner's close as the game is told it: a status the wire cannot carry (none, or one that
// only reports a failure) becomes a plain end.
int GameCloseCode(int code) {
    if (code < 1000 || code > 4999 || code == 1005 || code == 1006 || code == 1015) return 1000;
    return code;
}

} // namespace

struct RelayHub::State {
    Engine::NetServer& server;
    ssl::context tls{ssl::context::tls_client};
    std::string tlsError; // why the CA could not be loaded; empty when it was
    Lookup lookup;
    const std::size_t limit;
    std::atomic<bool> closing{false}; // new relays are refused

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::weak_ptr<StreamRelay::Link>> waiting; // guarded; relays to look up, oldest first
    bool stopping = false;                                 // guarded; the thread ends

    State(Engine::NetServer& s, const std::string& caFile, Lookup l, std::size_t lim)
        : server(s), lookup(std::move(l)), limit(lim) {
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        tls.set_verify_mode(ssl::verify_peer);
        // Idle relays between frames hold no TLS record buffers.
        SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        // Only the instances' own CA: an owner is one of ours, whatever else the system trusts.
        ErrorCode ec;
        tls.load_verify_file(caFile, ec);
        if (ec) tlsError = "internalCa " + caFile + ": " + ec.message();
    }

    void Run(); // the hub's thread
};

// The relay on the network threads. Everything below `strand` is touched on the strand only.
struct StreamRelay::Link : std::enable_shared_from_this<StreamRelay::Link> {
    using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    std::shared_ptr<asio::io_context> io;      // the server's; declared first, so it outlives the socket
    std::shared_ptr<RelayHub::State> hub;
    std::shared_ptr<Engine::NetPeer> game;
    const std::string room, hello;
    std::atomic<bool> stopped{false};          // Stop was called (read by the hub's thread)
    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer deadline;               // the connection's, until the hello is out
    std::optional<Socket> ws;                  // made once the owner is known
    std::string host;                          // the owner's, as dialled
    beast::flat_buffer incoming;               // one frame from the owner
    std::deque<std::string> outgoing;          // to the owner; the front is being written while writing
    bool open = false;                         // the hello went out: the game's messages follow
    bool writing = false;                      // a write is under way
    bool closing = false;                      // our close is queued or under way
    bool ended = false;                        // nothing more happens

    Link(std::shared_ptr<asio::io_context> context, std::shared_ptr<RelayHub::State> h,
         std::shared_ptr<Engine::NetPeer> g, std::string r, std::string hi, std::string greeting)
        : io(std::move(context)), hub(std::move(h)), game(std::move(g)), room(std::move(r)), hello(std::move(hi)),
          strand(asio::make_strand(*io)), deadline(strand) {
        outgoing.push_back(std::move(greeting));
    }

    // On the strand from here on.

    // The hub found the owner at endpoints (empty: it cannot be reached now).
    void Connect(tcp::resolver::results_type endpoints, std::string ownerHost, std::string hostHeader) {
        if (ended || closing) return;
        if (endpoints.empty()) return Moving();
        host = std::move(ownerHost);
        ws.emplace(strand, hub->tls);
        ws->read_message_max(LargestFrame);
        if (!Engine::ExpectServerName(ws->next_layer().native_handle(), host)) return Moving();
        deadline.expires_after(ConnectTime);
        deadline.async_wait([self = shared_from_this()](ErrorCode ec) {
            if (!ec && !self->open) self->CloseSocket();
        });
        asio::async_connect(
            beast::get_lowest_layer(*ws).socket(), endpoints,
            [self = shared_from_this(), hostHeader](ErrorCode ec, const tcp::endpoint&) {
                if (ec || self->ended || self->closing) return self->Moving();
                beast::get_lowest_layer(*self->ws).socket().set_option(tcp::no_delay(true), ec);
                self->ws->next_layer().async_handshake(ssl::stream_base::client, [self, hostHeader](ErrorCode ec) {
                    if (ec) {
                        Log::Event("relay_refused", {{"owner", self->host}, {"reason", ec.message()}});
                        return self->Moving();
                    }
                    if (self->ended || self->closing) return self->Moving();
                    self->ws->set_option(websocket::stream_base::timeout{ConnectTime, OwnerIdle, true});
                    self->ws->set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
                        request.set(beast::http::field::user_agent, "Mavowing");
                    }));
                    self->ws->async_handshake(hostHeader, "/internal/flight", [self](ErrorCode ec) {
                        if (ec || self->ended || self->closing) return self->Moving();
                        self->Opened();
                    });
                });
            });
    }

    void Opened() {
        open = true;
        deadline.cancel();
        ws->text(true);
        outgoing.push_front(hello);
        WriteNext();
        ReadNext();
    }

    void ReadNext() {
        ws->async_read(incoming, [self = shared_from_this()](ErrorCode ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(ErrorCode ec) {
        if (ended) return;
        if (ec) {
            if (closing) return; // our own close reads the owner's answer; it ends the relay
            if (ec == websocket::error::closed) {
                const auto& reason = ws->reason();
                game->Close(GameCloseCode(reason.code), std::string(reason.reason.data(), reason.reason.size()));
                return End();
            }
            return Moving(); // the owner vanished (died, timed out, broke the stream)
        }
        if (ws->got_text()) game->SendLatest(beast::buffers_to_string(incoming.data()));
        incoming.consume(incoming.size());
        ReadNext();
    }

    void Queue(std::string text) {
        if (ended || closing || outgoing.size() >= MostWaitingMoves) return;
        outgoing.push_back(std::move(text));
        if (open && !writing) WriteNext();
    }

    void WriteNext() {
        if (ended) return;
        if (closing) return SendClose();
        if (outgoing.empty()) return;
        writing = true;
        ws->async_write(asio::buffer(outgoing.front()), [self = shared_from_this()](ErrorCode ec, std::size_t) {
            self->writing = false;
            if (self->ended) return;
            if (!self->outgoing.empty()) self->outgoing.pop_front();
            if (ec) return self->CloseSocket(); // the read fails as well and ends the relay
            self->WriteNext();
        });
    }

    // Stop: the game is gone (or the instance stops). The owner is told with a close handshake.
    void Stopping() {
        if (ended || closing) return;
        if (!open) {
            // Still looking up or connecting: whatever is under way fails and sees `ended`.
            CloseSocket();
            return End();
        }
        closing = true;
        if (!writing) SendClose();
    }

    void SendClose() {
        outgoing.clear();
        writing = true;
        ws->async_close(websocket::close_reason(websocket::close_code::going_away, "game left"),
                        [self = shared_from_this()](ErrorCode) {
                            self->writing = false;
                            self->CloseSocket();
                            self->End();
                        });
    }

    // The owner cannot be reached, or went away: the game reconnects and finds the room's next owner.
    void Moving() {
        if (ended) return;
        if (!closing) game->Close(1001, "room moving");
        CloseSocket();
        End();
    }

    void CloseSocket() {
        if (!ws) return;
        ErrorCode ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
    }

    void End() {
        ended = true;
        deadline.cancel();
        outgoing.clear();
    }
};

void RelayHub::State::Run() {
    asio::io_context own; // for resolving names only, on this thread
    tcp::resolver resolver(own);
    struct Known {
        tcp::resolver::results_type endpoints;
        std::chrono::steady_clock::time_point until;
    };
    std::unordered_map<std::string, Known> names; // owners' addresses, resolved a moment ago
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !waiting.empty(); });
        if (stopping) return;
        std::shared_ptr<StreamRelay::Link> link = waiting.front().lock();
        waiting.pop_front();
        lock.unlock();
        if (link && !link->stopped.load()) {
            const OwnerLookup owner = lookup(link->room);
            Engine::NetEndpoint endpoint;
            tcp::resolver::results_type endpoints;
            if (owner.kind == OwnerLookup::Kind::Elsewhere && Engine::NetEndpoint::Parse(owner.address, endpoint)) {
                const auto now = std::chrono::steady_clock::now();
                auto known = names.find(owner.address);
                if (known != names.end() && known->second.until > now) {
                    endpoints = known->second.endpoints;
                } else {
                    ErrorCode ec;
                    endpoints = resolver.resolve(endpoint.host, std::to_string(endpoint.port), ec);
                    if (ec) {
                        Log::Event("relay_owner_unresolved", {{"owner", owner.address}, {"reason", ec.message()}});
                        endpoints = {};
                    } else {
                        if (names.size() > 256) names.clear();
                        names[owner.address] = Known{endpoints, now + NameKept};
                    }
                }
            }
            // No endpoints (held here after all, kept nowhere, being moved, or a name that does
            // not resolve): the relay closes the game with 1001, and it reconnects to whoever holds
            // the room then. Weak, as every post from outside the strand: a relay whose game is
            // gone by then has nothing left to do, and a post never keeps a relay (and the
            // server's context) alive.
            asio::post(link->strand, [weak = std::weak_ptr<StreamRelay::Link>(link), endpoints,
                                      host = endpoint.host, header = endpoint.HostHeader()] {
                if (auto l = weak.lock()) l->Connect(endpoints, host, header);
            });
        }
        link.reset(); // the last owner of a stopped relay may be this thread
        lock.lock();
    }
}

RelayHub::RelayHub(Engine::NetServer& server, const std::string& caFile, Lookup lookup, std::size_t limit)
    : state(std::make_shared<State>(server, caFile, std::move(lookup), limit)),
      worker([s = state] { s->Run(); }) {}

RelayHub::~RelayHub() {
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        state->closing = true;
    }
    state->wake.notify_all();
    worker.join();
}

bool RelayHub::Ready(std::string* why) const {
    if (state->tlsError.empty()) return true;
    if (why) *why = state->tlsError;
    return false;
}

void RelayHub::Close() { state->closing = true; }

StreamRelay::StreamRelay(std::shared_ptr<Engine::NetPeer> game, RelayHub& hub, std::string room, std::string hello,
                         std::string greeting) {
    std::shared_ptr<boost::asio::io_context> io = hub.state->server.IoContext();
    if (!io || hub.state->closing.load()) {
        game->Close(1001, "room moving");
        return;
    }
    link = std::make_shared<Link>(std::move(io), hub.state, std::move(game), std::move(room), std::move(hello),
                                  std::move(greeting));
}

StreamRelay::~StreamRelay() { Stop(); }

void StreamRelay::Start() {
    if (!link) return;
    RelayHub::State& hub = *link->hub;
    {
        std::lock_guard lock(hub.mutex);
        if (!hub.stopping && hub.waiting.size() < hub.limit) {
            hub.waiting.push_back(link);
            hub.wake.notify_one();
            return;
        }
    }
    // Too many streams wait for their owners already (a whole instance's games coming back at
    // once): this one comes back a moment later.
    link->game->Close(1001, "room moving");
}

void StreamRelay::FromGame(std::string text) {
    if (!link) return;
    asio::post(link->strand, [weak = std::weak_ptr<Link>(link), text = std::move(text)]() mutable {
        if (auto l = weak.lock()) l->Queue(std::move(text));
    });
}

void StreamRelay::Stop() {
    if (!link || link->stopped.exchange(true)) return;
    link->game->Close(1001, "room moving"); // nothing once the game's stream has ended
    asio::post(link->strand, [weak = std::weak_ptr<Link>(link)] {
        if (auto l = weak.lock()) l->Stopping();
    });
}

} // namespace Mavowing::Rooms
