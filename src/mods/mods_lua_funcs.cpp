// The Lua functions of the mod interface: each one a short wrapper over one facade operation, and
// the one table that registers them in their fixed order.
#include "mods_lua_funcs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_api_find.h"
#include "mods_lua_bind.h"
#include "mods_lua_sandbox.h"
#include "ryn_json.h"
#include "ryn_md5.h"

// Text arguments are read as the Lua strings themselves and C++ values live in inner blocks:
// a Lua error unwinds by longjmp and would skip their destructors.

int lua_planets_settle(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 0);
    bool four = lua_gettop(L) == 4;
    api.planets_settle(four ? mods_lua_float(L, 1) : 0, four ? mods_lua_float(L, 2) : 0, four ? mods_lua_float(L, 3) : 0,
                       four ? mods_lua_float(L, 4) : 0);
    mods_lua_pending(L, api);
    return 0;
}

// The three rectangle setters share their shape.
static int _lua_rect(lua_State* L, void (ModsAPI::*operation)(float, float, float, float)) {
    ModsAPI& api = mods_lua_api(L, 4, 4);
    (api.*operation)(mods_lua_float(L, 1), mods_lua_float(L, 2), mods_lua_float(L, 3), mods_lua_float(L, 4));
    mods_lua_pending(L, api);
    return 0;
}

int lua_view_set(lua_State* L) { return _lua_rect(L, &ModsAPI::view_set); }
int lua_bounds_set(lua_State* L) { return _lua_rect(L, &ModsAPI::bounds_set); }
int lua_clip_set(lua_State* L) { return _lua_rect(L, &ModsAPI::clip_set); }

int lua_user_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 3, 3);
    const char* name = my_lua_tostring(L, 1, nullptr);
    int n = api.user_init(name, mods_lua_integer(L, 2), mods_lua_integer(L, 3));
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_team_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    const char* name = my_lua_tostring(L, 1, nullptr);
    int n = api.team_init(name, mods_lua_integer(L, 2));
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_planet_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 5, 5);
    int n = api.planet_init(mods_lua_integer(L, 1), mods_lua_float(L, 2), mods_lua_float(L, 3), mods_lua_float(L, 4),
                            mods_lua_float(L, 5));
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_fleet_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 4, 4);
    int n = api.fleet_init(mods_lua_integer(L, 1), mods_lua_float(L, 2), mods_lua_integer(L, 3), mods_lua_integer(L, 4));
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_item_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 0, 0);
    int n = api.item_init();
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_fleet_send(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 3, 3);
    int n = api.fleet_send(mods_lua_integer(L, 1), mods_lua_integer(L, 2), mods_lua_integer(L, 3));
    mods_lua_pending(L, api);
    lua_pushinteger(L, n);
    return 1;
}

int lua_fleet_redirect(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    api.fleet_redirect(mods_lua_integer(L, 1), mods_lua_integer(L, 2));
    mods_lua_pending(L, api);
    return 0;
}

int lua_planet_chown(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    api.planet_chown(mods_lua_integer(L, 1), mods_lua_integer(L, 2));
    mods_lua_pending(L, api);
    return 0;
}

int lua_part_init(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 12, 12);
    const char* name = my_lua_tostring(L, 1, nullptr);
    float f[11];
    for (int k = 0; k < 11; k++) f[k] = mods_lua_float(L, k + 2);
    api.part_init(name, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
    mods_lua_pending(L, api);
    return 0;
}

// The registry key of the chunk "return {...}", which makes the table of its arguments.
static const char _items_table_key = 0;

// Pushes the chunk, loading it on first use; false (nothing pushed) when it cannot be loaded.
static bool _items_table_maker(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &_items_table_key);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    static const char code[] = "return {...}";
    if (luaL_loadbufferx(L, code, sizeof(code) - 1, "=ov_items_find", "t") != 0) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &_items_table_key);
    return true;
}

