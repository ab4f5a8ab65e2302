// The sandbox: byte accounting of a mod's Lua state, and runs of Lua code under instruction and
// memory limits, exposed to mods as ov_sandbox, ov_compile and ov_sandbox_stats; the hook that
// also carries the watchdog's stop, and the coroutine functions that keep every thread under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

// One per Lua state, given to it as the allocator's user data. 64-bit counts: a request of 4 GiB
// or more must neither slip under a small limit nor wrap the total.
struct SandboxLimits {
    uint64_t used = 0;                 // bytes of all live blocks, as Lua asked for them
    uint64_t limit = 0;                // ceiling for used + charged; the state's own ceiling (0: none) outside runs
    uint64_t used_at_start = 0;        // used when the current or last run began
    uint64_t hook_count = 0;           // hook calls (1000 instructions each) since a limited run began
    uint64_t hook_limit = 0;           // hook count that stops the run; 0 outside limited runs
    uint64_t hook_count_at_start = 0;  // hook_count when the current or last run began
    uint64_t charged = 0;              // bytes the engine copied for the runs under way
    uint64_t steps = 0;                // costs charged below one hook call, carried to the next charge
    int runs = 0;                      // runs under way, nested ones counted
    std::atomic<int> stop{0};          // MODS_STOP_*: the watchdog stopped the call under way
};

enum { SANDBOX_HOOK_STEP = 1000 };

void* _sandbox_l_alloc(void* limits, void* block, size_t old_size, size_t new_size);
void _sandbox_hook(lua_State* L, lua_Debug* ar);

// A new state counting its bytes in the record, with the binding's panic handler; null on failure.
lua_State* sandbox_newstate(SandboxLimits* limits);
// The standard libraries, with the coroutine functions that carry the limits into every thread
// and the string and table functions of unbounded cost charged (mods_lua_costly).
void sandbox_openlibs(lua_State* L);

// Replaces the function table[name] of a library with the closure of the wrapper over it.
void sandbox_wrap_field(lua_State* L, const char* table, const char* name, lua_CFunction wrapper);

// Runs the function at the index with no arguments and results, under an instruction limit in
// thousands and a memory limit in KB (0 or less: that limit off). Inside another run the tighter
// of its own and the outer run's remaining limits applies, and the outer ones come back after.
// Returns the Lua status.
int _sandbox_run(lua_State* L, int index, int hook_limit, int kb);

// Charges work done in C on the caller's behalf, in virtual-machine instructions: counted in a
// run with an instruction limit (raising its error past it); refused past a bound for one call.
void sandbox_charge(lua_State* L, double steps);
// Charges bytes the engine keeps for a run (parameters, markup, chat, messages) to its memory
// limit, with a bound per call; nothing outside runs.
void sandbox_charge_copy(lua_State* L, uint64_t bytes);

// Bytes the state may still take under its ceiling of the moment; UINT64_MAX when there is none.
uint64_t sandbox_room(lua_State* L);

// The most work one C call may do, in instructions; beyond that it is refused.
constexpr double SANDBOX_CALL_STEPS_MAX = 134217728.0;
// The most bytes one call inside a run may hand to the engine.
constexpr uint64_t SANDBOX_COPY_MAX = 1 << 20;

int lua_sandbox(lua_State* L);
int lua_compile(lua_State* L);
int lua_sandbox_stats(lua_State* L);
