// A thin layer over libpq for the web host: see web_pg.h.
#include "web_pg.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "ryn_log.h"
#include "web_store.h"

namespace {

void web_pg_log(const char* what, const char* detail) {
    ryn_iprintf("web store: %s%s%s\n", what, detail && *detail ? ": " : "", detail ? detail : "");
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

void web_pg_connect(WebPgConn& c) {
    if (c.conn) PQfinish(c.conn);
    // Defaults first: whatever the host's URL sets overrides them.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "orvane-web", c.conninfo.c_str(), nullptr};
    c.conn = PQconnectdbParams(keys, values, 1);
    // The server's notices ("already exists, skipping") are no news to the host's log.
    PQsetNoticeProcessor(c.conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(c.conn) != CONNECTION_OK) web_pg_log("cannot connect", web_pg_one_line(PQerrorMessage(c.conn)).c_str());
}

// An idle connection the server has closed (a restart sends a goodbye, then EOF) shows as readable.
bool web_pg_idle_conn_broken(pg_conn* conn) {
    pollfd p{PQsocket(conn), POLLIN, 0};
    if (p.fd < 0) return true;
    if (poll(&p, 1, 0) <= 0) return false;
    return !PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK;
}

bool web_pg_ready(WebPgConn& c) {
    if (c.in_transaction) return c.conn && PQstatus(c.conn) == CONNECTION_OK;
    if (!c.conn || PQstatus(c.conn) != CONNECTION_OK || web_pg_idle_conn_broken(c.conn)) web_pg_connect(c);
    return PQstatus(c.conn) == CONNECTION_OK;
}

// Errors that mean the server is going away or not there, whatever the connection's state says.
bool web_pg_sqlstate_is_outage(const std::string& state) {
    return state.compare(0, 2, "08") == 0 || state.compare(0, 3, "57P") == 0;
}

}  // namespace

bool web_pg_is_url(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

bool web_pg_open(WebPgConn& c, const std::string& conninfo) {
    c.conninfo = conninfo;
    web_pg_connect(c);
    return PQstatus(c.conn) == CONNECTION_OK;
}

void web_pg_close(WebPgConn& c) {
    if (c.conn) PQfinish(c.conn);
    c.conn = nullptr;
}

WebPgResult web_pg_exec(WebPgConn& c, const std::string& sql, const std::vector<std::string>& params) {
    WebPgResult out;
    if (!web_pg_ready(c)) {
        // The server dropped the transaction with the connection: there is nothing left to roll back.
        if (c.in_transaction && sql == "ROLLBACK") {
            c.in_transaction = false;
            out.status = WebPgStatus::ok;
        }
        return out;
    }
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* res = values.empty() ? PQexec(c.conn, sql.c_str())
                                   : PQexecParams(c.conn, sql.c_str(), int(values.size()), nullptr, values.data(),
                                                  nullptr, nullptr, 0);
    if (PQstatus(c.conn) == CONNECTION_OK)
        c.in_transaction = PQtransactionStatus(c.conn) != PQTRANS_IDLE;
    else if (sql == "ROLLBACK")
        c.in_transaction = false;
    ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        out.status = WebPgStatus::ok;
        out.affected = atoll(PQcmdTuples(res));
        int rows = PQntuples(res), cols = PQnfields(res);
        out.rows.resize(rows);
        for (int r = 0; r < rows; ++r)
            for (int f = 0; f < cols; ++f) out.rows[r].emplace_back(PQgetvalue(res, r, f), PQgetlength(res, r, f));
    } else {
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        out.sqlstate = state ? state : "";
        out.error = web_pg_one_line(res ? PQresultErrorMessage(res) : PQerrorMessage(c.conn));
        bool outage = !res || PQstatus(c.conn) != CONNECTION_OK || web_pg_sqlstate_is_outage(out.sqlstate);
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

std::unique_ptr<WebPgConn> web_pg_pool_take(WebPgPool& pool) {
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        pool.freed.wait(lock, [&] { return !pool.idle.empty() || pool.lent < pool.size; });
        ++pool.lent;
        if (!pool.idle.empty()) {
            std::unique_ptr<WebPgConn> c = std::move(pool.idle.back());
            pool.idle.pop_back();
            return c;
        }
    }
    // Opened outside the lock: a slow server must not hold up threads that have a connection.
    auto c = std::make_unique<WebPgConn>();
    web_pg_open(*c, pool.conninfo);
    return c;
}

void web_pg_pool_give(WebPgPool& pool, std::unique_ptr<WebPgConn> conn) {
    // A transaction left open by an early return must not leak into the next borrower's work.
    if (conn->in_transaction) web_pg_exec(*conn, "ROLLBACK");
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
        out.message = web_store_newer_schema(found, known);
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
