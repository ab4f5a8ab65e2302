// Scrolling: the scroll box's wheel, drag, glide and spring-back, the scroll bar's value and look,
// the frame that couples them and clips with the scissor test, and the scroll wrapper for markup.
#include "html2gui_scroll.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ryn_gfx.h"

namespace {

float _style_or0(float v) { return style_is_set(v) ? v : 0.0f; }

// Lowered to hi, then raised to lo (in that order, so an empty range gives lo).
template <class T>
T _lower_then_raise(T v, T lo, T hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

}  // namespace

// ---- ScrollBox ----

ScrollBox::~ScrollBox() {}

// Only the first child counts as content. A child 500 high in a viewport 200 high gives 300; one
// that fits, or no child at all, gives 0.
int ScrollBox::ymax() {
    if (children.empty()) return 0;
    return std::max(0, gui_trunc(double(children[0]->h) - ch));
}

int ScrollBox::xmax() {
    if (children.empty()) return 0;
    return std::max(0, gui_trunc(double(children[0]->w) - cw));
}

int ScrollBox::get_value_i() { return gui_trunc(sy); }
// Stores the offset unclamped; a value outside 0 to ymax() is drawn back over the following loop()
// steps.
void ScrollBox::set_value_i(int v) { sy = float(v); }

var ScrollBox::event(Event* e) {
    // The copy carries the pointer in content coordinates, so children are hit where they appear
    // after scrolling. The event itself stays in viewport coordinates for the bounds test below.
    Event copy = *e;
    copy.x += sx;
    copy.y += sy;
    switch (e->type) {
    case 8: {
        velocity = 0;
        drag = 0;
        Container::event(&copy);
        // The content is dragged unless the press went to a focusable widget that is under the pointer.
        Widget* w = focus;
        // Follows the focus links down through nested containers to the first focusable widget; a
        // chain that ends without one leaves w null, and the content can be dragged.
        while (w && !w->focusable) {
            Container* c = dynamic_cast<Container*>(w);
            w = c ? c->focus : nullptr;
        }
        drag_scroll = w && w->style.hovered ? 0 : 1;
        return var();
    }
    case 14:
        // The wheel stops dead at both ends, unlike a drag: at offset 290 with ymax() 300, a dy of
        // 1 asks for 320 and gets 300.
        sy = float(_lower_then_raise(gui_trunc(double(sy) + 30.0 * e->dy), 0, ymax()));
        return var();
    case 9:
        if (drag_scroll == 1 && e->buttons != 0 && style.focused) {
            const float old_sx = sx, old_sy = sy;
            const int ym = ymax();
            // Sideways the offset is clamped at once, so x has neither stretch nor glide.
            sx = float(_lower_then_raise(gui_trunc(double(sx) - e->dx), 0, xmax()));
            // Past an end the content follows at half speed: the stretch of the spring.
            if (0 <= sy && sy <= float(ym)) sy = sy - e->dy;
            else sy = sy - 0.5f * e->dy;
            // A move with no vertical part keeps the earlier speed, which loop() uses for the
            // glide after release.
            if (e->dy != 0) velocity = e->dy;
            // Counts how far the offset really moved, so pushing sideways against an end adds
            // nothing. Each event's sum is truncated: a half-pixel step also adds 0.
            drag += gui_trunc(std::fabs(double(sx) - old_sx) + std::fabs(double(sy) - old_sy));
            return var();
        }
        if (!(0 <= e->x && e->x < cw && 0 <= e->y && e->y < ch)) {
            // Outside the viewport: the children lose their hover.
            copy.x = -65536;
            copy.y = -65536;
        }
        return Container::event(&copy);
    case 10:
        // A total of 10 or less still reaches the children as a click; above that the release is
        // kept from them. Both paths must zero drag, because loop() stands still while it is
        // nonzero.
        if (drag > 10) {
            drag = 0;
            return var(0);  // a drag is not a click
        }
        drag = 0;
        return Container::event(&copy);
    default: return Container::event(e);
    }
}

void ScrollBox::loop() {
    // While drag is nonzero the pointer owns the offset; glide and spring-back wait for the
    // release.
    if (drag != 0) return;
    const double ym = ymax();
    const double y = double(sy) - velocity;
    double speed;
    if (y < 0) {
        // Each step keeps 85% of the overshoot and half the speed: with no speed left, -100
        // becomes -85, then -72.25.
        sy = float(0.85 * y);
        speed = 0.5 * velocity;
    } else if (y > ym) {
        // The same spring measured from the lower end: with ym 300, 400 becomes 385, so the
        // overshoot falls from 100 to 85.
        sy = float(0.85 * y + 0.15 * ym);
        speed = 0.5 * velocity;
    } else {
        sy = float(y);
        speed = 0.95 * velocity;
    }
    // Whole tenths toward zero; below a tenth the glide stops.
    double cut = std::trunc(10.0 * std::fabs(speed)) / 10.0;
    // Without this cut the decay would never quite end: a speed of 0.1 becomes 0.095, which
    // truncates to 0.
    if (cut < 0.1) cut = 0;
    velocity = float(speed < 0 ? -cut : cut);
}

void ScrollBox::paint() {
    // Clipped before the translation, so the viewport stays put while the content moves beneath
    // it.
    gfx_clip(0, 0, cw, ch);
    gfx_translate(-sx, -sy);
    for (Widget* c : children) {
        GfxRect r{c->x, c->y, c->w, c->h};
        if (c->w <= 0 || c->h <= 0 || !_gfx_clip(&r, nullptr)) continue;
        gfx_translate(c->x, c->y);
        c->_paint();
        gfx_translate(-c->x, -c->y);
    }
    gfx_translate(sx, sy);
    gfx_unclip();
}

// Children are laid out at their own size, and the viewport is taken from the style alone, so tall
// content overflows instead of growing the box. An unset size counts as 0.
void ScrollBox::resize() {
    for (Widget* c : children) {
        c->style.loop();
        c->_resize();
    }
    const StyleRecord& s = style.computed();
    cw = _style_or0(s.w);
    ch = _style_or0(s.h);
}

// ---- VSlider ----

VSlider::~VSlider() {}

int VSlider::get_value_i() { return value; }

void VSlider::set_value_i(int v) {
    // The lower bound is applied last, so an empty range gives min.
    value = std::max(min, std::min(max, v));
    if (min > max) value = min;
    change();
}

void VSlider::change() {}

// Clamped to min .. max and truncated; an empty range keeps min.
static int _vslider_clamp(const VSlider* s, double v) {
    if (v > s->max) v = s->max;
    if (v < s->min) v = s->min;
    return gui_trunc(v);
}

var VSlider::event(Event* e) {
    var nav = Widget::event(e);
    const double n = nav.__num__();
    // A nonzero number from the base handler ends the event here, before the wheel or pointer can
    // change the value.
    if (n != 0) return var(n);
    if (e->type == 14) {
        value = _vslider_clamp(this, double(value) + 30.0 * e->dy);
        return onchange;
    }
    if (!style.focused) return var();
    if (e->type != 8 && e->type != 9 && e->type != 10) return var(0);
    if (e->buttons == 0) return var();
    // The thumb's centre follows the pointer; the span counts one more so the last value comes before the end.
    const int half = thumb / 2;
    // Kept at 1 or more, so the division below holds when the thumb fills the bar.
    const double track = std::max(double(ch) - thumb, 1.0);
    const double span = double((long long)max - min + 1);
    const int old = value;
    // With ch 240, thumb 40 and a range of 0 to 100, track is 200 and span 101: y 20 gives 0, y
    // 120 gives 50, and y 219 already gives 100.
    value = _vslider_clamp(this, min + (double(e->y) - half) * span / track);
    return value != old ? onchange : var();
}

void VSlider::paint() {
    const float target = min >= max ? 0.25f : 1.0f;
    // Moves a sixth of the way to the target at each paint: from 0 toward 1 it goes 0.17, 0.31 and
    // so on. A bar with nothing to scroll fades to a quarter.
    alpha = (target + 5 * alpha) / 6;
    glColor4f(alpha, alpha, alpha, alpha);
    gfx_img_box(gfx_img_load("gui-scroll1"), 1, 2, gui_trunc(cw - 2), gui_trunc(ch - 4), 5);
    // An empty range has no thumb, and the division below would be by zero.
    if (max == min) return;
    // The inverse of the pointer mapping, without the extra one: value 50 of 0 to 100 with ch 240
    // and thumb 40 puts the thumb at 100.
    const int p = gui_trunc(double((long long)value - min) * (double(ch) - thumb) / double((long long)max - min));
    const bool hovered = style.state == 2 || style.state == 4;
    gfx_img_box(gfx_img_load(hovered ? "gui-scroll2o" : "gui-scroll2"), 1, p + 2, gui_trunc(cw - 2), thumb - 4, 5);
}

// ---- ScrollBox2 ----

ScrollBox2::ScrollBox2(Container* box) : scroller(box) {
    scroller->resize();
    cur_row = std::max(cur_row + 1, 0);
    scroller->col = 0;
    scroller->row = 0;
    scroller->colspan = scroller->rowspan = 1;
    scroller->x = scroller->y = 0;
    children.push_back(scroller);
    scroller->parent = this;
    cur_col = 1;
    scroller->style.loop();
    scroller->resize();

    slider = new VSlider();
    slider->focusable = 1;
    slider->style.base().w = 11.0f;
    slider->style.base().h = scroller->style.base().h;
    // The bar reports a change as the number -1, which ScrollBox2::event() recognises and
    // consumes.
    slider->onchange = var(-1);
    slider->col = cur_col;
    slider->row = 0;
    slider->colspan = slider->rowspan = 1;
    slider->x = slider->y = 0;
    children.push_back(slider);
    slider->parent = this;
    cur_col = 2;
    slider->style.loop();
    slider->resize();
}

ScrollBox2::~ScrollBox2() {}

void ScrollBox2::resize() {
    // The table must be laid out first: the range and thumb below are computed from the heights it
    // settles.
    Table::resize();
    const float content_h = scroller->children.empty() ? 0.0f : scroller->children[0]->h;
    slider->min = 0;
    slider->max = std::max(0, gui_trunc(double(content_h) - scroller->h));
    slider->value = std::max(slider->min, std::min(slider->max, slider->value));
    // The thumb shows the visible share: never longer than the track, never shorter than 40.
    const double track = _style_or0(slider->style.base().h);
    // A viewport and track of 200 over content 500 high give a thumb of 80; content 2000 high
    // would give 20, which is raised to 40.
    double t = double(scroller->h) * track / std::max(double(content_h), 1.0);
    if (t > track) t = track;
    slider->thumb = t < 40 ? 40 : gui_trunc(t);
    // The bar takes the scroll box's offset here, and event() carries the bar's value the other
    // way. During a stretch past an end the clamp holds the thumb at that end.
    slider->set_value_i(gui_trunc(scroller->sy));
}

var ScrollBox2::event(Event* e) {
    if (e->type == 8) style.selected = 1;
    else if (e->type == 10 || e->type == 25) style.selected = 0;
    var r = Container::event(e);
    // The type is tested before the number is read. The marker is swallowed after the offset is
    // copied, so callers see an empty result.
    if (r.__type__() == 1 && r.__num__() == -1) {
        scroller->sy = float(slider->get_value_i());
        return var();
    }
    return r;
}

void ScrollBox2::loop() {
    // A height set on the frame is handed to both parts, which keeps the viewport and the track
    // equally tall.
    const float h = style.base().h;
    if (style_is_set(h)) {
        scroller->style.base().h = h;
        slider->style.base().h = h;
    }
    Container::loop();
}

void ScrollBox2::paint() {
    int W = 0, H = 0;
    driver_get_size(&W, &H);
    // A minimised window has no size to scale the scissor box by: nothing is drawn.
    if (W <= 0 || H <= 0) return;
    GfxRect hw = gfx_rect_to_hwrect(get_abs_rect(true));
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double vw = viewport[2], vh = viewport[3];
    const int sx_ = gui_trunc(vw * hw.x / W);
    // The scissor box counts from the bottom edge, so y is flipped: for H 600 and a viewport 1200
    // high, a box at y 100 and 200 high starts at 600.
    const int sy_ = gui_trunc(vh * (double(H) - hw.y - hw.h) / H);
    // glScissor rejects negative sizes, hence the floor of 0.
    const int sw_ = std::max(0, gui_trunc(vw * hw.w / W));
    const int sh_ = std::max(0, gui_trunc(vh * hw.h / H));
    glScissor(sx_, sy_, sw_, sh_);
    glEnable(GL_SCISSOR_TEST);
    Container::paint();
    glDisable(GL_SCISSOR_TEST);

    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    // Drawn upward from y 20 to the top edge, stopping short of the 11-wide bar.
    gfx_img_blit(gfx_img_load("fade"), 0, 20, cw - 11, -20);
    glColor4f(1, 1, 1, 1);
}

// ---- the wrapper ----

Widget* html_menus_scrollbox(Widget* w, int width, int height) {
    // A width of -40 on a virtual screen 800 wide becomes 760.
    if (width <= 0) width += gfx_screen_w();
    if (height <= 0) height += gfx_screen_h();
    Box* inner = new Box(w);
    inner->style.base().w = float(width);
    // The content is laid out at the final width first, since its height at that width decides
    // whether a scroll frame is needed. A height that fits exactly needs none.
    inner->style.loop();
    inner->_resize();
    if (float(height) >= inner->h) {
        Box* plain = new Box(inner);
        plain->style.base().w = float(width);
        plain->style.base().h = float(height);
        return plain;
    }
    ScrollBox* box = new ScrollBox();
    box->add(inner, 0, 0);
    box->drag = 0;
    box->velocity = 0;
    box->drag_scroll = 0;
    box->focusable = 1;
    box->style.base().w = float(width);
    box->style.base().h = float(height);
    ScrollBox2* frame = new ScrollBox2(box);
    Box* outer = new Box(frame);
    outer->style.base().w = float(width);
    outer->style.base().h = float(height);
    return outer;
}
