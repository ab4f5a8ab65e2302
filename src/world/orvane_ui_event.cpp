// Input over a world view: the dispatcher, keys and wheel, the percentage slider, button items, the
// mouse's gesture rules, picking, targets, orders and box selection. A motion is walked in unit steps
// so a fast drag still passes over every planet on its way; the walk gathers once what its points can
// reach, so a long drag over a full world does not cost steps times items.
#include "orvane_ui_event.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Matrices.h"
#include "orvane_host.h"
#include "orvane_misc.h"
#include "orvane_ui_track.h"

// Turns input events into changes of the send percentage, the selection and the orders given to
// items. _ui_event offers an event in screen units to the slider and the overview, then converts
// pointer events to world units and passes them to the tracker, the button items and the mouse
// gestures. _ui_motion_do holds the gesture rules; what it remembers between events lives in the
// pointer record and in ui.sel, where an entry names the record that chose the slot. An order
// needs a selection and then a target from ui_to_set before ui_deploy sends it. Long motions use a
// gathered UIWalk that must be kept in step with ui.sel.
enum {
    UI_BUTTON_LEFT = 1,
    UI_BUTTON_MIDDLE = 2,
    UI_BUTTON_RIGHT = 3,
    UI_MASK_MIDDLE = 2,
    UI_KEY_UP = 1,
    UI_KEY_DOWN_ARROW = 3,
    UI_KEY_PAGE_UP = 77,
    UI_KEY_PAGE_DOWN = 78,
    UI_KEY_PAD_FIRST = 28,
    UI_KEY_PAD_LAST = 37,
    UI_WALK_STEPS_MAX = 1 << 16,  // a motion this long (world units) is walked in no more steps
};

static const float UI_FIND_NONE = -99999.0f;
static const float UI_BUTTON_FAR = 99999.0f;

static int _ui_sdl_modstate() { return static_cast<int>(SDL_GetModState()); }
static int (*_ui_modstate)() = _ui_sdl_modstate;

// Replaces the source of the modifier keys; null goes back to asking SDL.
void ui_event_set_modstate(int (*modstate)()) { _ui_modstate = modstate ? modstate : _ui_sdl_modstate; }

// The two lowest bits of SDL's modifier state are left and right shift.
static bool _ui_shift_held() { return (_ui_modstate() & 3) != 0; }

// Limits the scan to the table, so loops that run below this value cannot index past its end.
static int _ui_high(const Orvane& world) { return std::min(std::max(world.high_water, 0), static_cast<int>(ORVANE_ITEMS)); }

// Owned by viewer n; a spectator owns nothing, whatever an item's owner_n holds.
static bool _ui_owned(const Item& item, int n) { return n > 0 && item.owner_n == n; }

// Viewer 0 and numbers outside the table get the zeroed item, so the viewer's option flags read as
// off.
static const Item& _ui_user(const Orvane& world, int n) {
    return n >= 1 && n < ORVANE_ITEMS ? world.items[n] : _item_dummy_zeroed();
}

// The slot of an item of the table, whatever its n field holds.
static int _ui_slot(const Orvane& world, const Item* item) { return static_cast<int>(item - world.items); }

static int _ui_clamp_percent(int percent) { return std::max(5, std::min(100, percent)); }

// ---------------------------------------------------------------------------------------------
// The bounded walk's gathered state

namespace {

// A pickable item and the steps of the walk whose points may come within its reach.
struct UINear {
    int n;
    // Both ends are inclusive step numbers.
    int first, last;
};

// Stands in for scans of the whole table during one motion. It stays true only while changes to
// ui.sel pass through _ui_sel_set and _ui_sel_clear with the walk given. The places that write
// ui.sel directly belong to releases and orders, which run without a walk.
struct UIWalk {
    int c = 0;
    int step = 0;
    int total = 0, mine = 0;      // the selection counts of the step-by-step rules, kept current
    std::vector<int> marked;      // slots whose sel may be non-zero
    std::vector<UINear> near;     // by first step
    size_t next = 0;
    std::vector<UINear> active;   // those whose steps include the current one
    std::vector<int> own_planets;  // what a box can select
    std::vector<int> own_units;
};

}  // namespace

// Slot 0 can hold a sel value but is left out, in line with the scan in _ui_count that starts at
// 1.
static bool _ui_counted(const Orvane& world, int slot) { return slot >= 1 && slot < _ui_high(world); }

// total counts what any pointer selected and mine what record c selected. Both must come out the
// same with and without a walk, since the gesture rules branch on them.
static void _ui_count(const Orvane& world, const OrvaneUI& ui, int c, const UIWalk* walk, int* total, int* mine) {
    if (walk) {
        *total = walk->total;
        *mine = walk->mine;
        return;
    }
    *total = *mine = 0;
    const int high = _ui_high(world);
    for (int i = 1; i < high; i++) {
        if (ui.sel[i] == 0) continue;
        (*total)++;
        if (ui.sel[i] == c) (*mine)++;
    }
}

static void _ui_sel_set(const Orvane& world, OrvaneUI& ui, UIWalk* walk, int slot, int value) {
    if (slot < 0 || slot >= ORVANE_ITEMS) return;
    int& entry = ui.sel[slot];
    if (walk) {
        if (_ui_counted(world, slot)) {
            // The counts move by the difference between the new and the old value. For record 1,
            // an entry going from 0 to 1 adds one to both; an entry going from 2 to 1 leaves total
            // alone and adds one to mine.
            walk->total += (value != 0) - (entry != 0);
            walk->mine += (value == walk->c) - (entry == walk->c);
        }
        // Slots outside the counted range are noted as well, so that _ui_sel_clear reaches them. A
        // slot noted twice does no harm, as clearing it again changes nothing.
        if (value && !entry) walk->marked.push_back(slot);
    }
    entry = value;
}

