/*
 * Fills the service's settings from a JSON file and from command-line flags, checks them, and
 * writes them out again as JSON. One table ties a setting's name to a pointer into the Config and
 * a range, and loading, flag parsing and dumping all go through it. A flag's text is first turned
 * into a JSON value, so both sources meet the same type and range checks. Rules that span several
 * settings are checked last, once flags have been laid over the file. Failures return false, with
 * a message if the caller passed an error string.
 */
#include "server/Config.h"

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

namespace Mavowing::Rooms {

namespace {

using Value = std::variant<std::string*, int*, double*, bool*, std::vector<std::string>*>;
// One setting: the name used both as JSON key and as flag, and where its value lives. The
// pointer's type decides which JSON type is accepted. It points into a particular Config, so an
// entry must not outlive that object.
struct Entry {
    const char* key;
    Value value;
    double lo, hi; // range of numbers
};

// A row added here is at once readable from the file, settable as a flag and part of the dump.
// Strings, booleans and lists carry 0, 0 because their range is not looked at; on a number the
// same pair would allow nothing but zero.
std::vector<Entry> Entries(Config& c) {
    return {
        {"listen", &c.listen, 0, 0},
        {"certificate", &c.certificate, 0, 0},
        {"privateKey", &c.privateKey, 0, 0},
        {"dataDir", &c.dataDir, 0, 0},
        {"ioThreads", &c.ioThreads, 1, 64},
        {"ioNice", &c.ioNice, 0, 19},
        {"maxBody", &c.maxBody, 256, 1 << 20},
        {"maxMessage", &c.maxMessage, 256, 1 << 20},
        {"maxConnections", &c.maxConnections, 16, 1000000},
        {"maxConnectionsPerAddress", &c.maxConnectionsPerAddress, 1, 1000000},
        {"maxSocketsPerAddress", &c.maxSocketsPerAddress, 1, 1000000},
        {"greetingTimeout", &c.greetingTimeout, 1, 600},
        {"requestsPerSecond", &c.requestsPerSecond, 0.1, 1e7},
        {"requestBurst", &c.requestBurst, 1, 1e7},
        {"maxRooms", &c.maxRooms, 1, 1000000},
        {"idleTimeout", &c.idleTimeout, 1, 86400},
        {"seatTimeout", &c.seatTimeout, 2, 86400},
        {"roomExpiry", &c.roomExpiry, 10, 30 * 86400},
        {"movesPerSecond", &c.movesPerSecond, 20, 10000},
        {"countdownMs", &c.countdownMs, 0, 60000},
        {"matchLimit", &c.matchLimit, 10, 86400},
        {"passwordCost", &c.passwordCost, 10, 20},
        {"hashThreads", &c.hashThreads, 1, 64},
        {"hashQueue", &c.hashQueue, 1, 100000},
        {"maxRoomShare", &c.maxRoomShare, 0, 1},
        {"computerPilots", &c.computerPilots, 0, 0},
        {"logRequests", &c.logRequests, 0, 0},
        {"webFolder", &c.webFolder, 0, 0},
        {"allowedOrigins", &c.allowedOrigins, 0, 0},
        {"store", &c.store, 0, 0},
        {"redisAddress", &c.redisAddress, 0, 0},
        {"redisPasswordFile", &c.redisPasswordFile, 0, 0},
        {"redisPrefix", &c.redisPrefix, 0, 0},
        {"storeQueue", &c.storeQueue, 1, 10000000},
        {"instanceId", &c.instanceId, 0, 0},
        {"internalAddress", &c.internalAddress, 0, 0},
        {"internalCa", &c.internalCa, 0, 0},
        {"internalKeyFile", &c.internalKeyFile, 0, 0},
    };
}

// Both ends are allowed, so ioThreads takes 1 and 64 but not 0 or 65. A NaN fails both comparisons
// and so counts as out of range.
bool InRange(const Entry& e, double v) { return v >= e.lo && v <= e.hi; }

// Stores v in the entry's field if its type and range fit. The field is written only after every
// check has passed, so a refused value leaves the old one in place. Types are not converted: the
// JSON string "8" is refused for a number.
bool Set(const Entry& e, const nlohmann::json& v, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(e.key) + ": " + what;
        return false;
    };
    if (auto s = std::get_if<std::string*>(&e.value)) {
        if (!v.is_string()) return fail("expected a string");
        **s = v.get<std::string>();
    } else if (auto i = std::get_if<int*>(&e.value)) {
        // A number written with a fraction or an exponent, such as 8.0 or 1e3, is a floating-point
        // value in JSON terms and is refused here.
        if (!v.is_number_integer()) return fail("expected a whole number");
        // Taken as a double so that the range is checked before narrowing: 4294967297 for maxRooms
        // is seen as too large, where a direct read into a 32-bit int could wrap to 1 and pass.
        double d = v.get<double>();
        if (!InRange(e, d)) return fail("out of range");
        **i = static_cast<int>(d);
    } else if (auto d = std::get_if<double*>(&e.value)) {
        if (!v.is_number()) return fail("expected a number");
        double x = v.get<double>();
        if (!std::isfinite(x) || !InRange(e, x)) return fail("out of range");
        **d = x;
    } else if (auto b = std::get_if<bool*>(&e.value)) {
        if (!v.is_boolean()) return fail("expected true or false");
        **b = v.get<bool>();
    } else if (auto list = std::get_if<std::vector<std::string>*>(&e.value)) {
        if (!v.is_array()) return fail("expected a list of strings");
        // Collected aside, so a bad item halfway leaves the old list whole. A good list replaces
        // the old one and is not appended to it, so a flag's list drops the file's.
        std::vector<std::string> items;
        for (const auto& item : v) {
            if (!item.is_string()) return fail("expected a list of strings");
            items.push_back(item.get<std::string>());
        }
        **list = std::move(items);
    }
    return true;
}

// A flag's text as the JSON value its setting takes.
nlohmann::json FromText(const Entry& e, const std::string& text) {
    // Not parsed as JSON, so an instanceId of 7 stays the text "7" and needs no quotes on the
    // command line.
    if (std::holds_alternative<std::string*>(e.value)) return text;
    if (std::holds_alternative<std::vector<std::string>*>(e.value)) {
        // A comma-separated list on the command line.
        nlohmann::json list = nlohmann::json::array();
        // Empty text gives an empty list. Otherwise empty pieces are kept: "a,,b" gives three
        // items, and "a," gives "a" and "", because start may equal the text's size for one last
        // round.
        for (std::size_t start = 0; start <= text.size() && !text.empty();) {
            const auto comma = text.find(',', start);
            list.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return list;
    }
    if (std::holds_alternative<bool*>(e.value)) {
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        // Any other word is passed on as a string, which Set then refuses with its "expected true
        // or false" message.
        return text;
    }
    // Parsing with exceptions off returns a discarded value for bad text. The text itself is
    // handed on instead, so "abc" for a number ends in Set's type error, which names the setting.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_discarded() ? nlohmann::json(text) : j;
}

} // namespace

// Applies the file's settings over the current ones; those it does not name keep their values. It
// stops at the first bad one, and settings applied before that stay changed. Valid is not called
// here, since flags may still complete what the file leaves out.
bool Config::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    // Also catches text that is not JSON at all: it parses to a discarded value, which is not an
    // object. An empty file ends here too.
    if (!j.is_object()) {
        if (error) *error = path + " is not a JSON object";
        return false;
    }
    auto entries = Entries(*this);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const Entry* found = nullptr;
        for (const Entry& e : entries)
            if (it.key() == e.key) found = &e;
        // A misspelt key stops the load instead of being passed over in silence.
        if (!found) {
            if (error) *error = path + ": unknown setting " + it.key();
            return false;
        }
        if (!Set(*found, it.value(), error)) return false;
    }
    return true;
}

