// The web host, run as its own program, against hostile clients on loopback addresses: endless
// headers, an endless chunked body, headers or a body a byte at a time, idle connections, a crowd from
// one address. Meanwhile its memory stays bounded and an honest login from another address is
// answered at once; the host ends each hostile connection by itself. Also: the largest requests the
// game sends legitimately are taken, and a body past the limit is refused before it is read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "load_proof.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kHonestAddress = "127.0.0.2";
const long kRssMaxKb = 200 * 1024;
const size_t kBodyMax = 1024 * 1024;  // the host's body limit, as its README gives it

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string guest_login_path(int n) {
    std::string udid = md5_hex("honest device " + std::to_string(n)), name = "Honest~" + std::to_string(n);
    WebHostIdentity id{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
    return web_host_query(id, "login");
}

// A guest login as the game sends it, from kHonestAddress, read to the close: its seconds, or -1 when
// it failed or was not answered as a login.
double honest_login(int port, int n) {
    Clock::time_point start = Clock::now();
    int fd = web_host_connect_from(kHonestAddress, port);
    if (fd < 0) return -1;
    std::string body = "sync=&friends=&rdata=%7b%7d";
    std::string request = "POST " + guest_login_path(n) + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[4096];
    for (ssize_t got; ok && (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
    close(fd);
    return reply.find("\r\nX-Type: login\r\n") != std::string::npos ? seconds_since(start) : -1;
}

// Connections of one kind: what each sends on connecting, then again and again (as fast as the host
// takes it, or a byte every trickle_ms).
struct Group {
    int connections;
    int per_address;
    std::string opening;
    std::string stream;
    int trickle_ms;
};

struct Hostile {
    const char* what;
    std::vector<Group> groups;
    double ended_within_s;  // every connection ended by the host by then
    const char* reply;      // what each connection hears before its end ("": not checked)
    int open_max;           // connections the host keeps open a second in (0: not checked)
    // Ended by what they sent, not by a clock of the host's: as much later as a busy machine gives the
    // host and this test less of a core to read and send it.
    bool by_bytes = false;
};

struct Raw {
    int fd = -1;
    const Group* group = nullptr;
    size_t position = 0;  // into the group's stream
    size_t sent = 0;
    Clock::time_point next;
    std::string heard;
    bool ended = false;
};

// Sends what the group wants now; reads what the host says. False once the host has ended it.
bool pump(Raw& raw, Clock::time_point now) {
    char buffer[4096];
    for (ssize_t got; (got = recv(raw.fd, buffer, sizeof(buffer), MSG_DONTWAIT)) != 0;) {
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        if (raw.heard.size() < 4096) raw.heard.append(buffer, static_cast<size_t>(got));
    }
    if (recv(raw.fd, buffer, 1, MSG_DONTWAIT | MSG_PEEK) == 0) return false;
    const std::string& stream = raw.group->stream;
    if (stream.empty()) return true;
    size_t rounds = raw.group->trickle_ms > 0 ? (now >= raw.next ? 1 : 0) : 64;
    for (size_t k = 0; k < rounds; k++) {
        size_t want = raw.group->trickle_ms > 0 ? 1 : stream.size() - raw.position;
        ssize_t n = send(raw.fd, stream.data() + raw.position, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        raw.sent += static_cast<size_t>(n);
        raw.position = (raw.position + static_cast<size_t>(n)) % stream.size();
        raw.next = now + std::chrono::milliseconds(raw.group->trickle_ms);
    }
    return true;
}

class WebHostHostile : public testing::TestWithParam<Hostile> {
protected:
    TempAppData folder{"webhostile"};
};

const std::string kChunk = "8000\r\n" + std::string(0x8000, 'a') + "\r\n";
const std::string kPad = "X-Pad: " + std::string(57, 'p') + "\r\n";

const Hostile kHostile[] = {
    {"endless headers", {{40, 20, "GET /ov/preboard.php HTTP/1.0\r\n", kPad, 0}}, 4,
     "HTTP/1.0 431 Request Header Fields Too Large", 0, true},
    {"endless chunked body",
     {{20, 10,
       "POST /ov/api.php?&_action=login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
       kChunk, 0}},
     4, "X-Error: Request too large.", 0, true},
    {"slow headers beside idle connections",
     {{200, 50, "GET /ov/preboard.php HTTP/1.0\r\n", "X-Slow: a\r\n", 1000}, {300, 50, "", "", 0}}, 9, "", 0},
    {"slow body",
     {{100, 50,
       "POST /ov/api.php?&_action=login HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 100000\r\n\r\n",
       "sync=", 1000}},
     14, "", 0},
    {"a crowd from one address", {{400, 400, "", "", 0}}, 9, "", 128},
};

INSTANTIATE_TEST_SUITE_P(Kinds, WebHostHostile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; c++) name += isalnum(*c) ? *c : '_';
                             return name;
                         });

TEST_P(WebHostHostile, MemoryStaysBoundedHonestLoginsAreAnsweredAndTheHostEndsThem) {
    const Hostile& hostile = GetParam();
    WebHostProcess host(folder.root, web_host_guests_unlimited());
    ASSERT_NE(host.port, 0);
    ASSERT_GT(honest_login(host.port, 0), 0) << host.output();

    const double share = load_proof::core_share();
    std::vector<Raw> raws;
    int address = 10;
    for (const Group& group : hostile.groups) {
        for (int c = 0; c < group.connections; c++) {
            if (c > 0 && c % group.per_address == 0) address++;
            Raw raw;
            raw.group = &group;
            raw.fd = web_host_connect_from("127.0.0." + std::to_string(address), host.port);
            ASSERT_GE(raw.fd, 0) << c;
            if (!group.opening.empty()) {
                // Refused at once (past the per-address cap), a connection may not take it.
                if (send(raw.fd, group.opening.data(), group.opening.size(), MSG_NOSIGNAL) > 0) raw.sent += group.opening.size();
            }
            raws.push_back(raw);
        }
        address++;
    }
    Clock::time_point start = Clock::now();

    // Honest logins from another address all along.
    std::atomic<bool> done{false};
    std::vector<double> honest;
    std::thread honest_player([&] {
        // At least five, however soon a busy machine's host ends the siege.
        for (int n = 1; (!done || n <= 5) && n < 200; n++) {
            honest.push_back(honest_login(host.port, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    long rss_max = 0;
    int open_after_a_second = -1;
    size_t ended = 0;
    const double bound = hostile.ended_within_s / (hostile.by_bytes ? std::max(0.25, std::min(1.0, share)) : 1.0);
    while (seconds_since(start) < bound + 1 && (ended < raws.size() || seconds_since(start) < 2.5)) {
        Clock::time_point now = Clock::now();
        for (Raw& raw : raws) {
            if (raw.ended || pump(raw, now)) continue;
            raw.ended = true;
            ended++;
            EXPECT_LE(seconds_since(start), bound) << hostile.what << ": ended late";
        }
        if (open_after_a_second < 0 && seconds_since(start) >= 1) open_after_a_second = static_cast<int>(raws.size() - ended);
        rss_max = std::max(rss_max, web_host_rss_kb(host.pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    honest_player.join();

    double slowest = honest.empty() ? 0 : *std::max_element(honest.begin(), honest.end());
    printf("%s: host RSS at most %ld KB, slowest honest login %.3f s; a busy thread got %.2f of a core\n",
           hostile.what, rss_max, slowest, share);
    EXPECT_EQ(ended, raws.size()) << hostile.what << ": the host left connections open past " << bound << " s";
    EXPECT_GT(rss_max, 0);
    EXPECT_LT(rss_max, kRssMaxKb) << hostile.what;
    ASSERT_GE(honest.size(), 5u) << hostile.what;
    for (double s : honest) {
        EXPECT_GT(s, 0) << hostile.what << ": an honest login failed";
        EXPECT_LE(s, 2.0) << hostile.what << ": an honest login took " << s << " s";
    }
    if (hostile.open_max > 0) {
        EXPECT_LE(open_after_a_second, hostile.open_max) << hostile.what;
    }
    for (Raw& raw : raws) {
        // Whatever it streamed, the host stopped reading long before: kernel buffers take a few MB.
        EXPECT_LT(raw.sent, 16u * 1024 * 1024) << hostile.what;
        if (*hostile.reply) {
            EXPECT_NE(raw.heard.find(hostile.reply), std::string::npos) << hostile.what << ": " << raw.heard;
        }
        close(raw.fd);
    }
    EXPECT_GT(honest_login(host.port, 999), 0) << hostile.what << ": the host did not carry on";
}

class WebHostLimits : public testing::Test {
protected:
    void SetUp() override { ryn_web_init(); }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder{"webhostlimits"};
};

TEST_F(WebHostLimits, TheLargestRequestsOfTheGameAreTaken) {
    std::filesystem::path offered = folder.root / "offered";
    std::filesystem::create_directories(offered);
    std::ofstream(offered / "welcome.txt") << "hello";
    std::string secret_file = (folder.root / "secret.txt").string();
    std::ofstream(secret_file) << "s3cret\n";
    WebHostProcess host(folder.root, {"-sync", offered.string(), "-secret-file", secret_file});
    ASSERT_NE(host.port, 0);

    // A player's sync list naming 4,000 files, as the game's client sends it.
    var list(4, 0);
    for (int k = 0; k < 4000; k++) {
        char name[64];
        snprintf(name, sizeof(name), "mod_assets/level_%04d.json", k);
        list.__set__(var(name), var(1700000000 + k));
    }
    std::string body = "sync=" + WebRequest::urlencode(json_encode(list)) + "&friends=&rdata=%7b%7d";
    ASSERT_GT(body.size(), 200u * 1024);
    WebHostReply login = web_host_fetch(host.port, guest_login_path(1), body);
    EXPECT_EQ(login.x_error, "");
    EXPECT_EQ(login.x_type, "login");

    // A game server's signed report of a round of 256 players.
    var players(3, 0);
    for (int k = 0; k < 256; k++) list_append(players, var(("q" + md5_hex("player " + std::to_string(k))).substr(0, 15)));
    var round(4, 0);
    round["round"] = var("round-0123456789abcdef");
    round["winner"] = players[0];
    round["players"] = players;
    std::string text = json_encode(round);
    var data(4, 0);
    data["report"] = var(text);
    data["sig"] = var(md5_hex("s3cret|" + text));
    WebHostIdentity server{"", "", "", "", ""};
    WebHostReply report =
        web_host_fetch(host.port, web_host_query(server, "report"), "&data=" + WebRequest::urlencode(json_encode(data)));
    EXPECT_EQ(report.x_error, "");
    EXPECT_EQ(report.x_type, "report");
}

// Sends the headers of a POST to the API, waits up to wait_ms for a word from the host, then sends
// the body as long as the host takes it; what the host said, how much of the body went out, and
// whether the host ended the connection.
struct Pushed {
    std::string heard;
    size_t sent = 0;
    size_t sent_when_heard = 0;
    bool ended = false;
};

Pushed push_body(int port, const std::string& headers, const std::string& piece, size_t total, int wait_ms = 0) {
    Pushed out;
    int fd = web_host_connect_from(kHonestAddress, port);
    if (fd < 0) return out;
    send(fd, headers.data(), headers.size(), MSG_NOSIGNAL);
    Clock::time_point start = Clock::now();
    char buffer[4096];
    while (seconds_since(start) < 10 + wait_ms / 1000.0 && !out.ended) {
        bool may_send = out.sent < total && (!out.heard.empty() || seconds_since(start) * 1000 >= wait_ms);
        pollfd p{fd, static_cast<short>(POLLIN | (may_send ? POLLOUT : 0)), 0};
        poll(&p, 1, 50);
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got > 0 && out.heard.empty()) out.sent_when_heard = out.sent;
            if (got > 0) out.heard.append(buffer, static_cast<size_t>(got));
            if (got == 0 || (got < 0 && errno != EAGAIN)) out.ended = true;
        }
        if (!out.ended && may_send && (p.revents & POLLOUT)) {
            ssize_t n = send(fd, piece.data(), std::min(piece.size(), total - out.sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) out.sent += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) out.ended = true;
        }
    }
    close(fd);
    return out;
}

TEST_F(WebHostLimits, BodiesPastTheLimitAreRefusedBeforeTheyAreRead) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    const std::string api = guest_login_path(1);
    // Refused on the declared length, before a byte of the body; what is sent after is not read.
    for (size_t declared : {2u * 1024 * 1024, 64u * 1024 * 1024}) {
        Pushed pushed = push_body(host.port,
                                  "POST " + api + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(declared) + "\r\n\r\n",
                                  std::string(64 * 1024, 'a'), declared, 30000);
        EXPECT_NE(pushed.heard.find("\r\nX-Error: Request too large.\r\n"), std::string::npos) << pushed.heard;
        EXPECT_EQ(pushed.sent_when_heard, 0u) << declared;
        EXPECT_TRUE(pushed.ended) << declared;
        EXPECT_LT(pushed.sent, 16u * 1024 * 1024) << declared;
    }

    // Chunked, the size shows only as the body comes: refused once past the limit, long before its end.
    const size_t endless = 64u * 1024 * 1024;
    Pushed chunked = push_body(host.port,
                               "POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
                               kChunk, endless);
    EXPECT_NE(chunked.heard.find("\r\nX-Error: Request too large.\r\n"), std::string::npos) << chunked.heard;
    EXPECT_TRUE(chunked.ended);
    EXPECT_GT(chunked.sent, kBodyMax);
    EXPECT_LT(chunked.sent, 16 * kBodyMax);

    // A body within the limit still works, chunked too.
    std::string small = "sync=&friends=&rdata=%7b%7d";
    char size[16];
    snprintf(size, sizeof(size), "%zx", small.size());
    Pushed fine = push_body(host.port,
                            "POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n\r\n" + size + "\r\n" + small +
                            "\r\n0\r\n\r\n",
                            "", 0);
    EXPECT_NE(fine.heard.find("\r\nX-Type: login\r\n"), std::string::npos) << fine.heard;
}

TEST_F(WebHostLimits, WhileTheDatabaseHangsRequestsThatNeedNoneAreAnsweredAtOnce) {
    // Every creation below must reach the database: more than one address may make by default.
    WebHostProcess host(folder.root, {"-create-limit", "12/3600"});
    ASSERT_NE(host.port, 0);
    ASSERT_GT(honest_login(host.port, 0), 0);
    // Another program holds the database's write lock: every account creation waits on it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host.db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // More creations than the host has workers, each stuck until the lock goes.
    const int creations = 12;
    std::vector<std::string> created(creations);
    std::atomic<int> creations_answered{0};
    std::vector<std::thread> players;
    for (int k = 0; k < creations; k++) {
        players.emplace_back([&, k] {
            std::string udid = md5_hex("creator " + std::to_string(k)), name = "Pilot " + std::to_string(k);
            WebHostIdentity id{"g:" + name, name, "", "", udid};
            var data(4, 0);
            data["email"] = var("");
            data["passwd"] = var(mk_mask(md5_hex("pw").c_str(), udid.c_str(), 32));
            created[k] = web_host_exchange("127.0.0.3", host.port, web_host_query(id, "create"),
                                  "&data=" + WebRequest::urlencode(json_encode(data)));
            creations_answered++;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WebHostIdentity guest{"q:" + md5_hex("x"), "Guest~1", md5_hex(md5_hex("x") + "|Guest~1"), "", md5_hex("x")};
    struct Quick {
        std::string path, expect;
    } quick[] = {
        {"/ov/preboard.php", "200 OK"},
        {"/ov/community.php", "<!DOCTYPE html>"},
        {web_host_query(guest, "store"), "\r\nX-Type: store\r\n"},
    };
    // At once, whatever the clock says: each is answered while every creation still waits on the lock
    // (for the database's 5 s at least). Behind the stuck workers it would come only after them.
    for (const Quick& q : quick) {
        std::string reply = web_host_exchange(kHonestAddress, host.port, q.path, "");
        EXPECT_NE(reply.find(q.expect), std::string::npos) << q.path << ": " << reply;
        EXPECT_EQ(creations_answered.load(), 0) << q.path << ": answered only after a creation";
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (std::thread& p : players) p.join();
    // Each creation got an answer the game shows: made, or "try again".
    for (const std::string& reply : created) EXPECT_NE(reply.find("\r\nX-Response: OK\r\n"), std::string::npos) << reply;
}

}  // namespace
