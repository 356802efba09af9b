/*
 * Keeps each room's record and match snapshot, either in maps that last as long as the process or
 * in a SQLite database written by one worker thread. With SQLite, a put or removal only changes
 * the room's entry in a queue; the worker swaps the whole queue out, writes it in one transaction
 * and, on failure, merges it back beneath newer requests and retries after a growing pause. Reads
 * ask for a flush before they query. The database is opened and checked before the worker starts,
 * and the worker is joined before the connection closes.
 */
#include "server/RoomStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include <sqlite3.h>

#include "server/Log.h"

namespace Mavowing::Rooms {

// ---- StoreHealth -----------------------------------------------------------------------------

void StoreHealth::WriteFailed(const std::string& why, std::size_t pending) {
    // A spell runs from the first failed write to the next successful one. Run calls this with the
    // queue's mutex held, so the health mutex is the inner of the two and nothing here may call
    // back into the queue.
    failures.fetch_add(1);
    std::lock_guard lock(mutex);
    spellFailures += 1;
    // Later failures of the same spell are only counted, so the log gets one line per outage and
    // reason stays that of the first failure.
    if (degraded.exchange(true)) return; // logged when the spell began
    reason = why;
    spells.fetch_add(1);
    Log::Event("store_write_failed", {{"reason", why}, {"pending", std::to_string(pending)},
                                      {"effect", "new rooms refused; running rooms go on from memory"}}, true);
}

// Called after each successful batch, so the usual case returns on one atomic read without
// locking. The exchange under the lock then makes sure a spell is closed, and logged, once. Three
// failed attempts followed by a success log failedAttempts 3.
void StoreHealth::WritesOk() {
    if (!degraded.load()) return;
    std::lock_guard lock(mutex);
    if (!degraded.exchange(false)) return;
    Log::Event("store_writes_ok", {{"failedAttempts", std::to_string(spellFailures)},
                                   {"dropped", std::to_string(spellDropped)}});
    spellFailures = 0;
    spellDropped = 0;
    reason.clear();
}

void StoreHealth::WritesLost(std::size_t count, const std::string& why) {
    if (count == 0) return;
    lost.fetch_add(count);
    Log::Event("store_writes_lost", {{"writes", std::to_string(count)}, {"reason", why}}, true);
}

// A drop counts as lost at once, since the queue keeps no copy to retry. Only the first drop since
// spellDropped was last zeroed is logged; a full queue would otherwise write a line for each
// refused request.
void StoreHealth::WriteDropped(const std::string& room) {
    lost.fetch_add(1);
    std::lock_guard lock(mutex);
    if (spellDropped++ == 0)
        Log::Event("store_queue_full", {{"room", room}, {"effect", "this write and later ones past the queue are dropped"}},
                   true);
}

std::string StoreHealth::Reason() const {
    std::lock_guard lock(mutex);
    return reason;
}

namespace {

// ---- in memory -------------------------------------------------------------------------------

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
    void SetAside(const std::string& room, const std::string&) override {
        std::lock_guard lock(mutex);
        // The record moves to the aside list before the erase below, so Rooms no longer returns
        // it. The match snapshot is not kept.
        if (auto it = rooms.find(room); it != rooms.end()) aside.emplace_back(room, std::move(it->second));
        rooms.erase(room);
        matches.erase(room);
    }
    bool Rooms(std::vector<std::pair<std::string, std::string>>& out, std::string*) override {
        std::lock_guard lock(mutex);
        // Copies, in order of the room key, so the caller can go through them without the lock
        // while other threads change the maps.
        out.assign(rooms.begin(), rooms.end());
        return true;
    }
    bool Matches(std::vector<std::pair<std::string, std::string>>& out, std::string*) override {
        std::lock_guard lock(mutex);
        out.assign(matches.begin(), matches.end());
        return true;
    }
    // Each call above changes the maps before it returns, so there is never anything waiting to be
    // written.
    bool Flush() override { return true; }
    std::size_t Pending() const override { return 0; }

private:
    std::mutex mutex;
    std::map<std::string, std::string> rooms, matches;
    std::vector<std::pair<std::string, std::string>> aside;
};

// ---- SQLite ----------------------------------------------------------------------------------

// newer over older, field by field: what is still to do once both have been asked for.
void Merge(QueuedStore::Unwritten& newer, QueuedStore::Unwritten&& older) {
    using Op = QueuedStore::Op;
    // Nothing newer asked for: the older writes keep the epoch they were asked under.
    if (newer.room == Op::None && newer.match == Op::None) newer.epoch = older.epoch;
    // The two halves merge independently. With an older entry that puts record A and snapshot S1
    // and a newer one that only puts S2, the result puts A and S2, and S1 is never written.
    if (newer.room == Op::None) {
        newer.room = older.room;
        newer.roomBody = std::move(older.roomBody);
        newer.reason = std::move(older.reason);
    }
    if (newer.match == Op::None) {
        newer.match = older.match;
        newer.matchBody = std::move(older.matchBody);
    }
}

// Must run before the next call on the connection, because sqlite3_errmsg describes the most
// recent one. A null db happens when opening could not even allocate a handle; then only the
// code's general text is available.
std::string Describe(sqlite3* db, int rc) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int sys = db ? sqlite3_system_errno(db) : 0;
    if (sys != 0) why += std::string(" (") + std::strerror(sys) + ")";
    return why;
}

