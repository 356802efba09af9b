#include "engine/net/TlsStream.h"

#include <boost/asio/write.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace Mavowing::Engine {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

namespace TlsDetail {

namespace {

constexpr size_t FirstRead = 1024;          // a socket read when the library's need is smaller
constexpr size_t LargestRead = 17 * 1024;   // a whole record and its header, at most
constexpr size_t KeepIn = 2 * 1024;         // an emptied input buffer larger than this is freed
constexpr size_t KeepOut = 8 * 1024;        // a sent output buffer larger than this is freed
constexpr size_t SpareOut = 8;              // sent output buffers an I/O thread keeps for the next writes

// Output buffers between writes, per thread: a connection holds one only while its ciphertext
// waits to go out, and the next write on this thread (any connection's) takes it without a
// fresh allocation.
std::vector<std::vector<unsigned char>>& SpareBuffers() {
    thread_local std::vector<std::vector<unsigned char>> spare;
    return spare;
}

void GiveBack(std::vector<unsigned char>& buffer) {
    buffer.clear();
    auto& spare = SpareBuffers();
    if (buffer.capacity() == 0) return;
    if (buffer.capacity() <= KeepOut && spare.size() < SpareOut) spare.push_back(std::move(buffer));
    std::vector<unsigned char>().swap(buffer);
}

void TakeSpare(std::vector<unsigned char>& buffer) {
    auto& spare = SpareBuffers();
    if (buffer.capacity() > 0 || spare.empty()) return;
    buffer.swap(spare.back());
    spare.pop_back();
}

} // namespace

// The library's view of the connection: reads take the ciphertext the stream has received, writes
// append to what it will send. Writes never wait, so the library never wants to write; a read
// with nothing received asks the stream to read the socket.
struct Bio {
    static Core* Of(BIO* bio) { return static_cast<Core*>(BIO_get_data(bio)); }

    static int Write(BIO* bio, const char* data, int size) {
        BIO_clear_retry_flags(bio);
        if (size <= 0) return 0;
        Core* core = Of(bio);
        auto& target = core->spill.empty() && (core->outBusy == 0 || core->out.size() + size <= core->out.capacity())
                           ? core->out
                           : core->spill; // out cannot grow under a write: its bytes must stay put
        TakeSpare(target);
        if (&target == &core->out && core->outBusy == 0 && core->outSent > 0) {
            core->out.erase(core->out.begin(), core->out.begin() + static_cast<std::ptrdiff_t>(core->outSent));
            core->outSent = 0;
        }
        try {
            target.insert(target.end(), data, data + size);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return size;
    }

    static int Read(BIO* bio, char* data, int size) {
        BIO_clear_retry_flags(bio);
        if (size <= 0) return 0;
        Core* core = Of(bio);
        const size_t held = core->inEnd - core->inStart;
        if (held == 0) {
            core->wanted = static_cast<size_t>(size);
            BIO_set_retry_read(bio);
            return -1;
        }
        const size_t n = std::min(held, static_cast<size_t>(size));
        std::memcpy(data, core->in.get() + core->inStart, n);
        core->inStart += n;
        core->wanted = static_cast<size_t>(size) - n;
        return static_cast<int>(n);
    }

    static long Control(BIO* bio, int command, long, void*) {
        switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_PENDING: {
            Core* core = Of(bio);
            return static_cast<long>(core->inEnd - core->inStart);
        }
        case BIO_CTRL_WPENDING:
            return 0;
        default:
            return 0;
        }
    }

    static int Create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }

    static BIO_METHOD* Method() {
        static BIO_METHOD* method = [] {
            BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mavowing-stream");
            BIO_meth_set_write(made, Write);
            BIO_meth_set_read(made, Read);
            BIO_meth_set_ctrl(made, Control);
            BIO_meth_set_create(made, Create);
            return made;
        }();
        return method;
    }
};

Core::Core(asio::ip::tcp::socket&& socket, SSL_CTX* context) : tcp(std::move(socket)), idle(tcp.get_executor()) {
    idle.expires_at(asio::steady_timer::time_point::max());
    ssl = SSL_new(context);
    BIO* bio = ssl ? BIO_new(Bio::Method()) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        throw std::bad_alloc();
    }
    BIO_set_data(bio, this);
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);
}

Core::~Core() { SSL_free(ssl); }

asio::mutable_buffer Core::ReadSpace() {
    // Everything before inStart has been taken: what is left moves to the front.
    const size_t held = inEnd - inStart;
    if (inStart > 0) {
        std::memmove(in.get(), in.get() + inStart, held);
        inStart = 0;
        inEnd = held;
    }
    const size_t room = std::clamp(wanted, FirstRead, LargestRead);
    if (inCapacity < held + room) {
        std::unique_ptr<unsigned char[]> larger(new unsigned char[held + room]);
        if (held > 0) std::memcpy(larger.get(), in.get(), held);
        in = std::move(larger);
        inCapacity = held + room;
    }
    inBusy = true;
    return asio::buffer(in.get() + inEnd, inCapacity - inEnd);
}

