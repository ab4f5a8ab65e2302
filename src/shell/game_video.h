// The video glue: the virtual screen that all layout uses, whose shorter side is the UI size setting.
#pragma once

// The virtual screen's width and height for the window's current pixel size.
int game_get_sw();
int game_get_sh();
