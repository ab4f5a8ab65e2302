// The mod interface's call cost: a Lua function through the common wrapper against a bare protected
// call of an empty C function; and a busy loop under an instruction limit it never reaches against
// the same loop without one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"
#include "mods_lua_sandbox.h"

namespace {

struct LuaState {
    LuaState() : game(new Game()), api(*game) {
        L = sandbox_newstate(&limits);
        luaL_openlibs(L);
        lua_pushlightuserdata(L, &api);
        lua_setfield(L, LUA_REGISTRYINDEX, MODS_LUA_REGISTRY_KEY);
    }
    ~LuaState() { lua_close(L); }
    std::unique_ptr<Game> game;
    ModsAPI api;
    SandboxLimits limits;
    lua_State* L;
};

int empty_function(lua_State*) { return 0; }

// The shape of a parameter read: count, facade, one text argument, the pending test, one result.
int wrapped_function(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string key = mods_lua_text(L, 1);
    mods_lua_pending(L, api);
    lua_pushinteger(L, static_cast<lua_Integer>(key.size()));
    return 1;
}

void call_with_one_text(benchmark::State& state, lua_CFunction function) {
    LuaState lua;
    for (auto _ : state) {
        lua_pushcfunction(lua.L, function);
        lua_pushliteral(lua.L, "state");
        benchmark::DoNotOptimize(lua_pcallk(lua.L, 1, 1, 0, 0, nullptr));
        lua_settop(lua.L, 0);
    }
}

void BM_BareCall(benchmark::State& state) { call_with_one_text(state, empty_function); }
void BM_WrapperCall(benchmark::State& state) { call_with_one_text(state, wrapped_function); }

// A million loop steps: about a thousand hook calls under a limit.
void busy_loop(benchmark::State& state, int instruction_limit) {
    LuaState lua;
    luaL_loadstring(lua.L, "local x = 0 for k = 1, 1000000 do x = x + k end");
    for (auto _ : state) benchmark::DoNotOptimize(_sandbox_run(lua.L, 1, instruction_limit, 0));
}

void BM_BusyLoopNoLimit(benchmark::State& state) { busy_loop(state, 0); }
void BM_BusyLoopUnderLimit(benchmark::State& state) { busy_loop(state, 1000000); }

}  // namespace

BENCHMARK(BM_BareCall);
BENCHMARK(BM_WrapperCall);
BENCHMARK(BM_BusyLoopNoLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyLoopUnderLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
