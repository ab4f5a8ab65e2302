// The mod runtime's lifecycle: a new facade with its parameters, a new runner, the main file
// required into it and the mod's start-up; and the teardown of all of it.
#include "mods_misc.h"

#include <cstring>
#include <string>

#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "ryn_driver.h"
#include "ryn_log.h"

static std::string _mods_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Empties the log and the script list and requires the main file into the running state again.
static void _mods_reload(Game& game) {
    ModsAPI& api = *game.mods;
    api.log.clear();
    ryn_iprintf("mods_reload: %s\n", game.mod_select.path.c_str());
    api.scripts.clear();
    api.require(game.mod_select.path);
}

void mods_restart(Game& game, int run_loop, var extra) {
    (void)run_loop;  // the per-frame step that follows "state" comes with the play screens
    mods_deinit(game);
    game.mods = new ModsAPI(game);
    ModsAPI& api = *game.mods;

    // The command line's pairs first, so everything below overrides them.
    for (const auto& pair : game.mod_args) api.param_set(pair.first, var(pair.second));

    api.param_set("vinfo", var(_get_game_version_info()));
    api.param_set("version", var(_get_game_version()));
    api.param_set("html", var(""));
    api.param_set("html_page", var(""));
    api.param_set("state", var("menu"));
    api.param_set("tab", var("mods"));
    api.param_set("speed", var(1.0));
    api.param_set("ticks", var(1));
    api.param_set("name", var(_mods_text(game.settings.display_name, sizeof(game.settings.display_name))));
    api.param_set("uid", var(_mods_text(game.settings.user_id, sizeof(game.settings.user_id))));
    api.param_set("player", var(0));
    if (game.headless) api.params["headless"] = var(1);
    if (game.port) api.params["port"] = var(game.port);
    std::string server = _mods_text(game.login_server, sizeof(game.login_server));
    if (!server.empty()) {
        size_t colon = server.find(':');
        api.params["host"] = var(server.substr(0, colon));
        api.params["port"] = var(colon == std::string::npos ? std::string() : server.substr(colon + 1));
    }
    api.params["token"] = var(_mods_text(game.login_token, sizeof(game.login_token)));
    api.param_set("platform", var(_get_game_platform()));
    api.param_set("gsize", var(game.settings.gsize > 320 ? "standard" : "phone"));
    if (extra.__type__() == 4) {
        var key, value;
        var iter(extra.__iter__());
        while (iter.__pair__(key, value)) api.param_set(key.__str__(), value);
    }

    game.runner = mods_lua(api);
    _mods_reload(game);
    game.runner->init();
}

void mods_event(Game& game, var e) {
    if (game.runner) game.runner->event(e.__copy__());
}

void mods_deinit(Game& game) {
    driver_set_altdir(nullptr);
    game_client_deinit(game);
    game_server_deinit(game);
    sys_init(game.world);
    game.ui.initialised = 0;
    // The runner before the facade: closing the Lua state may still write to the mod log.
    delete game.runner;
    game.runner = nullptr;
    delete game.mods;
    game.mods = nullptr;
}
