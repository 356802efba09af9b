#pragma once
// A real redis-server for a test: on a free loopback port, with a password, its data in a folder
// of its own (kept across a stop and a start, so a restart brings back what was written).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server/Redis.h"

namespace Mavowing::Testing {

namespace Redis = Rooms::Redis;

inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

struct RedisServer {
    std::filesystem::path dir;
    int port = 0;
    std::string password = "test-" + std::to_string(::getpid()) + "-pw";
    pid_t pid = -1;

    explicit RedisServer(const std::string& name) {
        dir = std::filesystem::temp_directory_path() / ("rooms-redis-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        port = FreePort();
        // The password is in a file of the test's own, not on the command line.
        std::ofstream conf(dir / "redis.conf");
        conf << "bind 127.0.0.1\nport " << port << "\nrequirepass " << password << "\ndir " << dir.string()
             << "\nappendonly yes\nappendfsync always\nsave \"\"\ndaemonize no\nlogfile \"" << (dir / "log").string()
             << "\"\n";
        conf.close();
        Start();
    }
    ~RedisServer() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    Redis::Endpoint Where(const std::string& prefix = "t:") const {
        Redis::Endpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        e.password = password;
        e.prefix = prefix;
        return e;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

    // Starts it and waits (at most 5 s) until it answers.
    bool Start() {
        pid = fork();
        if (pid == 0) {
            const std::string conf = (dir / "redis.conf").string();
            execlp("redis-server", "redis-server", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        Redis::Connection c(Where(), 200);
        std::string why;
        for (int i = 0; i < 100; ++i) {
            if (auto r = c.Command({"PING"}, why); r && !Redis::IsError(r.get())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
};

} // namespace Mavowing::Testing
