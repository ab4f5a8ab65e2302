// The web host, run as its own program, under sieges at the level of connections: idle connections
// beside a stream of oversized requests under a low open-file limit, idle connections from thousands
// of addresses, clients that leave while their request is on a worker when the host is stopped, and
// faulty framings of a request. Meanwhile its memory stays bounded, an honest client from another
// address is answered in time with what it asked for, and the host never runs out of descriptors.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "load_proof.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "test_ports.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kHonestAddress = "127.0.0.2";
const long kRssMaxKb = 300 * 1024;
const double kAnsweredWithinS = 2.0;
const std::set<std::string> kSyncFiles = {"welcome.txt", "rules.txt", "map_01.json"};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Address n of the loopback net 127.<net>.0.0/16.
std::string address_in(int net, int n) {
    return "127." + std::to_string(net) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

std::string guest_login_path(int n) {
    std::string udid = md5_hex("honest device " + std::to_string(n)), name = "Honest~" + std::to_string(n);
    WebHostIdentity id{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
    return web_host_query(id, "login");
}

// A guest login from the honest address: its seconds (-1: not answered as a login), and whether the
// sync list it carries names exactly the folder's files.
struct Honest {
    double seconds = -1;
    bool sync_right = false;
    std::string reply;
};

Honest honest_login(int port, int n) {
    Honest honest;
    Clock::time_point start = Clock::now();
    honest.reply = web_host_exchange(kHonestAddress, port, guest_login_path(n), "sync=&friends=&rdata=%7b%7d");
    if (honest.reply.find("\r\nX-Type: login\r\n") == std::string::npos) return honest;
    honest.seconds = seconds_since(start);
    size_t at = honest.reply.find("\r\n\r\n");
    std::string text = at == std::string::npos ? std::string() : honest.reply.substr(at + 4);
    var body, sync;
    if (json_decode(body, text.c_str(), static_cast<int>(text.size())) != 0 || body.__type__() != 4) return honest;
    std::string sync_text = body["sync"].__str__();
    if (json_decode(sync, sync_text.c_str(), static_cast<int>(sync_text.size())) != 0 || sync.__type__() != 4) return honest;
    var list = sync["sync"];
    honest.sync_right = list.__type__() == 4 && list.__len__() == static_cast<int>(kSyncFiles.size());
    for (const std::string& name : kSyncFiles) honest.sync_right = honest.sync_right && list.__has__(var(name));
    return honest;
}

// The descriptors a process holds.
int files_open(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        n++;
    }
    return n;
}

// The test's own open-file limit raised to at least files; false when its hard limit is lower.
bool raise_own_files(rlim_t files) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < files) return false;
    if (limit.rlim_cur >= files) return true;
    limit.rlim_cur = files;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

struct Siege {
    const char* what;
    rlim_t host_files;     // the host's open-file limit, soft and hard (0: the test's)
    int idle;              // idle connections held open, each opened again when the host ends it
    int idle_per_address;  // from 127.<idle_net>.x.y
    int idle_net;
    int oversized_per_s;  // requests declaring a body past the limit, each left unread for 2 s
    double seconds;
    double answered_min;  // share of honest logins answered within kAnsweredWithinS
};

const Siege kSieges[] = {
    {"idle connections and oversized requests under 1024 descriptors", 1024, 800, 128, 16, 400, 10, 0.90},
    {"idle connections from 3000 addresses", 0, 12000, 4, 1, 0, 10, 0.95},
};

// The attacker's side: idle connections in an epoll set (any event is their end), oversized requests
// sent once connected and closed after a while.
struct Attack {
    const Siege& siege;
    int port;
    int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> idle;
    struct Oversized {
        int fd;
        Clock::time_point opened;
        bool sent;
    };
    std::deque<Oversized> oversized;
    long oversized_made = 0, oversized_done = 0, refused_heard = 0, idle_reopened = 0;