class Sqlite final : public QueuedStore {
public:
    Sqlite(sqlite3* db, std::string path, std::size_t limit) : QueuedStore(path, limit), db(db), path(std::move(path)) {
        // Started here and not in the base constructor: the worker calls the virtual Write, which
        // needs this class's db and dbMutex to be built already.
        StartWriting();
    }

    ~Sqlite() override {
        // The worker must be gone before the connection closes and while Write still belongs to a
        // whole object; the base destructor would be too late for both.
        StopWriting();
        if (const int rc = sqlite3_close(db); rc != SQLITE_OK)
            Log::Event("store_close_failed", {{"path", path}, {"reason", sqlite3_errstr(rc)}}, true);
    }

    bool Rooms(std::vector<std::pair<std::string, std::string>>& out, std::string* error) override {
        return Read("SELECT room, record FROM rooms", out, error);
    }
    bool Matches(std::vector<std::pair<std::string, std::string>>& out, std::string* error) override {
        return Read("SELECT room, snapshot FROM matches", out, error);
    }

private:
    // One statement with its values bound (never spliced into the text), stepped to its end.
    bool Exec(const char* sql, std::initializer_list<std::string_view> values, std::string& why) {
        // Fit only for statements that return no rows, as a row from the single step below counts
        // as a failure. The caller holds dbMutex.
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            why = Describe(db, rc);
            sqlite3_finalize(st);
            return false;
        }
        int index = 1;
        for (std::string_view v : values) {
            // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds because
            // the strings behind the views belong to the caller and outlive the finalize below.
            // Parameters count from 1, so the first value is ?1.
            rc = sqlite3_bind_text(st, index++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
            if (rc != SQLITE_OK) {
                why = Describe(db, rc);
                sqlite3_finalize(st);
                return false;
            }
        }
        rc = sqlite3_step(st);
        const bool ok = rc == SQLITE_DONE;
        if (!ok) why = Describe(db, rc);
        // After a failed step finalize repeats the step's error, which has been taken already.
        const int fin = sqlite3_finalize(st);
        if (ok && fin != SQLITE_OK) {
            why = Describe(db, fin);
            return false;
        }
        return ok;
    }

    // Writes one room's entry, the record's half first and then the match's, within the
    // transaction Write has opened. The first failing statement ends it, and Write then undoes
    // what came before.
    bool Apply(const std::string& room, const Unwritten& p, std::string& why) {
        switch (p.room) {
        case Op::None: break;
        case Op::Put:
            if (!Exec("INSERT INTO rooms(room, record) VALUES(?1, ?2) ON CONFLICT(room) DO UPDATE SET record = ?2",
                      {room, p.roomBody}, why))
                return false;
            break;
        case Op::Delete:
            if (!Exec("DELETE FROM rooms WHERE room = ?1", {room}, why)) return false;
            break;
        case Op::SetAside:
            // Copies first, deletes afterwards, since the copies are selected from the rows about
            // to go. A room without a match copies no match row and still succeeds.
            if (!Exec("INSERT INTO rooms_set_aside(room, kind, body, reason, at) "
                      "SELECT room, 'room', record, ?2, datetime('now') FROM rooms WHERE room = ?1",
                      {room, p.reason}, why) ||
                !Exec("INSERT INTO rooms_set_aside(room, kind, body, reason, at) "
                      "SELECT room, 'match', snapshot, ?2, datetime('now') FROM matches WHERE room = ?1",
                      {room, p.reason}, why) ||
                !Exec("DELETE FROM rooms WHERE room = ?1", {room}, why) ||
                !Exec("DELETE FROM matches WHERE room = ?1", {room}, why))
                return false;
            break;
        }
        switch (p.match) {
        case Op::None:
        case Op::SetAside: break;
        case Op::Put:
            return Exec("INSERT INTO matches(room, snapshot) VALUES(?1, ?2) ON CONFLICT(room) DO UPDATE SET snapshot = ?2",
                        {room, p.matchBody}, why);
        case Op::Delete: return Exec("DELETE FROM matches WHERE room = ?1", {room}, why);
        }
        return true;
    }

