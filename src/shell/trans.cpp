// Screen transitions. No frame buffers are made yet, so no picture is grabbed and no transition runs:
// every switch shows the new screen at once.
#include "trans.h"

bool game_trans_support() { return false; }

void game_trans_grab(Game& game, int which, int kind) {
    (void)game;
    (void)which;
    (void)kind;
}

bool game_trans_active() { return false; }

bool game_trans_ready() { return false; }

void game_trans_loop(Game& game, float dt) {
    (void)game;
    (void)dt;
}

void game_trans_paint(Game& game) { (void)game; }

void game_trans_fbo0() {}
