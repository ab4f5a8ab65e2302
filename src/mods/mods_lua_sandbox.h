// The sandbox: byte accounting of a mod's Lua state, and runs of Lua code under instruction and
// memory limits, exposed to mods as ov_sandbox, ov_compile and ov_sandbox_stats.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

// One per Lua state, given to it as the allocator's user data. 64-bit counts: a request of 4 GiB
// or more must neither slip under a small limit nor wrap the total.
struct SandboxLimits {
    uint64_t used = 0;                 // bytes of all live blocks, as Lua asked for them
    uint64_t limit = 0;                // ceiling for used; 0 outside runs with a memory limit
    uint64_t used_at_start = 0;        // used when the current or last run began
    uint64_t hook_count = 0;           // hook calls (1000 instructions each) since a limited run began
    uint64_t hook_limit = 0;           // hook count that stops the run; 0 outside limited runs
    uint64_t hook_count_at_start = 0;  // hook_count when the current or last run began
};

void* _sandbox_l_alloc(void* limits, void* block, size_t old_size, size_t new_size);
void _sandbox_hook(lua_State* L, lua_Debug* ar);

// A new state counting its bytes in the record, with the binding's panic handler; null on failure.
lua_State* sandbox_newstate(SandboxLimits* limits);

// Runs the function at the index with no arguments and results, under an instruction limit in
// thousands and a memory limit in KB (0 or less: that limit off). Returns the Lua status.
int _sandbox_run(lua_State* L, int index, int hook_limit, int kb);

int lua_sandbox(lua_State* L);
int lua_compile(lua_State* L);
int lua_sandbox_stats(lua_State* L);
