// The network clients of the browser build: room requests through the browser's fetch, the match
// stream through the browser's WebSocket. TLS, certificates and any proxy are the browser's.
//
// Requests are started on the game's thread (the page's main thread) and end in its event loop;
// the game polls Done() each frame as on the desktop. A WebSocket object can only live on the
// page's main thread, while the room wire's reader and writer block on worker threads: the socket
// is made and driven there through calls handed to the main thread, and what it receives is
// queued here for Receive(), which waits on its worker thread (never on the page's).

#include "engine/net/HttpClient.h"
#include "engine/net/TlsLibrary.h"
#include "engine/net/WsClient.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace Mavowing::Engine {

void InitTlsLibrary() {}
void EndThreadTlsState() {}

// ---- requests ----

struct HttpCallAccess {
    static HttpAnswer& Answer(HttpCall& call) { return call.answer; }
    static void Publish(HttpCall& call) { call.done.store(true, std::memory_order_release); }
    static std::shared_ptr<HttpCall::Link>& LinkOf(HttpCall& call) { return call.link; }
};

// One fetch in flight: owned by the fetch's callbacks until they run, or by Cancel.
struct HttpCall::Link {
    std::shared_ptr<HttpCall> call;
    std::string url, body;
    std::vector<std::string> headerText;     // names and values the header list points into
    std::vector<const char*> headers;        // null-terminated list for the fetch
    size_t maxAnswer = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::milliseconds timeout{0};
    emscripten_fetch_t* fetch = nullptr;
    std::atomic<bool> finished{false};        // the first of success, failure or Cancel takes it
};

struct HttpClient::Impl {
    std::mutex mutex;
    std::vector<std::weak_ptr<HttpCall>> calls; // for the destructor's cancel
};

namespace {

void Finish(emscripten_fetch_t* fetch, bool success) {
    auto* link = static_cast<HttpCall::Link*>(fetch->userData);
    std::shared_ptr<HttpCall> call = link->call;
    if (!link->finished.exchange(true)) {
        HttpAnswer& answer = HttpCallAccess::Answer(*call);
        answer.status = fetch->status;
        const size_t bytes = static_cast<size_t>(fetch->numBytes);
        if (bytes > link->maxAnswer) {
            answer.error = NetError::Broken;
            answer.detail = "answer too long";
        } else {
            if (fetch->data && bytes) answer.body.assign(fetch->data, bytes);
            if (success && fetch->status >= 200 && fetch->status < 300) {
                answer.error = NetError::None;
            } else if (fetch->status >= 100) {
                answer.error = NetError::HttpStatus;
                answer.detail = "HTTP " + std::to_string(fetch->status);
            } else {
                // The browser tells nothing more of a failed connection (name, refusal,
                // certificate): only a call that ran to its time-out is told apart.
                const auto took = std::chrono::steady_clock::now() - link->started;
                answer.error = took + std::chrono::milliseconds(50) >= link->timeout ? NetError::TimedOut
                                                                                   : NetError::CannotConnect;
                answer.body.clear();
                answer.status = 0;
                answer.detail = "the browser could not reach the room service";
            }
        }
        HttpCallAccess::Publish(*call);
    }
    HttpCallAccess::LinkOf(*call).reset(); // the link goes with its fetch
    emscripten_fetch_close(fetch);
}

void Succeeded(emscripten_fetch_t* fetch) { Finish(fetch, true); }
void Failed(emscripten_fetch_t* fetch) { Finish(fetch, false); }

} // namespace

void HttpCall::Cancel() {
    std::shared_ptr<Link> l = link;
    if (!l || l->finished.exchange(true)) return;
    answer.error = NetError::Cancelled;
    answer.detail = "cancelled";
    done.store(true, std::memory_order_release);
    // The fetch still runs to its end on the page's loop; its answer is dropped there.
}

