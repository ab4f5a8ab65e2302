// The world drawing under Xvfb: every entry point leaves the resting GL state; batches flush at the
// 8,192-triangle threshold and on a circle between images; and a small world read back at known
// places: shaded, coloured planet discs, units in their owner's colour, white counts, stars on black,
// the green "you" ring, and the colour-blind palette. A failing frame is saved as a PNG.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "colorblind.h"
#include "display/display_support.h"
#include "game.h"
#include "game_video.h"
#include "orvane_bkgr.h"
#include "orvane_draw_paint.h"
#include "orvane_fleet.h"
#include "orvane_loop.h"
#include "orvane_paint.h"
#include "orvane_parts.h"
#include "orvane_pixart.h"
#include "orvane_planet.h"
#include "orvane_planet_paint.h"
#include "orvane_ui.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

// Paints small worlds into a 256-pixel window and judges them three ways: by the GL state left
// behind, by the glDrawArrays calls made, and by pixels read back. The window and the draw-call
// hook last for the whole suite, while SetUp gives each test a new Game and its drawing settings.
// A test fills game->world, by build_world or item by item, paints it, then turns world points
// into pixels with to_screen and reads them with at. g_calls is shared and keeps growing, so a
// test clears it just before the paint it counts.
const int SIZE = 256;
// The virtual screen: two window pixels a unit, as a window twice the UI size shows it.
const int LOGICAL = 128;
// 256 / 128 = 2 pixels a unit; the cast keeps the division in floats should the sizes change.
const float PIXELS = float(SIZE) / LOGICAL;

// Every glDrawArrays of the program, counted on its way to the driver.
struct DrawCall {
    GLenum mode;
    GLsizei count;
};
// Calls in the order they were made, since the last clear. The vertex count alone tells triangles
// apart from batches: a quad adds 6.
std::vector<DrawCall> g_calls;
// The real GL function once the hook is in place; null means it isn't yet.
decltype(epoxy_glDrawArrays) g_real_draw_arrays = nullptr;

// Records the call and passes it on unchanged, so that counted frames still reach the window. The
// calling convention must match GL's, as this function takes the place of a GL pointer.
void GLAPIENTRY _counting_draw_arrays(GLenum mode, GLint first, GLsizei count) {
    g_calls.push_back(DrawCall{mode, count});
    g_real_draw_arrays(mode, first, count);
}

// Needs a current GL context, so it runs after the window is opened. The early return matters: a
// second installation would save the counting function as the real one, and it would then call
// itself without end.
void install_draw_counter() {
    if (g_real_draw_arrays) return;
    glDrawArrays(GL_TRIANGLES, 0, 0);  // resolves epoxy's pointer, so it is not rewritten under us
    g_real_draw_arrays = epoxy_glDrawArrays;
    // Under epoxy glDrawArrays is a macro for this pointer, so the drawing code's calls go through
    // the counter without knowing of it.
    epoxy_glDrawArrays = _counting_draw_arrays;
}

// One pixel's channels, 0 to 255 each; sum serves as brightness and runs from 0 for black to 765
// for white.
struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

