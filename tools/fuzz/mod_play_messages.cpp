// Fuzzes the embedded online client's reading of what servers send: messages of the types it knows
// (now and then any other) with any value, as the client's transport hands them to the mod, and the
// engine's events whose values come from a server's markup; a frame follows each. Whatever arrives,
// the client mod keeps running: a fault in one message is answered in the log, never latched.
// The target runs in a network namespace of its own, so the joins it is told to make reach nobody.
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "game.h"
#include "game_client.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static const char* const kScreens[] = {"menus_main",    "menus_login",    "states_menu",  "states_play",
                                       "states_play2",  "states_pause",   "states_pause2", "states_lobby",
                                       "states_xlobby", "states_scene",   "states_dialog", "states_overlay",
                                       "states_tabs",   "menus_settings_popup"};

static const char* const kServerTypes[] = {
    "state",      "html",        "xhtml",      "status",      "tabs",          "ihtml",       "color",
    "chat",       "message",     "keywords",   "sound",       "music",         "view",        "clip",
    "join",       "map:show",    "module",     "error",       "connect",       "disconnect",  "ext:rank",
    "ads:init",   "ads:show",    "ext:invite", "ext:share",   "cookie:get",    "cookie:set",  "session:get",
    "session:set", "map:goto",   "map:focus",  "map:buttons", "map:cleanup"};
static const char* const kEngineTypes[] = {"onclick", "onchange", "quit",  "back",    "pause",
                                           "message", "suspend",  "resume", "ui:down", "ui:up"};

static Game* _make() {
    fuzz_user_folder();
    Game* game = new Game();
    game_init(*game);
    // The screens the client moves between, without a window to draw them in.
    for (const char* name : kScreens) game->view.register_state(name, new State(*game));
    _driver_open_url_hook = [](const char*) {};
    return game;
}

// The play menu's start of the online client.
static void _start(Game* game) {
    game->view.clear();
    game->view.push("menus_main", -1);
    game->mod_select.path = driver_data_fname("mod_play.lua");
    game->mod_select.builtin = 1;
    var extra(4, 0);
    extra["host"] = var("127.0.0.1");
    extra["port"] = var("7000");
    extra["token"] = var("");
    mods_restart(*game, 1, extra);
    _check(game->runner && game->runner->is_okay());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        fprintf(stderr, "mod_play_messages: needs a network namespace of its own (unshare): %m\n");
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    static Game* game = _make();
    // A server may end the client as the player could (a state of "quit" or "exit"): it starts again.
    if (!game->mods) _start(game);
    game->quit = 0;
    FuzzPieces in{data + 1, size - 1};
    size_t server_count = sizeof(kServerTypes) / sizeof(kServerTypes[0]);
    size_t engine_count = sizeof(kEngineTypes) / sizeof(kEngineTypes[0]);
    int pick = data[0];
    var e;
    if (pick < 200) {
        NetMessage msg;
        msg.uid = "server";
        msg.name = "Server";
        msg.type = kServerTypes[pick % server_count];
        msg.data = in.rest();
        e = game_net_event(msg);
    } else if (pick < 240) {
        e = var(4, 0);
        e["type"] = var(kEngineTypes[pick % engine_count]);
        e["value"] = var(in.rest());
    } else {
        NetMessage msg;
        msg.type = in.next(1);
        msg.data = in.rest();
        e = game_net_event(msg);
    }
    mods_event(*game, e);
    if (game->runner) game->runner->loop(1.0f / 60);
    mods_loop(*game);
    _check(!game->runner || game->runner->is_okay());
    // The program ends on the state "exit" alone (as when the player closes it); no other message ends it.
    if (game->quit) _check(game->mods && game->mods->params["state"].__str__() == "exit");
    return 0;
}
