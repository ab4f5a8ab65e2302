// SQLite storage: one connection behind a mutex (every statement is short: the slow password hash runs
// outside), WAL so that readers and other hosts on the same file are not blocked, a full sync on commit
// so that an answered account survives a crash, and files only their owner may read.
#include "web_db_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "ryn_log.h"
#include "web_log.h"

namespace {

// steps[i] brings a file from version i (PRAGMA user_version) to i + 1; a released step never changes.
// Files made before the version was kept are at 0 with some tables there: each step tolerates them.
const char* const WEB_SQLITE_SCHEMA_STEPS[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " name_key TEXT PRIMARY KEY NOT NULL,"
    " uid TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " pwhash TEXT NOT NULL,"
    " email TEXT NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ranks ("
    " uid TEXT PRIMARY KEY NOT NULL,"
    " rank INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS reports ("
    " round TEXT PRIMARY KEY NOT NULL,"
    " received INTEGER NOT NULL);",
};

// SQLite makes a new file 0644 less the umask, and its -wal, -shm and -journal take that file's mode.
// Made here first, owner-only, the e-mails and password hashes in all of them stay private. A file
// there already keeps its mode; one that cannot be made is left to SQLite to report.
void web_sqlite_make_private(const std::string& path) {
    if (path.empty() || path == ":memory:") return;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

class WebDbSqlite : public WebDb {
public:
    ~WebDbSqlite() override {
        for (sqlite3_stmt* s : {create_, find_, rank_add_, rank_get_, report_}) sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    bool open(const std::string& path) {
        web_sqlite_make_private(path);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            return fail("open");
        }
        // Other hosts on the same file may hold the write lock for a moment.
        sqlite3_busy_timeout(db_, 5000);
        if (!exec("PRAGMA journal_mode=WAL;") || !exec("PRAGMA synchronous=FULL;") || !upgrade()) return false;
        return prepare(&create_,
                       "INSERT INTO accounts (name_key, uid, name, pwhash, email, created)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, strftime('%s','now'))") &&
               prepare(&find_, "SELECT uid, name, pwhash, email FROM accounts WHERE name_key = ?1") &&
               prepare(&rank_add_,
                       "INSERT INTO ranks (uid, rank) VALUES (?1, ?2)"
                       " ON CONFLICT(uid) DO UPDATE SET rank = rank + excluded.rank") &&
               prepare(&rank_get_, "SELECT rank FROM ranks WHERE uid = ?1") &&
               prepare(&report_, "INSERT INTO reports (round, received) VALUES (?1, strftime('%s','now'))");
    }

    WebDbResult account_create(const std::string& name_key, const WebAccount& account) override {
        std::lock_guard<std::mutex> hold(mutex_);
        Statement s(create_);
        bind(create_, 1, name_key);
        bind(create_, 2, account.uid);
        bind(create_, 3, account.name);
        bind(create_, 4, account.pwhash);
        bind(create_, 5, account.email);
        int rc = sqlite3_step(create_);
        if (rc == SQLITE_DONE) return WebDbResult::ok;
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return WebDbResult::taken;
        fail("account_create");
        return WebDbResult::failed;
    }

    WebDbResult account_find(const std::string& name_key, WebAccount* out) override {
        std::lock_guard<std::mutex> hold(mutex_);
        Statement s(find_);
        bind(find_, 1, name_key);
        int rc = sqlite3_step(find_);
        if (rc == SQLITE_DONE) return WebDbResult::missing;
        if (rc != SQLITE_ROW) {
            fail("account_find");
            return WebDbResult::failed;
        }
        if (out) {
            out->uid = column(find_, 0);
            out->name = column(find_, 1);
            out->pwhash = column(find_, 2);
            out->email = column(find_, 3);
        }
        return WebDbResult::ok;
    }

    WebDbResult rank_add(const std::string& uid, int delta) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (add_rank(uid, delta)) return WebDbResult::ok;
        fail("rank_add");
        return WebDbResult::failed;
    }

    WebDbResult report_apply(const std::string& round,
                             const std::vector<std::pair<std::string, int>>& deltas) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // IMMEDIATE: another host on the file waits for the write lock here, not halfway through.
        if (!exec("BEGIN IMMEDIATE;")) return WebDbResult::failed;
        WebDbResult result = WebDbResult::ok;
        {
            Statement s(report_);
            bind(report_, 1, round);
            int rc = sqlite3_step(report_);
            if ((rc & 0xff) == SQLITE_CONSTRAINT) {
                result = WebDbResult::taken;
            } else if (rc != SQLITE_DONE) {
                fail("report_apply");
                result = WebDbResult::failed;
            }
        }
        for (size_t k = 0; result == WebDbResult::ok && k < deltas.size(); k++) {
            if (!add_rank(deltas[k].first, deltas[k].second)) {
                fail("report_apply");
                result = WebDbResult::failed;
            }
        }
        if (result == WebDbResult::ok && exec("COMMIT;")) return result;
        exec("ROLLBACK;");
        return result == WebDbResult::ok ? WebDbResult::failed : result;
    }

    WebDbResult rank_get(const std::string& uid, int* rank) override {
        std::lock_guard<std::mutex> hold(mutex_);
        Statement s(rank_get_);
        bind(rank_get_, 1, uid);
        *rank = 0;
        int rc = sqlite3_step(rank_get_);
        if (rc == SQLITE_DONE) return WebDbResult::ok;
        if (rc != SQLITE_ROW) {
            fail("rank_get");
            return WebDbResult::failed;
        }
        sqlite3_int64 value = sqlite3_column_int64(rank_get_, 0);
        *rank = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
        return WebDbResult::ok;
    }