class WorldPaint : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_open_square_window(SIZE);
        install_draw_counter();
    }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so nothing is painted without
        // a context.
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        driver_set_idiom("desktop");
        display_draw_in_pixels(SIZE);
        font_init();
        // The play screens' projection: deep enough for the planet spheres.
        gfx_set_size(LOGICAL, LOGICAL);
        gfx_set_scale(PIXELS);
        gfx_set_ortho_near_far(-1000, 1000);
        gfx_ortho();
        game.reset(new Game());
        game_init(*game);
        // The height setting must match the virtual screen given to gfx above, since pixel
        // positions are worked out from LOGICAL.
        game->settings.vsize = LOGICAL;
        game->settings.vquality = 3;
        game->ui.settings.ui_slider = -1;
        game->ui.settings.ui_colorblind = -1;
        // The star field lives outside Game, so a new Game alone would still show the stars of the
        // previous test.
        _bkgr_stars_reset();
        g_calls.clear();
        // glGetError hands back one stored error at a time, so it is called until none is left; an
        // old error would otherwise be blamed on the first paint.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        // A pre and post pair with no picture drawn between them stands for a frame without pixel
        // art, which lets cached pictures go while gfx is still up.
        draw_pixart_pre();
        draw_pixart_post();
        // Must come before the reset, because the ui belongs to the Game.
        ui_deinit(game->ui);
        game.reset();
        font_deinit();
        gfx_deinit();
        // The driver outlives the test, so its data folder and idiom are put back here.
        driver_set_altdir(nullptr);
        driver_set_idiom("");
    }

    // Checks what a paint call must leave for whoever draws next: blending on, texturing on with
    // its two arrays, and no lighting or culling. The checks are non-fatal, so one call reports
    // each setting that is off, and the trace names the step that ran before.
    static void expect_resting_state(const std::string& after) {
        SCOPED_TRACE("after " + after);
        GLint src = 0, dst = 0, front = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        // The blend for colours already multiplied by their alpha: half-transparent white is
        // stored as 0.5 in all four channels and gives 0.5 over black. Another source factor would
        // darken edges or make them glow.
        EXPECT_EQ(src, GL_ONE);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        float c[4];
        // GL leaves the current colour undefined after a draw that used a colour array, so
        // painters must set white again; otherwise the next textured draw is tinted.
        glGetFloatv(GL_CURRENT_COLOR, c);
        for (float v : c) EXPECT_EQ(v, 1.0f);
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
        EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
        // GL guarantees at least eight lights, with consecutive names, so these queries are valid
        // on any driver.
        for (int i = 0; i < 8; i++) EXPECT_FALSE(glIsEnabled(static_cast<GLenum>(GL_LIGHT0 + i))) << "light " << i;
        EXPECT_EQ(front, GL_CCW);
        // Asked last, so it also catches an error raised by the queries above.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Takes x and y from the top left, as the screen coordinates here run, while GL counts rows
    // from the bottom: y = 0 reads row 255. Each call waits for drawing to finish and fetches one
    // pixel, which is slow but independent of row alignment.
    Rgb at(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }

    // Saves the frame when the test has failed so far, and says where.
    void save_on_failure(const char* name) {
        if (!HasFailure()) return;
        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // GL delivers the bottom row first and PNG wants the top row first.
        stbi_flip_vertically_on_write(1);
        std::string path = std::string(name) + ".png";
        stbi_write_png(path.c_str(), SIZE, SIZE, 4, pixels.data(), SIZE * 4);
        // The test has failed by this point, so this adds the file's name without changing the
        // outcome.
        ADD_FAILURE() << "frame saved as " << path;
    }

    // A world point on the screen under the view.
    void to_screen(float x, float y, int* sx, int* sy) {
        // Despite its name, ui.inverse is applied here from world to screen. The tests call this
        // after a paint, when the ui's transform belongs to the view being checked. The result is
        // in window pixels from the top left, rounded to the nearest.
        Vector3 p = game->ui.inverse * Vector3{x, y, 0};
        *sx = static_cast<int>(std::lround(p.x * PIXELS));
        *sy = static_cast<int>(std::lround(p.y * PIXELS));
    }

    // A neutral planet, a red one and a blue human player's, a red fleet on its way from red to blue.
    void build_world() {
        Orvane& w = game->world;
        sys_init(w);
        srand(4242);  // the same star field every run
        ITEM_SET_TEXT(w.bkgr_src, "black");
        w.bkgr_stars = 1;
        // Item numbers are kept, not references, and later used as w.items[n]. The colour-blind
        // test counts on red coming before blue.
        neutral = user_init(w, "neutral", 0x888888, 0).n;
        red = user_init(w, "red", 0xFF0000, 0).n;
        blue = user_init(w, "blue", 0x0000FF, 0).n;
        w.items[blue].has_player = 1;
        w.items[blue].ui_ships_show_mask = 15;
        neutral_planet = planet_init(w, neutral, -70, 60, 100, 12).n;
        red_planet = planet_init(w, red, -60, -60, 100, 30).n;
        blue_planet = planet_init(w, blue, 70, 40, 100, 25).n;
        w.view_x = -128;
        w.view_y = -128;
        w.view_w = 256;
        w.view_h = 256;
        fleet = fleet_init(w, red, 12, red_planet, blue_planet).n;
        // Ten steps of 0.1 add up to one second of play, which brings ships out of the red planet
        // so that the frame has units in flight.
        for (int i = 0; i < 10; i++) sys_loop(w, 0.1f, 0);
        // Tells the ui that it has not been set up for this view yet; the tests do this whenever
        // they replace the world and its view.
        game->ui.initialised = 0;
    }

    void paint_frame() {
        // sys_paint doesn't clear by itself when the world has no background, so the old frame has
        // to go first.
        gfx_clear();
        sys_paint(game->world, game->ui, blue, 1);
    }

    std::unique_ptr<Game> game;
    // Item numbers in game->world, 0 until build_world has run. Loops over items start at 1, so 0
    // works as "no item".
    int neutral = 0, red = 0, blue = 0, neutral_planet = 0, red_planet = 0, blue_planet = 0, fleet = 0;
};

