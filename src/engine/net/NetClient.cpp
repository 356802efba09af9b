// The client side of the network layer: HTTPS POST calls and the WebSocket-over-TLS client.
// This is the only client translation unit that includes Boost.Beast and Asio.

#include "engine/net/HttpClient.h"
#include "engine/net/TlsNames.h"
#include "engine/net/WsClient.h"

#include "engine/log/Log.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <poll.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Mavowing::Engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// Binds the expected server name to the TLS session: the certificate must name this host (or
// this IP address), and the name goes out as SNI.
bool ExpectServerName(SSL* session, const std::string& host) {
    // Has to run before the handshake, because the check and the SNI name are read while it runs.
    // False means that OpenSSL did not take the name; both callers then give up without starting
    // the handshake.
    X509_VERIFY_PARAM* param = SSL_get0_param(session);
    ErrorCode ec;
    asio::ip::make_address(host, ec);
    // An IP literal is compared with the certificate's address entries and returns here without
    // SNI, which carries DNS names only.
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    // A star must stand for a whole label: a certificate for "*" plus a domain still matches, one
    // whose label is like "api*" does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return false;
    return SSL_set_tlsext_host_name(session, host.c_str()) == 1;
}

namespace {

// A client TLS context: system store plus the optional extra CA file, peer verification on.
std::unique_ptr<ssl::context> MakeClientContext(const TlsTrust& trust) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context->set_verify_mode(ssl::verify_peer);
    // Key shares for the fast curves first (a host's settings may put P-384 first, which costs
    // every handshake more and, with a server that prefers these, a round trip).
    SSL_CTX_set1_groups_list(context->native_handle(), "X25519:P-256:P-384:P-521");
    ErrorCode ec;
    context->set_default_verify_paths(ec);
    if (ec) Log::Warn("Network: system certificate store unavailable: %s", ec.message().c_str());
    if (!trust.extraCaFile.empty()) {
        context->load_verify_file(trust.extraCaFile, ec);
        if (ec)
            Log::Warn("Network: extra CA file %s not loaded: %s", trust.extraCaFile.c_str(),
                      ec.message().c_str());
    }
    return context;
}

// A readable reason for a failed handshake: the certificate check's own words when it failed.
std::string TlsFailure(SSL* session, const ErrorCode& ec) {
    long verify = SSL_get_verify_result(session);
    // X509_V_OK is also the result when no certificate was received, so the second return covers
    // failures that have nothing to do with the certificate, such as a dropped connection.
    if (verify != X509_V_OK) return std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
    return "handshake failed: " + ec.message();
}

