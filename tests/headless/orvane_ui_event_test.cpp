// Input over the world view in a local game, where orders show in the world itself: keys and wheel,
// the percentage slider, the mouse's gestures as a table, picking, button items reaching the mod, and
// the bounded motion walk against the plain step-by-step one on random drags over a busy world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "orvane_fleet.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_ui.h"
#include "orvane_ui_event.h"
#include "ryn_gfx.h"

namespace {

// A mod that only keeps the events it is handed.
class CaptureRunner : public ModsBase {
public:
    void event(var e) override { events.push_back(e); }
    std::vector<var> events;
};

int g_shift = 0;
// Installed through ui_event_set_modstate, this lets a test hold Shift by setting g_shift, without
// a real keyboard.
int test_modstate() { return g_shift; }

// Zeroing the whole event first leaves the key and character fields at 0, so a pointer event
// cannot look like a key press. For a motion, button carries the mask of held buttons instead of a
// button number.
Event make_event(int type, float x, float y, int button, float dx = 0, float dy = 0) {
    Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.x = x;
    e.y = y;
    e.dx = dx;
    e.dy = dy;
    e.button = button;
    return e;
}

// An 800 x 600 screen showing the world one unit per screen unit (layout 1 keeps it upright and
// without margins), so screen and world points are the same.
class HudInput : public ::testing::Test {
protected:
    // GestureTable calls this again for each row, so it has to build everything from nothing:
    // replacing game destroys the old Game, and world and ui must point into the new one before
    // they are used.
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        world = &game->world;
        ui = &game->ui;
        gfx_set_size(800, 600);
        g_shift = 0;
        ui_event_set_modstate(test_modstate);

        // me and ally get the same last argument, 1, while enemy and neutral get others; the mask
        // tests rely on L counting as an ally's planet. Planets are made in the order A, B, C, E,
        // N, L, so their slot numbers rise in that order, and the expected selections are written
        // to match.
        me = user_init(*world, "me", 0x2040ff, 1).n;
        ally = user_init(*world, "ally", 0x20ff40, 1).n;
        enemy = user_init(*world, "enemy", 0xff2020, 2).n;
        Item& nobody = user_init(*world, "neutral", 0x808080, 3);
        nobody.user_neutral = 1;
        neutral = nobody.n;
        A = planet_init(*world, me, 100, 100, 10, 100).n;
        B = planet_init(*world, me, 200, 100, 10, 100).n;
        C = planet_init(*world, me, 300, 100, 10, 100).n;
        E = planet_init(*world, enemy, 500, 300, 10, 50).n;
        N = planet_init(*world, neutral, 600, 300, 10, 20).n;
        L = planet_init(*world, ally, 400, 400, 10, 30).n;
        view();
    }
    void TearDown() override {
        // The modifier hook and the screen size live outside the fixture, so they are put back for
        // whichever test runs next.
        ui_event_set_modstate(nullptr);
        gfx_set_size(0, 0);
    }

    // The screen stays 800 x 600 whatever w and h are, so they set the scale: 1600 x 1200 makes
    // one screen unit two world units. The closing ui_reset_all means that a test changing the
    // view midway also starts its selection and gesture afresh.
    void view(float w = 800, float h = 600) {
        ui->screen_set = 1;
        ui->screen = GfxRect{0, 0, 800, 600};
        ui->layout = 1;
        ui_view_set(*world, *ui, 0, 0, w, h);
        ui_reset_all(*world, *ui);
    }

    // The default player is marked by -1 rather than 0, because 0 is a real choice here: it stands
    // for a spectator.
    int event(const Event& e, int n = -1) { return ui_event(*world, *ui, n < 0 ? me : n, e); }
    int press(float x, float y, int button = 1, int n = -1) { return event(make_event(UI_EVENT_PRESS, x, y, button), n); }
    int release(float x, float y, int button = 1, int n = -1) {
        return event(make_event(UI_EVENT_RELEASE, x, y, button), n);
    }
    // A motion arriving at (x, y) from (fx, fy) with the button mask held.
    int motion(float fx, float fy, float x, float y, int mask, int n = -1) {
        // The handler learns the start of the stroke from the deltas, as the event holds just the
        // end point. A motion from (90, 100) to (760, 100) is sent as x 760 with dx 670.
        return event(make_event(UI_EVENT_MOTION, x, y, mask, x - fx, y - fy), n);
    }
    int key(int code, int character) {
        Event e = make_event(UI_EVENT_KEY, 0, 0, 0);
        // The key code and the character are set separately because a key may arrive with one, the
        // other or both, and the handler looks at the code first.
        e.key = code;
        e.unicode = character;
        return event(e);
    }

    // Lists slots in rising order whichever record selected them, since sel[i] holds a record
    // number and a nonzero value counts. Expected lists must therefore be in slot order too.
    std::vector<int> selected() const {
        std::vector<int> out;
        for (int i = 1; i < ORVANE_ITEMS; i++)
            if (ui->sel[i]) out.push_back(i);
        return out;
    }
    struct Fleet {
        int from, to;
        float ships;
        bool operator==(const Fleet& o) const { return from == o.from && to == o.to && ships == o.ships; }
    };
    // Rising slot order is also the order in which the fleets were made, as long as no lower slot
    // was freed in between. Tests that compare several fleets by index depend on this.
    std::vector<Fleet> fleets() const {
        std::vector<Fleet> out;
        for (int i = 1; i < world->high_water; i++) {
            const Item& f = world->items[i];
            if (f.in_use == 1 && f.has_fleet) out.push_back(Fleet{f.fleet_from_n, f.fleet_target, f.fleet_ships});
        }
        return out;
    }
    // A fleet of mine from A to E, its units moved to (x, y) and a little to the right.
    int own_fleet_at(float x, float y) {
        // The fleet is sent for real and then moved by hand, so its units and links are the ones
        // the game makes. The units are spread over x to x + 4 in a row, with the fleet item
        // itself in the middle at x + 2. Sending takes ships from A, so A no longer holds its full
        // 100 afterwards.
        int f = ov_send(*world, 40, A, E);
        EXPECT_NE(f, 0);
        int k = 0;
        for (int i = 1; i < world->high_water; i++) {
            Item& unit = world->items[i];
            if (unit.in_use == 1 && unit.is_unit && unit.unit_fleet_n == f) {
                unit.position_x = x + (k++ % 5);
                unit.position_y = y;
            }
        }
        world->items[f].position_x = x + 2;
        world->items[f].position_y = y;
        return f;
    }
    CaptureRunner* run_capture_mod(const char* state = nullptr) {
        game->mods = new ModsAPI(*game);
        // Without a state argument the parameter is left unset, and keys and pointer then work as
        // in play.
        if (state) game->mods->params["state"] = var(state);
        CaptureRunner* runner = new CaptureRunner();
        game->runner = runner;
        return runner;
    }

