// The web host under load on loopback: guest logins per second and the latency of account logins
// (password hash at the shipped cost, also timed alone), 64 concurrent clients per host, each host on 8 request
// threads; account logins per second also against the password checks per second libsodium alone makes
// on 8 threads in the same run ("of_raw"): one host on SQLite, and one or three hosts sharing one PostgreSQL database (a throwaway
// server started here). Each client speaks HTTP/1.0 as the game does: one connection per request,
// read to the close. The per-address limits are off here, since all clients share 127.0.0.1. With "slow",
// that many connections from other loopback addresses send their headers a byte a second meanwhile.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "web_api.h"
#include "web_host.h"
#include "web_http.h"
#include "web_identity.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kClients = 64;
const int kHostThreads = 8;

std::string encode(const std::string& s) {
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        if (isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof(hex), "%%%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string query(const std::string& lid, const std::string& name, const std::string& token,
                  const std::string& passwd, const std::string& udid, const std::string& action) {
    return "/ov/api.php?&_udata=&_vinfo=1%2e9%2e6%2dDesktop%2dLinux%2dZOZ&_version=1&_osinfo=Linux&_lid=" +
           encode(lid) + "&_name=" + encode(name) + "&_token=" + encode(token) + "&_passwd=" + encode(passwd) +
           "&_udid=" + encode(udid) + "&_suuid=&_sname=&_action=" + action;
}

std::string udid_of(int i) { return md5_hex("device " + std::to_string(i)); }

std::string guest_login(int i) {
    std::string udid = udid_of(i), name = "Guest~" + std::to_string(i);
    return query("q:" + udid, name, md5_hex(udid + "|" + name), "", udid, "login");
}

std::string account_login(int i) {
    std::string udid = udid_of(i), name = "Pilot " + std::to_string(i);
    return query("g:" + name, name, "", mk_mask(md5_hex("pw").c_str(), md5_hex(udid).c_str(), 32), udid, "login");
}

// One request as the game sends it; the reply read to the close. False on any failure or refusal.
bool post(int port, const std::string& path, const std::string& body) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return false;
    }
    std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = recv(s, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    close(s);
    return reply.find("\r\nX-Type: login\r\n") != std::string::npos;
}

// A host in this process on a free port, 2 request threads, on database db.
struct BenchHost {
    explicit BenchHost(const std::string& db) {
        WebConfig config;
        config.db = db;
        config.threads = kHostThreads;
        ok = web_host_open(host, config);
        host.limit.per_second = 0;
        host.create_limit.per_second = 0;
        host.guest_limit.per_second = 0;
        http = web_http_start(host, "127.0.0.1", 0, kHostThreads);
        ok = ok && http;
        port = web_http_port(http);
        if (http) thread = std::thread([this] { web_http_run(http); });
    }
    ~BenchHost() {
        web_http_stop(http);
        if (thread.joinable()) thread.join();
        web_http_free(http);
        host.db.reset();
    }
    WebHost host;
    WebHttp* http = nullptr;
    std::thread thread;
    int port = 0;
    bool ok = false;
};

// The benchmark's PostgreSQL server, started by the first benchmark that needs it.
pg_server::Server* bench_pg() {
    static pg_server::Server* server = [] {
        auto* s = new pg_server::Server;
        s->setup();
        return s;
    }();
    return server->failure.empty() ? server : nullptr;
}

