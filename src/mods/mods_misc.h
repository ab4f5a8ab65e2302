// The mod runtime's lifecycle: starting the Game's chosen mod, reloading it when its files change,
// the per-frame step that follows its "state" onto the screen stack, handing it events, and
// tearing it down.
#pragma once

#include <ctime>

#include "ryn_var.h"

class Game;

// What a restart or teardown asked for during a call into the mod leaves on the runner.
enum {
    MODS_REQUEST_NONE = 0,
    MODS_REQUEST_DEINIT = 1,
    MODS_REQUEST_RESTART = 2,
};

// Tears down whatever runs and starts the mod named by the game's mod start record; extra is a
// dict of further parameters, which win over the command line's and the initial ones. With
// run_loop, one mods_loop follows. During a call into the mod, only a request is left.
void mods_restart(Game& game, int run_loop, var extra);
// Empties the log and the script list and requires the main file again into the running state;
// true when the main file was found and ran without an error.
bool mods_reload(Game& game);
// At most once per wall-clock second: reloads when a loaded file has changed and then stood
// still for two whole seconds.
void mods_reload_auto(Game& game);
void _mods_reload_auto_at(Game& game, time_t now);
// The per-frame step: reload, poke client, "orient", and the mod's "state" onto the screen stack.
void mods_loop(Game& game);
// Hands an event dict to the mod's _event, then runs mods_loop; "mods_popup_dismiss" is handled
// here. Afterwards the game may hold another mod, or none: callers read game.mods again.
void mods_event(Game& game, var e);
// Closes the endpoints, clears the world and destroys facade and runner; safe when nothing runs.
// During a call into the mod, only a request is left.
void mods_deinit(Game& game);
// Carries out a restart or teardown left on the runner, once no call into the mod is under way.
void mods_request_run(Game& game);
