// The world frame: one viewer's frame of the world in its fixed layer order, the "you" markers, and
// the GL error watch that the world drawing keeps at fixed places.
#pragma once

#include "orvane.h"
#include "orvane_ui.h"

// Draws background and stars (when background is non-zero), back items, planets, particles, front items
// with counts and labels, and the "you" markers, under the view of ui; viewer decides which counts show.
void sys_paint(Orvane& world, OrvaneUI& ui, int viewer, int background);
// The rotating markers on the planets of human players, while the world's second timer is below 3 s.
void you_paint(Orvane& world);
// The markers' colour for the second timer t: false when none are drawn.
bool you_color(float t, unsigned char rgba[4]);

// Reads glGetError() and logs "glGetError() -> %d" when it differs from what this place saw last.
void _paint_gl_watch(int* last, const char* file, int line, const char* func);
#define PAINT_GL_WATCH()                                      \
    do {                                                      \
        static int _paint_last_error = 0;                     \
        _paint_gl_watch(&_paint_last_error, __FILE__, __LINE__, __func__); \
    } while (0)
