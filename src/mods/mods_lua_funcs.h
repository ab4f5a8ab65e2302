// The Lua functions of the mod interface and their registration as globals.
#pragma once

#include <lua.hpp>

// Sets the mods' print and every function of the mod interface as globals, in the table's order.
void mods_lua_register(lua_State* L);

int lua_game_reset(lua_State* L);
int lua_planets_settle(lua_State* L);
int lua_view_set(lua_State* L);
int lua_bounds_set(lua_State* L);
int lua_clip_set(lua_State* L);
int lua_user_init(lua_State* L);
int lua_team_init(lua_State* L);
int lua_planet_init(lua_State* L);
int lua_fleet_init(lua_State* L);
int lua_item_init(lua_State* L);
int lua_fleet_send(lua_State* L);
int lua_fleet_redirect(lua_State* L);
int lua_planet_chown(lua_State* L);
int lua_part_init(lua_State* L);
int lua_items_find(lua_State* L);
int lua_item_set(lua_State* L);
int lua_item_get(lua_State* L);
int lua_item_destroy(lua_State* L);
int lua_item_sync(lua_State* L);
int lua_item_selected(lua_State* L);
int lua_play_sound(lua_State* L);
int lua_play_music(lua_State* L);
int lua_param_set(lua_State* L);
int lua_param_get(lua_State* L);
int lua_gui_set(lua_State* L);
int lua_gui_get(lua_State* L);
int lua_net_host(lua_State* L);
int lua_net_join(lua_State* L);
int lua_net_send(lua_State* L);
int lua_chat_append(lua_State* L);
int lua_chat_keywords(lua_State* L);
int lua_api_call(lua_State* L);
int lua_ext_call(lua_State* L);
int lua_require(lua_State* L);
int lua_md5_digest(lua_State* L);
