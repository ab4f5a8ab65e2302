// HUD state: initialisation and resets, the on-screen box and its margins, the fit of the view
// into it, the screen<->world matrices, and the overview map mode.
#include "orvane_ui.h"

#include <cmath>
#include <cstring>

#include "orvane_host.h"
#include "orvane_ui_event.h"
#include "orvane_ui_track.h"

// Works out how a rectangle of the world is fitted into the part of the screen the HUD margins
// leave free, and keeps the result as a matrix and its inverse. Margins give box, view against box
// gives scale and rotation, these with zoom and pan give the matrices, and the matrix gives
// visible. The steps share one OrvaneUI record, so a change to view has to pass through
// _ui_calc_trans before the later fields agree with it. For the overview, events choose map_target
// and the frame loop eases view towards it, with map_mode telling both sides which stage they are
// in.
enum { UI_PRESS = 8, UI_MOTION = 9, UI_RELEASE = 10, UI_KEY_DOWN = 6, UI_GRAVE = 0x60, UI_MIDDLE = 2 };

// Start values for the minimum and maximum search in _ui_zoom_out: the first planet inside this
// range replaces all four edges.
static const float UI_EXTENT_EMPTY = 99999.0f;

static bool _ui_x_hide() { return orvane_host_x_hide() == 1; }

// ---------------------------------------------------------------------------------------------
// Resets

void _ui_reset_track(OrvaneUI& ui) {
    // The tracker is made on first use and kept from then on. A copied record holds the same
    // pointer, so a reset through the copy also clears the owner's tracker.
    if (!ui.tracker) ui.tracker = new UITracker();
    ui.tracker->track_reset();
}

void _ui_reset_controls_all(OrvaneUI& ui) {
    memset(ui.sel, 0, sizeof(ui.sel));
    memset(ui.controls, 0, sizeof(ui.controls));
}

void _ui_reset_controls(OrvaneUI& ui, int c) {
    // A sel entry holds the number of the pointer record that chose the slot, so what other
    // pointers selected stays as it was.
    for (int32_t& s : ui.sel)
        if (s == c) s = 0;
    if (c >= 0 && c < UI_CONTROLS) memset(&ui.controls[c], 0, sizeof(ui.controls[c]));
}

void ui_reset_all(Orvane& world, OrvaneUI& ui) {
    (void)world;
    _ui_reset_controls_all(ui);
    _ui_reset_track(ui);
}

void ui_reset(Orvane& world, OrvaneUI& ui, int c) {
    (void)world;
    _ui_reset_controls(ui, c);
    _ui_reset_track(ui);
}

void ui_reset_commands(Orvane& world, OrvaneUI& ui) {
    (void)world;
    // The pointer records are wiped below, so an entry under another record's number would be left
    // without its gesture; rewriting it to 1 lets the mouse carry on with the selection.
    for (int32_t& s : ui.sel)
        if (s) s = 1;
    memset(ui.controls, 0, sizeof(ui.controls));
}

