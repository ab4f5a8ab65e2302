// A headless server with 8 bot players on one 100-planet map for 10 simulated minutes at 60 frames a
// second: the server's CPU time per frame against the 16.7 ms frame, the bytes each client receives per
// simulated second, and the process's peak memory. The server runs bench/bots_server.lua, whose bots
// play for the 8 clients that join over loopback. Frames are paced in real time, as a server runs them:
// the world sync's full pass comes once a second of the platform timer, so a faster clock would send
// less per game second than a real server does. ORVANE_BENCH_MINUTES shortens the run (10 by default).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net_client.h"

#include "server_bench_util.h"

namespace {

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

std::string server_mod() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/bots_server.lua";
}

constexpr int PLAYERS = 8;

int frames_to_run() {
    const char* minutes = getenv("ORVANE_BENCH_MINUTES");
    double m = minutes ? atof(minutes) : 10;
    if (!(m > 0)) m = 10;
    return static_cast<int>(m * 60 * 60);
}

void service(std::vector<std::unique_ptr<NetClient>>& clients) {
    for (auto& c : clients) {
        c->loop(0);
        NetMessage msg;
        while (c->poll(&msg)) {
        }
    }
}

int planets_owned(Game& game) {
    int owned = 0;
    Orvane& world = game.world;
    for (int p = 1; p < world.high_water; p++) {
        const Item& planet = world.items[p];
        if (planet.in_use != 1 || !planet.has_planet || planet.owner_n <= 0) continue;
        const Item& owner = world.items[planet.owner_n];
        if (owner.has_user && owner.user_uid[0]) owned++;
    }
    return owned;
}

int planets(Game& game) {
    int count = 0;
    for (int p = 1; p < game.world.high_water; p++)
        count += game.world.items[p].in_use == 1 && game.world.items[p].has_planet;
    return count;
}

void BM_BotsServer100Planets(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    int port = free_port();
    std::unique_ptr<Game> game = bench_start_server(port, server_mod());
    if (!game->server) {
        state.SkipWithError("the server mod did not host");
        return;
    }
    double rss_before = peak_rss_mb();

    std::vector<std::unique_ptr<NetClient>> clients;
    for (int k = 0; k < PLAYERS; k++) {
        clients.emplace_back(new NetClient());
        char uid[16];
        snprintf(uid, sizeof(uid), "bot%02d", k);
        clients.back()->init("127.0.0.1", port, uid, uid, "");
        clients.back()->open();
    }
    for (int frame = 0; frame < 3000 && game->mods->params["state"].__str__() != "play"; frame++) {
        game->loop();
        service(clients);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (game->mods->params["state"].__str__() != "play" || game->server->count_peers() != PLAYERS) {
        state.SkipWithError("the players did not all join");
        return;
    }

    double cpu_ms = 0, worst_ms = 0;
    long frames = 0, over_budget = 0;
    enet_uint32 received_before = 0;
    for (auto& c : clients) received_before += c->enet_host->totalReceivedData;
    const int frames_wanted = frames_to_run();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int frame = 0; frame < frames_wanted; frame++) {
            auto frame_start = std::chrono::steady_clock::now();
            double before = thread_cpu_ms();
            game->loop();
            double spent = thread_cpu_ms() - before;
            cpu_ms += spent;
            if (spent > worst_ms) worst_ms = spent;
            if (spent > 1000.0 / 60) over_budget++;
            frames++;
            service(clients);
            std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    enet_uint32 received_after = 0;
    for (auto& c : clients) received_after += c->enet_host->totalReceivedData;
    state.counters["server_cpu_ms_per_frame"] = cpu_ms / static_cast<double>(frames);
    state.counters["server_cpu_ms_worst_frame"] = worst_ms;
    state.counters["frames_over_16_7ms"] = static_cast<double>(over_budget);
    state.counters["frame_budget_ms"] = 1000.0 / 60;
    state.counters["bytes_per_client_per_s"] = static_cast<double>(received_after - received_before) / PLAYERS / seconds;
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["peak_rss_mb_before_play"] = rss_before;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["seconds"] = seconds;
    state.counters["planets"] = planets(*game);
    state.counters["planets_held_by_players"] = planets_owned(*game);
    state.counters["items_high_water"] = game->world.high_water - 1;
    for (auto& c : clients) c->deinit();
    mods_deinit(*game);
    game.reset();
}
BENCHMARK(BM_BotsServer100Planets)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