HttpClient::HttpClient(TlsTrust) : impl(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() {
    std::lock_guard lock(impl->mutex);
    for (auto& weak : impl->calls)
        if (auto call = weak.lock()) call->Cancel();
}

std::shared_ptr<HttpCall> HttpClient::Post(HttpPost post) {
    auto call = std::make_shared<HttpCall>();
    if (post.endpoint.host.empty() || post.path.empty() || post.path.front() != '/') {
        HttpAnswer& answer = HttpCallAccess::Answer(*call);
        answer.error = NetError::Invalid;
        answer.detail = "bad endpoint or path";
        HttpCallAccess::Publish(*call);
        return call;
    }
    auto link = std::make_shared<HttpCall::Link>();
    link->call = call;
    link->url = "https://" + post.endpoint.HostHeader() + post.path;
    link->body = std::move(post.body);
    link->maxAnswer = post.maxAnswer;
    link->timeout = post.timeout;
    link->started = std::chrono::steady_clock::now();
    for (auto& [name, value] : post.headers) {
        link->headerText.push_back(std::move(name));
        link->headerText.push_back(std::move(value));
    }
    for (const std::string& text : link->headerText) link->headers.push_back(text.c_str());
    link->headers.push_back(nullptr);
    HttpCallAccess::LinkOf(*call) = link;
    {
        std::lock_guard lock(impl->mutex);
        impl->calls.erase(std::remove_if(impl->calls.begin(), impl->calls.end(),
                                         [](const std::weak_ptr<HttpCall>& w) { return w.expired(); }),
                          impl->calls.end());
        impl->calls.push_back(call);
    }

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "POST");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.requestHeaders = link->headers.data();
    attr.requestData = link->body.data();
    attr.requestDataSize = link->body.size();
    attr.timeoutMSecs = static_cast<unsigned long>(std::max<long long>(1, post.timeout.count()));
    attr.onsuccess = Succeeded;
    attr.onerror = Failed;
    attr.userData = link.get(); // kept by the call until Finish drops it
    link->fetch = emscripten_fetch(&attr, link->url.c_str());
    return call;
}

// ---- the match stream ----

namespace {

enum class Event { Open = 0, Text = 1, Binary = 2, Close = 3, Error = 4 };

} // namespace

struct WsClient::Impl {
    int id = 0;
    std::mutex mutex;
    std::condition_variable wake;
    struct Message {
        WsKind kind;
        std::string bytes;
    };
    std::deque<Message> inbox;       // guarded; what the page's socket received, in order
    size_t readOffset = 0;           // guarded; bytes of the front message already handed out
    bool opened = false;             // guarded
    bool failed = false;             // guarded; the socket reported an error before or while open
    WsCloseStatus closeStatus;       // guarded
    std::string pendingText;         // the writer's; a text message still missing its end
    std::atomic<int> state{static_cast<int>(WsState::Idle)};
};

namespace {

std::mutex registryMutex;
std::map<int, std::weak_ptr<WsClient::Impl>> registry; // guarded; socket id -> client
int nextSocketId = 1;                                   // guarded

// Waits on impl's condition until done() or the token is cancelled; false when cancelled.
template <class Done>
bool WaitFor(WsClient::Impl& impl, std::unique_lock<std::mutex>& lock, const CancelToken& token, Done done) {
    while (!done()) {
        if (token.IsCancelled()) return false;
        impl.wake.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

void CloseOnPage(int id, int code, const std::string& reason) {
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            var sockets = Module["mavowingSockets"];
            var ws = sockets && sockets[$0];
            if (!ws) { _mavowing_ws_free($2); return; }
            try {
                if ($1 > 0) ws.close($1, UTF8ToString($2)); else { ws.onmessage = null; ws.close(); }
            } catch (e) {
                ws.close();
            }
            _mavowing_ws_free($2);
        },
        id, code, strdup(reason.c_str()));
}

} // namespace

} // namespace Mavowing::Engine