void Core::Received(const ErrorCode& ec, size_t n) {
    inBusy = false;
    inEnd += n;
    if (ec && !inputError) inputError = ec;
}

void Core::AfterInput() {
    if (inBusy || inStart < inEnd) return;
    inStart = inEnd = 0;
    if (inCapacity > KeepIn) {
        in.reset();
        inCapacity = 0;
    }
}

ErrorCode Core::Ended() const {
    if (inputError != asio::error::eof) return inputError;
    // The socket ended: cleanly only if the peer said so first.
    return (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) ? ErrorCode(asio::error::eof)
                                                            : ErrorCode(ssl::error::stream_truncated);
}

ErrorCode Core::Failure(int result) {
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) return ErrorCode(static_cast<int>(code), asio::error::get_ssl_category());
    if (inputError) return Ended();
    return ssl::error::unspecified_system_error;
}

Step Core::Read(void* data, size_t size, size_t& n, ErrorCode& ec) {
    ERR_clear_error();
    const int result = SSL_read_ex(ssl, data, size, &n);
    FlushBehind();
    if (result == 1) {
        AfterInput();
        return Step::Done;
    }
    n = 0;
    if (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) return MoreInput(ec);
    ec = Failure(result);
    AfterInput();
    return Step::Done;
}

size_t Core::Encrypt(const void* data, size_t size, ErrorCode& ec) {
    ERR_clear_error();
    size_t written = 0;
    const int result = SSL_write_ex(ssl, data, size, &written);
    if (result == 1) return written;
    ec = Failure(result);
    return 0;
}

asio::mutable_buffer Core::Scratch(size_t size) {
    thread_local std::vector<unsigned char> scratch;
    if (scratch.size() < size) scratch.resize(size);
    return asio::buffer(scratch.data(), size);
}

asio::const_buffer Core::NextOutput() {
    if (outSent == out.size()) {
        out.clear();
        outSent = 0;
        if (!spill.empty()) {
            out.swap(spill);
            GiveBack(spill);
        }
    }
    outBusy = out.size() - outSent;
    return asio::buffer(out.data() + outSent, outBusy);
}

void Core::Sent(const ErrorCode& ec, size_t n) {
    outSent += n;
    outBusy = 0;
    if (ec && !writeError) writeError = ec;
    if (writeError) {
        // Nothing more can go out: what waits is dropped.
        GiveBack(out);
        GiveBack(spill);
        outSent = 0;
        return;
    }
    if (outSent == out.size() && spill.empty()) {
        out.clear();
        outSent = 0;
        GiveBack(out);
    }
}

void Core::FlushBehind() {
    if (flushing || writeError || !HasOutput()) return;
    flushing = true;
    tcp.async_write_some(NextOutput(), [self = shared_from_this()](ErrorCode ec, size_t n) {
        self->Sent(ec, n);
        self->flushing = false;
        if (!ec && self->HasOutput()) return self->FlushBehind();
        self->Flushed();
    });
}

void Core::Flushed() {
    flushing = false;
    if (waiters > 0) idle.cancel();
}

Step Core::MoreInput(ErrorCode& ec) const {
    if (!inputError) return Step::NeedInput;
    ec = Ended(); // no more is coming
    return Step::Done;
}

Step Core::Handshake(ErrorCode& ec) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return Step::Done;
    if (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) return MoreInput(ec);
    ec = Failure(result);
    return Step::Done;
}

Step Core::Shutdown(ErrorCode& ec) {
    ERR_clear_error();
    const int result = SSL_shutdown(ssl);
    AfterInput();
    if (result == 1) return Step::Done; // both close_notify sent and received
    if (result == 0) {
        // Ours is written; the peer's is awaited once it has gone out.
        if (!shutdownSent) {
            shutdownSent = true;
            return Step::NeedFlush;
        }
        return MoreInput(ec);
    }
    if (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) return MoreInput(ec);
    ec = Failure(result);
    return Step::Done;
}

} // namespace TlsDetail

TlsStream::TlsStream(asio::ip::tcp::socket&& socket, SSL_CTX* context)
    : core(std::make_shared<TlsDetail::Core>(std::move(socket), context)) {}

TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
    if (this != &other) {
        TlsStream gone(std::move(*this));
        core = std::move(other.core);
    }
    return *this;
}

TlsStream::~TlsStream() {
    if (!core) return;
    boost::system::error_code ignored;
    core->tcp.socket().close(ignored);
}

void teardown(boost::beast::role_type, TlsStream& stream, boost::system::error_code& ec) {
    // Best effort without waiting for the peer: our close_notify, then the socket ends.
    SSL_shutdown(stream.native_handle());
    ERR_clear_error();
    const asio::const_buffer notify = stream.State().NextOutput();
    boost::system::error_code ignored;
    asio::write(stream.next_layer().socket(), notify, ignored);
    ec = {};
    stream.next_layer().socket().close(ec);
}

} // namespace Mavowing::Engine
