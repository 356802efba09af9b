/*
 * Turns the configuration into a Redis endpoint and runs commands over one blocking hiredis
 * connection. Command wraps a single command as a pipeline; Pipeline hands the work to Send, which
 * has Ready connect and log in if there is no context, queues the commands and then collects one
 * reply for each. Failures on the connection end in Drop, so a context that is kept has been
 * connected and logged in, and a null one means the next call connects afresh.
 */
#include "server/Redis.h"

#include <cstdlib>
#include <fstream>
#include <sys/time.h>

namespace Mavowing::Rooms::Redis {

bool FromConfig(const Config& config, Endpoint& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The last colon splits host from port, so an IPv6 host may hold colons itself: [::1]:6379
    // gives [::1] and 6379, and the brackets are then taken off.
    const auto colon = config.redisAddress.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("redisAddress: host:port is needed");
    std::string host = config.redisAddress.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = config.redisAddress.substr(colon + 1);
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    // strtol stops at the first character that is not a digit, so 6379x is refused because end
    // does not reach the terminator.
    if (port.empty() || *end != '\0' || p < 1 || p > 65535) return fail("redisAddress: " + port + " is not a port");
    out.host = host;
    out.port = static_cast<int>(p);
    out.prefix = config.redisPrefix;
    out.password.clear();
    if (!config.redisPasswordFile.empty()) {
        std::ifstream in(config.redisPasswordFile);
        if (!in) return fail("redisPasswordFile: cannot read " + config.redisPasswordFile);
        std::getline(in, out.password);
        // getline leaves the carriage return of a file with Windows line endings, which would
        // otherwise become part of the password.
        if (!out.password.empty() && out.password.back() == '\r') out.password.pop_back();
        if (out.password.empty()) return fail("redisPasswordFile: " + config.redisPasswordFile + " holds no password");
    } else if (const char* env = std::getenv("MAVOWING_REDIS_PASSWORD")) {
        // An empty variable leaves the password empty, and Ready then sends no AUTH.
        out.password = env;
    }
    return true;
}

std::string Text(const redisReply* r) {
    if (!r) return {};
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
        return std::string(r->str, r->len);
    return {};
}

// A missing reply counts as an error too.
bool IsError(const redisReply* r) { return !r || r->type == REDIS_REPLY_ERROR; }

Connection::Connection(Endpoint w, int t) : where(std::move(w)), timeoutMs(t) {}

Connection::~Connection() { Drop(); }

void Connection::Drop() {
    if (context) redisFree(context);
    context = nullptr;
}

bool Connection::Ready(std::string& why) {
    if (context) return true;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    context = redisConnectWithTimeout(where.host.c_str(), where.port, tv);
    if (!context || context->err) {
        // hiredis may return no context at all, so the reason is read from it only when there is
        // one, and before Drop frees it.
        why = context ? context->errstr : "cannot connect";
        Drop();
        return false;
    }
    // The connect timeout does not cover later reads and writes; this sets the same limit for
    // them.
    redisSetTimeout(context, tv);
    if (!where.password.empty()) {
        const char* argv[] = {"AUTH", where.password.c_str()};
        const size_t len[] = {4, where.password.size()};
        Reply r(static_cast<redisReply*>(redisCommandArgv(context, 2, argv, len)));
        if (!r || IsError(r.get())) {
            // The reply names the failure (a wrong password, none expected); the password itself
            // is never part of it.
            why = "login refused: " + (r ? Text(r.get()) : std::string(context->errstr));
            Drop();
            return false;
        }
    }
    return true;
}

Reply Connection::Command(const std::vector<std::string>& args, std::string& why) {
    std::vector<Reply> replies;
    if (!Pipeline({args}, replies, why)) return nullptr;
    // A successful pipeline holds one reply per command, so front exists here.
    return std::move(replies.front());
}

bool Connection::Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>& replies,
                          std::string& why) {
    // A connection kept from before that Redis has closed meanwhile (it restarted) says so only
    // when it is used; the commands never reached Redis then, and go once more on a new one.
    const bool kept = context != nullptr;
    bool closedUnderUs = false;
    if (Send(commands, replies, why, closedUnderUs)) return true;
    // A second attempt is made only when the connection was open before this call and closed
    // before the first reply. A fresh connection that fails is reported at once.
    if (!kept || !closedUnderUs) return false;
    return Send(commands, replies, why, closedUnderUs);
}

bool Connection::Send(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>& replies,
                      std::string& why, bool& closedUnderUs) {
    replies.clear();
    closedUnderUs = false;
    if (!Ready(why)) return false;
    std::vector<const char*> argv;
    std::vector<size_t> len;
    for (const auto& args : commands) {
        argv.clear();
        len.clear();
        for (const auto& a : args) {
            argv.push_back(a.data());
            len.push_back(a.size());
        }
        // This only formats the command into the output buffer, copying the arguments, so argv and
        // len can be reused for the next one. The first redisGetReply below sends the buffer.
        if (redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), len.data()) != REDIS_OK) {
            why = context->errstr;
            Drop();
            return false;
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* r = nullptr;
        if (redisGetReply(context, &r) != REDIS_OK || !r) {
            why = context->errstr[0] ? context->errstr : "no answer";
            // Once a reply has arrived the batch must not be repeated, or commands already
            // answered would run twice. With three commands and a close at the second, i is 1 and
            // this stays false.
            closedUnderUs = i == 0 && context->err == REDIS_ERR_EOF;
            if (r) freeReplyObject(r);
            Drop();
            // The caller gets every reply or none; those already collected are freed.
            replies.clear();
            return false;
        }
        // Replies come in the order of the commands. An error reply is stored like the others, so
        // callers check each with IsError.
        replies.emplace_back(static_cast<redisReply*>(r));
    }
    return true;
}

} // namespace Mavowing::Rooms::Redis