// ---------------------------------------------------------------- resting state

TEST_F(WorldPaint, EveryEntryPointLeavesTheRestingState) {
    build_world();
    Orvane& w = game->world;
    // Primitives of every kind in the back layer, and a particle burst.
    Item& circle = item_init(w);
    circle.has_draw = 1;
    circle.draw_type = 'C';
    circle.draw_r = 30;
    circle.render_zindex = -1;
    Item& line = item_init(w);
    line.has_draw = 1;
    line.draw_type = 'L';
    line.draw_x2 = 50;
    line.draw_y2 = 50;
    line.render_zindex = -1;
    Item& tri = item_init(w);
    tri.has_draw = 1;
    tri.draw_type = 'T';
    tri.draw_x2 = 20;
    tri.draw_x3 = 20;
    tri.draw_y3 = 20;
    tri.render_zindex = -1;
    Item& art = item_init(w);
    art.has_draw = 1;
    art.draw_type = 'P';
    art.render_alpha = 255;
    art.image_w = art.image_h = 1;
    art.image_scale = 20;
    Item& label = item_init(w);
    label.has_label = 1;
    ITEM_SET_TEXT(label.label_text, "label");
    ITEM_SET_TEXT(label.label_font, "font-play");
    parts_ship_explode(w, 0, 0, 0);

    // A paint call and the name it gets in failure messages.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The lambdas hold references to this test's locals, so the list must not outlive the test.
    // They look up the settings as they run, which lets the loop below repeat them at another
    // quality.
    const std::vector<Step> steps = {
        {"sys_paint", [&] { sys_paint(w, game->ui, blue, 1); }},
        {"bkgr_paint", [&] { bkgr_paint(w); }},
        {"you_paint", [&] { you_paint(w); }},
        {"draw_paint -1", [&] { draw_paint(w, blue, 0, -1); }},
        {"draw_paint 0", [&] { draw_paint(w, blue, 90, 0); }},
        {"planets_paint", [&] { planets_paint(w, 1); }},
        {"parts_paint", [&] { parts_paint(w); }},
        {"draw_circle", [&] { draw_circle(0, 0xFF00FF, 10, 10, 5, 40, 2); }},
        {"draw_line", [&] { draw_line(0, 0xFF00FF, 10, 10, 50, 60, 3); }},
        {"draw_box", [&] { draw_box(0, 0x00FF00, 10, 10, 50, 60, 4); }},
        {"draw_connect", [&] { draw_connect(0, 0x00FF00, &w.items[red_planet], &w.items[blue_planet], 2, 3); }},
        {"batch flush", [&] {
             // A batch holds its triangles until it is flushed, so this one must be flushed by
             // hand for anything to be drawn.
             GBatch batch;
             batch_draw_triangle(batch, 0, 0xFFFFFF, GL_ONE, 0, 0, 10, 0, 0, 10);
             batch.flush();
         }},
    };
    // Twelve steps at three qualities give 36 checks, as each quality may take another path
    // through the painters. State is carried from step to step, so when several fail, the first
    // one named is where to look.
    for (int quality : {3, 2, 1}) {
        game->settings.vquality = quality;
        for (const Step& s : steps) {
            s.run();
            expect_resting_state(std::string(s.name) + " at quality " + std::to_string(quality));
        }
    }
}

