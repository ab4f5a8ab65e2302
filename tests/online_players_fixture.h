// The online game server against its own logged-in players: the program serves data/mod_online.lua
// with a secret; players of this test hold tickets made from it, time their round trips and keep
// what they hear; a player in a child process sends whatever it likes.
#pragma once

#include <fcntl.h>
#include <poll.h>

#include <ctime>
#include <map>

#include "login_keys.h"
#include "net_pack.h"
#include "net_program_fixture.h"

namespace online_players {

using namespace net_program;

const char* const SECRET = "5be0c6a1d2e3f4a5b6c7d8e9f0a1b2c3";

inline std::string ticket(const std::string& uid, const std::string& name) {
    return login_ticket(SECRET, uid, name, login_ticket_window(time(nullptr)));
}

struct OnlineServer {
    explicit OnlineServer(const char* tag, std::vector<std::string> extra = {})
        : files(tag), port(free_port()), secret_file((files.root / "secret.txt").string()) {
        std::ofstream(secret_file) << SECRET << "\n";
        std::vector<std::string> args = {"-headless", "-port", std::to_string(port), "-secret-file", secret_file,
                                         "-mod", data_file("mod_online.lua")};
        args.insert(args.end(), extra.begin(), extra.end());
        program.reset(new Program(tag, args));
    }
    bool up() { return program->wait_for("hosting on port " + std::to_string(port), 10000); }
    // The server's resident memory in kB (VmRSS), 0 when it cannot be read.
    long resident_kb() {
        std::string status = read_file("/proc/" + std::to_string(program->pid) + "/status");
        size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0 : atol(status.c_str() + at + 6);
    }
    // How many times the text is in the output.
    int count(const std::string& text) {
        std::string out = program->output();
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
        return n;
    }
    TempAppData files;
    int port;
    std::string secret_file;
    std::unique_ptr<Program> program;
};

// The sum of the counts before `what` in the server's "net: dropped from UID|NAME at ADDRESS: ..."
// lines, of those naming the uid when one is given.
inline int dropped_in_log(const std::string& log, const std::string& what, const std::string& uid = "") {
    const std::string head = "net: dropped from " + (uid.empty() ? "" : uid + "|");
    int sum = 0;
    for (size_t line = log.find(head); line != std::string::npos; line = log.find(head, line + 1)) {
        size_t end = log.find('\n', line), at = log.find(" " + what, line);
        if (at == std::string::npos || at > end) continue;
        sum += atoi(log.c_str() + log.rfind(' ', at - 1) + 1);
    }
    return sum;
}

// A logged-in player of this test: the real client side of the world sync, pings of its own that
// it times ("P" comes back with what it carried), and every other message that is not world sync.
struct Online {
    Online(int port, const std::string& uid, const std::string& name) : uid(uid), world(new Orvane()) {
        sys_init(*world);
        net.init("127.0.0.1", port, uid, name, ticket(uid, name));
        net.open();
    }
    ~Online() {
        if (net.opened) net.deinit();
    }
    void step() {
        net.loop(0);
        NetMessage msg;
        while (net.poll(&msg)) {
            if (msg.type == "P" && msg.data.compare(0, 6, "probe ") == 0) {
                auto found = probes.find(atoi(msg.data.c_str() + 6));
                if (found != probes.end() && found->second.ms < 0)
                    found->second.ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            Clock::now() - found->second.sent)
                                                            .count());
                continue;
            }
            orvane_client_handle(&net, *world, msg);
            if (msg.type.size() > 1) seen.push_back(msg.type + " " + msg.data);
        }
    }
    // A ping of our own, sent reliably so that a datagram lost under load is only late.
    void probe() {
        int k = static_cast<int>(probes.size());
        probes[k] = Probe{Clock::now(), -1};
        net.send("", "P", "probe " + std::to_string(k), 1);
    }
    // The longest round trip of the probes sent in [from, to); one still unanswered counts as long
    // as it has been out.
    int longest(Clock::time_point from, Clock::time_point to) {
        int most = 0;
        for (auto& entry : probes) {
            const Probe& p = entry.second;
            if (p.sent < from || p.sent >= to) continue;
            int out = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - p.sent).count());
            int ms = p.ms >= 0 ? p.ms : out;
            most = std::max(most, ms);
        }
        return most;
    }
    bool saw(const std::string& text) {
        for (const std::string& s : seen)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    int me() {
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_user && strncmp(item.user_uid, uid.c_str(), 16) == 0) return n;
        }
        return 0;
    }
    int planets() {
        int user = me(), count = 0;
        for (int n = 1; user && n < world->high_water; n++)
            count += world->items[n].in_use == 1 && world->items[n].has_planet && world->items[n].owner_n == user;
        return count;
    }
    // A planet of mine with the most ships and the planet farthest from it, or false while there is none.
    bool pick_far(int* from, int* to) {
        int user = me();
        *from = *to = 0;
        for (int n = 1; user && n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_planet && item.owner_n == user &&
                (!*from || item.ships_value > world->items[*from].ships_value))
                *from = n;
        }
        if (!*from) return false;
        float best = -1;
        const Item& h = world->items[*from];
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use != 1 || !item.has_planet || n == *from) continue;
            float dx = item.position_x - h.position_x, dy = item.position_y - h.position_y;
            if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, *to = n;
        }
        return *to != 0;
    }
    // A fleet of mine in flight, 0 when there is none.
    int fleet() {
        int user = me();
        for (int n = 1; user && n < world->high_water; n++)
            if (world->items[n].in_use == 1 && world->items[n].has_fleet && world->items[n].owner_n == user) return n;
        return 0;
    }

    struct Probe {
        Clock::time_point sent;
        int ms;
    };
    std::string uid;
    std::unique_ptr<Orvane> world;
    NetClient net;
    std::vector<std::string> seen;
    std::map<int, Probe> probes;
};

