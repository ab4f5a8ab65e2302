// Screen transitions: pictures of the outgoing and incoming screens shown over a few frames.
#pragma once

class Game;

// True once frame buffers for the pictures exist.
bool game_trans_support();
// Captures a screen picture: which 1 the outgoing screen, 2 the incoming one; kind 0 shows none.
void game_trans_grab(Game& game, int which, int kind);
bool game_trans_active();
bool game_trans_ready();
void game_trans_loop(Game& game, float dt);
void game_trans_paint(Game& game);
// Draws to the window again.
void game_trans_fbo0();
