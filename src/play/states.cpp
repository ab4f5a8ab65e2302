// The play screens' registration and shared functions: the world step driven by the mod's
// parameters, the quit request, widget events without keys and the local player.
#include "states.h"
#include "states_scene.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>

#include "chat_client.h"
#include "game.h"
#include "game_video.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"
#include "mods_misc.h"
#include "mods_console.h"
#include "orvane_bkgr.h"
#include "orvane_loop.h"
#include "orvane_paint.h"
#include "orvane_ui_event.h"
#include "orvane_ui_paint.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "states_icon.h"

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

// ---------------------------------------------------------------- shared by the play screens

bool states_is_escape(const Event& ev) { return ev.type == 6 && ev.key == 5; }

StatesPauseSeen states_pause_seen(Game& game) {
    if (!game.mods) return StatesPauseSeen{};
    return StatesPauseSeen{game.mods->param_get("state").__str__(), game.mods->param_get("html").__str__()};
}

void states_pause_way_out(Game& game, const StatesPauseSeen& before) {
    // Only the pause the engine itself set; "xpause" is the mod's own and keeps its own way out.
    if (!game.mods || before.state != "pause") return;
    const StatesPauseSeen now = states_pause_seen(game);
    if (now.state != before.state || now.html != before.html) return;
    ryn_iprintf("pause: the mod kept the pause as it was; back to the round\n");
    game.mods->param_set("state", var("play"));
}

var states_answer(const char* type, const char* value) {
    var r(4, 0);
    r["type"] = var(type);
    if (value) r["value"] = var(value);
    return r;
}

Widget* states_add_backdrop(Container& gui) {
    Widget* backdrop = new Widget();
    StyleRecord& s = backdrop->style.base();
    s.w = float(game_get_sw());
    s.h = float(game_get_sh());
    backdrop->focusable = 1;
    gui.add(backdrop, 0, 0);
    return backdrop;
}

void states_dim(int alpha) {
    gfx_ortho();
    glColor4ub(0, 0, 0, GLubyte(alpha));
    gfx_img_blit(gfx_img_load("black"), 0, 0, float(game_get_sw()), float(game_get_sh()));
    glColor4ub(255, 255, 255, 255);
}

void states_world_prepare(Game& game, int layout, int& player) {
    game.ui.layout = layout;
    game.ui.settings = game.settings.ui;
    player = 0;
}

void states_world_start(Game& game, Container& gui, int& player) {
    ui_init(game.world, game.ui, 0);
    player = get_uid_mark_has_player(game, 0);
    chat_loop(game, gui);
    gui.loop();
    ui_reset_all(game.world, game.ui);
    ui_calc_trans(game.world, game.ui);
}

// ---------------------------------------------------------------- the play screen

void StatesPlay::init() {
    states_world_prepare(game, 0, player);
    init_resume();
    states_world_start(game, gui, player);
}

void StatesPlay::init_resume() {
    gui = Container();
    states_add_backdrop(gui);
    chat_init(game, gui, 1, 1, 0);
    if (game.settings.x_pause != 1) gui.add(new WPause(game), game_get_sw() - 44, 0);
    gui.resize();
}

void StatesPlay::deinit() { chat_deinit(game, gui); }

// A screen's answer goes to the mod; a pause is heard first, then "state" becomes pause_state and the
// overlay comes up with the next mods_loop.
static void _states_deliver(Game& game, var r, const char* pause_state) {
    const bool pause = r["type"].__str__() == "pause";
    mods_event(game, r);
    if (pause && game.mods) game.mods->param_set("state", var(pause_state));
}

void states_world_loop(Game& game, Container& gui, int& player, float dt) {
    player = get_uid_mark_has_player(game, 0);
    chat_loop(game, gui);
    gui.loop();
    run_the_game_sim(game, dt);
    ui_loop(game.world, game.ui);
}

void states_world_event(Game& game, Container& gui, int player, Event ev, const char* pause_state) {
    if (mods_event_handle(game, ev)) return;
    var r = gui_event_no_kb(gui, ev);
    if (chat_event_handle(game, gui, ev, r, 1)) return;
    if (states_is_escape(ev)) r = states_answer("pause");
    if (r.__type__() == 0) {
        ui_event(game.world, game.ui, player, ev);
        return;
    }
    _states_deliver(game, r, pause_state);
}

