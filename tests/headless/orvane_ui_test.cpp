// HUD state and view transform, run without a window: the drawing size is set before any GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game.h"
#include "game_video.h"
#include "orvane_planet.h"
#include "orvane_ui.h"
#include "orvane_ui_track.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

namespace {

// Checks the HUD's sizes, transforms and selection state as plain numbers, with a drawing size set
// by hand standing in for a window. Each HudState test gets a fresh Game and drives the world and
// UI records inside it. Screen and layout give a box, the box and the world's view give rotation
// and scale, and those give the matrix and its inverse. Most tests call ui_init or screen() first,
// while a few call one calculation step directly so that hand-set inputs stay in force. The last
// test leaves the fixture and sets the window size through the driver.
class HudState : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        world = &game->world;
        ui = &game->ui;
        // The drawing size lives outside the Game, so a new Game does not reset it; TearDown puts
        // it back to zero for whatever test runs next.
        gfx_set_size(800, 600);
    }
    void TearDown() override { gfx_set_size(0, 0); }

    // A screen of the given size and layout, set up afresh.
    void screen(float w, float h, int layout) {
        // With screen_set already 1, ui_init keeps the rectangle given here; otherwise it would
        // take the 800 x 600 drawing size. The final 1 forces setup even when the record is
        // already initialised.
        ui->screen_set = 1;
        ui->screen = GfxRect{0, 0, w, h};
        ui->layout = layout;
        ui_init(*world, *ui, 1);
    }
    static void expect_rect(const GfxRect& r, float x, float y, float w, float h, const char* what) {
        EXPECT_NEAR(r.x, x, 1e-3) << what;
        EXPECT_NEAR(r.y, y, 1e-3) << what;
        EXPECT_NEAR(r.w, w, 1e-3) << what;
        EXPECT_NEAR(r.h, h, 1e-3) << what;
    }
    // Treats the point as a position, so the matrix's translation applies as well as its turn and
    // scale.
    static Vector3 map(const Matrix4& m, float x, float y) { return m * Vector3{x, y, 0}; }

    std::unique_ptr<Game> game;
    // Borrowed pointers into the Game held above; they are valid only as long as that Game is.
    Orvane* world = nullptr;
    OrvaneUI* ui = nullptr;
};

TEST_F(HudState, InitTakesThePercentageAndTheDrawingSize) {
    ui_init(*world, *ui, 0);
    EXPECT_EQ(ui->initialised, 1);
    EXPECT_EQ(ui->percent, 50);
    EXPECT_EQ(ui->screen_set, 1);
    expect_rect(ui->screen, 0, 0, 800, 600, "screen from the drawing size");
    ASSERT_NE(ui->tracker, nullptr);
    EXPECT_FLOAT_EQ(ui->zoom, 1.0f);

    ui->percent = 80;
    ui_init(*world, *ui, 0);  // already set up: nothing changes
    EXPECT_EQ(ui->percent, 80);

    ui->settings.ui_percent = 70;
    ui_init(*world, *ui, 1);
    EXPECT_EQ(ui->percent, 70);
    // A pending percent_next wins over the saved setting of 70, and is used once: setup zeroes it,
    // so a later forced setup goes back to the setting.
    ui->percent_next = 35;
    ui_init(*world, *ui, 1);
    EXPECT_EQ(ui->percent, 35);
    EXPECT_EQ(ui->percent_next, 0);
}

TEST_F(HudState, ViewFitsTurnedOnlyOnThePlayLayout) {
    // Each screen leaves a 300 x 600 box once its layout's margins are taken off.
    struct Case {
        int layout;
        float w, h;
        // Scale is world units per screen unit, the larger of the two side ratios so that the
        // whole view fits. Upright, 400 x 100 in 300 x 600 gives max(400/300, 100/600) = 1.33;
        // turned it gives max(400/600, 100/300) = 0.67. Layout 0 takes the turn because the
        // smaller scale shows the view larger.
        float rotation, scale;
    } cases[] = {
        {0, 320, 644, 90, 400.0f / 600},
        {1, 300, 600, 0, 400.0f / 300},
        {2, 300, 688, 0, 400.0f / 300},
    };
    for (const Case& c : cases) {
        screen(c.w, c.h, c.layout);
        ui_view_set(*world, *ui, 0, 0, 400, 100);
        EXPECT_NEAR(ui->box.w, 300, 1e-3) << c.layout;
        EXPECT_NEAR(ui->box.h, 600, 1e-3) << c.layout;
        EXPECT_EQ(ui->rotation, c.rotation) << c.layout;
        EXPECT_NEAR(ui->scale, c.scale, 1e-5) << c.layout;
        expect_rect(ui->view, 0, 0, 400, 100, "view");
        EXPECT_EQ(world->view_w, 400);
    }
}

