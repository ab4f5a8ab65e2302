// The host's set-up and its routes: options, files read at start, and which reply each request gets.
#include "web_host.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ryn_json.h"
#include "ryn_log.h"
#include "web_api.h"
#include "web_http.h"
#include "web_pages.h"
#include "web_pg.h"
#include "web_db_pg.h"
#include "web_db_sqlite.h"
#include "web_work.h"

// Turns the command line into a running host and then maps requests to replies. web_config_args
// fills a WebConfig, and web_host_open reads the named files, sets the limits and opens the
// database into the WebHost that all later calls share. For each request web_host_work is asked
// first, to choose between the event thread and a worker, and web_host_answer then builds the
// reply. web_host_refusal serves requests turned away before or instead of that.
static bool _web_read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

// Writes out only on success, so a refused value leaves the setting as it was. The whole text must
// be the number: "80x" stops strtol at the x and fails.
static bool _web_int_arg(const char* text, int low, int high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end || errno || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// "host:port" with a host and a port 1..65535.
static bool _web_game_arg(const char* text) {
    // The last colon splits host from port, so a host that itself holds colons, as in
    // "[::1]:7000", still yields port 7000. The parsed port is only checked; the setting keeps the
    // text.
    const char* colon = strrchr(text, ':');
    int port = 0;
    return colon && colon != text && _web_int_arg(colon + 1, 1, 65535, port);
}

// "BURST/RATE", each 1..1000000.
static bool _web_limit_arg(const char* text, int& burst, int& rate) {
    const char* slash = strchr(text, '/');
    if (!slash) return false;
    std::string burst_text(text, slash);
    return _web_int_arg(burst_text.c_str(), 1, 1000000, burst) && _web_int_arg(slash + 1, 1, 1000000, rate);
}

// Values are stored as they are read: a repeated option overwrites the earlier one, and on false
// config may already hold the options before the bad one.
bool web_config_args(int argc, char** argv, WebConfig& config) {
    // Every option takes the argument after it as its value.
    for (int k = 1; k < argc; k += 2) {
        std::string arg = argv[k];
        const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
        // The checks below test ok first, which keeps a missing last value from reaching strrchr
        // or strchr as null.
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
        } else if (arg == "-create-limit") {
            ok = ok && _web_limit_arg(value, config.create_burst, config.create_per_hour);
        } else if (arg == "-guest-limit") {
            ok = ok && _web_limit_arg(value, config.guest_burst, config.guest_per_minute);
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
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. Without a usable HOME the folder
    // goes under the current directory.
    if (data && data[0] == '/') {
        folder = data;
    } else {
        folder = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    folder /= "orvane-web";
    std::error_code ec;
    // With ec a failure throws nothing, and the path is returned all the same.
    std::filesystem::create_directories(folder, ec);
    return (folder / "orvane-web.db").string();
}

bool web_host_open(WebHost& host, const WebConfig& config) {
    host.config = config;
    // sodium_init gives 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) {
        ryn_iprintf("orvane-web: libsodium cannot start\n");
        return false;
    }
    // White space at the file's end is cut below, so the newline an editor adds does not become
    // part of the secret. With no file named, the secret is not touched.
    if (!config.secret_file.empty()) {
        if (!_web_read_file(config.secret_file, host.secret)) {
            ryn_iprintf("orvane-web: cannot read the secret file '%s'\n", config.secret_file.c_str());
            return false;
        }
        while (!host.secret.empty() && isspace(static_cast<unsigned char>(host.secret.back()))) host.secret.pop_back();
    }
    std::string store_list = web_store_default();
    if (!config.store_file.empty()) {
        var list;
        // Decoding only checks the file; what the replies carry is its text as read, which
        // replaces the default list.
        if (!_web_read_file(config.store_file, store_list) ||
            json_decode(list, store_list.c_str(), static_cast<int>(store_list.size())) != 0 || list.__type__() != 4) {
            ryn_iprintf("orvane-web: the store file '%s' is no JSON object\n", config.store_file.c_str());
            return false;
        }
    }
    host.store_list = std::make_shared<const std::string>(std::move(store_list));
    host.create_limit.burst = config.create_burst;
    // The limits count by the second: 3 an hour becomes about 0.00083. Dividing by 3600.0 matters,
    // since whole-number division would give 0 and nothing would be regained.
    host.create_limit.per_second = config.create_per_hour / 3600.0;
    host.guest_limit.burst = config.guest_burst;
    host.guest_limit.per_second = config.guest_per_minute / 60.0;
    // A test fills a table from a few thousand addresses rather than from 16,384.
    const char* table = getenv("ORVANE_WEB_TEST_LIMIT_TABLE");
    // atoi gives 0 for text that is no number, so such a value leaves the tables at their normal
    // size.
    if (table && atoi(table) > 0) {
        for (WebLimit* limit : {&host.limit, &host.create_limit, &host.guest_limit}) {
            limit->table_max = static_cast<size_t>(atoi(table));
        }
    }
    // And the guest devices remembered from a few thousand logins rather than from 65,536.
    const char* seen = getenv("ORVANE_WEB_TEST_SEEN_TABLE");
    if (seen && atoi(seen) > 0) host.guest_seen.count_max = static_cast<size_t>(atoi(seen));
    host.sync.dir = config.sync_dir;
    if (!config.sync_dir.empty() && !std::filesystem::is_directory(config.sync_dir)) {
        ryn_iprintf("orvane-web: the sync folder '%s' is no folder\n", config.sync_dir.c_str());
        return false;
    }
    std::string db = config.db.empty() ? web_default_db() : config.db;
    bool postgresql = web_pg_is_url(db);
    // A connection for each database worker and each hash worker (a hash request reads and writes too).
    host.db = postgresql ? web_db_pg_open(db, config.threads + web_work_cores()) : web_db_sqlite_open(db);
    if (!host.db) return false;
    // A PostgreSQL URL may carry a password.
    ryn_iprintf("orvane-web: database %s\n", postgresql ? "PostgreSQL" : db.c_str());
    return true;
}

static const char* const WEB_API = "/ov/api.php";
static const char* const WEB_POLICY = "/ov/preboard.php";

WebWork web_host_work(const WebHttpRequest& req) {
    // This test must stay the same as the one that opens web_host_answer. An API request missed
    // here would count as WebWork::now and hold up the event thread while it waits on the
    // database.
    bool api = req.path == WEB_API && (req.method == "GET" || req.method == "POST");
    return api ? web_api_work(req.query) : WebWork::now;
}

static WebHttpReply _web_host_api(WebHost& host, const WebHttpRequest& req) {
    // Only a POST passes its body on; one sent with a GET is dropped.
    std::string body = req.method == "POST" ? req.body : std::string();
    WebApiReply api = web_api_handle(host, req.query, body, req.address);
    WebHttpReply reply;
    reply.headers = std::move(api.headers);
    reply.body = std::move(api.body);
    // The tail holds shared pieces, so moving it hands over the pointers and leaves large texts
    // such as the store list uncopied.
    reply.tail = std::move(api.tail);
    reply.content_type = "text/plain";
    return reply;
}

WebHttpReply web_host_answer(WebHost& host, const WebHttpRequest& req) {
    WebHttpReply reply;
    // HEAD is not accepted on the API's path; it matches no route below either and ends as 404.
    if (req.path == WEB_API && (req.method == "GET" || req.method == "POST")) return _web_host_api(host, req);
    // A HEAD is answered as its GET; the library leaves the body out.
    bool get = req.method == "GET" || req.method == "HEAD";
    if (get && req.path == WEB_POLICY) {
        reply.body = web_policy_text();
        reply.content_type = "text/plain; charset=utf-8";
        return reply;
    }
    for (const char* path : {"/ov/community.php", "/ov/store.php", "/classic/policy.html", "/ov/learn.php",
                             "/ov/clans.php"}) {
        if (get && req.path == path) {
            // The page is looked up by the listed path, which equals the request's.
            reply.body = web_page(path);
            reply.content_type = "text/html; charset=utf-8";
            return reply;
        }
    }
    // A known path asked with another method, such as a POST to a page, also ends here.
    reply.status = 404;
    reply.content_type = "text/plain";
    return reply;
}

WebHttpReply web_host_refusal(const WebHttpRequest& req, const char* text, int status) {
    WebHttpReply reply;
    reply.status = status;
    reply.content_type = "text/plain";
    // Only the headers are taken over, because a refusal written straight to the socket declares
    // an empty body; the text has to reach the game through them.
    if (req.path == WEB_API) reply.headers = web_api_refusal(text).headers;
    return reply;
}
