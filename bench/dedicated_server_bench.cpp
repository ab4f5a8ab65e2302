// A dedicated server in "play" with 32 clients on loopback: the server's CPU time per frame against
// the 16.7 ms frame, and the bytes each client receives per second. The server runs the shipped
// data/mod_server.lua; each client sends a fleet from its home planet once a second.
// It plays five seconds; ORVANE_SERVER_BENCH_SECONDS=600 plays ten minutes, for the worst frame
// against the 5 ms the server may take at the most. The same server idle, with nobody connected: its
// main thread's CPU time per second and its frames a second. The anchor is a fixed piece of arithmetic of
// about an average frame's length, timed the same way right after each frame: what it shows above
// its usual time comes from the machine (other processes, the hypervisor), not from the server.
// The server with 32 to 256 players: round trips of eight of them and frame times, from which the
// player cap's default is chosen.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

std::string server_mod() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mod_server.lua";
}

constexpr int CLIENTS = 32;

// Frames to play, at 60 a second.
int frames_to_play() {
    const char* text = getenv("ORVANE_SERVER_BENCH_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return (seconds > 0 ? seconds : 5) * 60;
}

void service(std::vector<std::unique_ptr<NetClient>>& clients) {
    for (auto& c : clients) {
        c->loop(0);
        NetMessage msg;
        while (c->poll(&msg)) {
        }
    }
}

// The first planet that the user of this uid owns on the server, or 0.
int home_of(Game& game, const std::string& uid) {
    Orvane& world = game.world;
    for (int u = 1; u < world.high_water; u++) {
        const Item& user = world.items[u];
        if (user.in_use != 1 || !user.has_user || uid.compare(0, 16, user.user_uid) != 0) continue;
        for (int p = 1; p < world.high_water; p++) {
            const Item& planet = world.items[p];
            if (planet.in_use == 1 && planet.has_planet && planet.owner_n == u) return p;
        }
    }
    return 0;
}

// n clients named bot and a number of digits wide join the server on port, eight at a time (the
// server lets one address have only a few handshakes open), then sixty frames settle them.
std::vector<std::unique_ptr<NetClient>> join_clients(Game& game, int port, int n, int digits) {
    std::vector<std::unique_ptr<NetClient>> clients;
    for (int k = 0; k < n; k++) {
        clients.emplace_back(new NetClient());
        char uid[16];
        snprintf(uid, sizeof(uid), "bot%0*d", digits, k);
        clients.back()->init("127.0.0.1", port, uid, uid, "");
        clients.back()->open();
        if (k % 8 != 7 && k != n - 1) continue;
        auto batch_joined = [&] {
            for (int j = k - k % 8; j <= k; j++)
                if (!home_of(game, clients[j]->uid)) return false;
            return true;
        };
        for (int frame = 0; frame < 1500 && !batch_joined(); frame++) {
            game.loop();
            service(clients);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    for (int frame = 0; frame < 60; frame++) {
        game.loop();
        service(clients);
    }
    return clients;
}

// The first n clients each order a fleet from their home planet to a random planet.
void order_fleets(Game& game, std::vector<std::unique_ptr<NetClient>>& clients, int n) {
    for (int k = 0; k < n; k++) {
        NetClient& c = *clients[k];
        int from = home_of(game, c.uid);
        int to = 1 + std::rand() % (game.world.high_water - 1);
        if (!from) continue;
        char order[64];
        snprintf(order, sizeof(order), "50 %d %d %d 0", from, to, game.world.items[from].sync_id);
        c.send("", "send", order, 1);
    }
}

// Work in registers only: nothing that other processes could push out of the caches.
uint64_t anchor_work(uint64_t rounds) {
    uint64_t x = 88172645463325252ull;
    for (uint64_t k = 0; k < rounds; k++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// Rounds of anchor_work that take about ms here, from the quickest of a few tries.
uint64_t anchor_rounds(double ms) {
    const uint64_t trial = 1000000;
    double best = 1e9;
    for (int k = 0; k < 20; k++) {
        double before = thread_cpu_ms();
        benchmark::DoNotOptimize(anchor_work(trial));
        double spent = thread_cpu_ms() - before;
        if (spent > 0 && spent < best) best = spent;
    }
    return static_cast<uint64_t>(static_cast<double>(trial) * ms / best);
}

void BM_DedicatedServer32Clients(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    int port = free_port();
    std::unique_ptr<Game> game = bench_start_server(port, server_mod());
    if (!game->server) {
        state.SkipWithError("the server mod did not host");
        return;
    }

    std::vector<std::unique_ptr<NetClient>> clients = join_clients(*game, port, CLIENTS, 2);
    if (game->mods->params["state"].__str__() != "play" || game->server->count_peers() != CLIENTS) {
        state.SkipWithError("the clients did not all join");
        return;
    }

    const int FRAMES = frames_to_play();
    const uint64_t rounds = anchor_rounds(0.3);
    double anchor_ms = 0, anchor_worst_ms = 0;
    long anchor_over_1ms = 0, anchor_over_5ms = 0;
    double cpu_ms = 0;
    double worst_ms = 0;
    long worst_at = 0, over_1ms = 0, over_5ms = 0;
    long frames = 0;
    double seconds = 0;
    enet_uint32 received_before = 0;
    for (auto& c : clients) received_before += c->enet_host->totalReceivedData;
    std::srand(7);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < FRAMES; frame++) {
            auto frame_start = std::chrono::steady_clock::now();
            // Once a second each client orders a fleet to a random planet.
            if (frame % 60 == 0) order_fleets(*game, clients, CLIENTS);
            double before = thread_cpu_ms();
            game->loop();
            double spent = thread_cpu_ms() - before;
            cpu_ms += spent;
            if (spent > worst_ms) worst_ms = spent, worst_at = frames;
            over_1ms += spent > 1;
            over_5ms += spent > 5;
            frames++;
            before = thread_cpu_ms();
            benchmark::DoNotOptimize(anchor_work(rounds));
            spent = thread_cpu_ms() - before;
            anchor_ms += spent;
            anchor_worst_ms = std::max(anchor_worst_ms, spent);
            anchor_over_1ms += spent > 1;
            anchor_over_5ms += spent > 5;
            service(clients);
            std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    enet_uint32 received_after = 0;
    for (auto& c : clients) received_after += c->enet_host->totalReceivedData;
    double bytes = static_cast<double>(received_after - received_before);
    state.counters["server_cpu_ms_per_frame"] = cpu_ms / static_cast<double>(frames);
    state.counters["server_cpu_ms_worst_frame"] = worst_ms;
    state.counters["worst_frame_at_s"] = worst_at / 60.0;
    state.counters["frames_over_1ms"] = static_cast<double>(over_1ms);
    state.counters["frames_over_5ms"] = static_cast<double>(over_5ms);
    state.counters["worst_limit_ms"] = 5;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frame_budget_ms"] = 1000.0 / 60;
    state.counters["bytes_per_client_per_s"] = bytes / CLIENTS / seconds;
    state.counters["items"] = game->world.high_water - 1;
    state.counters["anchor_ms_per_frame"] = anchor_ms / static_cast<double>(frames);
    state.counters["anchor_ms_worst_frame"] = anchor_worst_ms;
    state.counters["anchor_over_1ms"] = static_cast<double>(anchor_over_1ms);
    state.counters["anchor_over_5ms"] = static_cast<double>(anchor_over_5ms);
    for (auto& c : clients) c->deinit();
    mods_deinit(*game);
    game.reset();
}
BENCHMARK(BM_DedicatedServer32Clients)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DedicatedServerIdle(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    int port = free_port();
    std::unique_ptr<Game> game = bench_start_server(port, server_mod());
    if (!game->server) {
        state.SkipWithError("the server mod did not host");
        return;
    }
    // Past its start, so that the frames measured are the ones that wait.
    for (int frame = 0; frame < 3; frame++) game->loop();
    if (!game_server_blocking_ok(*game)) {
        state.SkipWithError("the server does not wait for traffic");
        return;
    }
    const double SECONDS = frames_to_play() / 60.0;
    double cpu_ms = 0, seconds = 0;
    long frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double before = thread_cpu_ms();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < SECONDS) {
            game->loop();
            frames++;
        }
        cpu_ms += thread_cpu_ms() - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["server_cpu_ms_per_s"] = cpu_ms / seconds;
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
    mods_deinit(*game);
    game.reset();
}
BENCHMARK(BM_DedicatedServerIdle)->Iterations(1)->Unit(benchmark::kMillisecond);


// The server with n players on loopback, each ordering a fleet once a second, while eight of them
// ping four times a second: their round trips (median and worst) and the server's CPU time per
// frame. The player cap's default is the most players for which these stay short.
void BM_DedicatedServerPlayers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int PINGERS = 8;
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    int port = free_port();
    std::string room = std::to_string(n + 16);
    std::unique_ptr<Game> game =
        bench_start_server(port, server_mod(), {"-per-address", room, "-max-players", room, "-seats", "8"});
    if (!game->server) {
        state.SkipWithError("the server mod did not host");
        return;
    }
    std::vector<std::unique_ptr<NetClient>> clients = join_clients(*game, port, n, 3);
    if (game->server->count_peers() != n) {
        state.SkipWithError("the clients did not all join");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<Clock::time_point>> sent_at(PINGERS);
    std::vector<double> trips;
    const int FRAMES = frames_to_play();
    double cpu_ms = 0, worst_ms = 0;
    long frames = 0;
    std::srand(7);
    for (auto _ : state) {
        for (int frame = 0; frame < FRAMES; frame++) {
            auto frame_start = Clock::now();
            if (frame % 60 == 0) order_fleets(*game, clients, n);
            if (frame % 15 == 0)
                for (int k = 0; k < PINGERS; k++) {
                    clients[k]->send("", "P", std::to_string(sent_at[k].size()), 1);
                    sent_at[k].push_back(Clock::now());
                }
            double before = thread_cpu_ms();
            game->loop();
            double spent = thread_cpu_ms() - before;
            cpu_ms += spent;
            worst_ms = std::max(worst_ms, spent);
            frames++;
            for (int k = 0; k < n; k++) {
                NetClient& c = *clients[k];
                c.loop(0);
                NetMessage msg;
                while (c.poll(&msg)) {
                    if (k >= PINGERS || msg.type != "P") continue;
                    size_t at = static_cast<size_t>(atoi(msg.data.c_str()));
                    if (at < sent_at[k].size())
                        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_at[k][at]).count());
                }
            }
            std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
        }
    }
    size_t asked = 0;
    for (auto& s : sent_at) asked += s.size();
    std::sort(trips.begin(), trips.end());
    state.counters["players"] = n;
    state.counters["items"] = game->world.high_water - 1;
    state.counters["server_cpu_ms_per_frame"] = cpu_ms / static_cast<double>(frames);
    state.counters["server_cpu_ms_worst_frame"] = worst_ms;
    state.counters["ping_median_ms"] = trips.empty() ? -1 : trips[trips.size() / 2];
    state.counters["ping_worst_ms"] = trips.empty() ? -1 : trips.back();
    state.counters["pings_unanswered"] = static_cast<double>(asked - trips.size());
    for (auto& c : clients) c->deinit();
    mods_deinit(*game);
    game.reset();
}
BENCHMARK(BM_DedicatedServerPlayers)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
