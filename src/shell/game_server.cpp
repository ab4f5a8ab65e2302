// The game's server endpoint: its start, the per-frame service that feeds the world sync and the
// mod, and the signals that end a dedicated server in its normal shutdown order.
#include "game_server.h"

#include <atomic>
#include <csignal>

#include "game.h"
#include "game_client.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "mods_watchdog.h"
#include "net.h"
#include "net_server.h"
#include "orvane_server.h"
#include "ryn_log.h"

// Bumped whenever the endpoint is made or removed, so that the loop can tell that a mod event
// replaced the endpoint it was polling, even when the new one took the old one's address.
static unsigned _game_server_generation = 0;

// Atomic, not volatile: the watchdog and other threads read it beside the handler.
static std::atomic<int> _game_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// A mod call under way is stopped by the watchdog, so the frame ends and sees the flag.
static void _game_signal_handler(int signal_number) {
    _game_signal.store(signal_number);
    mods_watchdog_signal();
}

void game_signals_install() {
    struct sigaction action = {};
    action.sa_handler = _game_signal_handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the transport's wait ends early and the frame sees the flag at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool game_signal_caught() { return _game_signal.load() != 0; }

void _game_signal_clear() {
    _game_signal.store(0);
    _mods_watchdog_signal_clear();
}

void game_server_deinit(Game& game) {
    if (!game.server) return;
    game.server->deinit();
    delete game.server;
    game.server = nullptr;
    _game_server_generation++;
}

void game_server_init(Game& game, int port, std::string secret) {
    game_server_deinit(game);
    NetServer* server = new NetServer();
    if (game.per_address > 0) server->limits.per_address = game.per_address;
    if (game.max_players > 0) server->limits.players = game.max_players;
    game.server = server;
    _game_server_generation++;
    game.server->init(game.bind_address, port, "server", "Server", secret);
    game.server->open();
    game_chat_reset(game);
}

void game_server_loop(Game& game) {
    if (!game.server) return;
    if (game.mods && game.mods->params["state"].__str__() == "play") orvane_server_loop(game.server, game.world);
    game.server->loop(game_server_blocking_ok(game) ? 1000 : 0);
    NetMessage msg;
    msg.flags = 1;
    unsigned generation = _game_server_generation;
    while (game.server && generation == _game_server_generation && game.server->poll(&msg)) {
        orvane_server_handle(game.server, game.world, msg);
        if (game.runner) mods_event(game, game_net_event(msg));
    }
}

void orvane_server_sync_item_now(int n) {
    Game* game = game_this();
    if (!game || n == 0) return;
    _orvane_server_sync_item_now(game->server, game->world, n);
}

void orvane_server_sync_redirect_now(int n, int renumber) {
    Game* game = game_this();
    if (!game || n == 0) return;
    _orvane_server_sync_redirect_now(game->server, game->world, n, renumber);
}
