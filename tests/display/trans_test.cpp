// Screen transitions read back from the window under Xvfb: the start-up logo, the first screen coming in
// from it, a cross-fade midway, two switches in one frame, no transition for kind 0, the length of a
// transition at 30 and 60 frames per second, picking window points, and the purchase notice's veil.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "builds.h"
#include "display/display_support.h"
#include "game.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "trans.h"

namespace {

const int SIZE = 400;  // window pixels; the virtual screen is 640 x 640

// A screen that covers the virtual screen with one colour.
class FlatScreen : public State {
public:
    FlatScreen(Game& game, unsigned rgb) : State(game), rgb(rgb) {}
    void paint() override {
        gfx_ortho();
        gfx_fill(rgb, 0, 0, static_cast<float>(game_get_sw()), static_cast<float>(game_get_sh()));
    }
    unsigned rgb;
};

struct Pixel {
    int r, g, b;
};

class TransTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        const char* data = getenv("ORVANE_DATA");
        driver_set_altdir(data ? data : "data");
    }
    static void TearDownTestSuite() {
        font_deinit();
        gfx_deinit();
        display_close_driver();
    }
    void SetUp() override {
        game = std::make_unique<Game>();
        game_init(*game);
        game->settings.vsize = 640;
        game->settings.vres = SIZE * 65536 + SIZE;
        game->settings.vfull = -1;
        game->view.register_state("red", new FlatScreen(*game, 0xFF0000));
        game->view.register_state("blue", new FlatScreen(*game, 0x0000FF));
        game->view.register_state("green", new FlatScreen(*game, 0x00FF00));
        game->view.register_state("states_lobby", new FlatScreen(*game, 0xFFFF00));
        game->view.register_state("states_xlobby", new FlatScreen(*game, 0x00FFFF));
        builds_init(*game);
        game->video.video_reset();  // opens the window, draws the logo, arms the transition from it
        display_pin_loaded_libraries();
        ASSERT_NE(driver_sdl2_window(), nullptr);
    }
    void TearDown() override {
        game_trans_deinit(*game);
        game->view.unregister_states();
        game.reset();
    }

    // Game::paint's drawing: the transition while one runs (grabbing the incoming screen first), else the screen.
    void paint_frame() {
        game_trans_fbo0();
        if (game_trans_active(*game)) {
            if (!game_trans_ready(*game)) game_trans_grab(*game, 2, -1);
            game_trans_paint(*game);
        } else {
            gfx_gl_state_reset();
            game->view.state_paint();
        }
    }
    // Runs a transition to its end at 60 frames per second.
    void finish() {
        for (int i = 0; i < 100 && game_trans_active(*game); i++) {
            paint_frame();
            game_trans_loop(*game, 1.0f / 60);
        }
        ASSERT_FALSE(game_trans_active(*game));
    }
    // The back buffer at window pixel (x, y), y down.
    Pixel pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Pixel{p[0], p[1], p[2]};
    }
    void expect_pixel(int x, int y, Pixel want, int tolerance, const char* what) {
        Pixel got = pixel(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }
    std::unique_ptr<Game> game;
};

