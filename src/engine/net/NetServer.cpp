// The server side of the network layer: one TLS port serving HTTP requests and WebSocket
// connections. Besides this file, only the instances' stream relay (server/RedisShare.cpp) uses
// Boost.Beast and Asio itself, on this server's I/O context.

#include "engine/net/NetServer.h"
#include "engine/net/NetServerProbe.h"
#include "engine/net/TlsStream.h"

#include "engine/log/Log.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace Mavowing::Engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using PlainStream = beast::tcp_stream; // the probe's connections only (see NetServerProbe.h)

namespace {

std::string Text(beast::string_view view) { return std::string(view.data(), view.size()); }

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// The route of a path: its own, else the nearest "/*" route above it.
template <class Routes>
auto FindRoute(Routes& routes, const std::string& path) {
    auto found = routes.find(path);
    if (found != routes.end()) return found;
    std::string above = path;
    for (auto slash = above.rfind('/'); slash != std::string::npos; slash = above.rfind('/')) {
        above.resize(slash);
        found = routes.find(above + "/*");
        if (found != routes.end()) return found;
    }
    return routes.end();
}

NetHeaders HeadersOf(const http::request<http::string_body>& request) {
    NetHeaders headers;
    for (const auto& field : request) {
        std::string name = Text(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        headers.emplace_back(std::move(name), Text(field.value()));
    }
    return headers;
}

// What an exception says, cut short: enough for the operator, never a whole payload.
std::string WhatOf(std::exception_ptr error) {
    std::string what = "an unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (what.size() > 160) what.resize(160);
    return what;
}

// Statuses whose responses never carry a body (nor a Content-Length, for 1xx and 204).
bool BodylessStatus(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Accept failures that come from running out of descriptors or kernel memory: re-arming at once
// would only fail again, so the listener waits for connections to close.
bool ResourceShortage(const ErrorCode& ec) {
    const int value = ec.value();
    return ec.category() == boost::system::system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

constexpr std::chrono::milliseconds FirstBackoff{50}; // first wait after a failed accept
constexpr std::chrono::milliseconds LongestBackoff{1000};

// Read buffers lent to connections while they need one: a connection waiting for its TLS
// handshake or for its handler's answer holds none, and an open stream keeps its own until it
// ends. Buffers come back emptied; one grown past KeepLimit is freed rather than kept.
class BufferPool {
public:
    using Buffer = std::unique_ptr<beast::flat_buffer>;

    Buffer Take() {
        {
            std::lock_guard lock(mutex);
            if (!free.empty()) {
                Buffer buffer = std::move(free.back());
                free.pop_back();
                return buffer;
            }
        }
        return std::make_unique<beast::flat_buffer>();
    }

    void Give(Buffer buffer) {
        if (!buffer) return;
        buffer->consume(buffer->size());
        if (buffer->capacity() > KeepLimit) return;
        std::lock_guard lock(mutex);
        if (free.size() < MaxKept) free.push_back(std::move(buffer));
    }

private:
    static constexpr size_t KeepLimit = 64 * 1024; // bytes of capacity worth keeping
    static constexpr size_t MaxKept = 256;         // idle buffers kept for the next connections
    std::mutex mutex;
    std::vector<Buffer> free; // guarded
};

// The I/O context, with the last resort of a stop that ran out of time: shutting its services
// down destroys every operation still waiting, and with them the connections they hold.
struct IoContext : asio::io_context {
    using asio::io_context::shutdown;
};

// The connections that one wake post takes up (NetServer::Wake), with room for the post's own
// handler: batches are kept and used again, so that waking connections tick after tick allocates
// nothing once warm.
struct WakeBatch {
    std::vector<std::shared_ptr<NetPeer>> peers;
    alignas(std::max_align_t) unsigned char memory[512];
    bool memoryUsed = false; // by the post under way (ordered by the post and the spare list's lock)
};

// Hands a wake post its batch's own memory, or the heap's if that is taken or too small.
template <class T>
struct WakeAllocator {
    using value_type = T;
    WakeBatch* batch;
    explicit WakeAllocator(WakeBatch* b) noexcept : batch(b) {}
    template <class U>
    WakeAllocator(const WakeAllocator<U>& other) noexcept : batch(other.batch) {}
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (!batch->memoryUsed && bytes <= sizeof batch->memory && alignof(T) <= alignof(std::max_align_t)) {
            batch->memoryUsed = true;
            return reinterpret_cast<T*>(batch->memory);
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t) noexcept {
        if (reinterpret_cast<unsigned char*>(p) == batch->memory) batch->memoryUsed = false;
        else ::operator delete(p);
    }
    template <class U>
    bool operator==(const WakeAllocator<U>& other) const noexcept {
        return batch == other.batch;
    }
    template <class U>
    bool operator!=(const WakeAllocator<U>& other) const noexcept {
        return batch != other.batch;
    }
};

// Everything one run of the server shares: the I/O context, the TLS identity, the routes and
// the open connections. Connections hold it, so it outlives them.
struct ServerCore : std::enable_shared_from_this<ServerCore> {
    IoContext io;
    ssl::context tls{ssl::context::tls_server};
    NetServerConfig config;
    std::map<std::string, NetServer::HttpHandler> httpRoutes;  // read-only while running
    std::map<std::string, NetSocketHandlers> socketRoutes;     // read-only while running
    std::atomic<bool> running{true};                           // false once Stop begins
    std::atomic<uint64_t> nextPeerId{1};
    std::mutex connectionsMutex;
    std::vector<std::weak_ptr<void>> connections;              // guarded; for Stop
    std::vector<std::function<void()>> closers;                // guarded; parallel to connections
    bool closing = false;                                      // guarded; Stop has begun

    // The listener and its state, all on acceptStrand.
    asio::strand<asio::io_context::executor_type> acceptStrand{io.get_executor()};
    std::unique_ptr<tcp::acceptor> acceptor;                   // null for the probe
    asio::steady_timer backoff{acceptStrand};                  // waits out a resource shortage
    std::chrono::milliseconds backoffDelay{0};                 // 0: not backing off
    bool pausedAtCap = false;                                  // waiting for a connection to close
    std::atomic<int> openConnections{0};                       // live connection slots
    std::atomic<uint64_t> refusedConnections{0};               // closed at accept: their address was full
    std::atomic<uint64_t> acceptedConnections{0};              // taken in at accept, since Start
    BufferPool buffers;                                        // read buffers lent to connections
    std::mutex addressMutex;
    std::unordered_map<std::string, int> perAddress;           // guarded; open connections by peer address
    std::mutex wakeMutex;
    std::vector<std::unique_ptr<WakeBatch>> wakeBatches;       // guarded; every batch made
    std::vector<WakeBatch*> spareBatches;                      // guarded; those not under way

    WakeBatch* TakeBatch() {
        std::lock_guard lock(wakeMutex);
        if (spareBatches.empty()) {
            wakeBatches.push_back(std::make_unique<WakeBatch>());
            return wakeBatches.back().get();
        }
        WakeBatch* batch = spareBatches.back();
        spareBatches.pop_back();
        return batch;
    }
    void GiveBatch(WakeBatch* batch) {
        batch->peers.clear(); // capacity kept
        std::lock_guard lock(wakeMutex);
        spareBatches.push_back(batch);
    }

    // One open connection, HTTP or WebSocket, from its accept on: the slot goes with the stream
    // on an upgrade and is given back when the last session holding it is gone.
    struct Slot {
        std::shared_ptr<ServerCore> core;
        std::string address; // the peer's, counted under maxConnectionsPerAddress; empty: not counted
        Slot(std::shared_ptr<ServerCore> c, std::string a) : core(std::move(c)), address(std::move(a)) {
            ++core->openConnections;
        }
        ~Slot() { core->Released(address); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
    };

    // Counts a new connection from address; false (nothing counted) when that address already
    // holds its share. Connections are counted from their accept, before any handshake, so one
    // address cannot fill the server with connections that never speak.
    bool Admit(const std::string& address) {
        if (address.empty() || config.maxConnectionsPerAddress <= 0) return true;
        std::lock_guard lock(addressMutex);
        int& open = perAddress[address];
        if (open >= config.maxConnectionsPerAddress) return false;
        ++open;
        return true;
    }

    void Released(const std::string& address) {
        if (!address.empty() && config.maxConnectionsPerAddress > 0) {
            std::lock_guard lock(addressMutex);
            auto it = perAddress.find(address);
            if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        }
        --openConnections;
        // Weak: a slot given back after Stop must not leave the core holding itself in the queue.
        asio::post(acceptStrand, [weak = weak_from_this()] {
            auto core = weak.lock();
            if (core && core->pausedAtCap && core->running) {
                core->pausedAtCap = false;
                core->AcceptNext();
            }
        });
    }

    void AcceptNext(); // on acceptStrand
    void StopAccepting() {
        asio::post(acceptStrand, [core = shared_from_this()] {
            ErrorCode ignored;
            if (core->acceptor) core->acceptor->close(ignored);
            core->backoff.cancel();
        });
    }

    // Registers a connection for Stop. One that arrives while Stop runs is closed at once, so
    // Stop never waits on a connection it did not see.
    void Track(const std::shared_ptr<void>& connection, std::function<void()> closer) {
        std::unique_lock lock(connectionsMutex);
        if (closing) {
            lock.unlock();
            closer();
            return;
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            if (connections[i].expired()) {
                connections[i] = connection;
                closers[i] = std::move(closer);
                return;
            }
        }
        connections.push_back(connection);
        closers.push_back(std::move(closer));
    }

    void CloseAll() {
        std::vector<std::function<void()>> toClose;
        {
            std::lock_guard lock(connectionsMutex);
            closing = true;
            for (size_t i = 0; i < connections.size(); ++i)
                if (!connections[i].expired()) toClose.push_back(closers[i]);
            connections.clear();
            closers.clear();
        }
        for (auto& close : toClose) close();
    }
};

// The HTTP connection a reply goes back to, whatever its stream.
class Answerer {
public:
    virtual ~Answerer() = default;
    virtual void Answer(int status, std::string body, std::string contentType, NetHeaders headers) = 0; // any thread
};

// Runs a handler; an exception it throws is logged and reported, never left to unwind through
// the I/O thread. False when it threw.
template <class Call>
bool Guarded(const char* what, const std::string& path, Call&& call) {
    try {
        call();
        return true;
    } catch (...) {
        Log::Warn("Network: the %s handler of %s threw (%s)", what, path.c_str(),
                  WhatOf(std::current_exception()).c_str());
        return false;
    }
}

} // namespace

struct NetReply::State {
    std::shared_ptr<Answerer> session;    // the connection waiting for this answer
    std::atomic<bool> sent{false};        // the first Send took it
    NetHeaders always;                    // carried by whichever answer goes (set before it is handed on)
};

namespace {

// ---- bytes read ahead ----

// A stream that first yields bytes already read from the one beneath it, then reads on from it.
// The HTTP reader may have buffered more than the upgrade request (a client that sends its first
// message without waiting for the 101); the WebSocket reads through this so those frames count.
template <class Next>
class Prefixed {
public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    Prefixed(std::string prefix, Next&& next) : prefix(std::move(prefix)), next(std::move(next)) {}

    Next& next_layer() { return next; }
    const Next& next_layer() const { return next; }
    executor_type get_executor() { return next.get_executor(); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (offset < prefix.size()) {
            const size_t n = asio::buffer_copy(buffers, asio::buffer(prefix) + offset);
            offset += n;
            if (offset == prefix.size()) {
                prefix = std::string();
                offset = 0;
            }
            // Never inline: the caller's handler runs as if the bytes had arrived.
            asio::post(next.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), ErrorCode{}, n));
            return;
        }
        next.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        next.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    std::string prefix; // read ahead, not yet handed on
    size_t offset = 0;  // bytes of prefix handed on
    Next next;
};

// The WebSocket's closing handshake ends the stream beneath, as without the prefix.
template <class Next>
void teardown(beast::role_type role, Prefixed<Next>& stream, ErrorCode& ec) {
    using beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, Prefixed<Next>& stream, Handler&& handler) {
    using beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// ---- WebSocket connection ----

// A first-in first-out queue on a vector whose storage is kept: a connection that writes one frame
// after another reuses the same place for each instead of allocating as it goes.
template <class T>
class ReusedQueue {
public:
    using iterator = typename std::vector<T>::iterator;
    bool empty() const { return head == items.size(); }
    T& front() { return items[head]; }
    iterator begin() { return items.begin() + static_cast<std::ptrdiff_t>(head); }
    iterator end() { return items.end(); }
    iterator erase(iterator it) { return items.erase(it); }
    void push_back(T&& item) {
        if (head > 0 && head == items.size()) clear();
        items.push_back(std::move(item));
    }
    void pop_front() {
        items[head] = T{};
        if (++head == items.size()) clear();
        else if (head >= 16 && head * 2 >= items.size()) {
            items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
    void clear() {
        items.clear();
        head = 0;
    }

private:
    std::vector<T> items;
    std::size_t head = 0;
};

// Once the socket of a close that did not finish has been closed under it, how long the close
// may still take before the stream is given up as stuck and let go (see SocketSession::Watch).
constexpr std::chrono::milliseconds StuckGrace{250};

template <class Stream>
class SocketSession : public NetPeer, public std::enable_shared_from_this<SocketSession<Stream>> {
public:
    using Ws = websocket::stream<Prefixed<Stream>>;

    SocketSession(std::shared_ptr<ServerCore> core, std::shared_ptr<ServerCore::Slot> slot, std::string readAhead,
                  Stream&& stream, const NetSocketHandlers& handlers, std::string target, std::string remote)
        : core(std::move(core)), slot(std::move(slot)), executor(stream.get_executor()),
          ws(std::in_place, std::move(readAhead), std::move(stream)), handlers(handlers), target(std::move(target)),
          remote(std::move(remote)), id(this->core->nextPeerId++), buffer(this->core->buffers.Take()),
          messageDeadline(executor), writeDeadline(executor), watch(executor) {}

    ~SocketSession() override { core->buffers.Give(std::move(buffer)); }

    void Accept(http::request<http::string_body> request) {
        beast::get_lowest_layer(*ws).expires_never();
        websocket::stream_base::timeout timeouts{core->config.handshakeTimeout, core->config.socketIdleTimeout, true};
        ws->set_option(timeouts);
        ws->read_message_max(core->config.maxMessage);
        ws->set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "Mavowing"); }));
        auto self = this->shared_from_this();
        std::weak_ptr<SocketSession> weak = self;
        core->Track(self, [weak] {
            if (auto s = weak.lock()) s->Abort();
        });
        ws->async_accept(request, [self](ErrorCode ec) {
            if (ec) return;
            self->opened = true;
            // Our own close deadline (Watch) closes the socket first: the stream's timer, left to
            // end a close by itself, can wake a read that waits behind the close with a time-out
            // it does not expect.
            const auto handshake = self->core->config.handshakeTimeout;
            self->ws->set_option(websocket::stream_base::timeout{
                handshake * 2 + std::chrono::seconds(1), self->core->config.socketIdleTimeout, true});
            if (self->core->config.greetingTimeout.count() > 0) self->Watch(Watching::Greeting, self->core->config.greetingTimeout);
            if (self->handlers.opened && !Guarded("opening", PathOf(self->target), [&] { self->handlers.opened(self); }))
                return self->Fail();
            self->ReadNext();
        });
    }

    uint64_t Id() const override { return id; }
    const std::string& Target() const override { return target; }
    const std::string& Remote() const override { return remote; }

    void SendText(std::string text, bool endOfMessage) override {
        Post({std::move(text), endOfMessage, false, 0});
    }

    void SendBinary(std::string bytes) override { Post({std::move(bytes), true, false, 0, true}); }

    void SendLatest(std::string text) override { SendLatestShared(std::make_shared<const std::string>(std::move(text))); }

    void SendLatestShared(std::shared_ptr<const std::string> text) override {
        if (PublishLatest(std::move(text)))
            asio::post(executor, [self = this->shared_from_this()] { self->Woken(); });
    }

    bool PublishLatest(std::shared_ptr<const std::string> text) override {
        std::lock_guard lock(latest.mutex);
        if (latest.over) return false;
        latest.frame = std::move(text);
        latest.after = latest.posted;
        if (latest.woken || latest.busy) return false;
        latest.woken = true;
        return true;
    }

    void Close(int code, std::string reason) override {
        if (code < 1000 || code > 4999) code = WsNormalClosure;
        if (reason.size() > 123) reason.resize(123);
        Post({std::move(reason), true, true, code});
    }

    void Abort() override {
        asio::post(executor, [self = this->shared_from_this()] { self->CloseSocket(); });
    }

private:
    struct Outgoing {
        std::string text;  // frame payload, or the close reason
        bool fin = true;   // the frame ends its message
        bool close = false; // this entry is the close handshake
        int code = 0;      // close code when close
        bool binary = false; // a binary frame rather than text
        bool latest = false; // a newer SendLatest message replaces this one while it waits
        std::shared_ptr<const std::string> shared{}; // when set, the payload (text is then empty)
    };

    // Every other send goes to the strand in the order the sends were made: they are counted as
    // they are posted, under the same lock as the newest state, so the strand can tell which of
    // them were made before that state and must go out ahead of it.
    void Post(Outgoing item) {
        std::lock_guard lock(latest.mutex);
        latest.posted += 1;
        asio::post(executor, [self = this->shared_from_this(), item = std::move(item)]() mutable {
            self->TakeLatest();
            self->Queue(std::move(item));
            self->handled += 1;
            self->TakeLatest();
            if (!self->writing && !self->queue.empty()) self->WriteNext();
        });
    }

    // A wake from PublishLatest's caller (NetServer::Wake, on an I/O thread outside this
    // connection's handlers): a strand that is free runs it here and now.
    void TakeUp() override {
        asio::dispatch(executor, [self = this->shared_from_this()] { self->Woken(); });
    }

    void Woken() {
        {
            std::lock_guard lock(latest.mutex);
            latest.woken = false;
        }
        TakeLatest();
        if (!writing && !queue.empty()) WriteNext();
    }

    // On the strand: moves the newest state to the queue once every send made before it has been
    // queued. Newest wins: a state still waiting there is replaced; the front entry may be going
    // out already, so only those behind it are. When a write has just ended with nothing left to
    // take (rest), the next state needs a wake.
    void TakeLatest(bool rest = false) {
        std::shared_ptr<const std::string> frame;
        {
            std::lock_guard lock(latest.mutex);
            if (!latest.frame || latest.after > handled) {
                if (rest && queue.empty()) latest.busy = false;
                return;
            }
            frame = std::move(latest.frame);
        }
        if (closeQueued || !opened || !ws) return; // dropped, as any send after the close
        for (auto it = queue.begin() + (writing && !queue.empty() ? 1 : 0); it != queue.end();) {
            if (it->latest) it = queue.erase(it);
            else ++it;
        }
        Outgoing item{std::string(), true, false, 0};
        item.latest = true;
        item.shared = std::move(frame);
        queue.push_back(std::move(item));
    }

    // No more states: the stream closes. One still waiting is let go at once, so a sender that
    // reuses the bytes once nobody holds them is not held up by a closed connection.
    void EndLatest() {
        std::shared_ptr<const std::string> dropped;
        std::lock_guard lock(latest.mutex);
        latest.over = true;
        dropped = std::move(latest.frame);
    }

    // What the watch timer is waiting for.
    enum class Watching { Nothing, Greeting, Close, Stuck };

    static constexpr size_t ReadChunk = 16 * 1024; // bytes asked of one read

    // Frames are read piece by piece so that a message in progress can be timed: its deadline
    // starts with its first data. (A message made only of empty frames holds nothing, and costs
    // no more than an idle connection that answers pings.)
    //
    // Once a close is queued no read is started: the close reads on by itself until the peer's
    // close arrives. A read started behind a close that is being written can stall for good
    // when the bytes it finds break the protocol (the read waits to write its own close while
    // the close waits to read), which would hold the connection and its slot forever.
    void ReadNext() {
        if (closeQueued || !ws) return;
        reading = true;
        ws->async_read_some(*buffer, ReadChunk,
                            [self = this->shared_from_this()](ErrorCode ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(ErrorCode ec) {
        reading = false;
        if (ec == websocket::error::closed) peerClosed = true; // the reader answered the peer's close
        if (closeQueued || !ws) {
            // Whatever arrived behind our close is dropped; the close reports the end.
            if (closeDone) Ended();
            return;
        }
        if (ec) return Ended();
        if (!ws->is_message_done()) {
            if (!deadlineArmed) ArmDeadline();
            return ReadNext();
        }
        deadlineArmed = false;
        messageDeadline.cancel();
        if (watching == Watching::Greeting) Unwatch();
        if (!ws->got_text()) {
            buffer->consume(buffer->size());
            Queue({"text messages only", true, true, 1003});
            return ReadNext();
        }
        std::string text = beast::buffers_to_string(buffer->data());
        buffer->consume(buffer->size());
        if (handlers.text &&
            !Guarded("message", PathOf(target), [&] { handlers.text(this->shared_from_this(), std::move(text)); }))
            return Fail();
        ReadNext();
    }

    void ArmDeadline() {
        deadlineArmed = true;
        messageDeadline.expires_after(core->config.messageTimeout);
        messageDeadline.async_wait([self = this->shared_from_this()](ErrorCode ec) {
            if (ec || !self->deadlineArmed) return;
            Log::Warn("Network: a WebSocket message on %s was not finished within %lld ms; connection dropped",
                      PathOf(self->target).c_str(), static_cast<long long>(self->core->config.messageTimeout.count()));
            self->CloseSocket();
        });
    }

    // One timer for the stream's own deadlines: its first whole message (the greeting), then its
    // close. A close that has not finished by its deadline has its socket closed; one that still
    // has not finished a moment later is stuck inside the stream and can never finish, so the
    // stream is let go (which also frees the operations waiting in it) and the end reported.
    void Watch(Watching what, std::chrono::milliseconds after) {
        watching = what;
        const uint64_t generation = ++watchGeneration;
        watch.expires_after(after);
        watch.async_wait([self = this->shared_from_this(), generation](ErrorCode ec) {
            if (ec || generation != self->watchGeneration) return;
            self->Watched();
        });
    }

    void Unwatch() {
        watching = Watching::Nothing;
        ++watchGeneration;
        watch.cancel();
    }

    void Watched() {
        const Watching what = watching;
        watching = Watching::Nothing;
        switch (what) {
        case Watching::Nothing:
            return;
        case Watching::Greeting:
            Log::Info("Network: a WebSocket on %s sent no message within %lld ms; connection dropped",
                      PathOf(target).c_str(), static_cast<long long>(core->config.greetingTimeout.count()));
            return CloseSocket();
        case Watching::Close:
            CloseSocket();
            return Watch(Watching::Stuck, StuckGrace);
        case Watching::Stuck:
            Log::Warn("Network: a WebSocket close on %s never finished; the connection is let go", PathOf(target).c_str());
            closeDone = true;
            Ended();
            queue.clear();
            writing = false;
            ws.reset();
            return;
        }
    }

    // A handler threw: the peer is told the server failed (1011) and the connection ends.
    void Fail() { Queue({"internal error", true, true, 1011}); }

    void CloseSocket() {
        if (!ws) return;
        ErrorCode ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
    }

    // Reports the end of an opened stream, once. The closing handshake completed when the peer's
    // close was read, by the reader or by our own close: its code and reason are the peer's.
    void Ended() {
        EndLatest();
        deadlineArmed = false;
        messageDeadline.cancel();
        ++writeGeneration; // a wait still under way ends without acting
        writeDeadlineArmed = false;
        frameWriting = false;
        writeDeadline.cancel();
        Unwatch();
        if (endReported || !opened) return;
        endReported = true;
        WsCloseStatus status;
        if ((peerClosed || closeFinished) && ws) {
            status.received = true;
            status.code = ws->reason().code == websocket::close_code::none ? WsNoStatus : ws->reason().code;
            status.reason = std::string(ws->reason().reason.data(), ws->reason().reason.size());
        } else {
            status.code = WsAbnormalClosure; // no close handshake completed
            CloseSocket();
        }
        if (handlers.closed)
            Guarded("closing", PathOf(target), [&] { handlers.closed(this->shared_from_this(), status); });
    }

    void Queue(Outgoing item) { // on the strand
        if (closeQueued || !opened || !ws) return;
        closeQueued = item.close;
        if (closeQueued) EndLatest();
        queue.push_back(std::move(item));
        if (!writing) WriteNext();
    }

    void WriteNext() {
        writing = true;
        if (!latest.busy) {
            std::lock_guard lock(latest.mutex);
            latest.busy = true;
        }
        Outgoing& item = queue.front();
        auto self = this->shared_from_this();
        if (item.close) {
            websocket::close_reason reason(static_cast<websocket::close_code>(item.code),
                                           beast::string_view(item.text.data(), item.text.size()));
            Watch(Watching::Close, core->config.handshakeTimeout);
            ws->async_close(reason, [self](ErrorCode ec) { self->OnWritten(ec); });
        } else {
            ArmWriteDeadline();
            ws->binary(item.binary);
            // The bytes must stay put while they go out, and the queue's entries move when it
            // grows: shared bytes live apart already, a text of its own is moved aside.
            const std::string* bytes = item.shared.get();
            if (!bytes) {
                writingText = std::move(item.text);
                bytes = &writingText;
            }
            ws->async_write_some(item.fin, asio::buffer(*bytes), [self](ErrorCode ec, size_t) { self->OnWritten(ec); });
        }
    }

    // A frame that cannot go out within messageTimeout (a peer that stopped reading, or one that
    // broke the protocol and never ends its side) drops the connection rather than holding it.
    // One wait serves every frame, so a frame written in microseconds costs no timer of its own:
    // when it fires it drops the connection if the frame under way began messageTimeout ago, and
    // otherwise waits on until that frame's own time is up (or ends when no frame is under way).
    void ArmWriteDeadline() {
        frameStarted = asio::steady_timer::clock_type::now();
        frameWriting = true;
        if (!writeDeadlineArmed) WaitForFrame(frameStarted + core->config.messageTimeout);
    }

    void WaitForFrame(asio::steady_timer::time_point due) {
        writeDeadlineArmed = true;
        writeDeadline.expires_at(due);
        writeDeadline.async_wait([weak = this->weak_from_this(), generation = writeGeneration](ErrorCode ec) {
            auto self = weak.lock();
            if (!self || generation != self->writeGeneration) return;
            self->writeDeadlineArmed = false;
            if (ec || !self->frameWriting) return;
            const auto frameDue = self->frameStarted + self->core->config.messageTimeout;
            if (asio::steady_timer::clock_type::now() < frameDue) return self->WaitForFrame(frameDue);
            Log::Warn("Network: a WebSocket frame on %s could not be written within %lld ms; connection dropped",
                      PathOf(self->target).c_str(), static_cast<long long>(self->core->config.messageTimeout.count()));
            self->CloseSocket();
        });
    }

    void OnWritten(ErrorCode ec) {
        frameWriting = false;
        if (!ws || queue.empty()) return; // let go while this was under way
        writing = false;
        const bool wasClose = queue.front().close;
        queue.pop_front();
        if (wasClose || ec) {
            // The stream is over: our close finished (well or not), or a write failed and no
            // close will follow. The end is reported now unless a read is still to come back.
            closeDone = true;
            closeFinished = wasClose && !ec;
            EndLatest();
            queue.clear();
            if (!closeFinished) CloseSocket();
            if (!reading || closeFinished) Ended();
            return;
        }
        TakeLatest(true); // a state that came while this was written
        if (!queue.empty()) WriteNext();
    }

    std::shared_ptr<ServerCore> core;           // keeps the I/O context alive
    std::shared_ptr<ServerCore::Slot> slot;     // this connection's place under the cap
    typename Ws::executor_type executor;        // the connection's strand
    std::optional<Ws> ws;                       // the connection; strand only; gone once let go as stuck
    const NetSocketHandlers& handlers;          // the route's handlers (held by core)
    std::string target;                         // upgrade request's target
    std::string remote;                         // peer IP address
    uint64_t id;                                // peer id
    BufferPool::Buffer buffer;                  // one incoming message; the stream's own until it ends
    asio::steady_timer messageDeadline;         // runs while a message is partly read
    bool deadlineArmed = false;                 // messageDeadline is waiting for this message
    asio::steady_timer writeDeadline;           // the oldest frame write's deadline, while frames go out
    uint64_t writeGeneration = 0;               // a wait armed before the stream ended is stale
    bool writeDeadlineArmed = false;            // writeDeadline is waiting
    bool frameWriting = false;                  // a frame (not the close) is being written
    asio::steady_timer::time_point frameStarted{}; // when that frame's write began
    asio::steady_timer watch;                   // the greeting's, then the close's deadline
    Watching watching = Watching::Nothing;      // what watch waits for
    uint64_t watchGeneration = 0;               // a wait armed before the latest Watch/Unwatch is stale
    ReusedQueue<Outgoing> queue;                // frames waiting to be written; front is in flight
    std::string writingText;                    // the in-flight frame's own text (not shared)
    bool writing = false;                       // a write or close is in flight
    bool reading = false;                       // a read is in flight
    bool closeQueued = false;                   // no more frames after the close; no more reads
    bool closeDone = false;                     // our close ended, or a failed write ended the stream
    bool closeFinished = false;                 // our close completed its handshake
    bool peerClosed = false;                    // the reader completed the peer's closing handshake
    bool opened = false;                        // the upgrade completed
    bool endReported = false;                   // closed handler called
    // The newest state, set from any thread (PublishLatest) and taken up on the strand.
    struct Latest {
        std::mutex mutex;
        std::shared_ptr<const std::string> frame; // waiting to be taken up; null when none
        uint64_t posted = 0;   // other sends posted to the strand so far
        uint64_t after = 0;    // of those, how many were posted before the waiting state
        bool woken = false;    // a wake is on its way to the strand
        bool busy = false;     // a write is under way and looks here when it ends (strand writes it)
        bool over = false;     // the stream is closing: states are dropped
    } latest;
    uint64_t handled = 0;      // other sends queued by the strand (strand only)
};

// ---- HTTP connection ----

// How a connection's stream starts: TLS shakes hands first; the probe's plain stream does not.
inline TlsStream MakeStream(tcp::socket&& socket, ServerCore& core, TlsStream*) {
    return TlsStream(std::move(socket), core.tls.native_handle());
}
inline PlainStream MakeStream(tcp::socket&& socket, ServerCore&, PlainStream*) { return PlainStream(std::move(socket)); }

template <class Handler>
void Handshake(TlsStream& stream, Handler&& handler) {
    stream.async_handshake(std::forward<Handler>(handler));
}
template <class Handler>
void Handshake(PlainStream& stream, Handler&& handler) {
    asio::post(stream.get_executor(), [handler = std::forward<Handler>(handler)]() mutable { handler(ErrorCode{}); });
}

template <class Stream>
class HttpSession : public Answerer, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    // address: the peer's as admitted by the listener (empty for the probe's sockets).
    HttpSession(std::shared_ptr<ServerCore> core, tcp::socket&& socket, std::string address)
        : core(std::move(core)), slot(std::make_shared<ServerCore::Slot>(this->core, address)),
          executor(socket.get_executor()), pending(std::move(socket)), firstBytes(executor), remote(std::move(address)) {
        if (remote.empty()) {
            ErrorCode ec;
            tcp::endpoint peer = pending.remote_endpoint(ec);
            if (!ec) remote = peer.address().to_string();
        }
    }

    ~HttpSession() override { core->buffers.Give(std::move(buffer)); }

    // A new connection costs only its socket until the client sends something: the TLS stream
    // and its buffers are made when the first bytes arrive, within the handshake time.
    void Start() {
        auto self = this->shared_from_this();
        std::weak_ptr<HttpSession> weak = self;
        core->Track(self, [weak] {
            if (auto s = weak.lock()) asio::post(s->executor, [s] { s->Drop(); });
        });
        ErrorCode ignored;
        pending.set_option(tcp::no_delay(true), ignored);
        firstBytes.expires_after(core->config.handshakeTimeout);
        firstBytes.async_wait([self](ErrorCode ec) {
            if (!ec && !self->stream) self->Drop();
        });
        pending.async_wait(tcp::socket::wait_read, [self](ErrorCode ec) {
            if (ec || self->dropped) return;
            const auto left = self->firstBytes.expiry() - asio::steady_timer::clock_type::now();
            self->firstBytes.cancel();
            self->stream.emplace(MakeStream(std::move(self->pending), *self->core, static_cast<Stream*>(nullptr)));
            beast::get_lowest_layer(*self->stream)
                .expires_after(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                        std::chrono::milliseconds(1)));
            Handshake(*self->stream, [self](ErrorCode ec) {
                if (!ec) self->ReadRequest();
            });
        });
    }

    // From NetReply, any thread.
    void Answer(int status, std::string body, std::string contentType, NetHeaders headers) override {
        asio::post(executor, [self = this->shared_from_this(), status, body = std::move(body),
                              contentType = std::move(contentType), headers = std::move(headers)]() mutable {
            self->Write(status, std::move(body), contentType, headers);
        });
    }

private:
    void ReadRequest() {
        if (!buffer) buffer = core->buffers.Take();
        parser.emplace();
        parser->body_limit(core->config.maxRequestBody);
        beast::get_lowest_layer(*stream).expires_after(core->config.handshakeTimeout);
        // The header first: a declared length over the limit is refused before any of the body
        // is read (the parser's own limit does not stop a declared length when reading eagerly).
        http::async_read_header(*stream, *buffer, *parser, [self = this->shared_from_this()](ErrorCode ec, size_t) {
            if (!ec && self->parser->content_length() &&
                *self->parser->content_length() > self->core->config.maxRequestBody)
                ec = http::error::body_limit;
            if (ec) return self->OnRequest(ec);
            http::async_read(*self->stream, *self->buffer, *self->parser,
                             [self](ErrorCode ec, size_t) { self->OnRequest(ec); });
        });
    }

    void OnRequest(ErrorCode ec) {
        if (ec == http::error::body_limit) {
            keepAlive = false;
            return Write(413, R"({"error":"request too large"})", "application/json");
        }
        if (ec) return Drop();
        http::request<http::string_body> request = parser->release();
        parser.reset();
        std::string target = Text(request.target());
        std::string path = PathOf(target);
        if (websocket::is_upgrade(request)) {
            auto route = core->socketRoutes.find(path);
            if (route == core->socketRoutes.end()) {
                keepAlive = false;
                return Write(404, R"({"error":"not found"})", "application/json");
            }
            if (route->second.admit) {
                NetRequest upgrade;
                upgrade.method = Text(request.method_string());
                upgrade.target = target;
                upgrade.remote = remote;
                upgrade.headers = HeadersOf(request);
                int refusal = 0;
                if (!Guarded("admitting", path, [&] { refusal = route->second.admit(upgrade); })) refusal = 500;
                if (refusal != 0) {
                    keepAlive = false;
                    return Write(refusal < 400 || refusal > 599 ? 403 : refusal, R"({"error":"refused"})",
                                 "application/json");
                }
            }
            // Bytes already read behind the request are the client's first frames: they go
            // with the stream.
            std::string readAhead = beast::buffers_to_string(buffer->data());
            core->buffers.Give(std::move(buffer));
            upgraded = true;
            firstBytes.cancel();
            auto peer = std::make_shared<SocketSession<Stream>>(core, std::move(slot), std::move(readAhead),
                                                                std::move(*stream), route->second, target, remote);
            peer->Accept(std::move(request));
            return;
        }
        // Nothing read ahead: the buffer goes back while the handler works on the answer.
        if (buffer->size() == 0) core->buffers.Give(std::move(buffer));
        keepAlive = request.keep_alive();
        version = request.version();
        head = request.method() == http::verb::head;
        auto route = FindRoute(core->httpRoutes, path);
        if (route == core->httpRoutes.end()) return Write(404, R"({"error":"not found"})", "application/json");

        NetRequest incoming;
        incoming.method = Text(request.method_string());
        incoming.target = target;
        incoming.contentType = Text(request[http::field::content_type]);
        incoming.body = std::move(request.body());
        incoming.remote = remote;
        incoming.headers = HeadersOf(request);
        beast::get_lowest_layer(*stream).expires_never(); // the handler may answer later
        auto state = std::make_shared<NetReply::State>();
        state->session = this->shared_from_this();
        NetReply reply(state);
        if (!Guarded("HTTP", path, [&] { route->second(incoming, reply); }))
            reply.Send(500, R"({"error":"internal error"})"); // unless the handler answered before it threw
    }

    void Write(int status, std::string body, const std::string& contentType, const NetHeaders& headers = {}) {
        if (upgraded || dropped || !stream) return;
        try {
            response.emplace(static_cast<http::status>(status), version);
            response->set(http::field::server, "Mavowing");
            response->set(http::field::cache_control, "no-store");
            for (const auto& [name, value] : headers) response->set(name, value);
            if (BodylessStatus(status)) {
                // No body and no length (a 304's length would have to be the full answer's); an
                // informational status cannot end an exchange, so the connection closes after it.
                if (status < 200) keepAlive = false;
            } else {
                response->set(http::field::content_type, contentType);
                response->body() = std::move(body);
                response->prepare_payload();
                if (head) {
                    // The length of what a GET would get, and nothing after the header.
                    const auto length = response->body().size();
                    response->body().clear();
                    response->content_length(length);
                }
            }
            response->keep_alive(keepAlive);
        } catch (...) {
            Log::Warn("Network: the answer %d could not be prepared (%s)", status,
                      WhatOf(std::current_exception()).c_str());
            return Drop();
        }
        beast::get_lowest_layer(*stream).expires_after(core->config.handshakeTimeout);
        http::async_write(*stream, *response, [self = this->shared_from_this()](ErrorCode ec, size_t) {
            self->response.reset();
            if (ec || !self->keepAlive) return self->Drop();
            self->ReadRequest();
        });
    }

    void Drop() {
        if (upgraded) return; // the stream now belongs to the WebSocket session
        dropped = true;
        firstBytes.cancel();
        ErrorCode ignored;
        tcp::socket& socket = stream ? beast::get_lowest_layer(*stream).socket() : pending;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    std::shared_ptr<ServerCore> core;           // keeps the I/O context alive
    std::shared_ptr<ServerCore::Slot> slot;     // this connection's place under the cap; moved on upgrade
    tcp::socket::executor_type executor;        // the connection's strand
    tcp::socket pending;                        // the socket until its first bytes arrive
    asio::steady_timer firstBytes;              // the handshake time, while nothing has arrived
    std::optional<Stream> stream;               // the connection once it speaks; strand only; moved out on upgrade
    bool upgraded = false;                      // the stream went to a SocketSession
    bool dropped = false;                       // Drop ran: nothing more is started
    std::string remote;                         // peer IP address
    BufferPool::Buffer buffer;                  // request bytes, lent while a request is read
    std::optional<http::request_parser<http::string_body>> parser;  // request being read
    std::optional<http::response<http::string_body>> response;      // answer being written
    bool keepAlive = false;                     // read another request after this answer
    bool head = false;                          // the request is a HEAD: its answer has no body
    unsigned version = 11;                      // HTTP version of the request
};

// ---- the listener ----

void ServerCore::AcceptNext() {
    if (!running || !acceptor) return;
    if (config.maxConnections > 0 && openConnections.load() >= config.maxConnections) {
        pausedAtCap = true; // Released() resumes
        return;
    }
    acceptor->async_accept(asio::make_strand(io), [core = shared_from_this()](ErrorCode ec, tcp::socket socket) {
        if (!core->running || ec == asio::error::operation_aborted) return;
        if (!ec) {
            if (core->backoffDelay.count() > 0) Log::Info("Network: accepting connections again");
            core->backoffDelay = std::chrono::milliseconds{0};
            ErrorCode peerError;
            const tcp::endpoint peer = socket.remote_endpoint(peerError);
            std::string address = peerError ? std::string() : peer.address().to_string();
            if (peerError || !core->Admit(address)) {
                // Gone already, or its address holds its share: closed at once, no slot taken.
                ErrorCode ignored;
                socket.close(ignored);
                ++core->refusedConnections;
                return core->AcceptNext();
            }
            ++core->acceptedConnections;
            std::make_shared<HttpSession<TlsStream>>(core, std::move(socket), std::move(address))->Start();
            return core->AcceptNext();
        }
        if (ec == asio::error::connection_aborted) return core->AcceptNext(); // that client gave up; next
        // Out of descriptors or buffers (or anything else that may well fail again at once): wait,
        // doubling the pause while it lasts, and warn once for the whole spell.
        if (core->backoffDelay.count() == 0) {
            core->backoffDelay = FirstBackoff;
            Log::Warn("Network: accept failed: %s; %s", ec.message().c_str(),
                      ResourceShortage(ec) ? "waiting for connections to close" : "retrying after a pause");
        } else {
            core->backoffDelay = std::min(core->backoffDelay * 2, LongestBackoff);
        }
        core->backoff.expires_after(core->backoffDelay);
        core->backoff.async_wait([core](ErrorCode waited) {
            if (!waited) core->AcceptNext();
        });
    });
}

// The I/O threads: a stray exception (none should reach here) is logged and the loop goes on,
// rather than ending the process.
void RunIo(const std::shared_ptr<ServerCore>& core) {
    for (;;) {
        try {
            core->io.run();
            return;
        } catch (...) {
            Log::Warn("Network: an exception reached the I/O loop (%s)", WhatOf(std::current_exception()).c_str());
        }
    }
}

// ---- the server's TLS identity ----

// The reason of the newest TLS library error, or fallback when it left none; the queue is
// cleared either way.
std::string TlsReason(const char* fallback) {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason ? reason : fallback;
    ERR_clear_error();
    return text;
}

// Whole file, or false with the system's reason.
bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) why = "read failed";
    return !failed;
}

// Never asks for a passphrase: the service runs unattended, and a prompt on its terminal would
// hold the start for good.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Loads the certificate chain and its private key into context. On failure why names the file
// and the reason, in words an operator can act on.
bool LoadIdentity(SSL_CTX* context, const std::string& certificateFile, const std::string& keyFile, std::string& why) {
    SSL_CTX_set_default_passwd_cb(context, NoPassphrase);
    ERR_clear_error();
    std::string text, reason;
    if (certificateFile.empty()) return why = "no certificate file given", false;
    if (!ReadWhole(certificateFile, text, reason))
        return why = "certificate " + certificateFile + ": cannot be read: " + reason, false;
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1)
        return why = "certificate " + certificateFile + ": not a PEM certificate chain (" + TlsReason("unreadable") + ")",
               false;
    text.clear();
    if (keyFile.empty()) return why = "no private key file given", false;
    if (!ReadWhole(keyFile, text, reason)) return why = "private key " + keyFile + ": cannot be read: " + reason, false;
    if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
        text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos)
        return why = "private key " + keyFile + ": protected by a passphrase; give the service a key without one", false;
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return why = "private key " + keyFile + ": not a PEM private key (" + TlsReason("unreadable") + ")", false;
    const bool taken = SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    EVP_PKEY_free(key);
    if (!taken)
        return why = "private key " + keyFile + ": does not belong to the certificate in " + certificateFile + " (" +
                     TlsReason("mismatch") + ")",
               false;
    return true;
}

// The I/O threads of one run, whose end can be waited for with a time limit.
class IoThreads {
public:
    void Run(const std::shared_ptr<ServerCore>& core, int count) {
        for (int i = 0; i < count; ++i) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            threads.emplace_back([this, core] {
                if (core->config.threadNice > 0) {
                    // On Linux a nice value is each thread's own: only the I/O threads give way.
                    errno = 0;
                    const int now = getpriority(PRIO_PROCESS, 0);
                    if (errno == 0 && setpriority(PRIO_PROCESS, 0, std::min(19, now + core->config.threadNice)) != 0)
                        Log::Warn("Network: the I/O threads' nice value could not be raised (%s)", std::strerror(errno));
                }
                RunIo(core);
                std::lock_guard lock(mutex);
                --running;
                ended.notify_all();
            });
        }
    }

