// The 2-D drawing module: one drawing state that maps the logical area into the window, the
// conversions between window pixels and logical units, the focus rectangle and the clip stack.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ryn_driver.h"

struct GfxRect {
    float x, y, w, h;
};

// One named picture: a rectangle of a texture with its placement in the logical frame.
struct GfxImage {
    int id;
    int tex;
    GfxRect src;  // stored pixels inside the texture
    GfxRect dst;  // x, y: trim offset; w, h: logical size of the whole picture
};

// One GL texture made from one image file.
struct GfxTexture {
    int id;
    int loaded;
    unsigned gl;
    int filter_set;
    int mag_filter, min_filter;
    int mem;
    int waste;
    GfxRect rect;
    char name[64];
    char path[512];
    int mtime;
    char atlas[512];
    int atlas_mtime;
    int last_use;
};

enum { GFX_CLIP_DEPTH = 8 };

struct _GfxData {
    float last_w, last_h;
    GfxRect view;  // window pixels into whose centre the logical area is drawn
    float width, height;
    float orient;
    float scale;
    GfxRect focus;
    float shift_x, shift_y;
    std::map<std::string, int> img_names;
    std::vector<GfxImage> imgs;
    std::map<std::string, int> tex_names;
    std::vector<GfxTexture> texs;
    float tx, ty;
    GfxRect clip[GFX_CLIP_DEPTH];
    int clip_n;  // may exceed the stack: deeper pushes only count
    float ortho_near, ortho_far;
    unsigned memused, memwaste;
};

extern _GfxData* _gfx;

void gfx_init();
void gfx_deinit();
void gfx_gl_state_reset();
void gfx_clear();
bool _gfx_is_ready();

void gfx_set_view(int x, int y, int w, int h);
void gfx_get_view(int* x, int* y, int* w, int* h);
void gfx_set_size(int w, int h);
void gfx_get_size(int* w, int* h);
void gfx_set_orient(float degrees);
float gfx_get_orient();
void gfx_set_scale(float scale);
float gfx_get_scale();
void gfx_set_shift(float x, float y);
void gfx_get_shift(int* x, int* y);
void gfx_set_ortho_near_far(float near_z, float far_z);
void _gfx_fix_view();

void gfx_ortho();
void gfx_translate(float dx, float dy);

GfxRect gfx_pos_to_hwpos(GfxRect r);
GfxRect gfx_hwpos_to_pos(GfxRect r);
GfxRect gfx_rect_to_hwrect(GfxRect r);
GfxRect gfx_hwrect_to_rect(GfxRect r);
// Rewrites the pointer position and motion of press, move, release and wheel events into logical units.
void gfx_event_correct(Event* e);

void gfx_focus(GfxRect r);
void gfx_blur();
GfxRect _gfx_get_focus_fixed();

void gfx_clip(float x, float y, float w, float h);
void gfx_unclip();
// Cuts r (and src in proportion) to the top clip rectangle; false when nothing is left to draw.
bool _gfx_clip(GfxRect* r, GfxRect* src);

// Deletes a texture's GL texture and takes it off the memory counters.
void _gfx_tex_gl_free(int tex);
