// Style sheets and the default theme: the per-frame fade of the computed style toward the record
// of the current state, the box model, the event sounds and the drawing around a widget's content.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <epoxy/gl.h>

#include "ryn_gui.h"
#include "ryn_mixer.h"

namespace {

// How each of the 35 words of a record moves toward its target.
enum StepKind { STEP_SIZE, STEP_COPY, STEP_1, STEP_36, STEP_COLOR };

// Indexed by word position, so the order must follow the fields of `StyleRecord` exactly; a field
// added there needs its entry at the same place here. The two size entries only hold their places,
// as `loop` steps the sizes apart.
const StepKind _style_steps[35] = {
    STEP_SIZE,  STEP_SIZE,                                 // w, h
    STEP_COPY,  STEP_COPY, STEP_COPY,                      // clip, align, valign
    STEP_COLOR, STEP_36,                                   // color, alpha
    STEP_1,     STEP_1,    STEP_1,    STEP_1,              // border
    STEP_COLOR,                                            // border_color
    STEP_1,     STEP_1,    STEP_1,    STEP_1,              // padding
    STEP_1,     STEP_1,    STEP_1,    STEP_1,              // margin
    STEP_COPY,  STEP_COLOR, STEP_36,  STEP_1,  STEP_1,     // bg_image, bg_color, bg_alpha, bg_slice, bg_tile
    STEP_COPY,  STEP_COLOR, STEP_36,  STEP_1,  STEP_1,     // over_image, over_color, over_alpha, over_slice, over_tile
    STEP_COPY,  STEP_COPY, STEP_COPY, STEP_COPY, STEP_COPY  // the five sounds
};

int32_t& _style_word(StyleRecord& r, int i) {
    // Relies on the record being 35 words without padding, as the header asserts. Words 0 and 1
    // are floats and go through `_style_size` instead.
    return *reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(&r) + 4 * i);
}

float& _style_size(StyleRecord& r, int i) { return i == 0 ? r.w : r.h; }

int _style_int_step(int32_t cur, int32_t target, int step) {
    // The difference is taken in 64 bits, as two distant ints could overflow. A gap smaller than
    // the step lands on the target, so it is not overshot: from 200 to 255 by 36 gives 236, then
    // 255.
    int64_t d = int64_t(target) - cur;
    if (std::llabs(d) < step) return target;
    return d > 0 ? cur + step : cur - step;
}

float _style_size_step(float cur, float target) {
    // Sizes move in whole units, up to 1000 a frame, so a shorter change takes effect at once.
    // From 0 to 2500 the frames give 1000, 2000 and 2500; a target of 10.5 gives 10.
    int c = gui_trunc(cur), t = gui_trunc(target);
    int64_t d = int64_t(t) - c;
    if (std::llabs(d) < 1000) return float(t);
    return float(d > 0 ? int64_t(c) + 1000 : int64_t(c) - 1000);
}

int _style_or(int32_t v, int fallback) { return style_is_set(v) ? v : fallback; }

}  // namespace

StyleRecord style_record_unset() {
    StyleRecord r;
    // The two float fields have their own marker; an integer marker written into them would not
    // compare as unset.
    r.w = STYLE_UNSET_F;
    r.h = STYLE_UNSET_F;
    for (int i = 2; i < 35; i++) _style_word(r, i) = STYLE_UNSET;
    return r;
}

StyleSheet::StyleSheet() : hovered(0), focused(0), hovered_focused(0), selected(0), state(0) {
    StyleRecord unset = style_record_unset();
    for (StyleRecord& r : records) r = unset;
}

int StyleSheet::c_prep(int cur, int target, int step) {
    int out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // Channels are stepped apart so that none carries into its neighbour. From 0x000000 to
        // 0xFF0000 by 36, red reaches 252 after seven steps and 255 on the eighth. Bits above the
        // low 24 are dropped.
        int c = (cur >> shift) & 255, t = (target >> shift) & 255;
        int d = t - c;
        int v = std::abs(d) < step ? t : (d > 0 ? c + step : c - step);
        out |= v << shift;
    }
    return out;
}

