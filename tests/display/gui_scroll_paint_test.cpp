// The scroll frame read back from the framebuffer: its scissor box is its own outer box in window
// pixels (content that ignores the clip stack still stays inside), the test is off afterwards, and a
// window of size zero (minimised) draws nothing rather than dividing by its size.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/display_support.h"
#include "gui_fixture.h"
#include "html2gui_scroll.h"

namespace {

const int SIZE = 320;

// Content that clears to red: only the scissor box limits a clear.
struct RedClear : Widget {
    RedClear() {
        style.base().w = 100;
        style.base().h = 500;
    }
    void paint() override {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 1);
    }
};

class ScrollPaint : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        // A frame of 100 x 80 plus the bar's 11, at (40, 50) in a root.
        ScrollBox* box = new ScrollBox();
        box->add(new RedClear(), 0, 0);
        box->focusable = 1;
        box->style.base().w = 100;
        box->style.base().h = 80;
        frame = new ScrollBox2(box);
        root.add(frame, 40, 50);
        gui_layout(root);
    }
    void TearDown() override {
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    void paint() {
        gfx_translate(40, 50);
        frame->_paint();
        gfx_translate(-40, -50);
        glFinish();
    }
    bool red_at(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    }

    Container root;
    ScrollBox2* frame = nullptr;
};

TEST_F(ScrollPaint, ScissorIsTheFramesOuterBox) {
    ASSERT_EQ(frame->w, 111);
    ASSERT_EQ(frame->h, 80);
    paint();
    EXPECT_TRUE(red_at(40, 100)) << "left edge";
    EXPECT_TRUE(red_at(139, 129)) << "bottom right of the box's column";
    EXPECT_TRUE(red_at(80, 75)) << "below the shadow";
    EXPECT_FALSE(red_at(39, 100)) << "left of the frame";
    EXPECT_FALSE(red_at(80, 49)) << "above the frame";
    EXPECT_FALSE(red_at(80, 130)) << "below the frame";
    EXPECT_FALSE(red_at(151, 100)) << "right of the frame";
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (float c : colour) EXPECT_EQ(c, 1.0f);
}

TEST_F(ScrollPaint, ScissorFollowsTheScrollOffsetOfAnEnclosingBox) {
    // The frame's outer box in absolute terms takes off the parent's scroll offset.
    // Scrolled by 30, the frame's box runs from y 20 to 100.
    root.sy = 30;
    paint();
    EXPECT_TRUE(red_at(80, 21));
    EXPECT_TRUE(red_at(80, 99));
    EXPECT_FALSE(red_at(80, 100));
    EXPECT_FALSE(red_at(80, 120));
}

TEST_F(ScrollPaint, AWindowOfSizeZeroDrawsNothing) {
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    driver_set_size(0, 0);
    paint();
    driver_set_size(w, h);
    EXPECT_FALSE(red_at(80, 100));
    EXPECT_FALSE(red_at(40, 50));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    driver_set_size(w, 0);
    paint();
    driver_set_size(w, h);
    EXPECT_FALSE(red_at(80, 100)) << "a zero height alone";
}

}  // namespace