// ---------------------------------------------------------------- batches

TEST_F(WorldPaint, BatchesFlushAtTheThresholdAndOnACircleBetweenImages) {
    GBatch batch;
    g_calls.clear();
    // Texture 0, the colour and the blend are the same throughout, which leaves the number of
    // triangles as the sole reason to flush.
    for (int i = 0; i < 8191; i++) batch_draw_triangle(batch, 0, 0xFFFFFF, GL_ONE, 0, 0, 1, 0, 0, 1);
    EXPECT_TRUE(g_calls.empty()) << "8,191 triangles wait";
    batch_draw_triangle(batch, 0, 0xFFFFFF, GL_ONE, 0, 0, 1, 0, 0, 1);
    ASSERT_EQ(g_calls.size(), 1u) << "the 8,192nd flushes";
    EXPECT_EQ(g_calls[0].count, 3 * 8192) << "8,192 triangles are one call";
    EXPECT_TRUE(batch.empty());
    batch_draw_triangle(batch, 0, 0xFFFFFF, GL_ONE, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(g_calls.size(), 1u) << "the 8,193rd starts a new batch";
    EXPECT_EQ(batch.triangles.size(), 1u);
    // Below the threshold nothing is drawn until flush is called: the one waiting triangle gives 3
    // vertices.
    batch.flush();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].count, 3);

    // Two units of one image around a circle: the circle splits them into two batches.
    Orvane& w = game->world;
    sys_init(w);
    // Makes units that agree in image and blend, the condition for sharing a batch; they differ in
    // x alone.
    auto unit = [&](float x) -> Item& {
        Item& u = item_init(w);
        u.has_image = 1;
        ITEM_SET_TEXT(u.image_src, "ship");
        u.image_w = u.image_h = 1;
        u.image_scale = 10;
        u.render_alpha = 255;
        u.render_blend = 1;
        u.position_x = x;
        return u;
    };
    unit(10);
    unit(20);
    g_calls.clear();
    draw_paint(w, 0, 0, 0);
    ASSERT_EQ(g_calls.size(), 1u) << "units of one image and blend cost one call";
    // Two quads of two triangles with three vertices each: 2 * 2 * 3 = 12.
    EXPECT_EQ(g_calls[0].count, 12);
    // Made after the first two units and before the third, so it falls between them in drawing
    // order. If the third unit joined the first batch, it would be painted under the circle
    // instead of over it.
    Item& circle = item_init(w);
    circle.has_draw = 1;
    circle.draw_type = 'C';
    circle.draw_r = 20;
    unit(30);
    g_calls.clear();
    draw_paint(w, 0, 0, 0);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].count, 12);
    EXPECT_EQ(g_calls[1].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    // Each point on the circle contributes two vertices to the strip, so 33 points make 66.
    EXPECT_EQ(g_calls[1].count, 2 * 33) << "segments = radius 20: 33 points";
    EXPECT_EQ(g_calls[2].count, 6) << "the image after the circle is drawn in a batch of its own";
}

// ---------------------------------------------------------------- the frame read back