    std::unique_ptr<Game> game;
    Orvane* world = nullptr;
    OrvaneUI* ui = nullptr;
    // These are slot numbers, not pointers, and 0 means none, matching the reserved slot 0.
    int me = 0, ally = 0, enemy = 0, neutral = 0;
    int A = 0, B = 0, C = 0, E = 0, N = 0, L = 0;
};

// ---------------------------------------------------------------------------------------------
// Keys and wheel

TEST_F(HudInput, KeysSetThePercentage) {
    // Read from the rows, code 1 adds 5, code 3 takes 5, code 77 adds 25 and code 78 takes 25,
    // held within 5 to 100: 90 + 25 = 115 becomes 100 and 20 - 25 = -5 becomes 5. A digit gives
    // ten times its value, with '0' meaning 100. taken is what ui_event returns, and it is 0 where
    // the key changes nothing.
    struct Case {
        int start, code, character;
        int taken, percent;
    } cases[] = {
        {50, 0, '0', 1, 100}, {50, 0, '7', 1, 70},  {50, 0, '1', 1, 10},   {100, 1, 0, 1, 100},
        {50, 1, 0, 1, 55},    {5, 3, 0, 1, 5},      {50, 3, 0, 1, 45},     {90, 77, 0, 1, 100},
        {50, 77, 0, 1, 75},   {20, 78, 0, 1, 5},    {50, 78, 0, 1, 25},    {50, 35, '7', 1, 70},  // keypad 7
        {50, 28, '0', 1, 100},  // keypad 0
        {50, 35, 0, 0, 50},     // a keypad key before its character arrives
        {50, 1, '9', 1, 55},    // the key code is looked at first
        {50, 5, 'a', 0, 50},    {50, 0, 0, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " key " << c.code << " char " << c.character);
        ui->percent = c.start;
        EXPECT_EQ(key(c.code, c.character), c.taken);
        EXPECT_EQ(ui->percent, c.percent);
    }
}

TEST_F(HudInput, WheelStepsByFiveWithinRange) {
    // Without inversion a positive dy lowers the percentage and a negative one raises it;
    // inversion swaps the two. A dy of 0 falls on the raising side, so 50 becomes 55. At either
    // end the step is cut off at 5 or 100, yet the event still counts as taken.
    struct Case {
        int invert, start;
        float dy;
        int percent;
    } cases[] = {
        {0, 50, 1, 45}, {0, 50, -1, 55}, {0, 5, 3, 5}, {0, 100, -1, 100}, {0, 50, 0, 55},
        {1, 50, 1, 55}, {1, 50, -1, 45}, {1, 100, 1, 100}, {1, 5, -2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "invert " << c.invert << " start " << c.start << " dy " << c.dy);
        ui->settings.ui_wheel_invert = c.invert;
        ui->percent = c.start;
        EXPECT_EQ(event(make_event(UI_EVENT_WHEEL, 400, 300, 0, 0, c.dy)), 1);
        EXPECT_EQ(ui->percent, c.percent);
    }
}

TEST_F(HudInput, KeysAndPointerOffWhileTheModShowsTabsOrScene) {
    for (const char* state : {"tabs", "scene"}) {
        SCOPED_TRACE(state);
        // run_capture_mod overwrites both pointers, so the objects of the previous round are
        // deleted first. In the first round there may be none, and deleting a null pointer does
        // nothing.
        delete game->runner;
        game->runner = nullptr;
        delete game->mods;
        game->mods = nullptr;
        CaptureRunner* runner = run_capture_mod(state);
        ui->percent = 50;
        EXPECT_EQ(key(0, '7'), 0);
        EXPECT_EQ(event(make_event(UI_EVENT_WHEEL, 400, 300, 0, 0, 1)), 0);
        EXPECT_EQ(ui->percent, 50);
        // A press on an own planet selects nothing, but the mod still hears it.
        EXPECT_EQ(press(100, 100), 0);
        EXPECT_TRUE(selected().empty());
        ASSERT_EQ(runner->events.size(), 1u);
        EXPECT_EQ(std::string(runner->events[0]["type"]), "ui:down");
    }
    // The state is looked up while an event is handled, so changing the parameter on the same mod
    // is enough to turn the keys back on.
    game->mods->params["state"] = var("play");
    EXPECT_EQ(key(0, '7'), 1);
    EXPECT_EQ(ui->percent, 70);
}

// ---------------------------------------------------------------------------------------------
// Slider (800 x 600: the column is x 756..800, y 66..534, the tap button below y 556)

TEST_F(HudInput, SliderValuesAlongTheColumn) {
    ui->settings.ui_slider = 1;
    // The value falls in a straight line from 100 at y 77 to 5 at y 523, so f = 5 + 95 * (523 - y)
    // / 446. At y 188.5 that is 5 + 95 * 0.75 = 76.25, which is cut to 76 and rounded to 75. The
    // ends of the column, y 66 and y 534, lie 11 units beyond this track and are held at 100 and
    // 5.
    struct Case {
        float y;
        int percent;
    } cases[] = {
        {77, 100}, {66, 100}, {523, 5}, {534, 5},
        {300, 55},    // f = 52.5: multiples of 5 round 52 up
        {306, 50},    // f = 51.2: 51 rounds down
        {188.5f, 75}, // f = 76.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        ui->percent = 40;
        ui->slider_start = 0;
        EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 770, c.y, 1)), 1);
        EXPECT_EQ(ui->percent, c.percent);
        // While the column is held, slider_start keeps the percentage from before the press, so
        // that leaving sideways can restore it; 0 means that the slider is not held.
        EXPECT_EQ(ui->slider_start, 40);
        EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_RELEASE, 770, c.y, 1)), 0);
        EXPECT_EQ(ui->slider_start, 0);
    }
    EXPECT_EQ(_ui_slider_value(77, 0), 100) << "a column too short to slide along";
}

