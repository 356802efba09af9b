// The server side of the network layer: one TLS port serving HTTP requests and WebSocket
// connections. This is the only server translation unit that includes Boost.Beast and Asio.

#include "engine/net/NetServer.h"

#include "engine/log/Log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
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
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

std::string Text(beast::string_view view) { return std::string(view.data(), view.size()); }

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// Everything one run of the server shares: the I/O context, the TLS identity, the routes and
// the open connections. Connections hold it, so it outlives them.
struct ServerCore {
    asio::io_context io;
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

class HttpSession;

} // namespace

struct NetReply::State {
    std::shared_ptr<HttpSession> session; // the connection waiting for this answer
    std::atomic<bool> sent{false};        // the first Send took it
};

namespace {

// ---- WebSocket connection ----

class SocketSession : public NetPeer, public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(std::shared_ptr<ServerCore> core, TlsStream&& stream, const NetSocketHandlers& handlers,
                  std::string target, std::string remote)
        : core(std::move(core)), ws(std::move(stream)), handlers(handlers), target(std::move(target)),
          remote(std::move(remote)), id(this->core->nextPeerId++) {}

    void Accept(http::request<http::string_body> request) {
        beast::get_lowest_layer(ws).expires_never();
        websocket::stream_base::timeout timeouts{core->config.handshakeTimeout, core->config.socketIdleTimeout, true};
        ws.set_option(timeouts);
        ws.read_message_max(core->config.maxMessage);
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "Mavowing"); }));
        auto self = shared_from_this();
        std::weak_ptr<SocketSession> weak = self;
        core->Track(self, [weak] {
            if (auto s = weak.lock()) s->Abort();
        });
        ws.async_accept(request, [self](ErrorCode ec) {
            if (ec) return;
            self->opened = true;
            if (self->handlers.opened) self->handlers.opened(self);
            self->ReadNext();
        });
    }

    uint64_t Id() const override { return id; }
    const std::string& Target() const override { return target; }
    const std::string& Remote() const override { return remote; }

    void SendText(std::string text, bool endOfMessage) override {
        asio::post(ws.get_executor(), [self = shared_from_this(), text = std::move(text), endOfMessage]() mutable {
            self->Queue({std::move(text), endOfMessage, false, 0});
        });
    }

    void SendBinary(std::string bytes) override {
        asio::post(ws.get_executor(), [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
            self->Queue({std::move(bytes), true, false, 0, true});
        });
    }

    void Close(int code, std::string reason) override {
        if (code < 1000 || code > 4999) code = WsNormalClosure;
        if (reason.size() > 123) reason.resize(123);
        asio::post(ws.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
            self->Queue({std::move(reason), true, true, code});
        });
    }

    void Abort() override {
        asio::post(ws.get_executor(), [self = shared_from_this()] {
            ErrorCode ignored;
            beast::get_lowest_layer(self->ws).socket().close(ignored);
        });
    }