    // One batch in one transaction: all of it is written, or none of it and the reason.
    bool Write(const Batch& batch, std::string& why) override {
        // Read uses the same connection. Without this lock it could run in the middle of the
        // transaction and return rows that are later rolled back.
        std::lock_guard dbLock(dbMutex);
        bool ok = Exec("BEGIN", {}, why);
        for (auto it = batch.begin(); ok && it != batch.end(); ++it) ok = Apply(it->first, it->second, why);
        if (ok) ok = Exec("COMMIT", {}, why);
        // SQLite ends the transaction by itself on some errors, such as a full disk, and a failed
        // BEGIN never opened one. Autocommit is off only while a transaction is open, so ROLLBACK
        // is sent just when there is something to undo.
        if (!ok && !sqlite3_get_autocommit(db)) {
            std::string rollback;
            if (!Exec("ROLLBACK", {}, rollback)) why += "; rollback: " + rollback;
        }
        return ok;
    }

    bool Read(const char* sql, std::vector<std::pair<std::string, std::string>>& out, std::string* error) {
        // Has to come before dbMutex is taken: Flush waits for the worker, and the worker needs
        // dbMutex in Write, so the other order would deadlock.
        Flush();
        std::lock_guard lock(dbMutex);
        out.clear();
        auto fail = [&](int rc) {
            if (error) *error = path + ": " + Describe(db, rc);
            out.clear();
            return false;
        };
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return fail(rc);
        }
        auto text = [&](int c) {
            // The text is fetched before its byte count, because fetching may convert the value
            // and change the count. Using the count keeps any zero bytes inside a body.
            const unsigned char* t = sqlite3_column_text(st, c);
            return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                     : std::string();
        };
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.emplace_back(text(0), text(1));
        if (rc != SQLITE_DONE) {
            // The message is read before finalize, and fail empties out, so a read that broke off
            // halfway never passes for a shorter list of rooms.
            const bool r = fail(rc);
            sqlite3_finalize(st);
            return r;
        }
        rc = sqlite3_finalize(st);
        if (rc != SQLITE_OK) return fail(rc);
        return true;
    }

    // Owned from construction on and closed by the destructor.
    sqlite3* db;
    const std::string path;
    // Guards the connection, apart from the queue's mutex, so requests can go on queueing while a
    // slow transaction runs.
    std::mutex dbMutex;
};

