// The game's server endpoint.
#include "game_server.h"

#include "game.h"
#include "net.h"

void game_server_deinit(Game& game) {
    if (!game.server) return;
    game.server->deinit();
    delete game.server;
    game.server = nullptr;
}
