// What the watchdog and the memory ceiling cost the mod's own code: the mod's frame call through the
// runner with both (10 s, 1024 MB) against the same call without them and a bare protected call,
// and a 10-million-step Lua loop under both against a bare protected call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"
#include "mods_watchdog.h"

namespace {

// A frame of a small mod: a few hundred steps and some garbage, as a mode's bots make.
const char* const FRAME_MOD =
    "local seen = {} "
    "function init() end "
    "function loop(t) local s = 0 for k = 1, 300 do s = s + k * t end seen[#seen % 64 + 1] = {s, tostring(s)} end "
    "function event(e) end";

const char* const LOOP_10M = "local x = 0 for k = 1, 10000000 do x = x + k end";

struct Runner {
    // contained: the runner's watchdog (10 s) and ceiling (1024 MB); else neither.
    explicit Runner(bool contained) : game(new Game()), api(*game) {
        game->mod_time = contained ? 10 : 0;
        game->mod_mem = contained ? 1024 : 0;
        lua = static_cast<ModsLua*>(mods_lua(api));
        lua->script(FRAME_MOD, "bench");
        lua->init();
    }
    ~Runner() { delete lua; }
    std::unique_ptr<Game> game;
    ModsAPI api;
    ModsLua* lua = nullptr;
};

// The frame's chunk compiled and called as the runner does, without the runner's watch.
int bare_dostring(lua_State* L, const std::string& text) {
    int status = luaL_loadbufferx(L, text.data(), text.size(), "loop", "t");
    if (status == 0) status = lua_pcallk(L, 0, 0, 0, 0, nullptr);
    lua_settop(L, 0);
    return status;
}

void BM_FrameBarePcall(benchmark::State& state) {
    Runner r(false);
    std::string text = ModsLua::loop_source(1.0f / 60);
    for (auto _ : state) benchmark::DoNotOptimize(bare_dostring(r.lua->L, text));
}

// The runner's frame call as it was before the watchdog: the chunk text and the engine's dostring.
void BM_FrameUnwatched(benchmark::State& state) {
    Runner r(false);
    for (auto _ : state) {
        std::string text = ModsLua::loop_source(1.0f / 60);
        benchmark::DoNotOptimize(dostring(r.lua->L, text.data(), text.size(), "loop"));
    }
}

void BM_FrameRunnerContained(benchmark::State& state) {
    Runner r(true);
    for (auto _ : state) r.lua->loop(1.0f / 60);
    if (!r.lua->is_okay()) state.SkipWithError("the mod failed");
}

// What the watch adds to each outermost call, alone.
void BM_WatchEnterLeave(benchmark::State& state) {
    Runner r(true);
    for (auto _ : state) {
        mods_watchdog_enter(r.lua->L, 10);
        mods_watchdog_leave(r.lua->L);
    }
}

void BM_Loop10MBarePcall(benchmark::State& state) {
    Runner r(false);
    std::string text = LOOP_10M;
    for (auto _ : state) benchmark::DoNotOptimize(bare_dostring(r.lua->L, text));
}

void BM_Loop10MContained(benchmark::State& state) {
    Runner r(true);
    std::string text = LOOP_10M;
    for (auto _ : state) {
        mods_watchdog_enter(r.lua->L, 10);
        benchmark::DoNotOptimize(bare_dostring(r.lua->L, text));
        mods_watchdog_leave(r.lua->L);
    }
}

}  // namespace

BENCHMARK(BM_FrameBarePcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameUnwatched)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRunnerContained)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatchEnterLeave);
BENCHMARK(BM_Loop10MBarePcall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop10MContained)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
