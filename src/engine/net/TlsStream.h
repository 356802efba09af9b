#pragma once
// The server's TLS stream: the TLS library driven directly over a beast::tcp_stream, with no fixed
// per-connection buffers. Ciphertext read from the socket waits in a small buffer sized to what the
// TLS library asks for (a move needs a few hundred bytes, a full record 17 KB, and nothing is kept
// once the library has taken it); ciphertext to send waits in a buffer sized to what was written
// (a 2 KB frame holds about 2 KB), handed on once sent to the next write on the same thread. An
// idle connection thus costs its TLS session and a read of one kilobyte, whatever it carried.
//
// A Beast AsyncStream: a read and a write may run at once (the WebSocket reads while it writes),
// never two reads or two writes. Every call and every completion runs on the socket's executor,
// which must be a strand when several threads run the context. Time-outs are the tcp_stream's
// (next_layer().expires_after): they apply to the socket reads and writes beneath. Errors end as
// the TLS library's usual stream reports them: a close_notify read is asio::error::eof, a socket
// that ends without one is ssl::error::stream_truncated, a bad record or handshake is the library's
// own error code in the ssl category.

#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstddef>
#include <memory>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace Mavowing::Engine {

namespace TlsDetail {

using ErrorCode = boost::system::error_code;

// What a step of the TLS library needs next.
enum class Step { Done, NeedInput, NeedFlush };

// The state one connection's operations share; they hold it, so it outlives a stream let go
// while they are under way.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(boost::asio::ip::tcp::socket&& socket, SSL_CTX* context);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    boost::beast::tcp_stream tcp;
    SSL* ssl = nullptr;

    // ---- reading ----
    // Room for the next socket read: at least what the library last asked for.
    boost::asio::mutable_buffer ReadSpace();
    bool ReadingSocket() const { return inBusy; }
    // The socket read into ReadSpace ended: n bytes, or ec (kept: every later read needing input
    // reports it).
    void Received(const ErrorCode& ec, size_t n);
    // One attempt to read plaintext into (data, size): Done with n bytes or ec, or NeedInput.
    Step Read(void* data, size_t size, size_t& n, ErrorCode& ec);

    // ---- writing ----
    // Encrypts (data, size) into the waiting ciphertext; ec when the library refuses.
    size_t Encrypt(const void* data, size_t size, ErrorCode& ec);
    // The calling thread's room for gathering pieces of plaintext into one record.
    static boost::asio::mutable_buffer Scratch(size_t size);
    bool HasOutput() const { return outSent < out.size() || !spill.empty(); }
    // The next ciphertext to send; its bytes stay put until Sent.
    boost::asio::const_buffer NextOutput();
    // A socket write of NextOutput's bytes ended; a failure is kept for every later write.
    void Sent(const ErrorCode& ec, size_t n);
    // Sends what is waiting, on a write of its own, when no one else is sending: the read side's
    // own output (the alert for a broken record) goes out without a write operation.
    void FlushBehind();
    // A flush ended: operations waiting for it go on.
    void Flushed();

    // ---- handshake and close ----
    Step Handshake(ErrorCode& ec);
    Step MoreInput(ErrorCode& ec) const; // the library wants input: wait, or end as the socket did
    Step Shutdown(ErrorCode& ec);

    bool flushing = false;             // a socket write of our ciphertext is under way
    int waiters = 0;                   // operations waiting on idle
    boost::asio::steady_timer idle;    // woken (cancelled) when a flush ends
    ErrorCode writeError;              // the socket write failed: the stream sends no more

private:
    friend struct Bio;
    ErrorCode Failure(int result);     // the library's failure of an SSL call that returned result
    ErrorCode Ended() const;           // what a socket that ended means for a read
    void AfterInput();

    std::unique_ptr<unsigned char[]> in; // ciphertext read, from inStart to inEnd not yet taken by the library
    size_t inCapacity = 0;
    size_t inStart = 0;
    size_t inEnd = 0;
    bool inBusy = false;               // a socket read into in is under way
    size_t wanted = 0;                 // bytes the library asked for and did not get
    ErrorCode inputError;              // the socket read ended so

    std::vector<unsigned char> out;    // ciphertext waiting to go out, from outSent
    size_t outSent = 0;
    size_t outBusy = 0;                // bytes of out under a socket write
    std::vector<unsigned char> spill;  // written while out was busy and full
    bool shutdownSent = false;
};

