// Input over a world view: keys, wheel and the percentage slider set the percentage; presses, drags
// and releases select own planets and fleets, pick targets and give send and redirect orders; button
// items of mods raise "ui:down", "ui:motion" and "ui:up".
#pragma once

#include "orvane.h"
#include "orvane_ui.h"
#include "ryn_driver.h"

enum {
    UI_EVENT_KEY = 6,
    UI_EVENT_PRESS = 8,
    UI_EVENT_MOTION = 9,
    UI_EVENT_RELEASE = 10,
    UI_EVENT_WHEEL = 14,
    UI_PICK_RADIUS = 15,  // how far outside an item's radius the pointer still finds it
};

// The play screen's input entry for viewer n (0: a spectator); 1 when the event was taken.
int ui_event(Orvane& world, OrvaneUI& ui, int n, Event e);
int ui_event_watch(Orvane& world, OrvaneUI& ui, Event e);
// full 0 skips the slider and the overview map (they re-dispatch a press they kept this way).
int _ui_event(Orvane& world, OrvaneUI& ui, int n, Event e, int full);

// The percentage slider column and the tap button below it, in screen units.
int ui_slider(Orvane& world, OrvaneUI& ui, int n, Event e);
// The percentage a press or drag at screen height y on the slider column chooses.
int _ui_slider_value(float y, float column_length);

// Hands the pointer event (world units) to the mod; 1 when a button item lies under it.
int ui_event_button(Orvane& world, OrvaneUI& ui, Event e);
Item* ui_find_button(Orvane& world, float x, float y);

// The mouse through pointer record 1.
void ui_event_motion(Orvane& world, OrvaneUI& ui, int n, Event e);
// Walks a motion in unit steps through the gesture rules; presses and releases go straight through.
void _ui_event_motion(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e);
// The same walk done plainly, every step looking at every slot: the reference the bounded walk
// keeps to, for tests and benchmarks.
void _ui_event_motion_literal(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e);
// The gesture rules for pointer record c at one point; b: 0 no button, 1 left or held, 3 right.
void _ui_event_motion_do(Orvane& world, OrvaneUI& ui, int n, int c, int b, Event e);

// The item under a world point, a unit standing for its fleet; mode 0 prefers the viewer's own.
Item* ui_find(Orvane& world, OrvaneUI& ui, int n, float x, float y, int mode);
// Record c's target becomes t when the viewer's ui_to_mask accepts it, else none.
bool ui_to_set(Orvane& world, OrvaneUI& ui, int n, int c, int t);
// Sends each planet and redirects each fleet that record c selected to its target, then clears it.
void ui_deploy(Orvane& world, OrvaneUI& ui, int n, int c);
void ui_select_all(Orvane& world, OrvaneUI& ui, int n, int v);
// One step of record c's box selection; final on the release.
void ui_box(Orvane& world, OrvaneUI& ui, int n, int c, int final);

// Where the Shift state of a press comes from (SDL_GetModState by default; null restores it).
void ui_event_set_modstate(int (*modstate)());