    WebDbResult account_create_moving_rank(const std::string& name_key, const WebAccount& account,
                                           const std::string& from_uid) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // IMMEDIATE: two creations from one device on hosts sharing the file take turns, so only the
        // first finds the guest's rank.
        if (!exec("BEGIN IMMEDIATE;")) return WebDbResult::failed;
        WebDbResult result = WebDbResult::ok;
        {
            Statement s(create_);
            bind(create_, 1, name_key);
            bind(create_, 2, account.uid);
            bind(create_, 3, account.name);
            bind(create_, 4, account.pwhash);
            bind(create_, 5, account.email);
            int rc = sqlite3_step(create_);
            if ((rc & 0xff) == SQLITE_CONSTRAINT) {
                result = WebDbResult::taken;
            } else if (rc != SQLITE_DONE) {
                fail("account_create_moving_rank");
                result = WebDbResult::failed;
            }
        }
        if (result == WebDbResult::ok &&
            (!run_once("INSERT INTO ranks (uid, rank) SELECT ?2, rank FROM ranks WHERE uid = ?1"
                       " ON CONFLICT(uid) DO UPDATE SET rank = rank + excluded.rank",
                       {from_uid, account.uid}) ||
             !run_once("DELETE FROM ranks WHERE uid = ?1", {from_uid}))) {
            fail("account_create_moving_rank");
            result = WebDbResult::failed;
        }
        if (result == WebDbResult::ok && exec("COMMIT;")) return result;
        exec("ROLLBACK;");
        return result == WebDbResult::ok ? WebDbResult::failed : result;
    }

    WebDbResult account_pwhash_update(const std::string& uid, const std::string& old_pwhash,
                                      const std::string& new_pwhash) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!run_once("UPDATE accounts SET pwhash = ?3 WHERE uid = ?1 AND pwhash = ?2",
                      {uid, old_pwhash, new_pwhash})) {
            fail("account_pwhash_update");
            return WebDbResult::failed;
        }
        return sqlite3_changes(db_) == 1 ? WebDbResult::ok : WebDbResult::missing;
    }

private:
    // A statement run once with text parameters ?1.., the caller holding the mutex; true when it ran
    // to its end.
    bool run_once(const char* sql, const std::vector<std::string>& params) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return false;
        for (size_t k = 0; k < params.size(); k++) bind(s, static_cast<int>(k + 1), params[k]);
        bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return done;
    }

private:
    // Brings the file to the version this host knows, all steps in one transaction; hosts starting
    // together take turns on the write lock. False, logged, on a newer file.
    bool upgrade() {
        const int known = static_cast<int>(sizeof(WEB_SQLITE_SCHEMA_STEPS) / sizeof(WEB_SQLITE_SCHEMA_STEPS[0]));
        if (!exec("BEGIN IMMEDIATE;")) return false;
        sqlite3_stmt* version = nullptr;
        int found = -1;
        if (sqlite3_prepare_v2(db_, "PRAGMA user_version;", -1, &version, nullptr) == SQLITE_OK &&
            sqlite3_step(version) == SQLITE_ROW) {
            found = sqlite3_column_int(version, 0);
        }
        sqlite3_finalize(version);
        bool ok = found >= 0 && found <= known;
        if (found > known) ryn_iprintf("web db: %s\n", web_db_newer_schema(found, known).c_str());
        for (int v = found; ok && v < known; v++) ok = exec(WEB_SQLITE_SCHEMA_STEPS[v]);
        if (ok && found < known) ok = exec(("PRAGMA user_version = " + std::to_string(known) + ";").c_str());
        if (ok && exec("COMMIT;")) return true;
        if (found < 0) fail("schema version");
        exec("ROLLBACK;");
        return false;
    }
    // One rank change, the caller holding the mutex.
    bool add_rank(const std::string& uid, int delta) {
        Statement s(rank_add_);
        bind(rank_add_, 1, uid);
        sqlite3_bind_int64(rank_add_, 2, delta);
        return sqlite3_step(rank_add_) == SQLITE_DONE;
    }
    // Leaves a statement ready for its next use, whatever path the caller leaves by.
    struct Statement {
        explicit Statement(sqlite3_stmt* s) : s(s) {}
        ~Statement() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        sqlite3_stmt* s;
    };

    static void bind(sqlite3_stmt* s, int index, const std::string& text) {
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    static std::string column(sqlite3_stmt* s, int index) {
        const unsigned char* text = sqlite3_column_text(s, index);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(s, index)) : std::string();
    }
    bool exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
        web_log_caused("", "web db: %s\n", error ? error : "error");
        sqlite3_free(error);
        return false;
    }
    bool prepare(sqlite3_stmt** s, const char* sql) {
        return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr) == SQLITE_OK || fail("prepare");
    }
    bool fail(const char* what) {
        web_log_caused("", "web db: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no database");
        return false;
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* create_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* rank_add_ = nullptr;
    sqlite3_stmt* rank_get_ = nullptr;
    sqlite3_stmt* report_ = nullptr;
};

}  // namespace

std::unique_ptr<WebDb> web_db_sqlite_open(const std::string& path) {
    std::unique_ptr<WebDbSqlite> db(new WebDbSqlite());
    if (!db->open(path)) {
        ryn_iprintf("web db: cannot use the database '%s'\n", path.c_str());
        return nullptr;
    }
    return db;
}