void StatesPlay::loop(float dt) { states_world_loop(game, gui, player, dt); }

void StatesPlay::event(Event ev) { states_world_event(game, gui, player, ev, "pause"); }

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

// ---------------------------------------------------------------- split screen

StatesPlay2::StatesPlay2(Game& g) : State(g) {
    // Zero bytes: ui_init finds each slot uninitialised.
    memset(static_cast<void*>(slots), 0, sizeof(slots));
}

StatesPlay2::~StatesPlay2() {
    // Every operation swaps slot 0 back in before it returns, so slot 0's tracker is the live
    // record's (the game frees it) and the seats' trackers are this screen's.
    if (current != 0) {
        slots[current] = game.ui;
        game.ui = slots[0];
        current = 0;
    }
    ui_deinit(slots[1]);
    ui_deinit(slots[2]);
}

void StatesPlay2::chplayer(int slot) {
    slots[current] = game.ui;
    current = slot;
    game.ui = slots[slot];
    int W = 0, H = 0;
    driver_get_size(&W, &H);
    const int sw = game_get_sw(), sh = game_get_sh();
    if (slot == 0) {
        gfx_set_orient(0);
        gfx_set_size(sw, sh);
        gfx_set_view(0, 0, W, H);
        gfx_ortho();
        return;
    }
    gfx_set_orient(slot == 2 ? 180 : 0);
    gfx_set_size(sw, sh / 2);
    gfx_set_view(0, slot == 2 ? 0 : H / 2, W, H / 2);
    gfx_ortho();
    game.ui.screen = GfxRect{0, 0, float(sw), float(sh / 2)};
    ui_calc_trans(game.world, game.ui);
    player = get_uid_mark_has_player(game, slot);
}

// Each view of a slot fitted from scratch; slot 0 is left loaded.
static void _states_split_first_init(StatesPlay2& s) {
    for (int slot = 0; slot < 3; slot++) {
        s.chplayer(slot);
        s.game.ui.initialised = 0;
        ui_init(s.game.world, s.game.ui, 0);
    }
    s.chplayer(0);
}

void StatesPlay2::init() {
    game.ui.layout = 0;
    current = 0;
    // The live record is slot 0's contents, which the next swap saves over slot 0.
    game.ui.settings = game.settings.ui;
    for (OrvaneUI& slot : slots) slot.settings = game.settings.ui;
    init_resume();
    owners.clear();
    if (!game.ui.initialised) _states_split_first_init(*this);
    for (int slot : {0, 1, 2}) {
        chplayer(slot);
        ui_reset_all(game.world, game.ui);
    }
    chplayer(0);
}

void StatesPlay2::init_resume() {
    chplayer(0);
    gui = Container();
    states_add_backdrop(gui);
    const int sw = game_get_sw(), sh = game_get_sh();
    gui.add(new WPause(game), sw - 44, sh / 2);
    gui.add(new WPause(game), 0, sh / 2 - 44);
    gui.resize();
}

void StatesPlay2::loop(float dt) {
    chplayer(0);
    gui.loop();
    run_the_game_sim(game, dt);
    for (int slot : {1, 2, 0}) {
        chplayer(slot);
        ui_loop(game.world, game.ui);
    }
}

// The event in the logical units of the geometry swapped in last, always from the window's own
// values: a record converted for one seat would be wrong for the other.
static void _states_split_convert(Event& ev) {
    if (ev.type != 8 && ev.type != 9 && ev.type != 10 && ev.type != 14) return;
    ev.x = ev.raw_x;
    ev.y = ev.raw_y;
    ev.dx = ev.raw_dx;
    ev.dy = ev.raw_dy;
    gfx_event_correct(&ev);
}

