// The game's client endpoint: its start with the secret derived from the login, the per-frame
// service that feeds the world sync and the mod, and the player's orders.
#include "game_client.h"

#include <cstring>

#include "chat.h"
#include "game.h"
#include "login_keys.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net.h"
#include "net_client.h"
#include "orvane_client.h"
#include "orvane_misc.h"
#include "ryn_log.h"

// Bumped whenever the endpoint is made or removed, so that a loop can tell that a mod event
// replaced the endpoint it was polling, even when the new one took the old one's address.
static unsigned _game_client_generation = 0;

static std::string _game_client_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string game_client_secret(const std::string& ticket, const std::string& digest) {
    return login_ticket_mask(ticket, digest);
}

void game_client_identity(Game& game, std::string* uid, std::string* name) {
    if (uid->empty()) uid->assign(_game_client_text(game.settings.udid, 15));
    if (name->empty()) name->assign(_game_client_text(game.settings.name, sizeof(game.settings.name)));
    if (name->empty()) name->assign("Player");
}

void game_chat_reset(Game& game) {
    if (!game.chat) game.chat = new Chat(game);
    game.chat->reset();
}

void game_client_deinit(Game& game) {
    if (!game.client) return;
    game.client->deinit();
    delete game.client;
    game.client = nullptr;
    _game_client_generation++;
}

void game_client_init(Game& game, const char* host_in, int port, std::string ticket) {
    game_client_deinit(game);
    std::string host = host_in ? host_in : "";
    if (host.empty()) {
        game.client = new NetLocal();
        host = "localhost";
    } else {
        game.client = new NetClient();
    }
    _game_client_generation++;
    // Only the online client mod may present the player's login to a server.
    if (game.mod_select.builtin == 0) ticket.clear();
    std::string digest = _game_client_text(game.settings.login_key, sizeof(game.settings.login_key));
    std::string secret = game_client_secret(ticket, digest);
    std::string uid = _game_client_text(game.settings.user_id, sizeof(game.settings.user_id));
    std::string name = _game_client_text(game.settings.display_name, sizeof(game.settings.display_name));
    // Without a login to present, the command line's name: a window's settings, loaded after the
    // command line, hold the login form's name instead.
    if (ticket.empty() && !game.name_arg.empty()) name = game.name_arg;
    game_client_identity(game, &uid, &name);
    ryn_iprintf("game_client_init: %s %d %s %s\n", host.c_str(), port, uid.c_str(), name.c_str());
    game.client->init(host, port, uid, name, secret);
    game.client->open();
    game_chat_reset(game);
}

// The event a mod gets for a message: {uid, type "net:" + type, value data, name}.
var game_net_event(const NetMessage& msg) {
    var e(4, 0);
    e["uid"] = var(msg.uid);
    e["type"] = var("net:" + msg.type);
    e["value"] = var(msg.data);
    e["name"] = var(msg.name);
    return e;
}

void game_client_loop(Game& game) {
    if (!game.client) return;
    std::string state = game.mods ? game.mods->params["state"].__str__() : std::string();
    if (state == "play" || state == "pause" || state == "lobby" || state == "xlobby")
        orvane_client_loop(game.client, game.world);
    game.client->loop(0);
    NetMessage msg;
    msg.flags = 1;
    unsigned generation = _game_client_generation;
    while (game.client && generation == _game_client_generation && game.client->poll(&msg)) {
        orvane_client_handle(game.client, game.world, msg);
        // One-character types are the world sync's; beside its own server, the server side
        // hands the mod its events.
        if (!game.server && game.runner && msg.type.size() > 1) mods_event(game, game_net_event(msg));
    }
}

void game_send(Game& game, int percent, int from, int to) {
    if (game.client) orvane_client_send(game.client, game.world, percent, from, to);
    else ov_send(game.world, percent, from, to);
}

void game_redirect(Game& game, int fleet, int target) {
    if (game.client) orvane_client_redirect(game.client, game.world, fleet, target);
    else ov_redirect(game.world, fleet, target);
}