    // Ends the run: every connection is told to close and the threads are given grace to finish
    // what is under way. Whatever is still open then (an operation that can never finish, say) is
    // stopped and destroyed with the context's services.
    void Stop(const std::shared_ptr<ServerCore>& core,
              std::optional<asio::executor_work_guard<asio::io_context::executor_type>>& keepRunning) {
        core->running = false;
        core->StopAccepting();
        core->CloseAll();
        keepRunning.reset();
        bool finished;
        {
            std::unique_lock lock(mutex);
            finished = ended.wait_for(lock, core->config.stopGrace, [this] { return running == 0; });
        }
        if (!finished) {
            Log::Warn("Network: %d connections did not close within %lld ms of stopping; dropped",
                      core->openConnections.load(), static_cast<long long>(core->config.stopGrace.count()));
            core->io.stop();
        }
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        if (finished) {
            // Handlers that never ran (none should be left) hold the core; drop them with the
            // context's queue so the core itself goes.
            core->io.restart();
            core->io.poll();
        } else {
            core->io.shutdown();
        }
    }

private:
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0; // guarded
};

} // namespace

void NetReply::Send(int status, std::string body, std::string contentType) const {
    if (!state || state->sent.exchange(true)) return;
    if (status < 100 || status > 599) status = 500;
    state->session->Answer(status, std::move(body), std::move(contentType), state->always);
}

