// The screens over another screen or with the mod's own interface: scene, pause, dialog, overlay,
// the mod's menu screen, the lobby and the tab screens.
#include "states_scene.h"

#include <epoxy/gl.h>

#include <string>

#include "chat.h"
#include "chat_client.h"
#include "game.h"
#include "menus.h"
#include "mods_api.h"
#include "mods_console.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "orvane_bkgr.h"
#include "orvane_paint.h"
#include "orvane_ui.h"
#include "orvane_ui_event.h"
#include "orvane_ui_paint.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "states_icon.h"

static std::string _states_type(var& r) { return r.__type__() == 4 ? r["type"].__str__() : std::string(); }

static std::string _states_mod_state(Game& game) {
    return game.mods ? game.mods->params["state"].__str__() : std::string();
}

// A widget's or Escape's answer on the mod's screens: "quit" asks to quit, "settings" opens the
// settings over the screen, anything else goes to the mod.
static void _states_answer_route(Game& game, var r) {
    const std::string type = _states_type(r);
    if (type == "quit") {
        states_do_quit(game, r);
    } else if (type == "settings") {
        game.view.push("menus_settings_popup", 2);
    } else {
        mods_event(game, r);
    }
}

// The screen is still the one on top: a switch made by the mod during this frame has taken it down.
static bool _states_on_top(State* self) { return self->game.view.find_state(self->game.view.cur) == self; }

// Empties a screen's own tree as a newly made one and lays the full-screen backdrop in it.
static Widget* _states_backdrop(Container& gui) {
    gui = Container();
    return states_add_backdrop(gui);
}

// The widget named "pause" goes when it is a direct child of gui.
static void _states_remove_pause(Container& gui) {
    Widget* icon = gui.find("pause");
    if (!icon || icon->parent != &gui) return;
    gui.remove(icon);
}

// ---------------------------------------------------------------- the scene screen

void StatesScene::init() {
    states_world_prepare(game, 1, player);
    init_resume();
    states_world_start(game, gui, player);
}

void StatesScene::init_resume() {
    Widget* backdrop = _states_backdrop(gui);
    backdrop->style.loop();
    backdrop->resize();
    chat_init(game, gui, 1, 1, 0);
    // The scene always has its pause icon, whatever the hide-pause option says.
    WPause* icon = new WPause(game);
    gui.add(icon, game_get_sw() - 44, 0);
    icon->style.loop();
    icon->resize();
    gui.resize();
}

void StatesScene::deinit() { chat_deinit(game, gui); }

void StatesScene::loop(float dt) { states_world_loop(game, gui, player, dt); }

// The scene's pause is the mod's dialog.
void StatesScene::event(Event ev) { states_world_event(game, gui, player, ev, "dialog"); }

void StatesScene::game_paint() {
    for (int step = 0; step < STATES_SCENE_PAINT_STEPS; step++) {
        switch (step) {
        case 0: gfx_set_size(game_get_sw(), game_get_sh()); break;
        case 1: gfx_ortho(); break;
        case 2: bkgr_paint(game.world); break;
        case 3: gfx_ortho(); break;
        case 4: sys_paint(game.world, game.ui, player, 0); break;
        case 5:
            ui_paint_status(game.world);
            gfx_ortho();
            break;
        case 6: gui.resize(); break;
        default:
            if (game.settings.x_hide != 1) gui.paint();
            break;
        }
        // Each step remembers the last code it saw: a lasting error is logged once, not every frame.
        const int code = int(glGetError());
        if (code == gl_error[step]) continue;
        gl_error[step] = code;
        ryn_iprintf("glGetError() -> %d\n", code);
    }
}

void StatesScene::paint() {
    game_paint();
    modsapi_log_paint(game.mods);
}

// ---------------------------------------------------------------- the mod's menu screen

void StatesMenu::init() {
    if (game.mods) game.mods->_gui_init(1);
}

void StatesMenu::loop(float dt) {
    (void)dt;
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
}

void StatesMenu::event(Event ev) {
    if (mods_event_handle(game, ev)) return;
    if (!game.mods) return;
    var r = game.mods->gui.event(&ev);
    if (states_is_escape(ev)) r = states_answer("quit");
    if (r.__type__() == 0) return;
    _states_answer_route(game, r);
}

void StatesMenu::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    menus_paint_bkgr(game);
    gfx_ortho();
    if (game.mods) game.mods->gui_paint();
    modsapi_log_paint(game.mods);
}

// ---------------------------------------------------------------- the overlays

void StatesOverlayBase::find_below() {
    below = game.view.find_state(below_name);
    below_gui = nullptr;
    below_player = nullptr;
    if (StatesPlay* play = dynamic_cast<StatesPlay*>(below)) {
        below_gui = &play->gui;
        below_player = &play->player;
    } else if (StatesScene* scene = dynamic_cast<StatesScene*>(below)) {
        below_gui = &scene->gui;
        below_player = &scene->player;
    }
}

void StatesOverlayBase::init() {
    if (game.mods) game.mods->_gui_init(1);
    find_below();
    // GameView took the screen underneath down as this one came up; it is built up again beneath.
    if (below) below->init();
    if (layout >= 0) game.ui.layout = layout;
    // While the overlay is up, no pause icon is shown.
    if (below_gui) _states_remove_pause(*below_gui);
}

void StatesOverlayBase::deinit() {
    if (below) below->deinit();
}

void StatesOverlayBase::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
    // In a local game the world and the mod's _loop stand still under an overlay.
    if (game.mods && (game.client || game.server)) run_the_game_sim(game, dt);
    // Keep the screen underneath current, unless the mod has just switched away from here.
    if (!_states_on_top(this) || !below_gui) return;
    *below_player = get_uid_mark_has_player(game, 0);
    chat_loop(game, *below_gui);
    below_gui->loop();
}

