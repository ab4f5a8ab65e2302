// What the server benchmarks share: a throw-away user folder, a free loopback port, the calling
// thread's CPU clock and a headless server started on a mod.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "mods_misc.h"

// A fresh user folder, so the consent file and log go nowhere that matters.
struct BenchFolder {
    BenchFolder() {
        char pattern[] = "/tmp/orvane-bench-XXXXXX";
        if (mkdtemp(pattern)) setenv("APPDATA", pattern, 1);
        root = pattern;
    }
    ~BenchFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

// A UDP port nobody holds right now, from the system's own pick.
inline int free_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

inline double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A headless game on the port as the command line makes it (with the extra words), running the mod;
// whether it hosts is for the caller to check (game->server).
inline std::unique_ptr<Game> bench_start_server(int port, const std::string& mod,
                                                const std::vector<std::string>& extra = {}) {
    std::string port_text = std::to_string(port);
    std::vector<std::string> words = {"orvane", "-headless", "-port", port_text};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    std::unique_ptr<Game> game(new Game());
    game->args(static_cast<int>(argv.size()), argv.data());
    game_init(*game);
    game->mod_select.path = mod;
    mods_restart(*game, 1, var(4, 0));
    return game;
}
