// Background picture and star field. The stars live in one static table that is initialised when the
// screen size or the star mode changes, moved once per frame by its mode, and drawn in one call.
#include "orvane_bkgr.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane_draw_paint.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

// Each frame the picture is drawn first, turning slowly, and the stars go over it when the star
// mode is non-zero. _bkgr_stars_step derives the star count and radius R from the screen size,
// takes the time step, refills the table if its key changed and moves the stars. _bkgr_stars_draw
// then has _bkgr_stars_build project the table into the arrays GL reads, using the same count and
// R. Table, key and last tick are static, so all worlds painted share one field.
static BkgrStar _bkgr_star[BKGR_STARS];
static int _bkgr_key = 0;
static int _bkgr_last_ticks = 0;
static float _bkgr_vertex[BKGR_STARS * BKGR_STAR_VERTICES * 3];
static float _bkgr_coord[BKGR_STARS * BKGR_STAR_VERTICES * 2];
static unsigned char _bkgr_colour[BKGR_STARS * BKGR_STAR_VERTICES * 4];

BkgrStar* _bkgr_stars() { return _bkgr_star; }
const float* _bkgr_star_vertices() { return _bkgr_vertex; }
const unsigned char* _bkgr_star_colours() { return _bkgr_colour; }

// Key 0 matches no real screen size and mode, so the next step fills the table again.
void _bkgr_stars_reset() {
    memset(_bkgr_star, 0, sizeof _bkgr_star);
    _bkgr_key = 0;
    _bkgr_last_ticks = 0;
}

// Timer milliseconds as sixtieths of a second.
static float _bkgr_t() { return static_cast<float>(driver_timer_get_ticks()) * 60.0f / 1000.0f; }

std::string _bkgr_background_name(const Orvane& world) {
    std::string src = DRAW_FIELD(world.bkgr_src);
    if (!src.empty()) return src;
    // The second modulo keeps negative times in range: -3 gives 2, hence "background02". Time 0 is
    // kept apart as 5.
    int k = world.start_time != 0 ? (world.start_time % 4 + 4) % 4 + 1 : 5;
    char name[32];
    snprintf(name, sizeof name, "background%02d", k);
    return name;
}

void _bkgr_paint_background(Orvane& world) {
    int w = 0, h = 0;
    gfx_get_size(&w, &h);
    float m = static_cast<float>(w < h ? w : h);
    glPushMatrix();
    glTranslatef(w / 2 + world.bkgr_dx * m, h / 2 + world.bkgr_dy * m, 0);
    // A quarter of a degree per second, so a full turn takes 24 minutes.
    glRotatef(_bkgr_t() / 240, 0, 0, 1);
    // Half the screen diagonal: at zoom 1 and without an offset, a square of this half side covers
    // the corners at every angle.
    float s = static_cast<float>(0.5 * std::sqrt(double(w) * w + double(h) * h)) * world.bkgr_zoom;
    gfx_img_blit(gfx_img_load(_bkgr_background_name(world).c_str()), -s, -s, 2 * s, 2 * s);
    glPopMatrix();
}

void bkgr_paint(Orvane& world) {
    _bkgr_paint_background(world);
    if (world.bkgr_stars) _bkgr_paint_stars(world);
}

// ---------------------------------------------------------------- the field

void _bkgr_star_field(int sw, int sh, int* count, int* R) {
    // Widened before multiplying so that large sizes don't overflow; negative sizes count as 0.
    // 800 x 600 gives 480000 / 3600 = 133 stars and R = 565, while 1920 x 1080 gives 576, cut to
    // 256.
    long long area = static_cast<long long>(sw > 0 ? sw : 0) * (sh > 0 ? sh : 0);
    long long n = area / 3600;
    int longer = sw > sh ? sw : sh;
    int radius = longer > 0 ? static_cast<int>(longer * 0.5 * std::sqrt(2.0)) : 0;
    // Positions are drawn modulo 2R: no field without a radius.
    if (radius < 1) n = 0;
    *count = n > BKGR_STARS ? BKGR_STARS : static_cast<int>(n);
    *R = radius;
}

