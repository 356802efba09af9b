#pragma once
// A child process started by the online tests and the failover bench: its output goes to a log
// file, its environment gets the given extra variables. `ChildProcess` also waits for it, reads its
// log back and kills it (by its own id) when still running at the end.

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Mavowing::Testing {

// Forks and runs `args` (args[0] a path, or a name looked up on PATH) with stdout and stderr
// appended to `log` and `env` ("NAME=value") added to its environment. Returns the child's id, or
// -1 when it could not fork.
inline pid_t SpawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid < 0 ? -1 : pid;
}

struct ChildProcess {
    pid_t pid = -1;
    std::string log;
    int status = -1;

    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        pid = SpawnLogged(args, env, log);
        return pid > 0;
    }
    bool Running() {
        if (pid < 0) return false;
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) == pid) {
            status = s;
            pid = -1;
            return false;
        }
        return true;
    }
    bool WaitExit(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void Kill(int signal) {
        if (pid > 0) kill(pid, signal);
    }
    std::string Text() const {
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool Says(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }
    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace Mavowing::Testing
