#include "server/RedisShare.h"

#include <chrono>

#include "server/Log.h"
#include "server/Secrets.h"
#include "sim/RoomRecords.h"

namespace Mavowing::Rooms {

RoomSharing::Reserved LeaseSharing::Reserve(const std::string& number, const std::string& address) {
    std::string why;
    switch (leases.Reserve(number, maxRooms, address, addressShare, &why)) {
    case RedisLeases::Reserved::Made: return Reserved::Made;
    case RedisLeases::Reserved::Taken: return Reserved::Taken;
    case RedisLeases::Reserved::Full: return Reserved::Full;
    case RedisLeases::Reserved::AddressFull: return Reserved::AddressFull;
    case RedisLeases::Reserved::Unreachable: break;
    }
    Log::Event("room_reserve_failed", {{"reason", why}});
    return Reserved::Unreachable;
}

OwnerLookup FindOwner(RedisLeases& leases, const std::string& room) {
    OwnerLookup out;
    std::string id, why;
    if (leases.OwnerOf(room, id, out.address, &why)) {
        out.kind = id == leases.Setup().instance ? OwnerLookup::Kind::Here : OwnerLookup::Kind::Elsewhere;
        return out;
    }
    switch (leases.Kept(room)) {
    case 1: out.kind = OwnerLookup::Kind::Moving; break; // kept, its owner gone: being taken over
    case 0: out.kind = OwnerLookup::Kind::Missing; break;
    default: out.kind = OwnerLookup::Kind::Unreachable; break;
    }
    return out;
}

std::string InternalHello(const std::string& key, const std::string& remote) { return key + "\n" + remote + "\n"; }

bool ReadInternalHello(std::string_view text, const std::string& key, std::string& remote, std::string_view& rest) {
    const auto first = text.find('\n');
    if (first == std::string_view::npos) return false;
    const auto second = text.find('\n', first + 1);
    if (second == std::string_view::npos) return false;
    if (key.empty() || !Secrets::SameSecret(std::string(text.substr(0, first)), key)) return false;
    remote = std::string(text.substr(first + 1, second - first - 1));
    if (remote.empty() || remote.size() > 64) return false;
    rest = text.substr(second + 1);
    return true;
}

// ---- requests ----------------------------------------------------------------------------

Forwarder::Forwarder(RedisLeases& l, std::string caFile, std::string k, Local here, std::size_t lim)
    : leases(l), key(std::move(k)), local(std::move(here)), limit(lim), http(Engine::TlsTrust{std::move(caFile)}),
      worker([this] { Run(); }) {}

Forwarder::~Forwarder() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

bool Forwarder::Send(std::string body, std::string room, std::string remote, Engine::NetReply reply) {
    {
        std::lock_guard lock(mutex);
        if (queue.size() >= limit) return false;
        queue.push_back(Job{std::move(body), std::move(room), std::move(remote), std::move(reply)});
    }
    wake.notify_one();
    return true;
}

void Forwarder::Run() {
    std::vector<InFlight> flying;
    std::unique_lock lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(flying.empty() ? 100 : 1),
                      [this] { return stopping || !queue.empty(); });
        std::deque<Job> jobs;
        jobs.swap(queue);
        lock.unlock();
        for (Job& job : jobs) {
            const OwnerLookup owner = FindOwner(leases, job.room);
            Engine::NetEndpoint endpoint;
            if (owner.kind == OwnerLookup::Kind::Elsewhere && Engine::NetEndpoint::Parse(owner.address, endpoint)) {
                Engine::HttpPost post;
                post.endpoint = endpoint;
                post.path = "/internal/api";
                post.body = InternalHello(key, job.remote) + job.body;
                post.headers = {{"Content-Type", "application/json"}};
                post.timeout = std::chrono::milliseconds(5000);
                flying.push_back(InFlight{http.Post(std::move(post)), std::move(job.reply)});
                forwarded.fetch_add(1);
            } else if (owner.kind == OwnerLookup::Kind::Moving || owner.kind == OwnerLookup::Kind::Unreachable) {
                job.reply.Send(503, Flight::WriteRefusal(Texts::Moving));
            } else {
                // Held here after all (taken over a moment ago), or kept nowhere: the book answers,
                // a missing room with the same cost as anywhere.
                local(std::move(job.body), std::move(job.remote), std::move(job.reply));
            }
        }
        for (auto it = flying.begin(); it != flying.end();) {
            if (!it->call->Done()) {
                ++it;
                continue;
            }
            const Engine::HttpAnswer& a = it->call->Answer();
            if (a.status != 0) it->reply.Send(a.status, a.body);
            else {
                // The owner did not answer (it died a moment ago): the game asks again shortly.
                Log::Event("forward_failed", {{"detail", a.detail}});
                it->reply.Send(503, Flight::WriteRefusal(Texts::Moving));
            }
            it = flying.erase(it);
        }
        lock.lock();
    }
    for (InFlight& f : flying) f.reply.Send(503, Flight::WriteRefusal(Texts::Moving));
}

