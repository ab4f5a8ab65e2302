// Screen transitions: pictures of the outgoing and incoming screens, rendered into off-screen frame
// buffers and shown together over 15 steps of 1/60 s; and picking window points into the world plane.
#pragma once

#include "mathlib.h"

class Game;

enum {
    TRANS_FBO_W = 2048,
    TRANS_FBO_H = 1024,
    TRANS_FRAMES = 15,
};

// Creates a w x h RGBA texture and a frame buffer with it as colour attachment 0; the frame buffer stays
// bound. Logs whether it is complete and hands back both names either way.
void fbo_create(int w, int h, unsigned* fbo, unsigned* tex);
// Binds a frame buffer; 0 is the window.
void fbo_bind(unsigned fbo);

// True while the game is active: pictures can be grabbed and shown.
bool game_trans_support();
// Once per window (until game_trans_deinit), while active: makes frame buffers 1 to 3 and takes the
// start-up logo as the outgoing picture, so the first screen comes in from it.
void game_trans_init(Game& game);
void game_trans_deinit(Game& game);
// mode 1 captures the outgoing screen, 2 the incoming one; kind starts a transition (0 none), -1 keeps
// the running one. Does nothing before game_trans_init (headless, tests without GL).
void game_trans_grab(Game& game, int mode, int kind);
// The incoming picture has been captured.
bool game_trans_ready(Game& game);
// A transition is running.
bool game_trans_active(Game& game);
// Advances the transition one step per 1/60 s of dt.
void game_trans_loop(Game& game, float dt);
void game_trans_paint(Game& game);
// Draw to the window again / into frame buffer 3 (both only while the module is up).
void game_trans_fbo0();
void game_trans_fbo3();
// The colour texture and the GL frame buffer of buffer i (1..3); 0 while the module is not up.
unsigned game_trans_tex(int i);
unsigned game_trans_fbo(int i);

// The point of the world plane under window pixel (x, y), from the current matrices and viewport.
CVector3 pmyview_get_coords(int x, int y);
// The same for window units, scaled to pixels first.
CVector3 omyview_get_coords(float x, float y);
// The world-plane rectangle that the viewport covers, by the drawing orientation.
void myview_get_display_size(CVector3* lo, CVector3* hi);
// Window coordinates back to object coordinates, as the GLU routine of that name, in single precision.
// False when the matrices cannot be inverted.
bool gluUnProject(float winx, float winy, float winz, const float model[16], const float proj[16],
                  const int viewport[4], float* objx, float* objy, float* objz);
