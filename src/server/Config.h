#pragma once
// The room service's settings: defaults, a JSON configuration file, and command-line flags that
// override the file. Every key of the file is a field below, spelled the same.

#include <cstdint>
#include <string>
#include <vector>

namespace Mavowing::Rooms {

struct Config {
    // Network.
    std::string listen = "127.0.0.1:8443";  // address:port to listen on ([v6]:port for IPv6)
    std::string certificate;                // PEM certificate chain; empty: a private CA's own
    std::string privateKey;                 // PEM private key of the certificate
    std::string dataDir = "rooms-data";     // the database, and the private CA when there is no certificate
    int ioThreads = 2;                      // network threads
    int ioNice = 0;                         // added to the network threads' nice value (0..19): above 0
                                            // the tick thread goes first when they share a core
    // Limits.
    int maxBody = 4096;                     // bytes of one request body (413 beyond)
    int maxMessage = 4096;                  // bytes of one stream message (closed 1009 beyond)
    int maxConnections = 4096;              // open connections in all (requests and streams)
    int maxConnectionsPerAddress = 32;      // open streams from one address (more are closed)
    int maxSocketsPerAddress = 64;          // open connections of any kind from one address, from the accept on
    int greetingTimeout = 5;                // s a new stream has to send its greeting
    double requestsPerSecond = 20;          // requests per address per second, sustained
    double requestBurst = 40;               // and in a burst (429 beyond)
    int maxRooms = 2000;                    // rooms in all (503 for a new one beyond)
    int idleTimeout = 30;                   // s without traffic before a connection is dropped
    int seatTimeout = 20;                   // s without a request or stream before a seat is let go
    int roomExpiry = 900;                   // s without any request before a room is closed
    int movesPerSecond = 40;                // stream messages per seat per second that are read
    // Rooms and matches.
    int countdownMs = 3000;                 // countdown before a match, ms
    int matchLimit = 900;                   // s a survival match may run at most
    int passwordCost = 14;                  // log2 of scrypt's N for room passwords
    int hashThreads = 2;                    // threads that hash passwords (never the network threads)
    int hashQueue = 32;                     // hashes waiting for them at most (busy beyond)
    double maxRoomShare = 0.05;             // share of maxRooms one address may hold (at least one room)
    bool computerPilots = false;            // fill empty seats with computer pilots at the start of a match
    // Logging.
    bool logRequests = false;               // one log line per request (never with its contents)
    // The browser game.
    std::string webFolder = DefaultWebFolder(); // served at /games/mavowing/play/ when there; "" serves none
    std::vector<std::string> allowedOrigins; // other sites' origins (https://host[:port]) whose pages may use the rooms
    // Where rooms are kept, and several instances.
    std::string store = "sqlite";           // "sqlite" (dataDir, one machine) or "redis" (shared by instances)
    std::string redisAddress = "127.0.0.1:6379"; // host:port of Redis (loopback or a private network: no TLS)
    std::string redisPasswordFile;          // a file holding Redis's password; else MAVOWING_REDIS_PASSWORD, else none
    std::string redisPrefix = "mavowing:";  // put before every key, so several services can share one Redis
    int storeQueue = 100000;                // rooms whose writes may wait while the store fails (dropped beyond)
    std::string instanceId;                 // this instance's id among those sharing Redis (unique; needed with redis)
    std::string internalAddress;            // NAME:port where the others reach this one; its certificate is checked for NAME
    std::string internalCa;                 // the CA file that signed every instance's certificate
    std::string internalKeyFile;            // a file holding the key instances show each other; else MAVOWING_INTERNAL_KEY

    // Reads a configuration file over the current values; false with a reason on an unreadable
    // file, an unknown key or a value of the wrong type or range.
    bool LoadFile(const std::string& path, std::string* error);
    // Applies command-line flags (after any --config file named among them). Returns false with a
    // reason on a bad flag; sets help when --help was given.
    bool ParseFlags(const std::vector<std::string>& args, bool& help, std::string* error);
    // Checks every value's range.
    bool Valid(std::string* error) const;
    // The settings as a configuration file (every key with its value).
    std::string Dump() const;

    static const char* Usage();
    // The web build under the install prefix (share/mavowing/web).
    static std::string DefaultWebFolder();
};

} // namespace Mavowing::Rooms
