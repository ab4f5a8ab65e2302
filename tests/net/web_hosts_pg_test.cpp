// Several web hosts on one PostgreSQL database, run as their own programs: 2 x 32 clients creating
// overlapping names and logging in while signed round reports pour into both; the database server stopped
// and started again, or frozen, under load; a host started before its database. Each client speaks from
// its own loopback address, as players behind different addresses would, so the per-address limit holds
// no one back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "pg_server_fixture.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"
#include "web_pg.h"

namespace {

const char* const kUnavailable = "The server cannot answer right now. Try again later.";

// One HTTP/1.0 POST from source (a 127.x.y.z address), read to the close.
WebHostReply post_from(const std::string& source, int port, const std::string& path, const std::string& body) {
    WebHostReply reply;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(uint16_t(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(s);
        return reply;
    }
    std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = recv(s, buffer, sizeof(buffer), 0)) > 0;) text.append(buffer, size_t(n));
    close(s);
    size_t end = text.find("\r\n\r\n");
    if (text.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return reply;
    reply.failed = false;
    reply.status = atoi(text.c_str() + text.find(' '));
    reply.body = text.substr(end + 4);
    struct Field {
        const char* name;
        std::string* value;
    } fields[] = {{"\r\nX-Response: ", &reply.x_response}, {"\r\nX-Error: ", &reply.x_error},
                  {"\r\nX-Type: ", &reply.x_type},         {"\r\nX-UID: ", &reply.x_uid},
                  {"\r\nX-Name: ", &reply.x_name}};
    for (Field& f : fields) {
        size_t at = text.find(f.name);
        if (at == std::string::npos || at > end) continue;
        at += strlen(f.name);
        *f.value = text.substr(at, text.find("\r\n", at) - at);
    }
    return reply;
}

// As a player does when a burst of password checks is more than the cores take in time: tries again,
// a few times.
WebHostReply post_until_taken(const std::string& source, int port, const std::string& path, const std::string& body) {
    WebHostReply reply;
    for (int tries = 0; tries < 20; tries++) {
        reply = post_from(source, port, path, body);
        if (reply.x_error != "The server cannot answer right now. Try again later.") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return reply;
}

std::string source_of(int client) { return "127.0.1." + std::to_string(client + 1); }
std::string udid_of(int client) { return md5_hex("device " + std::to_string(client)); }

std::string create_path(const std::string& name, const std::string& udid) {
    return web_host_query({"g:" + name, name, "", "", udid}, "create");
}
std::string create_body(const std::string& password, const std::string& udid) {
    return "&data=" + WebRequest::urlencode("{\"email\":\"\",\"passwd\":\"" +
                                            std::string(mk_mask(md5_hex(password).c_str(), udid.c_str(), 32)) + "\"}");
}
std::string login_path(const std::string& name, const std::string& password, const std::string& udid) {
    return web_host_query({"g:" + name, name, "", mk_mask(md5_hex(password).c_str(), md5_hex(udid).c_str(), 32), udid},
                          "login");
}
std::string guest_path(int client) {
    std::string udid = udid_of(client), name = "Guest~" + std::to_string(client);
    return web_host_query({"q:" + udid, name, md5_hex(udid + "|" + name), "", udid}, "login");
}
const std::string kLoginBody = "sync=&friends=&rdata=%7b%7d";

// A game server's round report, signed with the hosts' secret.
const std::string kSecret = "5c0ffee5c0ffee5c0ffee5c0ffee5c0f";
std::string report_path() { return web_host_query({"", "", "", "", ""}, "report"); }
std::string report_body(const std::string& text) {
    var data(4, 0);
    data["report"] = var(text);
    data["sig"] = var(md5_hex(kSecret + "|" + text));
    return "&data=" + WebRequest::urlencode(json_encode(data));
}

int rank_of(const WebHostReply& r) {
    var body;
    if (json_decode(body, r.body.c_str(), int(r.body.size())) != 0) return -1;
    return int(body["rank"].__num__());
}

struct WebHostsPg : ::testing::Test {
    void SetUp() override {
        server = pg_server::shared();
        if (!server) return;
        db = server->create_database();
        ASSERT_FALSE(db.empty()) << server->failure;
    }
    pg_server::Server* server = nullptr;
    std::string db;
    TempAppData folder{"webhostspg"};
};

TEST_F(WebHostsPg, HostRefusesASchemaNewerThanItKnows) {
    if (!server) return;
    {
        WebHostProcess first(folder.root, {}, true, db);
        ASSERT_NE(first.port, 0);
    }
    WebPgConn conn;
    ASSERT_TRUE(web_pg_open(conn, db));
    ASSERT_EQ(web_pg_exec(conn, "UPDATE schema_version SET version = version + 1").affected, 1);
    WebHostProcess older(folder.root, {}, false, db);
    EXPECT_EQ(older.port, 0);
    EXPECT_NE(older.output().find(", newer than the version 2 this orvane-web knows: run a newer orvane-web"),
              std::string::npos)
        << older.output();
    EXPECT_EQ(web_pg_exec(conn, "SELECT version FROM schema_version").rows,
              (std::vector<std::vector<std::string>>{{"3"}}));
    web_pg_close(conn);
}

TEST_F(WebHostsPg, TwoHostsGiveEachNameOneAccountAndLoseNoRankChange) {
    if (!server) return;
    std::string secret = (folder.root / "secret.txt").string();
    std::ofstream(secret) << kSecret << "\n";
    std::vector<std::string> args{"-secret-file", secret};
    WebHostProcess hosts[2] = {{folder.root, args, true, db}, {folder.root, args, true, db}};
    ASSERT_NE(hosts[0].port, 0);
    ASSERT_NE(hosts[1].port, 0);

    // 2 x 32 clients; every name is wanted by four of them, two on each host, each with its own password.
    const int clients = 64, names = 16;
    auto name_of = [](int client) { return "Pilot " + std::to_string(client % names); };
    auto password_of = [](int client) { return "pw" + std::to_string(client); };
    std::vector<WebHostReply> created(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            created[c] = post_until_taken(source_of(c), hosts[c % 2].port, create_path(name_of(c), udid_of(c)),
                                          create_body(password_of(c), udid_of(c)));
        });
    for (std::thread& t : threads) t.join();
    threads.clear();

    std::map<std::string, int> owner;  // name -> the client whose creation was answered
    for (int c = 0; c < clients; ++c) {
        ASSERT_FALSE(created[c].failed) << c;
        if (created[c].x_type == "login") {
            EXPECT_EQ(owner.count(name_of(c)), 0u) << name_of(c) << " answered twice";
            owner[name_of(c)] = c;
        } else {
            EXPECT_EQ(created[c].x_error, "That OrvaneID is taken.") << c;
        }
    }
    ASSERT_EQ(owner.size(), size_t(names));
    std::set<std::string> uids;
    for (auto& [name, c] : owner) uids.insert(created[c].x_uid);
    EXPECT_EQ(uids.size(), size_t(names));

    // Rounds end while the clients log in: each client's rounds are reported, signed, to both hosts at
    // once, as two game servers sharing the secret might; a round counts on one host only. Every player
    // gains one rank a round, its winner one more.
    const int rounds = 40;
    // applied[2 * client + host][round]: 1 when that host took the round.
    std::vector<std::vector<int>> applied(2 * clients, std::vector<int>(rounds, 0));
    std::atomic<int> report_failures{0};
    for (int c = 0; c < clients; ++c)
        for (int h = 0; h < 2; ++h)
            threads.emplace_back([&, c, h] {
                const std::string& uid = created[owner.at(name_of(c))].x_uid;
                for (int r = 0; r < rounds; ++r) {
                    std::string text = web_host_round_text("c" + std::to_string(c) + "-r" + std::to_string(r),
                                                   r % 2 ? uid : "", {uid});
                    WebHostReply reply = post_from(source_of(c), hosts[h].port, report_path(), report_body(text));
                    if (reply.x_type == "report") {
                        applied[2 * c + h][r] = 1;
                    } else if (reply.x_error != "Report refused: that round was reported already.") {
                        ++report_failures;
                    }
                }
            });
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            int owner_client = owner.at(name_of(c));
            WebHostReply r = post_until_taken(source_of(c), hosts[c % 2].port,
                                              login_path(name_of(c), password_of(c), udid_of(c)), kLoginBody);
            if (c == owner_client) {
                EXPECT_EQ(r.x_uid, created[c].x_uid) << c << " " << r.x_error;
            } else {
                EXPECT_EQ(r.x_error, "Wrong password.") << c;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(report_failures, 0);
    for (int c = 0; c < clients; ++c)
        for (int r = 0; r < rounds; ++r)
            EXPECT_EQ(applied[2 * c][r] + applied[2 * c + 1][r], 1) << "client " << c << " round " << r;

    // Four clients per name, each with rounds rounds and rounds / 2 wins.
    const int expected = 4 * (rounds + rounds / 2);
    for (auto& [name, c] : owner)
        for (WebHostProcess& host : hosts) {
            WebHostReply r = post_from(source_of(c), host.port, login_path(name, password_of(c), udid_of(c)), kLoginBody);
            EXPECT_EQ(r.x_uid, created[c].x_uid) << name;
            EXPECT_EQ(rank_of(r), expected) << name;
        }
}

TEST_F(WebHostsPg, DatabaseRestartUnderLoadGivesTryAgainThenServiceAndNothingTorn) {
    if (!server) return;
    // Each client makes account after account, more than its address may.
    const std::vector<std::string> args{"-create-limit", "1000000/1000000"};
    WebHostProcess hosts[2] = {{folder.root, args, true, db}, {folder.root, args, true, db}};
    ASSERT_NE(hosts[0].port, 0);
    ASSERT_NE(hosts[1].port, 0);

    // A request counts in a phase when it began and ended in it; `mixed` takes the rest.
    enum Phase { before, outage, recovering, after, mixed };
    std::atomic<int> phase{before};
    std::atomic<bool> running{true};
    struct Outcome {
        std::map<int, int> ok, unavailable, other;  // per phase
        std::vector<std::string> others;
        std::vector<std::pair<int, bool>> creations;  // serial, answered
    };
    const int clients = 16;
    std::vector<Outcome> outcomes(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Outcome& out = outcomes[c];
            for (int k = 0; running; ++k) {
                int when = phase;
                // Guests, new accounts, logins: every request touches the database.
                std::string name = "C" + std::to_string(c) + " n" + std::to_string(k);
                WebHostReply r;
                if (k % 2 == 0) {
                    r = post_from(source_of(c), hosts[c % 2].port, guest_path(c), kLoginBody);
                } else {
                    r = post_from(source_of(c), hosts[c % 2].port, create_path(name, udid_of(c)),
                                  create_body("pw", udid_of(c)));
                    out.creations.push_back({k, r.x_type == "login"});
                }
                if (phase != when) when = mixed;
                if (r.x_type == "login") {
                    ++out.ok[when];
                } else if (r.x_error == kUnavailable) {
                    ++out.unavailable[when];
                } else {
                    ++out.other[when];
                    out.others.push_back(r.failed ? "no answer" : r.x_error);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(60));  // within the per-address rate
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    server->stop();
    phase = outage;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // While the server comes up a request may see either; from the moment it takes connections, every
    // request is served, also on the hosts' connections that the stop closed.
    phase = recovering;
    EXPECT_TRUE(server->start()) << server->failure;  // the clients are stopped below either way
    phase = after;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    running = false;
    for (std::thread& t : threads) t.join();

    int ok_before = 0, unavailable_outage = 0, ok_outage = 0, after_ok = 0, after_not = 0;
    for (Outcome& out : outcomes) {
        EXPECT_TRUE(out.others.empty()) << out.others.front();
        ok_before += out.ok[before];
        unavailable_outage += out.unavailable[outage];
        ok_outage += out.ok[outage];
        after_ok += out.ok[after];
        after_not += out.unavailable[after];
    }
    EXPECT_GT(ok_before, 0);
    EXPECT_GT(unavailable_outage, 0);
    EXPECT_EQ(ok_outage, 0);
    EXPECT_GT(after_ok, 0);
    EXPECT_EQ(after_not, 0);
    for (WebHostProcess& host : hosts) EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << "a host stopped";

    // Every answered account is there whole; every unanswered one is there whole or not at all.
    for (int c = 0; c < clients; ++c)
        for (auto [k, answered] : outcomes[c].creations) {
            std::string name = "C" + std::to_string(c) + " n" + std::to_string(k);
            // From an address of its own: the client's has spent its burst.
            std::string source = "127.1." + std::to_string(c) + "." + std::to_string(k + 1);
            WebHostReply r = post_from(source, hosts[0].port, login_path(name, "pw", udid_of(c)), kLoginBody);
            if (answered) {
                EXPECT_EQ(r.x_type, "login") << name << " " << r.x_error;
            } else {
                EXPECT_TRUE(r.x_type == "login" || r.x_error == "Unknown OrvaneID.") << name << " " << r.x_error;
            }
        }
}

// Thaws the server whatever way the test leaves: a frozen server outlives its program.
struct Frozen {
    pg_server::Server& server;
    explicit Frozen(pg_server::Server& s) : server(s) { server.freeze(); }
    ~Frozen() { server.thaw(); }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(WebHostsPg, FrozenDatabaseGivesTryAgainWithinFiveSecondsWhilePagesAreServed) {
    if (!server) return;
    WebHostProcess host(folder.root, {}, true, db);
    ASSERT_NE(host.port, 0);

    // A request counts in a phase when it began and ended in it; `mixed` takes the rest.
    enum Phase { before, frozen, thawing, after, mixed };
    std::atomic<int> phase{before};
    std::atomic<bool> running{true};
    struct Outcome {
        std::map<int, int> ok, unavailable;  // per phase
        std::vector<std::string> others;
        double slowest_frozen = 0;  // seconds, of the requests that began while frozen
    };
    // Fewer clients than the host has workers: each request's time is its own, not a queue's.
    const int clients = 4;
    std::vector<Outcome> outcomes(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Outcome& out = outcomes[c];
            while (running) {
                int when = phase;
                auto start = std::chrono::steady_clock::now();
                WebHostReply r = post_from(source_of(c), host.port, guest_path(c), kLoginBody);
                if (when == frozen) out.slowest_frozen = std::max(out.slowest_frozen, seconds_since(start));
                if (phase != when) when = mixed;
                if (r.x_type == "login") {
                    ++out.ok[when];
                } else if (r.x_error == kUnavailable) {
                    ++out.unavailable[when];
                } else {
                    out.others.push_back(r.failed ? "no answer" : r.x_error);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // within the per-address rate
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int pages_while_frozen = 0;
    {
        Frozen hold(*server);
        phase = frozen;
        // Pages need no database: a frozen one must not hold them up.
        for (int k = 0; k < 3; ++k) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            WebHostReply page = web_host_fetch(host.port, "/ov/preboard.php");
            if (page.status == 200 && !page.body.empty() && phase == frozen) ++pages_while_frozen;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        phase = thawing;
    }
    phase = after;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    running = false;
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(pages_while_frozen, 3);
    int ok_before = 0, ok_frozen = 0, unavailable_frozen = 0, ok_after = 0, unavailable_after = 0;
    for (Outcome& out : outcomes) {
        EXPECT_TRUE(out.others.empty()) << out.others.front();
        EXPECT_LT(out.slowest_frozen, 5.0);
        ok_before += out.ok[before];
        ok_frozen += out.ok[frozen];
        unavailable_frozen += out.unavailable[frozen];
        ok_after += out.ok[after];
        unavailable_after += out.unavailable[after];
    }
    EXPECT_GT(ok_before, 0);
    EXPECT_EQ(ok_frozen, 0);
    EXPECT_GT(unavailable_frozen, 0);
    EXPECT_GT(ok_after, 0);
    EXPECT_EQ(unavailable_after, 0);
    EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << "the host stopped";
}

TEST_F(WebHostsPg, HostStopsAtStartOnADatabaseThatAnswersButRefusesIt) {
    if (!server) return;
    // No outage to wait out: the operator named a database the server does not have.
    WebHostProcess host(folder.root, {}, false, server->url("no_such_database"));
    EXPECT_EQ(host.port, 0);
    EXPECT_NE(host.output().find("cannot use the PostgreSQL database"), std::string::npos) << host.output();
    EXPECT_EQ(host.output().find("waiting for the PostgreSQL database"), std::string::npos) << host.output();
}

TEST_F(WebHostsPg, HostStartedBeforeItsDatabaseWaitsForItThenServes) {
    if (!server) return;
    enum class Down { stopped, frozen };
    for (Down down : {Down::stopped, Down::frozen}) {
        SCOPED_TRACE(down == Down::stopped ? "stopped" : "frozen");
        // A database no host has set up yet: its schema is made once the server answers.
        std::string fresh = server->create_database();
        ASSERT_FALSE(fresh.empty()) << server->failure;
        std::unique_ptr<Frozen> hold;
        if (down == Down::stopped) {
            server->stop();
        } else {
            hold = std::make_unique<Frozen>(*server);
        }
        WebHostProcess host(folder.root, {}, true, fresh);
        ASSERT_NE(host.port, 0);
        EXPECT_NE(host.output().find("waiting for the PostgreSQL database"), std::string::npos) << host.output();

        auto start = std::chrono::steady_clock::now();
        WebHostReply early = post_from(source_of(0), host.port, guest_path(0), kLoginBody);
        EXPECT_EQ(early.x_error, kUnavailable);
        EXPECT_LT(seconds_since(start), 5.0);
        EXPECT_EQ(web_host_fetch(host.port, "/ov/preboard.php").status, 200);

        if (down == Down::stopped) {
            ASSERT_TRUE(server->start()) << server->failure;
        } else {
            hold.reset();
        }
        const std::string udid = udid_of(1);
        WebHostReply created = post_from(source_of(1), host.port, create_path("Late Pilot", udid), create_body("pw", udid));
        EXPECT_EQ(created.x_type, "login") << created.x_error;
        WebHostReply login = post_from(source_of(1), host.port, login_path("Late Pilot", "pw", udid), kLoginBody);
        EXPECT_EQ(login.x_uid, created.x_uid) << login.x_error;
        EXPECT_NE(host.output().find("the PostgreSQL database answers"), std::string::npos) << host.output();
        EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << "the host stopped";
    }
}

}  // namespace