TEST_F(TransTest, StartupLogoFillsTheWidthCentredVertically) {
    game_startup_paint();
    // The 280:67 logo over 640 x 153 virtual units at y 243: window rows 152 to 247. Its planet's
    // middle, (68, 67) of 560 x 134, comes to window pixel (48, 200).
    expect_pixel(48, 200, {240, 128, 32}, 6, "the planet at the left");
    expect_pixel(200, 50, {0, 0, 0}, 0, "above the logo");
    expect_pixel(200, 350, {0, 0, 0}, 0, "below the logo");
    expect_pixel(200, 140, {0, 0, 0}, 0, "just above the logo");
    // The wordmark: white letters right of the planet.
    int white = 0;
    for (int y = 155; y < 245; y += 2)
        for (int x = 100; x < 390; x += 2) {
            Pixel p = pixel(x, y);
            white += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(white, 145 * 45 / 10) << "the wordmark's letters";
}

TEST_F(TransTest, FirstScreenComesInFromTheLogoAndACrossFadeIsMixedMidway) {
    game->view.next("red", 2);
    ASSERT_TRUE(game_trans_active(*game));
    paint_frame();  // p = 0: the logo, the incoming screen still transparent
    expect_pixel(48, 200, {240, 128, 32}, 6, "logo at the first paint");
    EXPECT_TRUE(game_trans_ready(*game));
    finish();
    paint_frame();
    expect_pixel(200, 200, {255, 0, 0}, 0, "the first screen after the transition");

    game->view.next("blue", 2);  // another group, by next: a cross-fade (kind 2)
    paint_frame();
    for (int i = 0; i < 7; i++) game_trans_loop(*game, 1.0f / 60);
    paint_frame();
    // p = 1 - 8/15: red at 1 under blue at 7/15.
    expect_pixel(200, 200, {136, 0, 119}, 3, "cross-fade midway");
    expect_pixel(5, 395, {136, 0, 119}, 3, "cross-fade midway, corner");
}

TEST_F(TransTest, KindOneZoomsTheOldPictureOutAndTheNewOneIn) {
    game->view.next("red", 2);
    finish();
    game->view.next("menus_main_missing", 2);  // unregistered: ignored, no transition
    EXPECT_FALSE(game_trans_active(*game));
    game_trans_grab(*game, 1, 1);
    game->view.next("blue", -1);
    paint_frame();
    for (int i = 0; i < 7; i++) game_trans_loop(*game, 1.0f / 60);
    paint_frame();
    float p = 7.0f / 15;
    // In the corner only the old picture, grown to 1 + 2p and faded to 1 - p; the new one covers the
    // middle at scale 0.5 + 0.5p.
    expect_pixel(5, 5, {static_cast<int>(255 * (1 - p) + 0.5f), 0, 0}, 3, "corner");
    expect_pixel(200, 200, {static_cast<int>(255 * (1 - p) * (1 - p) + 0.5f), 0, static_cast<int>(255 * p + 0.5f)}, 3,
                 "middle");
}

TEST_F(TransTest, TwoSwitchesInOneFrameShowThePictureFromBeforeTheFirst) {
    game->view.next("red", 2);
    finish();
    game->view.next("blue", 2);
    game->view.next("green", 2);
    paint_frame();
    expect_pixel(200, 200, {255, 0, 0}, 0, "outgoing picture at p = 0");
    for (int i = 0; i < 14; i++) game_trans_loop(*game, 1.0f / 60);
    paint_frame();
    expect_pixel(200, 200, {17, 238, 0}, 3, "incoming is the second switch's screen");
}

TEST_F(TransTest, KindZeroIsNoTransition) {
    game->view.next("states_lobby", 2);
    finish();
    game->view.next("states_xlobby", 2);  // both in the lobby group: kind 0
    EXPECT_FALSE(game_trans_active(*game));
    paint_frame();
    expect_pixel(200, 200, {0, 255, 255}, 0, "the new screen at once");
}

TEST_F(TransTest, ATransitionLastsFifteenSixtiethsWhateverTheFrameRate) {
    game->view.next("red", 2);
    finish();
    struct Case {
        float dt;
        int loops;
    } cases[] = {{1.0f / 60, 15}, {1.0f / 30, 8}, {1.0f / 20, 5}, {0.25f, 1}};
    for (const Case& c : cases) {
        game_trans_grab(*game, 1, 2);
        paint_frame();
        for (int i = 1; i < c.loops; i++) {
            game_trans_loop(*game, c.dt);
            EXPECT_TRUE(game_trans_active(*game)) << c.dt << " loop " << i;
        }
        game_trans_loop(*game, c.dt);
        EXPECT_FALSE(game_trans_active(*game)) << c.dt;
    }
}

TEST_F(TransTest, PickingMapsTheViewportOntoTheVirtualScreen) {
    gfx_ortho();
    CVector3 a = pmyview_get_coords(0, 0), b = pmyview_get_coords(SIZE, SIZE), c = pmyview_get_coords(100, 300);
    EXPECT_NEAR(a.x, 0, 0.01);
    EXPECT_NEAR(a.y, 0, 0.01);
    EXPECT_NEAR(b.x, 640, 0.01);
    EXPECT_NEAR(b.y, 640, 0.01);
    EXPECT_NEAR(c.x, 160, 0.01);
    EXPECT_NEAR(c.y, 480, 0.01);
    EXPECT_NEAR(c.z, 1, 1e-4);  // on the plane z = 1
    CVector3 lo, hi;
    myview_get_display_size(&lo, &hi);
    EXPECT_NEAR(hi.x - lo.x, 640, 0.01);
    EXPECT_NEAR(hi.y - lo.y, 640, 0.01);
}

TEST_F(TransTest, PurchaseNoticeDarkensTheScreenBelow) {
    game->view.next("red", -1);
    game->view.push("menus_webiap", -1);
    ASSERT_STREQ(game->view.cur, "menus_webiap");
    gfx_clear();
    gfx_gl_state_reset();
    game->view.state_paint();
    // Black at 212/255 over red leaves 43/255 of it.
    expect_pixel(5, 5, {43, 0, 0}, 2, "veil over the screen below");
}

}  // namespace
