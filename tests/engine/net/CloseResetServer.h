#pragma once
// A loopback WSS server that ends each stream the rude way: it takes the client's first message,
// optionally sends one text, sends a close frame with a chosen status, waits for the client's
// answer to it, and then drops the TCP connection with a reset instead of finishing the TLS and
// TCP teardown. A service whose host dies right after closing a stream looks like this.
// Only 127.0.0.1 is bound.

#include "engine/net/TestCertificates.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <poll.h>

namespace Mavowing::Testing {

class CloseResetServer {
public:
    // code: the close status sent; text: sent before the close when not empty.
    CloseResetServer(int code, std::string text)
        : code(code), text(std::move(text)), tls(boost::asio::ssl::context::tls_server),
          acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        tls.use_certificate_chain_file(Certs().localhost.certificate);
        tls.use_private_key_file(Certs().localhost.key, boost::asio::ssl::context::pem);
        port = acceptor.local_endpoint().port();
        acceptor.non_blocking(true);
        worker = std::thread([this] { Serve(); });
    }

    ~CloseResetServer() {
        stop = true;
        worker.join();
    }

    uint16_t Port() const { return port; }
    int Connections() const { return connections.load(); }
    int Reset() const { return resets.load(); } // streams ended with the reset

private:
    void Serve() {
        namespace beast = boost::beast;
        namespace websocket = beast::websocket;
        using tcp = boost::asio::ip::tcp;
        while (!stop) {
            pollfd wait{acceptor.native_handle(), POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0) continue;
            boost::system::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            if (ec) continue;
            ++connections;
            socket.non_blocking(false, ec);
            websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
            ws.next_layer().handshake(boost::asio::ssl::stream_base::server, ec);
            if (!ec) ws.accept(ec);
            beast::flat_buffer first;
            if (!ec) ws.read(first, ec); // the greeting
            if (!ec && !text.empty()) ws.write(boost::asio::buffer(text), ec);
            if (ec) continue;
            // The close frame by hand (a server's frames are not masked), so nothing waits for
            // the closing handshake to finish.
            const unsigned char frame[4] = {0x88, 0x02, static_cast<unsigned char>(code >> 8),
                                            static_cast<unsigned char>(code & 0xFF)};
            boost::asio::write(ws.next_layer(), boost::asio::buffer(frame, sizeof frame), ec);
            tcp::socket& raw = beast::get_lowest_layer(ws);
            pollfd answer{raw.native_handle(), POLLIN, 0};
            ::poll(&answer, 1, 2000); // the client's close frame comes back
            raw.set_option(boost::asio::socket_base::linger(true, 0), ec);
            raw.close(ec); // a reset, not a FIN
            ++resets;
        }
    }

    int code;
    std::string text;
    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    boost::asio::ip::tcp::acceptor acceptor;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::atomic<int> resets{0};
    std::thread worker;
};

} // namespace Mavowing::Testing