// A read of plaintext into the first non-empty buffer.
template <class Buffers>
struct ReadOp {
    std::shared_ptr<Core> core;
    Buffers buffers;
    bool done = false;
    ErrorCode result{};
    size_t count = 0;

    template <class Self>
    void operator()(Self& self) {
        if (done) return self.complete(result, count);
        Attempt(self, false);
    }

    template <class Self>
    void operator()(Self& self, ErrorCode ec, size_t n) {
        core->Received(ec, n);
        Attempt(self, true);
    }

    template <class Self>
    void Attempt(Self& self, bool waited) {
        boost::asio::mutable_buffer into;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            into = boost::asio::mutable_buffer(*it);
            if (into.size() > 0) break;
        }
        size_t n = 0;
        ErrorCode ec;
        if (into.size() > 0 && core->Read(into.data(), into.size(), n, ec) == Step::NeedInput) {
            if (!core->ReadingSocket()) {
                core->tcp.async_read_some(core->ReadSpace(), std::move(self));
                return;
            }
            ec = boost::asio::error::in_progress; // a second reader would split the records
        }
        if (waited) return self.complete(ec, n);
        // Never inside the call that started it: the caller's handler runs as if bytes arrived.
        done = true;
        result = ec;
        count = n;
        boost::asio::post(core->tcp.get_executor(), std::move(self));
    }
};

// A write of plaintext: encrypted at once, complete when its ciphertext is on the socket.
template <class Buffers>
struct WriteOp {
    static constexpr size_t MostAtOnce = 16 * 1024; // one full record

    std::shared_ptr<Core> core;
    Buffers buffers;
    enum class Stage { Start, Waiting, Sending, Posted } stage = Stage::Start;
    size_t written = 0;
    bool encrypted = false;
    bool waited = false;
    ErrorCode result{};

    template <class Self>
    void operator()(Self& self) { // started, or posted
        if (stage == Stage::Posted) return self.complete(result, written);
        Go(self);
    }

    template <class Self>
    void operator()(Self& self, ErrorCode) { // a flush we waited for ended
        --core->waiters;
        Go(self);
    }

    template <class Self>
    void operator()(Self& self, ErrorCode ec, size_t n) { // our socket write ended
        core->Sent(ec, n);
        if (!ec && core->HasOutput()) return Send(self);
        core->Flushed();
        Go(self);
    }

    template <class Self>
    void Go(Self& self) {
        if (core->writeError) return Finish(self, core->writeError);
        if (core->flushing) {
            stage = Stage::Waiting;
            waited = true;
            ++core->waiters;
            core->idle.async_wait(std::move(self));
            return;
        }
        if (!encrypted) {
            encrypted = true;
            ErrorCode ec;
            written = Encrypt(ec);
            if (ec) return Finish(self, ec);
        }
        if (core->HasOutput()) {
            core->flushing = true;
            return Send(self);
        }
        Finish(self, ErrorCode{});
    }

    template <class Self>
    void Send(Self& self) {
        stage = Stage::Sending;
        waited = true;
        core->tcp.async_write_some(core->NextOutput(), std::move(self));
    }

    template <class Self>
    void Finish(Self& self, ErrorCode ec) {
        if (ec) written = 0;
        if (waited) return self.complete(ec, written);
        stage = Stage::Posted;
        result = ec;
        boost::asio::post(core->tcp.get_executor(), std::move(self));
    }

    // Small pieces (a frame's header and its payload, an answer's header and body) become one
    // record rather than one each.
    size_t Encrypt(ErrorCode& ec) {
        boost::asio::const_buffer first;
        size_t pieces = 0, total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::const_buffer piece(*it);
            if (piece.size() == 0) continue;
            if (pieces++ == 0) first = piece;
            total += piece.size();
            if (total >= MostAtOnce) break;
        }
        if (pieces == 0) return 0;
        if (pieces == 1 || first.size() >= MostAtOnce)
            return core->Encrypt(first.data(), std::min(first.size(), MostAtOnce), ec);
        const boost::asio::mutable_buffer gathered = Core::Scratch(std::min(total, MostAtOnce));
        const size_t n = boost::asio::buffer_copy(gathered, buffers);
        return core->Encrypt(gathered.data(), n, ec);
    }
};

