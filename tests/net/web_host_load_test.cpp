// The web host, run as its own program, under sieges that cost it work or memory: account logins and
// creations from 64 addresses, each under its own rate limit, that would keep every core hashing;
// clients that never read a large login reply, or sip it; a crowd that reads it. Meanwhile an honest
// player from another address gets a proper login reply within 2 s (longer by as much as a busy
// machine gives the host less of a core), the host's memory stays bounded, every flood request is
// answered or refused within about 5 s, and the host ends the connections of replies not taken in time.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "load_proof.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kHonestAddress = "127.0.0.2";
const char* const kOwnerAddress = "127.0.0.3";
const char* const kTryAgain = "X-Error: The server cannot answer right now. Try again later.";
const std::string kOwner = "Owner of the field";
const std::string kOwnerUdid = "0123456789abcdef0123456789abcdef";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The descriptors the process has open: its connections, beside a few of its own.
int open_files(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    int n = 0;
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string login_body(const std::string& sync_state) {
    return "sync=" + WebRequest::urlencode(sync_state) + "&friends=&rdata=%7b%7d";
}

// A guest's login as the game sends it; sync_state is its "sync.dat" ("" for a new player).
std::string guest_login(const std::string& who, const std::string& sync_state) {
    std::string udid = md5_hex(who), name = "Guest~" + udid.substr(0, 6);
    WebHostIdentity id{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
    return post(web_host_query(id, "login"), login_body(sync_state));
}

std::string account_login(const std::string& name, const std::string& password, const std::string& udid) {
    WebHostIdentity id{"g:" + name, name, "", mk_mask(md5_hex(password).c_str(), md5_hex(udid).c_str(), 32), udid};
    return post(web_host_query(id, "login"), login_body(""));
}

std::string account_create(const std::string& name, const std::string& password, const std::string& udid) {
    var data(4, 0);
    data["email"] = var("");
    data["passwd"] = var(mk_mask(md5_hex(password).c_str(), udid.c_str(), 32));
    WebHostIdentity id{"g:" + name, name, "", "", udid};
    return post(web_host_query(id, "create"), "&data=" + WebRequest::urlencode(json_encode(data)));
}

// What the host said: its status line and headers (the body's bytes are only counted).
struct Heard {
    std::string head;
    size_t body = 0;
    bool complete = false;  // the body as long as the reply said
};

void hear(Heard& heard, const char* bytes, size_t n) {
    size_t end = heard.head.find("\r\n\r\n");
    if (end == std::string::npos) {
        heard.head.append(bytes, n);
        end = heard.head.find("\r\n\r\n");
        if (end == std::string::npos) return;
        heard.body = heard.head.size() - end - 4;
        heard.head.resize(end + 4);
    } else {
        heard.body += n;
    }
    size_t length = heard.head.find("\r\nContent-Length: ");
    heard.complete = length != std::string::npos && heard.body == std::stoul(heard.head.substr(length + 18));
}

bool is_login(const Heard& heard) { return heard.complete && heard.head.find("\r\nX-Type: login\r\n") != std::string::npos; }

// One request on its own connection, from the siege's one thread.
struct Exchange {
    std::string source;
    std::string request;
    double at = 0;            // seconds into the siege it starts
    int read_every_ms = 0;    // 0: reads at once; -1: never reads; else 1 KB each time
    int fd = -1;
    size_t sent = 0;
    bool done = false;
    Clock::time_point start, end, next_read;
    Heard heard;
};

// Runs the exchanges, each from its time on, until every one is done or the time is up; then closes
// those still open.
void run_siege(int port, std::vector<Exchange>& all, double seconds, const std::atomic<bool>& enough) {
    Clock::time_point start = Clock::now();
    size_t next = 0, left = all.size();
    std::vector<Exchange*> open;
    std::vector<pollfd> fds;
    char buffer[65536];
    while (left > 0 && seconds_since(start) < seconds && !enough) {
        double now_s = seconds_since(start);
        for (; next < all.size() && all[next].at <= now_s; next++) {
            Exchange& x = all[next];
            x.start = Clock::now();
            x.fd = web_host_connect_from(x.source, port, false, x.read_every_ms != 0 ? 4096 : 0);
            if (x.fd < 0) {
                x.done = true;
                x.end = x.start;
                left--;
                continue;
            }
            open.push_back(&x);
        }
        fds.clear();
        Clock::time_point now = Clock::now();
        for (Exchange* x : open) {
            short events = x->sent < x->request.size() ? POLLOUT : 0;
            bool reads = x->read_every_ms == 0 || (x->read_every_ms > 0 && now >= x->next_read);
            if (reads && x->sent == x->request.size()) events |= POLLIN;
            fds.push_back(pollfd{x->fd, events, 0});
        }
        poll(fds.data(), fds.size(), 5);
        now = Clock::now();
        for (size_t k = 0; k < open.size(); k++) {
            Exchange* x = open[k];
            short got = fds[k].revents;
            bool ended = false;
            if ((got & POLLOUT) && x->sent < x->request.size()) {
                ssize_t n = send(x->fd, x->request.data() + x->sent, x->request.size() - x->sent, MSG_NOSIGNAL);
                if (n > 0) x->sent += static_cast<size_t>(n);
                ended = n < 0 && errno != EAGAIN;
            }
            if (got & POLLIN) {
                size_t want = x->read_every_ms > 0 ? 1024 : sizeof(buffer);
                ssize_t n = recv(x->fd, buffer, want, 0);
                if (n > 0) hear(x->heard, buffer, static_cast<size_t>(n));
                ended = n == 0 || (n < 0 && errno != EAGAIN);
                x->next_read = now + std::chrono::milliseconds(std::max(0, x->read_every_ms));
            } else if (got & (POLLERR | POLLHUP)) {
                ended = true;
            }
            if (!ended) continue;
            close(x->fd);
            x->fd = -1;
            x->done = true;
            x->end = now;
            left--;
            open[k] = nullptr;
        }
        open.erase(std::remove(open.begin(), open.end(), nullptr), open.end());
    }
    for (Exchange* x : open) close(x->fd);
}

struct Siege {
    const char* what;
    bool sync_folder;      // ten files of 200 KB: a new player's login reply of some 2.7 MB
    bool store_list;       // a store list of 2.7 MB, which the crowd asks for instead of logging in
    double hash_flood_per_s;  // per address of 64 on 8 cores (fewer cores, fewer): account logins and creations
    int crowd;             // clients from 20 addresses logging in as new players
    int read_every_ms;     // how the crowd reads its replies
    double seconds;
    bool honest_new;       // the honest player has none of the files yet
};

// The cores this process may use, at most 8: the hash flood is sized for them.
int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::min(8, std::max(1, CPU_COUNT(&set)));
}

class WebHostLoad : public testing::TestWithParam<Siege> {
protected:
    void SetUp() override {
        // Under AddressSanitizer freed memory is held back to catch late uses (256 MB by default); the
        // host's own memory is what is measured here.
        const char* asan = getenv("ASAN_OPTIONS");
        saved_asan = asan ? asan : "";
        had_asan = asan != nullptr;
        setenv("ASAN_OPTIONS", (saved_asan + (saved_asan.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
    }
    void TearDown() override {
        if (had_asan) {
            setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }
    TempAppData folder{"webhostload"};
    std::string saved_asan;
    bool had_asan = false;
};

const Siege kSieges[] = {
    {"hash flood", false, false, 5, 0, 0, 6, true},
    {"non reading crowd", true, false, 0, 500, -1, 13, false},
    {"sipping crowd", true, false, 0, 500, 1000, 13, false},
    {"reading crowd", true, false, 0, 500, 0, 8, false},
    {"sipping crowd of store lists", false, true, 0, 500, 1000, 13, true},
};
const size_t kLargeReply = 2700 * 1000;

INSTANTIATE_TEST_SUITE_P(Kinds, WebHostLoad, testing::ValuesIn(kSieges), [](const testing::TestParamInfo<Siege>& info) {
    std::string name;
    for (const char* c = info.param.what; *c; c++) name += isalnum(*c) ? *c : '_';
    return name;
});

// An exchange from source on a blocking connection, read to the close.
Heard exchange(const std::string& source, int port, const std::string& request) {
    Heard heard;
    int fd = web_host_connect_from(source, port);
    if (fd < 0) return heard;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) hear(heard, buffer, static_cast<size_t>(got));
    }
    close(fd);
    return heard;
}

// The "sync.dat" of a player who has every offered file: the names and versions a login lists.
std::string returning_state(int port) {
    std::string request = guest_login("a returning player", "");
    int fd = web_host_connect_from(kHonestAddress, port);
    std::string reply;
    if (fd >= 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
        char buffer[65536];
        for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
    }
    if (fd >= 0) close(fd);
    size_t body_at = reply.find("\r\n\r\n");
    var body, sync;
    if (body_at == std::string::npos ||
        json_decode(body, reply.c_str() + body_at + 4, static_cast<int>(reply.size() - body_at - 4)) != 0 ||
        body.__type__() != 4 || !body.__has__(var("sync"))) {
        return std::string();
    }
    std::string text = body["sync"].__str__();
    if (json_decode(sync, text.c_str(), static_cast<int>(text.size())) != 0 || sync.__type__() != 4) return std::string();
    return json_encode(sync["sync"]);
}

// The quickest of three guest logins with sync_state, on a host at rest: seconds.
double quickest_login(int port, const std::string& sync_state) {
    double quickest = 1e9;
    for (int k = 0; k < 3; k++) {
        Clock::time_point asked = Clock::now();
        Heard heard = exchange(kHonestAddress, port, guest_login("timed " + std::to_string(k), sync_state));
        if (is_login(heard)) quickest = std::min(quickest, seconds_since(asked));
    }
    return quickest;
}

TEST_P(WebHostLoad, HonestLoginsAreAnsweredMemoryStaysBoundedAndFloodsEndInTime) {
    const Siege& siege = GetParam();
    std::vector<std::string> args = web_host_guests_unlimited();
    if (siege.sync_folder) {
        std::filesystem::path offered = folder.root / "offered";
        std::filesystem::create_directories(offered);
        std::mt19937 random(7);
        for (int f = 0; f < 10; f++) {
            std::string bytes(200 * 1000, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            std::ofstream(offered / ("asset_" + std::to_string(f) + ".png"), std::ios::binary) << bytes;
        }
        args.insert(args.end(), {"-sync", offered.string()});
    }
    if (siege.store_list) {
        std::string pad(kLargeReply, 'a');
        std::mt19937 random(7);
        for (char& c : pad) c = static_cast<char>('a' + random() % 26);
        std::filesystem::path store = folder.root / "store.json";
        std::ofstream(store) << "{\"pad\":\"" << pad << "\"}";
        args.insert(args.end(), {"-store", store.string()});
    }
    WebHostProcess host(folder.root, args);
    ASSERT_NE(host.port, 0);
    // The owner's account, which the flood tries passwords on.
    Heard made = exchange(kOwnerAddress, host.port, account_create(kOwner, "owner's secret", kOwnerUdid));
    ASSERT_TRUE(is_login(made)) << made.head;
    std::string honest_state;
    if (siege.sync_folder && !siege.honest_new) {
        honest_state = returning_state(host.port);
        ASSERT_NE(honest_state, "");
    }
    // The sync files go out as pieces every reply shares: a new player's login costs about what a
    // returning one's does, so a crowd of them is no long work for the workers.
    if (siege.sync_folder && siege.crowd > 0) {
        double fresh = quickest_login(host.port, ""), returning = quickest_login(host.port, honest_state);
        printf("%s: a new player's login takes %.3f s, a returning one's %.3f s\n", siege.what, fresh, returning);
    }

    std::vector<Exchange> flood;
    // Still some twice what the cores hash, yet no more than the test's own share of them can send.
    const double per_s = siege.hash_flood_per_s * cores() / 8;
    for (int a = 0; a < 64 && per_s > 0; a++) {
        std::string source = "127.0." + std::to_string(1 + a / 32) + "." + std::to_string(10 + a % 32);
        int count = static_cast<int>(per_s * siege.seconds);
        for (int k = 0; k < count; k++) {
            Exchange x;
            x.source = source;
            std::string udid = md5_hex(source + " " + std::to_string(k));
            x.request = k % 2 ? account_login(kOwner, "guess " + std::to_string(k), udid)
                              : account_create("Flood " + std::to_string(a) + " " + std::to_string(k), "pw", udid);
            // Spread out, each address at its own phase.
            x.at = (k + a / 64.0) / per_s;
            flood.push_back(std::move(x));
        }
    }
    for (int c = 0; c < siege.crowd; c++) {
        Exchange x;
        x.source = "127.0.3." + std::to_string(10 + c / 25);
        std::string who = "crowd " + std::to_string(c);
        if (siege.store_list) {
            std::string udid = md5_hex(who);
            x.request = "GET " + web_host_query(WebHostIdentity{"q:" + udid, "Guest", "", "", udid}, "store") +
                        " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        } else {
            x.request = guest_login(who, "");
        }
        x.read_every_ms = siege.read_every_ms;
        x.at = c * 0.002;
        flood.push_back(std::move(x));
    }
    std::sort(flood.begin(), flood.end(), [](const Exchange& a, const Exchange& b) { return a.at < b.at; });

    // An honest login is due within 2 s where the host has a core of its own; where a busy machine gives
    // it only a share, within as much longer (at most four times): what is measured is how the host
    // shares its time between the crowd and the honest, not how much time the machine gives it. The
    // share is taken before the siege and again and again during it, since the load of a busy machine
    // changes within seconds: each login is judged by the lowest share seen around it.
    const double share = load_proof::core_share();
    auto honest_due_s = [](double share_then) { return 2.0 / std::max(0.25, std::min(1.0, share_then)); };
    int files_before = open_files(host.pid);
    long rss_before = web_host_rss_kb(host.pid);
    std::atomic<bool> siege_over{false}, host_let_go{false};
    // Past the siege's time, the hash flood's requests get 6 s more to end.
    const double drain_s = siege.hash_flood_per_s > 0 ? 6 : 0;
    // A crowd that leaves its replies untaken stays until the host has ended them: a busy machine may
    // queue the last replies seconds late, and their 10 s run from then. Only a hang reaches the guard.
    const double siege_s = siege.read_every_ms != 0
                               ? std::chrono::duration<double>(load_proof::hang_guard_s(siege.seconds + 10)).count()
                               : siege.seconds + drain_s;
    std::thread siege_thread([&] {
        run_siege(host.port, flood, siege_s, host_let_go);
        siege_over = true;
    });
    Clock::time_point start = Clock::now();

    // Spins 100 ms of every 500: a tenth of a core, beside the host's many busy threads.
    struct ShareSeen {
        double from_s, to_s, share;
    };
    std::vector<ShareSeen> shares_seen;
    std::atomic<bool> honest_done{false};
    std::thread share_sampler([&] {
        while (!honest_done) {
            double from_s = seconds_since(start);
            double now_share = load_proof::core_share(100);
            shares_seen.push_back({from_s, seconds_since(start), now_share});
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });

    // An honest player all along: a guest, and now and then the owner, each from an address of its own.
    struct Honest {
        double asked_s, seconds;
        Heard heard;
    };
    std::vector<Honest> guests, owner;
    std::thread honest_player([&] {
        for (int n = 0; n < 200 && seconds_since(start) < siege.seconds; n++) {
            Clock::time_point asked = Clock::now();
            Heard heard = exchange(kHonestAddress, host.port, guest_login("honest " + std::to_string(n), honest_state));
            guests.push_back({std::chrono::duration<double>(asked - start).count(), seconds_since(asked), heard});
            if (n % 4 == 3 && siege.hash_flood_per_s > 0) {
                asked = Clock::now();
                heard = exchange(kOwnerAddress, host.port, account_login(kOwner, "owner's secret", kOwnerUdid));
                owner.push_back({std::chrono::duration<double>(asked - start).count(), seconds_since(asked), heard});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        honest_done = true;
    });

    long rss_max = 0;
    int files_max = 0, files_late = -1;
    const double reply_deadline_s = 10;
    while (!siege_over) {
        rss_max = std::max(rss_max, web_host_rss_kb(host.pid));
        files_max = std::max(files_max, open_files(host.pid));
        // Every reply must be taken by 10 s after it was queued: the host ends the rest. On a loaded
        // machine the crowd's replies are queued over some seconds, so the fewest seen from then on counts.
        if (siege.read_every_ms != 0 && seconds_since(start) > reply_deadline_s + 2.5) {
            int files = open_files(host.pid);
            files_late = files_late < 0 ? files : std::min(files_late, files);
            if (seconds_since(start) >= siege.seconds && files_late <= files_before + 8) host_let_go = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    honest_player.join();
    share_sampler.join();
    siege_thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long rss_after = web_host_rss_kb(host.pid);

    // The flood: how each ended, and how long each waited.
    int answered = 0, refused = 0, unanswered = 0, full = 0;
    double slowest = 0;
    for (const Exchange& x : flood) {
        if (x.heard.head.empty()) {
            unanswered++;
            continue;
        }
        if (x.heard.head.find(kTryAgain) != std::string::npos) {
            refused++;
        } else {
            answered++;
        }
        full += is_login(x.heard);
        slowest = std::max(slowest, std::chrono::duration<double>(x.end - x.start).count());
    }
    // The lowest share seen while a login waited, or in the last sample before it was asked.
    auto share_around = [&](const Honest& h) {
        double lowest = share;
        for (const ShareSeen& seen : shares_seen) {
            if (seen.to_s >= h.asked_s - 0.6 && seen.from_s <= h.asked_s + h.seconds) lowest = std::min(lowest, seen.share);
        }
        return lowest;
    };
    int honest_in_time = 0;
    double honest_slowest = 0, most_due_s = 0, lowest_share = share;
    for (const Honest& h : guests) {
        double due_s = honest_due_s(share_around(h));
        honest_in_time += is_login(h.heard) && h.seconds <= due_s;
        honest_slowest = std::max(honest_slowest, h.seconds);
        most_due_s = std::max(most_due_s, due_s);
    }
    for (const ShareSeen& seen : shares_seen) lowest_share = std::min(lowest_share, seen.share);
    int owner_in = 0;
    double owner_slowest = 0;
    for (const Honest& h : owner) {
        owner_in += is_login(h.heard);
        owner_slowest = std::max(owner_slowest, h.seconds);
    }
    printf("%s: RSS %ld KB before, at most %ld KB, %ld KB after; descriptors %d before, at most %d, %d late\n",
           siege.what, rss_before, rss_max, rss_after, files_before, files_max, files_late);
    printf("%s: flood of %zu: %d answered (%d full logins), %d refused, %d unanswered; slowest %.2f s\n", siege.what,
           flood.size(), answered, full, refused, unanswered, slowest);
    printf("%s: a busy thread gets %.2f of a core before, at least %.2f during; honest guest logins %d of %zu "
           "within their due (at most %.1f s), slowest %.2f s; owner's logins %d of %zu, slowest %.2f s\n",
           siege.what, share, lowest_share, honest_in_time, guests.size(), most_due_s,
           honest_slowest, owner_in, owner.size(), owner_slowest);

    if (getenv("LOAD_DEBUG")) printf("%s\n", host.output().c_str());
    EXPECT_GT(rss_max, 0);
    EXPECT_LT(rss_max, 300 * 1024) << siege.what;
    ASSERT_GE(guests.size(), 5u) << siege.what;
    for (const Honest& h : guests) {
        if (!is_login(h.heard)) ADD_FAILURE() << siege.what << ": an honest login got " << h.heard.head;
    }
    EXPECT_GE(honest_in_time * 10, static_cast<int>(guests.size()) * 9) << siege.what;
    if (siege.hash_flood_per_s > 0) {
        // Every request answered or refused, none after more than about 5 s.
        EXPECT_EQ(unanswered, 0) << siege.what;
        EXPECT_LE(slowest, 5.5) << siege.what;
        EXPECT_GT(answered, 0) << siege.what;
        EXPECT_LE(owner_slowest, 5.5) << siege.what;
    }
    if (siege.store_list) {
        // The list is one copy that every reply sends from: no reply holds bytes of its own, so none is
        // refused, whatever the crowd leaves untaken.
        int lists = 0;
        for (const Exchange& x : flood) lists += x.heard.head.find("\r\nX-Type: store\r\n") != std::string::npos;
        EXPECT_EQ(lists, siege.crowd) << siege.what;
    }
    if (files_late >= 0) {
        EXPECT_LE(files_late, files_before + 8) << siege.what << ": replies left untaken past the deadline";
    }
    EXPECT_TRUE(is_login(exchange(kHonestAddress, host.port, guest_login("after the siege", honest_state))))
        << siege.what << ": the host did not carry on";
}

}  // namespace
