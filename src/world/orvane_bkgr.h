// The world's backdrop: a slowly turning background picture and a field of up to 256 stars that
// drift, fly towards the viewer or twinkle, both drawn in screen coordinates.
#pragma once

#include <string>

#include "orvane.h"

enum { BKGR_STARS = 256, BKGR_STAR_VERTICES = 6 };

struct BkgrStar {
    float x, y;  // -R .. R
    float z;     // depth 0 .. 2R; drawn at (x R / z, y R / z)
    float size;  // 1 .. 2
    float brightness;
};
static_assert(sizeof(BkgrStar) == 20, "five floats a star");

// The picture, then the stars when the world's star mode is non-zero.
void bkgr_paint(Orvane& world);
void _bkgr_paint_background(Orvane& world);
void _bkgr_paint_stars(Orvane& world);

// The picture's name: bkgr_src, or "background%02d" by the world's start time.
std::string _bkgr_background_name(const Orvane& world);
// Star count and field radius for a screen size.
void _bkgr_star_field(int sw, int sh, int* count, int* R);
// The time step of a star frame at ticks (ms): seconds since the last one, 0..1; remembers ticks.
float _bkgr_star_dt(int ticks);
// One star frame without drawing: count, R, time step, (re)initialisation when the screen size or the
// mode changed, and motion. Returns the count; R in *R.
int _bkgr_stars_step(Orvane& world, int sw, int sh, int ticks, int* R);
// Forgets the field and the last frame's time, as at start.
void _bkgr_stars_reset();
// The star table.
BkgrStar* _bkgr_stars();

void _bkgr_stars_init_1(int count, int R);
void _bkgr_stars_init_2(int count, int R);
void _bkgr_stars_init_3(int count, int R);
void _bkgr_stars_loop_1(int count, int R, float dt);
void _bkgr_stars_loop_2(int count, int R, float dt);
void _bkgr_stars_loop_3(Orvane& world, int count, int R, float dt);
// Fills the static quad arrays for the first count stars; stars at depth 0 or less are left out.
// Returns the number of quads.
int _bkgr_stars_build(int count, int R);
// The arrays _bkgr_stars_build fills: 3 floats, 2 floats and 4 bytes per vertex.
const float* _bkgr_star_vertices();
const unsigned char* _bkgr_star_colours();
void _bkgr_stars_draw(Orvane& world, int count, int R, int mode);
