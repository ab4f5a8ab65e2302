// The web host run as its own program for a test: its own database in a test folder, any free port
// (the host names it), captured output; and plain HTTP requests to it through the game's own client.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "load_proof.h"
#include "ryn_json.h"
#include "ryn_web.h"

struct WebHostProcess {
    // Runs orvane-web with "-port 0 -db <db>" and args, db by default <folder>/web.db, under an open-file
    // limit of files_max (soft and hard; 0: the test's own); port stays 0 when it did not start, a
    // failure unless expect_start is false.
    WebHostProcess(const std::filesystem::path& folder, std::vector<std::string> args = {}, bool expect_start = true,
                   const std::string& db = std::string(), rlim_t files_max = 0)
        : folder(folder), db(db.empty() ? (folder / "web.db").string() : db), files_max(files_max) {
        start(std::move(args), expect_start);
    }
    ~WebHostProcess() { kill_hard(); }

    void start(std::vector<std::string> args, bool expect_start = true) {
        out = folder / ("host-" + std::to_string(starts++) + ".txt");
        const char* bin = getenv("ORVANE_WEB_BIN");
        if (!bin) {
            ADD_FAILURE() << "ORVANE_WEB_BIN is not set";
            return;
        }
        std::vector<std::string> all{bin, "-port", "0", "-db", db};
        all.insert(all.end(), args.begin(), args.end());
        std::string out_path = out.string();
        // Another run's output in this folder must not be read as this one's.
        std::filesystem::remove(out);
        // Else what the test printed and has not written yet is written by the child too.
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            if (!freopen(out_path.c_str(), "w", stdout)) _exit(126);
            rlimit files{files_max, files_max};
            if (files_max > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
            dup2(1, 2);
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin, argv.data());
            printf("execv %s: %s\n", bin, strerror(errno));
            fflush(stdout);
            _exit(127);
        }
        const std::string mark = "listening on 127.0.0.1:";
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(20);
        while (std::chrono::steady_clock::now() < end) {
            std::string text = output();
            size_t at = text.find(mark);
            if (at != std::string::npos) {
                port = atoi(text.c_str() + at + mark.size());
                return;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (expect_start) ADD_FAILURE() << "orvane-web did not start: " << output();
    }
    std::string output() {
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void kill_hard() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        port = 0;
    }
    // SIGTERM, then the exit status (-1 when it had to be killed or was not running).
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int raw = 0;
        for (int i = 0; i < 1000; i++) {
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                pid = -1;
                port = 0;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill_hard();
        return -1;
    }

    std::filesystem::path folder;
    std::string db;
    rlim_t files_max = 0;
    std::filesystem::path out;
    pid_t pid = -1;
    int port = 0;
    int starts = 0;
};

// The options of a host whose test has an honest player log in as a new guest again and again from one
// address, more often than the host's limit on guest logins per address allows.
inline std::vector<std::string> web_host_guests_unlimited() { return {"-guest-limit", "1000000/1000000"}; }

// One finished HTTP exchange as the game's client sees it.
struct WebHostReply {
    bool failed = true;
    int status = 0;
    std::string body;
    std::string x_response, x_error, x_type, x_uid, x_name, x_news, x_server, x_token;
};

inline WebHostReply web_host_reply_of(RynWebRequest* r) {
    WebHostReply reply;
    reply.failed = r->error != 0;
    reply.status = ryn_web_get_status(r);
    if (r->body && r->body_len > 0) reply.body.assign(r->body, static_cast<size_t>(r->body_len));
    struct Field {
        const char* name;
        std::string* value;
    } fields[] = {{"X-Response", &reply.x_response}, {"X-Error", &reply.x_error}, {"X-Type", &reply.x_type},
                  {"X-UID", &reply.x_uid},           {"X-Name", &reply.x_name},   {"X-News", &reply.x_news},
                  {"X-Server", &reply.x_server},     {"X-Token", &reply.x_token}};
    for (Field& f : fields) {
        char value[256];
        ryn_web_get_header(r, value, sizeof(value), f.name);
        *f.value = value;
    }
    return reply;
}

// One request of a batch: the host's port, the path with its query, the form body.
struct WebHostRequest {
    int port;
    std::string path, body;
};

// Runs the requests at once, on one thread, and waits for every reply.
inline std::vector<WebHostReply> web_host_fetch_each(const std::vector<WebHostRequest>& requests) {
    std::vector<RynWebRequest*> handles;
    for (const WebHostRequest& req : requests) {
        handles.push_back(ryn_web_create("127.0.0.1", req.port, req.path.c_str(), req.body.data(),
                                         static_cast<int>(req.body.size()), 20));
    }
    std::vector<bool> done(handles.size(), false);
    for (size_t left = handles.size(); left > 0;) {
        for (size_t i = 0; i < handles.size(); i++) {
            if (!done[i] && ryn_web_poll(handles[i])) {
                done[i] = true;
                left--;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<WebHostReply> replies;
    for (RynWebRequest* h : handles) {
        replies.push_back(web_host_reply_of(h));
        ryn_web_destroy(h);
    }
    return replies;
}

// The requests (path, body) to one host at once.
inline std::vector<WebHostReply> web_host_fetch_all(int port, const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<WebHostRequest> each;
    for (const auto& req : requests) each.push_back({port, req.first, req.second});
    return web_host_fetch_each(each);
}

inline WebHostReply web_host_fetch(int port, const std::string& path, const std::string& body = std::string()) {
    return web_host_fetch_all(port, {{path, body}})[0];
}

// The identity fields of an API query, in the order the game sends them.
struct WebHostIdentity {
    std::string lid, name, token, passwd, udid;
};

inline std::string web_host_query(const WebHostIdentity& id, const std::string& action) {
    return std::string(WEB_API_PATH) + "?&_udata=&_vinfo=1%2e9%2e6%2dDesktop%2dLinux%2dZOZ&_version=1&_osinfo=Linux" +
           "&_lid=" + WebRequest::urlencode(id.lid) + "&_name=" + WebRequest::urlencode(id.name) +
           "&_token=" + WebRequest::urlencode(id.token) + "&_passwd=" + WebRequest::urlencode(id.passwd) +
           "&_udid=" + WebRequest::urlencode(id.udid) + "&_suuid=&_sname=&_action=" + WebRequest::urlencode(action);
}

// A game server's round report as it signs it: the round id, its winner ("" for none) and the players' uids.
inline std::string web_host_round_text(const std::string& round, const std::string& winner,
                                       const std::vector<std::string>& players) {
    var d(4, 0);
    d["round"] = var(round);
    d["winner"] = var(winner);
    var list(3, 0);
    for (const std::string& p : players) list_append(list, var(p));
    d["players"] = list;
    return json_encode(d);
}

// A TCP connection from source (a loopback address) to the host's port; -1 when it cannot be made.
// Waiting, sends and receives give up after 30 s; otherwise it is non-blocking and may still be
// connecting. A receive buffer of receive_buffer bytes (0: the system's) keeps a reply with the host
// until it is read.
inline int web_host_connect_from(const std::string& source, int port, bool wait = true, int receive_buffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    // The port is chosen at the connect, for the whole address pair: many connections from one source.
    int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(static_cast<uint16_t>(port));
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a hang reaches it: a busy machine may keep an honest reply waiting for seconds.
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    bool connected = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                     (connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof(host)) == 0 || (!wait && errno == EINPROGRESS));
    if (!connected) {
        close(fd);
        return -1;
    }
    return fd;
}

// The resident memory of a process, in KB; -1 when it cannot be read.
inline long web_host_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    }
    return -1;
}

// One request as the game sends it (a POST when body is not empty), from source, read to the close.
inline std::string web_host_exchange(const std::string& source, int port, const std::string& path, const std::string& body) {
    int fd = web_host_connect_from(source, port);
    if (fd < 0) return std::string();
    std::string request = body.empty() ? "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"
                                       : "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                                         "application/x-www-form-urlencoded\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return reply;
}
