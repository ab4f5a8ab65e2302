// Build-specific switches and glue: the developers' set-up is recognised by a marker file; the first screen.
#include "builds.h"

#include <unistd.h>

#include "game.h"
#include "preboard.h"

const char* builds_debug_marker() { return "/opt/orvane-dev/debug"; }

const char* builds_debug_datadir() { return "/opt/orvane-dev/data"; }

bool builds_get_debug() {
    static int known = -1;
    if (known < 0) known = access(builds_debug_marker(), F_OK) == 0 ? 1 : 0;
    return known == 1;
}

// No screen switch is animated yet.
int builds_trans_get(const char* from, const char* to, int kind, int direction) {
    (void)from;
    (void)to;
    (void)kind;
    (void)direction;
    return -1;
}

void builds_init(Game& game) { (void)game; }

void builds_game_init_start(Game& game) {
    game.view.next(preboard_get() == PREBOARD_UNANSWERED ? "menus_preboard" : "menus_main", -1);
}

void builds_game_paint_overlay() {}

const char* builds_font_play() { return "font-play"; }

bool builds_orvane_ui_use_gmap() { return false; }