void StatesOverlayBase::event(Event ev) {
    if (mods_event_handle(game, ev)) return;
    find_below();
    if ((ev.type == 6 || ev.type == 7) && below_gui && chat_event_handle(game, *below_gui, ev, var(), 0)) return;
    if (!game.mods) return;
    var r = game.mods->gui.event(&ev);
    const bool escape = states_is_escape(ev);
    if (escape) r = escape_answer();
    if (r.__type__() == 0) return;  // nothing reaches the world input under an overlay
    if (_states_type(r) == "quit") {
        var instead = quit_answer();
        if (instead.__type__() != 0) r = instead;
    }
    if (_states_type(r) == "console") {
        mods_console_toggle(game);
        return;
    }
    const StatesPauseSeen before = states_pause_seen(game);
    _states_answer_route(game, r);
    if (escape) escaped(before);
}

void StatesOverlayBase::paint() {
    paint_below();
    if (dim > 0) states_dim(dim);
    if (game.mods) game.mods->gui_paint();
    modsapi_log_paint(game.mods);
}

StatesPlay* StatesPause::play() { return dynamic_cast<StatesPlay*>(below); }

void StatesPause::paint_below() {
    if (StatesPlay* p = play()) p->game_paint();
}

var StatesPause::escape_answer() { return states_answer("back"); }

void StatesPause::escaped(const StatesPauseSeen& before) { states_pause_way_out(game, before); }

var StatesPause::quit_answer() {
    if (_states_mod_state(game) == "xpause") return states_answer("back");
    return var();
}

StatesScene* StatesDialog::scene() { return dynamic_cast<StatesScene*>(below); }

void StatesDialog::paint_below() {
    if (StatesScene* s = scene()) s->game_paint();
}

var StatesDialog::escape_answer() { return states_answer("onclick", "resume"); }

// ---------------------------------------------------------------- the lobby

var StatesLobby::call(var request) {
    if (request.__type__() == 2 && request.__str__() == "lobby:split" && game_get_sw() > 639) return var(true);
    return var();
}

void StatesLobby::init() {
    if (game.mods) game.mods->_gui_init(1);
    init_resume();
}

void StatesLobby::init_resume() {
    Widget* backdrop = _states_backdrop(gui);
    (void)backdrop;
    const bool split = call(var("lobby:split")).__bool__();
    chat_init(game, gui, 1, split ? 0 : 1, 1);
    // Let the layout settle before the first frame.
    for (int k = 0; k < 3; k++) {
        chat_loop(game, gui);
        gui.loop();
        gui.resize();
    }
}

void StatesLobby::deinit() { chat_deinit(game, gui); }

void StatesLobby::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    chat_loop(game, gui);
    gui.loop();
    if (game.runner) {
        game.runner->loop(dt);
        mods_request_run(game);
    }
    if (game.mods) mods_loop(game);
}

void StatesLobby::event(Event ev) {
    if (mods_event_handle(game, ev)) return;
    var r = (ev.type == 6 || ev.type == 7) ? var() : gui.event(&ev);
    // Digits are always typed into the lobby's chat: no world takes them here.
    if (chat_event_handle(game, gui, ev, r, 0)) return;
    if (!game.mods) return;
    r = game.mods->gui.event(&ev);
    if (states_is_escape(ev)) r = states_answer("quit");
    if (r.__type__() != 4) return;
    // The extended lobby's quit goes back to the mod instead.
    if (_states_type(r) == "quit" && _states_mod_state(game) == "xlobby") r = states_answer("back");
    _states_answer_route(game, r);
}

void StatesLobby::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    menus_paint_bkgr(game);
    gfx_ortho();
    if (game.mods) game.mods->gui_paint();
    gfx_ortho();
    gui.resize();
    gui.paint();
    modsapi_log_paint(game.mods);
}

// ---------------------------------------------------------------- the tab screens

void StatesTabs::init() {
    if (game.mods) game.mods->_gui_init(1);
    game.ui.layout = 2;
    game.ui.settings = game.settings.ui;
    spare = 0;
    init_resume();
    ui_init(game.world, game.ui, 0);
    ui_reset_all(game.world, game.ui);
    ui_calc_trans(game.world, game.ui);
    if (_states_mod_state(game) != "xlobby" && game.chat) game.chat->reset();
}

void StatesTabs::init_resume() {
    Widget* backdrop = _states_backdrop(gui);
    tabs_mode = _states_mod_state(game) == "tabs" ? 1 : 0;
    const std::string tab = game.mods ? game.mods->param_get("tab").__str__() : std::string();
    menus_tabs_init(game, gui, tab.c_str(), 1, tabs_mode);
    backdrop->_focus();
}

void StatesTabs::loop(float dt) {
    if (game.mods) game.mods->gui.loop();
    run_the_game_sim(game, dt);
}

void StatesTabs::event(Event ev) {
    if (mods_event_handle(game, ev)) return;
    var r = (ev.type == 6 || ev.type == 7) ? var() : gui.event(&ev);
    if (tabs_mode && menus_tabs_handle(game, ev, r)) return;
    if (!game.mods) return;
    r = game.mods->gui.event(&ev);
    if (states_is_escape(ev)) r = states_answer(tabs_mode ? "quit" : "back");
    if (r.__type__() != 4) return;
    _states_answer_route(game, r);
}

void StatesTabs::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    gui.resize();
    gui.paint();
    gfx_ortho();
    if (game.mods) game.mods->gui_paint();
    modsapi_log_paint(game.mods);
}
