// The network clients of the browser build. A page cannot open the TCP and TLS connections the
// desktop's clients make, so every call ends at once as CannotConnect and the game's room panel
// shows the room service as unreachable, as it does for a desktop without a network. Offline play
// is untouched.

#include "engine/net/HttpClient.h"
#include "engine/net/TlsLibrary.h"
#include "engine/net/WsClient.h"

#include <atomic>

namespace Mavowing::Engine {

namespace {
constexpr const char* NoTransport = "this build has no connection to the room service";
}

void InitTlsLibrary() {}
void EndThreadTlsState() {}

struct HttpCallAccess {
    static HttpAnswer& Answer(HttpCall& call) { return call.answer; }
    static void Publish(HttpCall& call) { call.done.store(true, std::memory_order_release); }
};

struct HttpCall::Link {};
struct HttpClient::Impl {};

void HttpCall::Cancel() {}

HttpClient::HttpClient(TlsTrust) {}
HttpClient::~HttpClient() = default;

std::shared_ptr<HttpCall> HttpClient::Post(HttpPost) {
    auto call = std::make_shared<HttpCall>();
    HttpAnswer& answer = HttpCallAccess::Answer(*call);
    answer.error = NetError::CannotConnect;
    answer.detail = NoTransport;
    HttpCallAccess::Publish(*call);
    return call;
}

struct WsClient::Impl {
    std::atomic<int> state{static_cast<int>(WsState::Idle)};
};

WsClient::WsClient(TlsTrust) : impl(std::make_shared<Impl>()) {}
WsClient::~WsClient() = default;

WsResult WsClient::Connect(const NetEndpoint&, std::string_view, const CancelToken&) {
    impl->state.store(static_cast<int>(WsState::Aborted));
    return {NetError::CannotConnect, NoTransport};
}

WsResult WsClient::SendText(std::string_view, const CancelToken&, bool) { return {NetError::Closed, "not open"}; }

WsReceive WsClient::Receive(std::span<char>, const CancelToken&) {
    WsReceive r;
    r.error = NetError::Closed;
    r.detail = "not open";
    return r;
}

WsResult WsClient::Close(int, std::string_view, const CancelToken&) { return {NetError::Closed, "not open"}; }

void WsClient::Abort() { impl->state.store(static_cast<int>(WsState::Aborted)); }

WsState WsClient::State() const { return static_cast<WsState>(impl->state.load()); }

WsCloseStatus WsClient::CloseStatus() const { return {}; }

} // namespace Mavowing::Engine
