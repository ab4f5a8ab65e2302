// The game's server endpoint: opened when a mod hosts, serviced each frame with the world sync, the
// immediate syncs through it, the mod's "net:" events, closed with the mod; and the signals that end a
// dedicated server.
#pragma once

#include <string>

class Game;

// (Re)creates and opens the server endpoint on the port, with the secret as its token key
// (empty: no tokens); makes or resets the chat.
void game_server_init(Game& game, int port, std::string secret);
// Closes and deletes the server endpoint; nothing when there is none.
void game_server_deinit(Game& game);
// One frame: the world sync while the mod plays, the transport (waiting up to a second while an
// idle dedicated server has nobody), then every received message to the sync and to the mod.
void game_server_loop(Game& game);

// Immediate normal sync of item n through the game's server endpoint and world; afterwards the
// item's fleet_from_n is cleared. Nothing without a game, a server endpoint, or for n 0.
void orvane_server_sync_item_now(int n);
// After a redirect of fleet n: with renumber and a predicted fleet, a new sync id and "F" to
// everyone; otherwise the fleet's "I" at once.
void orvane_server_sync_redirect_now(int n, int renumber);

// SIGINT and SIGTERM only raise a flag; the frame loop then shuts down in its normal order.
void game_signals_install();
bool game_signal_caught();
// Forgets a caught signal (tests).
void _game_signal_clear();
