// Screen transitions over frame buffers (the window is buffer 0; 1 holds the outgoing picture, 2 the
// incoming one, 3 is for callers) and the picking of window points into the world plane.
#include "trans.h"

#include <epoxy/gl.h>

#include <cmath>

#include "game.h"
#include "game_video.h"
#include "Matrices.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

// One transition at a time.
struct _TransData {
    unsigned fbo[4];
    unsigned tex[4];
    int initialised;
    int logo;        // the next grab draws the start-up logo
    int kind;        // 0 none
    int total;       // frames of the running transition
    int remaining;   // frames still to show
    int since_grab;  // steps taken since the last grab
    int ready;       // the incoming picture is captured
    double time;     // seconds not yet turned into steps
};

static _TransData _trans = {};

static const double TRANS_STEP = 1.0 / 60.0;
// Frame times arrive as floats: 3 x 0.05f falls short of 9/60 by a rounding error, not by a step.
static const double TRANS_SLACK = 1e-6;

void fbo_create(int w, int h, unsigned* fbo, unsigned* tex) {
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        ryn_iprintf("create_fbo success\n");
    } else {
        ryn_iprintf("create_fbo failed\n");
    }
}

void fbo_bind(unsigned fbo) { glBindFramebuffer(GL_FRAMEBUFFER, fbo); }

bool game_trans_support() {
    Game* game = game_this();
    return game && game->active;
}

// Pictures exist and may be drawn: the module is up and the game is not suspended.
static bool _trans_up(const Game& game) { return _trans.initialised && game.active; }

void game_trans_init(Game& game) {
    if (_trans.initialised || !game.active) return;
    _trans.initialised = 1;
    _trans.logo = 1;
    _trans.since_grab = 1;
    // Init runs again only after a graphics reset: the old names died with the old context, and the same
    // numbers may now name the new context's textures, so they are forgotten, never deleted.
    for (int i = 1; i < 4; i++) fbo_create(TRANS_FBO_W, TRANS_FBO_H, &_trans.fbo[i], &_trans.tex[i]);
    fbo_bind(0);
    game_trans_grab(game, 1, 2);
}

void game_trans_deinit(Game& game) {
    (void)game;
    _trans.initialised = 0;
}

