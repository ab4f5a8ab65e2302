// Server world sync on a full world (about 4,000 live items: 8 players, 300 planets, fleets with
// their units): one per-frame sync with a few hundred items changing, and the once-a-second full
// pass, each including the packing that the server endpoint does once per broadcast message.
// The full pass's cost depends on the allocator's state that the cases before it leave: run it
// after the frame cases and alone (--benchmark_filter=FullPass$); "faults" counts page faults.
// Broadcasts reach all 8 peers alike, so the packed bytes per peer are the bytes of one pass;
// "bytes_per_s_per_peer" counts a frame 60 times a second and the full pass once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "busy_world.h"
#include "net.h"
#include "net_pack.h"
#include "orvane.h"
#include "orvane_fleet.h"
#include "orvane_planet.h"
#include "orvane_server.h"

namespace {

// What NetServer::loop does with its queue, short of handing the packets to ENet.
long long pack_outgoing(Net& net) {
    long long bytes = 0;
    size_t size = 0;
    for (NetMessage& m : net.outgoing)
        if (net_build_packed(m, &size)) bytes += static_cast<long long>(size);
    net.outgoing_sent();
    return bytes;
}

const int kPeers = 8;
const int kPlanets = 300;
const int kLiveItems = 4000;

struct FullWorld {
    std::unique_ptr<Orvane> world{new Orvane};
    Net net;
    int synced = 0;
    int time = 0;

    FullWorld() {
        memset(world.get(), 0, sizeof(Orvane));
        sys_init(*world);
        srand(1);
        int users[kPeers];
        for (int k = 0; k < kPeers; k++) {
            std::string uid = "peer" + std::to_string(k);
            Item& user = user_init(*world, uid.c_str(), 0x102030u * (k + 1), 0);
            ITEM_SET_TEXT(user.user_uid, uid.c_str());
            users[k] = user.n;
        }
        int planets[kPlanets];
        for (int k = 0; k < kPlanets; k++)
            planets[k] = planet_init(*world, users[k % kPeers], rand() % 2000, rand() % 2000, 10 + rand() % 90, 50).n;
        for (int k = 0; world->live_count < kLiveItems && k < 100000; k++) {
            int from = planets[rand() % kPlanets];
            int to = planets[rand() % kPlanets];
            fleet_init(*world, world->items[from].owner_n, 10 + rand() % 30, from, to);
        }
        for (int n = 1; n < world->high_water; n++)
            if (world->items[n].in_use && world->items[n].is_synced) synced++;
        orvane_server_sync_items_all(&net, *world);  // every shadow set, as after the first frames
        net.outgoing.clear();
    }

    // What a step does to the world: ships grow and fleets move; `whole` of them also need an "I"
    // (new fleets, captures, redirects).
    void change(int count, int whole) {
        int changed = 0;
        for (int n = 1; n < world->high_water && changed < count; n++) {
            Item& item = world->items[n];
            if (!item.in_use || !item.is_synced || item.has_user) continue;
            item.ships_value += 0.37f;
            item.position_x += 0.5f;
            item.tick++;
            if (changed < whole) item.sync_full = 1;
            changed++;
        }
    }

    // Packs every queued message once, as NetServer::loop does for a broadcast; the packed bytes.
    long long pack() { return pack_outgoing(net); }
};

// Minor page faults of the process so far: the allocator growing and giving back its heap.
long page_faults() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

FullWorld& full_world() {
    static FullWorld* world = new FullWorld();
    return *world;
}

void BM_SyncFrame(benchmark::State& state) {
    FullWorld& w = full_world();
    int whole = static_cast<int>(state.range(0));
    long long bytes = 0;
    long long frames = 0;
    long faults = page_faults();
    for (auto _ : state) {
        state.PauseTiming();
        w.change(300, whole);
        state.ResumeTiming();
        orvane_server_sync_items_now(&w.net, *w.world);
        bytes += w.pack();
        frames++;
    }
    state.counters["faults"] = static_cast<double>(page_faults() - faults) / frames;
    state.counters["synced_items"] = w.synced;
    state.counters["live_items"] = w.world->live_count;
    state.counters["packed_bytes"] = static_cast<double>(bytes) / frames;
    state.counters["bytes_per_s_per_peer"] = 60.0 * bytes / frames;
    state.counters["bytes_per_s_all_peers"] = 60.0 * kPeers * bytes / frames;
}

void BM_SyncFullPass(benchmark::State& state) {
    FullWorld& w = full_world();
    long long bytes = 0;
    long long passes = 0;
    long faults = page_faults();
    for (auto _ : state) {
        state.PauseTiming();
        w.change(300, 0);
        state.ResumeTiming();
        orvane_server_sync_active(&w.net, *w.world);
        orvane_server_sync_items_all(&w.net, *w.world);
        bytes += w.pack();
        passes++;
    }
    state.counters["faults"] = static_cast<double>(page_faults() - faults) / passes;
    state.counters["synced_items"] = w.synced;
    state.counters["packed_bytes"] = static_cast<double>(bytes) / passes;
    state.counters["bytes_per_s_per_peer"] = static_cast<double>(bytes) / passes;
    state.counters["bytes_per_s_all_peers"] = static_cast<double>(kPeers) * bytes / passes;
}

// The frame loop as the shell runs it: 60 frames a second, so every 60th frame is a full pass.
void BM_SyncLoopSecond(benchmark::State& state) {
    FullWorld& w = full_world();
    long long bytes = 0;
    long long seconds = 0;
    long faults = page_faults();
    for (auto _ : state) {
        for (int frame = 0; frame < 60; frame++) {
            state.PauseTiming();
            w.change(300, 20);
            w.time += 17;
            state.ResumeTiming();
            _orvane_server_loop_at(&w.net, *w.world, w.time);
            bytes += w.pack();
        }
        seconds++;
    }
    state.counters["faults"] = static_cast<double>(page_faults() - faults) / seconds;
    state.counters["bytes_per_s_per_peer"] = static_cast<double>(bytes) / seconds;
}

// The world benchmarks' busy world (100 planets, 30 fleets of 130 units: few synced items).
void BM_SyncFullPassBusyWorld(benchmark::State& state) {
    std::unique_ptr<Orvane> world = busy_world();
    Net net;
    orvane_server_sync_items_all(&net, *world);
    net.outgoing.clear();
    long long bytes = 0;
    long long passes = 0;
    for (auto _ : state) {
        for (int n = 1; n < world->high_water; n++) world->items[n].ships_value += 0.37f;
        orvane_server_sync_active(&net, *world);
        orvane_server_sync_items_all(&net, *world);
        bytes += pack_outgoing(net);
        passes++;
    }
    state.counters["live_items"] = world->live_count;
    state.counters["bytes_per_s_per_peer"] = static_cast<double>(bytes) / passes;
}

// A peer joining the full world: "R", "X" and "S" with "D" for every synced item.
void BM_SyncJoin(benchmark::State& state) {
    FullWorld& w = full_world();
    long long bytes = 0;
    long long joins = 0;
    NetMessage join;
    join.uid = "peer3";
    join.type = "join";
    for (auto _ : state) {
        w.time += ORVANE_SYNC_PERIOD;  // a peer's refresh is answered at most once a second
        _orvane_server_handle_at(&w.net, *w.world, join, w.time);
        bytes += w.pack();
        joins++;
    }
    state.counters["packed_bytes"] = static_cast<double>(bytes) / joins;
}

}  // namespace

BENCHMARK(BM_SyncFrame)->Arg(20)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFullPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFullPassBusyWorld)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncLoopSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
