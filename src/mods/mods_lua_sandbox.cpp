// The sandbox: the counting allocator, the instruction hook with the watchdog's stop, the charges
// for work done in C, the coroutine functions that keep every thread under the hook, and the
// limited runs, which nest.
#include "mods_lua_sandbox.h"

#include <cstdlib>

#include "mods_lua_bind.h"
#include "mods_lua_costly.h"
#include "mods_watchdog.h"

static SandboxLimits* _sandbox_limits(lua_State* L) {
    void* limits = nullptr;
    lua_getallocf(L, &limits);
    return static_cast<SandboxLimits*>(limits);
}

void* _sandbox_l_alloc(void* ud, void* block, size_t old_size, size_t new_size) {
    SandboxLimits* limits = static_cast<SandboxLimits*>(ud);
    // Without a block Lua passes a type code in old_size.
    size_t old = block ? old_size : 0;
    if (new_size == 0) {
        free(block);
        limits->used -= old;
        return nullptr;
    }
    if (limits->limit != 0 && new_size > old) {
        uint64_t taken = limits->used + limits->charged;
        uint64_t room = limits->limit > taken ? limits->limit - taken : 0;
        if (new_size - old > room) return nullptr;
    }
    void* moved = realloc(block, new_size);
    if (!moved) return nullptr;
    limits->used += new_size - old;  // wraps back correctly when the block shrank
    return moved;
}

// The position is of the mod's line at the level: 0 in the hook (the interrupted function itself),
// 1 in a C function (its caller).
[[noreturn]] static void _sandbox_raise_at(lua_State* L, int level, const char* message) {
    mods_lua_where(L, level);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_error(L);
    abort();  // lua_error does not return
}

// From here every instruction of the thread raises, so a pcall or coroutine loop cannot absorb
// the error: the run unwinds at the next instruction of any frame that caught it.
[[noreturn]] static void _sandbox_exceeded(lua_State* L, SandboxLimits* limits, int level = 1) {
    limits->hook_count = limits->hook_limit;
    lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
    _sandbox_raise_at(L, level, "instruction limit exceeded");
}

void _sandbox_hook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    SandboxLimits* limits = _sandbox_limits(L);
    int stop = limits->stop.load(std::memory_order_relaxed);
    if (stop != 0) {
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
        _sandbox_raise_at(L, 0, stop == MODS_STOP_SIGNAL ? "mod call stopped: the program is ending"
                                                         : "mod call stopped: it ran over its time limit");
    }
    // A coroutine made during a run keeps the hook after it; outside a run it only removes itself.
    if (limits->hook_limit == 0) {
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    if (limits->hook_count >= limits->hook_limit) _sandbox_exceeded(L, limits, 0);
    // A thread left raising by an ended inner run, or by a stop, counts in steps again.
    if (lua_gethookcount(L) != SANDBOX_HOOK_STEP) {
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, SANDBOX_HOOK_STEP);
        return;
    }
    limits->hook_count++;
    if (limits->hook_count >= limits->hook_limit) _sandbox_exceeded(L, limits, 0);
}

lua_State* sandbox_newstate(SandboxLimits* limits) {
    lua_State* L = lua_newstate(_sandbox_l_alloc, limits);
    if (L) lua_atpanic(L, panic);
    return L;
}

void sandbox_charge(lua_State* L, double steps) {
    SandboxLimits* limits = _sandbox_limits(L);
    bool counted = limits->hook_limit != 0;
    if (!(steps <= SANDBOX_CALL_STEPS_MAX)) {
        if (counted) _sandbox_exceeded(L, limits);
        luaL_error(L, "operation too costly for one call");
    }
    if (!counted || steps < 1) return;
    if (limits->hook_count >= limits->hook_limit) _sandbox_exceeded(L, limits);
    limits->steps += static_cast<uint64_t>(steps);
    uint64_t calls = limits->steps / SANDBOX_HOOK_STEP;
    limits->steps %= SANDBOX_HOOK_STEP;
    if (calls >= limits->hook_limit - limits->hook_count) _sandbox_exceeded(L, limits);
    limits->hook_count += calls;
}