// Accepts ASCII letters, digits, '-' and '_', which is narrower than HTTP allows. "X-Trace_2"
// passes; an empty name or one with a space, colon or line break does not.
bool FieldNameOk(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Values go into the request as they are, so a CR or LF would end the field and begin another
// header line. An empty value is accepted.
bool FieldValueOk(const std::string& value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Checks the request target for both POST and the WebSocket upgrade. A space would end the target
// early in the request line, so "/a b" is refused while "/a%20b" passes.
bool PathOk(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    return true;
}

} // namespace

// ================================================================================================
// HTTPS POST
// ================================================================================================

struct HttpCallAccess {
    // Gives HttpWork, which lives in an unnamed namespace and cannot be named as a friend in the
    // header, access to the private parts of a call.
    static HttpAnswer& Answer(HttpCall& call) { return call.answer; }
    // Pairs with the acquire load in Done(): a thread that sees true also sees every write made to
    // the answer before this store. Nothing may write to the answer afterwards.
    static void Publish(HttpCall& call) { call.done.store(true, std::memory_order_release); }
    static std::shared_ptr<HttpCall::Link>& Link(HttpCall& call) { return call.link; }
};

namespace {

// What outlives the client for the calls' Cancel(): the I/O context while the client lives.
struct HttpCore {
    // Held while alive is tested and the cancel is posted, so a Cancel() from another thread falls
    // either wholly before the shutdown or after it.
    std::mutex mutex;
    bool alive = true;  // guarded by mutex; false once the client shuts down
    asio::io_context io; // the one I/O thread's context
};

using TlsSocket = beast::ssl_stream<beast::tcp_stream>;
using KeepClock = std::chrono::steady_clock;

// One TCP + TLS connection to a server, kept between calls while the server keeps it open.
struct HttpConnection {
    HttpConnection(asio::io_context& io, ssl::context& tls, std::string key, uint64_t id)
        : key(std::move(key)), id(id), stream(io, tls) {}
    // Our connections end by closing the socket, without a TLS goodbye; the TLS library would
    // then count the session as cut short and refuse to resume it. Nothing here is cut short
    // that matters to resuming: a session whose handshake failed is forgotten by the pool.
    ~HttpConnection() { SSL_set_shutdown(stream.native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    tcp::socket& Socket() { return beast::get_lowest_layer(stream).socket(); }

    std::string key;                   // "host:port" it was made for
    uint64_t id;                       // names it while kept; unique within the client
    TlsSocket stream;                  // the connection
    KeepClock::time_point keptUntil{}; // while kept: when it is closed unused
};

struct SessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};

// The connections kept for the next calls and the TLS sessions new connections resume, by
// "host:port". I/O thread only, but for the counts.
class HttpPool : public std::enable_shared_from_this<HttpPool> {
public:
    HttpPool(asio::io_context& io, ssl::context& tls, HttpReuse reuse) : io(io), tls(tls), reuse(reuse), sweep(io) {}

    // A new connection to key, offering the last session that server gave for resumption.
    std::unique_ptr<HttpConnection> Fresh(const std::string& key) {
        auto connection = std::make_unique<HttpConnection>(io, tls, key, ++lastId);
        auto session = sessions.find(key);
        if (session != sessions.end()) SSL_set_session(connection->stream.native_handle(), session->second.get());
        return connection;
    }

    // The newest kept connection to key that is still quiet, or null. One the server has closed
    // (or that holds bytes nobody asked for) is closed here and never used.
    std::unique_ptr<HttpConnection> Take(const std::string& key) {
        for (size_t i = kept.size(); i-- > 0;) {
            if (kept[i]->key != key) continue;
            std::unique_ptr<HttpConnection> connection = std::move(kept[i]);
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            ErrorCode ignored;
            connection->Socket().cancel(ignored); // ends its watch
            if (Quiet(*connection)) {
                ++counts.reused;
                return connection;
            }
            connection->Socket().close(ignored);
        }
        return nullptr;
    }

    // A connection whose answer was read whole and that the server keeps open.
    void Keep(std::unique_ptr<HttpConnection> connection) {
        ErrorCode ignored;
        if (closed || reuse.idle.count() <= 0 || reuse.connections == 0 || !Quiet(*connection)) {
            connection->Socket().close(ignored);
            return;
        }
        while (kept.size() >= reuse.connections) {
            kept.front()->Socket().close(ignored);
            kept.erase(kept.begin());
        }
        connection->keptUntil = KeepClock::now() + reuse.idle;
        Watch(*connection);
        kept.push_back(std::move(connection));
        Arm();
    }

    // After a full handshake's answer: the session that server will resume next time.
    void Remember(const std::string& key, SSL* ssl) {
        SSL_SESSION* session = SSL_get1_session(ssl);
        if (!session) return;
        if (SSL_SESSION_is_resumable(session) != 1) return SSL_SESSION_free(session);
        sessions[key].reset(session);
    }
    void Forget(const std::string& key) { sessions.erase(key); } // its handshake failed

    void Connected(SSL* ssl) {
        ++counts.connected;
        if (SSL_session_reused(ssl) == 1) ++counts.resumed;
    }

    // The client shuts down: nothing is kept from now on.
    void Shut() {
        closed = true;
        ErrorCode ignored;
        for (auto& connection : kept) connection->Socket().close(ignored);
        kept.clear();
        sessions.clear();
        sweep.cancel();
    }

    HttpCounts Counts() const { return {counts.connected.load(), counts.resumed.load(), counts.reused.load()}; }

private:
    // Nothing waiting to be read: no close from the server, no error, no stray bytes.
    static bool Quiet(HttpConnection& connection) {
        SSL* ssl = connection.stream.native_handle();
        if (SSL_pending(ssl) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0) return false;
        pollfd poll{connection.Socket().native_handle(), POLLIN, 0};
        return ::poll(&poll, 1, 0) == 0;
    }

    // A kept connection the server closes (or writes to) is closed at once.
    void Watch(HttpConnection& connection) {
        connection.Socket().async_wait(tcp::socket::wait_read, [weak = weak_from_this(), id = connection.id](ErrorCode ec) {
            if (ec) return; // taken for a call, or closed
            if (auto pool = weak.lock()) pool->Drop(id);
        });
    }

    void Drop(uint64_t id) {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if ((*it)->id == id) {
                ErrorCode ignored;
                (*it)->Socket().close(ignored);
                kept.erase(it);
                return;
            }
    }

    // One timer closes kept connections as their idle time runs out (kept is in keptUntil order).
    void Arm() {
        if (armed || kept.empty() || closed) return;
        armed = true;
        sweep.expires_at(kept.front()->keptUntil);
        sweep.async_wait([weak = weak_from_this()](ErrorCode ec) {
            auto pool = weak.lock();
            if (!pool) return;
            pool->armed = false;
            if (ec || pool->closed) return;
            const auto now = KeepClock::now();
            ErrorCode ignored;
            while (!pool->kept.empty() && pool->kept.front()->keptUntil <= now) {
                pool->kept.front()->Socket().close(ignored);
                pool->kept.erase(pool->kept.begin());
            }
            pool->Arm();
        });
    }

    asio::io_context& io;
    ssl::context& tls;                                   // the client's trust; outlives the pool's use
    HttpReuse reuse;
    asio::steady_timer sweep;                            // the next kept connection's idle end
    bool armed = false;                                  // sweep is waiting
    bool closed = false;                                 // Shut ran
    uint64_t lastId = 0;
    std::vector<std::unique_ptr<HttpConnection>> kept;   // oldest first
    std::map<std::string, std::unique_ptr<SSL_SESSION, SessionFree>> sessions; // by key
    struct {
        std::atomic<uint64_t> connected{0}, resumed{0}, reused{0};
    } counts;
};

// One POST on the I/O thread. Every handler checks `finished`: the first outcome wins.
//
// A call goes out on a kept connection to its server when there is one. If writing the request
// there fails, the server had closed that connection before the request reached it, so the call
// is made once more on a new connection. A call whose request did go out and got no answer is
// not sent again: the server may have acted on it (a second "create" would make a second room).
class HttpWork : public std::enable_shared_from_this<HttpWork> {
public:
    HttpWork(asio::io_context& io, std::shared_ptr<HttpPool> pool, std::shared_ptr<HttpCall> call, HttpPost post)
        : call(std::move(call)), post(std::move(post)), pool(std::move(pool)), resolver(io), deadline(io) {}

    void Start() {
        for (const auto& [name, value] : post.headers)
            if (!FieldNameOk(name) || !FieldValueOk(value)) return Finish(NetError::Invalid, 0, {}, "bad header field");
        if (post.endpoint.host.empty()) return Finish(NetError::Invalid, 0, {}, "no host");
        if (!PathOk(post.path)) return Finish(NetError::Invalid, 0, {}, "bad path");

        request = http::request<http::string_body>(http::verb::post, post.path, 11);
        request.set(http::field::host, post.endpoint.HostHeader());
        request.set(http::field::user_agent, "Mavowing");
        for (const auto& [name, value] : post.headers) request.set(name, value);
        request.body() = std::move(post.body);
        request.prepare_payload();
        key = post.endpoint.host + ":" + std::to_string(post.endpoint.port);

        auto self = shared_from_this();
        deadline.expires_after(post.timeout);
        deadline.async_wait([self](ErrorCode ec) {
            if (!ec) self->Finish(NetError::TimedOut, 0, {}, "no answer in time");
        });
        connection = pool->Take(key);
        if (connection) {
            reused = true;
            return Send();
        }
        Connect();
    }

    // Ends the call with outcome unless it has one. The connection goes back to the pool when
    // keep is set (its answer was read whole); otherwise its socket is closed so pending steps
    // stop (the connection itself lives on with this call until they have).
    void Finish(NetError error, int status, std::string body, std::string detail, bool keep = false) {
        if (finished) return;
        finished = true;
        ErrorCode ignored;
        deadline.cancel();
        resolver.cancel();
        if (connection && keep) pool->Keep(std::move(connection));
        else if (connection) connection->Socket().close(ignored);
        HttpAnswer& answer = HttpCallAccess::Answer(*call);
        answer.error = error;
        answer.status = status;
        answer.body = std::move(body);
        answer.detail = std::move(detail);
        HttpCallAccess::Publish(*call);
    }

private:
    void Connect() {
        connection = pool->Fresh(key);
        auto self = shared_from_this();
        resolver.async_resolve(post.endpoint.host, std::to_string(post.endpoint.port),
                               [self](ErrorCode ec, tcp::resolver::results_type results) {
                                   self->OnResolved(ec, results);
                               });
    }

    void OnResolved(ErrorCode ec, const tcp::resolver::results_type& results) {
        if (finished) return;
        if (ec) return Finish(NetError::CannotConnect, 0, {}, "host not found: " + ec.message());
        auto self = shared_from_this();
        asio::async_connect(connection->Socket(), results,
                            [self](ErrorCode ec, const tcp::endpoint&) { self->OnConnected(ec); });
    }

    void OnConnected(ErrorCode ec) {
        if (finished) return;
        if (ec) return Finish(NetError::CannotConnect, 0, {}, "connect failed: " + ec.message());
        connection->Socket().set_option(tcp::no_delay(true), ec);
        if (!ExpectServerName(connection->stream.native_handle(), post.endpoint.host))
            return Finish(NetError::Invalid, 0, {}, "host name not usable for TLS");
        auto self = shared_from_this();
        connection->stream.async_handshake(ssl::stream_base::client, [self](ErrorCode ec) { self->OnHandshake(ec); });
    }

    void OnHandshake(ErrorCode ec) {
        if (finished) return;
        SSL* ssl = connection->stream.native_handle();
        if (ec) {
            pool->Forget(key);
            return Finish(NetError::TlsRefused, 0, {}, TlsFailure(ssl, ec));
        }
        pool->Connected(ssl);
        Send();
    }

    void Send() {
        auto self = shared_from_this();
        http::async_write(connection->stream, request, [self](ErrorCode ec, size_t) { self->OnWritten(ec); });
    }

    void OnWritten(ErrorCode ec) {
        if (finished) return;
        if (ec && reused) {
            // The kept connection was closed under it before the request got there.
            ErrorCode ignored;
            connection->Socket().close(ignored);
            reused = false;
            return Connect();
        }
        if (ec) return Finish(NetError::Broken, 0, {}, "send failed: " + ec.message());
        parser.emplace();
        parser->body_limit(post.maxAnswer);
        auto self = shared_from_this();
        // The header first: a declared length over the limit is refused before any of the body
        // is read (the parser's own limit does not stop a declared length when reading eagerly).
        http::async_read_header(connection->stream, buffer, *parser, [self](ErrorCode ec, size_t) { self->OnHeader(ec); });
    }

    void OnHeader(ErrorCode ec) {
        if (finished) return;
        if (!ec && parser->content_length() && *parser->content_length() > post.maxAnswer) ec = http::error::body_limit;
        if (ec) return OnRead(ec);
        auto self = shared_from_this();
        http::async_read(connection->stream, buffer, *parser, [self](ErrorCode ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(ErrorCode ec) {
        if (finished) return;
        if (ec == http::error::body_limit) return Finish(NetError::Broken, 0, {}, "answer too long");
        if (ec) return Finish(NetError::Broken, 0, {}, "answer broken: " + ec.message());
        if (!reused) pool->Remember(key, connection->stream.native_handle());
        http::response<http::string_body> response = parser->release();
        // Kept only when the answer ended where the server says and nothing came after it.
        const bool keep = response.keep_alive() && buffer.size() == 0;
        int status = static_cast<int>(response.result_int());
        bool success = status >= 200 && status <= 299;
        Finish(success ? NetError::None : NetError::HttpStatus, status, std::move(response.body()),
               success ? std::string() : "HTTP status " + std::to_string(status), keep);
    }

    std::shared_ptr<HttpCall> call;                 // the game's handle
    HttpPost post;                                  // the request as given
    std::shared_ptr<HttpPool> pool;                 // kept connections and sessions of the client
    std::string key;                                // "host:port" of the server
    tcp::resolver resolver;                         // host lookup
    std::unique_ptr<HttpConnection> connection;     // the TLS connection; null once kept again
    bool reused = false;                            // connection was a kept one
    asio::steady_timer deadline;                    // the call's whole time-out
    http::request<http::string_body> request;       // kept alive for async_write
    beast::flat_buffer buffer;                      // read buffer of the answer
    std::optional<http::response_parser<http::string_body>> parser; // the answer being read
    bool finished = false;                          // an outcome is published
};

} // namespace

struct HttpCall::Link {
    std::shared_ptr<HttpCore> core; // the client's I/O context, while it lives
    // Weak on purpose: the work owns the call and the call owns this link, so a strong pointer
    // would close a cycle and none of the three would be freed.
    std::weak_ptr<HttpWork> work;   // the call on the I/O thread
};

// Only posts the request and returns, so Done() may still be false right afterwards. Finish has to
// run on the I/O thread, which owns the stream and the finished flag. If the outcome came first,
// the cancel has no effect.
void HttpCall::Cancel() {
    if (!link) return;
    std::lock_guard lock(link->core->mutex);
    // After shutdown nothing would run the posted handler, and the destructor has already ended
    // the calls.
    if (!link->core->alive) return;
    std::weak_ptr<HttpWork> work = link->work;
    asio::post(link->core->io, [work] {
        if (auto w = work.lock()) w->Finish(NetError::Cancelled, 0, {}, "cancelled");
    });
}

struct HttpClient::Impl {
    std::shared_ptr<HttpCore> core = std::make_shared<HttpCore>();
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(core->io);
    std::unique_ptr<ssl::context> tls;         // shared by every call
    std::shared_ptr<HttpPool> pool;            // kept connections; used on the I/O thread
    std::vector<std::weak_ptr<HttpWork>> live; // calls started; touched on the I/O thread only
    std::thread thread;                        // the one I/O thread
};

HttpClient::HttpClient(TlsTrust trust) : HttpClient(std::move(trust), HttpReuse{}) {}

HttpClient::HttpClient(TlsTrust trust, HttpReuse reuse) : impl(std::make_unique<Impl>()) {
    impl->tls = MakeClientContext(trust);
    impl->pool = std::make_shared<HttpPool>(impl->core->io, *impl->tls, reuse);
    impl->thread = std::thread([io = &impl->core->io] { io->run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl->core->mutex);
        impl->core->alive = false;
    }
    asio::post(impl->core->io, [impl = impl.get()] {
        for (auto& weak : impl->live)
            if (auto work = weak.lock()) work->Finish(NetError::Cancelled, 0, {}, "client shut down");
        impl->live.clear();
        impl->pool->Shut();
    });
    impl->keepRunning.reset();
    impl->thread.join();
}

HttpCounts HttpClient::Counts() const { return impl->pool->Counts(); }

std::shared_ptr<HttpCall> HttpClient::Post(HttpPost post) {
    auto call = std::make_shared<HttpCall>();
    auto work = std::make_shared<HttpWork>(impl->core->io, impl->pool, call, std::move(post));
    HttpCallAccess::Link(*call) = std::make_shared<HttpCall::Link>(HttpCall::Link{impl->core, work});
    asio::post(impl->core->io, [impl = impl.get(), work] {
        std::erase_if(impl->live, [](const std::weak_ptr<HttpWork>& w) { return w.expired(); });
        impl->live.push_back(work);
        work->Start();
    });
    return call;
}

// ================================================================================================
// WebSocket over TLS
// ================================================================================================

namespace {

// A blocking caller's view of one asynchronous step on the I/O thread.
struct WsWaiter {
    // Shared between the blocked caller and the handler, because after a cancel the caller leaves
    // while the step may still be pending and call Finish later. The fields phase, text and
    // messageDone are written before Finish, whose lock makes them visible to the caller.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;      // the step's handler ran
    bool cancelled = false; // the caller's token was cancelled first
    ErrorCode ec;           // the step's outcome
    size_t bytes = 0;       // bytes moved by the step
    int phase = 0;          // how far a connect got (ConnectPhase)
    bool text = false;      // the received piece belongs to a text message
    bool messageDone = false; // the received piece ends its message

    void Finish(ErrorCode code, size_t moved) {
        {
            std::lock_guard lock(mutex);
            done = true;
            ec = code;
            bytes = moved;
        }
        changed.notify_all();
    }
};

// Connect picks its error from the phase in which the chain stopped: the first two give
// CannotConnect, Securing gives TlsRefused, and Upgrading gives HttpStatus or Broken.
enum ConnectPhase { Resolving = 0, Connecting = 1, Securing = 2, Upgrading = 3 };

} // namespace

struct WsClient::Impl {
    using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    explicit Impl(const TlsTrust& trust) : tls(MakeClientContext(trust)), resolver(io), ws(io, *tls) {
        ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                      websocket::stream_base::none(), false});
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(http::field::user_agent, "Mavowing"); }));
        // The peer's close status is noted as its close frame arrives, before the closing
        // handshake and the TCP teardown that follow it: a connection reset during those must not
        // hide that the peer did close, and with which status.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close) RecordClose();
        });
        thread = std::thread([this] { io.run(); });
    }

    // Closing the socket makes a step left over from a cancelled call complete, so run() can
    // return. The join then guarantees that no handler touches this object once its members are
    // destroyed.
    ~Impl() {
        asio::post(io, [this] { CloseSocket(); });
        keepRunning.reset();
        thread.join();
    }

    // On the I/O thread: drop the TCP connection so every pending step completes.
    void CloseSocket() {
        ErrorCode ignored;
        resolver.cancel();
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    // May be called from any thread. The loop retries when another thread changes the state in
    // between; on failure the exchange reloads s. Aborted is final: the other transitions start
    // from Idle, Connecting or Open, so none of them undoes it.
    void Abort() {
        int s = state.load();
        while (s != static_cast<int>(WsState::Aborted) &&
               !state.compare_exchange_weak(s, static_cast<int>(WsState::Aborted))) {
        }
        asio::post(io, [this] { CloseSocket(); });
    }

    // Runs launch(waiter) on the I/O thread and waits until it finishes or the token is
    // cancelled; a cancel aborts the connection and returns at once.
    template <class Launch>
    std::shared_ptr<WsWaiter> Run(const CancelToken& token, Launch launch) {
        // The result has to be read in a fixed order: cancelled first, and ec or bytes only when
        // it is false. After a cancel the step may still be running and writing to them.
        auto waiter = std::make_shared<WsWaiter>();
        // When Run returns, the registration's destructor waits for a callback in progress. So a
        // caller that sees cancelled also finds the state Aborted, and the captured this is not
        // used later.
        CancelRegistration registration = token.OnCancel([this, waiter] {
            {
                std::lock_guard lock(waiter->mutex);
                waiter->cancelled = true;
            }
            waiter->changed.notify_all();
            Abort();
        });
        // An already cancelled token runs the callback inside OnCancel, on this thread; the step
        // is then not started at all.
        if (!token.IsCancelled()) {
            asio::post(io, [waiter, launch = std::move(launch)]() mutable { launch(waiter); });
            // This lock ends with the inner block, before the registration is destroyed. If it
            // were still held there, a running callback would wait for the mutex while the
            // destructor waits for the callback.
            std::unique_lock lock(waiter->mutex);
            waiter->changed.wait(lock, [&] { return waiter->done || waiter->cancelled; });
        }
        return waiter;
    }

    static NetError CancelError(const CancelToken& token) {
        return token.Reason() == CancelReason::TimedOut ? NetError::TimedOut : NetError::Cancelled;
    }

    void RecordClose() { // I/O thread, after the peer's close frame
        std::lock_guard lock(closeMutex);
        close.received = true;
        // A close frame may carry no code; that case is stored as WsNoStatus, so it can be told
        // from a code the peer sent.
        close.code = ws.reason().code == websocket::close_code::none ? WsNoStatus : ws.reason().code;
        close.reason = std::string(ws.reason().reason.data(), ws.reason().reason.size());
    }

    // Declared before the work guard, resolver and socket, which are built on it and must be
    // destroyed first. The same holds for tls and ws.
    asio::io_context io;                                           // this client's I/O thread's context
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    std::unique_ptr<ssl::context> tls;                             // trust of this client
    tcp::resolver resolver;                                        // host lookup
    Socket ws;                                                     // the connection; I/O thread only
    std::thread thread;                                            // runs io
    std::atomic<int> state{static_cast<int>(WsState::Idle)};       // WsState
    std::atomic<bool> receiving{false};                            // a Receive is running
    std::atomic<bool> sending{false};                              // a SendText or Close is running
    // The socket reads into this buffer, not into the caller's span: after a cancel Receive
    // returns while the read may still be pending, and the span may be gone by then. writeBuffer
    // serves the same purpose for sends.
    std::vector<char> readBuffer;                                  // I/O thread's copy target; grows to the largest receive
    std::string writeBuffer;                                       // text being sent; capacity kept
    int upgradeStatus = 0;                                         // HTTP status of a declined upgrade
    mutable std::mutex closeMutex;
    WsCloseStatus close;                                           // guarded by closeMutex
};

