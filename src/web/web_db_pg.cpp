// PostgreSQL storage: a pool of connections, one statement per operation so that hosts sharing the
// database never read, change and write back (the database orders the writes), and a schema the host
// creates and upgrades through its version table, at start or, when the database is down then, on
// the first operation after it is back.
#include "web_db_pg.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "ryn_convert_utf.h"
#include "ryn_log.h"
#include "web_log.h"
#include "web_pg.h"

namespace {

// steps[i] brings the schema from version i to i + 1; a released step never changes.
const std::vector<std::string> WEB_PG_SCHEMA_STEPS = {
    "CREATE TABLE accounts ("
    " name_key text PRIMARY KEY,"
    " uid text NOT NULL UNIQUE,"
    " name text NOT NULL,"
    " pwhash text NOT NULL,"
    " email text NOT NULL,"
    " created bigint NOT NULL);"
    "CREATE TABLE ranks ("
    " uid text PRIMARY KEY,"
    " rank bigint NOT NULL);",
    "CREATE TABLE reports ("
    " round text PRIMARY KEY,"
    " received bigint NOT NULL);",
};

// One statement: concurrent changes to the same uid queue on its row, none is lost.
const char* const WEB_PG_RANK_ADD =
    "INSERT INTO ranks (uid, rank) VALUES ($1, $2)"
    " ON CONFLICT (uid) DO UPDATE SET rank = ranks.rank + excluded.rank";

// The database keeps text as UTF-8 without NUL: anything else can be neither stored nor found.
bool web_pg_storable(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    const UTF8* source = reinterpret_cast<const UTF8*>(text.data());
    std::vector<UTF32> wide(text.size());
    UTF32* target = wide.data();
    return ConvertUTF8toUTF32(&source, source + text.size(), &target, target + wide.size(), strictConversion) ==
           conversionOK;
}

// Where the schema stands: `pending` until an upgrade ran while the database answered, `refused`
// for good when the database was set up by a newer host.
enum class WebPgStoreSchema { pending, ready, refused };

class WebDbPg : public WebDb {
public:
    ~WebDbPg() override { web_pg_pool_close(pool_); }

    // False when the host must not run on this database; a database that does not answer yet is
    // waited for instead, its schema set up once it does.
    bool open(const std::string& url, int connections) {
        web_pg_pool_init(pool_, url, connections > 0 ? size_t(connections) : 1);
        WebPgSchemaResult schema = upgrade(web_pg_deadline());
        if (schema.outcome == WebPgSchema::lost && web_pg_server_answers(url)) {
            // The server answers, so it may just have come up: a second refusal is no outage but the
            // host's configuration (a wrong password or database name), to mend rather than wait out.
            schema = upgrade(web_pg_deadline());
            if (schema.outcome == WebPgSchema::lost) return false;
        }
        if (schema.outcome != WebPgSchema::lost) return schema.outcome == WebPgSchema::ready;
        ryn_iprintf("web db: waiting for the PostgreSQL database; until it answers, requests that need it "
                    "get \"try again\"\n");
        return true;
    }

    WebDbResult account_create(const std::string& name_key, const WebAccount& account) override {
        for (const std::string* text : {&name_key, &account.uid, &account.name, &account.pwhash, &account.email})
            if (!web_pg_storable(*text)) return fail("account_create", "text that is not UTF-8");
        WebPgResult r = exec(
            "INSERT INTO accounts (name_key, uid, name, pwhash, email, created)"
            " VALUES ($1, $2, $3, $4, $5, extract(epoch FROM now())::bigint)",
            {name_key, account.uid, account.name, account.pwhash, account.email});
        if (r.status == WebPgStatus::ok) return WebDbResult::ok;
        if (r.sqlstate == WEB_PG_UNIQUE_VIOLATION) return WebDbResult::taken;
        return fail("account_create", r.error);
    }

    WebDbResult account_find(const std::string& name_key, WebAccount* out) override {
        if (!web_pg_storable(name_key)) return WebDbResult::missing;
        WebPgResult r = exec("SELECT uid, name, pwhash, email FROM accounts WHERE name_key = $1", {name_key});
        if (r.status != WebPgStatus::ok) return fail("account_find", r.error);
        if (r.rows.empty()) return WebDbResult::missing;
        if (out) *out = WebAccount{r.rows[0][0], r.rows[0][1], r.rows[0][2], r.rows[0][3]};
        return WebDbResult::ok;
    }

