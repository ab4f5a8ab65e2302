// The runner's per-call cost: every frame and every event compiles a fresh source text. A frame
// into an empty _loop and an event of ten keys into an empty event, against a bare protected call
// of an empty Lua function in the same state.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"

namespace {

struct Runner {
    Runner() : game(new Game()) {
        game_init(*game);
        game->mods = new ModsAPI(*game);
        game->runner = mods_lua(*game->mods);
        lua = static_cast<ModsLua*>(game->runner);
        lua->script("function loop(t) end function event(e) end function empty() end", "bench");
    }
    std::unique_ptr<Game> game;  // deletes the runner, then the facade
    ModsLua* lua;
};

void BM_BareLuaPcall(benchmark::State& state) {
    Runner r;
    lua_State* L = r.lua->L;
    for (auto _ : state) {
        lua_getglobal(L, "empty");
        benchmark::DoNotOptimize(lua_pcallk(L, 0, 0, 0, 0, nullptr));
    }
}
BENCHMARK(BM_BareLuaPcall);

void BM_RunnerLoop(benchmark::State& state) {
    Runner r;
    for (auto _ : state) r.lua->loop(1.0f / 60.0f);
    if (!r.lua->is_okay()) state.SkipWithError("the loop failed");
}
BENCHMARK(BM_RunnerLoop);

void BM_RunnerEventTenKeys(benchmark::State& state) {
    Runner r;
    var e(4, 0);
    e["type"] = var("ui:motion");
    e["value"] = var("planet:42");
    e["uid"] = var("a1b2c3d4");
    e["name"] = var("Player One");
    e["x"] = var(512.25);
    e["y"] = var(300.5);
    e["dx"] = var(-3);
    e["dy"] = var(4);
    e["id"] = var(7);
    e["down"] = var(true);
    for (auto _ : state) r.lua->event(e);
    if (!r.lua->is_okay()) state.SkipWithError("the event failed");
}
BENCHMARK(BM_RunnerEventTenKeys);

}  // namespace

BENCHMARK_MAIN();
