// The screen registry and the stack of screen names: switching, unwinding and dispatch to the top screen;
// and the backdrop that overlay screens paint under themselves.
#include "game_view.h"

#include <epoxy/gl.h>

#include <cstring>
#include <set>

#include "builds.h"
#include "game.h"
#include "game_video.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "trans.h"

// Never destroyed: screens still registered when the program ends stay reachable through it.
std::map<std::string, State*>& _game_states = *new std::map<std::string, State*>();

static void _game_view_copy(char* out, const char* name) {
    size_t n = name ? strnlen(name, GAME_VIEW_NAME_SIZE - 1) : 0;
    memmove(out, name ? name : "", n);
    memset(out + n, 0, GAME_VIEW_NAME_SIZE - n);
}

static State* _game_view_find(const char* name) {
    auto it = _game_states.find(name ? name : "");
    return it == _game_states.end() ? nullptr : it->second;
}

// Names are at most 31 characters, so only a registered name can be put on the stack.
static bool _game_view_known(const char* name, const char* operation) {
    if (_game_view_find(name)) return true;
    ryn_iprintf("GameView::%s: no screen named %s\n", operation, name ? name : "(null)");
    return false;
}

// A dedicated server shows no screen: a switch would run a screen's init, which may build widgets
// or restart the mod.
static bool _game_view_headless(const char* operation) {
    Game* game = game_this();
    if (!game || !game->headless) return false;
    ryn_iprintf("GameView::%s: skipped while headless\n", operation);
    return true;
}

static void _game_view_grab(int transition) {
    Game* game = game_this();
    if (transition != -1 && game) game_trans_grab(*game, 1, transition);
}

// Every entry moves one place towards the top; the bottom entry becomes empty.
static void _game_view_shift_up(GameView& view) {
    memmove(view.stack[0], view.stack[1], sizeof(view.stack) - sizeof(view.stack[0]));
    memset(view.stack[GAME_VIEW_DEPTH - 1], 0, sizeof(view.stack[0]));
}

void GameView::clear() {
    memset(cur, 0, sizeof(cur));
    memset(stack, 0, sizeof(stack));
}

void GameView::register_state(const char* name, State* s) {
    if (!name || strlen(name) >= GAME_VIEW_NAME_SIZE) {
        // Ownership passed with the call: a screen that cannot be registered is not kept.
        ryn_iprintf("GameView::register_state: name too long: %s\n", name ? name : "(null)");
        delete s;
        return;
    }
    // The registry owns its screens: one replaced under its name goes now, unless it is still
    // registered under another name.
    auto it = _game_states.find(name);
    if (it != _game_states.end() && it->second != s) {
        State* old = it->second;
        it->second = s;
        for (auto& entry : _game_states) {
            if (entry.second == old) return;
        }
        delete old;
        return;
    }
    _game_states[name] = s;
}

void GameView::unregister_states() {
    // A screen registered under several names is deleted once.
    std::set<State*> screens;
    for (auto& entry : _game_states) screens.insert(entry.second);
    _game_states.clear();
    for (State* s : screens) delete s;
}

void GameView::next(const char* name_in, int kind) {
    // The name may point into the stack, which changes below.
    char name[GAME_VIEW_NAME_SIZE];
    _game_view_copy(name, name_in);
    if (_game_view_headless("next") || !_game_view_known(name_in, "next")) return;
    _game_view_grab(builds_trans_get(cur, name, kind, 0));
    if (State* old = _game_view_find(cur)) old->deinit();
    _game_view_copy(stack[0], name);
    _game_view_copy(cur, name);
    for (int depth = GAME_VIEW_DEPTH - 1; depth >= 1; depth--) {
        if (strcmp(stack[depth], name) != 0) continue;
        for (int k = 0; k < depth; k++) _game_view_shift_up(*this);
        break;
    }
    if (State* top = _game_view_find(cur)) top->init();
}

void GameView::push(const char* name_in, int kind) {
    char name[GAME_VIEW_NAME_SIZE];
    _game_view_copy(name, name_in);
    if (_game_view_headless("push") || !_game_view_known(name_in, "push")) return;
    _game_view_grab(builds_trans_get(cur, name, kind, 1));
    memmove(stack[1], stack[0], sizeof(stack) - sizeof(stack[0]));
    _game_view_copy(stack[0], name);
    next(name, -1);
}

void GameView::pop(int kind) {
    if (!stack[1][0] || _game_view_headless("pop")) return;
    _game_view_grab(builds_trans_get(cur, stack[1], kind, -1));
    _game_view_shift_up(*this);
    next(stack[0], -1);
}

State* GameView::get_state(int i) {
    if (i < 0 || i >= GAME_VIEW_DEPTH) return nullptr;
    return _game_view_find(stack[i]);
}

State* GameView::find_state(const char* name) { return _game_view_find(name); }

bool GameView::in_stack(const char* name) {
    if (!name) return false;
    for (const auto& entry : stack) {
        if (strcmp(entry, name) == 0) return true;
    }
    return false;
}

void GameView::state_init() {
    if (State* s = _game_view_find(cur)) s->init();
}

void GameView::state_deinit() {
    if (State* s = _game_view_find(cur)) s->deinit();
}

void GameView::state_paint() {
    if (State* s = _game_view_find(cur)) s->paint();
}

void GameView::state_loop(float dt) {
    if (State* s = _game_view_find(cur)) s->loop(dt);
}

void GameView::state_event(Event e) {
    if (State* s = _game_view_find(cur)) s->event(e);
}

var GameView::state_call(var request) {
    State* s = _game_view_find(cur);
    return s ? s->call(request) : var();
}

void game_view_paint_below(Game& game, int alpha) {
    if (State* below = game.view.get_state(1)) below->paint();
    gfx_ortho();
    glColor4ub(0, 0, 0, GLubyte(alpha));
    gfx_img_blit(gfx_img_load("black"), 0, 0, float(game_get_sw()), float(game_get_sh()));
    glColor4ub(255, 255, 255, 255);
}

void game_fbo_paint(Game& game) {
    gfx_clear();
    game.view.state_paint();
    builds_game_paint_overlay();
}

void game_fbo_loop(Game& game) { game.view.state_loop(0); }
