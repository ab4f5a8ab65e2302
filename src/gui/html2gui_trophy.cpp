// The trophy element. Its clocks advance by a sixtieth per paint whatever the frame rate; its random
// numbers come from the world's 0..32767 source, so the phases start below 100 and keep moving.
#include "html2gui_trophy.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane.h"
#include "orvane_draw_paint.h"
#include "ryn_gfx.h"

namespace {

const float STEP = 1.0f / 60.0f;

// Into an empty rectangle nothing is drawn (the blitter would take the picture's own size).
void _blit(const char* name, float x, float y, float w, float h) {
    if (w > 0 && h > 0) gfx_img_blit(gfx_img_load(name), x, y, w, h);
}

}  // namespace

void trophy_layer_names(const std::string& name, char images[3][TROPHY_NAME_SIZE]) {
    const std::string clean = html2gui_asset_name(name).substr(0, TROPHY_NAME_SIZE - 2);
    for (int k = 0; k < 3; k++) snprintf(images[k], TROPHY_NAME_SIZE, "%s%d", clean.c_str(), k + 1);
}

Widget* mk_trophy(var& node) {
    var parts = str_split(html2gui_attr(node, "value") + ":#ffffff:#ffffff:#ffffff", ":");
    TrophyWidget* w = new TrophyWidget();
    trophy_layer_names(parts[0].__str__(), w->images);
    for (int k = 0; k < 3; k++) w->colors[k] = html2gui_color(parts[k + 1].__str__());
    for (TrophyStar& star : w->stars) star = TrophyStar{0, 0, 1, 0};
    for (float& phase : w->phases) phase = float(orvane_rand()) / float(ORVANE_RAND_MAX) * 100.0f;
    return w;
}

int _html2gui_trophy(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    out = mk_trophy(nodes[i]);
    _html2gui_style(data, out, nodes[i]);
    return i + 1;
}

TrophyWidget::~TrophyWidget() = default;

void TrophyWidget::paint() {
    phases[0] += STEP;
    phases[1] += STEP;
    const float p1 = phases[0], p2 = phases[1];
    // The blend and colour mask are given back as found.
    GLint blend[4] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);

    const int glow = int(std::sin(p1 * 2.5f) * 16 + 170);
    draw_color(0xFFFFFF, glow);
    float m = std::trunc(cw * 0.25f);
    _blit("trophy-shineglow", -m, -m, cw + 2 * m, ch + 2 * m);

    m = std::trunc(cw * 0.125f);
    glPushMatrix();
    glTranslatef(cw / 2, ch / 2, 0);
    glRotatef(p1 * 5, 0, 0, 1);
    glTranslatef(-cw / 2, -ch / 2, 0);
    _blit("trophy-shineburst", -m, -m, cw + 2 * m, ch + 2 * m);
    glPopMatrix();

    // Destination alpha marks where the trophy is, so the shine line shows on it and not around it.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glBlendFunc(GL_ONE, GL_ZERO);
    _blit("blank", 0, 0, cw, ch);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    draw_color(unsigned(colors[0]), 255);
    _blit(images[0], 0, 0, cw, ch);
    draw_color(unsigned(colors[1]), 255);
    _blit(images[1], 0, 0, cw, ch);

    // A trophy less than a unit high has no line to sweep (the travel would be 0 heights).
    const double height = std::trunc(double(ch));
    if (colors[2] > 0 && height >= 1) {
        gfx_clip(0, 0, cw, ch);
        draw_color(0xFFFFFF, 255);
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        const double travel = std::trunc(double(p2) * ch * 8);
        const float y = float(std::trunc(std::fmod(travel, height * 48) - ch));
        _blit("trophy-shineline", 0, y, cw, ch);
        gfx_unclip();
    }

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_color(unsigned(colors[2]), 255);
    _blit(images[2], 0, 0, cw, ch);
    draw_color(0xFFFFFF, int(32 + std::sin(p1 * 3.5f) * 32));
    _blit(images[2], 0, 0, cw, ch);
    draw_color(0xFFFFFF, 255);

    if (colors[2] > 0) {
        // Stars are born again at a random distance below half the width; a trophy narrower than
        // 2 units has no such distance, so its stars stay out.
        const double half = std::trunc(double(cw) * 0.5);
        const int reach = half >= 1 && half < 1e9 ? int(half) : 0;
        for (TrophyStar& star : stars) {
            if (star.t < 1) {
                const float r = std::sin(star.t * float(M_PI)) * cw * 0.1f * star.s + 0.1f;
                _blit("trophy-shinestar", star.x - r, star.y - r, 2 * r, 2 * r);
            }
            star.t += STEP;
            if (star.t > 1 && reach > 0 && orvane_rand() % 30 == 0) {
                star.t = 0;
                const float a = float(orvane_rand() % 360) * float(M_PI) / 180.0f;
                const int d = orvane_rand() % reach;
                star.x = cw / 2 + std::cos(a) * float(d);
                star.y = ch / 2 + std::sin(a) * float(d);
                star.s = float(orvane_rand() % 75 + 50) / 100.0f;
            }
        }
    }
    glBlendFuncSeparate(GLenum(blend[0]), GLenum(blend[1]), GLenum(blend[2]), GLenum(blend[3]));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glColor4f(1, 1, 1, 1);
}