float _bkgr_star_dt(int ticks) {
    float dt = static_cast<float>(ticks - _bkgr_last_ticks) / 1000.0f;
    // Stored before the clamp, so time lost in a long pause is dropped rather than caught up over
    // later frames.
    _bkgr_last_ticks = ticks;
    return dt < 0 ? 0 : dt > 1 ? 1 : dt;
}

// R must be at least 1 when count is not 0, or the modulo divides by zero; _bkgr_star_field
// ensures this. Setting brightness to 1 also clears what the twinkling of mode 3 left behind.
static void _bkgr_stars_init(int count, int R) {
    for (int i = 0; i < count; i++) {
        BkgrStar& s = _bkgr_star[i];
        s.x = static_cast<float>(orvane_rand() % (2 * R) - R);
        s.y = static_cast<float>(orvane_rand() % (2 * R) - R);
        s.z = static_cast<float>(orvane_rand() % (2 * R));
        s.size = 1 + static_cast<float>(orvane_rand()) / ORVANE_RAND_MAX;
        s.brightness = 1;
    }
}

void _bkgr_stars_init_1(int count, int R) { _bkgr_stars_init(count, R); }
void _bkgr_stars_init_2(int count, int R) { _bkgr_stars_init(count, R); }
void _bkgr_stars_init_3(int count, int R) { _bkgr_stars_init(count, R); }

void _bkgr_stars_loop_1(int count, int R, float dt) {
    for (int i = 0; i < count; i++) {
        BkgrStar& s = _bkgr_star[i];
        // Depth stays fixed, so after projection near stars drift faster than far ones: 3 R / z
        // per second.
        s.x -= 3 * dt;
        if (s.x < -R) s.x += 2 * R;
    }
}

void _bkgr_stars_loop_2(int count, int R, float dt) {
    const float r = static_cast<float>(R);
    for (int i = 0; i < count; i++) {
        BkgrStar& s = _bkgr_star[i];
        s.z -= 60 * dt;
        // One addition is enough for a field from _bkgr_star_field: any star needs an area of
        // 3600, so the longer side is at least 60 and 2R at least 84, while dt <= 1 limits the
        // step to 60.
        if (s.z <= 0) s.z += 2 * r;
        // A star still at the eye counts as gone when it lies off the axis, as the projection says.
        bool gone;
        if (s.z > 0) {
            float X = s.x * r / s.z, Y = s.y * r / s.z;
            gone = X * X + Y * Y > r * r;
        } else {
            gone = s.x != 0 || s.y != 0;
        }
        if (gone) {
            s.x = static_cast<float>(orvane_rand() % (2 * R) - R);
            s.y = static_cast<float>(orvane_rand() % (2 * R) - R);
            // At the far end _bkgr_stars_build gives alpha 0, so a replaced star fades in instead
            // of popping up.
            s.z = 2 * r;
        }
    }
}

void _bkgr_stars_loop_3(Orvane& world, int count, int R, float dt) {
    (void)R;
    (void)dt;
    for (int i = 0; i < count; i++) {
        // Speeds run from 2 to 5.875 in 32 steps, and i also shifts the phase, so neighbours don't
        // pulse together. Brightness comes straight from world.time, so no error builds up between
        // frames.
        double speed = (i & 31) * 0.125 + 2;
        _bkgr_star[i].brightness = static_cast<float>((std::sin(speed * (0.5 * world.time) + i) + 1) * 0.5);
    }
}

int _bkgr_stars_step(Orvane& world, int sw, int sh, int ticks, int* R_out) {
    int count = 0, R = 0;
    _bkgr_star_field(sw, sh, &count, &R);
    // Taken on every step, even when the table is refilled, because the call also records the tick
    // for the next frame.
    float dt = _bkgr_star_dt(ticks);
    const int mode = world.bkgr_stars;
    // The mode fits in the low two bits, the height sits above it and the width starts at bit 16,
    // so sizes don't collide while the height is below 16384. Unsigned arithmetic keeps a large
    // width from overflowing a signed shift.
    int key = static_cast<int>((static_cast<unsigned>(sw) << 16) + static_cast<unsigned>(sh) * 4u + static_cast<unsigned>(mode));
    if (key != _bkgr_key) {
        _bkgr_key = key;
        if (mode == 1) _bkgr_stars_init_1(count, R);
        else if (mode == 2) _bkgr_stars_init_2(count, R);
        else if (mode == 3) _bkgr_stars_init_3(count, R);
    }
    if (mode == 1) _bkgr_stars_loop_1(count, R, dt);
    else if (mode == 2) _bkgr_stars_loop_2(count, R, dt);
    else if (mode == 3) _bkgr_stars_loop_3(world, count, R, dt);
    if (R_out) *R_out = R;
    return count;
}