    WebDbResult rank_add(const std::string& uid, int delta) override {
        if (!web_pg_storable(uid)) return fail("rank_add", "text that is not UTF-8");
        WebPgResult r = exec(WEB_PG_RANK_ADD, rank_params(uid, delta));
        if (r.status == WebPgStatus::ok) return WebDbResult::ok;
        return fail("rank_add", r.error);
    }

    WebDbResult rank_get(const std::string& uid, int* rank) override {
        *rank = 0;
        if (!web_pg_storable(uid)) return WebDbResult::ok;
        WebPgResult r = exec("SELECT rank FROM ranks WHERE uid = $1", {uid});
        if (r.status != WebPgStatus::ok) return fail("rank_get", r.error);
        if (!r.rows.empty()) {
            long long value = atoll(r.rows[0][0].c_str());
            *rank = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
        }
        return WebDbResult::ok;
    }

    WebDbResult report_apply(const std::string& round,
                             const std::vector<std::pair<std::string, int>>& deltas) override {
        if (!web_pg_storable(round)) return fail("report_apply", "text that is not UTF-8");
        for (const auto& d : deltas)
            if (!web_pg_storable(d.first)) return fail("report_apply", "text that is not UTF-8");
        WebPgClock::time_point deadline = web_pg_deadline();
        if (!schema_ready(deadline)) return fail("report_apply", "the database is not ready");
        // One connection for the whole transaction; a break inside it rolls all of it back.
        WebPgLease lease(pool_, deadline);
        WebPgConn& c = *lease.conn;
        WebPgResult r = web_pg_exec(c, "BEGIN");
        if (r.status != WebPgStatus::ok) return fail("report_apply", r.error);
        r = web_pg_exec(c, "INSERT INTO reports (round, received) VALUES ($1, extract(epoch FROM now())::bigint)",
                        {round});
        WebDbResult result = WebDbResult::ok;
        if (r.status != WebPgStatus::ok) {
            result = r.sqlstate == WEB_PG_UNIQUE_VIOLATION ? WebDbResult::taken : fail("report_apply", r.error);
        }
        for (size_t k = 0; result == WebDbResult::ok && k < deltas.size(); k++) {
            r = web_pg_exec(c, WEB_PG_RANK_ADD, rank_params(deltas[k].first, deltas[k].second));
            if (r.status != WebPgStatus::ok) result = fail("report_apply", r.error);
        }
        if (result == WebDbResult::ok) {
            r = web_pg_exec(c, "COMMIT");
            if (r.status == WebPgStatus::ok) return result;
            result = fail("report_apply", r.error);
        }
        web_pg_exec(c, "ROLLBACK");
        return result;
    }

    WebDbResult account_create_moving_rank(const std::string& name_key, const WebAccount& account,
                                           const std::string& from_uid) override {
        for (const std::string* text :
             {&name_key, &account.uid, &account.name, &account.pwhash, &account.email, &from_uid})
            if (!web_pg_storable(*text)) return fail("account_create_moving_rank", "text that is not UTF-8");
        WebPgClock::time_point deadline = web_pg_deadline();
        if (!schema_ready(deadline)) return fail("account_create_moving_rank", "the database is not ready");
        WebPgLease lease(pool_, deadline);
        WebPgConn& c = *lease.conn;
        WebPgResult r = web_pg_exec(c, "BEGIN");
        if (r.status != WebPgStatus::ok) return fail("account_create_moving_rank", r.error);
        r = web_pg_exec(c,
                        "INSERT INTO accounts (name_key, uid, name, pwhash, email, created)"
                        " VALUES ($1, $2, $3, $4, $5, extract(epoch FROM now())::bigint)",
                        {name_key, account.uid, account.name, account.pwhash, account.email});
        WebDbResult result = WebDbResult::ok;
        if (r.status != WebPgStatus::ok) {
            result = r.sqlstate == WEB_PG_UNIQUE_VIOLATION ? WebDbResult::taken
                                                           : fail("account_create_moving_rank", r.error);
        }
        if (result == WebDbResult::ok) {
            // The delete locks the guest's row: a second creation from the device waits for this one
            // and then finds no rank left to move.
            r = web_pg_exec(c,
                            "WITH moved AS (DELETE FROM ranks WHERE uid = $1 RETURNING rank)"
                            " INSERT INTO ranks (uid, rank) SELECT $2, rank FROM moved"
                            " ON CONFLICT (uid) DO UPDATE SET rank = ranks.rank + excluded.rank",
                            {from_uid, account.uid});
            if (r.status != WebPgStatus::ok) result = fail("account_create_moving_rank", r.error);
        }
        if (result == WebDbResult::ok) {
            r = web_pg_exec(c, "COMMIT");
            if (r.status == WebPgStatus::ok) return result;
            result = fail("account_create_moving_rank", r.error);
        }
        web_pg_exec(c, "ROLLBACK");
        return result;
    }