void StyleSheet::loop() {
    StyleRecord& out = records[STYLE_COMPUTED];
    // Other states fall back to the base record. State 1 would otherwise pick index 2, the
    // computed record being written, and a larger one could leave the array.
    const bool stateful = state == 0 || state == 2 || state == 3 || state == 4;
    StyleRecord& now = records[stateful ? state + 1 : STYLE_BASE];
    StyleRecord& sel = records[STYLE_SELECTED];
    StyleRecord& base = records[STYLE_BASE];

    for (int i = 0; i < 2; i++) {
        float target = STYLE_UNSET_F;
        // Each field is looked up by itself: the selected record first if the flag is on, then
        // that of the state, then the base. A record can therefore override one field and leave
        // the rest to the others.
        if (selected && style_is_set(_style_size(sel, i))) target = _style_size(sel, i);
        else if (style_is_set(_style_size(now, i))) target = _style_size(now, i);
        else target = _style_size(base, i);
        // With no record giving a value, the computed field keeps the one it has; it does not go
        // back to unset.
        if (!style_is_set(target)) continue;
        float& c = _style_size(out, i);
        c = style_is_set(c) ? _style_size_step(c, target) : target;
    }
    for (int i = 2; i < 35; i++) {
        int32_t target;
        if (selected && style_is_set(_style_word(sel, i))) target = _style_word(sel, i);
        else if (style_is_set(_style_word(now, i))) target = _style_word(now, i);
        else target = _style_word(base, i);
        if (!style_is_set(target)) continue;
        int32_t& c = _style_word(out, i);
        // The first value is taken whole, since stepping from the unset marker would fade through
        // meaningless numbers.
        if (!style_is_set(c)) {
            c = target;
            continue;
        }
        switch (_style_steps[i]) {
        case STEP_COPY: c = target; break;
        case STEP_1: c = _style_int_step(c, target, 1); break;
        case STEP_36: c = _style_int_step(c, target, 36); break;
        case STEP_COLOR: c = c_prep(c, target, 36); break;
        case STEP_SIZE: break;
        }
    }
}

// ---- Theme ----

GuiExtras _gui_extras(const StyleRecord& s) {
    int side[4];
    // Unset entries must count as 0 before the sum, or their large negative marker would end up in
    // the layout. A border of 1, padding of 4 and margin of 2 give 7 for that side.
    for (int i = 0; i < 4; i++) side[i] = _style_or(s.border[i], 0) + _style_or(s.padding[i], 0) + _style_or(s.margin[i], 0);
    return GuiExtras{side[0], side[1], side[2], side[3]};
}

namespace {

void _theme_box(Widget* w) {
    // Derives the outer size from the content size, so `cw` and `ch` must be final. With 7 on the
    // left and right and a content width of 100, `cx` is 7 and `w` is 114.
    GuiExtras e = _gui_extras(w->style.computed());
    w->cx = float(e.left);
    w->cy = float(e.top);
    w->w = float(e.left) + w->cw + float(e.right);
    w->h = float(e.top) + w->ch + float(e.bottom);
}

}  // namespace

void Theme::resize(Widget* w) {
    // The widget sets its content size first; the box is then built around it.
    w->resize();
    _theme_box(w);
}

void Theme::resize(Widget* w, int W, int H) {
    GuiExtras e = _gui_extras(w->style.computed());
    // W and H are outer sizes, so the extras come off before the widget sees them: 120 with 7 on
    // each side leaves 106. The box is then built from the size the widget really took, which may
    // differ from the one offered.
    w->resize(int(int64_t(W) - (e.left + e.right)), int(int64_t(H) - (e.top + e.bottom)));
    _theme_box(w);
}

// The sound of an event type, unset when the type has none.
static int32_t _theme_sound(const StyleRecord& s, int type) {
    switch (type) {
    case 28: return s.snd_click;
    case 8: return s.snd_press;
    case 10: return s.snd_release;
    case 26: return s.snd_hover;
    case 24: return s.snd_focus;
    default: return STYLE_UNSET;
    }
}

var Theme::event(Widget* w, Event* e) {
    // Works on a copy, so the caller's event keeps its coordinates and can be passed to other
    // widgets. The handler sees the point relative to its content.
    Event copy = *e;
    copy.x -= w->cx;
    copy.y -= w->cy;
    // The sound plays before the handler, whatever it answers.
    int32_t sound = _theme_sound(w->style.computed(), e->type);
    if (style_is_set(sound)) mixer_sample_play(sound, 1.0f, 0.0f);
    return w->event(&copy);
}