uint64_t sandbox_room(lua_State* L) {
    SandboxLimits* limits = _sandbox_limits(L);
    if (limits->limit == 0) return UINT64_MAX;
    uint64_t taken = limits->used + limits->charged;
    return limits->limit > taken ? limits->limit - taken : 0;
}

void sandbox_charge_copy(lua_State* L, uint64_t bytes) {
    SandboxLimits* limits = _sandbox_limits(L);
    if (limits->runs == 0) return;
    if (bytes > SANDBOX_COPY_MAX) luaL_error(L, "value too large for the engine inside a run");
    if (limits->limit != 0 && limits->used + limits->charged + bytes > limits->limit) {
        lua_pushliteral(L, "not enough memory");
        lua_error(L);
    }
    limits->charged += bytes;
}

// ---------------------------------------------------------------- coroutines

// A thread about to run (or to run again) gets the stop, or the hook of the run under way,
// whenever it was made; once the run's instructions are spent it raises at its next one.
static void _sandbox_prepare(lua_State* co, SandboxLimits* limits) {
    bool spent = limits->hook_limit != 0 && limits->hook_count >= limits->hook_limit;
    if (limits->stop.load(std::memory_order_relaxed) != 0 || spent) {
        lua_sethook(co, _sandbox_hook, LUA_MASKCOUNT, 1);
    } else if (limits->hook_limit != 0 && lua_gethook(co) != _sandbox_hook) {
        lua_sethook(co, _sandbox_hook, LUA_MASKCOUNT, SANDBOX_HOOK_STEP);
    }
}

// The watchdog follows the running thread there and back, and the resumer is prepared to run
// again, also when an error unwinds.
struct SandboxSwitch {
    lua_State* from;
    lua_State* to;
    SandboxLimits* limits;
    SandboxSwitch(lua_State* f, lua_State* t, SandboxLimits* l) : from(f), to(t), limits(l) {
        mods_watchdog_switch(from, to);
    }
    ~SandboxSwitch() {
        mods_watchdog_switch(to, from);
        _sandbox_prepare(from, limits);
    }
    SandboxSwitch(const SandboxSwitch&) = delete;
    SandboxSwitch& operator=(const SandboxSwitch&) = delete;
};

// Calls the upvalue function with the arguments, the thread co running inside it.
static int _sandbox_call_in(lua_State* L, lua_State* co) {
    SandboxLimits* limits = _sandbox_limits(L);
    if (co) _sandbox_prepare(co, limits);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    SandboxSwitch guard(L, co ? co : L, limits);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, nullptr);
    return lua_gettop(L);
}

static int _sandbox_resume(lua_State* L) { return _sandbox_call_in(L, lua_tothread(L, 1)); }

static int _sandbox_wrapped(lua_State* L) {
    // The library's wrapper keeps its thread as its one upvalue.
    lua_State* co = nullptr;
    if (lua_getupvalue(L, lua_upvalueindex(1), 1)) {
        co = lua_tothread(L, -1);
        lua_pop(L, 1);
    }
    return _sandbox_call_in(L, co);
}

static int _sandbox_wrap(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, 1, 0, nullptr);
    lua_pushcclosure(L, _sandbox_wrapped, 1);
    return 1;
}

// Replaces table[name] with the closure over the function it held.
void sandbox_wrap_field(lua_State* L, const char* table, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, table);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, wrapper, 1);
            lua_setfield(L, -2, name);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void sandbox_openlibs(lua_State* L) {
    luaL_openlibs(L);
    sandbox_wrap_field(L, "coroutine", "resume", _sandbox_resume);
    sandbox_wrap_field(L, "coroutine", "wrap", _sandbox_wrap);
    costly_wrap_libs(L);
}

// ---------------------------------------------------------------- runs