// The columns of a table, in order; empty when there is no such table.
bool Columns(sqlite3* db, const char* table, std::vector<std::string>& out, std::string& why) {
    out.clear();
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("PRAGMA table_info(") + table + ")"; // a fixed name of ours
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        why = Describe(db, rc);
        sqlite3_finalize(st);
        return false;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Column 1 of a table_info row is the column's name; column 0 is its position.
        const unsigned char* name = sqlite3_column_text(st, 1);
        out.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    if (rc != SQLITE_DONE) {
        why = Describe(db, rc);
        sqlite3_finalize(st);
        return false;
    }
    if ((rc = sqlite3_finalize(st)) != SQLITE_OK) {
        why = Describe(db, rc);
        return false;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// Makes the tables of a new database, or checks that an existing one holds the rooms' own form.
bool Prepare(sqlite3* db, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    char* message = nullptr;
    auto exec = [&](const char* sql) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc == SQLITE_OK) return true;
        std::string why = message ? message : sqlite3_errstr(rc);
        // SQLite allocates the message, so it is freed here once copied, and reset so that the
        // next call starts from null.
        sqlite3_free(message);
        message = nullptr;
        if (const int sys = sqlite3_system_errno(db)) why += std::string(" (") + std::strerror(sys) + ")";
        fail(why);
        return false;
    };
    // The timeout comes first so that the switch to WAL already waits up to 2000 ms for another
    // holder of the file. It and synchronous belong to the connection, so they are set at each
    // opening.
    if (!exec("PRAGMA busy_timeout=2000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) return false;

    std::string why;
    std::vector<std::string> rooms, matches;
    if (!Columns(db, "rooms", rooms, why) || !Columns(db, "matches", matches, why)) return fail(why);
    if (rooms.empty()) {
        // A new database has no tables at all; one with tables but no rooms is not ours, or has
        // lost its rooms, and is not taken as "no rooms".
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return fail(Describe(db, rc));
        }
        std::vector<std::string> tables;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(st, 0);
            tables.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
        }
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(st);
            return fail(Describe(db, rc));
        }
        if ((rc = sqlite3_finalize(st)) != SQLITE_OK) return fail(Describe(db, rc));
        // A file that holds only matches, for example, is refused with "it holds matches" and left
        // without a new rooms table.
        if (!tables.empty())
            return fail("the database has no rooms table (it holds " + Joined(tables) +
                        "); move it away, or point dataDir at the room service's own folder");
        // rooms is made before the other tables. If the process stops in between, the next start
        // finds a good rooms table, accepts the missing matches and creates the rest below; made
        // the other way round, the file would be refused above.
        if (!exec("CREATE TABLE rooms(room TEXT PRIMARY KEY, record TEXT NOT NULL);")) return false;
    } else if (rooms != std::vector<std::string>{"room", "record"}) {
        return fail("the rooms table has the columns (" + Joined(rooms) + "), not (room, record)");
    }
    if (!matches.empty() && matches != std::vector<std::string>{"room", "snapshot"})
        return fail("the matches table has the columns (" + Joined(matches) + "), not (room, snapshot)");
    return exec("CREATE TABLE IF NOT EXISTS matches(room TEXT PRIMARY KEY, snapshot TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS rooms_set_aside(room TEXT, kind TEXT, body TEXT, reason TEXT, at TEXT);");
}

} // namespace

// True with an empty record means there is no such room; the outputs count only when it returns
// true. It reads every room and every match to pick one, so the cost grows with the whole store.
bool RoomStore::One(const std::string& room, std::string& record, std::string& snapshot, std::string* error) {
    std::vector<std::pair<std::string, std::string>> all;
    record.clear();
    snapshot.clear();
    if (!Rooms(all, error)) return false;
    for (auto& [r, body] : all)
        if (r == room) record = std::move(body);
    if (!Matches(all, error)) return false;
    for (auto& [r, body] : all)
        if (r == room) snapshot = std::move(body);
    return true;
}

// ---- the write queue -------------------------------------------------------------------------

QueuedStore::QueuedStore(std::string name, std::size_t limit) : name(std::move(name)), limit(std::max<std::size_t>(limit, 1)) {}

void QueuedStore::StartWriting() { worker = std::thread([this] { Run(); }); }

// The flag is set under the mutex so the worker cannot check it, miss the change and then sleep
// through the notify. The join lasts until the worker has tried whatever is still queued. A second
// call finds nothing to join.
void QueuedStore::StopWriting() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

// Replaces a record still waiting, so several puts between two batches become one write of the
// newest. The match half of the entry is left as it was.
void QueuedStore::PutRoom(const std::string& room, std::string record) {
    Queue(room, [&](Unwritten& p) {
        p.room = Op::Put;
        p.roomBody = std::move(record);
    });
}
void QueuedStore::PutMatch(const std::string& room, std::string snapshot) {
    Queue(room, [&](Unwritten& p) {
        p.match = Op::Put;
        p.matchBody = std::move(snapshot);
    });
}
// Both halves become deletes even if their puts were never written, because the database may hold
// rows from earlier batches.
void QueuedStore::Remove(const std::string& room) {
    Queue(room, [](Unwritten& p) {
        p.room = p.match = Op::Delete;
        p.roomBody.clear();
        p.matchBody.clear();
    });
}
void QueuedStore::RemoveMatch(const std::string& room) {
    Queue(room, [](Unwritten& p) {
        p.match = Op::Delete;
        p.matchBody.clear();
    });
}
void QueuedStore::SetAside(const std::string& room, const std::string& reason) {
    Queue(room, [&](Unwritten& p) {
        // The record and the match move together; nothing is left to write for this room.
        p.room = Op::SetAside;
        p.reason = reason;
        p.roomBody.clear();
        p.match = Op::None;
        p.matchBody.clear();
    });
}

