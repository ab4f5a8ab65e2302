// HUD drawing: rings, bands, box and labels in world units through the view's inverse matrix, then
// the status line, zoom icon, rank badge and percentage in screen units.
#include "orvane_ui_paint.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "colorblind.h"
#include "orvane_host.h"
#include "orvane_draw_paint.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

// Draws one frame of the HUD in two passes, with ui_paint as the entry. The first loads the view
// matrix and draws rings, bands, boxes and labels at world positions; the second starts at
// gfx_ortho and places text and images in screen units. The helpers rely on the matrix, blend mode
// and colour that ui_paint has set, so the order of its steps matters. On the way it also writes
// to the view state, zeroing selections, targets and hovers whose items are no longer live, and
// later steps index items on the strength of that.
static const unsigned UI_RING_COLOR = 0x00FFFF;
static const float UI_RING_GAP = 8, UI_RING_WIDTH = 16;
static const float UI_BADGE_Y = 7.333333f, UI_BADGE_W = 44, UI_BADGE_H = 29.333334f;

// Adds the shortfall to all three channels until the weighted lightness reaches 85, so a dark hue
// turns paler. Pure blue 0x0000FF starts at 17, becomes (68, 68, 255) at 80, then (73, 73, 255) at
// 85.
int _chat_color_brighten(int rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    auto lightness = [&]() { return static_cast<int>(0.21 * r + 0.71 * g + 0.07 * b); };
    int l = lightness();
    if (l > 84) return rgb;
    while (l < 85) {
        // At least 1, so the loop ends: the clamp at 255 still allows a lightness of 252.
        const int add = 85 - l;
        r = std::min(255, r + add);
        g = std::min(255, g + add);
        b = std::min(255, b + add);
        l = lightness();
    }
    return (r << 16) + (g << 8) + b;
}

static int _ui_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

UIRankBadge ui_rank_badge(const char* rank, size_t width) {
    // The three added zeros make digits 0 to 2 exist even for an empty rank: "a3" gives flag 10,
    // stars 3, wings 0. strnlen covers a field filled to its width without a terminator.
    const std::string digits = std::string(rank, strnlen(rank, width)) + "000";
    return UIRankBadge{_ui_hex_digit(digits[0]), _ui_hex_digit(digits[1]), _ui_hex_digit(digits[2])};
}

std::string ui_rank_label(const Item& user) {
    const std::string title = DRAW_FIELD(user.title_value), label = DRAW_FIELD(user.label_text);
    if (label.empty()) return title;
    // Both fields are bounded, so the text always fits.
    char text[sizeof(user.title_value) + 3 + sizeof(user.label_text) + 1];
    snprintf(text, sizeof(text), "%s - %s", title.c_str(), label.c_str());
    return text;
}

