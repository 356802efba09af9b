#pragma once
// A client that speaks raw bytes to the server, for tests that must control exactly what goes
// on the wire and when: HTTP requests, upgrade requests with frames pipelined behind them, frames
// cut at any byte. Blocking, over TLS (any certificate accepted: the server is our own on
// loopback), or over one end of a socketpair for NetServerProbe. Reads give up after a timeout.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Mavowing::Testing {

// A client frame (masked, as a client's must be). opcode 1 text, 0 continuation, 2 binary, 8 close.
inline std::string ClientFrame(int opcode, const std::string& payload, bool fin = true) {
    std::string frame;
    frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>((payload.size() >> 8) & 0xFF);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

inline std::string UpgradeRequest(const std::string& path = "/flight") {
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

class RawPeer {
public:
    // Over TLS to 127.0.0.1:port. Ok() tells whether the handshake went through.
    explicit RawPeer(uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
        : timeout(timeout), tls(boost::asio::ssl::context::tls_client) {
        tls.set_verify_mode(boost::asio::ssl::verify_none);
        stream.emplace(io, tls);
        boost::system::error_code ec;
        stream->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        if (!ec) {
            // The handshake blocks: give up on it after the timeout (a server that never
            // answers leaves Ok() false rather than the test hanging).
            timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
            ::setsockopt(stream->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            stream->handshake(boost::asio::ssl::stream_base::client, ec);
        }
        ok = !ec;
        stream->next_layer().non_blocking(true, ec);
        fd = stream->next_layer().native_handle();
    }

    // Over a plain stream socket (a socketpair end), owned from now on.
    explicit RawPeer(int fd, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
        : timeout(timeout), tls(boost::asio::ssl::context::tls_client), plain(fd), fd(fd) {}

    ~RawPeer() {
        if (plain >= 0) ::close(plain);
    }

    bool Ok() const { return ok; }

    // Ends this side's sending (the TCP stream beneath, without a TLS goodbye); reads go on.
    void HalfClose() { ::shutdown(fd, SHUT_WR); }

    bool Send(const std::string& bytes) {
        if (plain >= 0) return ::send(plain, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        size_t done = 0;
        while (done < bytes.size()) {
            boost::system::error_code ec;
            done += stream->write_some(boost::asio::buffer(bytes.data() + done, bytes.size() - done), ec);
            if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) {
                if (!Wait(POLLOUT, timeout)) return false;
            } else if (ec) {
                return false;
            }
        }
        return true;
    }

    // Everything up to and including the blank line that ends a response head; empty on timeout
    // or when the connection ended first.
    std::string ReadHead() {
        for (;;) {
            size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = pending.substr(0, end + 4);
                pending.erase(0, end + 4);
                return head;
            }
            if (!Fill()) return {};
        }
    }

    // Exactly n bytes (fewer when the connection ended or the read timed out).
    std::string ReadBytes(size_t n) {
        while (pending.size() < n && Fill()) {
        }
        std::string out = pending.substr(0, n);
        pending.erase(0, out.size());
        return out;
    }

    struct Frame {
        int opcode = -1; // -1: none arrived
        bool fin = false;
        std::string payload;
    };
    // One server frame (unmasked), skipping pings.
    Frame ReadFrame() {
        for (;;) {
            std::string head = ReadBytes(2);
            if (head.size() < 2) return {};
            Frame f;
            f.fin = (head[0] & 0x80) != 0;
            f.opcode = head[0] & 0x0F;
            size_t length = static_cast<unsigned char>(head[1]) & 0x7F;
            if (length == 126) {
                std::string ext = ReadBytes(2);
                if (ext.size() < 2) return {};
                length = (static_cast<unsigned char>(ext[0]) << 8) | static_cast<unsigned char>(ext[1]);
            } else if (length == 127) {
                return {}; // the tests never need such frames
            }
            f.payload = ReadBytes(length);
            if (f.payload.size() < length) return {};
            if (f.opcode != 9) return f;
        }
    }

    // True when the server ended the connection (a read sees its end) within the timeout.
    bool Ended() {
        while (Fill()) {
            pending.clear();
        }
        return ended;
    }

    // The close code of a close frame payload.
    static int CloseCode(const std::string& payload) {
        if (payload.size() < 2) return -1;
        return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
    }

private:
    bool Wait(short events, std::chrono::milliseconds limit) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
    }

    // Reads what is there into pending, waiting up to the timeout; false on the end of the
    // connection or a timeout. (Reads are tried before waiting: TLS may hold decrypted bytes
    // that the socket no longer shows.)
    bool Fill() {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + timeout;
        char buffer[4096];
        for (;;) {
            boost::system::error_code ec;
            size_t n = 0;
            if (plain >= 0) {
                ssize_t got = ::recv(plain, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) n = static_cast<size_t>(got);
                else if (got == 0) ec = boost::asio::error::eof;
                else if (errno == EAGAIN || errno == EWOULDBLOCK) ec = boost::asio::error::would_block;
                else ec = boost::asio::error::connection_reset;
            } else {
                n = stream->read_some(boost::asio::buffer(buffer), ec);
            }
            if (!ec) {
                pending.append(buffer, n);
                return true;
            }
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
                ended = true;
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !Wait(POLLIN, left)) return false;
        }
    }

    std::chrono::milliseconds timeout;
    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> stream;
    int plain = -1;
    int fd = -1;       // the socket beneath, for poll
    bool ok = true;
    bool ended = false;
    std::string pending; // read, not yet taken
};

} // namespace Mavowing::Testing