// The handshake (server side) or the closing handshake: the library's step, our output sent
// before any input is awaited, and the last flight sent before the operation ends.
struct ExchangeOp {
    std::shared_ptr<Core> core;
    bool closing = false;
    enum class Stage { Start, Waiting, Sending, Reading, Posted } stage = Stage::Start;
    bool waited = false;
    bool over = false; // the library's part is done (well or not); sending what is left
    ErrorCode result{};

    template <class Self>
    void operator()(Self& self) {
        if (stage == Stage::Posted) return self.complete(result);
        Go(self);
    }

    template <class Self>
    void operator()(Self& self, ErrorCode) { // a flush we waited for ended
        --core->waiters;
        Go(self);
    }

    template <class Self>
    void operator()(Self& self, ErrorCode ec, size_t n) {
        if (stage == Stage::Reading) {
            core->Received(ec, n);
            return Go(self);
        }
        core->Sent(ec, n);
        if (!ec && core->HasOutput()) return Send(self);
        core->Flushed();
        if (ec && !result) result = ec;
        if (ec) over = true;
        Go(self);
    }

    template <class Self>
    void Go(Self& self) {
        if (core->flushing) {
            stage = Stage::Waiting;
            waited = true;
            ++core->waiters;
            core->idle.async_wait(std::move(self));
            return;
        }
        if (!over && core->writeError) {
            over = true;
            result = core->writeError;
        }
        if (!over) {
            ErrorCode ec;
            const Step step = closing ? core->Shutdown(ec) : core->Handshake(ec);
            if (step == Step::Done) {
                over = true;
                result = ec;
            } else if (!core->HasOutput() && core->ReadingSocket()) {
                over = true;
                result = boost::asio::error::in_progress; // a read is under way: the records are its
            } else if (!core->HasOutput()) { // the library waits for the peer
                stage = Stage::Reading;
                waited = true;
                core->tcp.async_read_some(core->ReadSpace(), std::move(self));
                return;
            }
        }
        if (core->HasOutput() && !core->writeError) { // then the step again, or the end
            core->flushing = true;
            return Send(self);
        }
        if (waited) return self.complete(result);
        stage = Stage::Posted;
        boost::asio::post(core->tcp.get_executor(), std::move(self));
    }

    template <class Self>
    void Send(Self& self) {
        stage = Stage::Sending;
        waited = true;
        core->tcp.async_write_some(core->NextOutput(), std::move(self));
    }
};

} // namespace TlsDetail

class TlsStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;
    using ErrorCode = boost::system::error_code;

    // A server's end of a connection, with the context's certificates, ALPN and session settings.
    TlsStream(boost::asio::ip::tcp::socket&& socket, SSL_CTX* context);
    TlsStream(TlsStream&&) noexcept = default;
    TlsStream& operator=(TlsStream&& other) noexcept;
    ~TlsStream(); // closes the socket: operations still under way end with an error

    executor_type get_executor() { return core->tcp.get_executor(); }
    next_layer_type& next_layer() { return core->tcp; }
    const next_layer_type& next_layer() const { return core->tcp; }
    SSL* native_handle() { return core->ssl; }
    TlsDetail::Core& State() { return *core; }

    template <class Handler>
    auto async_handshake(Handler&& handler) {
        return boost::asio::async_compose<Handler, void(ErrorCode)>(TlsDetail::ExchangeOp{core, false}, handler,
                                                                    core->tcp);
    }

    // Sends close_notify and waits for the peer's (asio::error::eof when the peer ended first).
    template <class Handler>
    auto async_shutdown(Handler&& handler) {
        return boost::asio::async_compose<Handler, void(ErrorCode)>(TlsDetail::ExchangeOp{core, true}, handler,
                                                                    core->tcp);
    }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return boost::asio::async_compose<Handler, void(ErrorCode, size_t)>(TlsDetail::ReadOp<Buffers>{core, buffers},
                                                                            handler, core->tcp);
    }

    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return boost::asio::async_compose<Handler, void(ErrorCode, size_t)>(TlsDetail::WriteOp<Buffers>{core, buffers},
                                                                            handler, core->tcp);
    }

private:
    std::shared_ptr<TlsDetail::Core> core;
};

// The WebSocket's closing handshake ends the TLS session, then the stream.
void teardown(boost::beast::role_type role, TlsStream& stream, boost::system::error_code& ec);

template <class Handler>
void async_teardown(boost::beast::role_type, TlsStream& stream, Handler&& handler) {
    stream.async_shutdown(std::forward<Handler>(handler));
}

} // namespace Mavowing::Engine