private:
    struct Outgoing {
        std::string text;  // frame payload, or the close reason
        bool fin;          // the frame ends its message
        bool close;        // this entry is the close handshake
        int code;          // close code when close
        bool binary = false; // a binary frame rather than text
    };

    void ReadNext() {
        ws.async_read(buffer, [self = shared_from_this()](ErrorCode ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(ErrorCode ec) {
        if (ec) return Ended(ec);
        if (!ws.got_text()) {
            buffer.consume(buffer.size());
            Queue({"text messages only", true, true, 1003});
            return ReadNext();
        }
        std::string text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        if (handlers.text) handlers.text(shared_from_this(), std::move(text));
        ReadNext();
    }

    void Ended(ErrorCode ec) {
        if (endReported || !opened) return;
        endReported = true;
        WsCloseStatus status;
        if (ec == websocket::error::closed) {
            status.received = true;
            status.code = ws.reason().code == websocket::close_code::none ? WsNoStatus : ws.reason().code;
            status.reason = std::string(ws.reason().reason.data(), ws.reason().reason.size());
        } else {
            status.code = WsAbnormalClosure; // no close handshake completed
            ErrorCode ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
        }
        if (handlers.closed) handlers.closed(shared_from_this(), status);
    }

    void Queue(Outgoing item) { // on the strand
        if (closeQueued || !opened) return;
        closeQueued = item.close;
        queue.push_back(std::move(item));
        if (!writing) WriteNext();
    }

    void WriteNext() {
        writing = true;
        Outgoing& item = queue.front();
        auto self = shared_from_this();
        if (item.close) {
            websocket::close_reason reason(static_cast<websocket::close_code>(item.code),
                                           beast::string_view(item.text.data(), item.text.size()));
            ws.async_close(reason, [self](ErrorCode ec) { self->OnWritten(ec); });
        } else {
            ws.binary(item.binary);
            ws.async_write_some(item.fin, asio::buffer(item.text), [self](ErrorCode ec, size_t) { self->OnWritten(ec); });
        }
    }

    void OnWritten(ErrorCode ec) {
        writing = false;
        queue.pop_front();
        if (ec) {
            queue.clear();
            ErrorCode ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
            return;
        }
        if (!queue.empty()) WriteNext();
    }

    std::shared_ptr<ServerCore> core;           // keeps the I/O context alive
    websocket::stream<TlsStream> ws;            // the connection; strand only
    const NetSocketHandlers& handlers;          // the route's handlers (held by core)
    std::string target;                         // upgrade request's target
    std::string remote;                         // peer IP address
    uint64_t id;                                // peer id
    beast::flat_buffer buffer;                  // one incoming message
    std::deque<Outgoing> queue;                 // frames waiting to be written; front is in flight
    bool writing = false;                       // a write or close is in flight
    bool closeQueued = false;                   // no more frames after the close
    bool opened = false;                        // the upgrade completed
    bool endReported = false;                   // closed handler called
};

// ---- HTTP connection ----

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<ServerCore> core, tcp::socket&& socket)
        : core(std::move(core)), executor(socket.get_executor()), stream(std::move(socket), this->core->tls) {
        ErrorCode ec;
        tcp::endpoint peer = beast::get_lowest_layer(stream).socket().remote_endpoint(ec);
        if (!ec) remote = peer.address().to_string();
    }

    void Start() {
        auto self = shared_from_this();
        std::weak_ptr<HttpSession> weak = self;
        core->Track(self, [weak] {
            if (auto s = weak.lock()) asio::post(s->executor, [s] { s->Drop(); });
        });
        ErrorCode ignored;
        beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ignored);
        beast::get_lowest_layer(stream).expires_after(core->config.handshakeTimeout);
        stream.async_handshake(ssl::stream_base::server, [self](ErrorCode ec) {
            if (!ec) self->ReadRequest();
        });
    }

    // From NetReply, any thread.
    void Answer(int status, std::string body, std::string contentType) {
        asio::post(executor, [self = shared_from_this(), status, body = std::move(body),
                                           contentType = std::move(contentType)]() mutable {
            self->Write(status, std::move(body), contentType);
        });
    }

private:
    void ReadRequest() {
        parser.emplace();
        parser->body_limit(core->config.maxRequestBody);
        beast::get_lowest_layer(stream).expires_after(core->config.handshakeTimeout);
        // The header first: a declared length over the limit is refused before any of the body
        // is read (the parser's own limit does not stop a declared length when reading eagerly).
        http::async_read_header(stream, buffer, *parser, [self = shared_from_this()](ErrorCode ec, size_t) {
            if (!ec && self->parser->content_length() &&
                *self->parser->content_length() > self->core->config.maxRequestBody)
                ec = http::error::body_limit;
            if (ec) return self->OnRequest(ec);
            http::async_read(self->stream, self->buffer, *self->parser,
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
        std::string target = Text(request.target());
        std::string path = PathOf(target);
        if (websocket::is_upgrade(request)) {
            auto route = core->socketRoutes.find(path);
            if (route == core->socketRoutes.end()) {
                keepAlive = false;
                return Write(404, R"({"error":"not found"})", "application/json");
            }
            upgraded = true;
            auto peer = std::make_shared<SocketSession>(core, std::move(stream), route->second,
                                                        target, remote);
            peer->Accept(std::move(request));
            return;
        }
        keepAlive = request.keep_alive();
        version = request.version();
        auto route = core->httpRoutes.find(path);
        if (route == core->httpRoutes.end()) return Write(404, R"({"error":"not found"})", "application/json");

        NetRequest incoming;
        incoming.method = Text(request.method_string());
        incoming.target = target;
        incoming.contentType = Text(request[http::field::content_type]);
        incoming.body = std::move(request.body());
        incoming.remote = remote;
        beast::get_lowest_layer(stream).expires_never(); // the handler may answer later
        auto state = std::make_shared<NetReply::State>();
        state->session = shared_from_this();
        route->second(incoming, NetReply(state));
    }

    void Write(int status, std::string body, const std::string& contentType) {
        if (upgraded) return;
        response.emplace(static_cast<http::status>(status), version);
        response->set(http::field::server, "Mavowing");
        response->set(http::field::content_type, contentType);
        response->set(http::field::cache_control, "no-store");
        response->keep_alive(keepAlive);
        response->body() = std::move(body);
        response->prepare_payload();
        beast::get_lowest_layer(stream).expires_after(core->config.handshakeTimeout);
        http::async_write(stream, *response, [self = shared_from_this()](ErrorCode ec, size_t) {
            if (ec || !self->keepAlive) return self->Drop();
            self->ReadRequest();
        });
    }

    void Drop() {
        if (upgraded) return; // the stream now belongs to the WebSocket session
        ErrorCode ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream).socket().close(ignored);
    }

    std::shared_ptr<ServerCore> core;           // keeps the I/O context alive
    tcp::socket::executor_type executor;        // the connection's strand
    TlsStream stream;                           // the connection; strand only; moved out on upgrade
    bool upgraded = false;                      // the stream went to a SocketSession
    std::string remote;                         // peer IP address
    beast::flat_buffer buffer;                  // request bytes
    std::optional<http::request_parser<http::string_body>> parser;  // request being read
    std::optional<http::response<http::string_body>> response;      // answer being written
    bool keepAlive = false;                     // read another request after this answer
    unsigned version = 11;                      // HTTP version of the request
};

} // namespace

