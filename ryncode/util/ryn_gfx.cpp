// The drawing state: the logical area's place in the window (view, size, rotation, zoom, shift),
// its projection, the pixel/logical conversions, the focus rectangle, the clip stack and the GL state.
#include "ryn_gfx.h"

#include <epoxy/gl.h>

#include <climits>
#include <cmath>

#include "ryn_driver.h"
#include "ryn_log.h"

// One _GfxData holds the view, transform, clip and texture state, and gfx_init must create it with
// a GL context current. The setters only store values; gfx_ortho turns them into GL matrices,
// while gfx_pos_to_hwpos and gfx_hwpos_to_pos repeat the same transform in floats for input and
// focus. These three must change together, or pointer positions drift from what is drawn. Clipping
// is done in software: gfx_clip and gfx_unclip keep a stack, and _gfx_clip trims rectangles before
// they are drawn.
_GfxData* _gfx = nullptr;

// Logs a GL error once per change of value; each caller keeps its own last value.
static void _gfx_error_check(int* last) {
    int error = static_cast<int>(glGetError());
    if (error != *last) {
        ryn_iprintf("glGetError() -> %d\n", error);
        *last = error;
    }
}

// glGetString gives null while no context is current.
bool _gfx_is_ready() { return glGetString(GL_VERSION) != nullptr; }

void gfx_init() {
    if (!_gfx) {
        _gfx = new _GfxData();
        // Index 0 of both lists is a zeroed dummy, so ids start at 1 and 0 can mean "none".
        _gfx->imgs.push_back(GfxImage());
        _gfx->texs.push_back(GfxTexture());
        _gfx->ortho_near = -1.0f;
        _gfx->ortho_far = 1.0f;
        gfx_gl_state_reset();
        _gfx->width = 256.0f;
        _gfx->height = 256.0f;
        _gfx->orient = 0.0f;
        _gfx->scale = 1.0f;
    }
    // Outside the guard, so a repeated call keeps the state but still picks up a changed window
    // size.
    _gfx_fix_view();
}

void _gfx_tex_gl_free(int tex) {
    if (!_gfx || tex <= 0 || tex >= static_cast<int>(_gfx->texs.size())) return;
    GfxTexture& t = _gfx->texs[tex];
    if (t.gl && glIsTexture(t.gl)) glDeleteTextures(1, &t.gl);
    t.gl = 0;
    // The amounts are subtracted and then zeroed, so freeing the same texture twice does not lower
    // the totals again. The record itself stays, with its name and path.
    _gfx->memused -= static_cast<uint64_t>(t.mem);
    _gfx->memwaste -= static_cast<uint64_t>(t.waste);
    t.mem = 0;
    t.waste = 0;
    t.loaded = 0;
}

void gfx_deinit() {
    if (!_gfx) return;
    ryn_iprintf("gfx_deinit()\n");
    ryn_iprintf("_gfx->memused: %.2fM\n", _gfx->memused / 1048576.0);
    for (int i = 1; i < static_cast<int>(_gfx->texs.size()); ++i) _gfx_tex_gl_free(i);
    ryn_iprintf("_gfx->memused: %.2fM\n", _gfx->memused / 1048576.0);
    delete _gfx;
    _gfx = nullptr;
}

