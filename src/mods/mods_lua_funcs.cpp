// The Lua functions of the mod interface: each one a short wrapper over one facade operation, and
// the one table that registers them in their fixed order.
#include "mods_lua_funcs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "mods_api.h"
#include "mods_lua_bind.h"
#include "mods_lua_sandbox.h"
#include "ryn_md5.h"

int lua_param_set(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    std::string key = mods_lua_text(L, 1);
    var value = LUA_TO_VAR(L, 2);
    api.param_set(key, value);
    mods_lua_pending(L, api);
    return 0;
}

int lua_param_get(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string key = mods_lua_text(L, 1);
    var value = api.param_get(key);
    mods_lua_pending(L, api);
    LUA_PUSH_VAR(L, value);
    return 1;
}

int lua_require(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string name = mods_lua_text(L, 1);
    api.require(name);
    mods_lua_pending(L, api);
    return 0;
}

int lua_md5_digest(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string text = mods_lua_text(L, 1);
    unsigned char digest[16];
    md5_state_t state;
    md5_init(&state);
    for (size_t done = 0; done < text.size();) {
        size_t piece = std::min(text.size() - done, static_cast<size_t>(1) << 30);
        md5_append(&state, reinterpret_cast<const unsigned char*>(text.data()) + done, static_cast<int>(piece));
        done += piece;
    }
    md5_finish(&state, digest);
    char hex[33];
    for (int k = 0; k < 16; k++) snprintf(hex + 2 * k, 3, "%02x", static_cast<unsigned>(digest[k]));
    mods_lua_pending(L, api);
    lua_pushstring(L, hex);
    return 1;
}

struct ModsLuaFunction {
    const char* name;
    lua_CFunction function;
};

static const ModsLuaFunction _mods_lua_functions[] = {
    {"ov_param_set", lua_param_set},
    {"ov_param_get", lua_param_get},
    {"require", lua_require},
    {"ov_md5_digest", lua_md5_digest},
    {"ov_sandbox", lua_sandbox},
    {"ov_compile", lua_compile},
    {"ov_sandbox_stats", lua_sandbox_stats},
};

void mods_lua_register(lua_State* L) {
    lua_pushcclosure(L, lua_print, 0);
    lua_setglobal(L, "print");
    for (const ModsLuaFunction& entry : _mods_lua_functions) {
        lua_pushcclosure(L, entry.function, 0);
        lua_setglobal(L, entry.name);
    }
}