TEST_F(HudState, MarginsFollowLayoutSliderOverviewAndHiding) {
    struct Case {
        int layout, slider, lefty, map_mode, x_hide;
        // Expected x, y, width and height. On layout 0 the slider takes 44 more from the width,
        // 800 - 20 - 44, and left-handed play moves that strip to the left, so x goes from 10 to
        // 54. The last two rows show x_hide overriding layout, slider and overview with 44 on
        // every side.
        GfxRect box;
    } cases[] = {
        {0, 1, 0, 0, 0, {10, 22, 800 - 64, 600 - 44}},
        {0, 1, 1, 0, 0, {54, 22, 800 - 64, 600 - 44}},
        {0, 0, 0, 0, 0, {10, 22, 800 - 20, 600 - 44}},
        {1, 1, 0, 0, 0, {0, 0, 800, 600}},
        {2, 1, 0, 0, 0, {0, 44, 800, 600 - 88}},
        {2, 1, 0, 1, 0, {10, 10, 800 - 20, 600 - 20}},
        {0, 1, 0, 0, 1, {44, 44, 800 - 88, 600 - 88}},
        {1, 0, 0, 1, 1, {44, 44, 800 - 88, 600 - 88}},
    };
    for (const Case& c : cases) {
        ui->screen = GfxRect{0, 0, 800, 600};
        ui->layout = c.layout;
        ui->settings.ui_slider = c.slider;
        ui->settings.ui_lefty = c.lefty;
        ui->map_mode = c.map_mode;
        game->settings.x_hide = c.x_hide;
        // Called directly, so only the box is worked out from the fields set above; every input is
        // assigned in each pass, so no row depends on the one before.
        _ui_calc_view(*ui);
        expect_rect(ui->box, c.box.x, c.box.y, c.box.w, c.box.h, "box");
    }
}

TEST_F(HudState, SliderColumnAndZoomIcon) {
    // The column ends at the right edge, 756 + 44 = 800, and leaves 66 free above and below: 600 -
    // 132 = 468.
    expect_rect(ui_slider_rect(*world, *ui), 756, 66, 44, 468, "right-handed");
    ui->settings.ui_lefty = 1;
    expect_rect(ui_slider_rect(*world, *ui), -1, 66, 44, 468, "left-handed");
    game->settings.x_hide = 1;
    // Hiding takes away only the width; position and height stay, so callers still get a
    // well-formed rectangle with no area.
    expect_rect(ui_slider_rect(*world, *ui), -1, 66, 0, 468, "hidden");
    expect_rect(ui_gmap_rect(*world, *ui), 0, 0, 44, 44, "zoom icon");
}

TEST_F(HudState, GameExtentComesFromTheViewOrThePlanets) {
    // With nothing to measure, the minimum stays at 99999 and the maximum at -99999, so the size
    // is -199998. Callers must expect a negative extent here.
    expect_rect(_ui_zoom_out(*world, *ui), 99999, 99999, -199998, -199998, "empty world");
    Item& user = user_init(*world, "u", 0xff0000, 0);
    expect_rect(_ui_zoom_out(*world, *ui), 99999, 99999, -199998, -199998, "no planets");
    Item& a = planet_init(*world, user.n, 100, 50, 10, 5);  // radius 12
    Item& b = planet_init(*world, user.n, -40, 300, 10, 5);
    Item& hidden = planet_init(*world, user.n, 5000, 5000, 10, 5);
    // An unpickable planet is left out of the extent; counted, this one would stretch it past
    // 5000.
    hidden.is_pickable = 0;
    (void)a;
    (void)b;
    // Edges are centre plus or minus radius: x runs from -40 - 12 to 100 + 12, a width of 164, and
    // y from 50 - 12 to 300 + 12, a height of 274.
    expect_rect(_ui_zoom_out(*world, *ui), -52, 38, 164, 274, "planets");

    // A view of no area falls back to the planets as well.
    screen(800, 600, 1);
    ui_view_set(*world, *ui, 10, 10, 0, 300);
    expect_rect(ui->view, -52, 38, 164, 274, "fallback");
    EXPECT_TRUE(std::isfinite(ui->scale));
    // Only the width was zero. The position and height from ui_view_set are still stored in the
    // world, so restoring the width makes its view count again.
    world->view_w = 300;
    expect_rect(_ui_zoom_out(*world, *ui), 10, 10, 300, 300, "the world's view");
}