// hosts hosts on one new database: SQLite (a file of its own) when postgresql is false.
struct BenchHosts {
    BenchHosts(bool postgresql, int hosts) {
        folder = std::filesystem::temp_directory_path() / ("orvane-web-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string db = (folder / "web.db").string();
        if (postgresql) db = bench_pg() ? bench_pg()->create_database() : std::string();
        for (int h = 0; h < hosts && !db.empty(); h++) {
            list.push_back(std::make_unique<BenchHost>(db));
            ports.push_back(list.back()->port);
        }
        ok = !list.empty();
        for (auto& host : list) ok = ok && host->ok;
    }
    ~BenchHosts() {
        list.clear();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::vector<std::unique_ptr<BenchHost>> list;
    std::vector<int> ports;
    bool ok = false;
};

// Runs kClients threads per host, each sending request(client, k) to its host until it has sent
// per_client; returns every request's latency in ms (a failed one as a negative number).
template <typename Request>
std::vector<double> load(const std::vector<int>& ports, int per_client, Request request) {
    const int clients_in_all = kClients * static_cast<int>(ports.size());
    std::vector<std::vector<double>> times(clients_in_all);
    std::vector<std::thread> clients;
    for (int c = 0; c < clients_in_all; c++) {
        clients.emplace_back([&, c] {
            for (int k = 0; k < per_client; k++) {
                std::pair<std::string, std::string> r = request(c, k);
                Clock::time_point start = Clock::now();
                bool ok = post(ports[c % ports.size()], r.first, r.second);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                times[c].push_back(ok ? ms : -1);
            }
        });
    }
    for (std::thread& t : clients) t.join();
    std::vector<double> all;
    for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
    return all;
}

void report(benchmark::State& state, std::vector<double> ms, double seconds) {
    size_t failed = static_cast<size_t>(std::count_if(ms.begin(), ms.end(), [](double v) { return v < 0; }));
    ms.erase(std::remove_if(ms.begin(), ms.end(), [](double v) { return v < 0; }), ms.end());
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["per_s"] = static_cast<double>(ms.size()) / seconds;
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["failed"] = static_cast<double>(failed);
}

// One password check at the shipped hash cost, on one thread: with 64 clients waiting on 2 request
// threads, an account login's latency is about 32 of these.
void BM_PasswordCheck(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium cannot start");
        return;
    }
    const std::string digest = md5_hex("pw"), stored = web_pwhash_make(digest);
    for (auto _ : state) benchmark::DoNotOptimize(web_pwhash_check(stored, digest));
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond);

// Password checks per second of libsodium alone, as many at once as the host has request threads, on
// a hash of the host's own cost: the most account logins the same cores could give.
double raw_checks_per_second(double seconds) {
    const std::string digest = md5_hex("pw"), stored = web_pwhash_make(digest);
    if (stored.empty()) return 0;
    std::atomic<bool> stop{false};
    std::atomic<long> checks{0};
    std::vector<std::thread> threads;
    Clock::time_point start = Clock::now();
    for (int t = 0; t < kHostThreads; t++) {
        threads.emplace_back([&] {
            while (!stop) {
                if (crypto_pwhash_str_verify(stored.c_str(), digest.data(), digest.size()) == 0) checks++;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    return static_cast<double>(checks) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Slow clients held open against one host: each sends its headers a byte a second; one the host
// ends is opened again. From 127.0.0.10 on, 100 per address, below the host's per-address cap.
struct SlowCrowd {
    SlowCrowd(int port, int count) {
        if (count <= 0) return;
        thread = std::thread([this, port, count] {
            std::vector<int> fds(static_cast<size_t>(count), -1);
            const std::string line = "POST /ov/api.php?&_action=login HTTP/1.0\r\nX-Slow: ";
            std::vector<size_t> sent(fds.size(), 0);
            while (!stop) {
                for (size_t i = 0; i < fds.size() && !stop; i++) {
                    if (fds[i] < 0) {
                        fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                        sockaddr_in local{}, host{};
                        local.sin_family = host.sin_family = AF_INET;
                        std::string from = "127.0.0." + std::to_string(10 + i / 100);
                        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
                        host.sin_port = htons(static_cast<uint16_t>(port));
                        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        bind(fds[i], reinterpret_cast<sockaddr*>(&local), sizeof(local));
                        connect(fds[i], reinterpret_cast<sockaddr*>(&host), sizeof(host));
                        sent[i] = 0;
                        continue;
                    }
                    char byte = sent[i] < line.size() ? line[sent[i]] : 'a';
                    if (send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                        sent[i]++;
                    } else if (errno != EAGAIN && errno != EINPROGRESS && errno != ENOTCONN) {
                        close(fds[i]);
                        fds[i] = -1;
                    }
                }
                for (int k = 0; k < 10 && !stop; k++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int fd : fds) {
                if (fd >= 0) close(fd);
            }
        });
    }
    ~SlowCrowd() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The arguments: PostgreSQL (1) or SQLite (0), the number of hosts on the database, and the slow
// connections held open against the first host.
void bench_backends(benchmark::internal::Benchmark* b) {
    b->ArgNames({"postgresql", "hosts", "slow"})->Args({0, 1, 0})->Args({1, 1, 0})->Args({1, 3, 0})->Args({0, 1, 500});
}

void BM_GuestLogins(benchmark::State& state) {
    BenchHosts bench(state.range(0) != 0, static_cast<int>(state.range(1)));
    if (!bench.ok) {
        state.SkipWithError("the hosts did not open");
        return;
    }
    const std::string body = "sync=&friends=&rdata=%7b%7d";
    SlowCrowd slow(bench.ports[0], static_cast<int>(state.range(2)));
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::vector<double> ms =
            load(bench.ports, 200, [&](int c, int k) { return std::make_pair(guest_login(c * 1000 + k), body); });
        report(state, ms, std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_GuestLogins)->Apply(bench_backends)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AccountLogins(benchmark::State& state) {
    BenchHosts bench(state.range(0) != 0, static_cast<int>(state.range(1)));
    if (!bench.ok) {
        state.SkipWithError("the hosts did not open");
        return;
    }
    // One account per client, made before the clock starts.
    for (int c = 0; c < kClients * static_cast<int>(bench.ports.size()); c++) {
        std::string udid = udid_of(c), name = "Pilot " + std::to_string(c);
        std::string data = "{\"email\":\"\",\"passwd\":\"" + std::string(mk_mask(md5_hex("pw").c_str(), udid.c_str(), 32)) + "\"}";
        post(bench.ports[0], query("g:" + name, name, "", "", udid, "create"), "&data=" + encode(data));
    }
    const std::string body = "sync=&friends=&rdata=%7b%7d";
    // The same cores' raw limit in the same run, just before and just after, since other work on the
    // machine may change meanwhile.
    double raw = raw_checks_per_second(3) / 2;
    SlowCrowd slow(bench.ports[0], static_cast<int>(state.range(2)));
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::vector<double> ms = load(bench.ports, 30, [&](int c, int) { return std::make_pair(account_login(c), body); });
        report(state, ms, std::chrono::duration<double>(Clock::now() - start).count());
    }
    raw += raw_checks_per_second(3) / 2;
    state.counters["raw_per_s"] = raw;
    state.counters["of_raw"] = raw > 0 ? state.counters["per_s"] / raw : 0;
}
BENCHMARK(BM_AccountLogins)->Apply(bench_backends)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
