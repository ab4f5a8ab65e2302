// The facade's reach beyond the mod's own world: hosting and joining through the game's endpoints,
// messages to peers, the world reset for everybody, the poke client, the web API, the build's
// platform requests and the chat.
#include "builds.h"
#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "game_reports.h"
#include "game_server.h"
#include "mods_api.h"
#include "net.h"
#include "trans.h"

void ModsAPI::net_host(int port, std::string secret) { game_server_init(*game, port, secret); }

void ModsAPI::net_join(std::string host, int port, std::string token) {
    game_client_init(*game, host.c_str(), port, token);
}

void ModsAPI::net_send(std::string uid, std::string type, std::string data) {
    if (game->server && uid != "$") {
        game->server->send(uid, type, data, 1);
    } else if (game->client) {
        game->client->send(uid, type, data, 1);
    }
}

void ModsAPI::game_reset() {
    game_trans_grab(*game, 1, 2);
    sys_init(game->world);
    game->ui.initialised = 0;
    game->ui.screen_set = 0;
    if (game->server) net_send("", "R", "");
}

void ModsAPI::net_poke(std::string host, int port, std::string uid, std::string type, std::string data) {
    // What the old connection did not send goes with it; what it received nobody reads.
    poke.deinit();
    _net_queue_clear(poke.outgoing);
    _net_queue_clear(poke.received);
    poke.cursor = 0;
    poke.name = "*";
    poke.uid = uid;
    poke.secret.clear();
    poke.host = host;
    poke.port = port;
    poke.open();
    poke.send("", type, data, 1);
    poke.send("", "disconnect", "", 1);
}

void ModsAPI::api_call(std::string action, std::string data) {
    // A dedicated server's round must reach the host even when it is down right now.
    if (game->headless && action == GAME_REPORT_ACTION) {
        game_reports_put(*game, data);
        return;
    }
    game->do_action(action, data);
}

std::string ModsAPI::ext_call(std::string name, std::string data) { return builds_mods_api_ext_call(*game, name, data); }

void ModsAPI::chat_append(int color, std::string text, int bg) { ::chat_append(*game, color, text, bg); }

void ModsAPI::chat_keywords(var words) {
    if (!game->chat) return;
    std::vector<std::string> texts;
    int kind = words.__type__();
    if (kind == 3) {
        int count = words.__len__();
        for (int k = 0; k < count; k++) texts.push_back(words[k].__str__());
    } else if (kind == 4) {
        var key, value;
        var iter(words.__iter__());
        while (iter.__pair__(key, value)) texts.push_back(value.__str__());
    }
    chat_keywords_set(*game, texts);
}

var ModsAPI::lobby_get(std::string uid, std::string key) {
    (void)uid;
    (void)key;
    return var();
}

void ModsAPI::lobby_set(std::string uid, std::string key, var value) {
    (void)uid;
    (void)key;
    (void)value;
}
