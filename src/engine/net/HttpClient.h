#pragma once
// HTTPS POST requests on one I/O thread, polled by the game each frame.
//
// Post() returns at once with a call handle; the game checks Done() on later frames and then
// reads the answer. A call ends as exactly one of: success (2xx), an HTTP error status (the
// body is kept), cannot connect, TLS refused, timed out, broken or cancelled. The certificate
// and host name of the server are always verified.
//
// A connection the server keeps open is kept for the next call to the same host and port (a
// few of them, each for a short while), and a new connection resumes the last TLS session with
// that server, so a game polling its room shakes hands about once rather than once a poll.

#include "engine/net/NetTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Mavowing::Engine {

struct HttpPost {
    NetEndpoint endpoint;                                   // the server
    std::string path = "/";                                 // request target, starts with '/'
    std::vector<std::pair<std::string, std::string>> headers; // extra header fields (name, value)
    std::string body;                                       // request body
    std::chrono::milliseconds timeout{7000};                // whole call: connect to last byte
    size_t maxAnswer = 1 << 20;                             // bytes of answer body accepted
};

struct HttpAnswer {
    NetError error = NetError::None; // None only for a 2xx answer
    int status = 0;                  // HTTP status; 0 when no answer arrived
    std::string body;                // answer body (also for an HTTP error status)
    std::string detail;              // what failed, for log lines; never holds request data
};

// One request in flight. Written by the I/O thread until Done() turns true, then read-only.
class HttpCall {
public:
    bool Done() const { return done.load(std::memory_order_acquire); }
    // Valid once Done() is true.
    const HttpAnswer& Answer() const { return answer; }
    // Ends the call as Cancelled unless it has already finished. Any thread.
    void Cancel();

    struct Link;

private:
    friend struct HttpCallAccess;
    HttpAnswer answer;             // the outcome; owned by the I/O thread until done
    std::atomic<bool> done{false}; // released by the I/O thread when answer is final
    std::shared_ptr<Link> link;    // reaches the I/O thread for Cancel(); set before Post returns
};

// How long and how many answered connections a client keeps for its next calls.
struct HttpReuse {
    // Idle time after which a kept connection is closed; well under the time a server waits for
    // the next request on it (the room service: 10 s), so a kept connection is seldom one the
    // server is closing. 0 keeps none.
    std::chrono::milliseconds idle{5000};
    size_t connections = 4; // kept connections in all; the oldest goes first
};

// What a client's connections have done, for benchmarks and tests.
struct HttpCounts {
    uint64_t connected = 0; // new TCP + TLS connections
    uint64_t resumed = 0;   // ... of which resumed an earlier TLS session (no certificate exchange)
    uint64_t reused = 0;    // calls that went out on a kept connection
};

class HttpClient {
public:
    explicit HttpClient(TlsTrust trust = TlsTrust::FromEnvironment());
    HttpClient(TlsTrust trust, HttpReuse reuse);
    ~HttpClient(); // ends every call still in flight as Cancelled and joins the I/O thread
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a POST. Returns at once; the handle stays valid after the client is gone.
    std::shared_ptr<HttpCall> Post(HttpPost post);
    // Any thread.
    HttpCounts Counts() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Mavowing::Engine