TEST_F(HudInput, SliderDragFollowsTheColumnAndTheRightButtonIsIgnored) {
    ui->settings.ui_slider = 1;
    ui->percent = 40;
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 770, 188.5f, 3)), 0);
    EXPECT_EQ(ui->percent, 40);
    EXPECT_EQ(press(770, 188.5f), 1);
    EXPECT_EQ(ui->percent, 75);
    EXPECT_EQ(motion(770, 188.5f, 780, 77, 1), 1);
    EXPECT_EQ(ui->percent, 100);
    EXPECT_EQ(motion(780, 77, 780, 523, 1), 1);
    EXPECT_EQ(ui->percent, 5);
    // ui_slider answers 0 to a release even when it was holding the slider, so the return value
    // says nothing here and the state is checked instead. The percentage reached by the drag
    // stays.
    release(780, 523);
    EXPECT_EQ(ui->slider_start, 0);
    EXPECT_EQ(ui->percent, 5);
    // Without the setting the column takes no press.
    ui->settings.ui_slider = 0;
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 770, 188.5f, 1)), 0);
}

TEST_F(HudInput, SliderTapButtonCyclesUnlessPaused) {
    ui->percent = 50;
    // A tap moves to the next multiple of 25, and from 100 it wraps round to 25 instead of
    // reaching 125.
    int expected[] = {75, 100, 25, 50};
    for (int want : expected) {
        int before = ui->percent;
        EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 780, 580, 1)), 1);
        EXPECT_EQ(ui->percent, want);
        // A tap stores the old percentage with a minus sign. The sign is what tells a held tap
        // button from a held column, so code that tests slider_start has to handle negative
        // values.
        EXPECT_EQ(ui->slider_start, -before);
        ui_slider(*world, *ui, me, make_event(UI_EVENT_RELEASE, 780, 580, 1));
    }
    ui->percent = 40;
    ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 780, 580, 1));
    EXPECT_EQ(ui->percent, 50) << "(40 + 25) div 25 x 25";
    ui_slider(*world, *ui, me, make_event(UI_EVENT_RELEASE, 780, 580, 1));
    // While paused, the tap button still takes the press and marks itself held, so the press does
    // not fall through to the world, but the percentage stays as it was.
    game->settings.x_pause = 1;
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 780, 580, 1)), 1);
    EXPECT_EQ(ui->percent, 50);
    EXPECT_EQ(ui->slider_start, -50);
    // A tap's drag within the column changes nothing.
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_MOTION, 780, 300, 1)), 1);
    // A column drag to y 300 would have set 55; the negative slider_start keeps the motion from
    // being read that way.
    EXPECT_EQ(ui->percent, 50);
}

TEST_F(HudInput, SliderSidewaysExitRestoresAndPressesTheWorld) {
    ui->settings.ui_slider = 1;
    int S = planet_init(*world, me, 770, 300, 10, 10).n;  // under the column
    ui->percent = 40;
    EXPECT_EQ(press(770, 300), 1);
    EXPECT_EQ(ui->percent, 55);
    EXPECT_TRUE(selected().empty()) << "the column took the press";
    // x 700 lies left of the column, which starts at 756. The slider gives up its hold, puts back
    // 40 and replays the press at its original point (770, 300), where S lies, not at the point
    // the pointer has reached.
    motion(770, 300, 700, 300, 1);
    EXPECT_EQ(ui->percent, 40);
    EXPECT_EQ(ui->slider_start, 0);
    EXPECT_EQ(selected(), std::vector<int>{S}) << "the kept press reached the world";
}

TEST_F(HudInput, SliderColumnSides) {
    ui->settings.ui_slider = 1;
    ui->settings.ui_lefty = 1;
    ui->percent = 40;
    // The left-handed setting mirrors the column to x 0..44, so x 770 is now ordinary world and x
    // 20 is inside.
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 770, 77, 1)), 0);
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 20, 77, 1)), 1);
    EXPECT_EQ(ui->percent, 100);
    // No release is sent between these presses, so the held state is cleared by hand; otherwise
    // the next press would meet a slider that is still held.
    ui->slider_start = 0;
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 10, 580, 1)), 1) << "tap button on the left";

    ui->slider_start = 0;
    ui->settings.ui_lefty = 0;
    game->settings.x_hide = 1;
    ui->percent = 40;
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 770, 77, 1)), 0) << "hidden column";
    EXPECT_EQ(ui_slider(*world, *ui, me, make_event(UI_EVENT_PRESS, 780, 580, 1)), 0) << "hidden tap button";
    EXPECT_EQ(ui->percent, 40);
}

TEST_F(HudInput, PressLeavingTheZoomIconBecomesAWorldPress) {
    // Zoomed in from the overview, a press on the icon is held there; dragging off the icon hands
    // the press to the world, which selects the planet under it.
    int P = planet_init(*world, me, 20, 20, 10, 10).n;
    ui->map_mode = -1;
    EXPECT_EQ(press(20, 20), 1);
    EXPECT_EQ(ui->zoom_icon_down, -1);
    EXPECT_TRUE(selected().empty());
    motion(20, 20, 30, 30, 1);
    EXPECT_TRUE(selected().empty()) << "still over the icon";
    // (100, 160) is 60 units from A, well out of picking range, so P can be selected just by the
    // kept press at (20, 20) and not by what lies under the pointer now.
    motion(30, 30, 100, 160, 1);
    EXPECT_EQ(ui->zoom_icon_down, 0);
    EXPECT_EQ(selected(), std::vector<int>{P});
}

// ---------------------------------------------------------------------------------------------
// Gestures

