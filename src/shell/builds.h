// Build glue: the decisions of this edition rather than the engine's: the first screen, the transition
// for each change of screen, fonts and the debug overlay, feature switches, the web host and store page,
// and the platform requests that mods make by name.
#pragma once

#include <string>

class Game;
struct Orvane;

// True only in the developers' own set-up, marked by the file builds_debug_marker() on their machine.
bool builds_get_debug();
const char* builds_debug_marker();
// The fixed data folder used in the developers' set-up.
const char* builds_debug_datadir();
// The development web server is wanted: the account name carries the development marker, or debug is on.
bool builds_get_debug_server();

// A screen's group for transitions: "play", "settings", "lobby", or the name itself.
std::string _builds_state_group(std::string name);
// The transition for a screen switch from one name to another; dir 0 replace, 1 push, -1 pop.
// -1 and 0 show none.
int builds_trans_get(const char* from, const char* to, int kind, int dir);
// Registers the build's own screens.
void builds_init(Game& game);
// Opens the first screen: the consent screen until the player has answered, else the main menu.
void builds_game_init_start(Game& game);

// The font of the world's ship counts and labels.
const char* builds_font_play();
// Font margins, then the debug overlay when Ctrl+H and the HUD setting say so; after every screen paint.
void builds_game_paint_overlay();
void builds_game_hud_toggle();
// Draws the debug overlay: frames per second, ping and item count.
void hud_fps();
// One frame of the overlay's figure at timer reading now (ms): the frames per second shown.
int _hud_fps_step(float now);
void _hud_fps_reset();
// Whether the debug overlay shows now.
bool builds_hud_visible();

// Switches of the in-game display.
// After a login reply: the main menu with the news page over it, showing html.
void builds_game_web_handle_login_content(Game& game, std::string html);

// Switch for the HUD's overview map.
bool builds_orvane_ui_use_gmap();
bool builds_orvane_ui_show_rank_label();

// The web store page for the logged-in player on the web host setting; empty while that is unset or unusable.
std::string builds_store_url(Game& game);
// A mod's platform request by name; always answers "". Headless, requests that would show something
// (screens, browser, overlays) are skipped; the data effects still apply.
std::string builds_mods_api_ext_call(Game& game, std::string name, std::string value);
// Turns the galaxy map's flagged items by angle aa (radians), squashing y by zscale.
void builds_map_rotate(Orvane& world, float aa, float zscale, float zstar, float t);
