// mavowing-rooms: runs the room service until SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <pthread.h>

#include "server/Config.h"
#include "server/Log.h"
#include "server/Service.h"

// Exit codes: 0 after help, a printed configuration or a normal stop, 1 when the service cannot
// start, 2 for bad flags.
int main(int argc, char** argv) {
    using namespace Mavowing::Rooms;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool print = false;
    for (auto it = args.begin(); it != args.end();) {
        if (*it == "--print-config") {
            print = true;
            it = args.erase(it);
            // The flag's optional value goes too, so ParseFlags sees neither; any other word, such
            // as "false", stays in the list.
            if (it != args.end() && (*it == "true" || *it == "1")) it = args.erase(it);
        } else ++it;
    }
    Config config;
    bool help = false;
    std::string error;
    if (!config.ParseFlags(args, help, &error)) {
        std::fprintf(stderr, "mavowing-rooms: %s\n\n%s", error.c_str(), Config::Usage());
        return 2;
    }
    if (help) {
        std::fputs(Config::Usage(), stdout);
        return 0;
    }
    // Printing waits until the flags are parsed, so the dump reflects them; help wins when both
    // are asked for.
    if (print) {
        std::printf("%s\n", config.Dump().c_str());
        return 0;
    }

    // The signals are taken by this thread alone, so the service's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Must come before the service starts: new threads inherit this mask, and sigwait needs the
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Service service(config);
    if (!service.Start(&error)) {
        Log::Event("start_failed", {{"reason", error}}, true);
        return 1;
    }
    if (!service.CaFile().empty())
        Log::Event("private_ca", {{"path", service.CaFile()}, {"hint", "MAVOWING_ROOM_CA=" + service.CaFile()}});
    int received = 0;
    sigwait(&signals, &received);
    Log::Event("stopping", {{"signal", received == SIGTERM ? "SIGTERM" : "SIGINT"}});
    service.Stop();
    return 0;
}
