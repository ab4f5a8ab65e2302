// The game's client endpoint: the connection to a hosting game, serviced each frame.
#pragma once

class Game;

// Closes and deletes the client endpoint; nothing when there is none.
void game_client_deinit(Game& game);
// A player's send order: applied to the local world, or predicted and sent to the server.
void game_send(Game& game, int percent, int from, int to);
// A player's redirect order, the same way.
void game_redirect(Game& game, int fleet, int target);