// Called on the page's main thread by the socket's handlers.
extern "C" EMSCRIPTEN_KEEPALIVE void mavowing_ws_event(int id, int kind, const char* data, int size, int code) {
    using namespace Mavowing::Engine;
    std::shared_ptr<WsClient::Impl> impl;
    {
        std::lock_guard lock(registryMutex);
        auto it = registry.find(id);
        if (it != registry.end()) impl = it->second.lock();
    }
    if (!impl) return;
    {
        std::lock_guard lock(impl->mutex);
        switch (static_cast<Event>(kind)) {
        case Event::Open:
            impl->opened = true;
            impl->state.store(static_cast<int>(WsState::Open));
            break;
        case Event::Text:
        case Event::Binary:
            impl->inbox.push_back({kind == 1 ? WsKind::Text : WsKind::Binary, std::string(data, static_cast<size_t>(size))});
            break;
        case Event::Close:
            impl->closeStatus.received = code != WsAbnormalClosure;
            impl->closeStatus.code = code;
            impl->closeStatus.reason.assign(data ? data : "", data ? static_cast<size_t>(size) : 0);
            impl->inbox.push_back({WsKind::Close, {}});
            if (impl->state.load() != static_cast<int>(WsState::Aborted))
                impl->state.store(static_cast<int>(impl->opened ? WsState::Closed : WsState::Aborted));
            break;
        case Event::Error:
            impl->failed = true;
            break;
        }
    }
    impl->wake.notify_all();
}

// Memory the page's handlers fill for the events above, and the close reasons handed to the page.
extern "C" EMSCRIPTEN_KEEPALIVE void* mavowing_ws_alloc(int size) { return std::malloc(static_cast<size_t>(size > 0 ? size : 1)); }
extern "C" EMSCRIPTEN_KEEPALIVE void mavowing_ws_free(void* p) { std::free(p); }

