// The input and view state of one on-screen view of the world (OrvaneUI): selection, percentage,
// pointer records, the fit of the world's view into the screen box, zoom and pan as a matrix and
// its inverse, and the overview map mode. A plain record: split screen copies it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Matrices.h"
#include "orvane.h"
#include "orvane_ui_settings.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

class UITracker;

enum {
    UI_CONTROLS = 12,       // pointer records; the mouse uses index 1
    UI_SLIDER_WIDTH = 44,   // the percentage slider column
    UI_ICON_SIZE = 44,      // the zoom icon's square at the top left
};

// Build switches of the HUD, answered to the shell by builds_orvane_ui_use_gmap and
// builds_orvane_ui_show_rank_label: no overview map in this edition; names beside rank badges.
constexpr bool UI_USE_GMAP = false;
constexpr bool UI_SHOW_RANK_LABEL = true;

// One pointer's gesture.
struct OrvaneUIControl {
    int32_t owner;      // non-zero while in use (the mouse sets -1)
    int32_t to;         // target item of the pending order
    int32_t hover;      // planet under the pointer
    int32_t from;       // own item pressed last: n, or -n when it was already selected
    int32_t down;       // 1 after a press
    int32_t box_state;  // 0 none, -1 armed, 1 dragging
    float box_x0, box_y0;
    float box_x1, box_y1;
};
static_assert(sizeof(OrvaneUIControl) == 40, "pointer record is ten words");
static_assert(offsetof(OrvaneUIControl, to) == 4 && offsetof(OrvaneUIControl, hover) == 8 &&
                  offsetof(OrvaneUIControl, from) == 12 && offsetof(OrvaneUIControl, down) == 16,
              "pointer record order");
static_assert(offsetof(OrvaneUIControl, box_state) == 20 && offsetof(OrvaneUIControl, box_x0) == 24 &&
                  offsetof(OrvaneUIControl, box_y1) == 36,
              "box corners last");

struct OrvaneUI {
    int32_t percent;       // share of a planet's ships a send takes, 5..100
    int32_t slider_start;  // while the slider is held: percent before the press, or minus it after a tap
    Event slider_event;
    int32_t percent_next;  // applied and cleared by the next ui_init
    int32_t map_mode;      // overview: 0 off, 1 shown, -1 zoomed in from it
    int32_t zoom_icon_down;
    Event zoom_icon_event;
    GfxRect map_rect;    // world rectangle the overview will zoom into
    GfxRect map_target;  // view rectangle eased towards; w or h <= 0: none
    int32_t sel[ORVANE_ITEMS];  // per slot: 0, or the pointer record that selected it
    OrvaneUIControl controls[UI_CONTROLS];
    int32_t reserved;
    int32_t screen_set;  // 1 once screen has been taken from the drawing size
    GfxRect screen;      // drawing area in screen units
    GfxRect box;         // screen less the HUD margins
    float rotation;      // 0 or 90 degrees
    float scale;         // world units per screen unit
    float zoom;
    float pan_x, pan_y;
    Matrix4 matrix;   // screen -> world
    Matrix4 inverse;  // world -> screen
    GfxRect view;     // world rectangle fitted into box
    GfxRect visible;  // world rectangle box covers
    int32_t layout;   // 0 play, 1 scene/dialog/overlay, 2 tabs
    int32_t initialised;
    SettingsUI settings;  // the player's interface options, copied in by the play screens
    UITracker* tracker;   // owned by the record's owner, never by a copy (ui_deinit)
};
static_assert(std::is_trivially_copyable<OrvaneUI>::value, "split screen copies whole records");
static_assert(offsetof(OrvaneUI, percent) == 0 && offsetof(OrvaneUI, slider_event) == 8 &&
                  offsetof(OrvaneUI, percent_next) == 96 && offsetof(OrvaneUI, zoom_icon_event) == 108,
              "first fields");
static_assert(offsetof(OrvaneUI, sel) == 228 && offsetof(OrvaneUI, controls) == 16612 &&
                  offsetof(OrvaneUI, screen_set) == 17096,
              "selection and pointer records");
static_assert(offsetof(OrvaneUI, matrix) == 17152 && offsetof(OrvaneUI, layout) == 17440 &&
                  offsetof(OrvaneUI, initialised) == 17444 && offsetof(OrvaneUI, settings) == 17448,
              "transform, layout and the settings copy");

// Sets the record up (selection, tracker, percentage, screen, view fitted to the world); nothing
// when already initialised unless forced.
void ui_init(Orvane& world, OrvaneUI& ui, int force);
// Frees the tracker: only the record's owner calls it, once.
void ui_deinit(OrvaneUI& ui);

void ui_reset_all(Orvane& world, OrvaneUI& ui);
void ui_reset(Orvane& world, OrvaneUI& ui, int c);
// Hands the whole selection to the mouse record and clears the pointer records.
void ui_reset_commands(Orvane& world, OrvaneUI& ui);
void _ui_reset_controls(OrvaneUI& ui, int c);
void _ui_reset_controls_all(OrvaneUI& ui);
void _ui_reset_track(OrvaneUI& ui);

// Recomputes box, scale, rotation, matrices and the visible rectangle from view, zoom and pan.
void ui_calc_trans(Orvane& world, OrvaneUI& ui);
// The world's view rectangle, fitted into the box; w or h <= 0 fits the planets instead.
void ui_view_set(Orvane& world, OrvaneUI& ui, float x, float y, float w, float h);
// Per frame: the overview, then the tracker while the overview is on; the pointers down.
int ui_loop(Orvane& world, OrvaneUI& ui);

void _ui_calc_view(OrvaneUI& ui);
void _ui_calc_trans(OrvaneUI& ui);
void _ui_calc_matrix(OrvaneUI& ui);
void _ui_calc_game(OrvaneUI& ui);

// The overview map.
void ui_zoom_out(Orvane& world, OrvaneUI& ui);
// The world rectangle the whole game occupies.
GfxRect _ui_zoom_out(Orvane& world, OrvaneUI& ui);
void ui_gmap_loop(Orvane& world, OrvaneUI& ui);
// ui_gmap_loop with the build switch given.
void _ui_gmap_loop(Orvane& world, OrvaneUI& ui, bool use_gmap);
// Offered every event before the world input; 1 when the overview took it.
int ui_gmap(Orvane& world, OrvaneUI& ui, int n, Event e);

GfxRect ui_slider_rect(Orvane& world, OrvaneUI& ui);
GfxRect ui_gmap_rect(Orvane& world, OrvaneUI& ui);
float ui_game_sw();
float ui_game_sh();

void ui_track_loop(Orvane& world, OrvaneUI& ui);
int ui_track_motion(Orvane& world, OrvaneUI& ui, int n, Event e);
void ui_from_near(Orvane& world, OrvaneUI& ui, int a, int b, int c);
void ui_rubber_band(Orvane& world, OrvaneUI& ui);