    WebDbResult account_pwhash_update(const std::string& uid, const std::string& old_pwhash,
                                      const std::string& new_pwhash) override {
        for (const std::string* text : {&uid, &old_pwhash, &new_pwhash})
            if (!web_pg_storable(*text)) return fail("account_pwhash_update", "text that is not UTF-8");
        WebPgResult r =
            exec("UPDATE accounts SET pwhash = $3 WHERE uid = $1 AND pwhash = $2", {uid, old_pwhash, new_pwhash});
        if (r.status != WebPgStatus::ok) return fail("account_pwhash_update", r.error);
        return r.affected == 1 ? WebDbResult::ok : WebDbResult::missing;
    }

private:
    static std::vector<std::string> rank_params(const std::string& uid, int delta) {
        return {uid, std::to_string(delta)};
    }

    // One statement on a pooled connection, all of it (the schema too, when pending) by one deadline.
    WebPgResult exec(const std::string& sql, const std::vector<std::string>& params) {
        WebPgClock::time_point deadline = web_pg_deadline();
        WebPgResult r;
        if (!schema_ready(deadline)) {
            r.error = "the database is not ready";
            return r;
        }
        WebPgLease lease(pool_, deadline);
        return web_pg_exec(*lease.conn, sql, params);
    }

    WebPgSchemaResult upgrade(WebPgClock::time_point deadline) {
        WebPgLease lease(pool_, deadline);
        WebPgSchemaResult schema = web_pg_schema_upgrade(*lease.conn, WEB_PG_SCHEMA_STEPS);
        if (schema.outcome == WebPgSchema::ready) {
            schema_ = WebPgStoreSchema::ready;
        } else if (schema.outcome == WebPgSchema::newer) {
            schema_ = WebPgStoreSchema::refused;
        }
        // An unreachable database has said why already, as it failed to connect.
        if (schema.outcome == WebPgSchema::newer || schema.outcome == WebPgSchema::failed)
            web_log_caused("", "web db: %s\n", schema.message.c_str());
        return schema;
    }

    // True once the schema is set up; while it is pending, one operation at a time tries again.
    bool schema_ready(WebPgClock::time_point deadline) {
        WebPgStoreSchema now = schema_;
        if (now != WebPgStoreSchema::pending) return now == WebPgStoreSchema::ready;
        std::unique_lock<std::timed_mutex> hold(schema_mutex_, deadline);
        if (!hold.owns_lock()) return false;
        if (schema_ == WebPgStoreSchema::pending && upgrade(deadline).outcome == WebPgSchema::ready)
            ryn_iprintf("web db: the PostgreSQL database answers; serving\n");
        return schema_ == WebPgStoreSchema::ready;
    }

    static WebDbResult fail(const char* what, const std::string& why) {
        web_log_caused("", "web db: %s: %s\n", what, why.c_str());
        return WebDbResult::failed;
    }

    WebPgPool pool_;
    std::atomic<WebPgStoreSchema> schema_{WebPgStoreSchema::pending};
    std::timed_mutex schema_mutex_;
};

}  // namespace

std::unique_ptr<WebDb> web_db_pg_open(const std::string& url, int connections) {
    std::unique_ptr<WebDbPg> db(new WebDbPg());
    if (!db->open(url, connections)) {
        // The URL may hold a password: the log names only the kind of database.
        ryn_iprintf("web db: cannot use the PostgreSQL database\n");
        return nullptr;
    }
    return db;
}
