// The Lua functions of the mod interface and their registration as globals.
#pragma once

#include <lua.hpp>

// Sets the mods' print and every function of the mod interface as globals, in the table's order.
void mods_lua_register(lua_State* L);

int lua_param_set(lua_State* L);
int lua_param_get(lua_State* L);
int lua_require(lua_State* L);
int lua_md5_digest(lua_State* L);