// One layer (background or overlay) into B: the image tinted with premultiplied alpha, nine-sliced,
// stretched or tiled; without an image, an opaque fill in the colour.
static void _theme_layer(int32_t image, int32_t colour, int32_t alpha, int32_t slice, int32_t tile, GfxRect B) {
    if (style_is_set(image)) {
        // No colour means white, which leaves the image's own colours, and no alpha means opaque.
        // The channels are scaled by alpha: 0xFF8000 at alpha 128 gives red 128, green 64 and blue
        // 0.
        uint32_t tint = style_is_set(colour) ? uint32_t(colour) : 0xFFFFFFu;
        unsigned a = style_is_set(alpha) ? unsigned(alpha) & 255 : 255;
        glColor4ub(GLubyte((tint >> 16 & 255) * a / 255), GLubyte((tint >> 8 & 255) * a / 255),
                   GLubyte((tint & 255) * a / 255), GLubyte(a));
        int bx = gui_trunc(B.x), by = gui_trunc(B.y), bw = gui_trunc(B.w), bh = gui_trunc(B.h);
        // Slicing wins over tiling, and stretching is left for when neither is set.
        if (style_is_set(slice)) {
            gfx_img_box(image, bx, by, bw, bh, slice);
        } else if (!style_is_set(tile)) {
            gfx_img_blit(image, B.x, B.y, B.w, B.h);
        } else {
            // A tile of 0 is the image's own size; the tiler needs a positive one.
            int size = tile == 0 ? gfx_img_get_width(image) : tile;
            if (size > 0) gfx_img_tile(image, bx, by, bw, bh, size);
        }
        // The GL colour persists between draws, so it goes back to opaque white or the next image
        // would be tinted too.
        glColor4ub(255, 255, 255, 255);
    } else if (style_is_set(colour)) {
        gfx_fill(uint32_t(colour), B.x, B.y, B.w, B.h);
    }
}

void Theme::paint(Widget* w) {
    const StyleRecord& s = w->style.computed();
    const float W = w->w, H = w->h;
    const float mt = float(_style_or(s.margin[0], 0)), mr = float(_style_or(s.margin[1], 0));
    const float mb = float(_style_or(s.margin[2], 0)), ml = float(_style_or(s.margin[3], 0));
    const float bt = float(_style_or(s.border[0], 0)), br = float(_style_or(s.border[1], 0));
    const float bb = float(_style_or(s.border[2], 0)), bl = float(_style_or(s.border[3], 0));
    // Without a border colour no strip is drawn, yet the border widths still take their room in
    // the layout and in `B`.
    if (style_is_set(s.border_color)) {
        const uint32_t c = uint32_t(s.border_color);
        if (bt != 0) gfx_fill(c, ml, mt, W - ml - mr, bt);
        if (bb != 0) gfx_fill(c, ml, H - mb - bb, W - ml - mr, bb);
        // The side strips run between the top and bottom ones, which own the corners, so no corner
        // is painted twice.
        if (br != 0) gfx_fill(c, W - mr - br, mt + bt, br, H - mt - bt - bb - mb);
        if (bl != 0) gfx_fill(c, ml, mt + bt, bl, H - mt - bt - bb - mb);
    }
    // The area inside margin and border, padding included. With a width of 100, margins of 5 and
    // borders of 2, it starts at x 7 and is 86 wide.
    const GfxRect B{ml + bl, mt + bt, W - ml - bl - br - mr, H - mt - bt - bb - mb};
    _theme_layer(s.bg_image, s.bg_color, s.bg_alpha, s.bg_slice, s.bg_tile, B);
    // Drawn over the background but before the content, so the content stays on top of it.
    _theme_layer(s.over_image, s.over_color, s.over_alpha, s.over_slice, s.over_tile, B);
    // The widget paints with its content corner at 0, 0. The shift is undone by its negative, so
    // `paint` must leave `cx`, `cy` and the translation as it found them.
    gfx_translate(w->cx, w->cy);
    w->paint();
    gfx_translate(-w->cx, -w->cy);
}
