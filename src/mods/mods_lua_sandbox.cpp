// The sandbox: the counting allocator, the instruction hook and the limited run.
#include "mods_lua_sandbox.h"

#include <cstdlib>

#include "mods_lua_bind.h"

enum { SANDBOX_HOOK_STEP = 1000 };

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
        uint64_t room = limits->limit > limits->used ? limits->limit - limits->used : 0;
        if (new_size - old > room) return nullptr;
    }
    void* moved = realloc(block, new_size);
    if (!moved) return nullptr;
    limits->used += new_size - old;  // wraps back correctly when the block shrank
    return moved;
}

void _sandbox_hook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    SandboxLimits* limits = _sandbox_limits(L);
    // A coroutine made during a run keeps the hook after it; outside a run it only removes itself.
    if (limits->hook_limit == 0) {
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    if (limits->hook_count < limits->hook_limit) limits->hook_count++;
    if (limits->hook_count >= limits->hook_limit) {
        // From here every instruction raises, so a pcall or coroutine loop cannot absorb the
        // error: the run unwinds at the next instruction of any frame that caught it.
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction limit exceeded");
    }
}

lua_State* sandbox_newstate(SandboxLimits* limits) {
    lua_State* L = lua_newstate(_sandbox_l_alloc, limits);
    if (L) lua_atpanic(L, panic);
    return L;
}

int _sandbox_run(lua_State* L, int index, int hook_limit, int kb) {
    SandboxLimits* limits = _sandbox_limits(L);
    index = lua_absindex(L, index);
    lua_pushcfunction(L, traceback);
    int handler = lua_gettop(L);
    lua_pushvalue(L, index);

    if (hook_limit > 0) {
        limits->hook_limit = static_cast<uint64_t>(hook_limit);
        limits->hook_count = 0;
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, SANDBOX_HOOK_STEP);
    }
    limits->hook_count_at_start = limits->hook_count;
    if (kb > 0) limits->limit = limits->used + (static_cast<uint64_t>(kb) << 10);
    limits->used_at_start = limits->used;

    int status = lua_pcallk(L, 0, 0, handler, 0, nullptr);

    limits->limit = 0;
    lua_sethook(L, nullptr, 0, 0);
    limits->hook_limit = 0;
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
    } else if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    } else {
        if (!lua_tostring(L, -1)) {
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
