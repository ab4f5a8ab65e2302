// The mod runtime's lifecycle: starting the Game's chosen mod and tearing it down.
#pragma once

#include "ryn_var.h"

class Game;

// Tears down whatever runs and starts the mod named by the game's mod start record; extra is a
// dict of further parameters, which win over the command line's and the initial ones.
void mods_restart(Game& game, int run_loop, var extra);
// Hands an event dict to the mod's _event.
void mods_event(Game& game, var e);
// Closes the endpoints, clears the world and destroys facade and runner; safe when nothing runs.
void mods_deinit(Game& game);