static void _ui_sel_clear(OrvaneUI& ui, UIWalk* walk) {
    if (!walk) {
        memset(ui.sel, 0, sizeof(ui.sel));
        return;
    }
    // Touches just the noted slots. This equals clearing the whole array because _ui_event_motion
    // notes every non-zero entry before the walk begins.
    for (int slot : walk->marked) ui.sel[slot] = 0;
    walk->marked.clear();
    walk->total = walk->mine = 0;
}

// ---------------------------------------------------------------------------------------------
// Picking

// The rules that do not depend on the point: live, pickable, own units only where the viewer may
// redirect fleets, no planet hidden from picking.
static bool _ui_pickable(const Orvane& world, int n, const Item& item) {
    if (item.in_use != 1 || !item.is_pickable) return false;
    if (item.is_unit && !(item.owner_n == n && _ui_user(world, n).ui_fleet_redirect)) return false;
    if (item.has_planet && (item.planet_mask & 8)) return false;
    return true;
}

// The item's score at (x, y); false when the point is out of its reach.
static bool _ui_pick_score(Orvane& world, int n, const Item& item, float x, float y, int mode, float* score) {
    const float dx = x - item.position_x, dy = y - item.position_y;
    // Distance to the item's edge, negative inside it. A pointer 12 from the centre of an item
    // with radius 20 gives -8.
    const float d = std::sqrt(dx * dx + dy * dy) - item.fleet_r;
    if (d > UI_PICK_RADIUS) return false;
    // Each step of base is worth 1000 points and outweighs ordinary distances. In mode 0 an own
    // planet has 3, another own item 2, a foreign planet 1; in mode 1 ownership does not count, so
    // planets of any owner compete on distance.
    float base = mode == 0 ? (item.owner_n == n ? 2.0f : 0.0f) + item.has_planet : item.has_planet;
    float u = 0;
    if (item.is_unit) {
        const Item& fleet = item_at(world, item.unit_fleet_n);
        const double fx = x - fleet.position_x, fy = y - fleet.position_y;
        const double D = std::sqrt(fx * fx + fy * fy), N = std::sqrt(static_cast<double>(fleet.fleet_ships));
        // A penalty from 0 to 200 that settles which of several overlapping units is meant: it
        // falls as the pointer nears the fleet's position and as the fleet has more ships. At
        // distance 100 with 100 ships the parts are 75 and 50, so u is 125. The floor of 1 keeps
        // both logarithms from going negative.
        u = static_cast<float>(100 * (1 - std::pow(0.5, std::log10(std::fmax(D, 1.0)))) +
                               100 * std::pow(0.5, std::log10(std::fmax(N, 1.0))));
    }
    *score = 1000 * base - (d + u);
    return true;
}

// The best of one candidate against the best so far: higher score, then the higher slot.
static void _ui_pick_better(int slot, float score, int* best_n, float* best) {
    // The tie rule makes the winner independent of the order of the candidates. The walk's active
    // list is ordered by step, not by slot, and must still agree with the full scan.
    if (score > *best || (score == *best && slot > *best_n)) {
        *best = score;
        *best_n = slot;
    }
}

static Item* _ui_pick_result(Orvane& world, int best_n) {
    if (best_n == 0) return nullptr;
    Item& item = world.items[best_n];
    if (!item.is_unit) return &item;
    // A unit stands for its fleet; one whose fleet is gone finds nothing.
    return item_live(world, item.unit_fleet_n) ? &world.items[item.unit_fleet_n] : nullptr;
}

static Item* _ui_find(Orvane& world, int n, float x, float y, int mode, const UIWalk* walk) {
    if (world.high_water < 2) return nullptr;
    int best_n = 0;
    float best = UI_FIND_NONE, score = 0;
    if (walk) {
        // These candidates passed _ui_pickable when they were gathered, so just the distance is
        // judged here.
        for (const UINear& near : walk->active) {
            if (_ui_pick_score(world, n, world.items[near.n], x, y, mode, &score))
                _ui_pick_better(near.n, score, &best_n, &best);
        }
        return _ui_pick_result(world, best_n);
    }
    const int high = _ui_high(world);
    for (int i = 1; i < high; i++) {
        const Item& item = world.items[i];
        if (!_ui_pickable(world, n, item)) continue;
        if (_ui_pick_score(world, n, item, x, y, mode, &score)) _ui_pick_better(i, score, &best_n, &best);
    }
    return _ui_pick_result(world, best_n);
}

