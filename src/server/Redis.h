#pragma once
// One synchronous connection to Redis, for the threads of the room service that talk to it (the
// store's writer, the lease keeper). Each thread has its own connection; none is shared between
// threads. A connection that fails is dropped and made again on the next call.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hiredis/hiredis.h>

#include "server/Config.h"

namespace Mavowing::Rooms::Redis {

struct Endpoint {
    std::string host;
    int port = 0;
    std::string password; // empty: Redis asks for none
    std::string prefix;   // put before every key
    std::string Name() const { return "redis " + host + ":" + std::to_string(port); }
};

// The endpoint the configuration names. The password comes from redisPasswordFile (its first line)
// or else the environment's MAVOWING_REDIS_PASSWORD; false with a reason naming the setting.
bool FromConfig(const Config& config, Endpoint& out, std::string* error);

struct FreeReply {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, FreeReply>;

// The reply's text (string, status or error), or "".
std::string Text(const redisReply* r);
bool IsError(const redisReply* r);

class Connection {
public:
    explicit Connection(Endpoint where, int timeoutMs = 1000);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connected and logged in (connecting first when needed); false with the reason (which does
    // not name the endpoint: Where().Name() does).
    bool Ready(std::string& why);
    // One command, its arguments sent as they are (never spliced into a command text). Null with
    // the reason when the connection failed; an error reply is returned as it is.
    Reply Command(const std::vector<std::string>& args, std::string& why);
    // Several commands sent at once; every reply, or false with the reason.
    bool Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>& replies, std::string& why);

    std::string Key(std::string_view name) const { return where.prefix + std::string(name); }
    const Endpoint& Where() const { return where; }

private:
    bool Send(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>& replies, std::string& why,
              bool& closedUnderUs);
    void Drop();
    Endpoint where;
    int timeoutMs;
    redisContext* context = nullptr;
};

} // namespace Mavowing::Rooms::Redis