namespace Mavowing::Engine {

WsClient::WsClient(TlsTrust) : impl(std::make_shared<Impl>()) {
    std::lock_guard lock(registryMutex);
    impl->id = nextSocketId++;
    registry[impl->id] = impl;
}

WsClient::~WsClient() {
    Abort();
    std::lock_guard lock(registryMutex);
    registry.erase(impl->id);
}

WsResult WsClient::Connect(const NetEndpoint& endpoint, std::string_view path, const CancelToken& token) {
    if (impl->state.load() != static_cast<int>(WsState::Idle)) return {NetError::Invalid, "already connected"};
    if (endpoint.host.empty() || path.empty() || path.front() != '/') return {NetError::Invalid, "bad endpoint or path"};
    impl->state.store(static_cast<int>(WsState::Connecting));
    const std::string url = "wss://" + endpoint.HostHeader() + std::string(path);
    MAIN_THREAD_EM_ASM(
        {
            var id = $1;
            var sockets = Module["mavowingSockets"] || (Module["mavowingSockets"] = {});
            var ws;
            try {
                ws = new WebSocket(UTF8ToString($0));
            } catch (e) {
                _mavowing_ws_event(id, 4, 0, 0, 0);
                _mavowing_ws_event(id, 3, 0, 0, 1006);
                return;
            }
            ws.binaryType = "arraybuffer";
            sockets[id] = ws;
            var hand = function(kind, bytes, code) {
                var n = bytes ? bytes.length : 0;
                var p = n ? _mavowing_ws_alloc(n) : 0;
                if (n) HEAPU8.set(bytes, p);
                _mavowing_ws_event(id, kind, p, n, code);
                if (p) _mavowing_ws_free(p);
            };
            ws.onopen = function() { _mavowing_ws_event(id, 0, 0, 0, 0); };
            ws.onmessage = function(e) {
                if (typeof e.data === "string") hand(1, new TextEncoder().encode(e.data), 0);
                else hand(2, new Uint8Array(e.data), 0);
            };
            ws.onerror = function() { _mavowing_ws_event(id, 4, 0, 0, 0); };
            ws.onclose = function(e) {
                delete sockets[id];
                hand(3, e.reason ? new TextEncoder().encode(e.reason) : null, e.code || 1005);
            };
        },
        url.c_str(), impl->id);
    std::unique_lock lock(impl->mutex);
    const bool settled = WaitFor(*impl, lock, token, [&] {
        const int s = impl->state.load();
        return s == static_cast<int>(WsState::Open) || s == static_cast<int>(WsState::Aborted) ||
               s == static_cast<int>(WsState::Closed);
    });
    if (!settled) {
        lock.unlock();
        Abort();
        return {token.Reason() == CancelReason::TimedOut ? NetError::TimedOut : NetError::Cancelled, "connect cancelled"};
    }
    if (impl->state.load() == static_cast<int>(WsState::Open)) return {};
    // A refused upgrade, a failed handshake and an unreachable host look the same to a page.
    return {NetError::CannotConnect, "the browser could not open the stream"};
}

WsResult WsClient::SendText(std::string_view text, const CancelToken& token, bool endOfMessage) {
    if (impl->state.load() != static_cast<int>(WsState::Open)) return {NetError::Closed, "not open"};
    if (token.IsCancelled()) {
        Abort();
        return {NetError::Cancelled, "cancelled"};
    }
    impl->pendingText.append(text);
    if (!endOfMessage) return {};
    std::string message;
    message.swap(impl->pendingText);
    const int sent = MAIN_THREAD_EM_ASM_INT(
        {
            var sockets = Module["mavowingSockets"];
            var ws = sockets && sockets[$0];
            if (!ws || ws.readyState !== 1) return 0;
            ws.send(UTF8ToString($1, $2));
            return 1;
        },
        impl->id, message.c_str(), static_cast<int>(message.size()));
    if (!sent) return {NetError::Closed, "not open"};
    return {};
}

WsReceive WsClient::Receive(std::span<char> buffer, const CancelToken& token) {
    WsReceive r;
    if (buffer.empty()) {
        r.error = NetError::Invalid;
        r.detail = "empty buffer";
        return r;
    }
    std::unique_lock lock(impl->mutex);
    const bool ready = WaitFor(*impl, lock, token, [&] {
        const int st = impl->state.load();
        return !impl->inbox.empty() || st == static_cast<int>(WsState::Aborted) || st == static_cast<int>(WsState::Closed);
    });
    if (!ready) {
        lock.unlock();
        Abort();
        r.error = token.Reason() == CancelReason::TimedOut ? NetError::TimedOut : NetError::Cancelled;
        r.detail = "receive cancelled";
        return r;
    }
    if (impl->inbox.empty()) {
        const bool closed = impl->state.load() == static_cast<int>(WsState::Closed);
        r.error = closed ? NetError::Closed : NetError::Broken;
        r.detail = closed ? "not open" : "the stream was dropped";
        return r;
    }
    Impl::Message& front = impl->inbox.front();
    r.kind = front.kind;
    if (front.kind == WsKind::Close) {
        impl->inbox.pop_front();
        if (!impl->closeStatus.received) {
            r.error = NetError::Broken;
            r.detail = "the stream was dropped";
        }
        return r;
    }
    const size_t n = std::min(buffer.size(), front.bytes.size() - impl->readOffset);
    std::memcpy(buffer.data(), front.bytes.data() + impl->readOffset, n);
    impl->readOffset += n;
    r.bytes = n;
    if (impl->readOffset == front.bytes.size()) {
        r.endOfMessage = true;
        impl->readOffset = 0;
        impl->inbox.pop_front();
    }
    return r;
}

WsResult WsClient::Close(int code, std::string_view reason, const CancelToken& token) {
    if (impl->state.load() != static_cast<int>(WsState::Open)) return {NetError::Closed, "not open"};
    CloseOnPage(impl->id, code, std::string(reason.substr(0, 123)));
    std::unique_lock lock(impl->mutex);
    const bool answered = WaitFor(*impl, lock, token, [&] {
        const int s = impl->state.load();
        return s == static_cast<int>(WsState::Closed) || s == static_cast<int>(WsState::Aborted);
    });
    if (!answered) {
        lock.unlock();
        Abort();
        return {NetError::TimedOut, "no close answer"};
    }
    return {};
}

void WsClient::Abort() {
    const int was = impl->state.exchange(static_cast<int>(WsState::Aborted));
    if (was == static_cast<int>(WsState::Connecting) || was == static_cast<int>(WsState::Open)) CloseOnPage(impl->id, 0, "");
    impl->wake.notify_all();
}

WsState WsClient::State() const { return static_cast<WsState>(impl->state.load()); }

WsCloseStatus WsClient::CloseStatus() const {
    std::lock_guard lock(impl->mutex);
    return impl->closeStatus;
}

} // namespace Mavowing::Engine
