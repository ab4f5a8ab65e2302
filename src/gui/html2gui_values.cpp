// The value widgets: label sizing and ink, the alert badge's place, toggle and check box switching,
// the numeric slider's knob, drag, arrow keys and typed number box, and radio group selection.
#include "html2gui_values.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "html2gui_font.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

bool _is_none(const var& v) { return v.__type__() == 0; }

// Truncation toward zero of a number value, as set_value reads it.
int _var_int(const var& v) { return gui_trunc(v.__num__()); }

// A double toward zero into 64 bits, saturating (NaN gives 0).
long long _trunc64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(v);
}

}  // namespace

// ---- Label ----

Label::Label(RynGuiFont f, const char* t) : font(f), text(t ? t : "") {}

Label::~Label() {}

void Label::set_value_s(const char* s) { text = s ? s : ""; }

var Label::event(Event* e) { return Widget::event(e); }

void Label::resize() {
    const StyleRecord& s = style.computed();
    double W = style_is_set(s.w) ? s.w : gui_trunc(std::ceil(font_get_width(font, text.c_str())));
    cw = float(W);
    ch = float(gui_trunc(font_get_height(font, text.c_str(), float(gui_trunc(W)))));
}

void Label::paint() {
    const StyleRecord& s = style.computed();
    unsigned ink = style_is_set(s.color) ? unsigned(s.color) : 0xFFFFFFu;
    unsigned a = style_is_set(s.alpha) ? unsigned(s.alpha) & 255 : 255;
    glColor4ub(GLubyte((ink >> 16 & 255) * a / 255), GLubyte((ink >> 8 & 255) * a / 255), GLubyte((ink & 255) * a / 255),
               GLubyte(a));
    int align = style_is_set(s.align) ? s.align : -1;
    font_draw(font, text.c_str(), 0, 0, float(gui_trunc(cw)), align);
    glColor4ub(255, 255, 255, 255);
}

void AlertLabel::loop() {
    if (parent) x = parent->cw - cw - 1;
}

// ---- MyToggle and MyCheckbox ----

int SwitchWidget::get_value_i() { return value; }

void SwitchWidget::set_value_i(int v) {
    value = v;
    style.selected = v == 1 ? 1 : 0;
    style.loop();
}

var SwitchWidget::get_value() { return var(double(value)); }
void SwitchWidget::set_value(var v) { set_value_i(_var_int(v)); }

var SwitchWidget::event(Event* e) {
    if (e->type != 28) return Widget::event(e);
    set_value_i(value == 1 ? -1 : 1);
    return onchange;
}

MyToggle::~MyToggle() {}

void MyToggle::paint() {
    const char* text = value == 1 ? "YES" : "NO";
    float fh = font_get_height(font, nullptr, 0);
    float tw = std::ceil(font_get_width(font, text));
    font_draw(font, text, float(gui_trunc((cw - float(gui_trunc(tw))) * 0.5)),
              float(gui_trunc((ch - float(gui_trunc(fh))) * 0.5)), 0, -1);
}

MyCheckbox::~MyCheckbox() {}

// Off draws nothing: the skin shows the empty box.
void MyCheckbox::paint() {
    if (value != 1) return;
    gfx_img_blit(gfx_img_load("icon-buy"), (cw - 28) * 0.5f, (ch - 28) * 0.5f, 28, 28);
}

// ---- NumSlider ----

NumSlider::NumSlider(int v, int lo, int hi, int live_, int step_)
    : low(lo), high(hi), value(v), step(step_ < 1 ? 1 : step_), live(live_) {
    StyleRecord& s = style.base();
    s.w = 160;
    s.h = 29;
    for (int i = 0; i < 4; i++) {
        s.padding[i] = 7;
        s.margin[i] = 0;
    }
    font = html2gui_font("font-gui", 20);
    char digits[16];
    snprintf(digits, sizeof digits, "%d", 8888);
    box_w = gui_trunc(std::ceil(font_get_width(font, digits)));
    box_gap = box_w + 10;
    // Without the picture's height (missing, or no GL context to load it) the knob keeps its base width.
    int knob = gfx_img_load("gui-slider2");
    int kh = gfx_img_get_height(knob);
    knob_w = kh > 0 ? gui_trunc(29.0 * gfx_img_get_width(knob) / kh) : 29;
    focusable = 1;
}

NumSlider::~NumSlider() {}

int NumSlider::get_value_i() { return value; }

void NumSlider::set_value_i(int v) {
    value = v;
    change();
}

void NumSlider::change() {}
var NumSlider::get_value() { return var(double(value)); }
void NumSlider::set_value(var v) { set_value_i(_var_int(v)); }

// User input stays between the two bounds, whichever way round they were given.
void NumSlider::_quantise(long long t) {
    long long lo = std::min(low, high), hi = std::max(low, high);
    // Any int range spans less than 2^33, so a larger offset only has to stay past the far bound.
    const long long reach = 1LL << 33;
    long long q = std::max(-reach, std::min(reach, t / step * step));
    value = int(std::max(lo, std::min(hi, (long long)low + q)));
}

