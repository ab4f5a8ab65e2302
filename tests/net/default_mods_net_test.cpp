// The shipped server and client mods over loopback ENet, as a host and two players meet them: the
// server runs data/mod_server.lua with three seats, a second process joins with data/mod_client.lua,
// and this test's own player takes over a bot's seat, captures a neutral planet and then watches the
// last bot take the galaxy; both players hear the winner.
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

// A UDP port nobody holds right now, from the system's own pick.
int free_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        std::string root = folder.root.string(), out_path = out.string();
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
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string output() { return read_file(out); }
    bool wait_for(const std::string& text, int ms) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int stop() {
        kill(pid, SIGTERM);
        int raw = 0;
        Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                ended = true;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -2;
    }
    TempAppData folder;
    std::filesystem::path out;
    pid_t pid = -1;
    bool ended = false;
};

// This test's own player: the transport and the real client side of the world sync.
struct Player {
    explicit Player(int port) : world(new Orvane()) {
        sys_init(*world);
        _orvane_client_timer_reset();
        net.init("127.0.0.1", port, "tester", "Tester", "");
        net.open();
    }
    ~Player() { net.deinit(); }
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
    // A planet of mine with the most ships and the neutral planet nearest to it.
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

TEST(DefaultModsNet, PlayersJoinABotFilledRoundCaptureAndHearTheWinner) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("dm-server", {"-headless", "-port", p, "-mod", data_file("mod_server.lua"), "-seats", "3",
                                 "-pace", "8"});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();

    Program client("dm-client", {"-headless", "-port", p, "-mod", data_file("mod_client.lua")});
    ASSERT_TRUE(client.wait_for("net:welcome", 10000)) << client.output() << "\n--- server\n" << server.output();
    EXPECT_TRUE(client.wait_for("net:you", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("round with 1 players and 2 bots", 5000)) << server.output();

    // The tester takes over a bot's seat and sends ships at the nearest neutral planet.
    Player player(port);
    int from = 0, target = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_order = Clock::now();
    while (Clock::now() < end && !player.saw("captured tester ")) {
        player.run(100);
        if (Clock::now() < next_order) continue;
        next_order = Clock::now() + std::chrono::milliseconds(1000);
        if (player.pick(&from, &target)) {
            orvane_client_send(&player.net, *player.world, 100, from, target);
        } else {
            player.net.send("", "refresh", "", 1);
        }
    }
    ASSERT_TRUE(player.saw("captured tester ")) << server.output();
    EXPECT_TRUE(player.saw("welcome "));
    EXPECT_TRUE(player.saw("you tester"));
    EXPECT_EQ(player.users(), 4) << "the neutral user and three seats";
    EXPECT_TRUE(client.wait_for("net:captured tester", 5000)) << client.output();

    // Neither player plays on: the last bot takes the galaxy and everybody hears it.
    end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && !player.saw("winner ")) player.run(100);
    ASSERT_TRUE(player.saw("winner ")) << server.output();
    EXPECT_FALSE(player.saw("winner tester"));
    EXPECT_TRUE(client.wait_for("net:winner Bot 3", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("$ winner: Bot 3", 1000)) << server.output();

    EXPECT_EQ(client.stop(), 0);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

}  // namespace
