// The game's server endpoint: opened when a mod hosts, serviced each frame, closed with the mod.
#pragma once

class Game;

// Closes and deletes the server endpoint; nothing when there is none.
void game_server_deinit(Game& game);