// Applies change to the room's single entry, making one if needed, and wakes the worker. A refused
// request leaves change uncalled.
template <class Change>
void QueuedStore::Queue(const std::string& room, Change&& change) {
    {
        std::lock_guard lock(mutex);
        auto it = queue.find(room);
        if (it == queue.end()) {
            // A room whose write is under way takes no new place: on a failure the two merge
            // into one, so its newer record is never the one dropped for want of room.
            const bool beingWritten = writing != nullptr && writing->count(room) > 0;
            // The limit counts rooms, waiting and in the running batch together. With a limit of
            // 3, two in flight and one queued, a fourth room is dropped, while any of those three
            // can still be updated. Rooms queued again during their own write can push the sum
            // past the limit.
            if (!beingWritten && queue.size() + inFlight >= limit) {
                health.WriteDropped(room);
                return;
            }
            it = queue.try_emplace(room).first;
        }
        change(it->second);
        it->second.epoch = EpochNow(room);
    }
    wake.notify_one();
}

bool QueuedStore::Flush() {
    std::unique_lock lock(mutex);
    if (queue.empty() && !busy) return true;
    // Compared with attempts below to tell a failure that ended after this call from an older one:
    // failing alone may still be set from before. Waiting needs a running worker, and writes
    // queued by others meanwhile prolong it.
    const uint64_t seen = attempts;
    retryNow = true; // a store waiting out a failure tries again at once
    wake.notify_all();
    // Until everything is written, or one attempt made after this call has failed.
    drained.wait(lock, [&] { return (queue.empty() && !busy) || (attempts != seen && failing); });
    return queue.empty() && !busy;
}

std::size_t QueuedStore::Pending() const {
    std::lock_guard lock(mutex);
    return queue.size() + inFlight;
}

// The worker's loop. The mutex is held throughout except during Write and the waits, so the other
// methods see its flags and the queue change together.
void QueuedStore::Run() {
    using namespace std::chrono;
    constexpr milliseconds FirstPause{100}, LongestPause{5000};
    milliseconds pause = FirstPause;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // Stopping alone does not end the loop: what is still queued gets one more attempt first.
        if (queue.empty() && stopping) return;
        Batch batch;
        // Taking the whole queue leaves an empty one for callers to fill during the write. The
        // fields set below, before the unlock, keep the batch visible to Pending, Flush and the
        // limit check.
        batch.swap(queue);
        busy = true;
        inFlight = batch.size();
        writing = &batch;
        lock.unlock();
        std::string why;
        const bool ok = Write(batch, why);
        lock.lock();
        busy = false;
        inFlight = 0;
        // Cleared under the lock before batch goes out of scope, since Queue looks through this
        // pointer.
        writing = nullptr;
        attempts += 1;
        if (ok) {
            failing = false;
            pause = FirstPause;
            health.WritesOk();
            drained.notify_all();
            continue;
        }
        // Kept for the next attempt, under anything asked for since.
        for (auto& [room, p] : batch) Merge(queue[room], std::move(p));
        // Set after the merge has put the batch back, and before drained is notified, so a waiting
        // Flush sees both the failure and the unwritten entries.
        failing = true;
        health.WriteFailed(name + ": " + why, queue.size());
        drained.notify_all();
        if (stopping) {
            health.WritesLost(queue.size(), why);
            queue.clear();
            return;
        }
        // Drops a request made before or during the attempt that just failed, as that attempt has
        // answered it. Left set, it would skip the pause.
        retryNow = false;
        // A newly queued write does not shorten this wait; only stopping or a Flush does. The
        // pauses run 100, 200, 400, 800, 1600, 3200 and then 5000 ms, and start again at 100 after
        // a success.
        wake.wait_for(lock, pause, [this] { return stopping || retryNow; });
        pause = std::min(pause * 2, LongestPause);
    }
}

std::unique_ptr<RoomStore> MemoryStore() { return std::make_unique<Memory>(); }

// Returns null with the reason in error when the database cannot be opened or is not in the
// expected form. Until the store is built at the end, the handle belongs to this function, so each
// failure closes it.
std::unique_ptr<RoomStore> SqliteStore(const std::string& path, std::string* error, std::size_t limit) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = path + ": " + Describe(db, rc);
        // A failed open usually still yields a handle that has to be closed; closing null does
        // nothing.
        sqlite3_close(db);
        return nullptr;
    }
    if (const int ext = sqlite3_extended_result_codes(db, 1); ext != SQLITE_OK) {
        if (error) *error = path + ": " + Describe(db, ext);
        sqlite3_close(db);
        return nullptr;
    }
    // Runs without dbMutex, which is fine only because no worker exists yet.
    if (!Prepare(db, path, error)) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<Sqlite>(db, path, limit);
}

} // namespace Mavowing::Rooms
