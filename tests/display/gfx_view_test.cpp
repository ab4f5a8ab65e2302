// The drawing state: logical units mapped into the window for each orientation, zoom and shift, the
// same mapping in GL's projection and in the event conversion, the focus rectangle and the clip stack.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/display_support.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

namespace {

// A logical point is taken relative to the logical centre, shifted, turned, zoomed and placed
// around the centre of the view; the tests compare that result with hand-worked numbers, with the
// way back and with the matrix GL really holds. SetUp puts every part of this state back to a
// plain 256 x 256 area in a 640 x 480 window, so each test changes only what it needs. The clip
// tests push rectangles and ask _gfx_clip what is left of a given one, which it cuts in place.
class GfxView : public testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(640, 480, 640, 480, 320, 320, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }
    void SetUp() override {
        ASSERT_NE(driver_sdl2_window(), nullptr);
        // The window outlives a test, and one of them leaves it at 800 x 600.
        driver_set_size(640, 480);
        gfx_init();
        gfx_set_size(256, 256);
        gfx_set_orient(0);
        gfx_set_scale(1);
        gfx_set_shift(0, 0);
        gfx_set_view(0, 0, 640, 480);
    }
    void TearDown() override { gfx_deinit(); }
};

// Points travel as rectangles of no size, since the conversions take a GfxRect.
GfxRect point(float x, float y) { return GfxRect{x, y, 0, 0}; }

// Where GL puts a logical point with the projection that gfx_ortho set, in window pixels (y down).
GfxRect gl_window_point(float x, float y) {
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);  // column-major
    // z is taken as 0, so the third column drops out; m[12] and m[13] hold the translation.
    float cx = m[0] * x + m[4] * y + m[12];
    float cy = m[1] * x + m[5] * y + m[13];
    float cw = m[3] * x + m[7] * y + m[15];
    // GL's range of -1 to 1 becomes 0 to 640 across, and the y axis is flipped because GL counts
    // upwards. The size is fixed, so this holds only while the window is 640 x 480.
    return point((cx / cw + 1) * 0.5f * 640, (1 - cy / cw) * 0.5f * 480);
}

