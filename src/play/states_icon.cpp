// Icons over the world: tap or hand the drag to the world input.
#include "states_icon.h"

#include <cmath>

#include "game.h"
#include "orvane_ui_event.h"
#include "ryn_gfx.h"
#include "states.h"

// Lets an icon lie over the running world without blocking drags there. A press is answered by the
// widget and also kept as a copy in the icon's own coordinates. If later moves turn it into a
// drag, the copy is shifted to screen coordinates and sent to the world input; otherwise the
// widget sees the tap through.
GameIcon::~GameIcon() {}

static var _icon_type(const char* type) {
    var d(4, 0);
    d["type"] = var(type);
    return d;
}

WPause::WPause(Game& owner) {
    game = &owner;
    StyleRecord& s = style.base();
    s.w = s.h = 34;
    for (int i = 0; i < 4; i++) s.margin[i] = 5;
    s.bg_image = gfx_img_load("icon-pause");
    s.bg_alpha = 85;
    onclick = _icon_type("pause");
    // A non-empty answer keeps states_world_event from passing the press on to the world at once.
    onpress = _icon_type("ignore");
    focusable = 1;
    name = "pause";
}

WPause::~WPause() {}

bool game_icon_is_drag(float px, float py, float x, float y, float w, float h) {
    const float dx = x - px, dy = y - py;
    // With a 34 x 34 box, (5, 5) to (15, 5) is still a tap at exactly 10, but (30, 5) to (35, 5)
    // leaves the box and drags.
    if (std::sqrt(dx * dx + dy * dy) > 10) return true;
    return x < 0 || y < 0 || x > w || y > h;
}

void game_icon_abs(Widget* w, int* x, int* y) {
    int ax = 0, ay = 0;
    for (Widget* at = w; at; at = at->parent) {
        ax = gui_trunc(double(ax) + at->x + at->cx);
        ay = gui_trunc(double(ay) + at->y + at->cy);
        // The widget's own scroll moves only its contents, so it is not subtracted.
        if (at != w) {
            ax = gui_trunc(double(ax) - at->sx);
            ay = gui_trunc(double(ay) - at->sy);
        }
    }
    *x = ax;
    *y = ay;
}

Event game_icon_to_screen(Widget* w, Event e) {
    int ax, ay;
    game_icon_abs(w, &ax, &ay);
    e.x += float(ax);
    e.y += float(ay);
    return e;
}

void game_icon_to_world(Game& game, Widget* w, Event e) {
    Event on_screen = game_icon_to_screen(w, e);
    // The player lookup also rewrites the users' has_player marks.
    ui_event(game.world, game.ui, get_uid_mark_has_player(game, 0), on_screen);
}

var GameIcon::event(Event* ev) {
    if (ev->type == 8) {
        pressed = 1;
        press_event = *ev;
        press_x = ev->x;
        press_y = ev->y;
        return Widget::event(ev);
    }
    if (!pressed) return var();
    if (ev->type == 9) {
        const StyleRecord& s = style.base();
        const float bw = style_is_set(s.w) ? s.w : 0, bh = style_is_set(s.h) ? s.h : 0;
        if (game_icon_is_drag(press_x, press_y, ev->x, ev->y, bw, bh)) {
            pressed = 0;
            // The stored press goes first; the empty answer then lets this move follow it into the
            // world.
            if (game) game_icon_to_world(*game, this, press_event);
            return var();
        }
        return Widget::event(ev);
    }
    if (ev->type == 28) pressed = 0;
    return Widget::event(ev);
}