Item* ui_find(Orvane& world, OrvaneUI& ui, int n, float x, float y, int mode) {
    (void)ui;
    return _ui_find(world, n, x, y, mode, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Targets, orders, selection

bool ui_to_set(Orvane& world, OrvaneUI& ui, int n, int c, int t) {
    // Records slot t as the target of pointer c if the viewer's mask allows it, and clears an
    // earlier target otherwise. Callers can therefore rely on K.to being either an accepted slot
    // or 0.
    if (c < 0 || c >= UI_CONTROLS) return false;
    OrvaneUIControl& K = ui.controls[c];
    if (!item_live(world, t)) {
        K.to = 0;
        return false;
    }
    const Item* target = &world.items[t];
    // The rules look at the fleet's owner when t is a unit, but K.to still receives t itself.
    if (target->is_unit) target = &item_at(world, target->unit_fleet_n);
    const int o = target->owner_n;
    const Item& owner = item_at(world, o);
    int bit;
    if (n == 0) {
        // Relation of the owner to the viewer: 1 own, 2 same team, 4 neutral, 8 any other. For
        // another owner's planet, mask bit 4 turns the 8 into 0, so the relation alone can no
        // longer admit it.
        bit = owner.user_neutral ? 4 : 8;
    } else {
        const Item& viewer = item_at(world, n);
        if (o == n) bit = 1;
        else if (owner.user_team_n == viewer.user_team_n) bit = 2;
        else if (owner.user_neutral) bit = 4;
        else bit = (target->planet_mask & 4) ? 0 : 8;
    }
    // Reveal bits sit above the four relation bits, and one common bit with the mask is enough. A
    // neutral owner without reveal gives code 4: mask 12 accepts it, mask 9 refuses it. With
    // reveal 1 the code is 20, which mask 16 accepts too. Viewer 0 uses 15, so reveal plays no
    // part there.
    const int code = (owner.user_reveal << 4) | bit;
    const int mask = n == 0 ? 15 : item_at(world, n).ui_to_mask;
    const bool accepted = (code & mask) != 0;
    K.to = accepted ? t : 0;
    return accepted;
}

// Orders leave through the shell, which applies them here or sends them to the server; a world
// that is not the game's own takes them at once.
static void _ui_order_send(Orvane& world, int percent, int from, int to) {
    if (!orvane_host_send(world, percent, from, to)) ov_send(world, percent, from, to);
}

static void _ui_order_redirect(Orvane& world, int fleet, int to) {
    if (!orvane_host_redirect(world, fleet, to)) ov_redirect(world, fleet, to);
}

// Carries out the pending order of pointer c, then drops that pointer's selection and record.
// Without a target no order goes out, but the selection is dropped all the same.
void ui_deploy(Orvane& world, OrvaneUI& ui, int n, int c) {
    if (c < 0 || c >= UI_CONTROLS) return;
    const int t = ui.controls[c].to;
    if (t != 0) {
        // Taken out whichever pointer selected it, so an item is not told to send to itself.
        if (t > 0 && t < ORVANE_ITEMS) ui.sel[t] = 0;
        // Chosen before any order, so fleets made by this deploy are not redirected by it.
        std::vector<int> orders;
        // The ownership test keeps out items that changed hands since they were selected, and
        // leaves viewer 0 with no orders at all.
        for (int i = 0; i < ORVANE_ITEMS; i++)
            if (ui.sel[i] == c && item_live(world, i) && _ui_owned(world.items[i], n)) orders.push_back(i);
        for (int i : orders) {
            const Item& item = world.items[i];
            // An order carried out at once may have ended an item further down the list, so each
            // is looked at again.
            if (item.in_use != 1) continue;
            if (item.has_planet) _ui_order_send(world, ui.percent, i, t);
            else if (item.has_fleet) _ui_order_redirect(world, i, t);
        }
    }
    for (int32_t& s : ui.sel)
        if (s == c) s = 0;
    ui_reset(world, ui, c);
}

// v is the record number to store. Selections of other pointers are cleared too, and planets
// hidden from picking are included, unlike in a box.
static void _ui_select_all(Orvane& world, OrvaneUI& ui, int n, int v, UIWalk* walk) {
    _ui_sel_clear(ui, walk);
    const int high = _ui_high(world);
    for (int i = 1; i < high; i++) {
        const Item& item = world.items[i];
        if (item.in_use == 1 && item.has_planet && _ui_owned(item, n)) _ui_sel_set(world, ui, walk, i, v);
    }
}

void ui_select_all(Orvane& world, OrvaneUI& ui, int n, int v) { _ui_select_all(world, ui, n, v, nullptr); }

static bool _ui_box_planet(const Item& item, int n) {
    return item.in_use == 1 && item.has_planet && _ui_owned(item, n) && !(item.planet_mask & 8);
}

static bool _ui_box_unit(const Item& item, int n) { return item.in_use == 1 && item.is_unit && _ui_owned(item, n); }

static void _ui_box(Orvane& world, OrvaneUI& ui, int n, int c, int final, UIWalk* walk) {
    if (c < 0 || c >= UI_CONTROLS) return;
    OrvaneUIControl& K = ui.controls[c];
    // The drag may go in any direction, so the corners are put in order first.
    float x0 = std::fmin(K.box_x0, K.box_x1), x1 = std::fmax(K.box_x0, K.box_x1);
    float y0 = std::fmin(K.box_y0, K.box_y1), y1 = std::fmax(K.box_y0, K.box_y1);
    // A side longer than 5 turns the armed box into a real one, and it stays real if the pointer
    // comes back. Until then the present selection is kept: a move from (100, 100) to (104, 103)
    // changes nothing at this point.
    if (x1 - x0 > 5 || y1 - y0 > 5) {
        K.box_state = 1;
        K.to = 0;
    }
    if (K.box_state == 1) _ui_sel_clear(ui, walk);

    bool any = false;
    auto take_planet = [&](int i) {
        const Item& item = world.items[i];
        if (item.position_x >= x0 && item.position_x <= x1 && item.position_y >= y0 && item.position_y <= y1) {
            _ui_sel_set(world, ui, walk, i, c);
            any = true;
        }
    };
    const int high = _ui_high(world);
    if (walk) {
        for (int i : walk->own_planets) take_planet(i);
    } else {
        for (int i = 1; i < high; i++)
            if (_ui_box_planet(world.items[i], n)) take_planet(i);
    }
    // Planets take precedence: units are considered only when the box holds no planet the viewer
    // can select.
    if (any) return;

    const float w = x1 - x0, h = y1 - y0;
    // A box with a diagonal under 15 is treated as a tap at its middle. It ends here, so the reset
    // at the bottom does not apply to it.
    if (std::sqrt(w * w + h * h) < 15) {
        // No walk is passed because the middle of the box need not be a point of the path the
        // candidates were gathered for.
        Item* hit = _ui_find(world, n, (x0 + x1) / 2, (y0 + y1) / 2, 0, nullptr);
        if (hit && _ui_owned(*hit, n)) _ui_sel_set(world, ui, walk, _ui_slot(world, hit), c);
        return;
    }

    bool selected = false;
    if (item_at(world, n).ui_fleet_redirect) {
        // A thin box is widened to 15 around its middle so that small units can be caught: a width
        // of 6 gains 4.5 on each side.
        if (w < 15) {
            x0 -= (15 - w) / 2;
            x1 += (15 - w) / 2;
        }
        if (h < 15) {
            y0 -= (15 - h) / 2;
            y1 += (15 - h) / 2;
        }
        auto take_unit = [&](int i) {
            const Item& unit = world.items[i];
            if (unit.position_x >= x0 && unit.position_x <= x1 && unit.position_y >= y0 && unit.position_y <= y1 &&
                unit.unit_fleet_n >= 1 && unit.unit_fleet_n < ORVANE_ITEMS) {
                // The unit's position decides, but its fleet is what gets selected, since orders
                // go to fleets.
                _ui_sel_set(world, ui, walk, unit.unit_fleet_n, c);
                selected = true;
            }
        };
        if (walk) {
            for (int i : walk->own_units) take_unit(i);
        } else {
            for (int i = 1; i < high; i++)
                if (_ui_box_unit(world.items[i], n)) take_unit(i);
        }
    }
    // A finished box that caught nothing clears this pointer's selection. During the drag an empty
    // box must not do this, as the reset would wipe its own corners.
    if (final == 1 && !selected) {
        _ui_reset_controls(ui, c);
        _ui_reset_track(ui);
    }
}

void ui_box(Orvane& world, OrvaneUI& ui, int n, int c, int final) { _ui_box(world, ui, n, c, final, nullptr); }

// ---------------------------------------------------------------------------------------------
// Gesture rules

static void _ui_motion_do(Orvane& world, OrvaneUI& ui, int n, int c, int b, const Event& e, UIWalk* walk) {
    // One event at one world point, for pointer c. b is the button: 0 for none, 1 for left, 3 for
    // right. The tests run in a fixed order: hover and press tracking, plain motion, shift, right
    // button, box, press, release. Many rules return early, so moving one changes which of the
    // later ones still apply.
    if (c < 0 || c >= UI_CONTROLS) return;
    OrvaneUIControl& K = ui.controls[c];
    const SettingsUI& set = ui.settings;
    const float x = e.x, y = e.y;

    int total = 0, mine = 0;
    _ui_count(world, ui, c, walk, &total, &mine);
    // Raises the world's timer to at least 1 while anything is selected. _ui_event_motion relies
    // on this line when it decides which steps it may skip.
    if (total > 0 && world.time2 < 1.0f) world.time2 = 1.0f;
    // Once this pointer has a selection it is looking for a target, so the search stops preferring
    // the viewer's own items.
    Item* hit = _ui_find(world, n, x, y, mine != 0, walk);
    Item* planet = hit && hit->has_planet ? hit : nullptr;

    if (e.type == UI_EVENT_RELEASE) {
        K.hover = 0;
        // A release or motion that names a button but follows no press seen by this record is
        // ignored. This covers presses the slider took and releases after a finished order.
        if (e.button != 0 && K.down == 0) return;
    } else if (e.type == UI_EVENT_PRESS || e.type == UI_EVENT_MOTION) {
        K.hover = planet ? _ui_slot(world, planet) : 0;
        if (e.type == UI_EVENT_PRESS) K.down = 1;
        else if (e.button != 0 && K.down == 0) return;
    } else if (e.button != 0 && K.down == 0) {
        return;
    }

    const bool boxing = set.ui_box > 0 && K.box_state != 0;
    if (!boxing && e.type == UI_EVENT_MOTION) {
        if (!planet) {
            // With a button held the last target is kept when the pointer moves off it, so letting
            // go over empty space can still send there.
            if (b == 0) K.to = 0;
            // A negative from means the press hit an item already selected. Leaving it turns -7
            // into 7, so coming back to release on slot 7 no longer counts as a second tap.
            K.from = std::abs(K.from);
            return;
        }
        if (total > 0) {
            const int p = _ui_slot(world, planet);
            if (b == 0) K.to = 0;
            // Over the item the drag started from there is no target. The sign of from is left
            // alone here, so a tap with a slight tremble is still recognised on release.
            if (p == K.from || p == -K.from) {
                K.to = 0;
                return;
            }
            ui_to_set(world, ui, n, c, p);
            K.from = std::abs(K.from);
            if (K.from == p) K.to = 0;
            return;
        }
    }

    if (e.type == UI_EVENT_PRESS && b != 3) {
        if (planet && _ui_owned(*planet, n) && _ui_shift_held()) {
            K.box_state = 0;
            _ui_select_all(world, ui, n, c, walk);
            K.to = 0;
            K.from = _ui_slot(world, planet);
            return;
        }
    }
    // Press and release both send, whichever first finds a target. After an order ui_deploy has
    // cleared down, so the release of the same click stops at the test above.
    if ((e.type == UI_EVENT_PRESS || e.type == UI_EVENT_RELEASE) && b == 3) {
        if (total == 0) return;
        // With no planet under the pointer, a target found earlier is used as it stands.
        if (planet) ui_to_set(world, ui, n, c, _ui_slot(world, planet));
        if (K.to == 0) return;
        ui_deploy(world, ui, n, c);
        return;
    }

    if (boxing) {
        if (e.type == UI_EVENT_MOTION) {
            K.box_x1 = x;
            K.box_y1 = y;
            // The box is applied on every motion, so the selection follows the drag before the
            // button is released.
            _ui_box(world, ui, n, c, 0, walk);
            if (K.box_state == 1) K.hover = 0;
            return;
        }
        if (e.type == UI_EVENT_RELEASE) {
            _ui_box(world, ui, n, c, 1, walk);
            K.box_state = 0;
            K.from = 0;
            return;
        }
    }

    // Decides whether a press may act on the item or begins a box instead. An unselected foreign
    // item starts a box, and so does a fleet that is not yet selected or any fleet with drag and
    // drop off.
    Item* candidate = hit && (total > 0 || _ui_owned(*hit, n)) ? hit : nullptr;
    if (candidate) {
        if (candidate->has_fleet) {
            if (!(set.ui_drag_drop > 0 && ui.sel[_ui_slot(world, candidate)] != 0)) candidate = nullptr;
        } else if (set.ui_drag_drop <= 0 && !(total > 0)) {
            candidate = nullptr;
        }
    }

    if (e.type == UI_EVENT_PRESS && !candidate && set.ui_box > 0) {
        K.box_x0 = K.box_x1 = x;
        K.box_y0 = K.box_y1 = y;
        // Both corners start at the press, and -1 means armed: _ui_box raises it to 1 when the
        // pointer has moved far enough.
        K.box_state = -1;
        return;
    }

    if (e.type == UI_EVENT_PRESS) {
        if (!hit || !_ui_owned(*hit, n)) return;
        const int f = _ui_slot(world, hit);
        if (ui.sel[f] != 0) {
            // The minus sign remembers that the item was selected before this press, which is how
            // the release tells a second tap from a first.
            K.from = -f;
        } else {
            _ui_sel_set(world, ui, walk, f, c);
            K.from = f;
        }
        if (set.ui_double_reinforce <= 0) K.to = 0;
        return;
    }

    if (e.type != UI_EVENT_RELEASE) return;

    if (!hit) {
        if (total <= 0) return;
        if (set.ui_drag_drop > 0) {
            if (set.ui_right_only > 0 && K.from == 0) return;
            // The drag passed over an accepted planet and ended beside it; the order goes to that
            // planet.
            if (K.to != 0) {
                ui_deploy(world, ui, n, c);
                return;
            }
            // A drag that began on an item keeps its selection when dropped on nothing. A click
            // that began on nothing clears the selections of all pointers.
            if (K.from != 0) return;
            _ui_reset_controls_all(ui);
        } else {
            _ui_reset_controls(ui, c);
        }
        _ui_reset_track(ui);
        return;
    }

    const int h = _ui_slot(world, hit);
    const bool own = _ui_owned(*hit, n);
    // A second tap on the one selected planet takes all of the viewer's planets. It stands before
    // the rules below because they would read the same tap as a deselect or a reinforcement.
    if (set.ui_double_select > 0 && total == 1 && hit->has_planet && own && ui.sel[h] != 0 && K.from == -h) {
        _ui_select_all(world, ui, n, c, walk);
        K.from = h;
        return;
    }
    if (set.ui_right_only > 0) {
        if (set.ui_double_reinforce > 0) {
            if (K.from == 0) return;
        } else {
            // With reinforcement off, a second tap takes the item out of the selection again.
            if (own && K.from == -h) {
                ui.sel[h] = 0;
                K.from = 0;
                K.to = 0;
                return;
            }
            if (K.from == 0) return;
        }
    } else if (set.ui_double_reinforce <= 0) {
        if (own && K.from == -h) {
            ui.sel[h] = 0;
            K.from = 0;
            K.to = 0;
            return;
        }
    } else if (hit->has_planet && own && ui.sel[h] != 0 && K.from == -h) {
        // With it on, a second tap sends the rest of the selection there. If 3 and 5 are selected
        // and 5 is tapped, from is -5, the target becomes 5, ui_deploy removes 5 from the
        // selection, and 3 sends to 5.
        ui_to_set(world, ui, n, c, h);
        ui_deploy(world, ui, n, c);
        return;
    }
    if (set.ui_drag_drop <= 0 && K.from != 0) return;
    // The end of a tap that just selected the item: the selection stays, and the record forgets
    // the press.
    if (own && (h == K.from || h == -K.from)) {
        K.to = 0;
        K.from = 0;
        return;
    }
    // A fleet can be selected but is no destination for a release.
    if (!hit->has_planet) {
        K.to = 0;
        K.from = 0;
        return;
    }
    ui_to_set(world, ui, n, c, h);
    ui_deploy(world, ui, n, c);
}

// Applies the rules to a single point with full scans and no splitting of the motion.
void _ui_event_motion_do(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e) {
    _ui_motion_do(world, ui, n, c, b, e, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Motion splitting

// The number of unit steps a motion is cut into.
static int _ui_walk_steps(const Event& e) {
    // Rounding len + 1 down keeps each step under one unit: a motion of 10 gives 11 steps, no
    // motion gives 1. Length is compared with the limit before the conversion, because a float too
    // large for int has no defined result.
    const float len = std::sqrt(e.dx * e.dx + e.dy * e.dy);
    if (!std::isfinite(len)) return 1;
    if (len + 1 >= UI_WALK_STEPS_MAX) return UI_WALK_STEPS_MAX;
    return static_cast<int>(len + 1);
}

// Step i of s from a to b, the same arithmetic for every walk.
static Event _ui_walk_point(const Event& e, float ax, float ay, int s, int i) {
    Event step = e;
    step.x = (static_cast<float>(s - i) * ax + static_cast<float>(i) * e.x) / static_cast<float>(s);
    step.y = (static_cast<float>(s - i) * ay + static_cast<float>(i) * e.y) / static_cast<float>(s);
    // The step's position already contains the movement.
    step.dx = step.dy = 0;
    return step;
}

// Visits the same points as _ui_event_motion but scans the table anew at each one, so its cost is
// steps times items.
void _ui_event_motion_literal(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e) {
    if (e.type != UI_EVENT_MOTION) {
        _ui_motion_do(world, ui, n, c, b, e, nullptr);
        return;
    }
    const int s = _ui_walk_steps(e);
    const float ax = e.x - e.dx, ay = e.y - e.dy;
    // Both ends are included, so s steps mean s + 1 calls.
    for (int i = 0; i <= s; i++) _ui_motion_do(world, ui, n, c, b, _ui_walk_point(e, ax, ay, s, i), nullptr);
}

// Gathers the pickable items whose reach the path from a to the event's point passes through, each
// with the steps that may fall inside its reach (a unit wider, for rounding), by first step.
static void _ui_walk_gather(Orvane& world, int n, const Event& e, float ax, float ay, int s, UIWalk& walk) {
    const double bx = e.x, by = e.y;
    const double lx = bx - ax, ly = by - ay, len = std::sqrt(lx * lx + ly * ly);
    const bool still = !(len > 1e-6);
    const int high = _ui_high(world);
    for (int i = 1; i < high; i++) {
        const Item& item = world.items[i];
        if (!_ui_pickable(world, n, item)) continue;
        // One unit beyond the limit used in _ui_pick_score. A step range that is too wide costs a
        // little time, while one too narrow would lose a hit.
        const double reach = static_cast<double>(item.fleet_r) + UI_PICK_RADIUS + 1;
        const double vx = item.position_x - ax, vy = item.position_y - ay;
        if (!std::isfinite(reach) || !std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(len)) {
            walk.near.push_back(UINear{i, 0, s});  // the step rules will judge it
            continue;
        }
        // Without a direction there is nothing to project on, so a plain circle test decides for
        // all steps.
        if (still) {
            if (vx * vx + vy * vy <= reach * reach) walk.near.push_back(UINear{i, 0, s});
            continue;
        }
        // along is the item's position measured on the path and across its distance from the
        // path's line. For a path from (0, 0) to (100, 0), an item at (50, 30) and a reach of 50,
        // along is 50, across 30 and half 40. With 101 steps that gives steps 9 to 92.
        const double along = (vx * lx + vy * ly) / len, across = std::fabs(vx * ly - vy * lx) / len;
        if (across > reach) continue;
        const double half = std::sqrt(reach * reach - across * across);
        const double steps_per_unit = s / len;
        const double lo = std::floor((along - half) * steps_per_unit) - 1, hi = std::ceil((along + half) * steps_per_unit) + 1;
        // The line comes within reach, but before the start or after the end of the motion.
        if (hi < 0 || lo > s) continue;
        walk.near.push_back(UINear{i, static_cast<int>(std::max(lo, 0.0)), static_cast<int>(std::min(hi, double(s)))});
    }
    // _ui_walk_advance goes through the list with one index and depends on this order.
    std::stable_sort(walk.near.begin(), walk.near.end(),
                     [](const UINear& a, const UINear& b) { return a.first < b.first; });
}

static void _ui_walk_advance(UIWalk& walk, int i) {
    walk.step = i;
    size_t keep = 0;
    // Entries whose last step has passed are squeezed out in place, then those that begin by now
    // are added. Steps must be given in rising order, since next does not go back.
    for (size_t k = 0; k < walk.active.size(); k++)
        if (walk.active[k].last >= i) walk.active[keep++] = walk.active[k];
    walk.active.resize(keep);
    while (walk.next < walk.near.size() && walk.near[walk.next].first <= i) {
        if (walk.near[walk.next].last >= i) walk.active.push_back(walk.near[walk.next]);
        walk.next++;
    }
}

void _ui_event_motion(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e) {
    // A press or release is a single point, and a bad record number is left for the rules to
    // refuse.
    if (e.type != UI_EVENT_MOTION || c < 0 || c >= UI_CONTROLS) {
        _ui_motion_do(world, ui, n, c, b, e, nullptr);
        return;
    }
    // One scratch record for every motion: the input runs on the main thread only.
    static UIWalk walk;
    // The record outlives the call, so whatever the previous motion left has to be emptied; clear
    // keeps the vectors' storage for reuse. A second motion started from inside the loop below
    // would overwrite it.
    walk.c = c;
    walk.marked.clear();
    walk.near.clear();
    walk.active.clear();
    walk.own_planets.clear();
    walk.own_units.clear();
    walk.next = 0;

    const int s = _ui_walk_steps(e);
    const float ax = e.x - e.dx, ay = e.y - e.dy;
    _ui_count(world, ui, c, nullptr, &walk.total, &walk.mine);
    // Starts at 0, not 1, because _ui_sel_clear relies on this list to reach each non-zero entry.
    for (int i = 0; i < ORVANE_ITEMS; i++)
        if (ui.sel[i] != 0) walk.marked.push_back(i);
    _ui_walk_gather(world, n, e, ax, ay, s, walk);

    OrvaneUIControl& K = ui.controls[c];
    const bool boxing = ui.settings.ui_box > 0 && K.box_state != 0;
    // The lists can be made once per motion: the steps change the selection, not which items exist
    // or who owns them.
    if (boxing) {
        const int high = _ui_high(world);
        for (int i = 1; i < high; i++) {
            if (_ui_box_planet(world.items[i], n)) walk.own_planets.push_back(i);
            if (_ui_box_unit(world.items[i], n)) walk.own_units.push_back(i);
        }
    }

    for (int i = 0; i <= s; i++) {
        // Comes before the skip below so that the active list is right again when the last step
        // runs.
        _ui_walk_advance(walk, i);
        // A box being dragged replaces the selection at every step, clears the target and the hover:
        // once the second timer is up, only the last step leaves a trace.
        if (boxing && i < s && K.box_state == 1 && world.time2 >= 1.0f) continue;
        _ui_motion_do(world, ui, n, c, b, _ui_walk_point(e, ax, ay, s, i), &walk);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void ui_event_motion(Orvane& world, OrvaneUI& ui, int n, Event e) {
    // The mouse uses record 1. The middle button is left out here because the overview handles it.
    OrvaneUIControl& K = ui.controls[1];
    K.owner = -1;
    int b = 0;
    if (e.type == UI_EVENT_PRESS || e.type == UI_EVENT_RELEASE) {
        if (e.button == UI_BUTTON_MIDDLE) return;
        b = e.button == UI_BUTTON_LEFT ? 1 : e.button == UI_BUTTON_RIGHT ? 3 : 0;
    } else if (e.type == UI_EVENT_MOTION) {
        if (e.buttons == UI_MASK_MIDDLE) return;
        // Any held button counts as 1 in a motion, so the right button's rules are reached by its
        // press and release alone.
        b = e.buttons == 0 ? 0 : 1;
    }
    _ui_event_motion(world, ui, n, 1, b, e);
    // The gesture is over, so target, origin and box are dropped before the motion below looks at
    // the point afresh.
    if (e.type == UI_EVENT_RELEASE) memset(&K, 0, sizeof(K));
    if (e.type == UI_EVENT_PRESS || e.type == UI_EVENT_RELEASE) {
        K.owner = -1;
        Event motion = e;
        motion.type = UI_EVENT_MOTION;
        // Repeats the point as a motion so that the hover, and after a press the target, match
        // what now lies under the pointer without waiting for the mouse to move.
        _ui_event_motion(world, ui, n, 1, b, motion);
    }
}

// ---------------------------------------------------------------------------------------------
// Button items

Item* ui_find_button(Orvane& world, float x, float y) {
    Item* best = nullptr;
    float best_d = UI_BUTTON_FAR;
    const int high = _ui_high(world);
    for (int i = 1; i < high; i++) {
        Item& item = world.items[i];
        if (item.in_use != 1 || !item.has_button) continue;
        const float s = item.image_scale;
        // The image hangs on its centre point, not its corner: with image_w 100, image_cx 50,
        // scale 0.5 and position 200, it reaches from 175 to 225. Edges count as inside.
        const float left = item.position_x - item.image_cx * s, right = item.position_x + (item.image_w - item.image_cx) * s;
        const float top = item.position_y - item.image_cy * s, bottom = item.position_y + (item.image_h - item.image_cy) * s;
        if (!(x >= left && x <= right && y >= top && y <= bottom)) continue;
        const float cx = (left + right) / 2 - x, cy = (top + bottom) / 2 - y;
        const float d = std::sqrt(cx * cx + cy * cy);
        // Where buttons overlap, the one whose middle is nearest wins; on equal distance the lower
        // slot stays.
        if (d < best_d) {
            best_d = d;
            best = &item;
        }
    }
    return best;
}

int ui_event_button(Orvane& world, OrvaneUI& ui, Event e) {
    (void)ui;
    if (e.type != UI_EVENT_PRESS && e.type != UI_EVENT_MOTION && e.type != UI_EVENT_RELEASE) return 0;
    Item* button = ui_find_button(world, e.x, e.y);
    // The mod hears of each pointer event, including those that hit no button, which carry an
    // empty value and n = 0.
    if (orvane_host_mod_runs()) {
        var event(4, 0);
        event["type"] = var(e.type == UI_EVENT_PRESS ? "ui:down" : e.type == UI_EVENT_RELEASE ? "ui:up" : "ui:motion");
        // strnlen limits the read to the array, so a name that fills it without a terminator is
        // still handled.
        event["value"] = var(button ? std::string(button->button_name, strnlen(button->button_name, sizeof(button->button_name)))
                                    : std::string());
        event["dx"] = var(e.dx);
        event["dy"] = var(e.dy);
        event["x"] = var(e.x);
        event["y"] = var(e.y);
        event["n"] = var(button ? _ui_slot(world, button) : 0);
        event["b"] = var(e.button);
        orvane_host_mod_event(event);
    }
    return button ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Percentage slider

int _ui_slider_value(float y, float column_length) {
    // The column runs from 66 to L + 66, and the scale from 77 to L + 55, so 11 units at either
    // end read as full or as 5. On a screen 720 high L is 588, and y = 360 gives 100 - 283 * 95 /
    // 566 = 52.5.
    float f = 100 - (y - 77) * 95 / (column_length - 22);
    if (std::isnan(f) || f > 100) return 100;  // a column too short to slide along reads as full
    if (f < 5) return 5;
    const int t = static_cast<int>(f);
    // Snaps to a multiple of 5 using whole numbers: 52 to 56 become 55, and 57 becomes 60.
    return ((2 * t + 7) / 10) * 5;
}

// Works in screen units and returns 1 when the event is used up. slider_start carries the hold
// between events: 0 for none, positive on the column, negative after a press on the area below it.
int ui_slider(Orvane& world, OrvaneUI& ui, int n, Event e) {
    int W = 0, H = 0;
    gfx_get_size(&W, &H);
    const float L = static_cast<float>(H - 132);
    const float X = ui.settings.ui_lefty > 0 ? -1.0f : static_cast<float>(W - UI_SLIDER_WIDTH);
    const bool hidden = orvane_host_x_hide() == 1;
    const bool paused = orvane_host_x_pause() == 1;
    const float width = hidden ? 0.0f : static_cast<float>(UI_SLIDER_WIDTH);
    const bool press = e.type == UI_EVENT_PRESS;

    if ((press || e.type == UI_EVENT_RELEASE) && e.button == UI_BUTTON_RIGHT) return 0;

    if (press && e.y > L + 88 && e.x > X && e.x < X + width) {
        ui.slider_event = e;
        ui.slider_start = -ui.percent;
        if (!paused) {
            // Goes to the next multiple of 25: 50 becomes 75, 55 also becomes 75, and 100 becomes
            // 125 and wraps to 25. While paused the press is taken without changing the value.
            ui.percent = ((ui.percent + 25) / 25) * 25;
            if (ui.percent > 100) ui.percent = 25;
        }
        return 1;
    }

    if (ui.slider_start != 0 && e.button == ui.slider_event.button) {
        if (e.type == UI_EVENT_MOTION) {
            if (e.buttons == 0) return 0;
            if (e.x < X || e.x > X + width) {
                // Leaving the column sideways cancels the hold. The absolute value restores the
                // earlier percentage for either sign, and the hold is cleared before the press is
                // replayed into the world, so this motion continues as a drag there.
                ui.percent = std::abs(ui.slider_start);
                ui.slider_start = 0;
                _ui_event(world, ui, n, ui.slider_event, 0);
                return 0;
            }
            if (ui.slider_start > 0) ui.percent = _ui_slider_value(e.y, L);
            return 1;
        }
        if (e.type == UI_EVENT_RELEASE) {
            // The value stays as last set. The release is passed on, but the pointer record never
            // saw the press and ignores it.
            ui.slider_start = 0;
            return 0;
        }
    }

    if (press && ui.settings.ui_slider > 0 && e.y >= 66 && e.y <= L + 66 && e.x >= X && e.x <= X + width) {
        // The old percentage has to be saved before the new one is set, or leaving the column
        // could not bring it back.
        ui.slider_start = ui.percent;
        ui.percent = _ui_slider_value(e.y, L);
        ui.slider_event = e;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

static bool _ui_gestures_on() {
    // While a mod shows its tabs or scene, pointer events reach button items and nothing else in
    // the world.
    if (!orvane_host_mod_runs()) return true;
    var state = orvane_host_mod_param("state");
    return !(state == "tabs" || state == "scene");
}

static int _ui_key(OrvaneUI& ui, const Event& e) {
    switch (e.key) {
        case UI_KEY_UP:
            ui.percent = std::min(100, ui.percent + 5);
            return 1;
        case UI_KEY_DOWN_ARROW:
            ui.percent = std::max(5, ui.percent - 5);
            return 1;
        case UI_KEY_PAGE_UP:
            ui.percent = std::min(100, ui.percent + 25);
            // The limits hold the value within 5 to 100, so 20 less 25 gives 5.
            return 1;
        case UI_KEY_PAGE_DOWN:
            ui.percent = std::max(5, ui.percent - 25);
            return 1;
        default:
            break;
    }
    // A keypad digit and any other key go by the character typed.
    if (e.unicode >= '1' && e.unicode <= '9') {
        // A typed 3 means 30 percent; 0 stands for 100, as the key after 9.
        ui.percent = 10 * (e.unicode - '0');
        return 1;
    }
    if (e.unicode == '0') {
        ui.percent = 100;
        return 1;
    }
    return 0;
}

static int _ui_wheel(OrvaneUI& ui, const Event& e) {
    float d = e.dy;
    if (ui.settings.ui_wheel_invert > 0) d = -d;
    // A positive dy lowers the percentage unless the player has inverted the wheel.
    ui.percent = _ui_clamp_percent(d > 0 ? ui.percent - 5 : ui.percent + 5);
    return 1;
}

// full is 0 for a press replayed by the slider or the overview, which must not be taken by them
// again. Those presses were stored before conversion, so they are still in screen units, as this
// function expects.
int _ui_event(Orvane& world, OrvaneUI& ui, int n, Event e, int full) {
    if (!ui.initialised) ui_init(world, ui, 0);
    if (full) {
        // The slider is passed over while the overview is shown, since the overview takes the
        // whole screen.
        if (ui.map_mode != 1) {
            if (int taken = ui_slider(world, ui, n, e)) return taken;
        }
        if (int taken = ui_gmap(world, ui, n, e)) return taken;
        if (ui.map_mode == 1) return 0;
    }
    const bool gestures = _ui_gestures_on();
    const bool pointer = e.type == UI_EVENT_PRESS || e.type == UI_EVENT_MOTION || e.type == UI_EVENT_RELEASE;
    if (!pointer) {
        if (!gestures) return 0;
        if (e.type == UI_EVENT_KEY) return _ui_key(ui, e);
        if (e.type == UI_EVENT_WHEEL) return _ui_wheel(ui, e);
        return 0;
    }

    // The screen values are kept in the raw fields, because the fields below are overwritten with
    // world units.
    e.raw_x = e.x;
    e.raw_y = e.y;
    e.raw_dx = e.dx;
    e.raw_dy = e.dy;
    const Vector3 p = ui.matrix * Vector3{e.x, e.y, 0};
    const float* m = ui.matrix.m;
    // Both components are computed before either is stored, as each needs the old dx and dy. The
    // translation is left out, so a still pointer gives zero at any view position.
    const float dx = m[0] * e.dx + m[1] * e.dy, dy = m[4] * e.dx + m[5] * e.dy;
    e.x = p.x;
    e.y = p.y;
    e.dx = dx;
    e.dy = dy;

    if (!gestures) return ui_event_button(world, ui, e);
    // The tracker has first claim while the overview is in use; after it a button item keeps the
    // event from the gestures.
    if (ui.map_mode != 0 && ui_track_motion(world, ui, n, e)) return 1;
    if (!ui_event_button(world, ui, e)) ui_event_motion(world, ui, n, e);
    return 1;
}

int ui_event(Orvane& world, OrvaneUI& ui, int n, Event e) { return _ui_event(world, ui, n, e, 1); }

// Viewer 0 owns nothing, so a spectator can hover, use the slider and press buttons but cannot
// select items or send orders.
int ui_event_watch(Orvane& world, OrvaneUI& ui, Event e) { return _ui_event(world, ui, 0, e, 1); }