// Steps the players for about ms, each every few milliseconds.
inline void run(const std::vector<Online*>& players, int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        for (Online* p : players) p->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < end);
}

// Steps the players until each has heard the text; false at a deadline far past the ms it takes on a
// quiet machine.
inline bool hear(const std::vector<Online*>& players, const std::string& text, int ms = 10000) {
    Clock::time_point end = Clock::now() + load_proof::hang_guard_ms(ms);
    while (Clock::now() < end) {
        run(players, 20);
        bool all = true;
        for (Online* p : players) all = all && p->saw(text);
        if (all) return true;
    }
    return false;
}

// What the hostile player of a child process floods the server with, once it has joined.
enum class FloodKind { chat, redirects };

// A logged-in player in a child process: once it has a seat it writes "r" to the pipe, then sends
// `per_second` chat lines or redirects of a fleet of its own for `seconds`, and writes "d" when it
// is done. A child that finds no seat, or no fleet to redirect, writes "x".
struct Flooder {
    Flooder(int port, FloodKind kind, int per_second, int seconds) {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            _exit(child(port, kind, per_second, seconds, fds[1]));
        }
        close(fds[1]);
        fd = fds[0];
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~Flooder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    // What the child has written so far.
    const std::string& said() {
        char buffer[16];
        ssize_t got;
        while (fd >= 0 && (got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    bool says(char c) { return said().find(c) != std::string::npos; }

    static int child(int port, FloodKind kind, int per_second, int seconds, int out) {
        Online me(port, "mallory", "Mallory");
        Clock::time_point end = Clock::now() + load_proof::hang_guard_s(15);
        while (Clock::now() < end && !me.saw("welcome ")) run({&me}, 20);
        int fleet = 0, from = 0, to = 0;
        if (kind == FloodKind::redirects) {
            // A fleet from my planet to the farthest one, to be turned back and forth.
            while (Clock::now() < end && !fleet) {
                if (me.pick_far(&from, &to)) orvane_client_send(&me.net, *me.world, 100, from, to);
                run({&me}, 300);
                fleet = me.fleet();
            }
        }
        if (!me.saw("welcome ") || (kind == FloodKind::redirects && !fleet)) {
            (void)!write(out, "x", 1);
            return 1;
        }
        (void)!write(out, "r", 1);
        Clock::time_point start = Clock::now(), stop = start + std::chrono::seconds(seconds);
        long sent = 0;
        Clock::time_point next_fleet = start + std::chrono::seconds(1);
        while (Clock::now() < stop) {
            long due = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() *
                       per_second / 1000;
            if (kind == FloodKind::redirects) {
                int now_fleet = me.fleet();
                if (now_fleet) fleet = now_fleet;
                // A fleet that arrived after all is replaced by a new one.
                if (Clock::now() >= next_fleet && me.pick_far(&from, &to)) {
                    orvane_client_send(&me.net, *me.world, 100, from, to);
                    next_fleet = Clock::now() + std::chrono::seconds(1);
                }
            }
            for (; sent < due; sent++) {
                if (kind == FloodKind::chat)
                    me.net.send("", "message", "spam " + std::to_string(sent), 1);
                else
                    orvane_client_redirect(&me.net, *me.world, fleet, sent % 2 ? to : from);
            }
            me.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (void)!write(out, "d", 1);
        me.net.deinit();
        return 0;
    }

    pid_t pid = -1;
    int fd = -1;
    std::string text;
};

}  // namespace online_players
