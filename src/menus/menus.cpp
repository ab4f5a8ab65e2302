// The menu screens' registration and the default menu background.
#include "menus.h"

#include <cstring>

#include "game.h"
#include "menus_main.h"
#include "orvane_bkgr.h"

void menus_init(Game& game) {
    game.view.register_state("menus_preboard", new MenusPreboard(game));
    game.view.register_state("menus_main", new MenusMain(game));
}

void menus_paint_bkgr(Game& game) {
    Orvane& world = game.world;
    int32_t start_time = world.start_time, stars = world.bkgr_stars;
    char src[sizeof(world.bkgr_src)];
    memcpy(src, world.bkgr_src, sizeof(src));
    world.start_time = 0;
    world.bkgr_stars = 2;
    memset(world.bkgr_src, 0, sizeof(world.bkgr_src));
    bkgr_paint(world);
    world.start_time = start_time;
    world.bkgr_stars = stars;
    memcpy(world.bkgr_src, src, sizeof(src));
}