void NumSlider::paint() {
    const int ich = gui_trunc(ch);
    const float bx = cw - float(box_w);
    // With no range the knob rests at the start.
    long long span = (long long)high - low;
    int p = 0;
    if (span > 0) p = gui_trunc(double(cw - float(knob_w + box_gap)) * double((long long)value - low) / double(span));
    gfx_img_box(gfx_img_load("gui-slider1"), 0, 0, gui_trunc(cw - float(box_gap)), ich, 15);
    const bool hovered = style.state == 2 || style.state == 4;
    gfx_img_box(gfx_img_load(hovered ? "gui-slider2o" : "gui-slider2"), p, 0, knob_w, ich, 15);
    gfx_img_blit(gfx_img_load("gui-input1"), float(gui_trunc(bx)), 0, float(box_w), ch);

    char number[16];
    snprintf(number, sizeof number, "%d", value);
    const char* text = editing ? edit_text : number;
    const int fh = gui_trunc(font_get_height(font, nullptr, 0));
    const int tw = gui_trunc(std::ceil(font_get_width(font, text)));
    const int y = gui_trunc((ch - float(fh)) * 0.5);
    font_draw(font, text, float(gui_trunc(bx + float((box_w - tw) / 2))), float(y), 0, -1);
    if (editing) gfx_fill(0xFFFFFF, cw - float((box_w - tw) / 2), (ch - float(fh)) * 0.5f, 2, float(fh));
}

var NumSlider::_end_editing(Event* e) {
    editing = 0;
    driver_keyboard_hide();
    Widget::event(e);  // a blur still clears the focus state
    if (edit_text[0]) {
        long typed = strtol(edit_text, nullptr, 10);
        long lo = std::min(low, high), hi = std::max(low, high);
        value = int(std::max(lo, std::min(hi, typed)));
    }
    return onchange;
}

var NumSlider::_drag_step(Event* e) {
    if (e->buttons == 0) return var();
    // The knob's travel, at least 1 so a slider narrower than its knob and box still maps the pointer.
    double travel = std::max(double(cw) - knob_w - box_gap, 1.0);
    double span = double((long long)high - low + 1);
    double k = double(knob_w / 2);
    long long t = _trunc64(((double(e->x) - k) * span / travel + low) - low);
    int old = value;
    _quantise(t);
    if (live && value != old) return onchange;
    return var();
}

var NumSlider::_value_event(Event* e) {
    if (!style.focused) {
        dragging = 0;
        return var();
    }
    switch (e->type) {
    case 8:
        if (0 <= e->x && e->x < cw) {
            dragging = 1;
            return _drag_step(e);
        }
        return dragging ? _drag_step(e) : var();
    case 9: return dragging ? _drag_step(e) : var();
    case 10: dragging = 0; return onchange;
    case 6: {
        long long v = value;
        if (e->key == 4) v -= step;
        else if (e->key == 2) v += step;
        int old = value;
        _quantise(v - low);
        return value != old ? onchange : var();
    }
    default: return var();
    }
}

var NumSlider::event(Event* e) {
    const float bx = cw - float(box_w);
    const int type = e->type;
    if (editing) {
        if (type == 6 && e->unicode >= '0' && e->unicode <= '9') {
            size_t n = strlen(edit_text);
            if (n <= 3) {
                edit_text[n] = char(e->unicode);
                edit_text[n + 1] = 0;
            }
            return var();
        }
        if (type == 6 && e->key == 6) {
            size_t n = strlen(edit_text);
            if (n) edit_text[n - 1] = 0;
            return var();
        }
        if ((type == 6 && (e->key == 26 || e->key == 8)) || type == 28 || type == 25) return _end_editing(e);
        if (type == 8 || type == 9 || type == 10) return Widget::event(e);
    }
    var r;
    switch (type) {
    case 8:
        box_pressed = e->x >= bx ? 1 : 0;
        if (box_pressed) return Widget::event(e);
        r = Widget::event(e);
        return _is_none(r) ? _value_event(e) : r;
    case 10:
        if (!dragging) return Widget::event(e);
        r = Widget::event(e);
        return _is_none(r) ? _value_event(e) : r;
    case 28:
        if (e->x < bx) {
            r = Widget::event(e);
            return _is_none(r) ? _value_event(e) : r;
        }
        if (box_pressed) {
            editing = 1;
            edit_text[0] = 0;
            gfx_focus(get_abs_rect(true));
            driver_keyboard_show();
        }
        return Widget::event(e);
    case 6:
    case 7:
        if (e->key == 2 || e->key == 4) return _value_event(e);
        break;
    default: break;
    }
    r = Widget::event(e);
    return _is_none(r) ? _value_event(e) : r;
}

// ---- OptionBox ----

OptionBox::OptionBox(Widget* content) : Box(content), head(this) {}

OptionBox::~OptionBox() {}

OptionBox* OptionBox::_head() { return head ? head : this; }

var OptionBox::get_value() { return _head()->choice; }

// Every member whose value reads as the choice is selected, and restyled at once.
static void _option_choose(OptionBox* head, const var& choice) {
    head->choice = choice;
    const std::string chosen = choice.__str__();
    for (OptionBox* m : head->members) {
        m->style.selected = m->value.__str__() == chosen ? 1 : 0;
        m->style.loop();
    }
}

void OptionBox::set_value(var v) { _option_choose(_head(), v); }

// The option's content receives no events: only its own default handling runs.
var OptionBox::event(Event* e) {
    if (e->type != 28) return Widget::event(e);
    _option_choose(_head(), value.__copy__());
    return onchange;
}
