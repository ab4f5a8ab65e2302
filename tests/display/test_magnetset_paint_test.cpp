// The planet layout screen on a window: the laid-out planets drawn in their owners' colours, the
// quit icon at the top right taken by a tap, and a screenshot (test_magnetset.png in the build folder).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "display/display_support.h"
#include "game.h"
#include "orvane_ui.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "test.h"
#include "test_magnetset.h"

namespace {

// The window side serves as the screen size in units as well, so widget positions, pointer
// coordinates and pixel columns are the same numbers in these tests.
const int SIZE = 512;

// Registered under the name "menus_splash", it counts its init calls, which lets a test tell
// whether and how often the game switched to it.
class Splash : public State {
public:
    using State::State;
    void init() override { inits++; }
    int inits = 0;
};

class LayoutPaint : public testing::Test {
protected:
    // One window and its GL context serve the whole suite, while SetUp builds a new Game for each
    // test.
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
        gfx_set_ortho_near_far(-1000, 1000);
        game.reset(new Game());
        game_init(*game);
        game->settings.vsize = SIZE;
        game->settings.vquality = 3;
        game->settings.ui.ui_slider = -1;
        test_init(*game);
        splash = new Splash(*game);
        game->view.register_state("menus_splash", splash);
        // The cast is unchecked, but a null result stays null through it, so the assertion below
        // still catches a name that was not found.
        screen = static_cast<TestMagnetSet*>(game->view.find_state("test_magnetset"));
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(game_get_sw(), SIZE);
    }
    // The states and the UI are released through the game, so both calls must come before the
    // reset. The GL context is still open here, since the driver closes only after the last test.
    void TearDown() override {
        game->view.unregister_states();
        ui_deinit(game->ui);
        game.reset();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }
    // Returns four bytes per pixel with the bottom row first, as OpenGL reads them.
    std::vector<unsigned char> read_all() {
        glFinish();
        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Pixels of the box (screen units, y down) where the dominant channel stands out.
    static int count(const std::vector<unsigned char>& p, int x0, int y0, int x1, int y1, int channel) {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                // Turns the y-down coordinate into the bottom-up row: y = 0 reads row 511, y = 511
                // reads row 0.
                const unsigned char* q = &p[size_t((SIZE - 1 - y) * SIZE + x) * 4];
                int others = 0;
                for (int c = 0; c < 3; c++)
                    if (c != channel) others = std::max(others, int(q[c]));
                const bool white = q[0] > 150 && q[1] > 150 && q[2] > 150;
                // A negative channel asks for white, and the first test keeps it from indexing the
                // pixel. For channel 0, (200, 90, 80) counts because 200 > 90 + 60, while (200,
                // 150, 80) does not.
                const bool tinted = channel >= 0 && q[channel] > 120 && q[channel] > others + 60;
                if (channel < 0 ? white : tinted) n++;
            }
        }
        return n;
    }
    Event pointer(int type, float x, float y) {
        Event e{};
        e.type = type;
        e.x = x;
        e.y = y;
        e.button = 1;
        return e;
    }
    std::unique_ptr<Game> game;
    TestMagnetSet* screen = nullptr;
    Splash* splash = nullptr;
};

TEST_F(LayoutPaint, PlanetsInTheirColoursAndTheQuitIcon) {
    screen->init();
    screen->loop(0);
    screen->paint();
    std::vector<unsigned char> p = read_all();
    // The rows were read bottom first, so the writer has to flip them for an upright picture.
    stbi_flip_vertically_on_write(1);
    stbi_write_png("test_magnetset.png", SIZE, SIZE, 4, p.data(), SIZE * 4);
    // The player's planets green, the enemies' red and blue.
    EXPECT_GT(count(p, 0, 0, SIZE, SIZE, 1), 200) << "green";
    EXPECT_GT(count(p, 0, 0, SIZE, SIZE, 0), 200) << "red";
    EXPECT_GT(count(p, 0, 0, SIZE, SIZE, 2), 200) << "blue";
    // The icon's white strokes in its 44-unit corner.
    EXPECT_GT(count(p, SIZE - 44, 0, SIZE, 44, -1), 20);
}

TEST_F(LayoutPaint, TapOnTheQuitIconLeavesForTheSplash) {
    screen->init();
    screen->loop(0);
    Widget* quit = screen->gui.find("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->x, SIZE - 44);
    EXPECT_EQ(quit->y, 0);
    // A tap on the world stays.
    screen->event(pointer(8, SIZE / 2.0f, SIZE / 2.0f));
    screen->event(pointer(10, SIZE / 2.0f, SIZE / 2.0f));
    EXPECT_EQ(splash->inits, 0);
    screen->loop(0);
    // The icon starts at x = 468, so 490, 22 is the middle of its 44-unit corner.
    screen->event(pointer(8, SIZE - 22.0f, 22.0f));
    EXPECT_EQ(splash->inits, 0) << "a press alone does not leave";
    screen->event(pointer(10, SIZE - 22.0f, 22.0f));
    // Exactly one init also rules out a second switch by the same tap.
    EXPECT_EQ(splash->inits, 1);
    EXPECT_STREQ(game->view.cur, "menus_splash");
}

}  // namespace
