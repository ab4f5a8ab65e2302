// The play screens' registration and shared functions: the world step driven by the mod's
// parameters, the quit request, widget events without keys and the local player.
#include "states.h"
#include "states_scene.h"

#include <cmath>
#include <cstring>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"
#include "mods_misc.h"
#include "mods_console.h"
#include "orvane_bkgr.h"
#include "orvane_loop.h"
#include "orvane_paint.h"
#include "orvane_ui_paint.h"
#include "ryn_gfx.h"

void states_init(Game& game) {
    GameView& view = game.view;
    view.register_state("states_lobby", new StatesLobby(game));
    view.register_state("states_menu", new StatesMenu(game));
    view.register_state("states_overlay", new StatesOverlay(game));
    view.register_state("states_pause", new StatesPause(game));
    view.register_state("states_pause2", new StatesPause2(game));
    view.register_state("states_dialog", new StatesDialog(game));
    view.register_state("states_play", new StatesPlay(game));
    view.register_state("states_play2", new StatesPlay2(game));
    view.register_state("states_scene", new StatesScene(game));
    view.register_state("states_tabs", new StatesTabs(game));
    view.register_state("states_xlobby", new StatesTabs(game));
}

// A parameter as a number without leaving an absent key behind; absent reads 0.
static double _states_param_num(ModsAPI& api, const char* key) {
    if (!api.params.__has__(var(key))) return 0;
    return api.params[key].__num__();
}

static bool _states_world_moves(const std::string& state) {
    return state == "play" || state == "pause" || state == "xpause" || state == "scene" || state == "dialog";
}

void run_the_game_sim(Game& game, float dt) {
    if (!game.mods || !game.runner) return;
    for (int n = 0;;) {
        // Read each pass: the mod may change it between the passes of one frame. A speed that is
        // no finite number would carry NaN or infinity into every position of the world.
        float speed = mods_lua_float_of(_states_param_num(*game.mods, "speed"));
        if (!std::isfinite(speed)) speed = 0;
        float step = speed * dt;
        if (!std::isfinite(step)) step = 0;
        game.runner->loop(step);
        mods_request_run(game);
        if (!game.mods) return;
        mods_loop(game);
        if (!game.mods) return;
        std::string state = game.mods->params["state"].__str__();
        if (!_states_world_moves(state)) return;
        sys_loop(game.world, step, game.headless ? 0 : 1);
        n++;
        if (n >= mods_lua_int(_states_param_num(*game.mods, "ticks"))) return;
        // A restart between passes leaves a mod without a runner only for a moment; never step a
        // half-made one.
        if (!game.runner) return;
    }
}

void states_do_quit(Game& game, var ev) {
    if (!game.mods) return;
    game.mods->param_set("quit", var(true));
    mods_event(game, ev);
    if (game.mods && game.mods->params["quit"].__bool__()) game.mods->param_set("state", var("quit"));
}

var gui_event_no_kb(Container& gui, Event& ev) {
    if (ev.type == 6 || ev.type == 7) return var();
    return gui.event(&ev);
}

int get_uid_mark_has_player(Game& game, int seat) {
    Orvane& world = game.world;
    const char* uid = game.settings.user_id;
    size_t uid_length = strnlen(uid, sizeof(game.settings.user_id));
    int top = world.high_water;
    if (top > ORVANE_ITEMS) top = ORVANE_ITEMS;
    int found = 0;
    if (uid_length > 0 && top > 1) {
        for (int k = 1; k < top; k++) {
            const Item& item = world.items[k];
            if (item.in_use != 1 || !item.has_user) continue;
            size_t length = strnlen(item.user_uid, sizeof(item.user_uid));
            if (length == uid_length && memcmp(item.user_uid, uid, length) == 0) found = item.n;
        }
    }
    if (!found && game.mods) {
        found = mods_lua_int(_states_param_num(*game.mods, seat == 2 ? "player2" : "player"));
    }
    if (top > 1) {
        for (int k = 1; k < top; k++) {
            Item& item = world.items[k];
            if (item.in_use != 1 || !item.has_user) continue;
            item.has_player = item.n == found ? 1 : 0;
        }
    }
    return found;
}

// ---------------------------------------------------------------- the screens' loops

void StatesPlay::loop(float dt) {
    player = get_uid_mark_has_player(game, 0);
    run_the_game_sim(game, dt);
}

void StatesPlay2::loop(float dt) {
    player = get_uid_mark_has_player(game, 1);
    player2 = get_uid_mark_has_player(game, 2);
    run_the_game_sim(game, dt);
}

void StatesPlay::game_paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    bkgr_paint(game.world);
    gfx_ortho();
    sys_paint(game.world, game.ui, player, 0);
    ui_paint(game.world, game.ui, player);
    gfx_ortho();
    gui.resize();
    if (game.settings.x_hide != 1) gui.paint();
}

void StatesPlay::paint() {
    game_paint();
    modsapi_log_paint(game.mods);
}

void StatesPause2::init() {
    if (game.mods) game.mods->_gui_init(1);
    below = game.view.find_state("states_play2");
    if (below) below->init();
}

void StatesPause2::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
    // In a local game the world and the mod's _loop stand still under the pause.
    if (game.mods && (game.client || game.server)) run_the_game_sim(game, dt);
}