    Attack(const Siege& siege, int port) : siege(siege), port(port), idle(static_cast<size_t>(siege.idle), -1) {}
    ~Attack() {
        for (int fd : idle) {
            if (fd >= 0) close(fd);
        }
        for (const Oversized& o : oversized) close(o.fd);
        close(epoll_fd);
    }
    void open_idle(int k) {
        int fd = web_host_connect_from(address_in(siege.idle_net, k / siege.idle_per_address), port, false);
        idle[static_cast<size_t>(k)] = fd;
        if (fd < 0) return;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u32 = static_cast<uint32_t>(k);
        epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event);
    }
    // Opens what is missing (at most `most` idle connections) and keeps the oversized stream going.
    void step(Clock::time_point start, int most) {
        epoll_event events[512];
        int ready = epoll_wait(epoll_fd, events, 512, 0);
        for (int k = 0; k < ready; k++) {
            int& fd = idle[events[k].data.u32];
            if (fd >= 0) close(fd);
            fd = -1;
        }
        for (int k = 0; k < siege.idle && most > 0; k++) {
            if (idle[static_cast<size_t>(k)] >= 0) continue;
            open_idle(k);
            idle_reopened++;
            most--;
        }
        long due = static_cast<long>(seconds_since(start) * siege.oversized_per_s);
        for (; oversized_made < due; oversized_made++) {
            int fd = web_host_connect_from(address_in(2, static_cast<int>(oversized_made % 40)), port, false);
            if (fd >= 0) oversized.push_back({fd, Clock::now(), false});
        }
        static const std::string request =
            "POST " + guest_login_path(0) + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 2097152\r\n\r\nsync=" + std::string(16 * 1024, 'a');
        for (Oversized& o : oversized) {
            if (!o.sent) o.sent = send(o.fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
        }
        while (!oversized.empty() && seconds_since(oversized.front().opened) > 2) {
            char heard[64] = "";
            if (recv(oversized.front().fd, heard, sizeof(heard) - 1, MSG_DONTWAIT) > 0 && strstr(heard, " 413 ")) {
                refused_heard++;
            }
            close(oversized.front().fd);
            oversized.pop_front();
            oversized_done++;
        }
    }
};

class WebHostSiege : public testing::TestWithParam<Siege> {
protected:
    TempAppData folder{"webhostsiege"};
};

INSTANTIATE_TEST_SUITE_P(Kinds, WebHostSiege, testing::ValuesIn(kSieges),
                         [](const testing::TestParamInfo<Siege>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; c++) name += isalnum(*c) ? *c : '_';
                             return name;
                         });

