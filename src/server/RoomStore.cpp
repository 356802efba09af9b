/*
 * Keeps room records and match snapshots behind one interface, either in two maps or in a SQLite
 * database. The SQLite store turns a put or a removal into a queued write and returns at once; one
 * worker thread takes the whole queue and applies it in order inside one transaction. Reads first
 * wait for the queue to drain, so they see the writes queued before them. One mutex guards the
 * queue and its flags, a second keeps reads and batches apart on the shared connection.
 */
#include "server/RoomStore.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <sqlite3.h>

namespace Mavowing::Rooms {

namespace {

class Memory final : public RoomStore {
public:
    void PutRoom(const std::string& room, std::string record) override {
        std::lock_guard lock(mutex);
        rooms[room] = std::move(record);
    }
    void PutMatch(const std::string& room, std::string snapshot) override {
        std::lock_guard lock(mutex);
        matches[room] = std::move(snapshot);
    }
    void Remove(const std::string& room) override {
        std::lock_guard lock(mutex);
        rooms.erase(room);
        matches.erase(room);
    }
    void RemoveMatch(const std::string& room) override {
        std::lock_guard lock(mutex);
        matches.erase(room);
    }
    std::vector<std::pair<std::string, std::string>> Rooms() override {
        std::lock_guard lock(mutex);
        return {rooms.begin(), rooms.end()};
    }
    std::vector<std::pair<std::string, std::string>> Matches() override {
        std::lock_guard lock(mutex);
        return {matches.begin(), matches.end()};
    }
    void Flush() override {}

private:
    std::mutex mutex;
    std::map<std::string, std::string> rooms, matches;
};

class Sqlite final : public RoomStore {
public:
    // The order matters: Apply uses the value as an index into its statement table, so a new kind
    // needs its statement at the same position.
    enum class Kind { Room, Match, Remove, RemoveMatch };
    struct Write {
        Kind kind;
        std::string room, body;
    };

    explicit Sqlite(sqlite3* db) : db(db), worker([this] { Run(); }) {}

    // The flag is set under the mutex, so the worker cannot miss it between testing its condition
    // and going to sleep. The worker applies what is still queued before it ends, which is why the
    // join comes before the close.
    ~Sqlite() override {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
        sqlite3_close(db);
    }

    void PutRoom(const std::string& room, std::string record) override { Queue({Kind::Room, room, std::move(record)}); }
    void PutMatch(const std::string& room, std::string snapshot) override {
        Queue({Kind::Match, room, std::move(snapshot)});
    }
    void Remove(const std::string& room) override { Queue({Kind::Remove, room, {}}); }
    void RemoveMatch(const std::string& room) override { Queue({Kind::RemoveMatch, room, {}}); }

    std::vector<std::pair<std::string, std::string>> Rooms() override { return Read("SELECT room, record FROM rooms"); }
    std::vector<std::pair<std::string, std::string>> Matches() override {
        return Read("SELECT room, snapshot FROM matches");
    }

    // An empty queue alone is not enough: Run empties it before the batch is written, and busy
    // covers that gap.
    void Flush() override {
        std::unique_lock lock(mutex);
        drained.wait(lock, [this] { return queue.empty() && !busy; });
    }

private:
    void Queue(Write w) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(w));
        }
        wake.notify_one();
    }

    // Flush returns with the queue mutex released, so the worker may start another batch before
    // dbMutex is taken; dbMutex then holds the read off until that batch is done. A statement that
    // cannot be prepared gives an empty list.
    std::vector<std::pair<std::string, std::string>> Read(const char* sql) {
        Flush();
        std::lock_guard lock(dbMutex);
        std::vector<std::pair<std::string, std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                         : std::string();
            };
            out.emplace_back(text(0), text(1));
        }
        sqlite3_finalize(st);
        return out;
    }

    void Apply(const Write& w) {
        static const char* const sql[] = {
            "INSERT INTO rooms(room, record) VALUES(?1, ?2) ON CONFLICT(room) DO UPDATE SET record = ?2",
            "INSERT INTO matches(room, snapshot) VALUES(?1, ?2) ON CONFLICT(room) DO UPDATE SET snapshot = ?2",
            "DELETE FROM rooms WHERE room = ?1",
            "DELETE FROM matches WHERE room = ?1",
        };
        const int k = static_cast<int>(w.kind);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql[k], -1, &st, nullptr) != SQLITE_OK) return;
        // Values are bound, never spliced into the statement.
        sqlite3_bind_text(st, 1, w.room.data(), static_cast<int>(w.room.size()), SQLITE_STATIC);
        // SQLITE_STATIC makes SQLite use the strings in place; they stay valid because w outlives
        // the statement, which is finalized below. The deletions have no second parameter.
        if (w.kind == Kind::Room || w.kind == Kind::Match)
            sqlite3_bind_text(st, 2, w.body.data(), static_cast<int>(w.body.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
        // Forgetting a room touches two tables: the nested call deletes the match row and goes no
        // deeper, because its kind is RemoveMatch.
        if (w.kind == Kind::Remove) {
            Write m{Kind::RemoveMatch, w.room, {}};
            Apply(m);
        }
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty() && stopping) return;
            std::deque<Write> batch;
            // The swap and the busy flag happen under one lock, so Flush cannot take the batch for
            // finished. Callers can queue more while the batch is written; those writes go into
            // the next one.
            batch.swap(queue);
            busy = true;
            lock.unlock();
            {
                std::lock_guard dbLock(dbMutex);
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                for (const Write& w : batch) Apply(w);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
            lock.lock();
            busy = false;
            drained.notify_all();
        }
    }

    sqlite3* db;
    std::mutex mutex, dbMutex;
    std::condition_variable wake, drained;
    std::deque<Write> queue;
    bool busy = false, stopping = false;
    // Declared last because members are built in this order: the thread enters Run at once and
    // needs the mutexes, conditions, queue and flags ready.
    std::thread worker;
};

} // namespace

std::unique_ptr<RoomStore> MemoryStore() { return std::make_unique<Memory>(); }

std::unique_ptr<RoomStore> SqliteStore(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message is copied
        // before the close that frees it, and closing a null handle does nothing.
        if (error) *error = db ? sqlite3_errmsg(db) : "cannot open the database";
        sqlite3_close(db);
        return nullptr;
    }
    const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=2000;"
                        "CREATE TABLE IF NOT EXISTS rooms(room TEXT PRIMARY KEY, record TEXT NOT NULL);"
                        "CREATE TABLE IF NOT EXISTS matches(room TEXT PRIMARY KEY, snapshot TEXT NOT NULL);";
    char* message = nullptr;
    if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = message ? message : "cannot prepare the database";
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<Sqlite>(db);
}

} // namespace Mavowing::Rooms