WsClient::WsClient(TlsTrust trust) : impl(std::make_shared<Impl>(trust)) {}

// Releasing Impl closes the socket and joins its I/O thread, so the destructor can block briefly.
WsClient::~WsClient() = default;

WsState WsClient::State() const { return static_cast<WsState>(impl->state.load()); }

WsCloseStatus WsClient::CloseStatus() const {
    std::lock_guard lock(impl->closeMutex);
    return impl->close;
}

void WsClient::Abort() { impl->Abort(); }

WsResult WsClient::Connect(const NetEndpoint& endpoint, std::string_view path, const CancelToken& token) {
    // Tested before the state changes, so bad arguments leave the client Idle and Connect can be
    // called again.
    if (endpoint.host.empty() || !PathOk(path)) return {NetError::Invalid, "bad host or path"};
    int idle = static_cast<int>(WsState::Idle);
    // On failure the exchange stores the actual state in idle, which picks the error: Closed after
    // an Abort, Invalid when a connect has already been started.
    if (!impl->state.compare_exchange_strong(idle, static_cast<int>(WsState::Connecting)))
        return {idle == static_cast<int>(WsState::Aborted) ? NetError::Closed : NetError::Invalid,
                "a client connects once"};

    Impl* self = impl.get();
    std::string target(path);
    // The endpoint and path are captured as copies, because the chain may still be running after a
    // cancelled Connect has returned.
    auto waiter = self->Run(token, [self, endpoint, target](std::shared_ptr<WsWaiter> w) {
        // Despite its name this ends the chain in both cases: the last step calls it with an empty
        // error code on success. The phase is set before Finish so that the caller sees it.
        auto fail = [w](int phase, ErrorCode ec) {
            w->phase = phase;
            w->Finish(ec, 0);
        };
        self->resolver.async_resolve(
            endpoint.host, std::to_string(endpoint.port),
            [self, endpoint, target, w, fail](ErrorCode ec, tcp::resolver::results_type results) {
                if (ec) return fail(Resolving, ec);
                asio::async_connect(
                    beast::get_lowest_layer(self->ws).socket(), results,
                    [self, endpoint, target, w, fail](ErrorCode ec, const tcp::endpoint&) {
                        if (ec) return fail(Connecting, ec);
                        beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true), ec);
                        SSL* session = self->ws.next_layer().native_handle();
                        if (!ExpectServerName(session, endpoint.host))
                            return fail(Securing, asio::error::invalid_argument);
                        self->ws.next_layer().async_handshake(
                            ssl::stream_base::client, [self, endpoint, target, w, fail](ErrorCode ec) {
                                if (ec) return fail(Securing, ec);
                                // Shared so that the response outlives the asynchronous upgrade,
                                // which writes into it after this handler has returned.
                                auto response = std::make_shared<websocket::response_type>();
                                self->ws.async_handshake(
                                    *response, endpoint.HostHeader(), target,
                                    [self, w, fail, response](ErrorCode ec) {
                                        // Stored before the waiter is finished; Connect uses it
                                        // only when the server declined the upgrade.
                                        self->upgradeStatus = static_cast<int>(response->result_int());
                                        fail(Upgrading, ec);
                                    });
                            });
                    });
            });
    });

    if (waiter->cancelled) return {Impl::CancelError(token), "connect stopped"};
    if (!waiter->ec) {
        // Another thread may have called Abort while the upgrade was completing. The exchange then
        // fails and the state stays Aborted, so a dead connection is not reported as open.
        int connecting = static_cast<int>(WsState::Connecting);
        if (impl->state.compare_exchange_strong(connecting, static_cast<int>(WsState::Open))) return {};
        return {NetError::Cancelled, "aborted while connecting"};
    }
    // A failed connect is final as well: the state goes from Connecting to Aborted, and another
    // try needs a new client.
    impl->Abort();
    switch (waiter->phase) {
    case Resolving: return {NetError::CannotConnect, "host not found: " + waiter->ec.message()};
    case Connecting: return {NetError::CannotConnect, "connect failed: " + waiter->ec.message()};
    case Securing:
        return {NetError::TlsRefused, TlsFailure(impl->ws.next_layer().native_handle(), waiter->ec)};
    default:
        if (waiter->ec == websocket::error::upgrade_declined)
            return {NetError::HttpStatus, "upgrade declined with HTTP status " + std::to_string(impl->upgradeStatus)};
        return {NetError::Broken, "upgrade failed: " + waiter->ec.message()};
    }
}

