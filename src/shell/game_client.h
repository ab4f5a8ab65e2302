// The game's client endpoint: the connection to a hosting game, serviced each frame, and the
// player's orders that go through it.
#pragma once

#include <string>

#include "ryn_var.h"

class Game;
struct NetMessage;

// (Re)creates and opens the client endpoint: a loop-back one for the empty host. The ticket is
// mixed with the login digest into the endpoint's secret, and only the online client mod (the
// official-mod flag) presents it; makes or resets the chat.
void game_client_init(Game& game, const char* host, int port, std::string ticket);
// Closes and deletes the client endpoint; nothing when there is none.
void game_client_deinit(Game& game);
// One frame: the world sync's ping while the mod is in a game, the transport, then every received
// message to the sync and, on a pure client, the longer types to the mod as "net:" events.
void game_client_loop(Game& game);
// A player's send order: applied to the local world, or predicted and sent to the server.
void game_send(Game& game, int percent, int from, int to);
// A player's redirect order, the same way.
void game_redirect(Game& game, int fleet, int target);
// The secret a client presents: mk_mask(ticket, digest, 15).
std::string game_client_secret(const std::string& ticket, const std::string& digest);
// The uid and name a client presents: the login's; without a login, the device id cut to the
// world's uid field and the -name option (else "Player"), since a server refuses a nameless peer.
void game_client_identity(Game& game, std::string* uid, std::string* name);
// The event that a received message becomes for the mod.
var game_net_event(const NetMessage& msg);
// Makes the game's chat when it has none, then resets it: each new game starts with no lines.
void game_chat_reset(Game& game);
