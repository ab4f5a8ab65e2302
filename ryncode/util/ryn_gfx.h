// The 2-D drawing module: one drawing state that maps the logical area into the window, the
// conversions between window pixels and logical units, the focus rectangle and the clip stack;
// images, textures and atlases by name (ryn_gfx_img.cpp) and the drawing operations (ryn_gfx_draw.cpp).
#pragma once

#include <cstdint>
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
    int64_t mem;    // estimate of the GL texture's bytes, mipmaps included
    int64_t waste;  // the part of mem that is padding
    GfxRect rect;     // the texture's texels, padding included
    float pic_w, pic_h;  // the picture's texels at the texture's top left
    char name[64];
    char path[512];
    int mtime;
    char atlas[512];
    int atlas_mtime;
    int last_use;  // wall-clock seconds of the last use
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
    uint64_t memused, memwaste;  // sums of mem and waste over loaded textures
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
// The virtual screen that all layout uses: its shorter side is the program's UI size (the source is
// installed at start; 640 without one or while it answers 0 or less), the longer side follows the
// window's proportions. Without a window size both sides are the UI size.
void gfx_set_screen_side(int (*side)());
int gfx_screen_w();
int gfx_screen_h();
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

// ---------------------------------------------------------------- images, textures, atlases

// The wall clock of texture ages and reload checks (seconds); null restores time().
void _gfx_set_clock(long (*now)());
long _gfx_time();

// Searches the data folder and then the user folder under the extensions "", ".tga", ".png", ".jpg", ".ryn"
// (the bare name only when it holds a '.'); the file name found, in a static buffer, or null.
const char* _gfx_find_ext(const char* name);
const char* _gfx_find(const char* name);

int gfx_tex_load(const char* name);
void gfx_tex_reload(int id);
int gfx_img_add(const char* name, int tex, GfxRect src, GfxRect dst);
// The image of that name, loaded on first use and cached (failures too); 0 when there is none.
int gfx_img_load(const char* name);
void gfx_atlas_load(const char* name);
void gfx_atlas_reload(int tex, const char* json_path);

class var;
GfxRect _gfx_json_rect(var& v);

// GL texture names, loading the texture back when the budget freed it and marking it used.
unsigned gfx_img_get_tex(int img);
unsigned gfx_tex_get_id(int tex);
void _gfx_tex_check(int tex);

// Records by id; an unknown id gives the zeroed dummy of id 0.
GfxImage* _gfx_get_img(int img);
GfxTexture* _gfx_get_tex(int tex);
int gfx_img_get_width(int img);
int gfx_img_get_height(int img);
float gfx_img_get_ratio(int img);

// Bytes of a texture of tw x th texels with its mipmaps, and in *waste the part that is padding around w x h.
int64_t _gfx_tex_mem(int w, int h, int tw, int th, int64_t* waste);
// Frees idle textures, oldest first, while the estimate is above the device's budget.
void _gfx_tex_recycle();
uint64_t _gfx_tex_budget();
// Reloads pictures and atlases whose files changed; at most one pass per second.
void gfx_reload_auto();
// The pacing of reload passes: true when now is another second than the last pass's, which it records.
bool _gfx_new_second(long* last_pass, long now);
// A file changed since seen_mtime and before the last two seconds: one still being written waits.
bool _gfx_file_changed(const char* path, int seen_mtime, long now);

// ---------------------------------------------------------------- drawing operations

void gfx_img_blit(int img, float x, float y, float w, float h);
void gfx_img_blit2(int img, float sx, float sy, float sw, float sh, float x, float y, float w, float h);
void gfx_img_quad(int img, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                  float x4, float y4, float z4);
void gfx_tex_blit(int gl, float x, float y, float w, float h);
void gfx_tex_blit2(int gl, float u, float v, float uw, float vh, float x, float y, float w, float h);
void gfx_tex_quad(int gl, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                  float x4, float y4, float z4);
void gfx_fill(unsigned rgb, float x, float y, float w, float h);
void gfx_img_box(int img, int x, int y, int w, int h, int b);
void gfx_tex_box(int gl, int x, int y, int w, int h, int b);
void gfx_tex_box_slow(int gl, int x, int y, int w, int h, int b);
void gfx_img_tile(int img, int x, int y, int w, int h, int s);