TEST_F(WorldPaint, SmallWorldFrame) {
    // The stars drift with the time between their step and the frame's: none passes here, however
    // long a busy machine takes between the two.
    struct StillClock {
        // Holds the driver's timer at 1000 ms. The object has to exist before build_world and the
        // star step, so that both they and the paint see the same time.
        StillClock() { _driver_timer_set_clock([](void*) { return 1000; }, nullptr); }
        // Runs on leaving the test by whatever way, so later tests don't inherit the frozen clock.
        ~StillClock() { _driver_timer_set_clock(nullptr, nullptr); }
    } still;
    build_world();
    // Two stars of the field planted in empty space at depth R, where they show where they stand.
    int R = 0;
    // Runs before the planting: this step sets up the field and reports its depth in R, and the
    // first two stars are then overwritten.
    _bkgr_stars_step(game->world, game_get_sw(), game_get_sh(), driver_timer_get_ticks(), &R);
    const float planted[2][2] = {{40, -45}, {45, -20}};
    for (int i = 0; i < 2; i++) _bkgr_stars()[i] = BkgrStar{planted[i][0], planted[i][1], float(R), 2, 1};
    paint_frame();
    for (int i = 0; i < 2; i++) {
        // At this depth a star's place is its offset from the screen's centre: (64 + 40) * 2 = 208
        // and (64 - 45) * 2 = 38 for the first one.
        int sx = static_cast<int>((LOGICAL / 2 + planted[i][0]) * PIXELS), sy = static_cast<int>((LOGICAL / 2 + planted[i][1]) * PIXELS);
        int lit = 0, brightest = 0;
        // A 13 x 13 pixel square allows for the star's size and soft edge. It needs a few lit
        // pixels and one clearly bright, so faint noise isn't taken for a star.
        for (int dy = -6; dy <= 6; dy++)
            for (int dx = -6; dx <= 6; dx++) {
                Rgb c = at(sx + dx, sy + dy);
                lit += c.sum() > 24;
                brightest = std::max(brightest, c.sum());
            }
        EXPECT_GE(lit, 4) << "star " << i << " at " << sx << "," << sy;
        EXPECT_GT(brightest, 120) << "star " << i << " at " << sx << "," << sy;
    }
    Orvane& w = game->world;
    const int planets[3] = {neutral_planet, red_planet, blue_planet};
    for (int n : planets) {
        const Item& p = w.items[n];
        int cx, cy;
        to_screen(p.position_x, p.position_y, &cx, &cy);
        // Dividing by ui.scale turns world units into virtual ones, and PIXELS turns those into
        // window pixels.
        int r = static_cast<int>(p.planet_r / game->ui.scale * PIXELS);
        SCOPED_TRACE("planet " + std::to_string(n));
        // White count pixels at the centre.
        int white = 0;
        for (int dy = -4; dy <= 4; dy++)
            for (int dx = -8; dx <= 8; dx++) {
                Rgb c = at(cx + dx, cy + dy);
                // Requiring all three channels above 200 keeps the red and blue discs behind the
                // digits from counting as white.
                if (c.r > 200 && c.g > 200 && c.b > 200) white++;
            }
        EXPECT_GT(white, 3) << "count at " << cx << "," << cy;
        // The disc, inside the glow: shaded, one half brighter than the other, and its most coloured
        // texel in the layer's hue.
        double half[4] = {0, 0, 0, 0};  // left, right, top, bottom
        Rgb vivid{0, 0, 0};
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                // Keeps three quarters of the disc's area, about 0.87 of its radius, to stay clear
                // of the rim. With r = 20 the limit is 300, so dx = 17 is in and dx = 18 is out.
                if (dx * dx + dy * dy > r * r * 3 / 4) continue;
                Rgb c = at(cx + dx, cy + dy);
                half[dx < 0 ? 0 : 1] += c.sum();
                half[dy < 0 ? 2 : 3] += c.sum();
                // The distance between strongest and weakest channel: 0 for grey and white, so the
                // count's digits can't win as the most coloured pixel.
                auto saturation = [](Rgb v) { return std::max(v.r, std::max(v.g, v.b)) - std::min(v.r, std::min(v.g, v.b)); };
                if (saturation(c) > saturation(vivid)) vivid = c;
            }
        // The floor of 1.0 avoids dividing by zero when one half is black.
        double lr = std::max(half[0], half[1]) / std::max(1.0, std::min(half[0], half[1]));
        double tb = std::max(half[2], half[3]) / std::max(1.0, std::min(half[2], half[3]));
        // Either axis may show the shading, so the test doesn't fix where the light comes from; a
        // flat disc gives about 1 on both.
        EXPECT_GT(std::max(lr, tb), 1.3) << "shaded: " << half[0] << " " << half[1] << " " << half[2] << " " << half[3];
        // About 2.36 * r * r pixels are summed, so this asks for an average brightness near 13 of
        // 765.
        EXPECT_GT(half[0] + half[1], 30.0 * r * r) << "the disc is lit";
        if (n == red_planet) {
            EXPECT_GT(vivid.r, vivid.g + 40) << "red";
            EXPECT_GT(vivid.r, vivid.b + 40) << "red";
        } else if (n == blue_planet) {
            EXPECT_GT(vivid.b, vivid.r + 40) << "blue";
            EXPECT_GT(vivid.b, vivid.g + 40) << "blue";
        }
    }
    // Units in flight show red along the path.
    int units = 0, red_units = 0;
    // Slots up to high_water may be free, hence the in_use test.
    for (int n = 1; n < w.high_water; n++) {
        const Item& u = w.items[n];
        if (u.in_use != 1 || !u.is_unit) continue;
        units++;
        int sx, sy;
        to_screen(u.position_x, u.position_y, &sx, &sy);
        Rgb best{0, 0, 0};
        // Takes the brightest of 25 pixels, because a unit is small and its rounded position may
        // land beside its lit part.
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                Rgb c = at(sx + dx, sy + dy);
                if (c.sum() > best.sum()) best = c;
            }
        if (best.r > 100 && best.r > best.g + 40 && best.r > best.b + 40) red_units++;
    }
    // Without this, the comparison below would pass with no units at all.
    EXPECT_GT(units, 0);
    EXPECT_EQ(red_units, units) << "every unit shows its owner's fleet colour";
    // The "you" ring around the human player's planet is green; the red planet has none.
    auto ring_green = [&](int n) {
        const Item& p = w.items[n];
        int cx, cy;
        to_screen(p.position_x, p.position_y, &cx, &cy);
        // The ring is measured from fleet_r, not from planet_r as the disc is.
        float r = p.fleet_r / game->ui.scale * PIXELS;
        int green = 0;
        // Samples 64 points around the circle, one every 5.6 degrees.
        for (int k = 0; k < 64; k++) {
            double a = k * 2 * M_PI / 64;
            Rgb c = at(cx + static_cast<int>(std::lround(std::cos(a) * r * 1.68)), cy + static_cast<int>(std::lround(std::sin(a) * r * 1.68)));
            if (c.g > 150 && c.g > c.r + 60 && c.g > c.b) green++;
        }
        return green;
    };
    // A sixth of the samples is enough, as gaps and rounding can miss the line; the red planet
    // must not have a single one.
    EXPECT_GT(ring_green(blue_planet), 10);
    EXPECT_EQ(ring_green(red_planet), 0);
    // Stars light up the empty space on black: whatever shows away from planets, glows and units.
    int stars = 0, dark = 0;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            bool taken = false;
            for (int n = 1; n < w.high_water && !taken; n++) {
                const Item& item = w.items[n];
                if (item.in_use != 1 || !(item.has_planet || item.is_unit)) continue;
                int cx, cy;
                to_screen(item.position_x, item.position_y, &cx, &cy);
                // The distance to keep from an item, in world units: a planet's radius a little
                // more than doubled to cover its glow, or a fixed 12 for a unit.
                float reach = item.has_planet ? 2.1f * item.planet_r : 12.0f;
                if (std::hypot(x - cx, y - cy) < reach / game->ui.scale * PIXELS) taken = true;
            }
            if (taken) continue;
            Rgb c = at(x, y);
            // Pixels with a sum from 1 to 24 count neither as star nor as dark.
            if (c.sum() > 24) stars++;
            if (c.sum() == 0) dark++;
        }
    EXPECT_GT(stars, 3) << "stars away from the planets";
    // Asks for over 21,845 of the 65,536 pixels to be pure black, which a tinted or filled
    // background would fail.
    EXPECT_GT(dark, SIZE * SIZE / 3) << "on black";
    save_on_failure("world_paint_frame");
}
TEST_F(WorldPaint, ColourBlindSettingGivesTheFirstOwnerDrawnThePalettesFirstColour) {
    build_world();
    game->ui.settings.ui_colorblind = 1;
    // Colours get their palette places in the order they are first drawn, and this memory lies
    // outside Game, so it must be emptied before the paint.
    colorblind_reset();
    paint_frame();
    Orvane& w = game->world;
    // The neutral planet comes first but its grey stays; the red owner is the first colour drawn.
    EXPECT_EQ(colorblind_map(0xFF0000), 0x0000FF);
    // The palette's first two places turn red into blue and blue into red. Such a swap makes an
    // unmapped colour plain to see.
    EXPECT_EQ(colorblind_map(0x0000FF), 0xFF0000);
    // Finds the most coloured pixel within the inner three quarters of the disc, which passes over
    // the white count.
    auto vivid_in_disc = [&](int n) {
        const Item& p = w.items[n];
        int cx, cy;
        to_screen(p.position_x, p.position_y, &cx, &cy);
        int r = static_cast<int>(p.planet_r / game->ui.scale * PIXELS);
        Rgb vivid{0, 0, 0};
        auto saturation = [](Rgb v) { return std::max(v.r, std::max(v.g, v.b)) - std::min(v.r, std::min(v.g, v.b)); };
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                if (dx * dx + dy * dy > r * r * 3 / 4) continue;
                Rgb c = at(cx + dx, cy + dy);
                if (saturation(c) > saturation(vivid)) vivid = c;
            }
        return vivid;
    };
    Rgb red_owner = vivid_in_disc(red_planet), blue_owner = vivid_in_disc(blue_planet);
    EXPECT_GT(red_owner.b, red_owner.r + 40) << "the red owner's planet turns blue";
    EXPECT_GT(blue_owner.r, blue_owner.b + 40) << "the blue owner's planet turns red";
    int units = 0, blue_units = 0;
    for (int n = 1; n < w.high_water; n++) {
        const Item& u = w.items[n];
        if (u.in_use != 1 || !u.is_unit) continue;
        units++;
        int sx, sy;
        to_screen(u.position_x, u.position_y, &sx, &sy);
        Rgb best{0, 0, 0};
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                Rgb c = at(sx + dx, sy + dy);
                if (c.sum() > best.sum()) best = c;
            }
        // A unit left in its owner's red fails this, since blue must lead red by 40.
        if (best.b > 100 && best.b > best.r + 40) blue_units++;
    }
    EXPECT_GT(units, 0);
    EXPECT_EQ(blue_units, units) << "units take the mapped colour too";
    save_on_failure("world_paint_colorblind");
}