// Reads args in two passes, then checks the result as a whole. Among flags the last one wins when
// a name is repeated. False means the Config may be partly changed.
bool Config::ParseFlags(const std::vector<std::string>& args, bool& help, std::string* error) {
    help = false;
    // The configuration file first, so flags override it wherever they stand.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config") {
            if (i + 1 >= args.size()) {
                if (error) *error = "--config needs a file";
                return false;
            }
            if (!LoadFile(args[i + 1], error)) return false;
        }
    }
    auto entries = Entries(*this);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        if (flag == "--help" || flag == "-h") {
            // Parsing goes on after this, so help can be true while the result is false, for
            // instance when an unknown flag follows.
            help = true;
            continue;
        }
        if (flag.rfind("--", 0) != 0) {
            if (error) *error = "unexpected argument " + flag;
            return false;
        }
        std::string name = flag.substr(2), value;
        bool inlineValue = false;
        // Split at the first '=', so the value may hold more of them: --redisPrefix=a=b sets
        // "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // The short names exist for flags only; the JSON file must use the full ones, as LoadFile
        // compares keys directly.
        if (name == "data") name = "dataDir";
        else if (name == "cert") name = "certificate";
        else if (name == "key") name = "privateKey";
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                if (error) *error = flag + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even empty or starting with "--".
            // Moving i past it keeps it from being read as a flag.
            value = args[++i];
        }
        if (name == "config") continue;
        const Entry* found = nullptr;
        for (const Entry& e : entries)
            if (name == e.key) found = &e;
        if (!found) {
            if (error) *error = "unknown flag " + flag;
            return false;
        }
        if (!Set(*found, FromText(*found, value), error)) return false;
    }
    return Valid(error);
}

