// Widgets and pixel art read back from the framebuffer: the theme's border, background, overlay and
// content in order with a premultiplied tint; the pixel-art editor's picture, grid, ring, slot bar and
// picker; an item picture's opaque black background and ring. One logical unit is one window pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "orvane.h"
#include "orvane_pixart.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_gui.h"

namespace {

// Paints widgets and pixel art into a hidden-state-free square GL window and compares single
// pixels with colours worked out by hand. The fixture opens the window once for the suite, while
// graphics data, scale and idiom are set up and torn down around each test. A test fills in styles
// or picture data, lays out or rebuilds, paints under a translation that it undoes, then samples.
// The item picture is the exception: its texture is read back instead of the window. Window,
// drawing scale and the row flip in at() share SIZE, so they must change together.
const int SIZE = 320;

struct Rgb {
    int r, g, b;
};

class GuiPaint : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        driver_set_idiom("desktop");
        display_draw_in_pixels(SIZE);
    }
    // The idiom and the alternative folder are driver settings that outlive a test, so both are
    // put back here.
    void TearDown() override {
        draw_pixart_pre();
        draw_pixart_post();
        gfx_deinit();
        driver_set_altdir(nullptr);
        driver_set_idiom("");
    }

    // GL counts rows from the bottom and the tests from the top, so y = 0 reads row 319.
    Rgb at(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
    // The tolerance absorbs rounding in 8-bit blending; a miss is reported without ending the
    // test, so later samples are still checked.
    void expect_near(int x, int y, Rgb want, const char* what, int tolerance = 3) {
        Rgb got = at(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << what << " at " << x << "," << y;
    }
    // The current colour is global GL state that would tint later drawing, so a paint that sets a
    // tint must put back opaque white.
    void expect_white_colour() {
        float c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        for (float v : c) EXPECT_EQ(v, 1.0f);
    }
};

// Content: a yellow square over the whole content box.
struct Yellow : Widget {
    void paint() override { gfx_fill(0xFFFF00, 0, 0, cw, ch); }
};

TEST_F(GuiPaint, BorderBackgroundOverlayAndContentInOrder) {
    Yellow w;
    StyleRecord& s = w.style.base();
    s.w = 20;
    s.h = 10;
    for (int i = 0; i < 4; i++) {
        s.margin[i] = 1;
        s.border[i] = 2;
        s.padding[i] = 3;
    }
    s.border_color = 0xFF0000;
    s.bg_color = 0x00FF00;
    s.bg_alpha = 0;  // no effect without an image: still opaque
    s.over_image = gfx_img_load("white");
    ASSERT_NE(s.over_image, 0);
    s.over_color = 0x0000FF;
    s.over_alpha = 128;
    w.style.loop();
    w._resize();
    // 20 + 2 x (1 + 2 + 3) = 32 across and 10 + 12 = 22 down. Painted at 100, the left border
    // covers 101 and 102, the padding 103 to 105 and the content 106 to 125.
    ASSERT_EQ(w.w, 32);
    ASSERT_EQ(w.h, 22);
    gfx_translate(100, 100);
    w._paint();
    gfx_translate(-100, -100);
    expect_white_colour();

    expect_near(100, 110, Rgb{0, 0, 0}, "margin");
    expect_near(101, 110, Rgb{255, 0, 0}, "left border");
    expect_near(115, 101, Rgb{255, 0, 0}, "top border");
    expect_near(130, 110, Rgb{255, 0, 0}, "right border");
    expect_near(115, 120, Rgb{255, 0, 0}, "bottom border");
    expect_near(131, 110, Rgb{0, 0, 0}, "right margin");
    // Green under blue at alpha 128, premultiplied: (0, 0, 128) + green x 127/255.
    expect_near(104, 110, Rgb{0, 127, 128}, "background under the overlay");
    // Pure yellow shows that content is painted after the overlay, which would otherwise tint it
    // blue.
    expect_near(106, 106, Rgb{255, 255, 0}, "content");
    expect_near(125, 115, Rgb{255, 255, 0}, "content");
    expect_near(126, 115, Rgb{0, 127, 128}, "padding");
}

TEST_F(GuiPaint, BackgroundImageTintAndNoBorderColour) {
    Widget w;
    StyleRecord& s = w.style.base();
    s.w = 10;
    s.h = 10;
    s.border[3] = 4;  // takes room, draws nothing without a colour
    s.bg_image = gfx_img_load("white");
    s.bg_color = 0xFF8000;
    s.bg_alpha = 255 + 256;  // only the low byte counts
    w.style.loop();
    w._resize();
    // A blue ground makes undrawn pixels distinguishable from black ones: the left border's four
    // columns must still show it.
    gfx_fill(0x0000FF, 0, 0, 50, 50);
    w._paint();
    expect_white_colour();
    expect_near(2, 5, Rgb{0, 0, 255}, "the border's room");
    expect_near(8, 5, Rgb{255, 128, 0}, "tinted image");
}

// Builds encoded picture text: 8 leading bytes, then 49 bytes for 14 x 14 = 196 cells, which is
// two bits a cell, enough for slots 0 to 3. A fill byte of 0 puts slot 0 everywhere; the outermost
// cells are then overwritten with ring_slot.
std::string picture_text(int fill_byte, int ring_slot) {
    unsigned char bytes[57] = {1, 14, 14, 4, 0, 3, 48, 63};
    std::memset(bytes + 8, fill_byte, 49);
    PixArtData d;
    std::memset(&d, 0, sizeof d);
    pixart_decode(base64_encode(bytes, 57), d);
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 14; x++)
            if (x == 0 || y == 0 || x == 13 || y == 13) d.pixels[y * 14 + x] = ring_slot;
    return pixart_encode(d);
}

