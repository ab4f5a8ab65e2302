// The web host: its settings from the command line, its shared state, and its HTTP routes.
#pragma once

#include <memory>
#include <string>

#include "web_api.h"
#include "web_limit.h"
#include "web_db.h"
#include "web_sync.h"

struct WebHttpRequest;
struct WebHttpReply;

struct WebConfig {
    std::string bind = "127.0.0.1";
    int port = 8080;          // 0: any free port
    std::string db;           // empty: "orvane-web.db" in the host's XDG data folder; "postgresql://...": PostgreSQL
    std::string secret_file;  // the game servers' shared secret
    std::string game;         // "host:port" of the game server logins are sent to; empty: none
    std::string sync_dir;     // files placed in every player's user folder
    std::string store_file;   // the store's pack list, JSON
    int threads = 8;          // workers for the requests that wait on the database (hashes have one a core)
    int create_burst = 5;     // account creations per address: this many at once,
    int create_per_hour = 3;  // then this many an hour
    int guest_burst = 40;       // guest logins per address: this many at once,
    int guest_per_minute = 6;   // then this many a minute
};

// What every request worker reads; the database and the limit guard themselves.
struct WebHost {
    WebConfig config;
    std::unique_ptr<WebDb> db;
    std::string secret;
    std::shared_ptr<const std::string> store_list;  // the "store" reply body, sent by every reply from here
    WebLimit limit;         // logins and creations
    WebLimit create_limit;  // creations alone
    WebLimit guest_limit;   // guest logins of devices new at their address
    WebSeen guest_seen;     // the devices recently let in as guests, per address
    WebSync sync;
};

// The options "-port N", "-bind ADDR", "-db FILE|URL", "-secret-file F", "-game HOST:PORT", "-sync DIR",
// "-store FILE", "-create-limit BURST/PER_HOUR", "-guest-limit BURST/PER_MINUTE";
// false, logged, on an unknown option or a bad value.
bool web_config_args(int argc, char** argv, WebConfig& config);
// The database file used when none is given: $XDG_DATA_HOME (or ~/.local/share) + "/orvane-web/orvane-web.db";
// its folder is made.
std::string web_default_db();
// Opens the database and reads the files the config names; false, logged, when the host cannot run.
// ORVANE_WEB_TEST_LIMIT_TABLE, set by tests alone, lowers the addresses each limit keeps, and
// ORVANE_WEB_TEST_SEEN_TABLE the guest devices remembered.
bool web_host_open(WebHost& host, const WebConfig& config);
// What answering req costs: WebWork::now is answered on the event thread, the others by a worker.
WebWork web_host_work(const WebHttpRequest& req);
// The reply to req: the API, the policy text, the pages, or 404.
WebHttpReply web_host_answer(WebHost& host, const WebHttpRequest& req);
// What the HTTP side sends when it refuses req itself (a body too large, no worker free): on the API's
// path a refusal the game shows with text, elsewhere the bare status.
WebHttpReply web_host_refusal(const WebHttpRequest& req, const char* text, int status);
