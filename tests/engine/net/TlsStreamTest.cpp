// The server's own TLS stream against the TLS client the game uses, on loopback: bytes through
// both ways at once, and how each kind of broken peer ends a read, a write or a handshake.

#include "engine/net/TlsStream.h"
#include "engine/net/TestCertificates.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Mavowing::Engine::TlsStream;
using Mavowing::Testing::TestCertificates;
using namespace std::chrono_literals;

std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// One loopback connection: the server's end on TlsStream (on a strand of a two-thread context),
// the client's a blocking socket that a test drives as TLS or as raw bytes.
class TlsStreamTest : public ::testing::Test {
public:
    void SetUp() override {
        const auto& certificates = TestCertificates::Shared();
        ASSERT_TRUE(certificates.Ok()) << certificates.error;
        serverTls.use_certificate_chain_file(certificates.localhost.certificate);
        serverTls.use_private_key_file(certificates.localhost.key, ssl::context::pem);
        SSL_CTX_set_options(serverTls.native_handle(), SSL_OP_NO_RENEGOTIATION);
        clientTls.set_verify_mode(ssl::verify_none);
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });

        tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        client.emplace(clientIo, clientTls);
        client->next_layer().connect(acceptor.local_endpoint());
        tcp::socket accepted(asio::make_strand(io));
        acceptor.accept(accepted);
        server.emplace(std::move(accepted), serverTls.native_handle());
    }

    void TearDown() override {
        if (server) On([this] { server.reset(); });
        work.reset();
        for (auto& t : threads) t.join();
    }

    // Runs start on the server's strand and waits for the error its operation ends with.
    ErrorCode Await(const std::function<void(std::function<void(ErrorCode)>)>& start, std::chrono::seconds limit = 10s) {
        auto done = std::make_shared<std::promise<ErrorCode>>();
        auto result = done->get_future();
        asio::post(server->get_executor(), [start, done] { start([done](ErrorCode ec) { done->set_value(ec); }); });
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the operation did not end";
            On([this] { server->next_layer().socket().close(); });
            return result.get();
        }
        return result.get();
    }

    void On(std::function<void()> what) {
        std::promise<void> done;
        asio::post(server->get_executor(), [&] {
            what();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Both handshakes, the client's on this thread.
    void ShakeHands() {
        auto shaken = std::async(std::launch::async, [this] {
            ErrorCode ec;
            client->handshake(ssl::stream_base::client, ec);
            return ec;
        });
        ASSERT_FALSE(Await([this](auto done) { server->async_handshake(done); })) << "server handshake";
        ASSERT_FALSE(shaken.get()) << "client handshake";
    }

    ErrorCode ServerRead(std::string& into, size_t size) {
        into.assign(size, '\0');
        return Await([this, &into](auto done) {
            asio::async_read(*server, asio::buffer(into), [done](ErrorCode ec, size_t) { done(ec); });
        });
    }

    tcp::socket& Raw() { return client->next_layer(); }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    std::vector<std::thread> threads;
    ssl::context serverTls{ssl::context::tls_server};
    ssl::context clientTls{ssl::context::tls_client};
    asio::io_context clientIo;
    std::optional<ssl::stream<tcp::socket>> client;
    std::optional<TlsStream> server;
};

// Four megabytes each way at once, so that the server reads while it writes and each side's data
// spans many records and many socket reads and writes; the server's writes come in pieces of
// several buffers, as a WebSocket frame's header and payload do.
TEST_F(TlsStreamTest, CarriesLargeMessagesBothWaysAtOnce) {
    ShakeHands();
    const std::string up = Pattern(4 << 20, 1), down = Pattern((4 << 20) + 77, 2);
    std::string received(up.size(), '\0');
    std::promise<ErrorCode> readDone, writeDone;
    asio::post(server->get_executor(), [&] {
        asio::async_read(*server, asio::buffer(received), [&](ErrorCode ec, size_t) { readDone.set_value(ec); });
        // Pieces of 3, 1000 and 2000 bytes: each write gathers them into one record.
        auto pieces = std::make_shared<std::vector<asio::const_buffer>>();
        for (size_t at = 0; at < down.size();) {
            for (size_t piece : {size_t(3), size_t(1000), size_t(2000)}) {
                const size_t n = std::min(piece, down.size() - at);
                pieces->push_back(asio::buffer(down.data() + at, n));
                at += n;
                if (at == down.size()) break;
            }
        }
        asio::async_write(*server, *pieces, [&, pieces](ErrorCode ec, size_t) { writeDone.set_value(ec); });
    });
    // The client writes and reads at once too, on a context of its own, and every few
    // milliseconds asks for new keys: the server's read takes each request while its write is
    // under way, and its answer (sent with its next record) must change keys in order.
    std::string got(down.size(), '\0');
    ErrorCode clientWrite, clientRead;
    int finished = 0, keyUpdates = SSL_key_update(client->native_handle(), SSL_KEY_UPDATE_REQUESTED);
    ASSERT_EQ(keyUpdates, 1);
    asio::async_write(*client, asio::buffer(up), [&](ErrorCode ec, size_t) { clientWrite = ec, ++finished; });
    asio::async_read(*client, asio::buffer(got), [&](ErrorCode ec, size_t) { clientRead = ec, ++finished; });
    asio::steady_timer rekey(clientIo);
    std::function<void()> again = [&] {
        rekey.expires_after(2ms);
        rekey.async_wait([&](ErrorCode ec) {
            if (ec || finished == 2) return;
            keyUpdates += SSL_key_update(client->native_handle(), SSL_KEY_UPDATE_REQUESTED);
            again();
        });
    };
    again();
    clientIo.run_for(20s);

    EXPECT_FALSE(clientWrite) << clientWrite.message();
    EXPECT_FALSE(clientRead) << clientRead.message();
    auto readResult = readDone.get_future();
    auto writeResult = writeDone.get_future();
    ASSERT_EQ(readResult.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(writeResult.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(readResult.get());
    EXPECT_FALSE(writeResult.get());
    EXPECT_TRUE(received == up) << "the server read other bytes than were sent";
    EXPECT_TRUE(got == down) << "the client read other bytes than the server wrote";
}

// What a client sends before it goes, and how the server's read (or handshake) ends.
struct BrokenPeer {
    const char* name;
    bool afterHandshake;                        // the peer shook hands first
    std::function<void(TlsStreamTest&)> act;    // what the peer does
    std::function<bool(const ErrorCode&)> ends; // the error the server's operation must end with
};

bool SslCategory(const ErrorCode& ec) { return ec.category() == asio::error::get_ssl_category(); }
bool Truncated(const ErrorCode& ec) { return ec == ssl::error::stream_truncated; }

class TlsStreamBrokenPeer : public TlsStreamTest, public ::testing::WithParamInterface<int> {};

const std::vector<BrokenPeer>& BrokenPeers() {
    static const std::vector<BrokenPeer> rows = {
        {"PlainHttpInsteadOfTls", false,
         [](TlsStreamTest& t) { asio::write(t.Raw(), asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"))); },
         SslCategory},
        {"HalfAHelloThenGone", false,
         [](TlsStreamTest& t) {
             asio::write(t.Raw(), asio::buffer(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
             t.Raw().shutdown(tcp::socket::shutdown_send);
         },
         Truncated},
        {"CloseNotify", true,
         [](TlsStreamTest& t) {
             // Our close_notify out, without waiting for the server's.
             t.client->async_shutdown([](ErrorCode) {});
             t.clientIo.run_for(200ms);
         },
         [](const ErrorCode& ec) { return ec == asio::error::eof; }},
        {"EndWithoutCloseNotify", true, [](TlsStreamTest& t) { t.Raw().shutdown(tcp::socket::shutdown_send); },
         Truncated},
        {"TruncatedRecord", true,
         [](TlsStreamTest& t) {
             // A record that promises 300 bytes, of which 20 come.
             std::string record("\x17\x03\x03\x01\x2c", 5);
             record += Pattern(20, 3);
             asio::write(t.Raw(), asio::buffer(record));
             t.Raw().shutdown(tcp::socket::shutdown_send);
         },
         Truncated},
        {"GarbageRecord", true,
         [](TlsStreamTest& t) {
             std::string record("\x17\x03\x03\x00\x40", 5);
             record += Pattern(64, 4);
             asio::write(t.Raw(), asio::buffer(record));
         },
         SslCategory},
        {"ResetMidRecord", true,
         [](TlsStreamTest& t) {
             std::string record("\x17\x03\x03\x01\x2c", 5);
             record += Pattern(20, 5);
             asio::write(t.Raw(), asio::buffer(record));
             t.Raw().set_option(asio::socket_base::linger(true, 0));
             t.Raw().close();
         },
         [](const ErrorCode& ec) { return ec == asio::error::connection_reset; }},
    };
    return rows;
}

TEST_P(TlsStreamBrokenPeer, EndsTheServersOperationWithItsError) {
    const BrokenPeer& row = BrokenPeers()[GetParam()];
    SCOPED_TRACE(row.name);
    ErrorCode ec;
    if (row.afterHandshake) {
        ShakeHands();
        row.act(*this);
        std::string into;
        ec = ServerRead(into, 10);
    } else {
        row.act(*this);
        server->next_layer().expires_after(5s);
        ec = Await([this](auto done) { server->async_handshake(done); });
    }
    EXPECT_TRUE(row.ends(ec)) << row.name << " ended with " << ec.message() << " (" << ec.category().name() << ")";
    // The stream stays ended: a second read reports an error too, at once.
    std::string again;
    EXPECT_TRUE(ServerRead(again, 1)) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TlsStreamBrokenPeer, ::testing::Range(0, 7), [](const auto& info) {
    return std::string(BrokenPeers()[info.param].name);
});

// The alert the server's read makes on a broken record reaches the peer, with no write of ours
// under way to carry it.
TEST_F(TlsStreamTest, ABrokenRecordIsAnsweredWithAnAlert) {
    ShakeHands();
    std::string record("\x17\x03\x03\x00\x40", 5);
    record += Pattern(64, 7);
    asio::write(Raw(), asio::buffer(record));
    std::string into;
    EXPECT_TRUE(SslCategory(ServerRead(into, 10)));
    Raw().non_blocking(true);
    char byte;
    ErrorCode ec = asio::error::would_block;
    for (auto until = std::chrono::steady_clock::now() + 3s;
         ec == asio::error::would_block && std::chrono::steady_clock::now() < until;) {
        client->read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::would_block) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(SslCategory(ec)) << "no alert came: " << ec.message();
}

// A handshake that never completes ends by the socket's time-out, as the server sets it.
TEST_F(TlsStreamTest, ASilentPeerEndsTheHandshakeByTheTimeOut) {
    server->next_layer().expires_after(200ms);
    const auto started = std::chrono::steady_clock::now();
    const ErrorCode ec = Await([this](auto done) { server->async_handshake(done); });
    EXPECT_EQ(ec, boost::beast::error::timeout) << ec.message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// A write under way when the peer resets ends with an error rather than waiting for good.
TEST_F(TlsStreamTest, APeerResetEndsAWriteUnderWay) {
    ShakeHands();
    const std::string lots = Pattern(8 << 20, 6); // more than the sockets' buffers hold
    std::promise<ErrorCode> written;
    asio::post(server->get_executor(), [&] {
        asio::async_write(*server, asio::buffer(lots), [&](ErrorCode ec, size_t) { written.set_value(ec); });
    });
    std::this_thread::sleep_for(100ms);
    Raw().set_option(asio::socket_base::linger(true, 0));
    Raw().close();
    auto result = written.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    const ErrorCode after = Await([this](auto done) {
        server->async_write_some(asio::buffer(std::string("x")), [done](ErrorCode ec, size_t) { done(ec); });
    });
    EXPECT_TRUE(after) << "a write after the reset succeeded";
}

// Our close_notify reaches the peer, whose answer ends the shutdown cleanly; a peer that just
// goes instead leaves the shutdown truncated.
TEST_F(TlsStreamTest, ShutdownSendsCloseNotifyAndWaitsForThePeers) {
    ShakeHands();
    std::promise<ErrorCode> shut;
    asio::post(server->get_executor(), [&] { server->async_shutdown([&](ErrorCode ec) { shut.set_value(ec); }); });
    char byte;
    ErrorCode ec;
    client->read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << "the client did not read a close_notify: " << ec.message();
    client->shutdown(ec);
    auto result = shut.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

TEST_F(TlsStreamTest, ShutdownEndsTruncatedWhenThePeerJustGoes) {
    ShakeHands();
    std::promise<ErrorCode> shut;
    asio::post(server->get_executor(), [&] { server->async_shutdown([&](ErrorCode ec) { shut.set_value(ec); }); });
    Raw().shutdown(tcp::socket::shutdown_send);
    auto result = shut.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), ssl::error::stream_truncated);
}

} // namespace
