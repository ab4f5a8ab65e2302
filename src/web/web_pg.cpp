// A thin layer over libpq for the web host: see web_pg.h.
#include "web_pg.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ryn_log.h"
#include "web_log.h"
#include "web_db.h"

namespace {

void web_pg_log(const char* what, const char* detail) {
    // Requests bring these about, one after another while the database is away.
    web_log_caused("", "web db: %s%s%s\n", what, detail && *detail ? ": " : "", detail ? detail : "");
}

// libpq's messages end with a newline and may run over several lines; the log wants one.
std::string web_pg_one_line(const char* message) {
    std::string out;
    for (const char* ch = message ? message : ""; *ch; ++ch) {
        bool blank = *ch == ' ' || *ch == '\n' || *ch == '\r' || *ch == '\t';
        if (!blank)
            out += *ch;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

WebPgClock::time_point web_pg_deadline_of(const WebPgConn& c) {
    return c.deadline == WebPgClock::time_point{} ? web_pg_deadline() : c.deadline;
}

// Waits until the connection's socket can be read (or written) or the deadline passes; false then.
bool web_pg_wait(pg_conn* conn, bool for_writing, WebPgClock::time_point deadline) {
    pollfd p{PQsocket(conn), short(for_writing ? POLLOUT : POLLIN), 0};
    if (p.fd < 0) return false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WebPgClock::now()).count();
        int ready = poll(&p, 1, left > 0 ? int(left) : 0);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Closing a connection whose state is unknown: the server rolls back whatever transaction it had.
// The connection sends without blocking, so a frozen server cannot hold this either.
void web_pg_drop(WebPgConn& c) {
    if (c.conn) PQfinish(c.conn);
    c.conn = nullptr;
}

PGresult* web_pg_run(WebPgConn& c, const std::string& sql, const std::vector<std::string>& params,
                     WebPgClock::time_point deadline, std::string& why);

// What every connection asks for, before the host's URL: whatever the URL sets overrides these.
// The keepalives notice a server machine gone without a word.
struct WebPgConnParams {
    std::string seconds = std::to_string((WEB_PG_WAIT_MS + 999) / 1000);
    const char* keys[8] = {"connect_timeout",     "application_name", "keepalives", "keepalives_idle",
                           "keepalives_interval", "keepalives_count", "dbname",     nullptr};
    const char* values[8];
    explicit WebPgConnParams(const std::string& conninfo)
        : values{seconds.c_str(), "orvane-web", "1", "10", "5", "3", conninfo.c_str(), nullptr} {}
    WebPgConnParams(const WebPgConnParams&) = delete;
    WebPgConnParams& operator=(const WebPgConnParams&) = delete;
};

void web_pg_connect(WebPgConn& c, WebPgClock::time_point deadline) {
    web_pg_drop(c);
    WebPgConnParams params(c.conninfo);
    c.conn = PQconnectStartParams(params.keys, params.values, 1);
    if (!c.conn) {
        web_pg_log("cannot connect", "out of memory");
        return;
    }
    // The server's notices ("already exists, skipping") are no news to the host's log.
    PQsetNoticeProcessor(c.conn, [](void*, const char*) {}, nullptr);
    // The first step waits as if the last poll asked for writing.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (PQstatus(c.conn) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
        if (!web_pg_wait(c.conn, step == PGRES_POLLING_WRITING, deadline)) {
            web_pg_log("cannot connect", "no answer in time");
            web_pg_drop(c);
            return;
        }
        step = PQconnectPoll(c.conn);
    }
    if (PQstatus(c.conn) != CONNECTION_OK) {
        web_pg_log("cannot connect", web_pg_one_line(PQerrorMessage(c.conn)).c_str());
        return;
    }
    // Sending never blocks: every wait is a poll with a deadline.
    PQsetnonblocking(c.conn, 1);
    // A live but stuck server gives up on a statement by itself, a little before this side stops
    // waiting, and the connection stays usable. Set here rather than as a startup option, which
    // connection poolers in front of the server may refuse.
    std::string why;
    PGresult* set = web_pg_run(c, "SET statement_timeout = " + std::to_string(WEB_PG_WAIT_MS * 4 / 5), {},
                               deadline, why);
    if (!set) web_pg_log("cannot connect", why.c_str());
    PQclear(set);
}

// A server says nothing to an idle connection but its goodbye (a restart sends one, then EOF), so
// anything readable, or a hang-up, means the connection is done for.
bool web_pg_idle_conn_broken(pg_conn* conn) {
    pollfd p{PQsocket(conn), POLLIN, 0};
    if (p.fd < 0) return true;
    return poll(&p, 1, 0) != 0;
}

bool web_pg_ready(WebPgConn& c, WebPgClock::time_point deadline) {
    if (c.spare) return false;
    if (c.in_transaction) return c.conn && PQstatus(c.conn) == CONNECTION_OK;
    if (c.conn && PQstatus(c.conn) == CONNECTION_OK && !web_pg_idle_conn_broken(c.conn)) return true;
    // Past the deadline a new connection could not be waited for anyway.
    if (WebPgClock::now() >= deadline) {
        web_pg_drop(c);
        return false;
    }
    web_pg_connect(c, deadline);
    return c.conn && PQstatus(c.conn) == CONNECTION_OK;
}

// Errors that mean the server is going away or not there, whatever the connection's state says.
bool web_pg_sqlstate_is_outage(const std::string& state) {
    return state.compare(0, 2, "08") == 0 || state.compare(0, 3, "57P") == 0;
}

bool web_pg_result_is_error(PGresult* res) {
    ExecStatusType status = PQresultStatus(res);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// The statement's result as PQexec gives it: the last one of several, or the first error. Null, and
// the connection dropped, when the server broke off or did not answer by the deadline; `why` says which.
PGresult* web_pg_run(WebPgConn& c, const std::string& sql, const std::vector<std::string>& params,
                     WebPgClock::time_point deadline, std::string& why) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    int sent = values.empty() ? PQsendQuery(c.conn, sql.c_str())
                              : PQsendQueryParams(c.conn, sql.c_str(), int(values.size()), nullptr, values.data(),
                                                  nullptr, nullptr, 0);
    int flushing = sent ? PQflush(c.conn) : -1;
    while (flushing == 1) {
        // A server that reads nothing while this waits to write would otherwise never be noticed.
        if (!web_pg_wait(c.conn, true, deadline)) break;
        if (!PQconsumeInput(c.conn)) {
            flushing = -1;
            break;
        }
        flushing = PQflush(c.conn);
    }
    PGresult* kept = nullptr;
    bool broken = flushing != 0;
    while (!broken) {
        while (PQisBusy(c.conn)) {
            if (!web_pg_wait(c.conn, false, deadline) || !PQconsumeInput(c.conn)) {
                broken = true;
                break;
            }
        }
        if (broken) break;
        PGresult* res = PQgetResult(c.conn);
        if (!res) break;
        ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            // The host never copies; a connection in that state is of no further use.
            PQclear(res);
            broken = true;
        } else if (kept && web_pg_result_is_error(kept)) {
            PQclear(res);
        } else {
            PQclear(kept);
            kept = res;
        }
    }
    if (!broken) return kept;
    PQclear(kept);
    bool late = PQstatus(c.conn) == CONNECTION_OK && WebPgClock::now() >= deadline;
    why = late ? "no answer in time" : web_pg_one_line(PQerrorMessage(c.conn));
    if (why.empty()) why = "the connection broke";
    web_pg_drop(c);
    return nullptr;
}

}  // namespace

