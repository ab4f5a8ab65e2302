// The Game object: its construction, the current-game pointer and the run tag for log lines.
#include "game.h"

#include <cstdio>
#include <cstring>

#include "mods_api.h"
#include "mods_lua.h"
#include "ryn_driver.h"

static Game* _game = nullptr;
static Game* _game_current = nullptr;

Game::Game() : state(0), quit(0), headless(0), port(0), argc(0), argv(nullptr), active(1), audio(this) {
    memset(&world, 0, sizeof(world));
    sys_init(world);
}

// A game that ends stops being the current one, so the pointer never dangles.
Game::~Game() {
    // The runner before the facade: closing the Lua state may still write to the mod log.
    delete runner;
    runner = nullptr;
    delete mods;
    mods = nullptr;
    ui_deinit(ui);
    if (_game_current == this) _game_current = nullptr;
}

Game* game_this() { return _game_current; }

void game_init(Game& game) { _game_current = &game; }

void game_init(int argc, char** argv) {
    if (_game) return;
    _game = new Game();
    _game->argc = argc;
    _game->argv = argv;
    game_init(*_game);
    _game->state = 1;
}

void game_deinit() {
    if (!_game) return;
    delete _game;
    _game = nullptr;
}

bool game_is_quit() { return !_game || _game->quit != 0; }

const char* game_log_info() {
    static char info[32];
    Game* game = game_this();
    if (!game) return "-1";
    snprintf(info, sizeof(info), "%d", game->port);
    return info;
}

void game_event(Event e) {
    Game* game = game_this();
    if (!game) return;
    // The screens receive events once the shell's event handling is in place.
    (void)e;
}
