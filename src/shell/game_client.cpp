// The game's client endpoint.
#include "game_client.h"

#include "game.h"
#include "net.h"

void game_client_deinit(Game& game) {
    if (!game.client) return;
    game.client->deinit();
    delete game.client;
    game.client = nullptr;
}