int _bkgr_stars_build(int count, int R) {
    const float r = static_cast<float>(R);
    int quads = 0;
    for (int i = 0; i < count && i < BKGR_STARS; i++) {
        const BkgrStar& s = _bkgr_star[i];
        // At or behind the eye the projection divides by zero or mirrors the star.
        if (!(s.z > 0)) continue;
        // q runs from 0 at depth 2R to nearly 4 at the eye. Alpha is full from q = 0.25, that is
        // after the first R / 8 of the way, and the quad's side grows from size to almost 5 times
        // size.
        float q = 2 * (2 * r - s.z) / r;
        float A = std::floor(255 * q * 4);
        A = A < 0 ? 0 : A > 255 ? 255 : A;
        float alpha = std::floor(A * s.brightness);
        alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
        float h = (q + 1) * s.size / 2;
        float X = s.x * r / s.z, Y = s.y * r / s.z;
        // Two triangles sharing a diagonal; the corner order must match coord below, or the star
        // image is torn.
        const float corner[6][2] = {{X - h, Y - h}, {X + h, Y - h}, {X - h, Y + h},
                                    {X + h, Y - h}, {X - h, Y + h}, {X + h, Y + h}};
        static const float coord[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 6; k++) {
            // Indexed by quads, not i, so skipped stars leave no gaps and one draw call covers the
            // first 6 * quads vertices.
            int at = quads * 6 + k;
            _bkgr_vertex[3 * at] = corner[k][0];
            _bkgr_vertex[3 * at + 1] = corner[k][1];
            _bkgr_vertex[3 * at + 2] = 1.0f;
            _bkgr_coord[2 * at] = coord[k][0];
            _bkgr_coord[2 * at + 1] = coord[k][1];
            unsigned char* c = _bkgr_colour + 4 * at;
            c[0] = c[1] = c[2] = 255;
            c[3] = static_cast<unsigned char>(alpha);
        }
        quads++;
    }
    return quads;
}

void _bkgr_stars_draw(Orvane& world, int count, int R, int mode) {
    (void)mode;
    const int quads = _bkgr_stars_build(count, R);
    const int sw = gfx_screen_w(), sh = gfx_screen_h();
    const float m = static_cast<float>(sw < sh ? sw : sh);
    glPushMatrix();
    // Half the picture's offset factor, so the stars shift less than the background when the view
    // moves.
    glTranslatef(sw / 2 + m * world.bkgr_dx * 0.5f, sh / 2 + m * world.bkgr_dy * 0.5f, 0);
    glScalef(world.bkgr_zoom, world.bkgr_zoom, 1);
    glRotatef(_bkgr_t() / 220, 0, 0, 1);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Additive blending: overlapping stars brighten each other and the picture beneath.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, gfx_img_get_tex(gfx_img_load("star")));
    // GL keeps only the addresses and reads the data in glDrawArrays, so the arrays must be filled
    // before that call and stay alive until then.
    glVertexPointer(3, GL_FLOAT, 0, _bkgr_vertex);
    glTexCoordPointer(2, GL_FLOAT, 0, _bkgr_coord);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, _bkgr_colour);
    if (quads > 0) glDrawArrays(GL_TRIANGLES, 0, 6 * quads);
    // Left on, it would make later array draws take their colours from the star table.
    glDisableClientState(GL_COLOR_ARRAY);
    glPopMatrix();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void _bkgr_paint_stars(Orvane& world) {
    int R = 0;
    int count = _bkgr_stars_step(world, gfx_screen_w(), gfx_screen_h(), driver_timer_get_ticks(), &R);
    _bkgr_stars_draw(world, count, R, world.bkgr_stars);
}
