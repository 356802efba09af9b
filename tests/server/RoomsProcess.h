#pragma once
// The real mavowing-rooms as a child process, for the restart test and the load benchmark. Its
// log is read until it says where it listens; the rest drains in the background so the service
// never blocks on a full pipe.

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace Mavowing::Testing {

struct RoomsProcess {
    pid_t pid = -1;
    int port = 0;   // where it listens; 0 when it did not start
    std::string ca; // its private CA

    // The last lines of its log, to say why it died.
    struct Tail {
        std::mutex mutex;
        std::deque<std::string> lines;
        void Add(const char* line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
            if (lines.size() > 8) lines.pop_front();
        }
    };
    std::shared_ptr<Tail> tail = std::make_shared<Tail>();

    // Runs `binary` with args; core >= 0 pins it to that core.
    RoomsProcess(const std::string& binary, const std::vector<std::string>& args, int core = -1) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            if (core >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE* log = fdopen(fds[0], "r");
        char line[4096];
        while (log && fgets(line, sizeof line, log)) {
            tail->Add(line);
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("event", "") == "listening") {
                port = std::stoi(j.value("port", "0"));
                ca = j.value("ca", "");
                break;
            }
        }
        std::thread([log, tail = tail] {
            char rest[4096];
            while (log && fgets(rest, sizeof rest, log)) tail->Add(rest);
            if (log) fclose(log);
        }).detach();
    }
    RoomsProcess(const RoomsProcess&) = delete;
    RoomsProcess& operator=(const RoomsProcess&) = delete;

    void Kill(int signal) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~RoomsProcess() { Kill(SIGKILL); }

    // Whether the process has ended by itself; how it ended goes into how.
    bool Ended(std::string& how) {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1; // reaped: never signalled again
        if (WIFSIGNALED(status)) how = "killed by signal " + std::to_string(WTERMSIG(status));
        else how = "exited with status " + std::to_string(WEXITSTATUS(status));
        return true;
    }
    std::string LastLines() {
        std::lock_guard lock(tail->mutex);
        std::string out;
        for (const auto& l : tail->lines) out += "  " + l;
        return out;
    }
};

} // namespace Mavowing::Testing