WsResult WsClient::SendText(std::string_view text, const CancelToken& token, bool endOfMessage) {
    if (State() != WsState::Open) return {NetError::Closed, "not open"};
    // SendText and Close take the same flag, so at most one of them writes at a time and
    // writeBuffer has one user. Receive has its own flag and can run alongside. This return leaves
    // the flag set, since it belongs to the other call.
    if (impl->sending.exchange(true)) return {NetError::Invalid, "a send is already running"};
    Impl* self = impl.get();
    self->writeBuffer.assign(text.data(), text.size());
    auto waiter = self->Run(token, [self, endOfMessage](std::shared_ptr<WsWaiter> w) {
        self->ws.text(true);
        // With endOfMessage false the piece is sent as an unfinished part: "Hel" with false and
        // then "lo" with true reach the peer as one message, "Hello".
        self->ws.async_write_some(endOfMessage, asio::buffer(self->writeBuffer),
                                  [w](ErrorCode ec, size_t n) { w->Finish(ec, n); });
    });
    WsResult result;
    // The cancel has already aborted the connection inside Run, as part of a frame may have gone
    // out. A cancelled send therefore ends the whole connection, not just this message.
    if (waiter->cancelled) {
        result = {Impl::CancelError(token), "send stopped"};
    } else if (waiter->ec) {
        impl->Abort();
        result = {NetError::Broken, "send failed: " + waiter->ec.message()};
    }
    impl->sending.store(false);
    return result;
}