TEST_F(WorldPaint, PersistingGlErrorIsLoggedOncePerPlace) {
    build_world();
    // An invalid enable leaves an error stored in GL, which sys_paint then finds; with false the
    // frame is the same but without the error.
    auto frame_with_error = [&](bool error) {
        gfx_clear();
        if (error) glEnable(0x1234);  // GL_INVALID_ENUM, raised again before every frame
        sys_paint(game->world, game->ui, blue, 1);
    };
    testing::internal::CaptureStdout();
    // Four bad frames followed by two good ones: the repeats of each kind show whether unchanged
    // results stay silent.
    for (int i = 0; i < 4; i++) frame_with_error(true);
    frame_with_error(false);
    frame_with_error(false);
    std::string out = testing::internal::GetCapturedStdout();
    auto count = [&](const std::string& needle) {
        int k = 0;
        // Moves on one character after each hit, so hits that overlap would be counted too.
        for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) k++;
        return k;
    };
    // 1280 is 0x0500, the value of GL_INVALID_ENUM.
    EXPECT_EQ(count("glGetError() -> 1280"), 1) << out;
    EXPECT_EQ(count("glGetError() -> 0"), 1) << "its clearing is logged once as well";
    EXPECT_NE(out.find("orvane_paint.cpp:sys_paint:"), std::string::npos) << out;
}