bool web_pg_is_url(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

bool web_pg_server_answers(const std::string& conninfo) {
    WebPgConnParams params(conninfo);
    return PQpingParams(params.keys, params.values, 1) == PQPING_OK;
}

bool web_pg_open(WebPgConn& c, const std::string& conninfo) {
    c.conninfo = conninfo;
    web_pg_connect(c, web_pg_deadline_of(c));
    return c.conn && PQstatus(c.conn) == CONNECTION_OK;
}

void web_pg_close(WebPgConn& c) { web_pg_drop(c); }

WebPgResult web_pg_exec(WebPgConn& c, const std::string& sql, const std::vector<std::string>& params) {
    WebPgResult out;
    WebPgClock::time_point deadline = web_pg_deadline_of(c);
    if (!web_pg_ready(c, deadline)) {
        // The server dropped the transaction with the connection: there is nothing left to roll back.
        if (c.in_transaction && sql == "ROLLBACK") {
            c.in_transaction = false;
            out.status = WebPgStatus::ok;
        }
        out.error = c.spare ? "no free connection in time" : "not connected";
        return out;
    }
    std::string why;
    PGresult* res = web_pg_run(c, sql, params, deadline, why);
    if (!res) {
        // Dropped: a transaction it was in is gone with it, but the rest of it is still refused.
        if (sql == "ROLLBACK") c.in_transaction = false;
        out.error = why;
        web_pg_log("connection lost", why.c_str());
        return out;
    }
    if (PQstatus(c.conn) == CONNECTION_OK)
        c.in_transaction = PQtransactionStatus(c.conn) != PQTRANS_IDLE;
    else if (sql == "ROLLBACK")
        c.in_transaction = false;
    if (!web_pg_result_is_error(res)) {
        out.status = WebPgStatus::ok;
        out.affected = atoll(PQcmdTuples(res));
        int rows = PQntuples(res), cols = PQnfields(res);
        out.rows.resize(rows);
        for (int r = 0; r < rows; ++r)
            for (int f = 0; f < cols; ++f) out.rows[r].emplace_back(PQgetvalue(res, r, f), PQgetlength(res, r, f));
    } else {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        out.sqlstate = state ? state : "";
        out.error = web_pg_one_line(PQresultErrorMessage(res));
        bool outage = PQstatus(c.conn) != CONNECTION_OK || web_pg_sqlstate_is_outage(out.sqlstate);
        out.status = outage ? WebPgStatus::lost : WebPgStatus::failed;
        if (outage) web_pg_log("connection lost", out.error.c_str());
    }
    PQclear(res);
    return out;
}

void web_pg_pool_init(WebPgPool& pool, const std::string& conninfo, size_t size) {
    pool.conninfo = conninfo;
    pool.size = size ? size : 1;
}

void web_pg_pool_close(WebPgPool& pool) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (auto& c : pool.idle) web_pg_close(*c);
    pool.idle.clear();
}

