// A thin layer over libpq for the web host: connections that come back after the database server
// restarts, parameterised statements with text results and a deadline on every wait, a small pool
// shared by the host's threads, and the schema's version table with its once-only upgrades.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;

// How a statement went: `lost` means the server could not be reached or the connection broke, so
// the caller answers "try again"; `failed` is the server refusing the statement (see `sqlstate`).
enum class WebPgStatus { ok, failed, lost };

struct WebPgResult {
    WebPgStatus status = WebPgStatus::lost;
    std::string sqlstate;  // five characters, e.g. "23505" for a unique violation
    std::string error;     // the server's message, for the host's log
    std::vector<std::vector<std::string>> rows;
    int64_t affected = 0;  // rows changed by INSERT/UPDATE/DELETE
};

using WebPgClock = std::chrono::steady_clock;

// The longest one piece of work waits for the database (the pool, connecting, its statements), so that
// a hung or restarting server costs a request a "try again" within seconds, never a held thread.
constexpr int WEB_PG_WAIT_MS = 3000;

inline WebPgClock::time_point web_pg_deadline() {
    return WebPgClock::now() + std::chrono::milliseconds(WEB_PG_WAIT_MS);
}

// A NULL parameter or value reads as an empty string; the host's columns are all NOT NULL.
struct WebPgConn {
    pg_conn* conn = nullptr;
    std::string conninfo;
    // A transaction was open when the connection last answered: after a break every statement but
    // "ROLLBACK" is refused, so the rest of a transaction never runs alone on a fresh connection.
    bool in_transaction = false;
    // When the current work must be done; unset, each connect and statement waits WEB_PG_WAIT_MS.
    WebPgClock::time_point deadline{};
    // Lent when no pooled connection came free in time: it never connects, so every statement on it
    // is `lost`, and the pool does not keep it.
    bool spare = false;
};

constexpr const char* WEB_PG_UNIQUE_VIOLATION = "23505";

// True for the host's `-db` values that name a PostgreSQL database rather than an SQLite file.
bool web_pg_is_url(const std::string& db);

// True when a server answers at conninfo's address and takes connections there, whether or not it
// lets this user in: a refusal then is the host's configuration, not an outage. Waits about
// WEB_PG_WAIT_MS for a server that does not answer.
bool web_pg_server_answers(const std::string& conninfo);

// Connects; false (and a log line without the connection string) when the server is unreachable.
// A failed open still keeps `conninfo`, so the next statement tries again.
bool web_pg_open(WebPgConn& c, const std::string& conninfo);
void web_pg_close(WebPgConn& c);

// Runs one statement with $1.. parameters as text (without parameters, several statements may be
// given in one text). A connection found broken before the statement is sent (the server closed
// it, or said anything while idle) is reconnected first; a break during the statement, or no answer
// by the deadline, is reported as `lost` and never retried, since the server may or may not have
// applied it. A connection that missed its deadline is dropped: its state is unknown.
WebPgResult web_pg_exec(WebPgConn& c, const std::string& sql, const std::vector<std::string>& params = {});

// Connections handed to one thread at a time; opened on first use, at most `size` at once. Each is
// checked as it is used, so those a restarted server closed are made anew before a statement.
struct WebPgPool {
    std::string conninfo;
    size_t size = 0;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<WebPgConn>> idle;
    size_t lent = 0;
};

void web_pg_pool_init(WebPgPool& pool, const std::string& conninfo, size_t size);
void web_pg_pool_close(WebPgPool& pool);
// A connection to work with until deadline; a spare one when none came free by then.
std::unique_ptr<WebPgConn> web_pg_pool_take(WebPgPool& pool, WebPgClock::time_point deadline = web_pg_deadline());
// Takes back a connection, rolling back a transaction left open.
void web_pg_pool_give(WebPgPool& pool, std::unique_ptr<WebPgConn> conn);

// Borrows a pooled connection for one scope (a spare one when none came free by the deadline).
struct WebPgLease {
    WebPgPool& pool;
    std::unique_ptr<WebPgConn> conn;
    explicit WebPgLease(WebPgPool& p, WebPgClock::time_point deadline = web_pg_deadline())
        : pool(p), conn(web_pg_pool_take(p, deadline)) {}
    ~WebPgLease() { web_pg_pool_give(pool, std::move(conn)); }
    WebPgLease(const WebPgLease&) = delete;
    WebPgLease& operator=(const WebPgLease&) = delete;
};

// Schema upgrades: steps[i] brings version i to version i + 1. Hosts starting together take turns,
// each missing step runs once, all in one transaction with the version it reaches.
enum class WebPgSchema { ready, newer, lost, failed };

struct WebPgSchemaResult {
    WebPgSchema outcome = WebPgSchema::lost;
    int found = 0;     // the version the database had
    std::string message;  // what to tell the operator when not ready
};

WebPgSchemaResult web_pg_schema_upgrade(WebPgConn& c, const std::vector<std::string>& steps);