TEST_F(GfxView, DefaultsPutTheLogicalCentreAtTheWindowCentre) {
    GfxRect hw = gfx_pos_to_hwpos(point(128, 128));
    EXPECT_FLOAT_EQ(hw.x, 320);
    EXPECT_FLOAT_EQ(hw.y, 240);
    GfxRect pos = gfx_hwpos_to_pos(point(320, 240));
    EXPECT_FLOAT_EQ(pos.x, 128);
    EXPECT_FLOAT_EQ(pos.y, 128);
    int w = 0, h = 0;
    gfx_get_size(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
}

TEST_F(GfxView, EachOrientationScaleAndShift) {
    // The shift is in logical units and is turned and zoomed with the point. In the last case the
    // offset (0, 10) plus the shift (4, 0) gives (4, 10); turned by 270 degrees that is (10, -4),
    // doubled (20, -8), so the point lands at (340, 232).
    struct Case {
        float orient, scale, shift_x, shift_y;
        float lx, ly;  // logical point
        float wx, wy;  // window point, worked out by hand
    } cases[] = {
        {0, 1, 0, 0, 138, 128, 330, 240},
        {0, 2, 5, -3, 138, 128, 350, 234},
        {90, 1, 0, 0, 138, 128, 320, 250},  // 10 to the right turns into 10 down
        {90, 2, 0, 0, 138, 128, 320, 260},
        {90, 0.5f, 0, 0, 128, 148, 310, 240},
        {180, 1, 0, 0, 138, 118, 310, 250},
        {270, 1, 0, 0, 138, 128, 320, 230},
        {270, 2, 4, 0, 128, 138, 340, 232},
    };
    for (const Case& c : cases) {
        gfx_set_orient(c.orient);
        gfx_set_scale(c.scale);
        gfx_set_shift(c.shift_x, c.shift_y);
        SCOPED_TRACE(testing::Message() << "orient " << c.orient << " scale " << c.scale);
        GfxRect hw = gfx_pos_to_hwpos(point(c.lx, c.ly));
        EXPECT_NEAR(hw.x, c.wx, 1e-3);
        EXPECT_NEAR(hw.y, c.wy, 1e-3);
        GfxRect back = gfx_hwpos_to_pos(point(c.wx, c.wy));
        EXPECT_NEAR(back.x, c.lx, 1e-3);
        EXPECT_NEAR(back.y, c.ly, 1e-3);
        // Drawing goes through GL's projection: it must land where the conversion says.
        gfx_ortho();
        GfxRect gl = gl_window_point(c.lx, c.ly);
        EXPECT_NEAR(gl.x, c.wx, 1e-2);
        EXPECT_NEAR(gl.y, c.wy, 1e-2);
    }
}

TEST_F(GfxView, ViewInsideTheWindowAndOddLogicalSize) {
    gfx_set_view(100, 50, 200, 100);  // centre (200, 100)
    gfx_set_size(101, 51);            // centre (50.5, 25.5)
    gfx_set_scale(2);
    // Half units must survive: a centre cut down to 50 would put this point at 201 instead of 200.
    GfxRect hw = gfx_pos_to_hwpos(point(50.5f, 25.5f));
    EXPECT_FLOAT_EQ(hw.x, 200);
    EXPECT_FLOAT_EQ(hw.y, 100);
    gfx_ortho();
    GfxRect gl = gl_window_point(60.5f, 25.5f);
    EXPECT_NEAR(gl.x, 220, 1e-2);
    EXPECT_NEAR(gl.y, 100, 1e-2);
}

TEST_F(GfxView, HandSetViewLastsUntilTheWindowSizeChanges) {
    gfx_set_view(10, 20, 300, 200);
    // Repeated calls, as from frame to frame, must not put the view back to the whole window.
    for (int i = 0; i < 3; ++i) gfx_ortho();
    int x, y, w, h;
    gfx_get_view(&x, &y, &w, &h);
    // Three values in one comparison, 10200300; it stays unambiguous while w is below 10000 and y
    // below 100.
    EXPECT_EQ(x * 1000000 + y * 10000 + w, 10 * 1000000 + 20 * 10000 + 300);
    EXPECT_EQ(h, 200);
    driver_set_size(800, 600);
    // The new window size reaches the view through this call.
    gfx_ortho();
    gfx_get_view(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(GfxView, RectanglesAndTheFocusField) {
    gfx_set_scale(2);
    GfxRect r = gfx_rect_to_hwrect(GfxRect{118, 118, 20, 20});
    // The corner lies 10 units left of and above the centre, so 20 pixels at zoom 2: 320 - 20 and
    // 240 - 20.
    EXPECT_FLOAT_EQ(r.x, 300);
    EXPECT_FLOAT_EQ(r.y, 220);
    EXPECT_FLOAT_EQ(r.w, 40);
    EXPECT_FLOAT_EQ(r.h, 40);
    GfxRect back = gfx_hwrect_to_rect(r);
    EXPECT_FLOAT_EQ(back.x, 118);
    EXPECT_FLOAT_EQ(back.w, 20);

    EXPECT_EQ(_gfx_get_focus_fixed().w, 0) << "no focused field";
    gfx_focus(GfxRect{118, 118, 20, 20});
    // The answer is in window pixels, though the field was given in logical units.
    GfxRect f = _gfx_get_focus_fixed();
    EXPECT_FLOAT_EQ(f.x, 300);
    EXPECT_FLOAT_EQ(f.h, 40);
    gfx_blur();
    EXPECT_EQ(_gfx_get_focus_fixed().w, 0);
}

TEST_F(GfxView, EventCorrectionRewritesPointerTypesOnly) {
    gfx_set_scale(2);
    gfx_set_orient(90);
    Event wheel{};
    wheel.type = 14;
    wheel.x = wheel.raw_x = 320;
    wheel.y = wheel.raw_y = 240;
    wheel.dx = wheel.raw_dx = 0;
    wheel.dy = wheel.raw_dy = -1;
    // Movement is turned and zoomed but not moved by the centre, unlike the position. The raw
    // fields keep the window's values.
    gfx_event_correct(&wheel);
    EXPECT_NEAR(wheel.x, 128, 1e-4);
    EXPECT_NEAR(wheel.y, 128, 1e-4);
    // One notch up on a 90-degree view at zoom 2: half a unit, turned onto the x axis.
    EXPECT_NEAR(wheel.dx, -0.5, 1e-4);
    EXPECT_NEAR(wheel.dy, 0, 1e-4);
    EXPECT_EQ(wheel.raw_dy, -1);
    EXPECT_EQ(wheel.raw_x, 320);

    for (int type : {1, 4, 6, 7, 11, 12, 13}) {
        Event e{};
        e.type = type;
        e.x = e.raw_x = 330;
        e.dx = e.raw_dx = 4;
        gfx_event_correct(&e);
        EXPECT_EQ(e.x, 330) << type;
        EXPECT_EQ(e.dx, 4) << type;
    }
    for (int type : {8, 9, 10}) {
        Event e{};
        e.type = type;
        e.x = 330;  // the shell's copy: only words 1..5 need be filled
        e.y = 240;
        e.dx = 2;
        // These types take x, y, dx and dy as window values and fill the raw fields from them. The
        // point is 10 right of the centre, which turned back and halved is 5 up: 128 - 5 = 123. A
        // dx of 2 likewise becomes a dy of -1.
        gfx_event_correct(&e);
        EXPECT_EQ(e.raw_x, 330) << type;
        EXPECT_EQ(e.raw_dx, 2) << type;
        EXPECT_NEAR(e.x, 128, 1e-4) << type;
        EXPECT_NEAR(e.y, 123, 1e-4) << type;
        EXPECT_NEAR(e.dy, -1, 1e-4) << type;
    }
}

TEST_F(GfxView, ClipStackNestsToEightAndCountsBeyond) {
    GfxRect r{0, 0, 100, 100};
    EXPECT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.w, 100) << "no clipping at depth 0";

    // Each clip is cut by the one below it: the left edge moves up to 7 while the right edge stays
    // at 100, leaving 93.
    for (int i = 0; i < 8; ++i) gfx_clip(static_cast<float>(i), 0, 100, 100);
    r = GfxRect{0, 0, 200, 50};
    ASSERT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.x, 7);
    EXPECT_FLOAT_EQ(r.w, 93) << "every level cut the right edge to the first clip's";

    gfx_clip(0, 0, 1000, 1000);  // ninth: only counted
    r = GfxRect{10, 10, 5, 5};
    // The rectangle lies inside the eighth clip and is still hidden: beyond eight levels nothing
    // is drawn until the extra ones are popped.
    EXPECT_FALSE(_gfx_clip(&r, nullptr));
    gfx_unclip();
    r = GfxRect{0, 0, 200, 50};
    ASSERT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.x, 7);
    EXPECT_FLOAT_EQ(r.w, 93);

    // Only eight levels remain, so the surplus calls must stop at 0; a negative count would upset
    // later pushes.
    for (int i = 0; i < 20; ++i) gfx_unclip();
    EXPECT_EQ(_gfx->clip_n, 0);
    r = GfxRect{-50, -50, 10, 10};
    EXPECT_TRUE(_gfx_clip(&r, nullptr));
}

