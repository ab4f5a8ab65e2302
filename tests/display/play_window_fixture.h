// The play screens' tests: a window of W x H units with the game's drawing set up over a Lua mod
// runner, the virtual screen as high as the window, and the window's pixels read back.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "display/display_support.h"
#include "mods_runner_fixture.h"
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
    static void TearDownTestSuite() { driver_deinit(); }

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

    // The pixel at (x, y) from the top left of the window.
    Rgb at(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
};
