// The web host: its settings from the command line, its shared state, and its HTTP routes.
#pragma once

#include <memory>
#include <string>

#include "web_limit.h"
#include "web_store.h"
#include "web_sync.h"

namespace httplib {
class Server;
}

struct WebConfig {
    std::string bind = "127.0.0.1";
    int port = 8080;          // 0: any free port
    std::string db;           // empty: "orvane-web.db" in the host's XDG data folder; "postgresql://...": PostgreSQL
    std::string secret_file;  // the game servers' shared secret
    std::string game;         // "host:port" of the game server logins are sent to; empty: none
    std::string sync_dir;     // files placed in every player's user folder
    std::string store_file;   // the store's pack list, JSON
    int threads = 8;          // request workers
};

// What every request worker reads; the store and the limit guard themselves.
struct WebHost {
    WebConfig config;
    std::unique_ptr<WebStore> store;
    std::string secret;
    std::string store_list;  // the "store" reply body
    WebLimit limit;
    WebSync sync;
};

// The options "-port N", "-bind ADDR", "-db FILE|URL", "-secret-file F", "-game HOST:PORT", "-sync DIR",
// "-store FILE";
// false, logged, on an unknown option or a bad value.
bool web_config_args(int argc, char** argv, WebConfig& config);
// The database file used when none is given: $XDG_DATA_HOME (or ~/.local/share) + "/orvane-web/orvane-web.db";
// its folder is made.
std::string web_default_db();
// Opens the store and reads the files the config names; false, logged, when the host cannot run.
bool web_host_open(WebHost& host, const WebConfig& config);
// Installs the routes of host on server, with its workers and size limits.
void web_host_routes(WebHost& host, httplib::Server& server);
// Binds server to address and port (0: any free port) with a deep queue of waiting connections; the
// port bound, or -1.
int web_host_bind(httplib::Server& server, const std::string& address, int port);
