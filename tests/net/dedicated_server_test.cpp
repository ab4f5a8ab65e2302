// The dedicated server as players and hosts meet it: the program serves data/mod_server.lua, a second
// process running data/mod_client.lua joins it, and this test's own client captures a neutral planet
// with "send" orders; the crash policies; a signal ends the server in its normal shutdown order.
#include <gtest/gtest.h>
#include <netinet/in.h>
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

#include "net_client.h"
#include "orvane.h"
#include "orvane_client.h"
#include "user_folder_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A UDP port nobody holds right now.
int free_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string data_file(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return std::string(data ? data : ".") + "/" + name;
}

// One run of the program with its own user folder; its output goes to a file there.
struct Program {
    Program(const char* tag, std::vector<std::string> args) : folder(tag) {
        out = folder.root / "stdout.txt";
        const char* bin = getenv("ORVANE_BIN");
        if (!bin) {
            ADD_FAILURE() << "ORVANE_BIN is not set";
            return;
        }
        std::string root = folder.root.string();
        std::string out_path = out.string();
        pid = fork();
        if (pid == 0) {
            FILE* f = freopen(out_path.c_str(), "w", stdout);
            (void)f;
            dup2(1, 2);
            setenv("APPDATA", root.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(bin));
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
    std::string log() { return read_file(folder.root / "Orvane 2" / "ryncode.log"); }
    // Waits for the text in the output; false after the timeout or when the program ended.
    bool wait_for(const std::string& text, int ms) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            if (status != -2 || waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit status once it has ended (-1 killed by a signal), -2 when it is still running then.
    int wait_exit(int ms) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (status == -2 && Clock::now() < end) {
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }
    TempAppData folder;
    std::filesystem::path out;
    pid_t pid = -1;
    int raw = 0;
    int status = -2;
};

// This test's own player: the transport and the real client side of the world sync.
struct Player {
    Player(int port) : world(new Orvane()) {
        sys_init(*world);
        _orvane_client_timer_reset();
        net.init("127.0.0.1", port, "tester", "Tester", "");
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
    int my_user() {
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_user && strncmp(item.user_uid, "tester", 16) == 0) return n;
        }
        return 0;
    }
    // My planet and the neutral planet nearest to it, or false while the world lacks them.
    bool pick(int* home, int* target) {
        int me = my_user();
        *home = *target = 0;
        if (!me) return false;
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use == 1 && item.has_planet && item.owner_n == me) *home = n;
        }
        if (!*home) return false;
        float best = 1e30f;
        const Item& h = world->items[*home];
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use != 1 || !item.has_planet || !item_live(*world, item.owner_n)) continue;
            if (!world->items[item.owner_n].user_neutral) continue;
            float dx = item.position_x - h.position_x, dy = item.position_y - h.position_y;
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                *target = n;
            }
        }
        return *target != 0;
    }
    std::unique_ptr<Orvane> world;
    NetClient net;
    std::vector<std::string> seen;
};

TEST(DedicatedServer, ServesAModClientAndAPlayerWhoCapturesANeutralPlanet) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("ded-server", {"-headless", "-port", p, "-mod", data_file("mod_server.lua")});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();

    Program client("ded-client", {"-headless", "-port", p, "-mod", data_file("mod_client.lua")});
    ASSERT_TRUE(client.wait_for("net:welcome", 10000)) << client.output() << "\n--- server\n" << server.output();
    EXPECT_TRUE(server.wait_for("net:hello from", 5000)) << server.output();

    Player player(port);
    int home = 0, target = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_order = Clock::now();
    while (Clock::now() < end && !player.saw("captured tester ")) {
        player.run(100);
        if (!player.pick(&home, &target)) {
            // Once a second the server answers a request for the whole world.
            if (Clock::now() >= next_order) {
                player.net.send("", "refresh", "", 1);
                next_order = Clock::now() + std::chrono::milliseconds(1000);
            }
            continue;
        }
        if (Clock::now() >= next_order) {
            orvane_client_send(&player.net, *player.world, 100, home, target);
            next_order = Clock::now() + std::chrono::milliseconds(1500);
        }
    }
    ASSERT_TRUE(player.saw("captured tester ")) << "home " << home << " target " << target << "\n"
                                                 << server.output();
    EXPECT_TRUE(player.saw("welcome "));
    EXPECT_TRUE(client.wait_for("net:captured tester", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("captured ", 1000));

    kill(client.pid, SIGTERM);
    EXPECT_EQ(client.wait_exit(10000), 0);
    kill(server.pid, SIGTERM);
    EXPECT_EQ(server.wait_exit(10000), 0) << server.output();
    std::string log = server.log();
    EXPECT_NE(log.find("net:leave from"), std::string::npos) << "the client's leave reached the server mod";
    EXPECT_NE(log.find("shutting down"), std::string::npos) << log;
}

TEST(DedicatedServer, CrashPolicies) {
    TempAppData mods("ded-mods");
    std::string failing = (mods.root / "fail.lua").string();
    std::ofstream(failing) << "function init() print('started') end\nfunction loop(t) error('boom') end\n";

    Program exits("ded-exit", {"-headless", "-crash", "exit", "-mod", failing});
    EXPECT_NE(exits.wait_exit(10000), 0) << exits.output();
    EXPECT_NE(exits.wait_exit(0), -2);
    EXPECT_NE(exits.output().find("mod failed: exiting"), std::string::npos) << exits.output();

    Program restarts("ded-restart", {"-headless", "-crash", "restart", "-mod", failing});
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    auto count = [&] {
        std::string text = restarts.output();
        int n = 0;
        for (size_t at = text.find("$ started"); at != std::string::npos; at = text.find("$ started", at + 1)) n++;
        return n;
    };
    while (Clock::now() < end && count() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(count(), 3) << restarts.output();
    kill(restarts.pid, SIGINT);
    EXPECT_EQ(restarts.wait_exit(10000), 0);
    std::string log = restarts.log();
    EXPECT_NE(log.find("shutting down"), std::string::npos);
}

}  // namespace