int _sandbox_run(lua_State* L, int index, int hook_limit, int kb) {
    SandboxLimits* limits = _sandbox_limits(L);
    index = lua_absindex(L, index);
    lua_pushcfunction(L, traceback);
    int handler = lua_gettop(L);
    lua_pushvalue(L, index);

    // What the outer run (or the state outside runs) had, for after this one.
    const uint64_t outer_limit = limits->limit, outer_hook_limit = limits->hook_limit;
    const uint64_t outer_count_at_start = limits->hook_count_at_start, outer_used_at_start = limits->used_at_start;
    const uint64_t outer_charged = limits->charged;
    lua_Hook outer_hook = lua_gethook(L);
    int outer_mask = lua_gethookmask(L), outer_count = lua_gethookcount(L);

    if (hook_limit > 0 || outer_hook_limit != 0) {
        if (outer_hook_limit == 0) limits->hook_count = 0;
        uint64_t own = hook_limit > 0 ? limits->hook_count + static_cast<uint64_t>(hook_limit) : UINT64_MAX;
        limits->hook_limit = outer_hook_limit != 0 && outer_hook_limit < own ? outer_hook_limit : own;
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, SANDBOX_HOOK_STEP);
    }
    limits->hook_count_at_start = limits->hook_count;
    if (kb > 0) {
        uint64_t own = limits->used + limits->charged + (static_cast<uint64_t>(kb) << 10);
        if (outer_limit == 0 || own < outer_limit) limits->limit = own;
    }
    limits->used_at_start = limits->used;
    limits->runs++;

    int status = lua_pcallk(L, 0, 0, handler, 0, nullptr);

    limits->runs--;
    limits->limit = outer_limit;
    limits->hook_limit = outer_hook_limit;
    if (limits->runs > 0) {
        limits->hook_count_at_start = outer_count_at_start;
        limits->used_at_start = outer_used_at_start;
    } else {
        // The engine's copies stay the engine's once no run is under way.
        limits->charged = outer_charged;
        limits->steps = 0;
    }
    bool outer_spent = limits->hook_limit != 0 && limits->hook_count >= limits->hook_limit;
    if (limits->stop.load(std::memory_order_relaxed) != 0 || outer_spent) {
        // The outer run stops at its next instruction, not up to a step later.
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
    } else {
        lua_sethook(L, outer_hook, outer_mask, outer_count);
    }
    lua_remove(L, handler);
    return status;
}

int lua_sandbox(lua_State* L) {
    if (lua_gettop(L) != 3) return mods_lua_raise(L, "incorrect number of arguments");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    luaL_checktype(L, 2, LUA_TNUMBER);
    luaL_checktype(L, 3, LUA_TNUMBER);
    int instructions = mods_lua_int(lua_tonumberx(L, 2, nullptr));
    int kb = mods_lua_int(lua_tonumberx(L, 3, nullptr));

    // Strings lose their methods for the run; the kept metatable (none inside another run) is at 5.
    lua_pushliteral(L, "");
    if (!lua_getmetatable(L, 4)) lua_pushnil(L);
    lua_pushnil(L);
    lua_setmetatable(L, 4);

    int status = _sandbox_run(L, 1, instructions, kb);
    int results = 1;
    if (status == 0) {
        lua_pushboolean(L, 1);
    } else {
        // error(nil) still failed: it must not read as success.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_pushliteral(L, "(error with no value)");
        } else if (!lua_tostring(L, -1)) {
            lua_pop(L, 1);
            lua_pushliteral(L, "(error object is not a string)");
        }
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        results = 2;
    }

    lua_pushvalue(L, 5);
    lua_setmetatable(L, 4);
    // Collected after the metatable is back, since a finaliser may raise.
    if (results == 2) lua_gc(L, LUA_GCCOLLECT, 0);
    return results;
}

int lua_compile(lua_State* L) {
    luaL_checktype(L, 1, LUA_TSTRING);
    int count = lua_gettop(L);
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    if (length > 0 && text[0] == 27) return mods_lua_raise(L, "invalid string");
    if (luaL_loadbufferx(L, text, length, "script", "t") != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (count >= 2) {
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_pushvalue(L, 2);
        lua_setupvalue(L, -2, 1);
    }
    return 1;
}

int lua_sandbox_stats(lua_State* L) {
    SandboxLimits* limits = _sandbox_limits(L);
    uint64_t thousands = limits->hook_count >= limits->hook_count_at_start
                             ? limits->hook_count - limits->hook_count_at_start
                             : 0;
    uint64_t grown = limits->used > limits->used_at_start ? limits->used - limits->used_at_start : 0;
    lua_pushinteger(L, static_cast<lua_Integer>(thousands));
    lua_pushinteger(L, static_cast<lua_Integer>(grown >> 10));
    return 2;
}