TEST_F(WorldPaint, PixelArtItemsDrawTheirPictureAndAreSweptWhenGone) {
    Orvane& w = game->world;
    sys_init(w);
    game->ui.initialised = 0;
    w.view_x = -64;
    w.view_y = -64;
    w.view_w = 128;
    w.view_h = 128;
    PixArtData picture;
    const int32_t palette[4] = {0, 3, 48, 63};
    std::memcpy(picture.palette, palette, sizeof palette);
    // Pixels hold palette indexes, not colours: 2 picks the third entry, 48.
    for (int32_t& p : picture.pixels) p = 2;  // all red
    // The encoded text is at once the item's picture data, the cache key and the name in the log
    // lines.
    std::string text = pixart_encode(picture);
    Item& art = item_init(w);
    art.has_draw = 1;
    art.draw_type = 'P';
    std::memcpy(art.draw_pixart, text.c_str(), text.size());
    art.image_w = art.image_h = 1;
    // Puts the picture's middle on the item's position, so world point 0, 0 is well inside it.
    art.image_cx = art.image_cy = 0.5f;
    art.image_scale = 40;
    art.render_color = 0xFFFFFF;
    art.render_alpha = 255;
    testing::internal::CaptureStdout();
    gfx_clear();
    sys_paint(w, game->ui, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    int cx, cy;
    to_screen(0, 0, &cx, &cy);
    Rgb c = at(cx, cy);
    // Red, lightened toward the top by a third at mid height.
    EXPECT_GT(c.r, 200);
    EXPECT_GT(c.r, c.g + 100);
    EXPECT_NEAR(c.g, c.b, 8);
    // Fatal and placed before the lookup, because operator[] on a map would add a null entry for a
    // missing key.
    ASSERT_EQ(_draw_pixart_cache().count(text), 1u);
    EXPECT_NE(_draw_pixart_cache()[text], nullptr);
    // Takes the item out of the world by hand; the next frame no longer draws its picture, which
    // is what the cache looks for.
    art.in_use = 0;
    testing::internal::CaptureStdout();
    sys_paint(w, game->ui, 0, 0);
    // Both captures are joined, as the add line comes from the first frame and the remove line
    // from the second.
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(_draw_pixart_cache()[text], nullptr) << "a frame without it frees the picture" << out;
    EXPECT_NE(out.find("pixart add: " + text), std::string::npos);
    EXPECT_NE(out.find("pixart remove: " + text), std::string::npos);
    save_on_failure("world_paint_pixart");
}
TEST_F(WorldPaint, NoBackgroundKeepsTheScreenAndOtherLayersAreNotDrawn) {
    Orvane& w = game->world;
    sys_init(w);
    game->ui.initialised = 0;
    w.view_x = -64;
    w.view_y = -64;
    w.view_w = 128;
    w.view_h = 128;
    // An item of layer 1 and one of layer 2: the world frame draws neither.
    for (int layer : {1, 2}) {
        Item& item = item_init(w);
        item.has_image = 1;
        ITEM_SET_TEXT(item.image_src, "white");
        item.image_w = item.image_h = 1;
        item.image_cx = item.image_cy = 0.5f;
        item.image_scale = 60;
        item.render_color = 0xFFFFFF;
        item.render_alpha = 255;
        item.render_zindex = static_cast<int8_t>(layer);
    }
    gfx_clear();
    // A colour with three different channels as a marker, so that a swapped channel or a drawn
    // item would show in the reading below.
    gfx_fill(0x204060, 0, 0, LOGICAL, LOGICAL);
    // Cleared after the fill, so that drawing the marker isn't counted as part of the world's
    // frame.
    g_calls.clear();
    sys_paint(w, game->ui, 0, 0);
    EXPECT_TRUE(g_calls.empty()) << g_calls.size() << " draw calls";
    Rgb c = at(SIZE / 2, SIZE / 2);
    // The marker must survive to the exact value: even a faint blend over it would change these
    // bytes.
    EXPECT_EQ(c.r, 0x20);
    EXPECT_EQ(c.g, 0x40);
    EXPECT_EQ(c.b, 0x60);
    // The same item in layer 0 is one batched quad.
    w.items[1].render_zindex = 0;
    g_calls.clear();
    sys_paint(w, game->ui, 0, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].count, 6);
    // White adds up to 765; the limit of 700 leaves a little room for filtering.
    EXPECT_GT(at(SIZE / 2, SIZE / 2).sum(), 700);
    expect_resting_state("sys_paint without a background");
    save_on_failure("world_paint_layers");
}
}  // namespace
