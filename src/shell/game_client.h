// The game's client endpoint: the connection to a hosting game, serviced each frame.
#pragma once

class Game;

// Closes and deletes the client endpoint; nothing when there is none.
void game_client_deinit(Game& game);
