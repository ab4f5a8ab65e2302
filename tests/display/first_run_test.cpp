// A new user's first start, in process: the program starts with no consent answer, the logo gives way
// to the consent screen, the user ticks the boxes and presses Continue with the mouse, and the main menu
// follows with the answer kept. Frames run as the entry point runs them (loop then paint); screenshots of
// the consent screen and the main menu go into the build folder as PNG.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "display/window_game_fixture.h"
#include "game.h"
#include "game_web.h"
#include "menus_main.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "trans.h"
#include "user_folder_fixture.h"

namespace {

// 720 x 480 pixels with vsize 480: one virtual unit per pixel.
const int W = 720, H = 480;

class FirstRunTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        // The program runs from the folder that holds data/.
        std::filesystem::current_path(std::filesystem::path(data).parent_path());
        game = window_game_start(appdata.root, W, H, nullptr, &clock);
    }
    void TearDown() override {
        std::filesystem::current_path(cwd);
        if (game) {
            for (int i = 0; i < 20; i++) game_web_loop(*game);
            game->deinit();
            game.reset();
        }
        preboard_set(0);
    }
    void frame() {
        clock.now += 17;
        game->loop();
        game->paint();
    }
    // Frames until the screen switch has ended, at most two seconds of them.
    void settle() {
        for (int i = 0; i < 120 && game_trans_active(*game); i++) frame();
        for (int i = 0; i < 10; i++) frame();
    }
    // A left click at the middle of the widget, as the mouse gives it: move, press, release.
    void click(Widget* w) {
        ASSERT_NE(w, nullptr);
        GfxRect r = w->get_abs_rect(true);
        float x = r.x + r.w / 2, y = r.y + r.h / 2;
        for (int type : {12, 11, 13}) {
            Event e{};
            e.type = type;
            e.x = e.raw_x = x;
            e.y = e.raw_y = y;
            e.button = type == 12 ? 0 : 1;
            game->event(e);
            frame();
        }
    }
    void screenshot(const char* file) { window_game_picture(W, H, cwd / file); }

    std::filesystem::path cwd = std::filesystem::current_path();
    TempAppData appdata{"firstrun"};
    WindowTestClock clock;
    std::unique_ptr<Game> game;
};

struct FirstRunCase {
    const char* label;
    bool tick_age, tick_tos;
    const char* answer;  // what "preboard.txt" holds afterwards
    int status;
};

TEST_F(FirstRunTest, ConsentScreenThenTheMainMenuWithTheAnswerKept) {
    const FirstRunCase cases[] = {
        {"both boxes", true, true, "OK", PREBOARD_GIVEN},
        {"one box only", true, false, "FAIL", PREBOARD_REFUSED},
    };
    for (const FirstRunCase& c : cases) {
        if (!game) SetUp();
        settle();
        ASSERT_STREQ(game->view.cur, "menus_preboard") << c.label;
        auto* pre = dynamic_cast<MenusPreboard*>(game->view.find_state("menus_preboard"));
        ASSERT_NE(pre, nullptr);
        // Without a web host the policy comes from the data folder at once.
        for (int i = 0; i < 30 && !pre->received; i++) frame();
        ASSERT_TRUE(pre->received) << c.label;
        EXPECT_NE(pre->policy.find(driver_data_load("policy.txt").substr(0, 20)), std::string::npos) << c.label;
        frame();
        if (c.tick_age && c.tick_tos) screenshot("first_run_consent.png");

        if (c.tick_age) click(pre->gui.find("age"));
        if (c.tick_tos) click(pre->gui.find("tos"));
        EXPECT_EQ(pre->gui.find("age")->get_value_i() == 1, c.tick_age) << c.label;
        EXPECT_EQ(pre->gui.find("tos")->get_value_i() == 1, c.tick_tos) << c.label;
        click(window_game_by_click(&pre->gui, "continue"));
        settle();

        EXPECT_STREQ(game->view.cur, "menus_main") << c.label;
        EXPECT_EQ(driver_doc_load("preboard.txt"), c.answer) << c.label;
        EXPECT_EQ(preboard_get(), c.status) << c.label;
        auto* menu = dynamic_cast<MenusMain*>(game->view.find_state("menus_main"));
        ASSERT_NE(menu, nullptr);
        // Only a given consent offers the online game and the mods; practice is there either way.
        EXPECT_EQ(window_game_by_click(&menu->gui, "menus_play") != nullptr, c.status == PREBOARD_GIVEN) << c.label;
        EXPECT_EQ(window_game_by_click(&menu->gui, "menus_mods") != nullptr, c.status == PREBOARD_GIVEN) << c.label;
        EXPECT_NE(window_game_by_click(&menu->gui, "menus_lite"), nullptr) << c.label;
        if (c.status == PREBOARD_GIVEN) {
            for (int i = 0; i < 180; i++) frame();  // the menu slides in
            screenshot("first_run_main_menu.png");
        }
        TearDown();
    }
}

}  // namespace
