// The game's client endpoint.
#include "game_client.h"

#include "game.h"
#include "net.h"
#include "orvane_client.h"
#include "orvane_misc.h"

void game_client_deinit(Game& game) {
    if (!game.client) return;
    game.client->deinit();
    delete game.client;
    game.client = nullptr;
}

void game_send(Game& game, int percent, int from, int to) {
    if (game.client) orvane_client_send(game.client, game.world, percent, from, to);
    else ov_send(game.world, percent, from, to);
}

void game_redirect(Game& game, int fleet, int target) {
    if (game.client) orvane_client_redirect(game.client, game.world, fleet, target);
    else ov_redirect(game.world, fleet, target);
}