int lua_items_find(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    const char* query = my_lua_tostring(L, 1, nullptr);
    // On the C stack: a table refused under a memory limit unwinds past this frame with nothing to free,
    // and a finaliser that runs a query of its own while the table is made has its own slots.
    int32_t found[ORVANE_ITEMS];
    int count = mods_find_items(api.game->world, query, found);
    // The slots go onto the stack and the chunk's table constructor stores them in one loop inside
    // Lua, at about half the cost of a lua_rawseti for each. That way holds them on the stack twice
    // besides the table (16 bytes a value), and the stack shrinks back only when a collection cycle
    // ends: near its memory limit a mod gets the table made here as before, which needs only the table and
    // reports a shortage as any allocation does.
    const uint64_t stacked = 3 * 16 * static_cast<uint64_t>(count);
    if (sandbox_room(L) / 2 >= stacked && _items_table_maker(L)) {
        if (lua_checkstack(L, count)) {
            for (int k = 0; k < count; k++) lua_pushnumber(L, found[k]);
            lua_callk(L, count, 1, 0, nullptr);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_createtable(L, count, 0);
    int table = lua_gettop(L);
    for (int k = 0; k < count; k++) {
        lua_pushnumber(L, found[k]);
        lua_rawseti(L, table, k + 1);
    }
    return 1;
}

int lua_item_set(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 3, 3);
    int n = mods_lua_integer(L, 1);
    const char* key = my_lua_tostring(L, 2, nullptr);
    {
        var value = LUA_TO_VAR(L, 3);
        api.item_set(n, key, value);
    }
    mods_lua_pending(L, api);
    return 0;
}

int lua_item_get(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    int n = mods_lua_integer(L, 1);
    const char* key = my_lua_tostring(L, 2, nullptr);
    {
        var value = api.item_get(n, key);
        if (!api.api_error()) {
            LUA_PUSH_VAR(L, value);
            return 1;
        }
    }
    mods_lua_pending(L, api);
    return 0;
}

int lua_item_destroy(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    api.item_destroy(mods_lua_integer(L, 1));
    mods_lua_pending(L, api);
    return 0;
}

int lua_item_sync(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    api.item_sync(mods_lua_integer(L, 1));
    mods_lua_pending(L, api);
    return 0;
}

int lua_item_selected(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    bool selected = api.item_selected(mods_lua_integer(L, 1));
    mods_lua_pending(L, api);
    lua_pushboolean(L, selected);
    return 1;
}

int lua_play_sound(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    const char* name = my_lua_tostring(L, 1, nullptr);
    api.play_sound(name);
    mods_lua_pending(L, api);
    return 0;
}

int lua_play_music(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    const char* name = my_lua_tostring(L, 1, nullptr);
    api.play_music(name);
    mods_lua_pending(L, api);
    return 0;
}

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

int lua_gui_set(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    std::string name = mods_lua_text(L, 1);
    var value = LUA_TO_VAR(L, 2);
    api.gui_set(name, value);
    mods_lua_pending(L, api);
    return 0;
}

int lua_gui_get(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string name = mods_lua_text(L, 1);
    var value = api.gui_get(name);
    mods_lua_pending(L, api);
    LUA_PUSH_VAR(L, value);
    return 1;
}

int lua_require(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    std::string name = mods_lua_text(L, 1);
    if (api.require(name) == MODS_REQUIRE_MISSING && api.api_error()) {
        // At the mod's line, naming what it asked for.
        api.api_error_clear();
        mods_lua_where(L, 1);
        lua_pushfstring(L, "file missing: %s", name.c_str());
        lua_concat(L, 2);
        return lua_error(L);
    }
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

int lua_game_reset(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 0, 0);
    api.game_reset();
    mods_lua_pending(L, api);
    return 0;
}

int lua_net_host(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1);
    int port = mods_lua_integer(L, 1);
    const char* host = lua_gettop(L) >= 2 ? my_lua_tostring(L, 2, nullptr) : "";
    api.net_host(port, host);
    mods_lua_pending(L, api);
    return 0;
}