TEST_P(WebHostSiege, HonestLoginsAreAnsweredInTimeWithTheRightSyncList) {
    const Siege& siege = GetParam();
    // The attack's sockets, the honest client's and the test's own.
    rlim_t own = static_cast<rlim_t>(siege.idle + siege.oversized_per_s * 3 + 512);
    if (!raise_own_files(own)) GTEST_SKIP() << "the open-file limit's hard part is below " << own;
    std::filesystem::path offered = folder.root / "offered";
    std::filesystem::create_directories(offered);
    for (const std::string& name : kSyncFiles) std::ofstream(offered / name) << "content of " << name;
    std::vector<std::string> args = web_host_guests_unlimited();
    args.insert(args.end(), {"-sync", offered.string()});
    WebHostProcess host(folder.root, args, true, std::string(), siege.host_files);
    ASSERT_NE(host.port, 0);
    ASSERT_TRUE(honest_login(host.port, 0).sync_right) << host.output();

    Attack attack(siege, host.port);
    Clock::time_point start = Clock::now();
    std::atomic<bool> done{false};
    std::vector<Honest> honest;
    std::thread honest_player([&] {
        for (int n = 1; !done && n < 400; n++) {
            honest.push_back(honest_login(host.port, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    long rss_max = 0;
    int files_max = 0;
    Clock::time_point looked;
    while (seconds_since(start) < siege.seconds) {
        attack.step(start, siege.idle);
        if (seconds_since(looked) > 0.25) {
            looked = Clock::now();
            rss_max = std::max(rss_max, web_host_rss_kb(host.pid));
            files_max = std::max(files_max, files_open(host.pid));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    honest_player.join();

    size_t in_time = 0, wrong_sync = 0;
    double slowest = 0;
    for (const Honest& h : honest) {
        if (h.seconds > 0 && h.seconds <= kAnsweredWithinS) in_time++;
        if (h.seconds > 0 && !h.sync_right) wrong_sync++;
        slowest = std::max(slowest, h.seconds);
    }
    printf("%s: %zu of %zu honest logins within %.0f s (slowest %.3f s), host RSS at most %ld KB, at most %d "
           "descriptors, %ld idle connections opened again, %ld of %ld oversized requests looked at heard their refusal\n",
           siege.what, in_time, honest.size(), kAnsweredWithinS, slowest, rss_max, files_max, attack.idle_reopened,
           attack.refused_heard, attack.oversized_done);
    ASSERT_GE(honest.size(), 10u) << siege.what;
    EXPECT_GE(static_cast<double>(in_time), siege.answered_min * static_cast<double>(honest.size())) << siege.what;
    for (const Honest& h : honest) {
        if (h.seconds <= 0 || h.sync_right) continue;
        ADD_FAILURE() << siege.what << ": " << wrong_sync << " wrong sync lists, the first: " << h.reply.substr(0, 2000);
        break;
    }
    EXPECT_GT(rss_max, 0);
    EXPECT_LT(rss_max, kRssMaxKb) << siege.what;
    if (siege.host_files > 0) {
        EXPECT_LT(files_max, static_cast<int>(siege.host_files)) << siege.what;
    }
    if (siege.oversized_per_s > 0) {
        EXPECT_GE(attack.refused_heard, attack.oversized_done * 9 / 10) << siege.what;
    }
    std::string log = host.output();
    EXPECT_EQ(log.find("cannot accept"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("sync: cannot read"), std::string::npos) << log.substr(0, 4000);
    Honest after = honest_login(host.port, 999);
    EXPECT_GT(after.seconds, 0) << siege.what << ": the host did not carry on";
    EXPECT_TRUE(after.sync_right) << siege.what;
}

// A port for the host, reserved for this test's life; 0 when none is found.
int free_port() { return test_ports::reserve(); }

// Whether a listening socket can be bound to the port as the host binds it.
bool port_bindable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, 1) == 0;
    close(fd);
    return ok;
}

struct Pilot {
    std::string name, password, udid;
};

std::string create_path(const Pilot& p) {
    return web_host_query({"g:" + p.name, p.name, "", mk_mask(md5_hex(p.password).c_str(), md5_hex(p.udid).c_str(), 32), p.udid},
                          "create");
}

std::string create_body(const Pilot& p) {
    var data(4, 0);
    data["email"] = var("");
    data["passwd"] = var(mk_mask(md5_hex(p.password).c_str(), p.udid.c_str(), 32));
    return "&data=" + WebRequest::urlencode(json_encode(data));
}

class WebHostStop : public testing::Test {
protected:
    TempAppData folder{"webhoststop"};
};

TEST_F(WebHostStop, ClientsGoneMidRequestDoNotHoldTheStopAndThePortIsFreeAtOnce) {
    int port = free_port();
    ASSERT_GT(port, 0);
    WebHostProcess host(folder.root, {"-port", std::to_string(port)});
    ASSERT_EQ(host.port, port) << host.output();

    // Account creations keep the workers busy; those answered are remembered.
    std::atomic<bool> creating{true};
    std::mutex made_mutex;
    std::vector<Pilot> made;
    std::vector<std::thread> creators;
    for (int t = 0; t < 12; t++) {
        creators.emplace_back([&, t] {
            for (int k = 0; creating && k < 200; k++) {
                Pilot p{"Pilot " + std::to_string(t) + "-" + std::to_string(k), "pw " + std::to_string(k),
                        md5_hex("device " + std::to_string(t) + "-" + std::to_string(k))};
                std::string reply = web_host_exchange("127.0.0.3", port, create_path(p), create_body(p));
                if (reply.find("\r\nX-Type: login\r\n") == std::string::npos) continue;
                std::lock_guard<std::mutex> hold(made_mutex);
                made.push_back(p);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 20 clients send a whole creation and leave before its answer: half close, half reset.
    std::vector<int> gone;
    for (int k = 0; k < 20; k++) {
        Pilot p{"Leaver " + std::to_string(k), "pw", md5_hex("leaver " + std::to_string(k))};
        int fd = web_host_connect_from("127.0.0.4", port);
        ASSERT_GE(fd, 0);
        std::string body = create_body(p);
        std::string request = "POST " + create_path(p) + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        gone.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (size_t k = 0; k < gone.size(); k++) {
        if (k % 2) {
            linger reset{1, 0};
            setsockopt(gone[k], SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        close(gone[k]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    pid_t pid = host.pid;
    Clock::time_point stop = Clock::now();
    double cpu_at_stop = load_proof::cpu_seconds_of(pid);
    kill(pid, SIGTERM);
    // The port is free while the host may still be answering what it has.
    double bindable_after = -1;
    while (seconds_since(stop) < 1) {
        if (port_bindable(port)) {
            bindable_after = seconds_since(stop);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int raw = 0;
    double exited_after = -1, cpu_after_stop = -1;
    while (seconds_since(stop) < load_proof::hang_guard_s(10).count() / 1000.0) {
        rusage usage{};
        if (wait4(pid, &raw, WNOHANG, &usage) == pid) {
            exited_after = seconds_since(stop);
            cpu_after_stop = load_proof::cpu_seconds_of(usage) - cpu_at_stop;
            host.pid = -1;
            host.port = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    creating = false;
    for (std::thread& c : creators) c.join();
    std::string log = host.output();
    printf("stop: port bindable after %.3f s, host exited after %.3f s (%.2f s of CPU), %zu creations answered\n",
           bindable_after, exited_after, cpu_after_stop, made.size());
    EXPECT_GE(bindable_after, 0) << "the port could not be bound within 1 s of the stop";
    EXPECT_GE(exited_after, 0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    // A client gone would hold the stop while nothing runs: on the wall clock, not in CPU time.
    EXPECT_LE(exited_after, 5.0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(log.find("still under way at the stop"), std::string::npos);
    ASSERT_FALSE(made.empty());

    // A new host on the same port and database: every answered creation is there.
    host.start({"-port", std::to_string(port)});
    ASSERT_EQ(host.port, port) << host.output();
    for (const Pilot& p : made) {
        WebHostIdentity id{"g:" + p.name, p.name, "", mk_mask(md5_hex(p.password).c_str(), md5_hex(p.udid).c_str(), 32), p.udid};
        std::string reply = web_host_exchange(kHonestAddress, port, web_host_query(id, "login"), "sync=&friends=&rdata=%7b%7d");
        EXPECT_NE(reply.find("\r\nX-Type: login\r\n"), std::string::npos) << p.name << ": " << reply;
    }
}

// A request framed one way, and what the host must answer: one reply with this status, then the close.
struct Framing {
    const char* what;
    std::string head;  // after the request line
    std::string body;
    int status;
    size_t piece = 0;  // sent this many bytes at a time (0: all at once)
};

const std::string kLoginBody = "sync=&friends=&rdata=%7b%7d";  // 27 bytes
const std::string kChunkedLogin = "1b\r\n" + kLoginBody + "\r\n0\r\n\r\n";

const Framing kFramings[] = {
    {"sound length", "Content-Length: 27\r\n", kLoginBody, 200},
    {"the same length twice", "Content-Length: 27\r\nContent-Length: 27\r\n", kLoginBody, 200},
    {"sound chunked", "Transfer-Encoding: chunked\r\n", kChunkedLogin, 200},
    {"two lengths that differ", "Content-Length: 27\r\nContent-Length: 30\r\n", kLoginBody + "abc", 400},
    {"a list of lengths", "Content-Length: 27, 30\r\n", kLoginBody, 400},
    {"a length and then chunked", "Content-Length: 27\r\nTransfer-Encoding: chunked\r\n", kChunkedLogin, 400},
    {"chunked and then a length", "Transfer-Encoding: chunked\r\nContent-Length: 27\r\n", kChunkedLogin, 400},
    {"a length that is a word", "Content-Length: abc\r\n", kLoginBody, 400},
    {"a negative length", "Content-Length: -1\r\n", kLoginBody, 400},
    {"a signed length", "Content-Length: +27\r\n", kLoginBody, 400},
    {"a length with a tail", "Content-Length: 27x\r\n", kLoginBody, 400},
    {"an empty length", "Content-Length:\r\n", kLoginBody, 400},
    {"a space before the colon", "Content-Length : 27\r\n", kLoginBody, 400},
    {"a length past 64 bits", "Content-Length: 99999999999999999999999\r\n", kLoginBody, 413},
    {"a length past the body limit", "Content-Length: 2097152\r\n", kLoginBody, 413},
    {"a coding other than chunked", "Transfer-Encoding: gzip\r\n", kLoginBody, 400},
    {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", kChunkedLogin, 400},
    {"an unknown coding before chunked", "Transfer-Encoding: gzip, chunked\r\n", kChunkedLogin, 501},
    {"a chunk size that is no number", "Transfer-Encoding: chunked\r\n", "zz\r\n" + kLoginBody + "\r\n0\r\n\r\n", 400},
    {"sound length, in pieces", "Content-Length: 27\r\n", kLoginBody, 200, 7},
    {"two lengths that differ, in pieces", "Content-Length: 27\r\nContent-Length: 30\r\n", kLoginBody + "abc", 400, 2},
};

class WebHostFraming : public testing::Test {
protected:
    TempAppData folder{"webhostframing"};
};

TEST_F(WebHostFraming, EachFramingGetsOneReplyAndTheClose) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    for (const Framing& f : kFramings) {
        int fd = web_host_connect_from(kHonestAddress, host.port);
        ASSERT_GE(fd, 0) << f.what;
        std::string request = "POST " + guest_login_path(1) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n" + f.head + "\r\n" + f.body;
        size_t piece = f.piece > 0 ? f.piece : request.size();
        for (size_t at = 0; at < request.size(); at += piece) {
            size_t n = std::min(piece, request.size() - at);
            ASSERT_EQ(send(fd, request.data() + at, n, MSG_NOSIGNAL), static_cast<ssize_t>(n)) << f.what;
            if (f.piece > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Read to the host's close (a reset after the reply counts as a close); 5 s at most.
        std::string reply;
        bool closed = false;
        char buffer[4096];
        Clock::time_point start = Clock::now();
        while (!closed && seconds_since(start) < 5) {
            ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got > 0) reply.append(buffer, static_cast<size_t>(got));
            closed = got == 0 || (got < 0 && errno == ECONNRESET);
        }
        close(fd);
        size_t lines = 0;
        for (size_t at = reply.find("HTTP/1."); at != std::string::npos; at = reply.find("HTTP/1.", at + 1)) lines++;
        EXPECT_EQ(lines, 1u) << f.what << ":\n" << reply;
        EXPECT_EQ(reply.compare(0, 5, "HTTP/"), 0) << f.what << ":\n" << reply;
        EXPECT_EQ(reply.size() > 13 ? reply.substr(8, 5) : reply, " " + std::to_string(f.status) + " ") << f.what << ":\n" << reply;
        EXPECT_TRUE(closed) << f.what;
        if (f.status == 200) {
            EXPECT_NE(reply.find("\r\nX-Type: login\r\n"), std::string::npos) << f.what << ":\n" << reply;
        }
        // The head and the body are parted where the reply says: nothing after its body.
        size_t end = reply.find("\r\n\r\n"), length_at = reply.find("\r\nContent-Length: ");
        if (end == std::string::npos || length_at == std::string::npos || length_at > end) {
            ADD_FAILURE() << f.what << ": no whole head with a length:\n" << reply;
            continue;
        }
        EXPECT_EQ(reply.size() - end - 4, strtoul(reply.c_str() + length_at + 18, nullptr, 10)) << f.what << ":\n" << reply;
    }
    // The host carries on.
    EXPECT_GT(honest_login(host.port, 2).seconds, 0);
}

}  // namespace
