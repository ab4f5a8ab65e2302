// The markup's picture elements read back from the framebuffer: an embedded picture at half its pixel
// size, trophy layers in their colours with the shine line on the trophy only when the third colour
// is not black, a trophy without size that draws nothing and never divides by zero, vector triangles
// in their colours, and a lit planet that lends the world two records and gives them all back.
// One logical unit is one window pixel; every picture leaves the GL state as it found it.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "game.h"
#include "html2gui.h"
#include "html2gui_image.h"
#include "html2gui_planet.h"
#include "html2gui_trophy.h"
#include "html2gui_vectors.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

const int SIZE = 320;

struct Rgb {
    int r, g, b;
};

class MarkupPaint : public testing::Test {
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

    Rgb at(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
    void expect_near(int x, int y, Rgb want, const char* what, int tolerance = 3) {
        Rgb got = at(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << what << " at " << x << "," << y;
    }
    // Nothing but black inside the rectangle (sampled every other pixel).
    void expect_black(int x0, int y0, int w, int h, const char* what) {
        glFinish();
        std::vector<unsigned char> p(size_t(w) * h * 4);
        glReadPixels(x0, SIZE - y0 - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        int lit = 0;
        for (size_t i = 0; i < p.size(); i += 4) lit += (p[i] | p[i + 1] | p[i + 2]) ? 1 : 0;
        EXPECT_EQ(lit, 0) << what;
    }
    // The resting state every picture must give back.
    void expect_rest_state(GLint src, GLint dst, const char* what) {
        GLint s = 0, d = 0;
        glGetIntegerv(GL_BLEND_SRC, &s);
        glGetIntegerv(GL_BLEND_DST, &d);
        EXPECT_EQ(s, src) << what;
        EXPECT_EQ(d, dst) << what;
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (GLboolean m : mask) EXPECT_TRUE(m) << what;
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << what;
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << what;
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << what;
        float c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        for (float v : c) EXPECT_EQ(v, 1.0f) << what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << what;
    }
    // Lays out and paints a widget with its outer box at (x, y).
    void paint_at(Widget& w, float x, float y) {
        w.style.loop();
        w._resize();
        gfx_translate(x, y);
        w._paint();
        gfx_translate(-x, -y);
    }
};

std::unique_ptr<Widget> build(const std::string& markup) { return std::unique_ptr<Widget>(html2gui(markup, var())); }

void put32le(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A 24-bit BMP of w x h red pixels.
std::string bmp_base64(int w, int h) {
    const int row = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> b(54 + size_t(row) * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32le(b, 2, uint32_t(b.size()));
    put32le(b, 10, 54);
    put32le(b, 14, 40);
    put32le(b, 18, uint32_t(w));
    put32le(b, 22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) b[54 + size_t(y) * row + x * 3 + 2] = 255;
    return base64_encode(b.data(), unsigned(b.size()));
}

TEST_F(MarkupPaint, DataImageAtHalfItsPixelSize) {
    auto root = build("<img data='" + bmp_base64(100, 60) + "'/>");
    auto* img = dynamic_cast<DataImage*>(root.get());
    ASSERT_NE(img, nullptr);
    ASSERT_NE(img->tex, 0u);
    EXPECT_EQ(img->u, 100.0f / 128.0f);
    EXPECT_EQ(img->v, 60.0f / 64.0f);
    paint_at(*img, 40, 40);
    expect_rest_state(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, "data image");
    expect_near(41, 41, Rgb{255, 0, 0}, "top left");
    expect_near(40 + 49, 40 + 29, Rgb{255, 0, 0}, "bottom right");
    expect_near(40 + 51, 40 + 10, Rgb{0, 0, 0}, "right of 50");
    expect_near(40 + 10, 40 + 31, Rgb{0, 0, 0}, "below 30");
}

// Layers for the trophy test made from the white picture: cup1 whole, cup2 its left half, cup3 its
// top half (the stored pixels cover part of a picture twice as wide or high).
void register_cup_layers() {
    const GfxImage white = *_gfx_get_img(gfx_img_load("white"));
    ASSERT_NE(white.id, 0);
    gfx_img_add("cup1", white.tex, white.src, white.dst);
    gfx_img_add("cup2", white.tex, white.src, GfxRect{0, 0, white.dst.w * 2, white.dst.h});
    gfx_img_add("cup3", white.tex, white.src, GfxRect{0, 0, white.dst.w, white.dst.h * 2});
}

// Phases set so that, after the paint's step of a sixtieth, the highlight's alpha is 0 and the
// shine line stands where wanted: travel 0 puts it a whole height above the trophy (out of view),
// travel ch puts its middle across the trophy's middle.
void set_phases(TrophyWidget& t, float travel_heights_eighths) {
    t.phases[0] = float(3 * M_PI / 7) - 1.0f / 60.0f;  // sin(p1 x 3.5) = -1
    t.phases[1] = travel_heights_eighths - 1.0f / 60.0f;
}

TEST_F(MarkupPaint, TrophyLayersInTheirColours) {
    register_cup_layers();
    auto root = build("<trophy value='cup:#ff0000:#00ff00:#0000ff' width=40 height=40/>");
    auto* trophy = dynamic_cast<TrophyWidget*>(root.get());
    ASSERT_NE(trophy, nullptr);
    set_phases(*trophy, 0);
    // An unusual blend, separate for alpha, given back as found.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    paint_at(*trophy, 100, 100);
    expect_rest_state(GL_SRC_ALPHA, GL_ONE, "trophy");
    GLint alpha_src = 0, alpha_dst = 0;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &alpha_src);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &alpha_dst);
    EXPECT_EQ(alpha_src, GL_ZERO);
    EXPECT_EQ(alpha_dst, GL_ONE);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(trophy->cw, 40);
    expect_near(105, 105, Rgb{0, 0, 255}, "third layer on top");
    expect_near(135, 105, Rgb{0, 0, 255}, "third layer on top");
    expect_near(105, 135, Rgb{0, 255, 0}, "second layer over the first");
    expect_near(135, 135, Rgb{255, 0, 0}, "first layer");
}

TEST_F(MarkupPaint, ShineLineOnlyWithAThirdColour) {
    register_cup_layers();
    struct Case {
        const char* value;
        bool shine;
    } cases[] = {{"cup:#800000:#800000:#0000ff", true}, {"cup:#800000:#800000:#000000", false}};
    for (const Case& c : cases) {
        gfx_clear();
        auto root = build(std::string("<trophy value='") + c.value + "' width=40 height=40/>");
        auto* trophy = static_cast<TrophyWidget*>(root.get());
        set_phases(*trophy, 1.0f / 8.0f);  // travel = ch: the line's band at the trophy's middle
        paint_at(*trophy, 100, 100);
        // Row 21 lies below the third layer (the top half): the first layer, with or without the line.
        const Rgb got = at(130, 121);
        if (c.shine) {
            EXPECT_GT(got.g, 60) << c.value;
            EXPECT_GT(got.r, 0x80 + 60) << c.value;
        } else {
            EXPECT_NEAR(got.r, 0x80, 3) << c.value;
            EXPECT_NEAR(got.g, 0, 3) << c.value;
        }
        expect_rest_state(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, c.value);
    }
}

// Without width and height the trophy has no size: nothing is drawn (not the layers at their own
// size), no star is reborn and no shine line divides by zero, however long it runs.
TEST_F(MarkupPaint, TrophyWithoutSizeDrawsNothing) {
    for (const char* markup : {"<trophy value='trophy-shine'/>", "<trophy value='cup' width=1 height=0.5/>"}) {
        register_cup_layers();
        auto root = build(markup);
        auto* trophy = static_cast<TrophyWidget*>(root.get());
        trophy->style.loop();
        trophy->_resize();
        for (int frame = 0; frame < 600; frame++) paint_at(*trophy, 160, 160);
        for (const TrophyStar& star : trophy->stars) EXPECT_GT(star.t, 1.0f) << markup;
        expect_rest_state(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, markup);
        if (trophy->cw == 0) expect_black(100, 100, 120, 120, markup);
    }
}

// A trophy of some size gets its stars reborn inside half its width of its centre.
TEST_F(MarkupPaint, TrophyStarsAreBornInsideIt) {
    auto root = build("<trophy value='cup' width=60 height=40/>");
    auto* trophy = static_cast<TrophyWidget*>(root.get());
    bool reborn = false;
    for (int frame = 0; frame < 600; frame++) {
        paint_at(*trophy, 100, 100);
        for (const TrophyStar& star : trophy->stars) {
            if (star.t >= 1) continue;
            reborn = true;
            EXPECT_LE(std::hypot(star.x - 30, star.y - 20), 30.0f);
            EXPECT_GE(star.s, 0.5f);
            EXPECT_LT(star.s, 1.25f);
        }
    }
    EXPECT_TRUE(reborn);
}

TEST_F(MarkupPaint, VectorTrianglesInTheirColours) {
    // Two triangles splitting a 40 x 40 square: green upper left, red lower right; the blue
    // written before every "T" colours nothing.
    auto root = build(
        "<vectors data='C0000ff T P X0 Y0 P X40 Y0 P X0 Y40 C00ff00 T P X40 Y40 P X40 Y0 P X0 Y40 Cff0000' "
        "width=40 height=40/>");
    auto* art = dynamic_cast<VectorArt*>(root.get());
    ASSERT_NE(art, nullptr);
    ASSERT_EQ(art->tris.size(), 2u);
    paint_at(*art, 50, 60);
    expect_rest_state(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, "vectors");
    expect_near(55, 65, Rgb{0, 255, 0}, "upper left triangle");
    expect_near(85, 95, Rgb{255, 0, 0}, "lower right triangle");
    expect_near(95, 65, Rgb{0, 0, 0}, "outside the square");
}

TEST_F(MarkupPaint, LitPlanetLendsTheWorldAndGivesItBack) {
    auto root = build("<planet data='{\"ambient\":1,\"lighting\":1}' color='#ff0000' width=100 height=80/>");
    auto* art = dynamic_cast<PlanetArt*>(root.get());
    ASSERT_NE(art, nullptr);

    // No game: nothing drawn.
    paint_at(*art, 50, 50);
    expect_black(40, 40, 120, 100, "without a game");

    // The game's video set-up gives the spheres this depth range.
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_ortho();
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    Orvane& world = game->world;
    for (Item& item : world.items) memset(&item, 0, sizeof item);
    memset(&world.items[0], 0x5a, 2 * sizeof(Item));
    world.time = 12.5f;
    world.high_water = 77;
    // A view that does not hold the planet's origin must not hide it.
    world.view_x = 1000;
    world.view_y = 1000;
    world.view_w = 100;
    world.view_h = 100;
    std::vector<unsigned char> before(2 * sizeof(Item));
    memcpy(before.data(), &world.items[0], before.size());

    paint_at(*art, 50, 50);
    EXPECT_EQ(memcmp(before.data(), &world.items[0], before.size()), 0) << "the world's first two records";
    EXPECT_EQ(world.time, 12.5f);
    EXPECT_EQ(world.high_water, 77);
    EXPECT_EQ(world.view_w, 100.0f);
    EXPECT_EQ(world.view_h, 100.0f);
    EXPECT_EQ(art->time, 2.0f / 60.0f);
    // The planet's radius is half the smaller side less 7 percent: 80 x 0.5 x 0.93.
    EXPECT_NEAR(art->planet->planet_r, 37.2f, 1e-4);

    const Rgb centre = at(100, 90);
    EXPECT_GT(centre.r, 40) << "a lit red planet at the centre";
    EXPECT_GT(centre.r, centre.g + 20);
    EXPECT_GT(centre.r, centre.b + 20);
    // The aura reaches 1.9375 radii out, about 72; beyond it the screen is untouched.
    expect_near(100, 90 - 80, Rgb{0, 0, 0}, "above the aura", 3);
    expect_rest_state(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, "planet");
    game.reset();
}

}  // namespace
