// The online game server (data/mod_online.lua) with 32 headless players of the online client
// (orvane_online_player, each its own process, sending a fleet a second) in one round on loopback:
// the server's CPU time per frame against the 16.7 ms frame, the bytes it sends each client per
// second, and its memory: peak, and the resident size and Lua heap after the joins against the end
// of the run. ORVANE_BENCH_SECONDS sets the run's length (default 60; 600 shows whether memory stays
// flat over ten minutes).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net.h"

#include "server_bench_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 32;

std::string online_mod() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mod_online.lua";
}

double rss_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double lua_kb(Game& game) {
    auto* lua = dynamic_cast<ModsLua*>(game.runner);
    return lua ? lua_gc(lua->L, LUA_GCCOUNT, 0) + lua_gc(lua->L, LUA_GCCOUNTB, 0) / 1024.0 : 0;
}

// One player process joined to the port as uid, its output and user folder under root.
pid_t start_player(const std::string& root, int port, int k) {
    std::string folder = root + "/p" + std::to_string(k);
    std::string uid = "bench" + std::to_string(k), name = "Bench " + std::to_string(k);
    std::string join = "127.0.0.1:" + std::to_string(port);
    std::system(("mkdir -p '" + folder + "'").c_str());
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen((folder + "/out.txt").c_str(), "w", stdout)) _exit(126);
        dup2(1, 2);
        setenv("APPDATA", folder.c_str(), 1);
        execl(ORVANE_PLAYER_BIN, ORVANE_PLAYER_BIN, "-join", join.c_str(), "-uid", uid.c_str(), "-guest", name.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void server_frame(Game& game) {
    auto start = Clock::now();
    game.loop();
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
}

void BM_OnlineServer32Players(benchmark::State& state) {
    const char* env = getenv("ORVANE_BENCH_SECONDS");
    double run_seconds = env ? atof(env) : 60;
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    int port = free_port();
    std::unique_ptr<Game> game = bench_start_server(port, online_mod());
    if (!game->server) {
        state.SkipWithError("the server mod did not host");
        return;
    }

    // A host lets one address have eight handshakes open: the players start eight at a time.
    std::vector<pid_t> players;
    for (int k = 0; k < CLIENTS; k++) {
        players.push_back(start_player(folder.root, port, k));
        if (k % 8 != 7) continue;
        for (int frame = 0; frame < 1800 && game->server->count_peers() < k + 1; frame++) server_frame(*game);
    }
    for (int frame = 0; frame < 600; frame++) server_frame(*game);
    bool joined = game->server->count_peers() == CLIENTS && game->mods->params["state"].__str__() == "play";

    double cpu_ms = 0, worst_ms = 0, seconds = 0;
    long frames = 0;
    double rss_start = rss_mb(), lua_start = lua_kb(*game), rss_min = rss_start, rss_max = rss_start;
    enet_uint32 sent_before = game->server->enet_host->totalSentData;
    for (auto _ : state) {
        auto start = Clock::now();
        auto next_sample = start + std::chrono::seconds(10);
        while (Clock::now() - start < std::chrono::duration<double>(run_seconds)) {
            auto frame_start = Clock::now();
            double before = thread_cpu_ms();
            game->loop();
            double spent = thread_cpu_ms() - before;
            cpu_ms += spent;
            if (spent > worst_ms) worst_ms = spent;
            frames++;
            if (frame_start >= next_sample) {
                double now = rss_mb();
                if (now < rss_min) rss_min = now;
                if (now > rss_max) rss_max = now;
                next_sample += std::chrono::seconds(10);
            }
            std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    double bytes = static_cast<double>(static_cast<enet_uint32>(game->server->enet_host->totalSentData - sent_before));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["players_joined"] = game->server->count_peers();
    state.counters["server_cpu_ms_per_frame"] = cpu_ms / static_cast<double>(frames);
    state.counters["server_cpu_pct_of_frame"] = 100.0 * cpu_ms / static_cast<double>(frames) / (1000.0 / 60);
    state.counters["server_cpu_ms_worst_frame"] = worst_ms;
    state.counters["bytes_per_client_per_s"] = bytes / CLIENTS / seconds;
    state.counters["seconds"] = seconds;
    state.counters["rss_mb_after_joins"] = rss_start;
    state.counters["rss_mb_end"] = rss_mb();
    state.counters["rss_mb_sampled_min"] = rss_min;
    state.counters["rss_mb_sampled_max"] = rss_max;
    state.counters["rss_mb_peak"] = std::max({usage.ru_maxrss / 1024.0, rss_max, rss_mb()});
    state.counters["lua_kb_after_joins"] = lua_start;
    state.counters["lua_kb_end"] = lua_kb(*game);
    state.counters["items"] = game->world.high_water - 1;
    for (pid_t pid : players) kill(pid, SIGTERM);
    for (pid_t pid : players) waitpid(pid, nullptr, 0);
    // The result page of each round that ended, as one player saw it.
    std::ifstream seen(folder.root + "/p0/out.txt");
    int ended = 0;
    for (std::string line; std::getline(seen, line);) ended += line == "player: state lobby";
    state.counters["rounds_ended"] = ended;
    mods_deinit(*game);
    game.reset();
    if (!joined) state.SkipWithError("the players did not all join");
}
BENCHMARK(BM_OnlineServer32Players)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