TEST_F(GuiPaint, ItemPictureHasAnOpaqueBlackBackgroundAndRing) {
    Item item;
    std::memset(&item, 0, sizeof item);
    // Inside: slot 0 everywhere but pixel (5, 5) of slot 1 (blue); the ring in slot 2 (red).
    PixArtData d;
    pixart_decode(picture_text(0x00, 2), d);
    d.pixels[5 * 14 + 5] = 1;
    std::string text = pixart_encode(d);
    // The copy leaves out the terminator; the zeroed item supplies the bytes after the text.
    std::memcpy(item.draw_pixart, text.c_str(), text.size());
    draw_pixart_pre();
    PixArt* art = _draw_pixart_use(item);
    ASSERT_NE(art->texture, 0u);
    EXPECT_LT(art->u_extent, 1.0f);  // 126 of a padded texture
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, art->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // glGetTexImage returns the whole padded texture, so both the buffer and the row stride use
    // the queried size, not 126.
    std::vector<unsigned char> texels(size_t(tw) * th * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    auto texel = [&](int i, int j) { return &texels[(size_t(j) * tw + i) * 4]; };
    for (int j = 0; j < 126; j += 5) {
        for (int i = 0; i < 126; i += 5) {
            const unsigned char* t = texel(i, j);
            EXPECT_EQ(t[3], 255) << i << "," << j;
            // 126 texels over 14 cells is 9 a cell, so cell 5 covers 45 to 53. Elsewhere black is
            // required, even in the ring, whose slot is red.
            bool blue_cell = i >= 45 && i < 54 && j >= 45 && j < 54;
            if (!blue_cell) {
                EXPECT_EQ(t[0] + t[1] + t[2], 0) << i << "," << j;
            }
        }
    }
    EXPECT_GT(texel(49, 49)[2], 200);
}

TEST_F(GuiPaint, EditorPictureGridRingAndSlotBar) {
    PixArt art(picture_text(0x00, 0).c_str(), 1, -1, 0);
    art.data.pixels[5 * 14 + 5] = 1;  // blue
    // The cell was written straight into the data, so the picture is rebuilt before painting.
    art.rebuild();
    art.cw = 140;
    art.ch = 180;
    gfx_translate(20, 10);
    art.paint();
    gfx_translate(-20, -10);
    expect_white_colour();
    // At 140 wide a cell is 10 pixels: 75 is the middle of cell 7, 55 that of cell 5, and 59 is
    // cell 5's last column, where the grid line runs.
    expect_near(20 + 75, 10 + 75, Rgb{34, 34, 34}, "a transparent cell shows the ground");
    expect_near(20 + 5, 10 + 5, Rgb{23, 23, 23}, "the ring is dimmed");
    // Shade at texel row 49: s = 103; uploaded premultiplied.
    expect_near(20 + 55, 10 + 55, Rgb{103, 103, 255}, "a blue cell", 4);
    expect_near(20 + 59, 10 + 75, Rgb{23, 23, 23}, "a grid line");
    expect_near(20 + 107, 10 + 147, Rgb{136, 136, 136}, "the current slot's box");
    expect_near(20 + 120, 10 + 160, Rgb{255, 255, 255}, "slot 3's swatch");
    expect_near(20 + 2, 10 + 147, Rgb{51, 51, 51}, "another slot's box");
    expect_near(20 + 15, 10 + 160, Rgb{34, 34, 34}, "slot 0's swatch");
    expect_near(20 + 85, 10 + 160, Rgb{255, 0, 0}, "slot 2's swatch");
}

TEST_F(GuiPaint, EditorPicker) {
    PixArt art("", 1, -1, 0);
    art.cw = 140;
    art.ch = 180;
    art.picker_open = 1;  // current slot 3 is white, the fourth colour of the picker
    art.paint();
    expect_near(55, 5, Rgb{255, 255, 255}, "the current colour, drawn smaller");
    expect_near(53, 1, Rgb{34, 34, 34}, "around the current colour");
    // The neighbour is sampled too, at its left edge and last row, to show that only the current
    // colour is shrunk.
    expect_near(72, 5, Rgb{85, 0, 0}, "the fifth colour");
    expect_near(70, 15, Rgb{85, 0, 0}, "a full cell");
    expect_near(70, 16, Rgb{34, 34, 34}, "the gap below it");
}

}  // namespace
