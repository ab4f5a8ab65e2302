// Build-specific switches and glue that the platform layer and the screens ask about.
#pragma once

// True only in the developers' own set-up, marked by the file builds_debug_marker() on their machine.
bool builds_get_debug();
const char* builds_debug_marker();
// The fixed data folder used in the developers' set-up.
const char* builds_debug_datadir();

class Game;

// The transition for a screen switch from one name to another; direction 0 replace, 1 push, -1 pop.
// -1 shows none.
int builds_trans_get(const char* from, const char* to, int kind, int direction);
// Registers the build's own screens.
void builds_init(Game& game);
// Opens the first screen: the consent screen until the player has answered, else the main menu.
void builds_game_init_start(Game& game);
// Draws the debug overlay over the frame.
void builds_game_paint_overlay();

// The font of the world's ship counts and labels.
const char* builds_font_play();

// Switch for the HUD's overview map.
bool builds_orvane_ui_use_gmap();