WsReceive WsClient::Receive(std::span<char> buffer, const CancelToken& token) {
    WsReceive result;
    if (buffer.empty()) {
        result.error = NetError::Invalid;
        result.detail = "no room in the receive buffer";
        return result;
    }
    if (State() != WsState::Open) {
        result.error = NetError::Closed;
        result.detail = "not open";
        return result;
    }
    if (impl->receiving.exchange(true)) {
        result.error = NetError::Invalid;
        result.detail = "a receive is already running";
        return result;
    }
    Impl* self = impl.get();
    size_t capacity = buffer.size();
    auto waiter = self->Run(token, [self, capacity](std::shared_ptr<WsWaiter> w) {
        if (self->readBuffer.size() < capacity) self->readBuffer.resize(capacity);
        self->ws.async_read_some(asio::buffer(self->readBuffer.data(), capacity), [self, w](ErrorCode ec, size_t n) {
            if (ec == websocket::error::closed) self->RecordClose();
            w->text = self->ws.got_text();
            w->messageDone = self->ws.is_message_done();
            w->Finish(ec, n);
        });
    });
    if (waiter->cancelled) {
        result.error = Impl::CancelError(token);
        result.detail = "receive stopped";
    } else if (waiter->ec == websocket::error::closed || (waiter->ec && CloseStatus().received)) {
        // The peer closed; a reset while answering its close still counts as its close.
        int open = static_cast<int>(WsState::Open);
        impl->state.compare_exchange_strong(open, static_cast<int>(WsState::Closed));
        if (waiter->ec != websocket::error::closed) asio::post(impl->io, [self] { self->CloseSocket(); });
        result.kind = WsKind::Close;
        result.endOfMessage = true;
    } else if (waiter->ec) {
        impl->Abort();
        result.error = NetError::Broken;
        result.detail = "receive failed: " + waiter->ec.message();
    } else {
        std::copy_n(impl->readBuffer.data(), waiter->bytes, buffer.data());
        result.kind = waiter->text ? WsKind::Text : WsKind::Binary;
        result.bytes = waiter->bytes;
        result.endOfMessage = waiter->messageDone;
    }
    impl->receiving.store(false);
    return result;
}