void game_trans_grab(Game& game, int mode, int kind) {
    if (!_trans_up(game)) return;
    if (_trans.remaining > 0 && mode == 2) _trans.ready = 1;
    if (kind != -1) {
        _trans.kind = kind;
        _trans.total = TRANS_FRAMES;
        _trans.remaining = TRANS_FRAMES;
        _trans.ready = 0;
    }
    if (_trans.kind == 0) {
        _trans.logo = 0;
        _trans.remaining = 0;
        _trans.ready = 0;
        return;
    }
    // A second switch before the first one has moved keeps the first outgoing picture.
    if (mode == 1 && _trans.since_grab == 0) return;
    if (mode != 1 && mode != 2) return;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    fbo_bind(_trans.fbo[mode]);
    glViewport(0, 0, TRANS_FBO_W, TRANS_FBO_H);
    if (_trans.logo) {
        _trans.logo = 0;
        _trans.kind = 2;
        game_startup_paint();
    } else {
        game_fbo_paint(game);
    }
    fbo_bind(0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    _trans.since_grab = 0;
}

bool game_trans_ready(Game& game) {
    (void)game;
    return _trans.ready != 0;
}

bool game_trans_active(Game& game) { return _trans_up(game) && _trans.remaining > 0; }

void game_trans_loop(Game& game, float dt) {
    if (!_trans_up(game)) return;
    if (!(dt > 0)) return;
    _trans.time += dt > 1 ? 1 : dt;
    while (_trans.time + TRANS_SLACK >= TRANS_STEP) {
        _trans.time -= TRANS_STEP;
        if (_trans.remaining > 0) {
            _trans.remaining--;
            _trans.since_grab++;
        }
    }
}

// One picture centred on c at scale s of the display size, opacity alpha; the texture is flipped.
static void _trans_blit(unsigned tex, CVector3 c, float w, float h, float s, float alpha) {
    glColor4f(alpha, alpha, alpha, alpha);
    gfx_tex_blit2(static_cast<int>(tex), 0, 1, 1, -1, c.x - w * s / 2, c.y - h * s / 2, w * s, h * s);
}

void game_trans_paint(Game& game) {
    if (!_trans_up(game) || _trans.total <= 0) return;
    float orient = gfx_get_orient();
    gfx_set_orient(0);
    gfx_ortho();
    gfx_clear();
    float p = 1.0f - static_cast<float>(_trans.remaining) / static_cast<float>(_trans.total);
    CVector3 lo, hi;
    myview_get_display_size(&lo, &hi);
    float w = hi.x - lo.x, h = hi.y - lo.y;
    CVector3 c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    switch (_trans.kind) {
        case 1:
            _trans_blit(_trans.tex[1], c, w, h, 1 + 2 * p, 1 - p);
            _trans_blit(_trans.tex[2], c, w, h, 0.5f + 0.5f * p, p);
            break;
        case 2:
            _trans_blit(_trans.tex[1], c, w, h, 1, 1);
            _trans_blit(_trans.tex[2], c, w, h, 1, p);
            break;
        case 4:
            _trans_blit(_trans.tex[1], c, w, h, 1 - p / 2, 1 - p);
            _trans_blit(_trans.tex[2], c, w, h, 2 - p, p);
            break;
        default:
            break;
    }
    glColor4f(1, 1, 1, 1);
    gfx_set_orient(orient);
}

void game_trans_fbo0() {
    Game* game = game_this();
    if (game && _trans_up(*game)) fbo_bind(0);
}

void game_trans_fbo3() {
    Game* game = game_this();
    if (game && _trans_up(*game)) fbo_bind(_trans.fbo[3]);
}

static bool _trans_buffer_ready(int i) {
    Game* game = game_this();
    return i >= 1 && i <= 3 && game && _trans_up(*game);
}

unsigned game_trans_tex(int i) { return _trans_buffer_ready(i) ? _trans.tex[i] : 0; }
unsigned game_trans_fbo(int i) { return _trans_buffer_ready(i) ? _trans.fbo[i] : 0; }

// ---------------------------------------------------------------- view picking

// out = a * b for column-major 4 x 4 matrices.
static void _trans_mat_mul(const float a[16], const float b[16], float out[16]) {
    for (int col = 0; col < 4; col++) {
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    }
}

// Inverse by cofactors; false only for a determinant of exactly 0 (or not finite), as GLU answers: a
// world-sized view has a tiny determinant that Matrix4's own threshold would take for singular. The
// array read row-major is the transpose, and the inverse of the transpose is the transposed inverse.
static bool _trans_mat_invert(const float m[16], float out[16]) {
    float adj[16];
    float det = Matrix4(m).getAdjugate(adj);
    if (det == 0 || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; i++) out[i] = adj[i] / det;
    return true;
}

bool gluUnProject(float winx, float winy, float winz, const float model[16], const float proj[16],
                  const int viewport[4], float* objx, float* objy, float* objz) {
    float both[16], inverse[16];
    _trans_mat_mul(proj, model, both);
    if (!_trans_mat_invert(both, inverse)) return false;
    if (viewport[2] == 0 || viewport[3] == 0) return false;
    float in[4] = {(winx - static_cast<float>(viewport[0])) / static_cast<float>(viewport[2]) * 2 - 1,
                   (winy - static_cast<float>(viewport[1])) / static_cast<float>(viewport[3]) * 2 - 1,
                   winz * 2 - 1, 1};
    float out[4];
    for (int row = 0; row < 4; row++) {
        out[row] = 0;
        for (int k = 0; k < 4; k++) out[row] += inverse[k * 4 + row] * in[k];
    }
    if (out[3] == 0) return false;
    *objx = out[0] / out[3];
    *objy = out[1] / out[3];
    *objz = out[2] / out[3];
    return true;
}

CVector3 pmyview_get_coords(int x, int y) {
    float model[16], proj[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, model);
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, viewport);
    int vp[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    float wx = static_cast<float>(viewport[0] + x);
    float wy = static_cast<float>(viewport[1] + viewport[3] - y);
    CVector3 near_point = {0, 0, 0}, far_point = {0, 0, 0};
    if (!gluUnProject(wx, wy, 0, model, proj, vp, &near_point.x, &near_point.y, &near_point.z) ||
        !gluUnProject(wx, wy, 1, model, proj, vp, &far_point.x, &far_point.y, &far_point.z)) {
        return CVector3{0, 0, 0};
    }
    CVector3 along = Vector(near_point, far_point);
    if (along.x == 0 && along.y == 0 && along.z == 0) return near_point;
    CVector3 direction = Normalize(along);
    float t = intersectRayPlane(near_point, direction, CVector3{0, 0, 1}, CVector3{0, 0, 1});
    return CVector3{near_point.x + t * direction.x, near_point.y + t * direction.y, near_point.z + t * direction.z};
}

CVector3 omyview_get_coords(float x, float y) {
    float scale = driver_get_scale();
    return pmyview_get_coords(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

void myview_get_display_size(CVector3* lo, CVector3* hi) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    CVector3 a = pmyview_get_coords(0, 0);
    CVector3 b = pmyview_get_coords(viewport[2], viewport[3]);
    int orient = static_cast<int>(gfx_get_orient());
    if (orient == 180) {
        *lo = b;
        *hi = a;
    } else if (orient == 90) {
        *lo = CVector3{a.x, b.y, a.z};
        *hi = CVector3{b.x, a.y, b.z};
    } else if (orient == 270) {
        *lo = CVector3{b.x, a.y, a.z};
        *hi = CVector3{a.x, b.y, b.z};
    } else {
        *lo = a;
        *hi = b;
    }
}
