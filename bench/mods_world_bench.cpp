// Item fields through the mod_api.lua proxy (a read and a write of ships_value, each a key-table
// lookup behind a metamethod), and a three-term item query over a full world.
// On the 8-core build machine: a proxy read 165 ns and a write 167 ns (CPU); the query
// "planet owner:2 OR owner:3" over 4,095 items (2,046 matches) 20-30 us from Lua, 47 us in the facade.
// BM_ItemsFindAgainstScan puts the query beside its anchor, a plain C++ loop picking the same items:
// from Lua 3.7-4.5 times the loop, the query's own walk about as fast as the loop; what Lua adds is
// making the table (a store per value in the library) and collecting it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>
#include <cstring>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_api_find.h"
#include "mods_lua.h"
#include "orvane_planet.h"

namespace {

struct World {
    World() : game(new Game()) {
        game_init(*game);
        game->headless = 1;
        game->mods = new ModsAPI(*game);
        game->runner = mods_lua(*game->mods);
        lua = static_cast<ModsLua*>(game->runner);
        Orvane& world = game->world;
        int users[4];
        for (int k = 0; k < 4; k++) users[k] = user_init(world, "user", 0x112233 * (k + 1), 0).n;
        // Every other slot a planet of one of the four users, until the table is full.
        for (int k = 0; planet_init(world, users[k % 4], static_cast<float>(k % 64) * 30, static_cast<float>(k / 64) * 30,
                                    10, 5).in_use == 1;
             k++) {
        }
        const char* code =
            "planet = ov.item(10)\n"
            "function read() return planet.ships_value end\n"
            "function write() planet.ships_value = 7 end\n"
            "function query() return ov_items_find('planet owner:2 OR owner:3') end\n";
        lua->script(code, strlen(code), "bench");
    }
    void call(const char* name, benchmark::State& state) {
        lua_State* L = lua->L;
        lua_getglobal(L, name);
        if (lua_pcallk(L, 0, 1, 0, 0, nullptr) != 0) state.SkipWithError(lua_tostring(L, -1));
        lua_settop(L, 0);
    }
    std::unique_ptr<Game> game;
    ModsLua* lua;
};

void BM_ProxyRead(benchmark::State& state) {
    World w;
    for (auto _ : state) w.call("read", state);
}
BENCHMARK(BM_ProxyRead);

void BM_ProxyWrite(benchmark::State& state) {
    World w;
    for (auto _ : state) w.call("write", state);
}
BENCHMARK(BM_ProxyWrite);

void BM_ItemsFindFullWorld(benchmark::State& state) {
    World w;
    for (auto _ : state) w.call("query", state);
}
BENCHMARK(BM_ItemsFindFullWorld);

void BM_ItemsFindFullWorldFacade(benchmark::State& state) {
    World w;
    for (auto _ : state) benchmark::DoNotOptimize(w.game->mods->items_find("planet owner:2 OR owner:3"));
}
BENCHMARK(BM_ItemsFindFullWorldFacade);

// The items the query picks, by a plain loop over the table into a ready vector: what any query must do.
void plain_scan(const Orvane& world, std::vector<int>& found) {
    found.clear();
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use == 1 && item.reserved_flag && item.has_planet && (item.owner_n == 2 || item.owner_n == 3))
            found.push_back(n);
    }
}

double thread_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The query from Lua, through the facade, the plain scan and the query's own walk of the items in turn,
// 101 rounds of 50 calls each; the figures are the medians of the rounds' means and ratios to the scan.
void BM_ItemsFindAgainstScan(benchmark::State& state) {
    World w;
    std::vector<int> found;
    found.reserve(ORVANE_ITEMS);
    std::vector<double> lua_us, facade_us, scan_us, find_us;
    int32_t slots[ORVANE_ITEMS];
    const int calls = 50;
    for (auto _ : state) {
        for (int round = 0; round < 101; round++) {
            double t0 = thread_us();
            for (int i = 0; i < calls; i++) w.call("query", state);
            double t1 = thread_us();
            for (int i = 0; i < calls; i++) benchmark::DoNotOptimize(w.game->mods->items_find("planet owner:2 OR owner:3"));
            double t2 = thread_us();
            for (int i = 0; i < calls; i++) {
                plain_scan(w.game->world, found);
                benchmark::DoNotOptimize(found.data());
            }
            double t3 = thread_us();
            for (int i = 0; i < calls; i++)
                benchmark::DoNotOptimize(mods_find_items(w.game->world, "planet owner:2 OR owner:3", slots));
            double t4 = thread_us();
            find_us.push_back((t4 - t3) / calls);
            lua_us.push_back((t1 - t0) / calls);
            facade_us.push_back((t2 - t1) / calls);
            scan_us.push_back((t3 - t2) / calls);
        }
    }
    double scan = median(scan_us);
    state.counters["lua_us"] = median(lua_us);
    state.counters["facade_us"] = median(facade_us);
    state.counters["scan_us"] = scan;
    state.counters["lua_x_scan"] = median(lua_us) / scan;
    state.counters["facade_x_scan"] = median(facade_us) / scan;
    state.counters["query_scan_us"] = median(find_us);
    state.counters["matches"] = static_cast<double>(found.size());
}
BENCHMARK(BM_ItemsFindAgainstScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