// A press belongs to the half it lands in (y > 0 in the seat's own units); the moves and the
// release of that button go to the same seat only; moves without a button go to both seats.
int StatesPlay2::seat_event(int seat, Event ev) {
    chplayer(seat);
    _states_split_convert(ev);
    switch (ev.type) {
        case 6:
        case 7:
        case 14:
            return 0;
        case 8:
            if (ev.y <= 0) return 0;
            owners[ev.button] = seat;
            break;
        case 9:
        case 10:
            if (ev.button != 0 && owners[ev.button] != seat) return 0;
            if (ev.type == 10) owners[ev.button] = 0;
            break;
        default:
            break;
    }
    return ui_event(game.world, game.ui, player, ev);
}

void StatesPlay2::event(Event ev) {
    chplayer(0);
    _states_split_convert(ev);
    if (mods_event_handle(game, ev)) return;
    const int r1 = seat_event(1, ev);
    const int r2 = seat_event(2, ev);
    chplayer(0);
    _states_split_convert(ev);
    const bool pointer = ev.type == 8 || ev.type == 9 || ev.type == 10;
    if (!pointer && (r1 || r2)) return;
    var r = gui_event_no_kb(gui, ev);
    if (states_is_escape(ev)) r = states_answer("pause");
    if (r.__type__() == 0) return;
    _states_deliver(game, r, "pause");
}

void StatesPlay2::game_paint() {
    if (!game.ui.initialised) _states_split_first_init(*this);
    glEnable(GL_SCISSOR_TEST);
    GLint saved[4] = {0, 0, 0, 0}, vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, saved);
    glGetIntegerv(GL_VIEWPORT, vp);
    int W = 0, H = 0;
    driver_get_size(&W, &H);
    for (int seat = 1; seat <= 2; seat++) {
        chplayer(seat);
        GfxRect r = gfx_rect_to_hwrect(game.ui.screen);
        if (r.w < 0) {
            r.x += r.w;
            r.w = -r.w;
        }
        if (r.h < 0) {
            r.y += r.h;
            r.h = -r.h;
        }
        // GL counts scissor rows from the bottom of the viewport.
        if (W > 0 && H > 0) {
            const float vpw = float(vp[2]), vph = float(vp[3]);
            glScissor(int(r.x * vpw / float(W)), int(vph - (r.y + r.h) * vph / float(H)), int(r.w * vpw / float(W)),
                      int(r.h * vph / float(H)));
        }
        sys_paint(game.world, game.ui, player, 1);
        ui_paint(game.world, game.ui, player);
    }
    glScissor(saved[0], saved[1], saved[2], saved[3]);
    glDisable(GL_SCISSOR_TEST);
    chplayer(0);
    gfx_ortho();
    glBlendFunc(GL_ONE, GL_ONE);
    const int sw = game_get_sw(), sh = game_get_sh();
    gfx_img_blit(gfx_img_load("line"), 0, float(sh / 2 - 5), float(sw), 10);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void StatesPlay2::paint() {
    game_paint();
    chplayer(0);
    gfx_ortho();
    gui.resize();
    gui.paint();
    modsapi_log_paint(game.mods);
}

// ---------------------------------------------------------------- the split screen's pause

void StatesPause2::init() {
    if (game.mods) game.mods->_gui_init(1);
    below = dynamic_cast<StatesPlay2*>(game.view.find_state("states_play2"));
    if (!below) return;
    below->init();
    if (Widget* icon = below->gui.find("pause")) below->gui.remove(icon);
}

void StatesPause2::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
    // In a local game the world and the mod's _loop stand still under the pause.
    if (game.mods && (game.client || game.server)) run_the_game_sim(game, dt);
}

void StatesPause2::event(Event ev) {
    if (mods_event_handle(game, ev)) return;
    if (!game.mods) return;
    var r = game.mods->gui.event(&ev);
    const bool escape = states_is_escape(ev);
    if (escape) r = states_answer("onclick", "resume");
    if (r.__type__() == 0) return;
    const StatesPauseSeen before = states_pause_seen(game);
    if (r["type"].__str__() == "quit") states_do_quit(game, r);
    else mods_event(game, r);
    if (escape) states_pause_way_out(game, before);
}

void StatesPause2::paint() {
    if (below) below->game_paint();
    states_dim(170);
    if (game.mods) game.mods->gui_paint();
    modsapi_log_paint(game.mods);
}
