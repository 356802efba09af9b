// A writer process saves the preferences in a loop and is killed (SIGKILL) at random moments; after
// every kill the file on disk must be one of the two versions it alternates between, whole.

#include "engine/store/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

using namespace Mavowing::Engine;
namespace fs = std::filesystem;

namespace {

struct Version {
    std::string name;  // "Pilot.Name"
    int region;        // "Pilot.Region"
    std::string diary; // a long Korean text, so that a save takes long enough to be cut
};

Version MakeVersion(int which) {
    Version v{which == 0 ? "마보" : "하늘이", which, {}};
    const char* line = which == 0 ? "종이 글라이더가 계곡 위를 난다. " : "물감 방울이 지붕에 튄다! ";
    while (v.diary.size() < 256 * 1024) v.diary += line;
    return v;
}

nlohmann::json AsJson(const Version& v) {
    return {{"Pilot.Name", v.name}, {"Pilot.Region", v.region}, {"Diary", v.diary}};
}

void Store(Preferences& p, const Version& v) {
    p.SetString("Pilot.Name", v.name);
    p.SetInt("Pilot.Region", v.region);
    p.SetString("Diary", v.diary);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasTemporary(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("preferences.json.tmp-", 0) == 0) return true;
    }
    return false;
}

struct KillReport {
    int rounds = 0;      // writers killed
    int torn = 0;        // files that were neither version, whole
    int cutMidSave = 0;  // kills that left a temporary file: the save was cut between create and rename
    int seen[2] = {0, 0}; // files equal to version 0 / 1
};

using Clock = std::chrono::steady_clock;

long MicrosSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Forks a writer again and again, kills it at a random moment and checks the file each time. The
// writer calls `ready` once it is set up and about to save in a loop; the kill comes a random
// 0..maxDelayMicros later, so it lands anywhere in the first few saves whatever the build's speed.
// The first version is on disk before the first writer starts.
KillReport KillWritersRepeatedly(const std::string& folder,
                                 const std::function<void(const std::function<void()>& ready)>& writeForever,
                                 long maxDelayMicros, int rounds, std::chrono::seconds budget) {
    const nlohmann::json expected[2] = {AsJson(MakeVersion(0)), AsJson(MakeVersion(1))};
    const std::string path = folder + "/preferences.json";
    std::mt19937 random(20260701);
    std::uniform_int_distribution<long> delayMicros(0, std::max(1L, maxDelayMicros));
    const auto deadline = Clock::now() + budget;
    KillReport report;
    for (int round = 0; round < rounds && Clock::now() < deadline; ++round) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            ADD_FAILURE() << "pipe failed";
            break;
        }
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            const int readyFd = pipeFds[1];
            writeForever([readyFd] {
                const char byte = 1;
                ssize_t n = ::write(readyFd, &byte, 1);
                (void)n;
            });
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        if (child < 0) {
            ::close(pipeFds[0]);
            ADD_FAILURE() << "fork failed";
            break;
        }
        char byte = 0;
        ssize_t n = ::read(pipeFds[0], &byte, 1); // the writer is set up
        (void)n;
        ::close(pipeFds[0]);
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ++report.rounds;

        if (HasTemporary(folder)) ++report.cutMidSave;
        nlohmann::json file = nlohmann::json::parse(ReadText(path), nullptr, false);
        if (file == expected[0]) ++report.seen[0];
        else if (file == expected[1]) ++report.seen[1];
        else ++report.torn;
    }
    return report;
}

// On the real disk, with its real fsync: that is where most of a save's time goes, so the kills
// mostly land while the temporary file exists.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "mavowing-kill-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

} // namespace

TEST(PreferencesKill, KilledWriterLeavesTheOldOrTheNewFileWhole) {
    TempFolder dir;
    long saveMicros = 0; // the slowest of a few whole saves, to spread the kills over a few saves
    {
        Preferences first(dir.path);
        for (int i = 5; i >= 0; --i) {
            Store(first, MakeVersion(i % 2));
            const auto start = Clock::now();
            ASSERT_TRUE(first.Save());
            saveMicros = std::max(saveMicros, MicrosSince(start));
        }
    }
    const Version versions[2] = {MakeVersion(0), MakeVersion(1)};
    auto writer = [&](const std::function<void()>& ready) {
        Preferences p(dir.path);
        p.Load();
        ready();
        for (int i = 1;; ++i) {
            Store(p, versions[i % 2]);
            p.Save();
        }
    };
    KillReport r = KillWritersRepeatedly(dir.path, writer, 4 * saveMicros, 200, std::chrono::seconds(120));
    EXPECT_GE(r.rounds, 50) << "too few rounds ran within the time budget to prove anything";
    EXPECT_EQ(r.torn, 0) << "a killed save left a file that is neither version";
    EXPECT_GT(r.seen[0], 0);
    EXPECT_GT(r.seen[1], 0);
    // The kills did land inside saves, not only between them.
    EXPECT_GT(r.cutMidSave, 0);
    std::printf("rounds %d, old/new %d/%d, cut mid-save %d\n", r.rounds, r.seen[0], r.seen[1], r.cutMidSave);
}

// The same harness catches a writer that rewrites the file in place, so a pass above means something.
TEST(PreferencesKill, HarnessCatchesAWriterThatRewritesInPlace) {
    TempFolder dir;
    {
        Preferences first(dir.path);
        Store(first, MakeVersion(0));
        ASSERT_TRUE(first.Save());
    }
    const std::string texts[2] = {AsJson(MakeVersion(0)).dump(2), AsJson(MakeVersion(1)).dump(2)};
    const std::string path = dir.path + "/preferences.json";
    auto rewrite = [&](const std::string& text) {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        for (size_t at = 0; at < text.size(); at += 4096) {
            ssize_t n = ::write(fd, text.data() + at, std::min<size_t>(4096, text.size() - at));
            (void)n;
        }
        ::fsync(fd);
        ::close(fd);
    };
    const auto start = Clock::now();
    rewrite(texts[0]);
    const long writeMicros = MicrosSince(start);
    auto writer = [&](const std::function<void()>& ready) {
        ready();
        for (int i = 1;; ++i) rewrite(texts[i % 2]);
    };
    KillReport r = KillWritersRepeatedly(dir.path, writer, 4 * writeMicros, 60, std::chrono::seconds(60));
    EXPECT_GT(r.torn, 0) << "the harness did not catch a torn in-place write in " << r.rounds << " rounds";
}
