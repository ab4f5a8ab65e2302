// The screens over another screen or with the mod's own interface: scene, pause, dialog, overlay,
// the mod's menu screen, the lobby and the tab screens.
#include "states_scene.h"

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"

void StatesScene::loop(float dt) {
    player = get_uid_mark_has_player(game, 0);
    run_the_game_sim(game, dt);
}

void StatesMenu::init() {
    if (game.mods) game.mods->_gui_init(1);
}

void StatesMenu::loop(float dt) {
    (void)dt;
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
}

void StatesOverlayBase::init() {
    if (game.mods) game.mods->_gui_init(1);
    below = game.view.find_state(below_name);
    if (below) below->init();
}

void StatesOverlayBase::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    mods_loop(game);
    // In a local game the world and the mod's _loop stand still under an overlay.
    if (game.mods && (game.client || game.server)) run_the_game_sim(game, dt);
}

void StatesLobby::init() {
    if (game.mods) game.mods->_gui_init(1);
}

void StatesLobby::loop(float dt) {
    if (!game.mods || !game.runner) return;
    game.mods->gui.loop();
    game.runner->loop(dt);
    mods_request_run(game);
    if (game.mods) mods_loop(game);
}

void StatesTabs::init() {
    if (game.mods) game.mods->_gui_init(1);
}

void StatesTabs::loop(float dt) {
    if (!game.mods) return;
    game.mods->gui.loop();
    run_the_game_sim(game, dt);
}