TEST_F(HudState, MatrixAndInverseUndoEachOther) {
    const float rotations[] = {0, 90};
    for (float rotation : rotations) {
        screen(800, 600, 0);
        ui->view = GfxRect{100, 200, 400, 300};
        ui->rotation = rotation;
        // Scale times zoom is 1, so one screen unit should move exactly one world unit in the
        // checks below.
        ui->scale = 0.5f;
        ui->zoom = 2.0f;
        ui->pan_x = 7;
        ui->pan_y = -3;
        // Building the matrix alone keeps the hand-set rotation; ui_view_set would choose its own
        // to fit the view.
        _ui_calc_matrix(*ui);
        float cx = ui->box.x + ui->box.w / 2, cy = ui->box.y + ui->box.h / 2;
        // The box centre shows the view centre, moved by the pan.
        Vector3 centre = map(ui->matrix, cx, cy);
        // The pan is added in world units after the turn, so the same offset is expected at 0 and
        // at 90 degrees.
        EXPECT_NEAR(centre.x, 300 + 7, 1e-3) << rotation;
        EXPECT_NEAR(centre.y, 350 - 3, 1e-3) << rotation;
        // One screen unit right is zoom x scale world units, turned counter-clockwise.
        Vector3 right = map(ui->matrix, cx + 1, cy);
        EXPECT_NEAR(right.x - centre.x, rotation == 0 ? 1 : 0, 1e-4) << rotation;
        EXPECT_NEAR(right.y - centre.y, rotation == 0 ? 0 : 1, 1e-4) << rotation;
        const float points[][2] = {{0, 0}, {800, 600}, {123.5f, -40}};
        for (const auto& p : points) {
            Vector3 w = map(ui->matrix, p[0], p[1]);
            Vector3 back = map(ui->inverse, w.x, w.y);
            EXPECT_NEAR(back.x, p[0], 1e-2) << rotation;
            EXPECT_NEAR(back.y, p[1], 1e-2) << rotation;
        }
    }
}