void NetReply::Send(int status, std::string body, std::string contentType, NetHeaders headers) const {
    if (!state || state->sent.exchange(true)) return;
    if (status < 100 || status > 599) status = 500;
    headers.insert(headers.begin(), state->always.begin(), state->always.end());
    state->session->Answer(status, std::move(body), std::move(contentType), std::move(headers));
}

void NetReply::AddHeaders(const NetHeaders& headers) const {
    if (state) state->always.insert(state->always.end(), headers.begin(), headers.end());
}

std::string NetRequest::Header(std::string_view name) const {
    std::string value;
    for (const auto& [field, text] : headers) {
        if (field != name) continue;
        if (!value.empty()) value += ", ";
        value += text;
    }
    return value;
}

bool NetReply::Sent() const { return state && state->sent.load(); }

// ---- the server ----

struct NetServer::Impl {
    // One wake post: takes up its batch's connections on an I/O thread, then gives the batch back.
    // A post dropped unrun (the server stopping) lets its connections go with it.
    struct WakeUp {
        std::shared_ptr<ServerCore> core;
        WakeBatch* batch;
        WakeUp(std::shared_ptr<ServerCore> c, WakeBatch* b) : core(std::move(c)), batch(b) {}
        WakeUp(WakeUp&& other) noexcept : core(std::move(other.core)), batch(std::exchange(other.batch, nullptr)) {}
        WakeUp(const WakeUp&) = delete;
        WakeUp& operator=(const WakeUp&) = delete;
        WakeUp& operator=(WakeUp&&) = delete;
        ~WakeUp() {
            if (batch) batch->peers.clear();
        }
        using allocator_type = WakeAllocator<void>;
        allocator_type get_allocator() const noexcept { return allocator_type(batch); }
        void operator()() {
            for (const std::shared_ptr<NetPeer>& peer : batch->peers) NetServer::TakeUp(*peer);
            core->GiveBatch(std::exchange(batch, nullptr));
        }
    };

