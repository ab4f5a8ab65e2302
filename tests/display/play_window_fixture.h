// The play screens' tests: a window of W x H units with the game's drawing set up over a Lua mod
// runner, the virtual screen as high as the window, a two-player world, and the window's pixels
// read back.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Each test file that takes this fixture gets its own copy of the PNG writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "display/display_support.h"
#include "mods_runner_fixture.h"
#include "orvane.h"
#include "orvane_bkgr.h"
#include "orvane_planet.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

template <int W, int H>
class PlayWindowTest : public ModsRunnerTest {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(W, H, W, H, W, H, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        gfx_init();
        gfx_set_size(W, H);
        gfx_set_view(0, 0, W, H);
        gfx_set_ortho_near_far(-1000, 1000);
        gfx_gl_state_reset();
        gfx_ortho();
        gfx_clear();
        font_init();
        ModsRunnerTest::SetUp();
        game->settings.vsize = H;
        game->settings.vquality = 3;
    }
    void TearDown() override {
        ModsRunnerTest::TearDown();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // Two users on a black sky, green and red, each with a planet: the green one's at x -100 with
    // 40 ships, the red one's at x 100 with 20; the view shows 400 x 300 units around the origin.
    struct TwoPlayers {
        int green, red, green_planet, red_planet;
    };
    TwoPlayers build_two_player_world(const char* green_uid, const char* red_uid) {
        Orvane& w = game->world;
        sys_init(w);
        srand(31);
        _bkgr_stars_reset();
        ITEM_SET_TEXT(w.bkgr_src, "black");
        w.bkgr_stars = 1;
        TwoPlayers out;
        out.green = user_init(w, green_uid, 0x00FF00, 0).n;
        out.red = user_init(w, red_uid, 0xFF0000, 0).n;
        out.green_planet = planet_init(w, out.green, -100, 0, 100, 40).n;
        out.red_planet = planet_init(w, out.red, 100, 0, 100, 20).n;
        w.view_x = -200;
        w.view_y = -150;
        w.view_w = 400;
        w.view_h = 300;
        return out;
    }

    // The pixel at (x, y) from the top left of the window.
    Rgb at(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
    // How strongly one channel (0 red, 1 green) stands out of the other two somewhere within a box
    // of r units around (x, y): a planet's glow and ring are in its owner's colour.
    int vivid(float x, float y, int channel, int r) {
        int best = -255;
        for (int dy = -r; dy <= r; dy += 2)
            for (int dx = -r; dx <= r; dx += 2) {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px < 0 || py < 0 || px >= W || py >= H) continue;
                Rgb c = at(px, py);
                const int v = channel == 0 ? c.r - std::max(c.g, c.b) : c.g - std::max(c.r, c.b);
                best = std::max(best, v);
            }
        return best;
    }
    // The window's picture as a PNG in the working folder, for a look by eye.
    void save(const char* name) {
        std::vector<unsigned char> pixels(W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        stbi_flip_vertically_on_write(1);
        stbi_write_png(name, W, H, 4, pixels.data(), W * 4);
    }
};
