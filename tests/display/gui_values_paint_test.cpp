// Value widgets read back from the framebuffer: the check box's mark only while on, the toggle's
// centred "YES" and "NO" in the fixture font, and the slider's knob for ordinary, equal, reversed and
// extreme bounds and a narrow slider (painting them once divided by zero). One unit is one pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "display/display_support.h"
#include "gui_fixture.h"
#include "html2gui_font.h"
#include "html2gui_values.h"

namespace {

const int SIZE = 320;

class ValuesPaint : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
    }
    void TearDown() override {
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // Red channel of one pixel, y counted from the top.
    int red(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0];
    }
    int lit_in(int x0, int y0, int x1, int y1) {
        glFinish();
        int lit = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                unsigned char p[4] = {0, 0, 0, 0};
                glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
                if (p[0] + p[1] + p[2] > 60) lit++;
            }
        return lit;
    }
    template <class W>
    void paint_at(W& w, float x, float y) {
        gfx_translate(x, y);
        w._paint();
        gfx_translate(-x, -y);
    }
};

TEST_F(ValuesPaint, CheckBoxDrawsItsMarkOnlyWhileOn) {
    MyCheckbox box;
    box.style.base().w = 44;
    box.style.base().h = 44;
    gui_layout(box);
    paint_at(box, 100, 100);
    EXPECT_EQ(lit_in(96, 96, 148, 148), 0) << "off: nothing of its own";
    box.set_value_i(1);
    paint_at(box, 100, 100);
    EXPECT_GT(lit_in(108, 108, 136, 136), 20) << "on: the 28 x 28 mark centred";
    EXPECT_EQ(lit_in(100, 100, 144, 107), 0) << "above the mark";
    EXPECT_EQ(lit_in(100, 137, 144, 144), 0) << "below the mark";
}

TEST_F(ValuesPaint, ToggleCentresYesAndNo) {
    // The fixture font: "YES" is 25 wide and starts at 37 in a 100-wide box, its glyphs at 39, 47 and 55,
    // 6 wide; "NO" is 17 wide at 41, glyphs at 43 and 51.
    driver_set_altdir(gui_fixture_folder().c_str());
    MyToggle t;
    t.font = html2gui_font("font-gui", 16);
    ASSERT_NE(t.font, 0);
    t.style.base().w = 100;
    t.style.base().h = 20;
    gui_layout(t);
    t.set_value_i(1);
    paint_at(t, 100, 100);
    EXPECT_GT(red(100 + 41, 100 + 11), 200) << "YES: first glyph";
    EXPECT_GT(red(100 + 59, 100 + 11), 200) << "YES: third glyph";
    gfx_clear();
    t.set_value_i(-1);
    paint_at(t, 100, 100);
    EXPECT_LT(red(100 + 41, 100 + 11), 40) << "NO starts further in";
    EXPECT_GT(red(100 + 45, 100 + 11), 200) << "NO: first glyph";
    EXPECT_LT(red(100 + 59, 100 + 11), 40) << "NO has two glyphs";
}

TEST_F(ValuesPaint, SliderKnobForEveryKindOfBounds) {
    struct Case {
        const char* what;
        int low, high, value;
        float width;
        int knob_x;  // a column inside the knob, -1: not checked
        int track_x;  // a column of bare track, -1: not checked
    } cases[] = {
        {"at the low end", 0, 100, 0, 160, 14, 94},
        {"at the high end", 0, 100, 100, 160, 94, 14},
        {"equal bounds: the knob stays at 0", 5, 5, 5, 160, 14, 94},
        {"reversed bounds: the knob stays at 0", 100, 0, 50, 160, 14, 94},
        {"extreme bounds: halfway", INT_MIN, INT_MAX, 0, 160, 54, 14},
        {"value beyond the high bound", 0, 100, 1000, 160, -1, -1},
        {"narrow slider", 0, 100, 50, 20, -1, -1},
    };
    for (const Case& c : cases) {
        gfx_clear();
        NumSlider s(c.value, c.low, c.high, 1, 1);
        s.style.base().w = c.width;
        gui_layout(s);
        ASSERT_EQ(s.knob_w, 29) << "the generated knob is square";
        // The content box starts 7 in (the padding).
        paint_at(s, 50, 100);
        if (c.knob_x >= 0) {
            EXPECT_GT(red(57 + c.knob_x, 121), 150) << c.what;
        }
        if (c.track_x >= 0) {
            EXPECT_LT(red(57 + c.track_x, 121), 110) << c.what;
        }
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[3], 1.0f) << c.what;
    }
}

}  // namespace
