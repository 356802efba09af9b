// The room store when the disk fails it: a full filesystem, a database of another form, a record
// that cannot be read.

#include "server/RoomStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "RoomsClient.h"
#include "server/Log.h"
#include "server/RoomBook.h"
#include "server/Service.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::ActionFrom;
using Testing::Newcomer;
using Testing::RoomsClient;
namespace fs = std::filesystem;

namespace {

// The process id in the path keeps runs side by side apart, and the folder is handed back existing
// and empty. The same name used twice in one process is the same folder, so the second call wipes
// what the first left.
std::string TempDir(const char* what) {
    fs::path p = fs::temp_directory_path() / ("rooms-" + std::string(what) + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// The log lines of the service, kept for the test to read.
std::mutex logMutex;
// Nothing empties this list, so counts add up over the whole process. The exact counts of 1
// further down rely on a single test setting Keep as the sink.
std::vector<std::string> logLines;
// The lock lets a line come in from another thread while LinesWith is counting.
void Keep(const std::string& line) {
    std::lock_guard lock(logMutex);
    logLines.push_back(line);
}
// Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
// still adds 1.
int LinesWith(const std::string& text) {
    std::lock_guard lock(logMutex);
    int n = 0;
    for (const auto& l : logLines) n += l.find(text) != std::string::npos;
    return n;
}

// A small tmpfs of its own, so that the test can fill it.
struct SmallDisk {
    std::string dir;
    bool mounted = false;
    std::string why;
    explicit SmallDisk(const char* size) {
        dir = TempDir("disk");
        // Mounting needs rights a plain user lacks, so a failure is kept in why for the test to
        // skip with. A size of "1m" becomes the mount option "size=1m".
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0) mounted = true;
        else why = std::strerror(errno);
    }
    ~SmallDisk() {
        // The mount has to go before remove_all can take the folder it sits on. MNT_DETACH takes
        // it off the tree even while a file in it is open, and the error_code form below keeps the
        // destructor from throwing.
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Writes a file until the filesystem has no room left.
    void Fill(const std::string& name) {
        std::FILE* f = std::fopen((fs::path(dir) / name).c_str(), "wb");
        ASSERT_TRUE(f);
        std::vector<char> block(4096, 'x');
        // Flushing after each 4096-byte block hands the bytes to the filesystem at once, so the
        // lack of room ends the loop here instead of hiding in the stdio buffer.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
        std::fclose(f);
    }
};

// Port 0 lets the system pick a free port, read back through service.Port(). The high request
// limits leave room for hundreds of quick creates from one address, so that the refusal the first
// test waits for comes from the store and not from their rate.
Config Quick(const std::string& dir) {
    Config c;
    c.listen = "127.0.0.1:0";
    c.dataDir = dir;
    c.passwordCost = 10;
    c.requestsPerSecond = 100000;
    c.requestBurst = 100000;
    c.maxRoomShare = 1;
    return c;
}

} // namespace

TEST(RoomStore, AFullDiskRefusesNewRoomsAndLosesNoneItTook) {
    SmallDisk disk("1m");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs to fill (" << disk.why << "); needs root";
    Log::Quiet(false);
    Log::SetSink(Keep);
    // The service's data lies on the small disk, so its database and the filler compete for the
    // same 1 MB.
    const std::string data = (fs::path(disk.dir) / "rooms").string();
    std::map<std::string, Flight::RoomData> taken; // every room the service said it made
    {
        // The block ends this service before the second one opens the same folder, so what the
        // second knows can only come from the disk.
        Service service(Quick(data));
        std::string error;
        ASSERT_TRUE(service.Start(&error)) << error;
        RoomsClient c("localhost", service.Port(), service.CaFile());
        for (int i = 0; i < 3; ++i) {
            auto made = c.Ask(Newcomer("create", "방장" + std::to_string(i)));
            ASSERT_TRUE(made.state) << made.error;
            taken[made.state->room] = *made.state;
        }
        // Filled only after the start and three stored rooms, so that the failure meets a service
        // already running with rooms to lose.
        disk.Fill("filler");

        // Creates go on being answered as made only while the store keeps them; once a write
        // fails, new rooms get the busy text.
        bool refused = false;
        // The first refusal may take a while, so creates are tried up to 400 times with 5 ms
        // between them, at least 2 seconds in all. Names repeat after a hundred: i = 100 is named
        // like i = 0.
        for (int i = 0; i < 400 && !refused; ++i) {
            auto answer = c.Post(Flight::Write(Newcomer("create", "손님" + std::to_string(i % 100))));
            auto reply = Flight::ReadRoomReply(answer.body);
            // Rooms answered as made after the disk filled are noted too; the restart at the end
            // holds the service to these answers as well.
            if (reply.state) taken[reply.state->room] = *reply.state;
            else {
                ASSERT_EQ(answer.status, 503);
                ASSERT_EQ(reply.error, Texts::Busy);
                refused = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(refused) << "the full disk was never noticed";
        EXPECT_EQ(c.Post("", "/healthz").body, "degraded: room store writes failing\n");
        const std::string metrics = c.Post("", "/metrics").body;
        EXPECT_NE(metrics.find("mavowing_store_degraded 1"), std::string::npos) << metrics;
        // The failure count must have left zero. The newline ties the match to a bare 0 at the end
        // of the line.
        EXPECT_EQ(metrics.find("mavowing_store_write_failures_total 0\n"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("mavowing_refused_total{reason=\"store\"}"), std::string::npos) << metrics;

        // The rooms already made go on from memory: their players are answered, a guest gets in.
        const auto& first = taken.begin()->second;
        auto status = c.Ask(ActionFrom(first, "status"));
        ASSERT_TRUE(status.state) << status.error;
        auto guest = c.Ask(Newcomer("join", "손님", first.room));
        ASSERT_TRUE(guest.state) << guest.error;
        // Writes over the very element that first refers to, which a map keeps in place, so the
        // reference stays valid and the restart check uses the newer state.
        taken[first.room] = *status.state;

        // A spell of failures is logged once, with its reason, however many writes fail in it.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(LinesWith("store_write_failed"), 1);
        EXPECT_GE(LinesWith("full"), 1);

        // Room on the disk again: the writes that waited go through and new rooms are taken.
        fs::remove(fs::path(disk.dir) / "filler");
        std::string health;
        // Nothing prompts the service here except the health request: it has to recover while
        // running, within 200 tries 50 ms apart, about 10 seconds.
        for (int i = 0; i < 200 && health != "ok\n"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            health = c.Post("", "/healthz").body;
        }
        ASSERT_EQ(health, "ok\n");
        EXPECT_EQ(LinesWith("store_writes_ok"), 1);
        auto after = c.Ask(Newcomer("create", "다시"));
        ASSERT_TRUE(after.state) << after.error;
        taken[after.state->room] = *after.state;
        service.Stop();
    }
    // Every room the service answered as made is there after a restart.
    Service again(Quick(data));
    std::string error;
    ASSERT_TRUE(again.Start(&error)) << error;
    RoomsClient c("localhost", again.Port(), again.CaFile());
    // Each room is asked for with the state its own player was given, so a room that came back
    // without its player would fail as well as a lost one.
    for (const auto& [room, state] : taken) {
        auto back = c.Ask(ActionFrom(state, "status"));
        EXPECT_TRUE(back.state) << room << ": " << back.error;
    }
    again.Stop();
    Log::SetSink(nullptr);
    Log::Quiet(true);
}

TEST(RoomStore, ADatabaseThatCannotServeStopsTheStartWithItsReason) {
    Log::Quiet(true);
    struct Case {
        const char* what;
        const char* sql;        // made in rooms.sqlite before the start; null: none
        bool folderAsFile;      // rooms.sqlite is a folder
        const char* expected;   // in the reason
    } cases[] = {
        {"another program's database", "CREATE TABLE players(id INTEGER, name TEXT);", false, "no rooms table"},
        {"no rooms, but matches", "CREATE TABLE matches(room TEXT PRIMARY KEY, snapshot TEXT NOT NULL);", false,
         "no rooms table"},
        {"rooms of another form", "CREATE TABLE rooms(id INTEGER, data BLOB);", false, "(id, data), not (room, record)"},
        {"matches of another form",
         "CREATE TABLE rooms(room TEXT PRIMARY KEY, record TEXT NOT NULL); CREATE TABLE matches(x);", false,
         "(x), not (room, snapshot)"},
        {"a folder in its place", nullptr, true, "unable to open database file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Every case gets the same path, emptied again by TempDir, so no table from the case
        // before is left in it.
        const std::string dir = TempDir("form");
        const std::string file = (fs::path(dir) / "rooms.sqlite").string();
        if (k.folderAsFile) fs::create_directories(file);
        if (k.sql) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            // The foreign tables are made through SQLite directly and the connection is closed
            // before the start, so the service meets a finished file that nobody else holds.
            ASSERT_EQ(sqlite3_exec(db, k.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        Service service(Quick(dir));
        std::string error;
        EXPECT_FALSE(service.Start(&error));
        // The reason must name the database file as well as the cause, so that whoever runs the
        // service knows which file to look at.
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_NE(error.find(k.expected), std::string::npos) << error;
        fs::remove_all(dir);
    }
    // A data folder that cannot be made names itself and why.
    const std::string dir = TempDir("notafolder");
    // The temporary stream closes at the end of the statement, leaving a plain file. A folder
    // "rooms" beneath it cannot be made, which the system reports as "Not a directory".
    std::ofstream((fs::path(dir) / "file")) << "x";
    Service service(Quick((fs::path(dir) / "file" / "rooms").string()));
    std::string error;
    EXPECT_FALSE(service.Start(&error));
    EXPECT_NE(error.find("file/rooms"), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(RoomStore, AnUnreadableRecordIsSetAsideNotDeleted) {
    Log::Quiet(true);
    const std::string dir = TempDir("aside");
    const std::string file = (fs::path(dir) / "rooms.sqlite").string();
    Config config = Quick(dir);
    std::string error;
    {
        auto store = SqliteStore(file, &error);
        ASSERT_TRUE(store) << error;
        // The book works on the store by reference, so the store is declared first and outlives
        // it.
        RoomBook book(config, *store);
        ASSERT_TRUE(Flight::ReadRoomReply(book.Handle(Newcomer("create", "하나"), 0).body).state);
        // Valid JSON, but with text where the seats should be a list, so it is the record's form
        // that fails. The match stored under the same room has to move along with it.
        store->PutRoom("123456", "{\"v\":1,\"seats\":\"not a list\"}");
        store->PutMatch("123456", "{}");
        ASSERT_TRUE(store->Flush());
    }
    {
        auto store = SqliteStore(file, &error);
        ASSERT_TRUE(store) << error;
        RoomBook book(config, *store);
        // Two rooms are in the table and one is readable, so 1 is the number taken in; the bad one
        // does not make the load fail.
        EXPECT_EQ(book.Load(0, &error), 1) << error;
        // Moving the record aside is a write too, and it must have reached the file before the
        // separate connection below reads it.
        ASSERT_TRUE(store->Flush());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Runs a query and joins the columns of each row with "|", as in "123456|match|{}|unreadable
    // record". The columns must not be NULL: sqlite3_column_text gives a null pointer then, which
    // std::string cannot take.
    auto rows = [&](const char* sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row += (c ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            out.push_back(row);
        }
        // An unfinished statement would keep sqlite3_close from closing the database.
        sqlite3_finalize(st);
        return out;
    };
    EXPECT_EQ(rows("SELECT room FROM rooms WHERE room = '123456'").size(), 0u);
    EXPECT_EQ(rows("SELECT room FROM rooms").size(), 1u);
    // Sorting by kind puts "match" before "room", which fixes the order the list is compared in.
    // Both bodies must be kept byte for byte.
    EXPECT_EQ(rows("SELECT room, kind, body, reason FROM rooms_set_aside ORDER BY kind"),
              (std::vector<std::string>{"123456|match|{}|unreadable record",
                                        "123456|room|{\"v\":1,\"seats\":\"not a list\"}|unreadable record"}));
    sqlite3_close(db);
    fs::remove_all(dir);
}