WsResult WsClient::Close(int code, std::string_view reason, const CancelToken& token) {
    if (State() != WsState::Open) return {NetError::Closed, "not open"};
    // A control frame holds at most 125 bytes and the code takes 2 of them, which leaves 123 for
    // the reason, counted in bytes and not in characters.
    if (code < 1000 || code > 4999 || reason.size() > 123) return {NetError::Invalid, "bad close code or reason"};
    if (impl->sending.exchange(true)) return {NetError::Invalid, "a send is already running"};
    Impl* self = impl.get();
    // close_reason holds its own copy of the text, so the caller's view need not outlive a
    // cancelled Close.
    websocket::close_reason status(static_cast<websocket::close_code>(code), beast::string_view(reason.data(), reason.size()));
    auto waiter = self->Run(token, [self, status](std::shared_ptr<WsWaiter> w) {
        self->ws.async_close(status, [self, w](ErrorCode ec) {
            // The step succeeds only after the peer has answered with its own close frame, so
            // there is a code and reason to record.
            if (!ec) self->RecordClose();
            w->Finish(ec, 0);
        });
    });
    WsResult result;
    if (waiter->cancelled) {
        result = {Impl::CancelError(token), "close stopped"};
    } else if (waiter->ec) {
        // If the closing handshake fails, the connection is dropped and the state becomes Aborted,
        // not Closed.
        impl->Abort();
        result = {NetError::Broken, "close failed: " + waiter->ec.message()};
    } else {
        int open = static_cast<int>(WsState::Open);
        impl->state.compare_exchange_strong(open, static_cast<int>(WsState::Closed));
    }
    impl->sending.store(false);
    return result;
}

} // namespace Mavowing::Engine