TEST_F(HudInput, GestureTable) {
    enum { P = UI_EVENT_PRESS, M = UI_EVENT_MOTION, R = UI_EVENT_RELEASE };
    struct Step {
        int type;
        float x, y;
        // In a mask, button b is bit 1 << (b - 1): the left button 1 is mask 1, but the right
        // button 3 is mask 4. This is why a right drag in the table presses with 3 and moves with
        // 4.
        int button;  // press/release: button; motion: mask, arriving from the previous point
        int shift;
    };
    struct Settings {
        int box, double_select, double_reinforce, right_only, drag_drop;
    };
    struct Case {
        const char* what;
        Settings set;
        std::vector<char> initial;  // planets selected by record 1 before the gesture
        std::vector<Step> steps;
        std::vector<char> after;  // planets selected afterwards
        // The fleets are listed in the order they are sent, which follows the slots of the planets
        // they leave from; the checks below go by index.
        std::vector<std::pair<char, char>> sent;  // fleets made: from, to
        int to;                    // record 1's target afterwards ('E', ... or 0)
    };
    const Settings plain{0, 0, 0, 0, 0};
    // The five numbers of a settings block follow the order box, double_select, double_reinforce,
    // right_only, drag_drop. An example: with double_select on and A alone selected, a click on A
    // takes B and C in as well; with A and B selected the same click falls back to the plain rule
    // and drops A, leaving B.
    const std::vector<Case> cases = {
        {"press on own planet selects it", plain, {}, {{P, 100, 100, 1, 0}}, {'A'}, {}, 0},
        {"press on an enemy planet selects nothing", plain, {}, {{P, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {}, {}, 0},
        {"click on own planet keeps it selected", plain, {}, {{P, 100, 100, 1, 0}, {R, 100, 100, 1, 0}}, {'A'}, {}, 0},
        {"hover over a target sets it", plain, {'A'}, {{M, 500, 300, 0, 0}}, {'A'}, {}, 'E'},
        {"motion over empty space clears the target", plain, {'A'}, {{M, 500, 300, 0, 0}, {M, 700, 500, 0, 0}}, {'A'}, {}, 0},
        {"release on another planet sends", plain, {'A', 'B'}, {{P, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {}, {{'A', 'E'}, {'B', 'E'}}, 0},
        {"release on empty space clears", plain, {'A'}, {{P, 700, 500, 1, 0}, {R, 700, 500, 1, 0}}, {}, {}, 0},
        {"right press on a planet sends at once", plain, {'A', 'B'}, {{P, 500, 300, 3, 0}}, {}, {{'A', 'E'}, {'B', 'E'}}, 0},
        {"right press on empty space, right release on a planet sends", plain, {'A'},
         {{P, 700, 500, 3, 0}, {M, 500, 300, 4, 0}, {R, 500, 300, 3, 0}}, {}, {{'A', 'E'}}, 0},
        {"right press with nothing selected", plain, {}, {{P, 500, 300, 3, 0}}, {}, {}, 0},
        {"Shift press on own planet selects all own", plain, {}, {{P, 100, 100, 1, 1}}, {'A', 'B', 'C'}, {}, 0},
        {"Shift press on an enemy planet", plain, {}, {{P, 500, 300, 1, 1}}, {}, {}, 0},
        {"second click on a selected planet deselects it", plain, {'A'}, {{P, 100, 100, 1, 0}, {R, 100, 100, 1, 0}}, {}, {}, 0},
        {"double select picks every own planet", {0, 1, 0, 0, 0}, {'A'}, {{P, 100, 100, 1, 0}, {R, 100, 100, 1, 0}},
         {'A', 'B', 'C'}, {}, 0},
        {"double select needs a single selection", {0, 1, 0, 0, 0}, {'A', 'B'}, {{P, 100, 100, 1, 0}, {R, 100, 100, 1, 0}},
         {'B'}, {}, 0},
        {"double reinforce sends the others into the planet", {0, 0, 1, 0, 0}, {'A', 'B', 'C'},
         {{P, 100, 100, 1, 0}, {R, 100, 100, 1, 0}}, {}, {{'B', 'A'}, {'C', 'A'}}, 0},
        {"right-only: a left click on a target sends nothing", {0, 0, 0, 1, 0}, {'A'},
         {{P, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {'A'}, {}, 0},
        {"right-only: the right button still sends", {0, 0, 0, 1, 0}, {'A'}, {{P, 500, 300, 3, 0}}, {}, {{'A', 'E'}}, 0},
        {"right-only with drag and drop: a drag from own planet sends", {0, 0, 0, 1, 1}, {'A'},
         {{P, 100, 100, 1, 0}, {M, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {}, {{'A', 'E'}}, 0},
        {"drag and drop from an unselected planet", {0, 0, 0, 0, 1}, {},
         {{P, 100, 100, 1, 0}, {M, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {}, {{'A', 'E'}}, 0},
        {"a drag without drag and drop keeps the selection", plain, {},
         {{P, 100, 100, 1, 0}, {M, 500, 300, 1, 0}, {R, 500, 300, 1, 0}}, {'A'}, {}, 0},
        {"drag and drop onto empty space keeps the selection", {0, 0, 0, 0, 1}, {},
         {{P, 100, 100, 1, 0}, {M, 700, 500, 1, 0}, {R, 700, 500, 1, 0}}, {'A'}, {}, 0},
        {"drag and drop onto an own planet reinforces it", {0, 0, 0, 0, 1}, {},
         {{P, 100, 100, 1, 0}, {M, 300, 100, 1, 0}, {R, 300, 100, 1, 0}}, {}, {{'A', 'C'}}, 0},
        {"a target on the way is replaced by the last one", plain, {'A'},
         {{P, 700, 500, 1, 0}, {M, 400, 400, 1, 0}, {M, 600, 300, 1, 0}, {R, 600, 300, 1, 0}}, {}, {{'A', 'N'}}, 0},
        {"a drag with the button held but no press first does nothing", plain, {'A'},
         {{M, 400, 400, 1, 0}, {M, 600, 300, 1, 0}, {R, 600, 300, 1, 0}}, {'A'}, {}, 0},
        {"box selects own planets inside", {1, 0, 0, 0, 0}, {},
         {{P, 150, 50, 1, 0}, {M, 350, 150, 1, 0}, {R, 350, 150, 1, 0}}, {'B', 'C'}, {}, 0},
        {"box replaces the selection", {1, 0, 0, 0, 0}, {'A'},
         {{P, 150, 50, 1, 0}, {M, 250, 150, 1, 0}, {R, 250, 150, 1, 0}}, {'B'}, {}, 0},
        {"box over nothing clears", {1, 0, 0, 0, 0}, {},
         {{P, 650, 450, 1, 0}, {M, 750, 550, 1, 0}, {R, 750, 550, 1, 0}}, {}, {}, 0},
        {"a tiny box is a click on what lies under it", {1, 0, 0, 0, 0}, {},
         {{P, 103, 100, 1, 0}, {R, 103, 100, 1, 0}}, {'A'}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh game and world for each row
        ui->settings.ui_box = c.set.box;
        ui->settings.ui_double_select = c.set.double_select;
        ui->settings.ui_double_reinforce = c.set.double_reinforce;
        ui->settings.ui_right_only = c.set.right_only;
        ui->settings.ui_drag_drop = c.set.drag_drop;
        // The lambda reads the fixture's members when called, so it gives the slots of the world
        // that SetUp has just built. An unknown letter or 0 gives slot 0, which a Case uses to say
        // "no target".
        auto slot = [&](char name) {
            switch (name) {
                case 'A': return A;
                case 'B': return B;
                case 'C': return C;
                case 'E': return E;
                case 'N': return N;
                case 'L': return L;
                default: return 0;
            }
        };
        for (char p : c.initial) ui->sel[slot(p)] = 1;
        // The pointer starts over empty space, 100 units from both E and L, so a row that opens
        // with a motion has a known stroke: the hover row runs from (400, 300) to (500, 300) and
        // meets nothing but E.
        float px = 400, py = 300;
        for (const Step& s : c.steps) {
            g_shift = s.shift;
            if (s.type == M) motion(px, py, s.x, s.y, s.button);
            else event(make_event(s.type, s.x, s.y, s.button));
            px = s.x;
            py = s.y;
        }
        std::vector<int> after;
        for (char p : c.after) after.push_back(slot(p));
        EXPECT_EQ(selected(), after);
        std::vector<Fleet> made = fleets();
        // The loop below indexes both lists together, so a difference in length has to end the
        // test here.
        ASSERT_EQ(made.size(), c.sent.size());
        for (size_t i = 0; i < made.size(); i++) {
            EXPECT_EQ(made[i].from, slot(c.sent[i].first)) << i;
            EXPECT_EQ(made[i].to, slot(c.sent[i].second)) << i;
            // 50% of the planet's 100 ships went; the other half stayed.
            EXPECT_FLOAT_EQ(made[i].ships, 50) << i;
            EXPECT_FLOAT_EQ(world->items[made[i].from].ships_value, 50) << i;
        }
        EXPECT_EQ(ui->controls[1].to, slot(static_cast<char>(c.to)));
    }
}

// Record 1 belongs to the mouse. A press fills from, down and hover, a drag moves to and hover
// along, and the release clears from, down and to. The owner value -1 left by a press is also what
// later tests write when they set up a held button by hand.
TEST_F(HudInput, PressAndDragRecordFromAndHover) {
    press(100, 100);
    EXPECT_EQ(ui->controls[1].from, A);
    EXPECT_EQ(ui->controls[1].down, 1);
    EXPECT_EQ(ui->controls[1].hover, A);
    EXPECT_EQ(ui->controls[1].owner, -1);
    motion(100, 100, 500, 300, 1);
    EXPECT_EQ(ui->controls[1].to, E);
    EXPECT_EQ(ui->controls[1].hover, E);
    release(500, 300);
    EXPECT_EQ(ui->controls[1].from, 0);
    EXPECT_EQ(ui->controls[1].down, 0);
    EXPECT_EQ(ui->controls[1].to, 0);

    // A second press on a selected planet marks from negative.
    press(100, 100);
    // A is still selected, because a drag without drag and drop keeps the selection. The negative
    // sign marks the planet for deselection if the button is released on it; once the pointer has
    // left, from turns positive and A stays selected.
    EXPECT_EQ(ui->controls[1].from, -A);
    // Leaving it over no planet turns from positive again.
    motion(100, 100, 700, 500, 1);
    EXPECT_EQ(ui->controls[1].from, A);
    EXPECT_GE(world->time2, 1.0f) << "a selection lights the second timer";
}

TEST_F(HudInput, FastDragPassesOverEveryPlanetOnItsWay) {
    // One motion from A straight across B and C to the far right: each is the target on the way,
    // and the last planet passed stays the target.
    ui->sel[A] = 1;
    ui->controls[1].down = 1;
    ui->controls[1].owner = -1;
    int seen_b = planet_init(*world, enemy, 700, 100, 10, 5).n;
    // The motion ends at x 760, 60 units past the last planet, so a check of the end point alone
    // would find no target. With the button held, empty space does not clear a target that was
    // passed on the way.
    motion(90, 100, 760, 100, 1);
    EXPECT_EQ(ui->controls[1].to, seen_b);
    // Without a button the target is cleared over empty space at the end.
    motion(100, 100, 780, 100, 0);
    EXPECT_EQ(ui->controls[1].to, 0);
}

TEST_F(HudInput, FleetsAreRedirectedAndBoxedWhenNoPlanetIsInside) {
    int f = own_fleet_at(150, 250);
    ui->sel[f] = 1;
    press(600, 300);
    release(600, 300);
    // Fleets that are selected get a new target instead of sending ships: the fleet set out for E
    // and now heads for N.
    EXPECT_EQ(world->items[f].fleet_target, N);
    EXPECT_TRUE(selected().empty());

    ui->settings.ui_box = 1;
    press(130, 230);
    motion(130, 230, 190, 270, 1);
    release(190, 270);
    EXPECT_EQ(selected(), std::vector<int>{f});

    // Without fleet redirecting a box over units selects nothing.
    ui_reset_all(*world, *ui);
    // The permission to redirect is stored on the player's own user item, so it differs from
    // player to player and applies to picking as well as to boxes.
    world->items[me].ui_fleet_redirect = 0;
    press(130, 230);
    motion(130, 230, 190, 270, 1);
    release(190, 270);
    EXPECT_TRUE(selected().empty());
}

TEST_F(HudInput, BrokenInputStaysWithinBounds) {
    // A motion of absurd length is walked in a bounded number of steps; one of no finite length in
    // a single step.
    ui->sel[A] = 1;
    ui->controls[1].down = 1;
    motion(100, 100, 500, 300, 1);
    // The deltas put the start of this stroke a billion units to the left. A step count taken
    // straight from the length would keep the loop running for a very long time.
    Event far = make_event(UI_EVENT_MOTION, 500, 300, 1, 1e9f, 0);
    event(far);
    // Turning NaN or infinity into an integer is undefined in C++, so a length that is not finite
    // must be caught before a step count is made from it.
    Event broken = make_event(UI_EVENT_MOTION, 500, 300, 1, std::nanf(""), 0);
    event(broken);
    Event endless = make_event(UI_EVENT_MOTION, 500, 300, 1, INFINITY, INFINITY);
    event(endless);
    EXPECT_EQ(selected(), std::vector<int>{A});

    // A unit naming no fleet is neither picked nor boxed.
    int f = own_fleet_at(150, 250);
    // 5000 + i lies beyond the last slot, 4095, so following unit_fleet_n without a range check
    // would read outside the table.
    for (int i = 1; i < world->high_water; i++)
        if (world->items[i].is_unit && world->items[i].unit_fleet_n == f) world->items[i].unit_fleet_n = 5000 + i;
    EXPECT_EQ(ui_find(*world, *ui, me, 150, 250, 0), nullptr);
    ui_reset_all(*world, *ui);
    ui->settings.ui_box = 1;
    press(130, 230);
    motion(130, 230, 190, 270, 1);
    release(190, 270);
    EXPECT_TRUE(selected().empty());
}

// Player 0 is a spectator. Presses select nothing, with Shift or without, and a selection that is
// already there sends no fleet, so the check for a player is needed on both paths.
TEST_F(HudInput, SpectatorSelectsNothing) {
    press(100, 100, 1, 0);
    release(100, 100, 1, 0);
    g_shift = 1;
    press(100, 100, 1, 0);
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(fleets().empty());
    ui->sel[A] = 1;  // even a selection handed over gives no orders
    press(500, 300, 1, 0);
    release(500, 300, 1, 0);
    EXPECT_TRUE(fleets().empty());
}

TEST_F(HudInput, TargetsRefusedByTheMask) {
    // The lower bits of the mask are 1 for own planets, 2 for an ally's, 4 for neutral ones and 8
    // for an enemy's. 1 | 2 | 4 = 7 lacks bit 8, so E is refused, while 1 | 2 | 8 = 11 lacks bit 4
    // and refuses N.
    struct Case {
        const char* what;
        int mask, target;
        bool accepted;
    } cases[] = {
        {"enemy with the full mask", 15, 'E', true},
        {"enemy refused", 1 | 2 | 4, 'E', false},
        {"neutral accepted", 4, 'N', true},
        {"neutral refused", 1 | 2 | 8, 'N', false},
        {"ally accepted", 2, 'L', true},
        {"ally refused", 1 | 4 | 8, 'L', false},
        {"own planet", 1, 'B', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int t = c.target == 'E' ? E : c.target == 'N' ? N : c.target == 'L' ? L : B;
        world->items[me].ui_to_mask = static_cast<uint8_t>(c.mask);
        EXPECT_EQ(ui_to_set(*world, *ui, me, 1, t), c.accepted);
        // A refusal also wipes the target left by the row before: after E was accepted with mask
        // 15, the second row expects to to be 0, not still E.
        EXPECT_EQ(ui->controls[1].to, c.accepted ? t : 0);
    }
    // A hidden enemy planet is never a target; revealed owners match the mask's upper bits.
    world->items[me].ui_to_mask = 15;
    world->items[E].planet_mask = 4;
    EXPECT_FALSE(ui_to_set(*world, *ui, me, 1, E));
    // planet_mask 4 is still set here. Revealing the owner lifts its effect, and mask 16 has none
    // of the lower four bits, so it is the revealed state that lets E through.
    world->items[enemy].user_reveal = 1;
    world->items[me].ui_to_mask = 16;
    EXPECT_TRUE(ui_to_set(*world, *ui, me, 1, E));
    world->items[E].planet_mask = 0;
    world->items[enemy].user_reveal = 0;
    // A spectator's mask is 15: neutral 4, anyone else 8.
    EXPECT_TRUE(ui_to_set(*world, *ui, 0, 1, N));
    EXPECT_TRUE(ui_to_set(*world, *ui, 0, 1, A));

    // A refused target leaves to at 0 and the release sends nothing.
    world->items[me].ui_to_mask = 1 | 2 | 4;
    // Mask 7 refuses the enemy's E, but the press and release still count as a click on something
    // that is no target, which clears the selection as a click on empty space does.
    ui->sel[A] = 1;
    press(500, 300);
    EXPECT_EQ(ui->controls[1].to, 0);
    release(500, 300);
    EXPECT_TRUE(fleets().empty());
    EXPECT_TRUE(selected().empty());
}

TEST_F(HudInput, OrdersUseThePercentage) {
    ui->percent = 30;
    ui->sel[A] = 1;
    press(500, 300);
    release(500, 300);
    std::vector<Fleet> made = fleets();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(made[0].ships, 30);
    EXPECT_FLOAT_EQ(world->items[A].ships_value, 70);
}

// ---------------------------------------------------------------------------------------------
// Picking

TEST_F(HudInput, PickingPrefersOwnItemsThenPlanetsWithinFifteenUnits) {
    // A: radius 12 at (100, 100).
    EXPECT_EQ(ui_find(*world, *ui, me, 127, 100, 0), &world->items[A]);
    // The reach is the radius plus 15: 12 + 15 = 27, so x 127 is still on A and x 128 is not. The
    // same reach upwards gives y 73.
    EXPECT_EQ(ui_find(*world, *ui, me, 128, 100, 0), nullptr);
    EXPECT_EQ(ui_find(*world, *ui, me, 100, 73, 1), &world->items[A]);

    // An own unit beside an enemy planet: own first in mode 0, the planet in mode 1.
    int f = own_fleet_at(505, 300);
    // The units stand at x 505 to 509, within reach of E at x 500, so both are candidates and the
    // mode decides between them.
    Item* own = ui_find(*world, *ui, me, 505, 300, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->n, f) << "a unit stands for its fleet";
    EXPECT_EQ(ui_find(*world, *ui, me, 505, 300, 1), &world->items[E]);
    // Units of a player who cannot redirect fleets are not picked.
    world->items[me].ui_fleet_redirect = 0;
    EXPECT_EQ(ui_find(*world, *ui, me, 505, 300, 0), &world->items[E]);
    // A planet hidden from picking is skipped.
    world->items[E].planet_mask = 8;
    EXPECT_EQ(ui_find(*world, *ui, me, 505, 300, 0), nullptr);

    // Equal scores go to the higher slot.
    int twin = planet_init(*world, me, 100, 100, 10, 5).n;
    ASSERT_GT(twin, A);
    // twin lies exactly on A, so their scores tie. Slots are searched in a way that lets a later
    // equal score win, and changing that comparison would change which planet a player picks.
    EXPECT_EQ(ui_find(*world, *ui, me, 100, 100, 0), &world->items[twin]);
    // In mode 0 an own planet outranks a nearer foreign one.
    int foreign = planet_init(*world, enemy, 115, 100, 10, 5).n;
    // At x 112 the enemy planet is 3 units away and twin is 12. Mode 0 still returns twin because
    // ownership comes before distance; mode 1 goes by distance and returns the enemy's.
    EXPECT_EQ(ui_find(*world, *ui, me, 112, 100, 0)->n, twin);
    EXPECT_EQ(ui_find(*world, *ui, me, 112, 100, 1)->n, foreign);
}

// ---------------------------------------------------------------------------------------------
// Button items

TEST_F(HudInput, ButtonItemsRaiseModEvents) {
    CaptureRunner* runner = run_capture_mod();
    Item& button = item_init(*world);
    button.has_button = 1;
    button.position_x = 100;  // over planet A, which it hides from the pointer
    button.position_y = 100;
    // The image is placed so that its point (20, 10) falls on the position. The button therefore
    // covers x 100 - 20 = 80 to 120 and y 100 - 10 = 90 to 110, edges included; x 79.5 in the last
    // row below is just outside.
    button.image_w = 40;
    button.image_h = 20;
    button.image_cx = 20;
    button.image_cy = 10;
    button.image_scale = 1;
    ITEM_SET_TEXT(button.button_name, "go");

    // Off the button the event still reaches the mod, with an empty value and n 0, and is still
    // reported as taken. b is the button number for presses and releases and the mask for motions.
    struct Case {
        int type;
        float x, y;
        int b;
        const char* name;
        const char* value;
        int n;
    } cases[] = {
        {UI_EVENT_PRESS, 110, 105, 1, "ui:down", "go", button.n},
        {UI_EVENT_MOTION, 80, 90, 1, "ui:motion", "go", button.n},  // the corner counts
        {UI_EVENT_RELEASE, 120, 110, 1, "ui:up", "go", button.n},
        {UI_EVENT_PRESS, 700, 500, 3, "ui:down", "", 0},
        {UI_EVENT_MOTION, 79.5f, 90, 0, "ui:motion", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->events.clear();
        Event e = make_event(c.type, c.x, c.y, c.b, 3, -2);
        EXPECT_EQ(event(e), 1);
        ASSERT_EQ(runner->events.size(), 1u);
        var d = runner->events[0];
        EXPECT_EQ(std::string(d["type"]), c.name);
        EXPECT_EQ(std::string(d["value"]), c.value);
        EXPECT_EQ(int(d["n"]), c.n);
        EXPECT_EQ(int(d["b"]), c.b);
        EXPECT_FLOAT_EQ(float(d["x"]), c.x);
        EXPECT_FLOAT_EQ(float(d["y"]), c.y);
        EXPECT_FLOAT_EQ(float(d["dx"]), 3);
        EXPECT_FLOAT_EQ(float(d["dy"]), -2);
    }
    EXPECT_TRUE(selected().empty()) << "presses on the button never reached planet A";

    // A key is not a pointer event: nothing reaches the mod.
    runner->events.clear();
    key(0, '5');
    EXPECT_TRUE(runner->events.empty());

    // The nearest of two overlapping buttons wins.
    Item& other = item_init(*world);
    other = button;
    // The assignment above copied the whole item, its slot number included, so n has to be set
    // back to the slot that other really occupies.
    other.n = static_cast<int>(&other - world->items);
    // other now covers x 95 to 135 and overlaps the first button from 95 to 120. At x 112 it is 3
    // units away against 12 and wins; at x 100 it is 15 away against 0 and loses.
    other.position_x = 115;
    EXPECT_EQ(ui_find_button(*world, 112, 100), &other);
    EXPECT_EQ(ui_find_button(*world, 100, 100), &button);
    EXPECT_EQ(ui_find_button(*world, 200, 200), nullptr);
}

TEST_F(HudInput, PointerEventsReachTheModInWorldUnits) {
    CaptureRunner* runner = run_capture_mod();
    view(1600, 1200);  // two world units a screen unit, centres matched
    Event e = make_event(UI_EVENT_MOTION, 100, 50, 0, 10, -4);
    event(e);
    ASSERT_EQ(runner->events.size(), 1u);
    // Positions and deltas are both doubled: x 100 becomes 200 and dx 10 becomes 20. A mod can
    // thus compare them with item positions without knowing the view.
    EXPECT_NEAR(float(runner->events[0]["x"]), 200, 1e-3);
    EXPECT_NEAR(float(runner->events[0]["y"]), 100, 1e-3);
    EXPECT_NEAR(float(runner->events[0]["dx"]), 20, 1e-3);
    EXPECT_NEAR(float(runner->events[0]["dy"]), -8, 1e-3);
    // The world gesture sees the same world point: screen (100, 50) lies over B.
    press(100, 50);
    EXPECT_EQ(selected(), std::vector<int>{B});
}

// ---------------------------------------------------------------------------------------------
// The bounded walk keeps to the plain one

TEST(HudMotionWalk, BoundedWalkMatchesThePlainWalkOnRandomDrags) {
    // The fixed seed makes a failing trial number repeat with the same build. The drawn values may
    // differ between standard libraries, since the real distribution is not specified bit for bit.
    std::mt19937 rng(7);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    // A busy world: 150 planets of five players and about 3,700 units in fleets.
    std::unique_ptr<Orvane> base(new Orvane);
    // sys_init carries the sync counter over instead of setting it, so the fresh memory is zeroed
    // first to give the counter a defined start.
    memset(base.get(), 0, sizeof(Orvane));
    sys_init(*base);
    srand(99);
    int users[5];
    for (int i = 0; i < 5; i++) users[i] = user_init(*base, "p", 0x203040 * (i + 1), i).n;
    std::vector<int> planets;
    for (int i = 0; i < 150; i++)
        planets.push_back(planet_init(*base, users[i % 5], uniform(0, 1600), uniform(0, 1200), uniform(5, 100), 50).n);
    for (int f = 0; f < 40; f++) {
        // The fleet's own slot is taken first, because _fleet_init is handed its number.
        Item& fleet = item_init(*base);
        int from = planets[pick(150)], to = planets[pick(150)];
        _fleet_init(*base, base->items[from].owner_n, 90, uniform(0, 1600), uniform(0, 1200), to, fleet.n, 90);
    }
    fleets_loop(*base);
    // A full table hands out the dummy without an error, so the count is checked to be sure that
    // the walk really has a crowd to search through.
    ASSERT_GT(base->live_count, 3500);

    UITracker* tracker = nullptr;
    std::unique_ptr<Orvane> a(new Orvane), b(new Orvane);
    for (int trial = 0; trial < 120; trial++) {
        SCOPED_TRACE(trial);
        memcpy(a.get(), base.get(), sizeof(Orvane));
        // The remainder of trial by 3 picks the mix: 0 starts with a lit timer and a selection, 1
        // with a dark timer and no selection, 2 with a dark timer and a selection. This covers
        // both raising the timer and leaving a higher value alone.
        a->time2 = trial % 3 == 0 ? 5.0f : 0.0f;
        const int n = users[pick(5)];
        OrvaneUI ua{};
        ua.initialised = 1;
        ua.tracker = tracker;
        ua.settings.ui_box = pick(3) ? 1 : 0;
        ua.settings.ui_drag_drop = pick(2);
        a->items[n].ui_fleet_redirect = static_cast<uint8_t>(pick(2));
        // A selection of some own planets and fleets, some from another record; none in every third.
        for (int i = 1; i < a->high_water && trial % 3 != 1; i++) {
            // About one in six planets and fleets is selected, and three quarters of those belong
            // to record 1. The rest go to record 2, to show that both walks treat another record's
            // entries alike.
            const Item& item = a->items[i];
            if (item.in_use == 1 && (item.has_planet || item.has_fleet) && pick(6) == 0) ua.sel[i] = pick(4) ? 1 : 2;
        }
        const float x0 = uniform(0, 1600), y0 = uniform(0, 1200);
        const float len = uniform(0, 600), angle = uniform(0, 6.2832f);
        const float x1 = x0 + len * std::cos(angle), y1 = y0 + len * std::sin(angle);
        OrvaneUIControl& K = ua.controls[1];
        // The record is filled at random, not by a press, so unusual mixes occur too, such as a
        // held button without down set. from takes either sign, as after a first or a second
        // press, and box_state ranges over -1, 0 and 1 when boxes are on. Both box corners start
        // on one point within 4 units of the stroke's start.
        K.owner = -1;
        K.down = pick(4) ? 1 : 0;
        K.from = pick(2) ? planets[pick(150)] * (pick(2) ? 1 : -1) : 0;
        K.to = pick(2) ? planets[pick(150)] : 0;
        K.box_state = ua.settings.ui_box ? pick(3) - 1 : 0;
        K.box_x0 = K.box_x1 = x0 + uniform(-4, 4);
        K.box_y0 = K.box_y1 = y0 + uniform(-4, 4);
        const int button = pick(3) ? 1 : 0;
        Event e = make_event(UI_EVENT_MOTION, x1, y1, button, x1 - x0, y1 - y0);

        // b is copied after the timer and the redirect flag were changed in a, and ub after the
        // record was filled, so both walks start from the same state.
        memcpy(b.get(), a.get(), sizeof(Orvane));
        OrvaneUI ub = ua;
        // The literal walk is the reference: it takes the steps one by one, and the bounded walk
        // must leave the same selection, records and timer.
        _ui_event_motion_literal(*a, ua, n, 1, button, e);
        _ui_event_motion(*b, ub, n, 1, button, e);
        EXPECT_EQ(memcmp(ua.sel, ub.sel, sizeof(ua.sel)), 0);
        EXPECT_EQ(memcmp(ua.controls, ub.controls, sizeof(ua.controls)), 0)
            << "to " << ua.controls[1].to << "/" << ub.controls[1].to << " hover " << ua.controls[1].hover << "/"
            << ub.controls[1].hover << " from " << ua.controls[1].from << "/" << ub.controls[1].from << " box "
            << ua.controls[1].box_state << "/" << ub.controls[1].box_state;
        EXPECT_EQ(a->time2, b->time2);
    }
}

TEST_F(HudInput, BoxDragLightsTheSecondTimerAsThePlainWalkDoes) {
    // A box already dragging over empty space takes B in and leaves it again within one motion: the
    // steps in between selected B, which lights the second timer even though the last box is empty.
    ui->settings.ui_box = 1;
    OrvaneUIControl& K = ui->controls[1];
    K.owner = -1;
    K.down = 1;
    K.box_state = 1;
    K.box_x0 = K.box_x1 = 150;
    K.box_y0 = K.box_y1 = 50;
    // The copies of world and ui are made after the record is set up, so both walks begin with the
    // same box, its fixed corner at (150, 50).
    std::unique_ptr<Orvane> copy(new Orvane);
    memcpy(copy.get(), world, sizeof(Orvane));
    OrvaneUI plain = *ui;
    world->time2 = copy->time2 = 0;
    // This brings the moving corner from (150, 50) to (195, 115). B at x 200 is still 5 units
    // outside, so nothing is selected and the timer stays dark.
    Event first = make_event(UI_EVENT_MOTION, 195, 115, 1, 45, 65);
    _ui_event_motion_literal(*copy, plain, me, 1, 1, first);
    _ui_event_motion(*world, *ui, me, 1, 1, first);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(world->time2, 0.0f);
    // B (200, 100) is inside while x >= 200 and y >= 100: a third of the way along.
    Event back = make_event(UI_EVENT_MOTION, 215, 85, 1, 20, -30);
    // x passes 200 after 5 of 20 units, a quarter of the way, and y drops below 100 after 15 of
    // 30, half way. B is inside between those two points and outside at both ends, so a walk that
    // looked at the final box alone would miss it.
    _ui_event_motion_literal(*copy, plain, me, 1, 1, back);
    _ui_event_motion(*world, *ui, me, 1, 1, back);
    EXPECT_TRUE(selected().empty());
    // The timer is the one trace left by the short selection, since sel is empty again at the end.
    // A shortcut in the bounded walk has to keep such side effects of the steps it skips.
    EXPECT_EQ(copy->time2, 1.0f);
    EXPECT_EQ(world->time2, 1.0f);
    EXPECT_EQ(memcmp(plain.sel, ui->sel, sizeof(plain.sel)), 0);
    EXPECT_EQ(memcmp(plain.controls, ui->controls, sizeof(plain.controls)), 0);
}

}  // namespace