void NetReply::Send(int status, std::string body, std::string contentType) const {
    if (!state || state->sent.exchange(true)) return;
    if (status < 100 || status > 599) status = 500;
    state->session->Answer(status, std::move(body), std::move(contentType));
}

bool NetReply::Sent() const { return state && state->sent.load(); }

// ---- the server ----

struct NetServer::Impl {
    std::map<std::string, HttpHandler> httpRoutes;
    std::map<std::string, NetSocketHandlers> socketRoutes;
    std::shared_ptr<ServerCore> core;                 // the current run; null when stopped
    std::unique_ptr<tcp::acceptor> acceptor;          // listener of the current run
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::vector<std::thread> threads;                 // I/O threads of the current run
    uint16_t port = 0;                                // bound port of the current run

    void AcceptNext() {
        acceptor->async_accept(asio::make_strand(core->io), [this, core = core](ErrorCode ec, tcp::socket socket) {
            if (!core->running) return;
            if (!ec) std::make_shared<HttpSession>(core, std::move(socket))->Start();
            else if (ec == asio::error::operation_aborted) return;
            else Log::Warn("Network: accept failed: %s", ec.message().c_str());
            AcceptNext();
        });
    }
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
    core->tls.use_certificate_chain_file(config.certificateFile, ec);
    if (ec) return fail("certificate not loaded: " + ec.message());
    core->tls.use_private_key_file(config.privateKeyFile, ssl::context::pem, ec);
    if (ec) return fail("private key not loaded: " + ec.message());

    asio::ip::address address = asio::ip::make_address(config.address, ec);
    if (ec) return fail("bad listen address");
    auto acceptor = std::make_unique<tcp::acceptor>(core->io);
    tcp::endpoint endpoint(address, config.port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen: " + ec.message());

    impl->port = acceptor->local_endpoint().port();
    impl->core = core;
    impl->acceptor = std::move(acceptor);
    impl->keepRunning.emplace(asio::make_work_guard(core->io));
    impl->AcceptNext();
    int threads = config.threads < 1 ? 1 : config.threads;
    for (int i = 0; i < threads; ++i) impl->threads.emplace_back([core] { core->io.run(); });
    return true;
}

void NetServer::Stop() {
    if (!impl->core) return;
    std::shared_ptr<ServerCore> core = impl->core;
    core->running = false;
    asio::post(core->io, [acceptor = impl->acceptor.get()] {
        ErrorCode ignored;
        acceptor->close(ignored);
    });
    core->CloseAll();
    impl->keepRunning.reset();
    for (std::thread& thread : impl->threads) thread.join();
    impl->threads.clear();
    impl->acceptor.reset();
    impl->core.reset();
    impl->port = 0;
}

bool NetServer::Running() const { return impl->core != nullptr; }

uint16_t NetServer::Port() const { return impl->port; }

} // namespace Mavowing::Engine