void gfx_gl_state_reset() {
    static int last_error = 0;
    _gfx_error_check(&last_error);
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_BLEND);
    // This blend expects colours already multiplied by their alpha: half-transparent white is 0.5
    // in all four channels.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    // With the colour array off, the constant white below applies to each vertex and leaves
    // texture colours unchanged.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void gfx_clear() {
    static int last_error = 0;
    _gfx_error_check(&last_error);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gfx_set_view(int x, int y, int w, int h) {
    if (!_gfx) return;
    _gfx->view = GfxRect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

void gfx_get_view(int* x, int* y, int* w, int* h) {
    GfxRect v = _gfx ? _gfx->view : GfxRect{0, 0, 0, 0};
    if (x) *x = static_cast<int>(v.x);
    if (y) *y = static_cast<int>(v.y);
    if (w) *w = static_cast<int>(v.w);
    if (h) *h = static_cast<int>(v.h);
}

// The logical size before gfx_init, so view maths runs without a GL context (headless, tests).
static int _gfx_early_width = 0, _gfx_early_height = 0;

void gfx_set_size(int w, int h) {
    if (!_gfx) {
        _gfx_early_width = w;
        _gfx_early_height = h;
        return;
    }
    _gfx->width = static_cast<float>(w);
    _gfx->height = static_cast<float>(h);
}

void gfx_get_size(int* w, int* h) {
    if (w) *w = _gfx ? static_cast<int>(_gfx->width) : _gfx_early_width;
    if (h) *h = _gfx ? static_cast<int>(_gfx->height) : _gfx_early_height;
}

// ---------------------------------------------------------------- the virtual screen

static const int GFX_SCREEN_SIDE_DEFAULT = 640;
static int (*_gfx_screen_side)() = nullptr;

void gfx_set_screen_side(int (*side)()) { _gfx_screen_side = side; }

static long long _gfx_screen_shorter() {
    // Asked on each call, so a changed UI size takes effect without another set call.
    const int side = _gfx_screen_side ? _gfx_screen_side() : 0;
    return side > 0 ? side : GFX_SCREEN_SIDE_DEFAULT;
}

// side * window side / shorter window side, truncated; a window without size gives a square screen,
// never a division by 0.
static int _gfx_screen_length(bool width) {
    const long long side = _gfx_screen_shorter();
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    const long long shorter = w < h ? w : h;
    if (shorter <= 0) return static_cast<int>(side);
    // Multiplied before dividing, in 64 bits, to keep precision without overflow. A 1920 x 1080
    // window with side 640 gives width 1137 and height 640.
    const long long length = side * (width ? w : h) / shorter;
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

int gfx_screen_w() { return _gfx_screen_length(true); }
int gfx_screen_h() { return _gfx_screen_length(false); }

void gfx_set_orient(float degrees) {
    if (_gfx) _gfx->orient = degrees;
}
float gfx_get_orient() { return _gfx ? _gfx->orient : 0.0f; }

void gfx_set_scale(float scale) {
    if (_gfx) _gfx->scale = scale;
}
float gfx_get_scale() { return _gfx ? _gfx->scale : 1.0f; }

void gfx_set_shift(float x, float y) {
    if (!_gfx) return;
    _gfx->shift_x = x;
    _gfx->shift_y = y;
}

void gfx_get_shift(int* x, int* y) {
    if (x) *x = _gfx ? static_cast<int>(_gfx->shift_x) : 0;
    if (y) *y = _gfx ? static_cast<int>(_gfx->shift_y) : 0;
}

void gfx_set_ortho_near_far(float near_z, float far_z) {
    if (!_gfx) return;
    _gfx->ortho_near = near_z;
    _gfx->ortho_far = far_z;
}

// A view set by hand stays until the window size changes.
void _gfx_fix_view() {
    if (!_gfx) return;
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    float fw = static_cast<float>(w);
    float fh = static_cast<float>(h);
    // The last size starts at 0, so the first real window size always sets the view.
    if (fw == _gfx->last_w && fh == _gfx->last_h) return;
    _gfx->view = GfxRect{0.0f, 0.0f, fw, fh};
    _gfx->last_w = fw;
    _gfx->last_h = fh;
}

static float _gfx_angle() { return _gfx->orient * static_cast<float>(M_PI) / 180.0f; }
// The size is cut to whole units before halving, here and in the conversions alike, so both use
// the same centre. The caller must have checked _gfx.
static float _gfx_half_width() { return static_cast<float>(static_cast<int>(_gfx->width)) * 0.5f; }
static float _gfx_half_height() { return static_cast<float>(static_cast<int>(_gfx->height)) * 0.5f; }

void gfx_ortho() {
    static int last_error = 0;
    _gfx_error_check(&last_error);
    if (!_gfx) return;
    _gfx_fix_view();
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    const GfxRect& v = _gfx->view;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, w, h, 0.0, _gfx->ortho_near, _gfx->ortho_far);
    // GL applies these to a point in reverse order: shift, move the centre to the origin, rotate,
    // zoom, then place at the view's centre. Reordering them would make the rotation turn about
    // another point.
    glTranslatef(v.x + 0.5f * v.w, v.y + 0.5f * v.h, 0.0f);
    glScalef(_gfx->scale, _gfx->scale, 1.0f);
    glRotatef(_gfx_angle() * 180.0f / static_cast<float>(M_PI), 0.0f, 0.0f, 1.0f);
    glTranslatef(-_gfx_half_width(), -_gfx_half_height(), 0.0f);
    glTranslatef(_gfx->shift_x, _gfx->shift_y, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void gfx_translate(float dx, float dy) {
    if (!_gfx) return;
    // The sum mirrors the GL translation so that clip rectangles can be kept independent of it. It
    // builds up over calls; an opposite call undoes it.
    _gfx->tx += dx;
    _gfx->ty += dy;
    glTranslatef(dx, dy, 0.0f);
}

GfxRect gfx_pos_to_hwpos(GfxRect r) {
    if (!_gfx) return r;
    const GfxRect& v = _gfx->view;
    float a = _gfx_angle();
    float s = _gfx->scale;
    float x = r.x + _gfx->shift_x - _gfx_half_width();
    float y = r.y + _gfx->shift_y - _gfx_half_height();
    // With logical size 200 x 100, scale 2, a 400 x 200 view at 0, 0 and no rotation or shift, the
    // point 150, 50 lands at 2 * 50 + 200 = 300 and 100.
    r.x = s * (cosf(a) * x - sinf(a) * y) + v.x + v.w / 2;
    r.y = s * (sinf(a) * x + cosf(a) * y) + v.y + v.h / 2;
    return r;
}

GfxRect gfx_hwpos_to_pos(GfxRect r) {
    if (!_gfx) return r;
    const GfxRect& v = _gfx->view;
    float a = _gfx_angle();
    float s = _gfx->scale;
    // The inverse undoes the steps from the outside in, so the scale must not be 0. Window x 300
    // from the example gives 50 here and 150 at the end.
    float dx = (r.x - (v.x + v.w / 2)) / s;
    float dy = (r.y - (v.y + v.h / 2)) / s;
    r.x = cosf(a) * dx + sinf(a) * dy + _gfx_half_width() - _gfx->shift_x;
    r.y = cosf(a) * dy - sinf(a) * dx + _gfx_half_height() - _gfx->shift_y;
    return r;
}

GfxRect gfx_rect_to_hwrect(GfxRect r) {
    GfxRect a = gfx_pos_to_hwpos(GfxRect{r.x, r.y, 0, 0});
    GfxRect b = gfx_pos_to_hwpos(GfxRect{r.x + r.w, r.y + r.h, 0, 0});
    // Only two opposite corners are mapped, so this is no bounding box: under 90 degrees a 10 x 20
    // rectangle gets width -20 and height 10.
    return GfxRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

GfxRect gfx_hwrect_to_rect(GfxRect r) {
    GfxRect a = gfx_hwpos_to_pos(GfxRect{r.x, r.y, 0, 0});
    GfxRect b = gfx_hwpos_to_pos(GfxRect{r.x + r.w, r.y + r.h, 0, 0});
    return GfxRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

void gfx_event_correct(Event* e) {
    if (!e || (e->type != 8 && e->type != 9 && e->type != 10 && e->type != 14)) return;
    // The raw values are saved before being replaced. A second call on the same event would take
    // logical units for window pixels.
    e->raw_x = e->x;
    e->raw_y = e->y;
    e->raw_dx = e->dx;
    e->raw_dy = e->dy;
    GfxRect pos = gfx_hwpos_to_pos(GfxRect{e->raw_x, e->raw_y, 0, 0});
    // Motion is the difference of two converted points, so centre and shift cancel out and only
    // rotation and zoom remain: at scale 2, a motion of 10 becomes 5.
    GfxRect end = gfx_hwpos_to_pos(GfxRect{e->raw_x + e->raw_dx, e->raw_y + e->raw_dy, 0, 0});
    e->x = pos.x;
    e->y = pos.y;
    e->dx = end.x - pos.x;
    e->dy = end.y - pos.y;
}

void gfx_focus(GfxRect r) {
    if (_gfx) _gfx->focus = r;
}

void gfx_blur() {
    if (_gfx) _gfx->focus = GfxRect{0, 0, 0, 0};
}

GfxRect _gfx_get_focus_fixed() {
    if (!_gfx) return GfxRect{0, 0, 0, 0};
    // Converted when asked, so the result follows later changes of view, zoom or shift.
    return gfx_rect_to_hwrect(_gfx->focus);
}

void gfx_clip(float x, float y, float w, float h) {
    if (!_gfx) return;
    // Counted even when there is no slot left, so that each gfx_unclip still pairs with its push.
    _gfx->clip_n += 1;
    if (_gfx->clip_n > GFX_CLIP_DEPTH) return;  // over-full: the push only counts
    x += _gfx->tx;
    y += _gfx->ty;
    GfxRect& entry = _gfx->clip[_gfx->clip_n - 1];
    // Stored before the early return, which leaves a first or an empty rectangle as given. An
    // empty one then makes _gfx_clip reject whatever it is asked to cut.
    entry = GfxRect{x, y, w, h};
    if (_gfx->clip_n == 1 || w <= 0 || h <= 0) return;
    const GfxRect& p = _gfx->clip[_gfx->clip_n - 2];
    // Intersects with the entry below, which is already cut to its own parents. Parent 10 to 60
    // and new 0 to 100: the left cut gives x 10, width 90, the right cut width 50.
    if (p.x > x) {
        w -= p.x - x;
        x = p.x;
    }
    if (w > 0 && x + w > p.x + p.w) w -= (x + w) - (p.x + p.w);
    if (w > 0) {
        if (p.y > y) {
            h -= p.y - y;
            y = p.y;
        }
        if (h > 0 && y + h > p.y + p.h) h -= (y + h) - (p.y + p.h);
    }
    entry = GfxRect{x, y, w, h};
}

void gfx_unclip() {
    if (_gfx && _gfx->clip_n > 0) _gfx->clip_n -= 1;
}

bool _gfx_clip(GfxRect* r, GfxRect* src) {
    if (!_gfx || _gfx->clip_n == 0) return true;
    // The innermost rectangle was not stored, so nothing is drawn until enough pops bring the
    // count back.
    if (_gfx->clip_n > GFX_CLIP_DEPTH) return false;
    const GfxRect& top = _gfx->clip[_gfx->clip_n - 1];
    // Entries are stored without the translation's offset, so it is taken off again to compare
    // with r in the current coordinates.
    GfxRect k{top.x - _gfx->tx, top.y - _gfx->ty, top.w, top.h};
    // Also keeps the divisions by r's width and height below from dividing by 0.
    if (r->w <= 0 || r->h <= 0) return false;
    if (k.x > r->x) {
        float d = k.x - r->x;
        if (src) {
            // Uses r's width from before the cut, so src must be changed first. A cut of 5 from 20
            // takes 10 from a source width of 40.
            float f = src->w * d / r->w;
            src->x += f;
            src->w -= f;
        }
        r->x += d;
        r->w -= d;
    }
    if (r->w <= 0) return false;
    if (r->x + r->w > k.x + k.w) {
        float d = (r->x + r->w) - (k.x + k.w);
        if (src) src->w -= src->w * d / r->w;
        r->w -= d;
    }
    // On false, r and src may already be partly cut, so a caller must not go on using them.
    if (r->w <= 0) return false;
    if (k.y > r->y) {
        float d = k.y - r->y;
        if (src) {
            float f = src->h * d / r->h;
            src->y += f;
            src->h -= f;
        }
        r->y += d;
        r->h -= d;
    }
    if (r->h <= 0) return false;
    if (r->y + r->h > k.y + k.h) {
        float d = (r->y + r->h) - (k.y + k.h);
        if (src) src->h -= src->h * d / r->h;
        r->h -= d;
    }
    return r->h > 0;
}