TEST_F(GfxView, ClipInsideADisjointClipShowsNothing) {
    gfx_clip(0, 0, 50, 50);
    gfx_clip(100, 100, 50, 50);
    GfxRect r{0, 0, 500, 500};
    // The two clips share no area, so even a rectangle covering both is hidden. Popping the inner
    // one brings the first back whole.
    EXPECT_FALSE(_gfx_clip(&r, nullptr));
    gfx_unclip();
    r = GfxRect{0, 0, 500, 500};
    ASSERT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.w, 50);
    gfx_unclip();
}

TEST_F(GfxView, ClipsStayWhereTheyWerePushed) {
    gfx_ortho();
    gfx_translate(10, 0);
    // Pushed while the frame is moved by 10, the clip covers 10 to 30 once the move is undone.
    gfx_clip(0, 0, 20, 20);
    gfx_translate(-10, 0);
    GfxRect r{0, 5, 100, 10};
    ASSERT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.x, 10);
    EXPECT_FLOAT_EQ(r.w, 20);
    gfx_translate(5, 0);  // seen from a translated frame the clip sits 5 units to the left
    r = GfxRect{0, 5, 100, 10};
    ASSERT_TRUE(_gfx_clip(&r, nullptr));
    EXPECT_FLOAT_EQ(r.x, 5);
    gfx_translate(-5, 0);
    gfx_unclip();
}

TEST_F(GfxView, SourceIsCutInProportion) {
    gfx_clip(25, 10, 50, 80);
    GfxRect r{0, 0, 100, 100};
    GfxRect src{0, 0, 50, 200};
    // The source is half as wide as the target and twice as high, so the cut of 25 across takes
    // 12.5 from it and the cut of 10 down takes 20.
    ASSERT_TRUE(_gfx_clip(&r, &src));
    EXPECT_FLOAT_EQ(r.x, 25);
    EXPECT_FLOAT_EQ(r.w, 50);
    EXPECT_FLOAT_EQ(r.y, 10);
    EXPECT_FLOAT_EQ(r.h, 80);
    EXPECT_FLOAT_EQ(src.x, 12.5f);
    EXPECT_FLOAT_EQ(src.w, 25);
    EXPECT_FLOAT_EQ(src.y, 20);
    EXPECT_FLOAT_EQ(src.h, 160);
    r = GfxRect{80, 0, 10, 10};
    EXPECT_FALSE(_gfx_clip(&r, nullptr)) << "right of the clip";
    // Inside the clip, but without width there is nothing to draw.
    r = GfxRect{30, 20, 0, 10};
    EXPECT_FALSE(_gfx_clip(&r, nullptr)) << "empty";
    gfx_unclip();
}

TEST_F(GfxView, GlStateAndErrorLogging) {
    gfx_gl_state_reset();
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    // These factors are for colours already multiplied by their alpha.
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));

    // An error is logged when it appears, not again while it persists, and its end is logged too.
    auto clear_log = [] {
        testing::internal::CaptureStdout();
        gfx_clear();
        return testing::internal::GetCapturedStdout();
    };
    // Uses up any error left from before, so the next one counts as new.
    clear_log();
    // No such capability exists, so GL raises GL_INVALID_ENUM, 1280. Reading the error clears it,
    // which is why it is raised again below to persist.
    glEnable(0x7FFF);
    EXPECT_NE(clear_log().find("glGetError() -> 1280"), std::string::npos);
    glEnable(0x7FFF);
    EXPECT_EQ(clear_log().find("glGetError()"), std::string::npos);
    EXPECT_NE(clear_log().find("glGetError() -> 0"), std::string::npos);
}

}  // namespace