std::unique_ptr<WebPgConn> web_pg_pool_take(WebPgPool& pool, WebPgClock::time_point deadline) {
    std::unique_ptr<WebPgConn> c;
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        if (!pool.freed.wait_until(lock, deadline, [&] { return !pool.idle.empty() || pool.lent < pool.size; })) {
            c = std::make_unique<WebPgConn>();
            c->spare = true;
            return c;
        }
        ++pool.lent;
        if (!pool.idle.empty()) {
            c = std::move(pool.idle.back());
            pool.idle.pop_back();
        }
    }
    if (c) {
        c->deadline = deadline;
        return c;
    }
    // Opened outside the lock: a slow server must not hold up threads that have a connection.
    c = std::make_unique<WebPgConn>();
    c->deadline = deadline;
    web_pg_open(*c, pool.conninfo);
    return c;
}

void web_pg_pool_give(WebPgPool& pool, std::unique_ptr<WebPgConn> conn) {
    if (!conn || conn->spare) return;
    // A transaction left open by an early return must not leak into the next borrower's work; past
    // the borrower's deadline the connection is dropped instead, which rolls it back as well.
    if (conn->in_transaction) web_pg_exec(*conn, "ROLLBACK");
    conn->deadline = WebPgClock::time_point{};
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle.push_back(std::move(conn));
    --pool.lent;
    pool.freed.notify_one();
}

namespace {

// Any fixed number: hosts upgrading one database take this lock in turn.
constexpr const char* WEB_PG_SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(7952410311)";

WebPgSchemaResult web_pg_schema_stop(WebPgConn& c, const WebPgResult& r, int found) {
    WebPgSchemaResult out;
    out.found = found;
    out.outcome = r.status == WebPgStatus::lost ? WebPgSchema::lost : WebPgSchema::failed;
    out.message = "the schema cannot be set up: " + r.error;
    web_pg_exec(c, "ROLLBACK");
    return out;
}

}  // namespace

WebPgSchemaResult web_pg_schema_upgrade(WebPgConn& c, const std::vector<std::string>& steps) {
    const int known = int(steps.size());
    WebPgResult r = web_pg_exec(c, "BEGIN");
    if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, 0);
    for (const char* sql : {WEB_PG_SCHEMA_LOCK, "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)"}) {
        r = web_pg_exec(c, sql);
        if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, 0);
    }
    r = web_pg_exec(c, "SELECT version FROM schema_version");
    if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, 0);
    int found = r.rows.empty() ? 0 : atoi(r.rows[0][0].c_str());
    if (found > known) {
        web_pg_exec(c, "ROLLBACK");
        WebPgSchemaResult out;
        out.outcome = WebPgSchema::newer;
        out.found = found;
        out.message = web_db_newer_schema(found, known);
        return out;
    }
    for (int v = found; v < known; ++v) {
        r = web_pg_exec(c, steps[v]);
        if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, found);
    }
    if (found < known) {
        for (const std::string& sql : {std::string("DELETE FROM schema_version"),
                                       "INSERT INTO schema_version (version) VALUES (" + std::to_string(known) + ")"}) {
            r = web_pg_exec(c, sql);
            if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, found);
        }
    }
    r = web_pg_exec(c, "COMMIT");
    if (r.status != WebPgStatus::ok) return web_pg_schema_stop(c, r, found);
    WebPgSchemaResult out;
    out.outcome = WebPgSchema::ready;
    out.found = found;
    return out;
}