TEST_F(HudState, ZeroDrawingSizeKeepsTheTransformFinite) {
    gfx_set_size(0, 0);
    Item& user = user_init(*world, "u", 0xff0000, 0);
    // One planet gives the extent a real area, leaving the zero drawing size as the degenerate
    // input.
    planet_init(*world, user.n, 100, 50, 10, 5);
    ui_init(*world, *ui, 1);
    for (float v : ui->matrix.m) EXPECT_TRUE(std::isfinite(v));
    for (float v : ui->inverse.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(HudState, OverviewIsForcedOffByTheBuildSwitch) {
    screen(800, 600, 0);
    ui_view_set(*world, *ui, 0, 0, 10000, 10000);
    // The view is far over the size limit, yet the ordinary loop leaves the overview off; passing
    // true to _ui_gmap_loop below is what lets the size rule act.
    ui_loop(*world, *ui);
    EXPECT_EQ(ui->map_mode, 0);

    // Through the seam: a view larger than one and a half screens switches it on.
    _ui_gmap_loop(*world, *ui, true);
    EXPECT_EQ(ui->map_mode, 1);
    ui->layout = 1;
    _ui_gmap_loop(*world, *ui, true);
    EXPECT_EQ(ui->map_mode, 0);
    ui->layout = 0;
    ui_view_set(*world, *ui, 0, 0, 900, 900);  // 640 x 1.5 + 1 = 961: not large enough
    _ui_gmap_loop(*world, *ui, true);
    EXPECT_EQ(ui->map_mode, 0);
}

TEST_F(HudState, OverviewPicksARectangleInsideTheGameAndEasesIntoIt) {
    Item& user = user_init(*world, "u", 0xff0000, 0);
    planet_init(*world, user.n, 0, 0, 10, 5);
    planet_init(*world, user.n, 2988, 1988, 10, 5);  // extent (-12, -12, 3012, 2012)
    screen(800, 600, 0);
    ui->sel[5] = 3;
    ui->controls[3].owner = 9;
    ui_zoom_out(*world, *ui);
    EXPECT_EQ(ui->map_mode, 1);
    // Entering the overview drops a selection of 3 to 1 and releases the control's owner, as
    // ui_reset_commands does.
    EXPECT_EQ(ui->sel[5], 1);
    EXPECT_EQ(ui->controls[3].owner, 0);
    expect_rect(ui->map_target, -12, -12, 3012, 2012, "target is the whole game");

    // Pointers anywhere: a 640 x 640 screen's worth, never outside the extent.
    const float corners[][2] = {{0, 0}, {800, 600}, {400, 300}, {-5000, 9000}};
    for (const auto& c : corners) {
        Event e;
        // Zeroing the whole event gives the fields not set below a known value.
        memset(&e, 0, sizeof(e));
        e.type = 9;
        e.x = c[0];
        e.y = c[1];
        EXPECT_EQ(ui_gmap(*world, *ui, 1, e), 1);
        const GfxRect& r = ui->map_rect;
        EXPECT_FLOAT_EQ(r.w, 640);
        EXPECT_FLOAT_EQ(r.h, 640);
        EXPECT_GE(r.x, -12);
        EXPECT_GE(r.y, -12);
        // The far edges are -12 + 3012 = 3000 and -12 + 2012 = 2000; the small allowance is for
        // float rounding when position and size are added.
        EXPECT_LE(r.x + r.w, 3000 + 1e-3);
        EXPECT_LE(r.y + r.h, 2000 + 1e-3);
    }
    Event up;
    memset(&up, 0, sizeof(up));
    up.type = 10;
    up.x = 400;
    up.y = 300;
    EXPECT_EQ(ui_gmap(*world, *ui, 1, up), 1);
    // The release ends the choice: map_mode becomes -1 and map_target now holds the 640-wide
    // rectangle that the view eases towards.
    EXPECT_EQ(ui->map_mode, -1);
    GfxRect target = ui->map_target;
    EXPECT_FLOAT_EQ(target.w, 640);

    GfxRect before = ui->view;
    _ui_gmap_loop(*world, *ui, true);
    EXPECT_NEAR(ui->view.x, 0.35f * target.x + 0.65f * before.x, 1e-2);
    EXPECT_NEAR(ui->view.w, 0.35f * target.w + 0.65f * before.w, 1e-2);
    // Each step keeps 65% of the remaining gap, so after 60 steps about 6e-12 of it is left and
    // the view has settled on the target.
    for (int k = 0; k < 60; k++) _ui_gmap_loop(*world, *ui, true);
    EXPECT_NEAR(ui->view.w, 640, 1.0);

    // A press on the zoom icon and its release go back to the overview.
    Event press = up;
    press.type = 8;
    press.button = 1;
    // The point (20, 20) lies inside the 44 x 44 icon at the top left corner.
    press.x = press.y = 20;
    EXPECT_EQ(ui_gmap(*world, *ui, 1, press), 1);
    EXPECT_EQ(ui->zoom_icon_down, -1);
    press.type = 10;
    EXPECT_EQ(ui_gmap(*world, *ui, 1, press), 1);
    EXPECT_EQ(ui->map_mode, 1);
}

TEST_F(HudState, ResetsClearSelectionsAndRecords) {
    ui_init(*world, *ui, 0);
    ui->sel[3] = 1;
    ui->sel[4] = 2;
    ui->sel[9] = 2;
    ui->controls[2].owner = 5;
    ui->controls[1].owner = -1;
    // Clears the entries equal to 2 and leaves the 1 alone. An owner of 5 is released, but -1
    // survives this call and is cleared only by ui_reset_commands below.
    ui_reset(*world, *ui, 2);
    EXPECT_EQ(ui->sel[3], 1);
    EXPECT_EQ(ui->sel[4], 0);
    EXPECT_EQ(ui->sel[9], 0);
    EXPECT_EQ(ui->controls[2].owner, 0);
    EXPECT_EQ(ui->controls[1].owner, -1);

    ui->sel[7] = 6;
    ui_reset_commands(*world, *ui);
    // A command reset lowers 6 to 1 instead of clearing it; only ui_reset_all brings the entry to
    // 0.
    EXPECT_EQ(ui->sel[7], 1);
    EXPECT_EQ(ui->sel[3], 1);
    EXPECT_EQ(ui->controls[1].owner, 0);

    ui_reset_all(*world, *ui);
    EXPECT_EQ(ui->sel[7], 0);
}

TEST_F(HudState, CopiesShareTheTrackerThatOnlyTheOwnerFrees) {
    ui_init(*world, *ui, 0);
    UITracker* tracker = ui->tracker;
    OrvaneUI copy = *ui;
    // Clearing the flag makes ui_init run its setup on the copy, which shows that setup keeps a
    // tracker already present and does not allocate another.
    copy.initialised = 0;
    ui_init(*world, copy, 0);
    EXPECT_EQ(copy.tracker, tracker);
    // The Game frees its record's tracker once when it ends; the copy is just dropped.
}

TEST(VirtualScreen, ShorterSideIsTheUiSize) {
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    driver_init(0);
    struct Case {
        // The longer side is scaled by the same ratio and truncated: 640 x 1280 / 720 = 1137.8
        // gives 1137. With no window there is no ratio, so both sides are the UI size.
        int vsize, w, h, sw, sh;
    } cases[] = {
        {640, 1280, 720, 1137, 640},
        {640, 720, 1280, 640, 1137},
        {480, 800, 800, 480, 480},
        {0, 1280, 720, 1137, 640},  // not loaded yet: the default size
        {640, 0, 0, 640, 640},      // no window
    };
    for (const Case& c : cases) {
        game->settings.vsize = c.vsize;
        driver_set_size(c.w, c.h);
        EXPECT_EQ(game_get_sw(), c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(game_get_sh(), c.sh) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(ui_game_sw(), static_cast<float>(c.sw));
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so the driver is still
    // shut down after a mismatch.
    driver_deinit();
}

}  // namespace