// Checks what a single entry's type and range cannot. ParseFlags runs it last, so a certificate
// from the file and a key from a flag count as a pair.
bool Config::Valid(std::string* error) const {
    if (listen.empty()) {
        if (error) *error = "listen: an address:port is needed";
        return false;
    }
    if (certificate.empty() != privateKey.empty()) {
        if (error) *error = "certificate and privateKey go together";
        return false;
    }
    if (dataDir.empty()) {
        if (error) *error = "dataDir: a folder is needed";
        return false;
    }
    // An origin is a scheme, a host and maybe a port, exactly as a browser sends it; a wildcard
    // would let every site's pages act for their visitors.
    static const std::regex origin(R"(https?://([a-z0-9-]+(\.[a-z0-9-]+)*|\[[0-9a-f:.]+\])(:[0-9]{1,5})?)");
    for (const std::string& o : allowedOrigins) {
        if (!std::regex_match(o, origin)) {
            if (error) *error = "allowedOrigins: " + o + " is not an origin like https://games.example:8443";
            return false;
        }
    }
    if (store != "sqlite" && store != "redis") {
        if (error) *error = "store: \"sqlite\" or \"redis\"";
        return false;
    }
    // With sqlite the settings below are not looked at, so leftover values there do no harm to
    // startup checks.
    if (store == "redis") {
        // The last colon divides host from port, so "[::1]:6379" splits at index 5. A colon at
        // either end means that the host or the port is empty.
        const auto colon = redisAddress.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == redisAddress.size()) {
            if (error) *error = "redisAddress: host:port is needed";
            return false;
        }
        if (instanceId.empty() || instanceId.size() > 64 ||
            instanceId.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
                std::string::npos) {
            if (error) *error = "instanceId: letters, digits, '-', '_' or '.' (at most 64), unique among the instances";
            return false;
        }
        if (!internalAddress.empty() && internalAddress.rfind(':') == std::string::npos) {
            if (error) *error = "internalAddress: NAME:PORT is needed";
            return false;
        }
    }
    return true;
}

std::string Config::DefaultWebFolder() {
#ifdef MAVOWING_WEB_FOLDER
    return MAVOWING_WEB_FOLDER;
#else
    return "/usr/local/share/mavowing/web";
#endif
}

std::string Config::Dump() const {
    // Entries needs pointers to non-const fields, which a const method cannot give, so it works on
    // a copy. The ordered JSON type keeps the table's order, where the plain one would sort by
    // name.
    Config copy = *this;
    nlohmann::ordered_json j;
    for (const Entry& e : Entries(copy))
        std::visit([&](auto* p) { j[e.key] = *p; }, e.value);
    return j.dump(2);
}

// Fixed text, not built from the table: a default or flag changed elsewhere has to be changed here
// by hand.
const char* Config::Usage() {
    return "mavowing-rooms: the room service of online survival matches\n"
           "\n"
           "usage: mavowing-rooms [--config FILE] [--listen ADDRESS:PORT] [--data DIR] [--SETTING VALUE]...\n"
           "\n"
           "  --config FILE          read settings from a JSON file (flags override it)\n"
           "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:8443)\n"
           "  --data DIR             the rooms database and the private CA (default rooms-data)\n"
           "  --cert FILE --key FILE the TLS certificate chain and key; without them a private CA\n"
           "                         and a certificate are made in DIR on first start\n"
           "  --webFolder DIR        the browser game served at /games/mavowing/play/ (default: the\n"
           "                         install's share/mavowing/web; nothing is served when the folder\n"
           "                         is not there, or with --webFolder \"\")\n"
           "  --allowedOrigins LIST  other sites (https://host[:port], comma-separated) whose pages may\n"
           "                         use the rooms; the service's own pages always may\n"
           "  --print-config true    print every setting with its value and exit\n"
           "  --help                 this text\n"
           "\n"
           "Every setting of the file is also a flag of the same name, for example\n"
           "--requestsPerSecond 50 or --maxRooms 500.\n"
           "\n"
           "Several instances sharing the rooms (any instance answers any room):\n"
           "  --store redis --redisAddress HOST:PORT --redisPrefix mavowing: \\\n"
           "  --instanceId rooms-1 --internalAddress NAME:PORT --internalCa CA.pem \\\n"
           "  --internalKeyFile FILE --cert CERT --key KEY\n"
           "  Redis's password comes from --redisPasswordFile FILE or MAVOWING_REDIS_PASSWORD; the key\n"
           "  the instances show each other from --internalKeyFile or MAVOWING_INTERNAL_KEY.\n"
           "  Each instance's certificate names NAME and is signed by CA.pem; requests and streams\n"
           "  for a room owned elsewhere go to its owner over TLS checked against them. Redis\n"
           "  speaks no TLS here: keep it on loopback or a private network. A TCP balancer with TLS\n"
           "  passed through (haproxy-example.cfg) or plain DNS round robin may stand in front.\n";
}

} // namespace Mavowing::Rooms