    std::map<std::string, HttpHandler> httpRoutes;
    std::map<std::string, NetSocketHandlers> socketRoutes;
    std::shared_ptr<ServerCore> core;                 // the current run; null when stopped
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::unique_ptr<IoThreads> threads;               // I/O threads of the current run
    uint16_t port = 0;                                // bound port of the current run
};

NetServer::NetServer() : impl(std::make_unique<Impl>()) {}

NetServer::~NetServer() { Stop(); }

void NetServer::OnHttp(std::string path, HttpHandler handler) { impl->httpRoutes[std::move(path)] = std::move(handler); }

void NetServer::OnSocket(std::string path, NetSocketHandlers handlers) {
    impl->socketRoutes[std::move(path)] = std::move(handlers);
}

bool NetServer::Start(const NetServerConfig& config, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (impl->core) return fail("already running");
    auto core = std::make_shared<ServerCore>();
    core->config = config;
    core->httpRoutes = impl->httpRoutes;
    core->socketRoutes = impl->socketRoutes;
    ErrorCode ec;
    core->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // A client's renegotiation is refused (no client of ours asks for one): a stream's write then
    // never waits for the peer.
    SSL_CTX_set_options(core->tls.native_handle(), SSL_OP_NO_RENEGOTIATION);
    // A connection's TLS record buffers are given back whenever it has nothing in them: a server of
    // thousands of mostly idle streams between frames would otherwise keep two records' worth each.
    SSL_CTX_set_mode(core->tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    // Key exchange only on the two curves with fast code, whatever the host's TLS settings prefer:
    // a host that puts P-384 first makes every handshake several times dearer, and the room
    // panel's requests each shake hands. A client that offered another curve first is asked for
    // one of these (every current TLS client has both).
    SSL_CTX_set1_groups_list(core->tls.native_handle(), "X25519:P-256");
    std::string why;
    if (!LoadIdentity(core->tls.native_handle(), config.certificateFile, config.privateKeyFile, why)) return fail(why);

    asio::ip::address address = asio::ip::make_address(config.address, ec);
    if (ec) return fail("bad listen address");
    auto acceptor = std::make_unique<tcp::acceptor>(core->acceptStrand);
    tcp::endpoint endpoint(address, config.port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen: " + ec.message());

    impl->port = acceptor->local_endpoint().port();
    core->acceptor = std::move(acceptor);
    impl->core = core;
    impl->keepRunning.emplace(asio::make_work_guard(core->io));
    asio::post(core->acceptStrand, [core] { core->AcceptNext(); });
    impl->threads = std::make_unique<IoThreads>();
    impl->threads->Run(core, config.threads < 1 ? 1 : config.threads);
    return true;
}

void NetServer::Stop() {
    if (!impl->core) return;
    std::shared_ptr<ServerCore> core = impl->core;
    impl->threads->Stop(core, impl->keepRunning);
    impl->threads.reset();
    core->acceptor.reset();
    impl->core.reset();
    impl->port = 0;
}

bool NetServer::Running() const { return impl->core != nullptr; }

uint16_t NetServer::Port() const { return impl->port; }

std::shared_ptr<asio::io_context> NetServer::IoContext() const {
    if (!impl->core) return nullptr;
    return std::shared_ptr<asio::io_context>(impl->core, &impl->core->io);
}
uint64_t NetServer::AcceptedConnections() const { return impl->core ? impl->core->acceptedConnections.load() : 0; }

void NetServer::Wake(std::vector<std::shared_ptr<NetPeer>>& peers) {
    if (peers.empty()) return;
    if (!impl->core) return peers.clear();
    const std::shared_ptr<ServerCore>& core = impl->core;
    // One share of the connections for each I/O thread, so they are written on every thread.
    const std::size_t threads = static_cast<std::size_t>(std::max(1, core->config.threads));
    const std::size_t share = (peers.size() + threads - 1) / threads;
    for (std::size_t from = 0; from < peers.size(); from += share) {
        WakeBatch* batch = core->TakeBatch();
        const std::size_t to = std::min(peers.size(), from + share);
        for (std::size_t i = from; i < to; ++i) batch->peers.push_back(std::move(peers[i]));
        asio::post(core->io, Impl::WakeUp(core, batch));
    }
    peers.clear();
}

// ---- the probe ----

struct NetServerProbe::Impl {
    std::shared_ptr<ServerCore> core;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    IoThreads thread;
};

NetServerProbe::NetServerProbe(const NetServer& routes, const NetServerConfig& config) : impl(std::make_unique<Impl>()) {
    impl->core = std::make_shared<ServerCore>();
    impl->core->config = config;
    impl->core->httpRoutes = routes.impl->httpRoutes;
    impl->core->socketRoutes = routes.impl->socketRoutes;
    impl->keepRunning.emplace(asio::make_work_guard(impl->core->io));
    impl->thread.Run(impl->core, 1);
}

NetServerProbe::~NetServerProbe() { impl->thread.Stop(impl->core, impl->keepRunning); }

void NetServerProbe::Serve(int fd) {
    std::shared_ptr<ServerCore> core = impl->core;
    asio::post(core->io, [core, fd] {
        tcp::socket socket(asio::make_strand(core->io));
        ErrorCode ec;
        socket.assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        std::make_shared<HttpSession<PlainStream>>(core, std::move(socket), std::string())->Start();
    });
}

int NetServerProbe::OpenConnections() const { return impl->core->openConnections.load(); }

} // namespace Mavowing::Engine
