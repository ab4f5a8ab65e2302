// The mod runtime's lifecycle: a new facade with its parameters, a new runner, the main file
// required into it and the mod's start-up; reloading changed scripts; the per-frame step that maps
// the mod's "state" onto the screen stack; events; and the teardown of all of it.
#include "mods_misc.h"

#include <cstring>
#include <string>

#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"
#include "ryn_driver.h"
#include "ryn_log.h"

// The wall-clock second of the last automatic reload check.
static time_t _mods_reload_clock = 0;

static std::string _mods_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A restart or teardown reached from inside a call into the mod (a screen's init run by a
// synchronous switch) would free the Lua state under that call: it waits for the call to return.
static bool _mods_defer(Game& game, int request, int run_loop, var extra) {
    ModsBase* runner = game.runner;
    if (!runner || runner->busy <= 0) return false;
    runner->request = request;
    runner->request_run_loop = run_loop;
    runner->request_extra = extra;
    runner->request_builtin = game.mod_select.builtin;
    runner->request_path = game.mod_select.path;
    return true;
}

void mods_request_run(Game& game) {
    ModsBase* runner = game.runner;
    if (!runner || runner->busy > 0 || runner->request == MODS_REQUEST_NONE) return;
    int request = runner->request;
    int run_loop = runner->request_run_loop;
    var extra = runner->request_extra;
    GameModSelect requested{runner->request_builtin, runner->request_path};
    runner->request = MODS_REQUEST_NONE;
    runner->request_extra = var();
    if (request != MODS_REQUEST_RESTART) {
        mods_deinit(game);
        return;
    }
    // The restart starts the mod that was asked for; the record then reads as it does now, as
    // it would have had the restart run at once.
    GameModSelect now = game.mod_select;
    game.mod_select = requested;
    mods_restart(game, run_loop, extra);
    game.mod_select = now;
}

bool mods_reload(Game& game) {
    ModsAPI& api = *game.mods;
    api.log.clear();
    ryn_iprintf("mods_reload: %s\n", game.mod_select.path.c_str());
    api.scripts.clear();
    int result = api.require(game.mod_select.path);
    if (result == MODS_REQUIRE_MISSING) {
        // Nothing ran: no Lua call is left to raise the pending error.
        api.api_error_clear();
        api.log_printf("The mod's main file is missing: %s", game.mod_select.path.c_str());
    }
    return result == MODS_REQUIRE_RAN;
}

void _mods_reload_auto_at(Game& game, time_t now) {
    if (now == _mods_reload_clock) return;
    _mods_reload_clock = now;
    ModsAPI& api = *game.mods;
    if (api.scripts.empty()) return;
    bool changed = false;
    for (const ModScript& script : api.scripts) {
        if (script.mtime == 0) continue;
        long mtime = driver_file_mtime(script.path.c_str());
        // Only a file that has stood still for two whole seconds: an editor may still be writing.
        if (mtime > script.mtime && mtime < static_cast<long>(now) - 1) changed = true;
    }
    if (!changed) return;
    ryn_iprintf("reload...\n");
    // A mod whose start failed starts once its main file runs cleanly.
    // A restart it asks for waits for the next frame's step.
    if (mods_reload(game) && game.runner && !game.runner->started) game.runner->init();
}

void mods_reload_auto(Game& game) { _mods_reload_auto_at(game, time(nullptr)); }

void mods_restart(Game& game, int run_loop, var extra) {
    if (_mods_defer(game, MODS_REQUEST_RESTART, run_loop, extra)) return;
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
    bool loaded = mods_reload(game);
    // A dedicated server's first start checks its command line against what the mod declares: a
    // value it cannot use stops it; the options it does not read are left out of a fresh start.
    if (!game_args_check_mod(game)) {
        mods_deinit(game);
        if (!game.args_found.refused) mods_restart(game, run_loop, extra);
        return;
    }
    // A main file that is missing or fails stops the mod here, its error the last word.
    if (loaded) {
        game.runner->init();
    } else {
        game.runner->fail();
    }
    // The start-up may have asked for another start, or for none.
    mods_request_run(game);
    if (run_loop && game.mods) mods_loop(game);
}

static bool _mods_prefix(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Goes to screen S unless it is already current.
static void _mods_go(Game& game, const char* name) {
    if (strcmp(game.view.cur, name) != 0) game.view.next(name, 2);
}

void mods_loop(Game& game) {
    if (!game.mods) return;
    mods_request_run(game);
    if (!game.mods) return;
    mods_reload_auto(game);
    game.mods->poke.loop(0);
    ModsAPI& api = *game.mods;
    std::string state = api.params["state"].__str__();
    int seats = mods_lua_int(api.params["player2"].__num__()) != 0 ? 2 : 1;

    if (game.headless) {
        if (state == "quit") {
            Event quit{};
            quit.type = 1;
            game.event(quit);
        }
        return;
    }

    api.param_set("orient", var(game_get_sw() < game_get_sh()));
    const char* cur = game.view.cur;
    if (_mods_prefix(cur, "menus_settings_") && state != "play") return;
    if (_mods_prefix(cur, "menus_error") || _mods_prefix(cur, "menus_webiap") || _mods_prefix(cur, "ext_store_view"))
        return;
    if (state == "exit") game.quit = 1;

    // Every switch below is the last thing done here: the incoming screen's init may end this mod.
    if (state == "menu") {
        _mods_go(game, "states_menu");
    } else if (state == "login") {
        _mods_go(game, "menus_login");
    } else if (state == "play") {
        _mods_go(game, seats == 2 ? "states_play2" : "states_play");
    } else if (state == "pause") {
        _mods_go(game, seats == 2 ? "states_pause2" : "states_pause");
    } else if (state == "xpause") {
        if (seats == 1) _mods_go(game, "states_pause");
    } else if (state == "lobby") {
        _mods_go(game, "states_lobby");
    } else if (state == "xlobby") {
        if (game.view.state_call(var("lobby:split")).__bool__()) {
            _mods_go(game, "states_lobby");
        } else if (!game.view.state_call(var("lobby:split")).__bool__()) {
            _mods_go(game, "states_xlobby");
        }
    } else if (state == "scene") {
        _mods_go(game, "states_scene");
    } else if (state == "dialog") {
        _mods_go(game, "states_dialog");
    } else if (state == "overlay") {
        _mods_go(game, "states_overlay");
    } else if (state == "tabs" || state == "xtabs") {
        _mods_go(game, "states_tabs");
    } else if (state == "quit") {
        game_client_deinit(game);
        game_server_deinit(game);
        game.view.pop(2);
    }
}

void mods_event(Game& game, var e) {
    if (!game.runner) return;
    if (e.__type__() == 4 && e["type"].__str__() == "mods_popup_dismiss") {
        if (!game.mods) return;
        ModsAPI& api = *game.mods;
        // Container::remove clears hover and focus and frees only a direct child; a match deeper
        // in the tree stays where it is, and the root itself is never removed.
        Widget* popup = api.gui.find("popup");
        if (popup && popup != &api.gui) api.gui.remove(popup);
        api.params["html"] = var("");
        return;
    }
    game.runner->event(e.__copy__());
    mods_request_run(game);
    if (game.mods) mods_loop(game);
}

void mods_deinit(Game& game) {
    if (_mods_defer(game, MODS_REQUEST_DEINIT, 0, var())) return;
    driver_set_altdir(nullptr);
    game_client_deinit(game);
    game_server_deinit(game);
    sys_init(game.world);
    game.ui.initialised = 0;
    // The poke connection first, then the runner before the facade: closing the Lua state may
    // still write to the mod log.
    if (game.mods) game.mods->poke.deinit();
    delete game.runner;
    game.runner = nullptr;
    delete game.mods;
    game.mods = nullptr;
}
