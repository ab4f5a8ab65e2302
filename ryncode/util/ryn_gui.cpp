// The widget tree: the base widget's default event handling, hover and focus paths, arrow-key
// navigation and screen rectangles; containers with their router, first focus, natural size and
// painting; boxes that size and align their first child.
#include "ryn_gui.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "ryn_log.h"

namespace {

// The last non-empty result wins.
void _gui_offer(var& result, const var& candidate) {
    if (candidate.__type__() != 0) result = candidate;
}

Widget* _gui_root(Widget* w) {
    while (w->parent) w = w->parent;
    return w;
}

bool _gui_hit(const Widget* c, float px, float py) {
    // The right and bottom edges are excluded, so of two widgets that touch, only one is hit: x =
    // 10 with w = 20 covers 10 up to but not including 30.
    return c->x <= px && px < c->x + c->w && c->y <= py && py < c->y + c->h;
}

}  // namespace

Event gui_event_of(int type) {
    Event e;
    // Made-up events start with key, buttons and position all zero; Event has to stay a plain
    // structure for this to be valid.
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

int gui_trunc(double v) {
    // Only NaN differs from itself; it becomes 0. The two limits below clamp because converting an
    // out-of-range double to int is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

// ---- Widget ----

Widget* Widget::find(const char* wanted) { return name == wanted ? this : nullptr; }
const char* Widget::get_value_s() { return nullptr; }
void Widget::set_value_s(const char*) {}
int Widget::get_value_i() { return 0; }
void Widget::set_value_i(int) {}
var Widget::get_value() { return var(); }
void Widget::set_value(var) {}
Widget* Widget::find_hover() { return nullptr; }
std::vector<Widget*> Widget::_list_descendants() { return {}; }
bool Widget::_is_focus() { return style.focused != 0; }
void Widget::loop() {}
void Widget::paint() {}

void Widget::resize() {
    const StyleRecord& s = style.computed();
    cw = style_is_set(s.w) ? s.w : 0;
    ch = style_is_set(s.h) ? s.h : 0;
}

// The offered size is ignored: a plain widget keeps its styled size.
void Widget::resize(int, int) { resize(); }

// Parents call these underscored forms on their children, so event, painting and sizing pass
// through Theme before the widget's own methods.
var Widget::_event(Event* e) { return Theme::event(this, e); }
void Widget::_paint() { Theme::paint(this); }
void Widget::_resize() { Theme::resize(this); }
void Widget::_resize(int width, int height) { Theme::resize(this, width, height); }

Widget::~Widget() {}

// Keeps the style flags in step with focus and hover events and returns the matching handler value
// without calling it. state follows from the two flags: 0 for neither, 2 hovered, 3 focused, 4
// both. A focused widget that gets hovered goes to 4, and losing the focus then brings it to 2.
var Widget::event(Event* e) {
    StyleSheet& s = style;
    switch (e->type) {
    case 6:
        switch (e->key) {
        case 26:
            if (next) next->_focus();
            return var();
        // Keys 1 to 4 are up, right, down and left, with y growing downwards.
        case 1: return _nav(0, -1);
        case 2: return _nav(1, 0);
        case 3: return _nav(0, 1);
        case 4: return _nav(-1, 0);
        default: return var();
        }
    case 28: return onclick;
    case 8: return onpress;
    case 10: return onrelease;
    case 9: return onmove;
    case 24:
        s.focused = 1;
        s.hovered_focused = s.hovered ? 1 : 0;
        s.state = s.hovered ? 4 : 3;
        return onfocus;
    case 25:
        s.focused = 0;
        s.hovered_focused = 0;
        s.state = s.hovered ? 2 : 0;
        return var();
    case 26:
        s.hovered = 1;
        s.hovered_focused = s.focused ? 1 : 0;
        s.state = s.focused ? 4 : 2;
        return onhover;
    case 27:
        s.hovered = 0;
        s.hovered_focused = 0;
        s.state = s.focused ? 3 : 0;
        return onleave;
    default: return var();
    }
}

// Replaces a whole path: the old one leaves top down from the root, the new one enters bottom up.
static var _gui_path_enter(Widget* self, int leave_type, int enter_type, Widget* Container::*link) {
    var result;
    Event leave = gui_event_of(leave_type);
    // The leave has to finish before any enter: it runs from the root and clears the old links and
    // flags, and would undo a new path already set. Ancestors shared by both paths therefore get a
    // leave and then an enter.
    _gui_offer(result, _gui_root(self)->event(&leave));
    for (Widget* w = self; w; w = w->parent) {
        Event enter = gui_event_of(enter_type);
        _gui_offer(result, w->_event(&enter));
        // The cast requires every parent to be a Container, which holds as long as Container::add
        // is what sets parent.
        if (w->parent) static_cast<Container*>(w->parent)->*link = w;
    }
    return result;
}

var Widget::_focus() {
    // Ancestors of the focused widget are flagged as focused too, so calling this on one of them
    // changes nothing and leaves the focus on the deeper widget.
    if (style.focused) return var();
    return _gui_path_enter(this, 25, 24, &Container::focus);
}

var Widget::_hover() {
    if (style.hovered) return var();
    return _gui_path_enter(this, 27, 26, &Container::hover);
}

var Widget::active() {
    var result;
    _gui_offer(result, _hover());
    _gui_offer(result, _focus());
    return result;
}

// Walks up to the root adding position and content offset at each level and taking off the
// parent's scroll, truncating at each step. A child with x = 10, cx = 2 in a root with x = 5, cx =
// 3, sx = 4 gives 2, 12, 8, 11, 16; the outer rectangle then starts at 16 - 2 = 14.
GfxRect Widget::get_abs_rect(bool outer) {
    int ax = 0, ay = 0;
    for (Widget* p = this; p; p = p->parent) {
        ax = gui_trunc(double(gui_trunc(double(ax) + p->cx)) + p->x);
        ay = gui_trunc(double(gui_trunc(double(ay) + p->cy)) + p->y);
        if (p->parent) {
            ax = gui_trunc(double(ax) - p->parent->sx);
            ay = gui_trunc(double(ay) - p->parent->sy);
        }
    }
    if (!outer) return GfxRect{float(ax), float(ay), cw, ch};
    return GfxRect{float(ax) - cx, float(ay) - cy, w, h};
}

// Moves hover and focus to the nearest focusable widget in the given direction, searching the
// whole tree and not just siblings. It acts only on the widget that itself holds the focus, so
// containers along the focus path do not navigate as well.
var Widget::_nav(int dx, int dy) {
    if (!_is_focus() || !focusable) return var();
    std::vector<Widget*> all = _gui_root(this)->_list_descendants();
    GfxRect own = get_abs_rect(true);
    int cx0 = gui_trunc(own.x + own.w * 0.5), cy0 = gui_trunc(own.y + own.h * 0.5);
    std::map<int64_t, Widget*> candidates;
    for (size_t i = 0; i < all.size(); i++) {
        Widget* d = all[i];
        if (d == this || d->style.focused || d->disabled || !d->focusable) continue;
        GfxRect r = d->get_abs_rect(true);
        int dcx = gui_trunc(r.x + r.w * 0.5), dcy = gui_trunc(r.y + r.h * 0.5);
        // The centre has to lie strictly beyond this widget's centre in the direction of travel; a
        // widget level with it is no candidate.
        if ((dx > 0 && !(dcx > cx0)) || (dx < 0 && !(dcx < cx0))) continue;
        if ((dy > 0 && !(dcy > cy0)) || (dy < 0 && !(dcy < cy0))) continue;
        double gx, gy;
        // Along the direction of travel the gap runs between facing edges, across it between
        // centres.
        if (dx > 0) gx = std::fabs(double(gui_trunc(r.x)) - gui_trunc(own.x + own.w));
        else if (dx < 0) gx = std::fabs(double(gui_trunc(r.x + r.w)) - gui_trunc(own.x));
        else gx = std::fabs(double(dcx) - cx0);
        if (dy > 0) gy = std::fabs(double(gui_trunc(r.y)) - gui_trunc(own.y + own.h));
        else if (dy < 0) gy = std::fabs(double(gui_trunc(r.y + r.h)) - gui_trunc(own.y));
        else gy = std::fabs(double(dcy) - cy0);
        // The gap across the direction of travel counts double.
        if (dx != 0) gy *= 2;
        if (dy != 0) gx *= 2;
        int64_t distance = gui_trunc(std::sqrt(gx * gx + gy * gy));
        // The map sorts by distance first and tree order second, so begin() is the nearest and
        // ties go to the earlier widget. With an edge gap of 10 and a centre offset of 30, the
        // distance is sqrt(10 * 10 + 60 * 60), cut to 60, and the key 3932160 + i. The index must
        // stay below 65536 to keep keys from overlapping.
        candidates[distance * 65536 + int64_t(i)] = d;
    }
    ryn_iprintf("res.size: %lu\n", (unsigned long)candidates.size());
    if (candidates.empty()) return var();
    Widget* target = candidates.begin()->second;
    var result;
    _gui_offer(result, target->_hover());
    _gui_offer(result, target->_focus());
    return result;
}

// ---- Container ----

Container& Container::operator=(const Container& other) {
    // Without this test, assigning a container to itself would delete its own children.
    if (this == &other) return *this;
    Widget::operator=(other);
    // The other container's children are not taken over, since two owners would delete them twice.
    // This container ends up empty, and the links below are cleared because they pointed at the
    // deleted widgets.
    _container_destroy();
    hover = nullptr;
    focus = nullptr;
    busy = 0;
    return *this;
}

// Takes ownership: the child must come from new, as remove and the destructor delete it. The style
// step runs before the resize because sizing reads the computed style.
void Container::add(Widget* child, int at_x, int at_y) {
    if (!child) return;
    child->x = float(at_x);
    child->y = float(at_y);
    children.push_back(child);
    child->parent = this;
    child->style.loop();
    child->resize();
}

void Container::remove(Widget* child) {
    if (!child) return;
    // The links go first so that neither points at a deleted widget. A widget that is not in the
    // list is not deleted.
    if (hover == child) hover = nullptr;
    if (focus == child) focus = nullptr;
    for (size_t i = 0; i < children.size(); i++) {
        if (children[i] != child) continue;
        children.erase(children.begin() + long(i));
        delete child;
        return;
    }
}

// Gives the first enabled focusable descendant of the root the hover and the focus.
static void _gui_first_focus(Container* self) {
    // busy is non-zero while handlers run, which keeps loop and _find_focus from starting a second
    // search inside this one; both enter only at 0.
    self->busy = 1;
    for (Widget* d : _gui_root(self)->_list_descendants()) {
        if (d->disabled || !d->focusable) continue;
        d->_hover();
        d->_focus();
        break;
    }
    self->busy -= 1;
}

void Container::_find_focus() {
    if (busy == 0) _gui_first_focus(this);
}

void Container::_container_destroy() {
    for (Widget* c : children) delete c;
    children.clear();
}

Container::~Container() { _container_destroy(); }

Widget* Container::find(const char* wanted) {
    // Descendants are searched before the container itself, so on equal names the deeper widget is
    // found.
    for (Widget* c : children) {
        Widget* hit = c->find(wanted);
        if (hit) return hit;
    }
    return Widget::find(wanted);
}

Widget* Container::find_hover() {
    if (!hover) return nullptr;
    Widget* deeper = hover->find_hover();
    return deeper ? deeper : hover;
}

// Each child is followed directly by its own descendants, and the container itself is left out.
// This order decides which widget gets the first focus and which wins a tie in _nav.
std::vector<Widget*> Container::_list_descendants() {
    std::vector<Widget*> out;
    for (Widget* c : children) {
        out.push_back(c);
        std::vector<Widget*> below = c->_list_descendants();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// The whole focus path carries style.focused, so a container counts as the focused widget only
// when no child holds the focus.
bool Container::_is_focus() { return style.focused && !focus; }

// Hands the event to a child in that child's coordinates.
static var _gui_to_child(Widget* child, const Event* e) {
    Event copy = *e;
    copy.x -= child->x;
    copy.y -= child->y;
    return child->_event(&copy);
}

// Handles the event as a plain widget first, then updates hover and focus, then passes it to one
// child. Results are offered in that order, so a child's non-empty answer replaces the container's
// own.
var Container::event(Event* e) {
    var r;
    _gui_offer(r, Widget::event(e));
    const int type = e->type;
    // Click, focus and hover enter concern this widget alone; _gui_path_enter already delivers the
    // enters to each ancestor, and forwarding would repeat them.
    if (type == 28 || type == 24 || type == 26) return r;

    if (type == 19) {
        // Type 19 goes to every enabled child in unshifted coordinates, and the container's own
        // answer is dropped. Since the walk runs backwards and the last answer wins, the earliest
        // child in the list decides.
        r = var();
        for (size_t i = children.size(); i-- > 0;) {
            if (!children[i]->disabled) _gui_offer(r, children[i]->_event(e));
        }
        return r;
    }

    // Hover update.
    bool update = true;
    // Starting from the current hover means that event types not handled below leave it unchanged.
    Widget* candidate = hover;
    if (type == 8 || type == 10 || (type == 9 && e->buttons == 0)) {
        candidate = nullptr;
        // Children are painted in list order, so the last one lies on top and is tested first.
        for (size_t i = children.size(); i-- > 0;) {
            Widget* c = children[i];
            if (!c->disabled && _gui_hit(c, e->x, e->y)) {
                candidate = c;
                break;
            }
        }
    } else if (type == 27) {
        candidate = nullptr;
    } else if (type == 9) {
        update = false;  // a drag keeps the hover where the press was
    }
    if (update && candidate != hover) {
        if (hover) {
            Event leave = gui_event_of(27);
            _gui_offer(r, hover->_event(&leave));
        }
        if (candidate) {
            Event enter = gui_event_of(26);
            _gui_offer(r, candidate->_event(&enter));
        }
        hover = candidate;
    }
    if (type == 27) return r;

    // Focus by press.
    bool press_focused = false;
    if (type == 8) {
        for (size_t i = children.size(); i-- > 0;) {
            Widget* c = children[i];
            // Disabled and non-focusable children are skipped, so a press can focus a widget
            // beneath a plain one. Only the topmost match is considered, even if it already has
            // the focus.
            if (c->disabled || !c->focusable || !_gui_hit(c, e->x, e->y)) continue;
            if (c != focus) {
                _gui_offer(r, c->_focus());
                press_focused = true;
            }
            break;
        }
    }

    if (type == 25) {
        if (focus) {
            Event blur = gui_event_of(25);
            _gui_offer(r, focus->_event(&blur));
            // The link is cleared only after the child has seen the event, so a nested container
            // can pass it further down its own path.
            focus = nullptr;
        }
        return r;
    }

    if (hover && (type == 8 || type == 9 || type == 14)) {
        Event copy = *e;
        // The child learns through the key whether this press just moved the focus to it: 24 if
        // so, 0 otherwise.
        if (type == 8) copy.key = press_focused ? 24 : 0;
        _gui_offer(r, _gui_to_child(hover, &copy));
        return r;
    }

    if (!focus) return r;
    // The target is kept because its handler may move the focus before the click below is sent.
    Widget* target = focus;
    _gui_offer(r, _gui_to_child(target, e));
    // Hover was refreshed for this release above, so a click follows only if the pointer is still
    // over the focused child.
    if (type == 10 && hover == target) {
        Event click = *e;
        click.type = 28;
        _gui_offer(r, _gui_to_child(target, &click));
    } else if (type == 7 && (e->key == 8 || e->key == 27)) {
        Event click = *e;
        click.type = 28;
        click.key = 7;
        // The position is the child's centre in its own coordinates, (40, 10) for 80 x 20, so this
        // click is sent directly and not through _gui_to_child, which would shift it again.
        click.x = target->w * 0.5f;
        click.y = target->h * 0.5f;
        _gui_offer(r, target->_event(&click));
    }
    return r;
}

void Container::loop() {
    // Only the root looks for a first focus, and only while it has none.
    if (!parent && !focus && busy == 0) _gui_first_focus(this);
    size_t n = children.size();
    // Children added during the pass wait for the next one, and the second test stops the loop in
    // time if some are removed.
    for (size_t i = 0; i < n && i < children.size(); i++) children[i]->loop();
}

// Each child's style step and box model, children in order.
static void _gui_layout_children(Container* self) {
    for (Widget* c : self->children) {
        c->style.loop();
        c->_resize();
    }
}

void Container::resize() {
    _gui_layout_children(this);
    int right = 0, bottom = 0;
    for (Widget* c : children) {
        // The size reaches from 0 to the farthest edge: children at 10 with width 50 and at 30
        // with width 60 give 90. Parts at negative positions add nothing.
        right = std::max(right, gui_trunc(double(c->x) + c->w));
        bottom = std::max(bottom, gui_trunc(double(c->y) + c->h));
    }
    cw = float(right);
    ch = float(bottom);
}

static void _gui_paint_children(Container* self) {
    for (Widget* c : self->children) {
        GfxRect r{c->x, c->y, c->w, c->h};
        // Tested on a copy in the parent's coordinates, before the shift; skipping here also keeps
        // each translate paired with its reverse.
        if (!_gfx_clip(&r, nullptr)) continue;
        gfx_translate(c->x, c->y);
        c->_paint();
        gfx_translate(-c->x, -c->y);
    }
}

void Container::paint() { _gui_paint_children(this); }

// ---- Box ----

Box::Box(Widget* child) { add(child, 0, 0); }

Box::~Box() {}

void Box::resize() {
    _gui_layout_children(this);
    if (children.empty()) return;
    const StyleRecord& s = style.computed();
    GuiExtras e = _gui_extras(s);
    const Widget* c = children[0];
    // With clipping, a styled size wins even over a larger child: 200 with 10 extra on each side
    // gives 180 for a child 300 wide. Without clipping the larger value, 300, is taken. A styled 0
    // counts as unset here.
    if (style_is_set(s.clip) && s.clip != 0) {
        cw = c->w;
        if (style_is_set(s.w) && gui_trunc(s.w) != 0) cw = s.w - float(e.left + e.right);
        ch = c->h;
        if (style_is_set(s.h) && gui_trunc(s.h) != 0) ch = s.h - float(e.top + e.bottom);
    } else {
        double W = style_is_set(s.w) ? s.w : 0, H = style_is_set(s.h) ? s.h : 0;
        cw = float(std::max(gui_trunc(W - (e.left + e.right)), gui_trunc(c->w)));
        ch = float(std::max(gui_trunc(H - (e.top + e.bottom)), gui_trunc(c->h)));
    }
    // Alignment needs the final cw and ch as well as the child's size, so it comes last.
    _align();
}

void Box::resize(int width, int height) {
    cw = float(width);
    ch = float(height);
    _align();
}

// (A + 1) * room / 2, truncated toward zero; A unset counts as centre.
static float _gui_align_offset(int32_t a, float room) {
    // Values -1, 0 and 1 give the factors 0, 1 and 2: with 50 to spare the child starts at 0, 25
    // or 50. A child larger than the box makes the room negative, and centring at -120 shifts it
    // to -60. The product is 64-bit so that it cannot overflow an int.
    int64_t factor = int64_t(style_is_set(a) ? a : 0) + 1;
    int64_t v = factor * gui_trunc(room) / 2;
    return float(gui_trunc(double(v)));
}

void Box::_align() {
    if (children.empty()) return;
    // Only the first child is placed; further children keep the positions given to add.
    Widget* c = children[0];
    const StyleRecord& s = style.computed();
    c->x = _gui_align_offset(s.align, cw - c->w);
    c->y = _gui_align_offset(s.valign, ch - c->h);
}

void Box::paint() {
    const StyleRecord& s = style.computed();
    // Decided once before painting, so that the clip and its unclip stay paired even if a child's
    // painting changes the style.
    bool clipped = style_is_set(s.clip) && s.clip != 0;
    if (clipped) gfx_clip(0, 0, cw, ch);
    _gui_paint_children(this);
    if (clipped) gfx_unclip();
}
