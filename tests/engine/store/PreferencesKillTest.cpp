// A writer process saves the preferences in a loop and is killed (SIGKILL) at random moments; after
// every kill the file on disk must be one of the two versions it alternates between, whole.

#include "engine/store/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// Forks `writer` (which never returns) again and again, kills it after a random delay and checks the
// file each time. The first version is on disk before the first writer starts.
KillReport KillWritersRepeatedly(const std::string& folder, const std::function<void(int)>& writeForever,
                                 int rounds, std::chrono::seconds budget) {
    const nlohmann::json expected[2] = {AsJson(MakeVersion(0)), AsJson(MakeVersion(1))};
    const std::string path = folder + "/preferences.json";
    std::mt19937 random(20260701);
    std::uniform_int_distribution<int> delayMicros(0, 12000);
    const auto deadline = std::chrono::steady_clock::now() + budget;
    KillReport report;
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            writeForever(round);
            ::_exit(0);
        }
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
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
    {
        Preferences first(dir.path);
        Store(first, MakeVersion(0));
        ASSERT_TRUE(first.Save());
    }
    const Version versions[2] = {MakeVersion(0), MakeVersion(1)};
    auto writer = [&](int) {
        Preferences p(dir.path);
        p.Load();
        for (int i = 1;; ++i) {
            Store(p, versions[i % 2]);
            p.Save();
        }
    };
    KillReport r = KillWritersRepeatedly(dir.path, writer, 200, std::chrono::seconds(90));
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
    auto writer = [&](int) {
        for (int i = 1;; ++i) {
            const std::string& text = texts[i % 2];
            int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            for (size_t at = 0; at < text.size(); at += 4096) {
                ssize_t n = ::write(fd, text.data() + at, std::min<size_t>(4096, text.size() - at));
                (void)n;
            }
            ::fsync(fd);
            ::close(fd);
        }
    };
    KillReport r = KillWritersRepeatedly(dir.path, writer, 60, std::chrono::seconds(30));
    EXPECT_GT(r.torn, 0) << "the harness did not catch a torn in-place write in " << r.rounds << " rounds";
}
