// The host's set-up and its HTTP side: options, files read at start, routes, size limits and the
// replies to what cpp-httplib refuses itself.
#include "web_host.h"

#include <httplib.h>
#include <sodium.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ryn_json.h"
#include "ryn_log.h"
#include "web_api.h"
#include "web_pages.h"
#include "web_pg.h"
#include "web_store_pg.h"
#include "web_store_sqlite.h"

static bool _web_read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

static bool _web_int_arg(const char* text, int low, int high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end || errno || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// "host:port" with a host and a port 1..65535.
static bool _web_game_arg(const char* text) {
    const char* colon = strrchr(text, ':');
    int port = 0;
    return colon && colon != text && _web_int_arg(colon + 1, 1, 65535, port);
}

bool web_config_args(int argc, char** argv, WebConfig& config) {
    // Every option takes the argument after it as its value.
    for (int k = 1; k < argc; k += 2) {
        std::string arg = argv[k];
        const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
        bool ok = value != nullptr;
        if (arg == "-port") {
            ok = ok && _web_int_arg(value, 0, 65535, config.port);
        } else if (arg == "-bind") {
            if (ok) config.bind = value;
        } else if (arg == "-db") {
            if (ok) config.db = value;
        } else if (arg == "-secret-file") {
            if (ok) config.secret_file = value;
        } else if (arg == "-game") {
            ok = ok && _web_game_arg(value);
            if (ok) config.game = value;
        } else if (arg == "-sync") {
            if (ok) config.sync_dir = value;
        } else if (arg == "-store") {
            if (ok) config.store_file = value;
        } else {
            ryn_iprintf("orvane-web: unknown option '%s'\n", arg.c_str());
            return false;
        }
        if (!ok) {
            ryn_iprintf("orvane-web: option %s needs a usable value\n", arg.c_str());
            return false;
        }
    }
    return true;
}

std::string web_default_db() {
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    std::filesystem::path folder;
    if (data && data[0] == '/') {
        folder = data;
    } else {
        folder = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    folder /= "orvane-web";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return (folder / "orvane-web.db").string();
}

bool web_host_open(WebHost& host, const WebConfig& config) {
    host.config = config;
    if (sodium_init() < 0) {
        ryn_iprintf("orvane-web: libsodium cannot start\n");
        return false;
    }
    if (!config.secret_file.empty()) {
        if (!_web_read_file(config.secret_file, host.secret)) {
            ryn_iprintf("orvane-web: cannot read the secret file '%s'\n", config.secret_file.c_str());
            return false;
        }
        while (!host.secret.empty() && isspace(static_cast<unsigned char>(host.secret.back()))) host.secret.pop_back();
    }
    host.store_list = web_store_default();
    if (!config.store_file.empty()) {
        var list;
        if (!_web_read_file(config.store_file, host.store_list) ||
            json_decode(list, host.store_list.c_str(), static_cast<int>(host.store_list.size())) != 0 ||
            list.__type__() != 4) {
            ryn_iprintf("orvane-web: the store file '%s' is no JSON object\n", config.store_file.c_str());
            return false;
        }
    }
    host.sync.dir = config.sync_dir;
    if (!config.sync_dir.empty() && !std::filesystem::is_directory(config.sync_dir)) {
        ryn_iprintf("orvane-web: the sync folder '%s' is no folder\n", config.sync_dir.c_str());
        return false;
    }
    std::string db = config.db.empty() ? web_default_db() : config.db;
    bool postgresql = web_pg_is_url(db);
    host.store = postgresql ? web_store_pg_open(db, config.threads) : web_store_sqlite_open(db);
    if (!host.store) return false;
    // A PostgreSQL URL may carry a password.
    ryn_iprintf("orvane-web: database %s\n", postgresql ? "PostgreSQL" : db.c_str());
    return true;
}

static void _web_api(WebHost& host, const httplib::Request& req, httplib::Response& res) {
    size_t mark = req.target.find('?');
    std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
    std::string body = req.method == "POST" ? req.body : std::string();
    WebApiReply reply = web_api_handle(host, query, body, req.remote_addr);
    for (const auto& header : reply.headers) res.set_header(header.first.c_str(), header.second);
    res.set_content(reply.body, "text/plain");
}

void web_host_routes(WebHost& host, httplib::Server& server) {
    int threads = host.config.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server.set_payload_max_length(WEB_BODY_MAX);
    // One request per connection: the game's client speaks HTTP/1.0 and reads each reply to the close.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    auto api = [&host](const httplib::Request& req, httplib::Response& res) { _web_api(host, req, res); };
    server.Get("/ov/api.php", api);
    server.Post("/ov/api.php", api);
    server.Get("/ov/preboard.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(web_policy_text(), "text/plain; charset=utf-8");
    });
    for (const char* path : {"/ov/community.php", "/ov/store.php", "/classic/policy.html", "/ov/learn.php",
                             "/ov/clans.php"}) {
        server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
            res.set_content(web_page(path), "text/html; charset=utf-8");
        });
    }
    // What the library refuses before a route runs (a body or query too long, a broken request) still
    // reaches a game that called the API as a refusal it can show.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A request line too long to read has no path yet.
        if (!req.path.empty() && req.path != "/ov/api.php") return;
        WebApiReply reply = web_api_refusal(res.status == 413 || res.status == 414 ? "Request too large."
                                                                                   : "Malformed request.");
        for (const auto& header : reply.headers) res.set_header(header.first.c_str(), header.second);
        res.set_content(std::string(), "text/plain");
    });
}

int web_host_bind(httplib::Server& server, const std::string& address, int port) {
    // The library listens with a queue of 5: a burst of clients (a LAN party, a benchmark) would see
    // connections dropped and retried for seconds. The socket is caught here and its queue deepened.
    int listening = -1;
    server.set_socket_options([&listening](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listening = sock;
    });
    int bound = port == 0 ? server.bind_to_any_port(address.c_str())
                          : (server.bind_to_port(address.c_str(), port) ? port : -1);
    if (bound > 0 && listening >= 0) listen(listening, SOMAXCONN);
    return bound > 0 ? bound : -1;
}
