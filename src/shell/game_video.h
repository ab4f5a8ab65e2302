// The video glue: opening and re-opening the window from the settings, the drawing set-up, the start-up
// logo, web links, two window hotkeys, and the virtual screen that all layout uses, whose shorter side
// is the UI size setting.
#pragma once

#include <string>

struct Event;

class GameVideo {
public:
    // 1 makes the window mode the opposite of the full-screen setting; set only when a link had to
    // leave full screen because the window could not be minimised, and kept for the rest of the run.
    int fullscreen_override = 0;

    // (Re)opens the window in the configured mode and size, then sets up drawing (video_init's step).
    void video_reset();
    // Sets up drawing in the open window; again non-zero first tears down what a lost GL context held.
    void video_init(int again);
    // Shows a web link (http or https only) in the system browser and gets the window out of the way.
    void open_url(const char* url);
    // Ctrl+H (debug overlay) and Ctrl+L (input grab).
    void event(Event e);
    // Keeps a grabbing window in the middle of the first display.
    void paint_tick();
};

// The virtual screen's width and height for the window's current pixel size: vsize * side / shorter
// side. Without a window (headless, tests, a minimised window reporting no size) both answer vsize.
// The drawing layer computes them from game_screen_side, which the game installs at start.
int game_get_sw();
int game_get_sh();
// The UI size setting, the virtual screen's shorter side; 0 while no game exists.
int game_screen_side();
// Width and height of a vres setting (width * 65536 + height); 0 x 0 when it is 0 or less.
void game_vres_decode(int vres, int* w, int* h);
// The drawing scale that fits the logical size into the window.
void game_set_scale();
// Draws the start-up logo over the whole virtual width, centred vertically.
void game_startup_paint();
// Input grab: -1 asks, 0 releases, anything else grabs; answers whether the window grabs input.
int SDL_WM_GrabInput(int mode);
void game_grab(std::string name, Event e);
