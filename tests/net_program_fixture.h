// Network tests that run the program itself: a free loopback port, a child `orvane` with its own
// user folder and captured output, and a player of this test joined over ENet with the real client
// side of the world sync.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net.h"
#include "net_client.h"
#include "net_enet.h"
#include "orvane.h"
#include "orvane_client.h"
#include "load_proof.h"
#include "test_ports.h"
#include "user_folder_fixture.h"

namespace net_program {

using Clock = std::chrono::steady_clock;

// A port for a server of this test, free for UDP and TCP alike, reserved for the test's life.
inline int free_port() {
    return test_ports::reserve();
}

// Whether a server completes ENet's connection from here to ip:port within ms.
inline bool enet_answers(const std::string& ip, int port, int ms) {
    _net_enet_startup();
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) return false;
    enet_host_compress_with_range_coder(host);
    ENetAddress to;
    to.port = static_cast<enet_uint16>(port);
    bool connected = false;
    if (enet_address_set_host_ip(&to, ip.c_str()) == 0 && enet_host_connect(host, &to, 1, NET_PROTOCOL_VERSION)) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        ENetEvent event;
        while (!connected && Clock::now() < end) {
            if (enet_host_service(host, &event, 10) <= 0) continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        if (connected) enet_peer_disconnect_now(event.peer, 0);
    }
    enet_host_destroy(host);
    return connected;
}

// Whether a socket takes UDP datagrams at ip:port, this machine's address: false once the system answers
// that none does (port unreachable, never rate-limited on this machine), true when a second of tries
// got no such answer. An ENet client cannot tell: it drops a reply from another source address than
// the one it called, which a server listening on every address sends to a second loopback address.
inline bool udp_taken(const std::string& ip, int port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    bool refused = false;
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) == 1 &&
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(1000);
        while (!refused && Clock::now() < end) {
            // One byte: too short for an ENet header, dropped by a server that takes it.
            if (send(s, "?", 1, 0) < 0 && errno == ECONNREFUSED) refused = true;
            pollfd ready{s, POLLIN, 0};
            poll(&ready, 1, 100);
            char byte;
            if (recv(s, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) refused = true;
        }
    }
    close(s);
    return !refused;
}

// An IPv4 address of this machine's that is not a loopback one, or "" when it has none.
inline std::string outside_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) found = text;
    }
    freeifaddrs(list);
    return found;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string data_file(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return std::string(data ? data : ".") + "/" + name;
}

// One run of the program with its own user folder; its output goes to a file there. appdata, when
// given, is the user folder's root instead: a restart there finds what an earlier run left. bin_env
// names the variable that holds the program (another one: the online player).
struct Program {
    Program(const char* tag, std::vector<std::string> args, const std::filesystem::path& appdata = {},
            const char* bin_env = "ORVANE_BIN")
        : folder(tag), user_root(appdata.empty() ? folder.root : appdata) {
        out = folder.root / "stdout.txt";
        const char* bin = getenv(bin_env);
        if (!bin) {
            ADD_FAILURE() << bin_env << " is not set";
            return;
        }
        std::string root = user_root.string(), out_path = out.string();
        pid = fork();
        if (pid == 0) {
            if (!freopen(out_path.c_str(), "w", stdout)) _exit(126);
            dup2(1, 2);
            setenv("APPDATA", root.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(bin)};
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin, argv.data());
            printf("execv %s: %s\n", bin, strerror(errno));
            fflush(stdout);
            _exit(127);
        }
    }
    ~Program() {
        if (pid > 0 && status == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string output() { return read_file(out); }
    std::string log() { return read_file(user_root / "Orvane 2" / "ryncode.log"); }
    // Waits for the text in the output; false when the program ended, or at a deadline far past the
    // ms it takes on a quiet machine (only a hang reaches it).
    bool wait_for(const std::string& text, int ms) {
        // Looks at least once, so that a wait of 0 ms is a look at the output now.
        Clock::time_point end = Clock::now() + load_proof::hang_guard_ms(ms);
        for (;;) {
            if (output().find(text) != std::string::npos) return true;
            if (status != -2 || waitpid(pid, &raw, WNOHANG) == pid) {
                if (status == -2) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return output().find(text) != std::string::npos;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The exit status once it has ended (-1 killed by a signal), -2 when it is still running at a
    // deadline far past the ms it takes on a quiet machine (only a hang reaches it).
    int wait_exit(int ms) {
        // Looks at least once, so that a wait of 0 ms tells whether it has ended by now.
        Clock::time_point end = Clock::now() + load_proof::hang_guard_ms(ms);
        while (status == -2) {
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (Clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }
    // Asks the program to end as a host would and gives its exit status.
    int stop() {
        if (status == -2) kill(pid, SIGTERM);
        return wait_exit(10000);
    }
    TempAppData folder;
    std::filesystem::path user_root;
    std::filesystem::path out;
    pid_t pid = -1;
    int raw = 0;
    int status = -2;
};

// This test's own player: the transport and the real client side of the world sync.
struct Player {
    // secret: what the client presents to a server that checks tickets (ticket_now of net_ticket_fixture.h).
    explicit Player(int port, const std::string& secret = "", const char* uid = "tester", const char* name = "Tester")
        : world(new Orvane()) {
        sys_init(*world);
        _orvane_client_timer_reset();
        net.init("127.0.0.1", port, uid, name, secret);
        net.open();
    }
    ~Player() { net.deinit(); }
    // Services the transport for about ms; the messages that are not world sync are kept.
    void run(int ms) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            net.loop(5);
            NetMessage msg;
            while (net.poll(&msg)) {
                orvane_client_handle(&net, *world, msg);
                if (msg.type.size() > 1) seen.push_back(msg.type + " " + msg.data);
            }
        } while (Clock::now() < end);
    }
    bool saw(const std::string& prefix) {
        for (const std::string& s : seen)
            if (s.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    int user(const char* uid) {
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_user && strncmp(item.user_uid, uid, 16) == 0) return n;
        }
        return 0;
    }
    int users() {
        int count = 0;
        for (int n = 1; n < world->high_water; n++)
            if (world->items[n].in_use == 1 && world->items[n].has_user) count++;
        return count;
    }
    // A planet of mine with the most ships and the neutral planet nearest to it, or false while
    // the world lacks them.
    bool pick(int* from, int* target) {
        int me = user("tester");
        *from = *target = 0;
        if (!me) return false;
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_planet && item.owner_n == me &&
                (!*from || item.ships_value > world->items[*from].ships_value))
                *from = n;
        }
        if (!*from) return false;
        float best = 1e30f;
        const Item& h = world->items[*from];
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use != 1 || !item.has_planet || !item_live(*world, item.owner_n)) continue;
            if (!world->items[item.owner_n].user_neutral) continue;
            float dx = item.position_x - h.position_x, dy = item.position_y - h.position_y;
            if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, *target = n;
        }
        return *target != 0;
    }
    std::unique_ptr<Orvane> world;
    NetClient net;
    std::vector<std::string> seen;
};

}  // namespace net_program
