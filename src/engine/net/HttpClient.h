#pragma once
// HTTPS POST requests on one I/O thread, polled by the game each frame.
//
// Post() returns at once with a call handle; the game checks Done() on later frames and then
// reads the answer. A call ends as exactly one of: success (2xx), an HTTP error status (the
// body is kept), cannot connect, TLS refused, timed out, broken or cancelled. The certificate
// and host name of the server are always verified.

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

class HttpClient {
public:
    explicit HttpClient(TlsTrust trust = TlsTrust::FromEnvironment());
    ~HttpClient(); // ends every call still in flight as Cancelled and joins the I/O thread
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a POST. Returns at once; the handle stays valid after the client is gone.
    std::shared_ptr<HttpCall> Post(HttpPost post);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Mavowing::Engine
