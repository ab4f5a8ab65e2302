// The video glue: the window from the settings, the drawing set-up, the start-up logo, web links,
// the window hotkeys, and the virtual screen size derived from the window size and the UI size setting.
#include "game_video.h"

#include <SDL.h>

#include "builds.h"
#include "game.h"
#include "orvane_planet_paint.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "trans.h"

enum {
    GAME_KEY_H = 45,
    GAME_KEY_L = 49,
    GAME_MOD_CTRL = 2,
    GAME_MOD_GUI = 8,
};

int game_screen_side() {
    Game* game = game_this();
    return game ? game->settings.vsize : 0;
}

int game_get_sw() { return gfx_screen_w(); }
int game_get_sh() { return gfx_screen_h(); }

void game_vres_decode(int vres, int* w, int* h) {
    *w = vres > 0 ? vres >> 16 : 0;
    *h = vres > 0 ? vres & 65535 : 0;
}

void game_set_scale() {
    float w = 0, h = 0;
    int iw = 0, ih = 0, lw = 0, lh = 0;
    driver_get_size(&iw, &ih);
    gfx_get_size(&lw, &lh);
    w = static_cast<float>(iw);
    h = static_cast<float>(ih);
    if (static_cast<int>(gfx_get_orient()) % 180 != 0) {
        float t = w;
        w = h;
        h = t;
    }
    if (lw <= 0 || lh <= 0) return;
    float sx = w / static_cast<float>(lw), sy = h / static_cast<float>(lh);
    gfx_set_scale(sx < sy ? sx : sy);
}

void game_startup_paint() {
    gfx_clear();
    gfx_ortho();
    int logo = gfx_img_load("logo");
    float ratio = gfx_img_get_ratio(logo);
    if (!logo || !(ratio > 0)) return;
    int sw = game_get_sw(), sh = game_get_sh();
    int h = static_cast<int>(static_cast<float>(sw) / ratio);
    gfx_img_blit(logo, 0, static_cast<float>((sh - h) / 2), static_cast<float>(sw), static_cast<float>(h));
}

// The drawing set-up shared by a new window and a new GL context.
static void _game_video_setup(Game& game) {
    gfx_init();
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_set_orient(0);
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_clear();
    driver_video_flip();
    font_init();
    game_set_scale();
    planet_paint_init();
    game_startup_paint();
    driver_video_flip();
    game_trans_init(game);
}

// The window mode in effect: the setting, turned over by the override.
static bool _game_video_fullscreen(Game& game, int override_flag) {
    return (game.settings.vfull != -1) != (override_flag == 1);
}

// A dedicated server has no window; a mod reaching here through a menu must not make one.
static Game* _game_windowed(const char* operation) {
    Game* game = game_this();
    if (!game) return nullptr;
    if (game->headless) {
        ryn_iprintf("%s: skipped while headless\n", operation);
        return nullptr;
    }
    return game;
}

void GameVideo::video_reset() {
    Game* game = _game_windowed("video_reset");
    if (!game) return;
    int w = 0, h = 0;
    game_vres_decode(game->settings.vres, &w, &h);
    driver_video_init(w, h, 640, 480, 320, 320, _game_video_fullscreen(*game, fullscreen_override) ? 1 : 0);
    _game_video_setup(*game);
}

void GameVideo::video_init(int again) {
    Game* game = _game_windowed("video_init");
    if (!game) return;
    if (again) {
        font_deinit();
        gfx_deinit();
        game_trans_deinit(*game);
    }
    _game_video_setup(*game);
}

void GameVideo::open_url(const char* url) {
    Game* game = _game_windowed("open_url");
    if (!game) return;
    if (!driver_open_url(url)) return;
    if (!driver_sdl2_window() || driver_video_minimize()) return;
    if (!_game_video_fullscreen(*game, fullscreen_override)) return;
    // A full-screen window that will not minimise would hide the browser: become a window first.
    fullscreen_override = 1 - fullscreen_override;
    video_reset();
    game->view.state_init();
    driver_video_minimize();
}

void GameVideo::event(Event e) {
    if (e.type != 6 || !(e.mods & (GAME_MOD_CTRL | GAME_MOD_GUI))) return;
    if (e.key == GAME_KEY_H) builds_game_hud_toggle();
    if (e.key == GAME_KEY_L) {
        SDL_Window* window = SDL_GetMouseFocus();
        if (window) SDL_SetWindowGrab(window, SDL_GetWindowGrab(window) ? SDL_FALSE : SDL_TRUE);
    }
}

void GameVideo::paint_tick() {
    SDL_Window* window = SDL_GetMouseFocus();
    if (window && SDL_GetWindowGrab(window))
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0));
}

int SDL_WM_GrabInput(int mode) {
    SDL_Window* window = SDL_GetMouseFocus();
    if (mode == -1) return window && SDL_GetWindowGrab(window) ? 1 : 0;
    if (window) SDL_SetWindowGrab(window, mode ? SDL_TRUE : SDL_FALSE);
    return mode ? 1 : 0;
}

void game_grab(std::string name, Event e) {
    (void)name;
    (void)e;
}