// Nulling the pointer makes a second call on the same record do nothing, and the loop and the
// tracker entry points test for it.
void ui_deinit(OrvaneUI& ui) {
    delete ui.tracker;
    ui.tracker = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Box, fit and matrices

void _ui_calc_view(OrvaneUI& ui) {
    float slider = ui.settings.ui_slider > 0 ? UI_SLIDER_WIDTH : 0;
    float left = 0, right = 0, top = 0, bottom = 0;
    // Later tests override earlier ones: the shown overview replaces the layout's margins, and a
    // hidden HUD replaces both. On a 1280 by 720 screen at the origin, in layout 0 with the slider
    // on the right, left is 10, right is 54 and top and bottom are 22, so box is 1216 by 676 at
    // (10, 22).
    if (ui.layout == 0) {
        left = 10 + (ui.settings.ui_lefty > 0 ? slider : 0);
        right = 10 + (ui.settings.ui_lefty <= 0 ? slider : 0);
        top = bottom = 22;
    } else if (ui.layout == 2) {
        top = bottom = 44;
    }
    if (ui.map_mode == 1) left = right = top = bottom = 10;
    if (_ui_x_hide()) left = right = top = bottom = 44;
    ui.box = GfxRect{ui.screen.x + left, ui.screen.y + top, ui.screen.w - left - right, ui.screen.h - top - bottom};
}

// Needs box, view, scale and rotation to be current. The turn and the scaling come first, then the
// box centre is sent through them to see where it lands, and the translation carries that point to
// the centre of view. Zoom therefore grows or shrinks the picture about the middle of the box.
void _ui_calc_matrix(OrvaneUI& ui) {
    Matrix4 m;
    m.rotateZ(ui.rotation);
    m.scale(ui.scale);
    m.scale(ui.zoom);
    Vector3 box_center = {ui.box.x + ui.box.w / 2, ui.box.y + ui.box.h / 2, 0};
    Vector3 moved = m * box_center;
    m.translate(ui.view.x + ui.view.w / 2 - moved.x, ui.view.y + ui.view.h / 2 - moved.y, 0 - moved.z);
    // Pan is added after the scaling, so it counts in world units, and before the inverse is
    // taken, so both directions include it.
    m.translate(ui.pan_x, ui.pan_y, 0);
    ui.matrix = m;
    ui.inverse = m;
    ui.inverse.invert();
    ui.matrix.getTranspose();
    ui.inverse.getTranspose();
}

void _ui_calc_trans(OrvaneUI& ui) {
    ui.rotation = 0;
    // A box without area shows nothing; the quotients would be infinite.
    if (ui.box.w > 0 && ui.box.h > 0) {
        // Scale is world units per screen unit, so the larger quotient is the one that fits the
        // whole view. A 1600 by 800 view in a 400 by 800 box needs max(4, 1) = 4 upright but
        // max(2, 2) = 2 turned, so layout 0 turns it by 90 degrees and shows it twice as large.
        float upright = std::fmax(ui.view.w / ui.box.w, ui.view.h / ui.box.h);
        float turned = std::fmax(ui.view.w / ui.box.h, ui.view.h / ui.box.w);
        ui.scale = upright;
        if (ui.layout == 0 && turned < upright) {
            ui.scale = turned;
            ui.rotation = 90;
        }
    } else {
        ui.scale = 1;
    }
    _ui_calc_matrix(ui);
}

// The world rectangle under the box's corners.
static void _ui_calc_visible(OrvaneUI& ui) {
    // Two opposite corners are enough because the rotation is 0 or 90 degrees. A turn can reverse
    // their order along an axis, hence the minimum and the absolute difference.
    Vector3 a = ui.matrix * Vector3{ui.box.x, ui.box.y, 0};
    Vector3 b = ui.matrix * Vector3{ui.box.x + ui.box.w, ui.box.y + ui.box.h, 0};
    ui.visible = GfxRect{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

// Leaves scale and rotation alone: it refreshes what follows from them. After a change to view,
// _ui_calc_trans has to run first.
void _ui_calc_game(OrvaneUI& ui) {
    _ui_calc_view(ui);
    _ui_calc_matrix(ui);
    _ui_calc_visible(ui);
}

GfxRect _ui_zoom_out(Orvane& world, OrvaneUI& ui) {
    (void)ui;
    // A rectangle set through ui_view_set wins over the planets' bounds. A width or height of 0 or
    // less falls through to the scan.
    if (world.view_w > 0 && world.view_h > 0) return GfxRect{world.view_x, world.view_y, world.view_w, world.view_h};
    float x0 = UI_EXTENT_EMPTY, y0 = UI_EXTENT_EMPTY, x1 = -UI_EXTENT_EMPTY, y1 = -UI_EXTENT_EMPTY;
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !item.is_pickable || !item.has_planet) continue;
        float r = item.fleet_r;
        x0 = std::fmin(x0, item.position_x - r);
        y0 = std::fmin(y0, item.position_y - r);
        x1 = std::fmax(x1, item.position_x + r);
        y1 = std::fmax(y1, item.position_y + r);
    }
    return GfxRect{x0, y0, x1 - x0, y1 - y0};
}

void ui_init(Orvane& world, OrvaneUI& ui, int force) {
    // ui_loop and the setters call this each time, so the early return is what keeps the player's
    // selection and percentage from being reset. A waiting percent_next also stays untouched until
    // a call gets past it.
    if (!force && ui.initialised) return;
    _ui_reset_controls_all(ui);
    _ui_reset_track(ui);
    ui.initialised = 1;

    ui.percent = ui.settings.ui_percent ? ui.settings.ui_percent : 50;
    if (ui.percent_next) {
        ui.percent = ui.percent_next;
        ui.percent_next = 0;
    }
    if (!ui.screen_set) {
        ui.screen_set = 1;
        int w = 0, h = 0;
        gfx_get_size(&w, &h);
        ui.screen = GfxRect{0, 0, static_cast<float>(w), static_cast<float>(h)};
    }
    // The box must exist before _ui_calc_trans divides the view by it.
    _ui_calc_view(ui);
    ui.view = _ui_zoom_out(world, ui);
    ui.visible = ui.view;
    ui.map_mode = 0;
    ui.map_target.w = ui.map_target.h = 0;
    ui.rotation = 0;
    ui.zoom = 1.0f;
    ui.pan_x = ui.pan_y = 0;
    _ui_calc_trans(ui);
    _ui_calc_game(ui);
}

void ui_calc_trans(Orvane& world, OrvaneUI& ui) {
    ui_init(world, ui, 0);
    // Same order as in ui_init: box, then scale and rotation, then the matrices and the visible
    // rectangle.
    _ui_calc_view(ui);
    _ui_calc_trans(ui);
    _ui_calc_game(ui);
}

// The world's rectangle is stored before ui_init runs, because a first initialisation reads it
// back through _ui_zoom_out. The second look at w and h serves a record that was already set up.
void ui_view_set(Orvane& world, OrvaneUI& ui, float x, float y, float w, float h) {
    world.view_x = x;
    world.view_y = y;
    world.view_w = w;
    world.view_h = h;
    ui_init(world, ui, 0);
    ui.view = w > 0 && h > 0 ? GfxRect{x, y, w, h} : _ui_zoom_out(world, ui);
    ui_calc_trans(world, ui);
}

int ui_loop(Orvane& world, OrvaneUI& ui) {
    ui_init(world, ui, 0);
    ui_gmap_loop(world, ui);
    ui_track_loop(world, ui);
    return ui.tracker ? ui.tracker->track_size() : 0;
}

// ---------------------------------------------------------------------------------------------
// Screen measures

GfxRect ui_slider_rect(Orvane& world, OrvaneUI& ui) {
    (void)world;
    int w = 0, h = 0;
    gfx_get_size(&w, &h);
    // Position and size must match the numbers ui_slider uses for its hit test: the column starts
    // at 66 and is h - 132 high, which leaves 66 free below it too.
    float x = ui.settings.ui_lefty > 0 ? -1.0f : static_cast<float>(w - UI_SLIDER_WIDTH);
    float width = _ui_x_hide() ? 0.0f : static_cast<float>(UI_SLIDER_WIDTH);
    return GfxRect{x, 66, width, static_cast<float>(h - 132)};
}

GfxRect ui_gmap_rect(Orvane& world, OrvaneUI& ui) {
    (void)world;
    (void)ui;
    return GfxRect{0, 0, UI_ICON_SIZE, UI_ICON_SIZE};
}

float ui_game_sw() { return static_cast<float>(gfx_screen_w()); }
float ui_game_sh() { return static_cast<float>(gfx_screen_h()); }

// ---------------------------------------------------------------------------------------------
// Overview map

// The linear part of the matrix applied to a motion.
static Vector3 _ui_linear(const OrvaneUI& ui, float dx, float dy) {
    // Leaves out the translation column: a motion is a difference between two points, so shifting
    // it by the view's offset would be wrong.
    const float* m = ui.matrix.m;
    return Vector3{m[0] * dx + m[1] * dy, m[4] * dx + m[5] * dy, m[8] * dx + m[9] * dy};
}

void _ui_gmap_loop(Orvane& world, OrvaneUI& ui, bool use_gmap) {
    (void)world;
    if (ui.map_mode == 0) {
        // Turns the overview on when the view is over one and a half screens whichever way round
        // it is held. For 1280 by 720 the limits are 1921 and 1081: a 2000 by 1000 view exceeds
        // them both ways, while 1000 by 1500 fits when turned and stays off.
        float a = std::ceil(1.5f * ui_game_sw() + 1), b = std::ceil(1.5f * ui_game_sh() + 1);
        if ((ui.view.w > a || ui.view.h > b) && (ui.view.w > b || ui.view.h > a)) ui.map_mode = 1;
    }
    if (ui.layout != 0) ui.map_mode = 0;
    // With the switch off, a map_mode set above or by ui_zoom_out is back at 0 after this call,
    // and no easing takes place.
    if (!use_gmap) {
        ui.map_mode = 0;
        return;
    }
    const GfxRect& target = ui.map_target;
    if (ui.map_mode == 0 || target.w <= 0 || target.h <= 0) return;
    if (std::fabs(ui.view.x - target.x) <= 1 && std::fabs(ui.view.y - target.y) <= 1 &&
        std::fabs(ui.view.w - target.w) <= 1 && std::fabs(ui.view.h - target.h) <= 1)
        return;
    // Each frame covers 35 percent of what is left, so a gap of 100 becomes 65 and then about 42.
    // The test above ends the motion once all four values are within 1.
    ui.view.x = 0.35f * target.x + 0.65f * ui.view.x;
    ui.view.y = 0.35f * target.y + 0.65f * ui.view.y;
    ui.view.w = 0.35f * target.w + 0.65f * ui.view.w;
    ui.view.h = 0.35f * target.h + 0.65f * ui.view.h;
    _ui_calc_trans(ui);
    _ui_calc_view(ui);
    _ui_calc_matrix(ui);
    _ui_calc_visible(ui);
}

void ui_gmap_loop(Orvane& world, OrvaneUI& ui) { _ui_gmap_loop(world, ui, UI_USE_GMAP); }

void ui_zoom_out(Orvane& world, OrvaneUI& ui) {
    // Nothing here rebuilds the matrix, so it still describes the old picture. map_rect keeps that
    // area, which lets the key return to it if no pointer event picks another.
    Vector3 origin = ui.matrix * Vector3{0, 0, 0};
    Vector3 size = _ui_linear(ui, ui_game_sw(), ui_game_sh());
    ui.map_rect = GfxRect{origin.x, origin.y, size.x, size.y};
    ui.zoom = 1.0f;
    ui.zoom_icon_down = 0;
    ui.map_mode = 1;
    ui.pan_x = ui.pan_y = 0;
    ui.map_target = _ui_zoom_out(world, ui);
    ui_reset_commands(world, ui);
}

// The overview's choice under the pointer: a screen's worth of world, kept inside the extent.
static void _ui_gmap_pick(Orvane& world, OrvaneUI& ui, const Event& e) {
    GfxRect extent = _ui_zoom_out(world, ui);
    Vector3 p = ui.matrix * Vector3{e.x, e.y, 0};
    float w = ui_game_sw(), h = ui_game_sh();
    if (ui.rotation == 90) std::swap(w, h);
    // Capping the size to the extent keeps the upper limit of the clamp from falling below the
    // lower one. With an extent from 0 to 3000 and w at 1280, a pointer at 100 gives x = 0 and one
    // at 2900 gives 1720.
    w = std::fmin(w, extent.w);
    h = std::fmin(h, extent.h);
    float x = std::fmax(extent.x, std::fmin(p.x - w / 2, extent.x + extent.w - w));
    float y = std::fmax(extent.y, std::fmin(p.y - h / 2, extent.y + extent.h - h));
    ui.map_rect = GfxRect{x, y, w, h};
}

// A press has to land inside the edges, while a drag may touch them, so a press right at the
// border does not start and then lose the icon.
static bool _ui_in_icon(float x, float y, bool inclusive) {
    if (inclusive) return x >= 0 && x <= UI_ICON_SIZE && y >= 0 && y <= UI_ICON_SIZE;
    return x > 0 && x < UI_ICON_SIZE && y > 0 && y < UI_ICON_SIZE;
}

// Works in screen units, as the dispatcher calls it before converting the event. While the
// overview is shown it takes every event; a release or the key then leaves for mode -1 with
// map_rect as the target.
int ui_gmap(Orvane& world, OrvaneUI& ui, int n, Event e) {
    bool grave = e.type == UI_KEY_DOWN && e.unicode == UI_GRAVE;
    if (ui.map_mode == 0) return 0;
    if (ui.map_mode == 1) {
        if (e.type == UI_PRESS || e.type == UI_MOTION || e.type == UI_RELEASE) _ui_gmap_pick(world, ui, e);
        if (e.type == UI_RELEASE || grave) {
            ui.map_mode = -1;
            ui.map_target = ui.map_rect;
        }
        return 1;
    }
    switch (e.type) {
        case UI_PRESS:
            if (e.button == UI_MIDDLE) {
                ui.zoom_icon_event = e;
                return 1;
            }
            if (!_ui_in_icon(e.x, e.y, false)) return 0;
            ui.zoom_icon_down = -1;
            ui.zoom_icon_event = e;
            return 1;
        case UI_MOTION:
            // The value 2 is both the middle button's number in e.button and its bit in e.buttons.
            // Target and view move by the same amount, or the easing would pull the view back
            // after the drag.
            if (e.buttons & UI_MIDDLE) {
                Vector3 d = _ui_linear(ui, e.dx, e.dy);
                ui.map_target.x -= d.x;
                ui.map_target.y -= d.y;
                ui.view.x -= d.x;
                ui.view.y -= d.y;
                _ui_calc_trans(ui);
                _ui_calc_game(ui);
                return 1;
            }
            if (!ui.zoom_icon_down) return 0;
            if (_ui_in_icon(e.x, e.y, true)) return 1;
            // The press that began on the icon belongs to the world input from here on.
            ui.zoom_icon_down = 0;
            // The flag is cleared first, and the last argument 0 sends the stored press past the
            // slider and this function. Returning 0 lets the present motion follow that press into
            // the world.
            _ui_event(world, ui, n, ui.zoom_icon_event, 0);
            return 0;
        case UI_RELEASE:
            if (e.button == UI_MIDDLE) {
                // A middle click and a middle drag part here: pressed at (100, 100) and released
                // at (104, 103) adds up to 7, so it counts as a click.
                if (std::fabs(e.x - ui.zoom_icon_event.x) + std::fabs(e.y - ui.zoom_icon_event.y) < 10)
                    ui_zoom_out(world, ui);
                return 1;
            }
            if (!ui.zoom_icon_down) return 0;
            ui_zoom_out(world, ui);
            return 1;
        case UI_KEY_DOWN:
            if (!grave) return 0;
            ui_zoom_out(world, ui);
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Tracker entry points and the operations this design leaves empty

void ui_track_loop(Orvane& world, OrvaneUI& ui) {
    if (ui.map_mode != 0 && ui.tracker) ui.tracker->loop(world, ui);
}

int ui_track_motion(Orvane& world, OrvaneUI& ui, int n, Event e) {
    // A result of 1 tells the dispatcher that the tracker took the event, so buttons and gestures
    // do not see it.
    if (ui.map_mode == 0 || !ui.tracker) return 0;
    return ui.tracker->event(world, ui, n, e) ? 1 : 0;
}

void ui_from_near(Orvane& world, OrvaneUI& ui, int a, int b, int c) {
    (void)world;
    (void)ui;
    (void)a;
    (void)b;
    (void)c;
}

void ui_rubber_band(Orvane& world, OrvaneUI& ui) {
    (void)world;
    (void)ui;
}