// ---- streams -----------------------------------------------------------------------------

StreamRelay::StreamRelay(std::shared_ptr<Engine::NetPeer> g, RedisLeases& l, std::string r, std::string caFile,
                         std::string h, std::string greeting)
    : game(std::move(g)), leases(l), room(std::move(r)), hello(std::move(h)),
      client(Engine::TlsTrust{std::move(caFile)}) {
    outgoing.push_back(std::move(greeting));
}

StreamRelay::~StreamRelay() {
    Stop();
    if (reader.joinable()) reader.join();
    if (writer.joinable()) writer.join();
}

void StreamRelay::Start() {
    reader = std::thread([this] { Read(); });
    writer = std::thread([this] { Write(); });
}

void StreamRelay::FromGame(std::string text) {
    {
        std::lock_guard lock(mutex);
        if (stopping || outgoing.size() > 256) return; // a game this far ahead of its owner drops moves
        outgoing.push_back(std::move(text));
    }
    wake.notify_one();
}

void StreamRelay::Stop() {
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        stopping = true;
    }
    wake.notify_all();
    stop.Cancel();
    client.Abort();
}

void StreamRelay::Read() {
    Engine::NetEndpoint endpoint;
    const OwnerLookup owner = FindOwner(leases, room);
    bool ok = owner.kind == OwnerLookup::Kind::Elsewhere && Engine::NetEndpoint::Parse(owner.address, endpoint);
    if (ok) {
        Engine::CancelSource connecting(stop.Token());
        connecting.CancelAfter(std::chrono::milliseconds(3000));
        ok = client.Connect(endpoint, "/internal/flight", connecting.Token()).Ok() &&
             client.SendText(hello, connecting.Token()).Ok();
    }
    {
        std::lock_guard lock(mutex);
        open = ok;
    }
    wake.notify_all();
    if (!ok) {
        // The owner cannot be reached (it died a moment ago): the game reconnects and finds the
        // room's next owner.
        game->Close(1001, "room moving");
        Stop();
        return;
    }
    std::string message;
    std::vector<char> buffer(16384);
    for (;;) {
        Engine::WsReceive r = client.Receive(buffer, stop.Token());
        if (r.error != Engine::NetError::None || r.kind == Engine::WsKind::Close) break;
        message.append(buffer.data(), r.bytes);
        if (!r.endOfMessage) continue;
        if (r.kind == Engine::WsKind::Text) game->SendLatest(std::move(message));
        message.clear();
    }
    const Engine::WsCloseStatus status = client.CloseStatus();
    if (status.received && status.code >= 1000) game->Close(status.code, status.reason);
    else game->Close(1001, "room moving");
    Stop();
}

void StreamRelay::Write() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [this] { return stopping || open; });
    while (!stopping) {
        wake.wait(lock, [this] { return stopping || !outgoing.empty(); });
        if (stopping) break;
        std::string text = std::move(outgoing.front());
        outgoing.pop_front();
        lock.unlock();
        const bool sent = client.SendText(text, stop.Token()).Ok();
        lock.lock();
        if (!sent) break;
    }
}

} // namespace Mavowing::Rooms
