// The world frame in its layer order, the "you" markers, and the GL error watch of fixed places.
#include "orvane_paint.h"

#include <epoxy/gl.h>

#include "orvane_bkgr.h"
#include "orvane_draw_paint.h"
#include "orvane_parts.h"
#include "orvane_pixart.h"
#include "orvane_planet_paint.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

void _paint_gl_watch(int* last, const char* file, int line, const char* func) {
    int error = static_cast<int>(glGetError());
    if (error == *last) return;
    *last = error;
    _ryn_iprintf(file, line, func, 0, "glGetError() -> %d\n", error);
}

bool you_color(float t, unsigned char rgba[4]) {
    if (!(t < 3.0f)) return false;
    float strength = (3 - t) * 127.5f;
    rgba[0] = 0;
    rgba[3] = 255;
    if (strength > 255) {
        rgba[1] = 254;
        rgba[2] = 84;
        return true;
    }
    int a = static_cast<int>(strength);
    rgba[1] = static_cast<unsigned char>(a * 255 / 256);
    rgba[2] = static_cast<unsigned char>(a * 85 / 256);
    return true;
}

void you_paint(Orvane& world) {
    glBlendFunc(GL_ONE, GL_ONE);
    unsigned char c[4];
    if (you_color(world.time2, c)) {
        glColor4ub(c[0], c[1], c[2], c[3]);
        const float turn = -(static_cast<float>(driver_timer_get_ticks()) * 60 / 1000) * 4;
        int img = -1;
        const int high = world.high_water < ORVANE_ITEMS ? world.high_water : ORVANE_ITEMS;
        for (int n = 1; n < high; n++) {
            const Item& planet = world.items[n];
            if (planet.in_use != 1 || !planet.has_planet || !item_at(world, planet.owner_n).has_player) continue;
            if (img < 0) img = gfx_img_load("you");
            const float r = planet.fleet_r;
            glPushMatrix();
            glTranslatef(planet.position_x, planet.position_y, 0);
            glRotatef(turn, 0, 0, 1);
            gfx_img_blit(img, -2 * r, -2 * r, 4 * r, 4 * r);
            glPopMatrix();
        }
    }
    glColor4ub(255, 255, 255, 255);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void sys_paint(Orvane& world, OrvaneUI& ui, int viewer, int background) {
    if (ui.initialised == 0) ui_init(world, ui, 0);
    PAINT_GL_WATCH();
    if (background) bkgr_paint(world);
    PAINT_GL_WATCH();
    glLoadMatrixf(ui.inverse.getTranspose());
    PAINT_GL_WATCH();
    // Over the backdrop colours are premultiplied, so a fragment without alpha adds nothing (8-bit
    // rounding aside) under the world's blend modes: dropping it before blending keeps the picture and
    // spares a software rasteriser the blend of the transparent corners of glows, sprites and glyphs.
    glAlphaFunc(GL_GREATER, 0);
    glEnable(GL_ALPHA_TEST);
    draw_paint_pre();
    draw_paint(world, viewer, ui.rotation, -1);
    PAINT_GL_WATCH();
    planets_paint(world, 1 / (ui.scale * ui.zoom));
    PAINT_GL_WATCH();
    parts_paint(world);
    PAINT_GL_WATCH();
    draw_paint(world, viewer, ui.rotation, 0);
    draw_paint_post();
    PAINT_GL_WATCH();
    you_paint(world);
    glDisable(GL_ALPHA_TEST);
    PAINT_GL_WATCH();
    gfx_ortho();
    PAINT_GL_WATCH();
}