int lua_net_join(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2);
    const char* host = my_lua_tostring(L, 1, nullptr);
    int port = mods_lua_integer(L, 2);
    const char* token = lua_gettop(L) >= 3 ? my_lua_tostring(L, 3, nullptr) : "";
    api.net_join(host, port, token);
    mods_lua_pending(L, api);
    return 0;
}

int lua_net_send(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 3, 3);
    // A uid without a text form is the empty one: every peer, or the server.
    const char* uid = my_lua_tostring(L, 1, "");
    const char* type = my_lua_tostring(L, 2, nullptr);
    const char* data = my_lua_tostring(L, 3, nullptr);
    api.net_send(uid, type, data);
    mods_lua_pending(L, api);
    return 0;
}

int lua_chat_append(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2);
    int color = mods_lua_integer(L, 1);
    int bg = lua_gettop(L) >= 3 ? mods_lua_integer(L, 3) : 0;
    {
        var text = LUA_TO_VAR(L, 2);
        api.chat_append(color, text.__str__(), bg);
    }
    mods_lua_pending(L, api);
    return 0;
}

int lua_chat_keywords(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 1, 1);
    my_lua_tostring(L, 1, nullptr);
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    {
        var words;
        // Whatever the decoder left behind goes on, a syntax error included.
        json_decode(words, text, length > INT_MAX ? INT_MAX : static_cast<int>(length));
        api.chat_keywords(words);
    }
    mods_lua_pending(L, api);
    return 0;
}

int lua_api_call(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    const char* action = my_lua_tostring(L, 1, nullptr);
    const char* data = my_lua_tostring(L, 2, nullptr);
    api.api_call(action, data);
    mods_lua_pending(L, api);
    return 0;
}

int lua_ext_call(lua_State* L) {
    ModsAPI& api = mods_lua_api(L, 2, 2);
    const char* name = my_lua_tostring(L, 1, nullptr);
    const char* data = my_lua_tostring(L, 2, nullptr);
    // Kept in the facade while it is pushed: under a memory limit the push may be refused.
    api.ext_reply = api.ext_call(name, data);
    mods_lua_pending(L, api);
    lua_pushlstring(L, api.ext_reply.data(), api.ext_reply.size());
    api.ext_reply.clear();
    return 1;
}

struct ModsLuaFunction {
    const char* name;
    lua_CFunction function;
};

static const ModsLuaFunction _mods_lua_functions[] = {
    {"ov_game_reset", lua_game_reset},
    {"ov_planets_settle", lua_planets_settle},
    {"ov_view_set", lua_view_set},
    {"ov_bounds_set", lua_bounds_set},
    {"ov_clip_set", lua_clip_set},
    {"ov_user_init", lua_user_init},
    {"ov_team_init", lua_team_init},
    {"ov_planet_init", lua_planet_init},
    {"ov_fleet_init", lua_fleet_init},
    {"ov_item_init", lua_item_init},
    {"ov_fleet_send", lua_fleet_send},
    {"ov_fleet_redirect", lua_fleet_redirect},
    {"ov_planet_chown", lua_planet_chown},
    {"ov_part_init", lua_part_init},
    {"ov_items_find", lua_items_find},
    {"ov_item_set", lua_item_set},
    {"ov_item_get", lua_item_get},
    {"ov_item_destroy", lua_item_destroy},
    {"ov_item_sync", lua_item_sync},
    {"ov_item_selected", lua_item_selected},
    {"ov_param_set", lua_param_set},
    {"ov_param_get", lua_param_get},
    {"ov_gui_set", lua_gui_set},
    {"ov_gui_get", lua_gui_get},
    {"ov_net_host", lua_net_host},
    {"ov_net_join", lua_net_join},
    {"ov_net_send", lua_net_send},
    {"ov_chat_append", lua_chat_append},
    {"ov_chat_keywords", lua_chat_keywords},
    {"ov_play_sound", lua_play_sound},
    {"ov_play_music", lua_play_music},
    {"ov_api_call", lua_api_call},
    {"ov_ext_call", lua_ext_call},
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
