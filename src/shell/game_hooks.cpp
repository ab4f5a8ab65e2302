// The game's answers to the lower layers' hooks. Each reads the current game when asked, so they stay
// right as games are made and deleted; while none exists they answer as a program without a game.
#include "game_hooks.h"

#include "builds.h"
#include "game.h"
#include "game_client.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "orvane_host.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "ryn_social.h"

// Connects the lower layers to the current game through plain callbacks. The installer registers
// four directly with the log, social, driver and graphics layers, and gathers the rest in one
// table for the world code. The table's adapters look up the game on each call and pass the
// question to its fields, its view or the mod and client functions. Without a game they return
// null, zero, false or an empty value, or do nothing.
static const char* _game_dev_datadir() { return builds_get_debug() ? builds_debug_datadir() : nullptr; }

// The pointer leads into the game object itself, so it is valid only as long as that game exists;
// ask again instead of keeping it.
static Orvane* _game_host_world() {
    Game* game = game_this();
    return game ? &game->world : nullptr;
}

static OrvaneUI* _game_host_ui() {
    Game* game = game_this();
    return game ? &game->ui : nullptr;
}

static bool _game_host_serves() {
    Game* game = game_this();
    return game && game->server;
}

// game_send chooses between the client endpoint and the local world; without a game the order is
// dropped.
static void _game_host_send(int percent, int from, int to) {
    if (Game* game = game_this()) game_send(*game, percent, from, to);
}

static void _game_host_redirect(int fleet, int target) {
    if (Game* game = game_this()) game_redirect(*game, fleet, target);
}

static void _game_host_sound(const char* name) {
    Game* game = game_this();
    if (game && !game->headless) game->audio.play_sound(name);
}

static int _game_host_x_hide() {
    Game* game = game_this();
    return game ? game->settings.x_hide : 0;
}

static int _game_host_x_pause() {
    Game* game = game_this();
    return game ? game->settings.x_pause : 0;
}

static bool _game_host_paused() {
    Game* game = game_this();
    return game && game->view.in_stack("states_pause");
}

static bool _game_host_mod_runs() {
    Game* game = game_this();
    return game && game->runner;
}

// Needs the mods object as well as a game; if either is absent, the caller gets a default var.
static var _game_host_mod_param(const char* key) {
    Game* game = game_this();
    return game && game->mods ? game->mods->param_get(key) : var();
}

static void _game_host_mod_event(var event) {
    if (Game* game = game_this()) mods_event(*game, event);
}

void game_hooks_install() {
    ryn_log_set_tag(game_log_info);
    _social_event_handler = game_event;
    driver_set_dev_datadir(_game_dev_datadir);
    gfx_set_screen_side(game_screen_side);

    // Value-initialised, so a callback added to the struct but not set below is null, not garbage.
    OrvaneHost host = {};
    host.world = _game_host_world;
    host.ui = _game_host_ui;
    host.serves = _game_host_serves;
    host.send = _game_host_send;
    host.redirect = _game_host_redirect;
    host.sound = _game_host_sound;
    host.video_quality = game_get_vquality;
    host.x_hide = _game_host_x_hide;
    host.x_pause = _game_host_x_pause;
    host.paused = _game_host_paused;
    host.mod_runs = _game_host_mod_runs;
    host.mod_param = _game_host_mod_param;
    host.mod_event = _game_host_mod_event;
    _orvane_host = host;
}