// A float count as an int without overflow: NaN as 0, beyond the int range at its ends.
static int _ui_trunc(float v) {
    if (!(v == v)) return 0;
    // The largest float below 2^31; anything above it would overflow the cast.
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

static void _ui_ring(const OrvaneUI& ui, int texture, const Item& item) {
    const float r = item.fleet_r + UI_RING_GAP;
    draw_circle(texture, UI_RING_COLOR, item.position_x, item.position_y, r, _ui_trunc(ui.scale * ui.zoom * r),
                UI_RING_WIDTH);
}

static void _ui_label(Orvane& world, const OrvaneUI& ui, const Item& item) {
    const int font = font_load(ORVANE_FONT_PLAY, DRAW_LABEL_SIZE);
    const Item& owner = item_at(world, item.owner_n);
    // A planet held by a neutral owner shows its own title, any other the title of its owner.
    const std::string name = owner.user_neutral ? DRAW_FIELD(item.title_value) : DRAW_FIELD(owner.title_value);
    char production[16];
    snprintf(production, sizeof(production), "+%d", _ui_trunc(item.ships_production));
    const float r = item.fleet_r;
    const Vector3 on_screen = ui.inverse * Vector3{item.position_x, item.position_y, 0};
    // An item in the left half of the screen gets its label on the right, and the other way round,
    // so the text runs towards the middle.
    const bool right = on_screen.x <= static_cast<float>(gfx_screen_w()) / 2;
    // Offsets from the item's centre, leaving 12 units beyond its radius. With r 20 and a text 50
    // wide, the right side starts at 32; the left side starts at -82 and ends at -32.
    auto x_of = [&](const char* text) { return right ? r + 12 : -(12 + r + font_get_width(font, text)); };
    glPushMatrix();
    glTranslatef(item.position_x, item.position_y, 0);
    // Comes after the translation, so the label turns about the item's centre and not about the
    // world origin.
    glRotatef(ui.rotation, 0, 0, 1);
    font_draw(font, name.c_str(), x_of(name.c_str()), -font_get_height(font, name.c_str(), 0), 0, -1);
    font_draw(font, production, x_of(production), 0, 0, -1);
    glPopMatrix();
}

void ui_paint_status(Orvane& world) {
    const std::string status = DRAW_FIELD(world.status);
    const int font = font_load("font-outline", 20);
    const int sw = gfx_screen_w();
    const int width = _ui_trunc(font_get_width(font, status.c_str()));
    const int height = _ui_trunc(font_get_height(font, status.c_str(), static_cast<float>(width)));
    font_draw(font, status.c_str(), static_cast<float>((sw - width) / 2), static_cast<float>((22 - height) / 2),
              static_cast<float>(width), 0);
}

static void _ui_paint_badge(Orvane& world, int n) {
    const int k = item_at(world, n).owner_n;
    // Index 0 and anything outside the item array mean there is no user to show.
    if (k <= 0 || k >= ORVANE_ITEMS) return;
    const Item& user = world.items[k];
    if (strnlen(user.user_rank, sizeof(user.user_rank)) == 0) return;
    const UIRankBadge badge = ui_rank_badge(user.user_rank, sizeof(user.user_rank));
    char name[16];
    // Drawing order, which differs from the field order in UIRankBadge: all three images share one
    // rectangle, so the stars land on top. Keep it in step with kinds.
    const int layers[3] = {badge.flag, badge.wings, badge.stars};
    const char* kinds[3] = {"flag%d", "wings%d", "stars%d"};
    for (int i = 0; i < 3; i++) {
        snprintf(name, sizeof(name), kinds[i], layers[i]);
        gfx_img_blit(gfx_img_load(name), 0, UI_BADGE_Y, UI_BADGE_W, UI_BADGE_H);
    }
    if (!UI_SHOW_RANK_LABEL) return;
    const std::string text = ui_rank_label(user);
    const int font = font_load("font-outline", 20);
    // The colour-blind mapping goes first, so the brightening applies to the colour that is really
    // shown.
    draw_color(static_cast<unsigned>(_chat_color_brighten(colorblind_map(static_cast<int>(user.render_color)))), 255);
    font_draw(font, text.c_str(), 49, (44 - font_get_height(font, text.c_str(), 0)) * 0.5f, 0, -1);
    glColor4f(1, 1, 1, 1);
}

static void _ui_paint_percent(Orvane& world, OrvaneUI& ui) {
    const GfxRect rect = ui_slider_rect(world, ui);
    const int font = font_load("font-outline", 20);
    char text[16];
    snprintf(text, sizeof(text), "%d%%", ui.percent);
    const int tw = _ui_trunc(font_get_width(font, text)), th = _ui_trunc(font_get_height(font, text, 0));
    // Only "100%" has three digits; it moves 5 units right when ui_lefty is set and 5 left
    // otherwise.
    const float nudge = ui.percent == 100 ? (ui.settings.ui_lefty > 0 ? 5.0f : -5.0f) : 0.0f;
    const float x = rect.x + (rect.w - tw) * 0.5f + nudge;
    const float y = static_cast<float>((44 - th) / 2) + rect.y + rect.h + 22;
    font_draw(font, text, x, y, 0, -1);
    if (ui.settings.ui_slider <= 0) return;
    // Maps 100 to 5 percent onto the line, which starts at y 66. With rect.h 212, 100 puts the dot
    // at 66, 50 at 166 and 5 at 256, where its 22 units end level with the line at 278.
    const float dot_y = (rect.h - 22) * (100 - ui.percent) / 95 + 44 + 22;
    gfx_img_box(gfx_img_load("slider-line"), _ui_trunc(rect.x + 11), 66, 22, _ui_trunc(rect.h), 7);
    gfx_img_blit(gfx_img_load("slider-dot"), rect.x + 11, dot_y, 22, 22);
}

void ui_paint(Orvane& world, OrvaneUI& ui, int n) {
    if (!ui.initialised) ui_init(world, ui, 0);
    const int texture = static_cast<int>(gfx_img_get_tex(gfx_img_load("line")));
    // OpenGL reads the matrix column by column, hence the transpose.
    glLoadMatrixf(ui.inverse.getTranspose());
    glBlendFunc(GL_ONE, GL_ONE);

    const int high = world.high_water;
    // Runs over the whole array and not just up to high_water, so that stale selections above the
    // mark are cleared too.
    for (int i = 0; i < ORVANE_ITEMS; i++) {
        if (ui.sel[i] == 0) continue;
        if (i == 0 || i >= high || !item_live(world, i)) {
            ui.sel[i] = 0;
            continue;
        }
        const Item& item = world.items[i];
        _ui_ring(ui, texture, item);
        const int c = ui.sel[i];
        // The selection value is the number of the pointer record that made it; one out of range
        // keeps its ring but has no target to connect to.
        if (c < 0 || c >= UI_CONTROLS) continue;
        const int to = ui.controls[c].to;
        // Dead targets are cleared only in the next loop, so this one has to test for itself.
        if (item_live(world, to))
            draw_connect(texture, UI_RING_COLOR, const_cast<Item*>(&item), &world.items[to], UI_RING_WIDTH, UI_RING_GAP);
    }

    for (int c = 1; c < UI_CONTROLS; c++) {
        OrvaneUIControl& K = ui.controls[c];
        if (K.owner == 0) continue;
        if (K.to && !item_live(world, K.to)) K.to = 0;
        if (K.hover && !item_live(world, K.hover)) K.hover = 0;
        // Selected items already have their ring, and under additive blending a second one would
        // brighten it. The hover test below also skips the target for this reason.
        if (K.to && !ui.sel[K.to]) _ui_ring(ui, texture, world.items[K.to]);
        if (K.hover && K.hover != K.to && !ui.sel[K.hover]) _ui_ring(ui, texture, world.items[K.hover]);
        if (K.box_state == 1)
            draw_box(texture, UI_RING_COLOR, K.box_x0, K.box_y0, K.box_x1 - K.box_x0, K.box_y1 - K.box_y0, UI_RING_WIDTH);
    }

    // Text needs premultiplied alpha instead of the additive mode, so labels wait until all rings
    // and boxes are drawn. This mode stays on for the screen pass.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_color(UI_RING_COLOR, 255);
    for (int c = 1; c < UI_CONTROLS; c++) {
        const OrvaneUIControl& K = ui.controls[c];
        if (K.owner == 0) continue;
        // One label for each pointer, the hovered item before the target. Both were checked for
        // liveness in the loop above.
        const int t = K.hover ? K.hover : K.to;
        if (t) _ui_label(world, ui, world.items[t]);
    }

    glColor4f(1, 1, 1, 1);
    gfx_ortho();
    const bool paused = orvane_host_paused();
    const bool show_percent = ui.map_mode != 1 && !paused;
    if (show_percent) ui_paint_status(world);
    if (ui.map_mode == -1 && !paused) {
        // All four channels drop to a third, because with premultiplied blending the colour must
        // fade along with the alpha.
        glColor4f(1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f / 3);
        gfx_img_blit(gfx_img_load("icon-zoom"), 0, 0, UI_ICON_SIZE, UI_ICON_SIZE);
        glColor4f(1, 1, 1, 1);
    }
    // Hides the badge and the percentage only; the status line and zoom icon are already drawn.
    if (orvane_host_x_hide() == 1) return;
    if (!paused && n > 0) _ui_paint_badge(world, n);
    if (show_percent) _ui_paint_percent(world, ui);
}
