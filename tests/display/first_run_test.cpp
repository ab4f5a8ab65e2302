// A new user's first start, in process: the program starts with no consent answer, the logo gives way
// to the consent screen, the user ticks the boxes and presses Continue with the mouse, and the main menu
// follows with the answer kept. Frames run as the entry point runs them (loop then paint); screenshots of
// the consent screen and the main menu go into the build folder as PNG. Then a first game won, and the
// way online from there: with no web host, and with one that is out of reach.
#include <arpa/inet.h>
#include <epoxy/gl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "display/window_game_fixture.h"
#include "game.h"
#include "game_web.h"
#include "html2gui_values.h"
#include "menus_login.h"
#include "menus.h"
#include "menus_main.h"
#include "menus_news.h"
#include "mods_api.h"
#include "mods_lua.h"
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
        game = window_game_start(appdata.root, W, H, consent, &clock);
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
    const char* consent = nullptr;  // the answer already given, none for a first start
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

// Wins the running practice game at once: every planet becomes the player's, every fleet goes.
const char* const WIN_NOW =
    "local me = ov_param_get('player')\n"
    "for _, p in ipairs(ov_items_find('planet')) do ov_item_set(p, 'owner_n', me) end\n"
    "for _, f in ipairs(ov_items_find('fleet')) do ov_item_destroy(f) end\n";

class NewPlayerTest : public FirstRunTest {
protected:
    NewPlayerTest() { consent = "OK"; }
    // Frames, with real time passing for the web transfers, until done holds; false at a deadline only a
    // hang reaches.
    bool until(const std::function<bool()>& done, int seconds) {
        return display_frames_until(done, seconds, [&] { frame(); });
    }
    std::string param(const char* name) { return game->mods ? game->mods->param_get(name).__str__() : ""; }
    bool on_top(const char* name) { return strcmp(game->view.stack[0], name) == 0; }
    // Share of the bottom 18 rows, left to right, that is near white: the console header's text.
    double bottom_text() {
        std::vector<unsigned char> px = window_game_picture(W, H, "");
        int n = 0;
        for (int y = H - 18; y < H; y++)
            for (int x = 0; x < W; x++) {
                const unsigned char* p = &px[(y * W + x) * 4];
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) n++;
            }
        return double(n) / (18.0 * W);
    }
    // The main menu's button with the click value, pressed with the mouse.
    void press_menu(const char* value) {
        auto* menu = dynamic_cast<MenusMain*>(game->view.find_state("menus_main"));
        ASSERT_NE(menu, nullptr);
        click(window_game_by_click(&menu->gui, value));
    }
};

TEST_F(NewPlayerTest, FirstWinThenPlayTakesThePracticePathOrEndsOnTheErrorScreen) {
    settle();
    ASSERT_STREQ(game->view.cur, "menus_main");
    for (int i = 0; i < 180; i++) frame();  // the menu slides in

    // A new player's PLAY: the first game, won at once.
    press_menu("menus_play");
    settle();
    ASSERT_STREQ(game->view.stack[1], "menus_main");
    ASSERT_TRUE(until([&] { return param("state") == "play"; }, 10));
    ASSERT_NE(game->runner, nullptr);
    game->runner->script(WIN_NOW, "test");
    ASSERT_TRUE(until([&] { return param("state") == "dialog"; }, 10));
    EXPECT_EQ(param("winner"), "You");
    settle();
    screenshot("new_player_victory.png");
    EXPECT_TRUE(game->mods->log.empty()) << "the win went to the console: " << game->mods->log[0];

    // The next game shows no console strip; a line in the log would show it there.
    click(window_game_by_click(&game->mods->gui, "again"));
    ASSERT_TRUE(until([&] { return param("state") == "play"; }, 10));
    settle();
    game->paint();
    double clean = bottom_text();
    screenshot("new_player_second_game.png");
    game->mods->log_entry("a mod author's line");
    game->paint();
    double strip = bottom_text();
    game->mods->log.clear();
    EXPECT_GT(strip, 0.02) << "the probe sees the console header";
    EXPECT_LT(clean, strip / 4) << "no console header in the next game";

    // Back in the menu with a win saved: with no web host PLAY and the news icon take the practice
    // path again, never a login that would wait for ever.
    Event escape{};
    escape.type = 6;
    escape.key = MENUS_KEY_ESCAPE;
    game->event(escape);
    ASSERT_TRUE(until([&] { return param("state") == "pause"; }, 10));
    settle();
    click(window_game_by_click(&game->mods->gui, "quit"));
    ASSERT_TRUE(until([&] { return on_top("menus_main") && !game_trans_active(*game); }, 10));
    ASSERT_NE(driver_cloud_load("mod_practice.bin").find("\"rank\":2"), std::string::npos);
    for (const char* button : {"menus_play", "news"}) {
        size_t queued = web_reqs.size();
        press_menu(button);
        settle();
        // The practice game runs, straight over the main menu.
        EXPECT_TRUE(until([&] { return param("state") == "play"; }, 10)) << button;
        ASSERT_TRUE(game->mods && !game->mods->scripts.empty()) << button;
        EXPECT_EQ(std::filesystem::path(game->mods->scripts[0].path).filename(), "mod_practice.lua") << button;
        EXPECT_STREQ(game->view.stack[1], "menus_main") << button;
        EXPECT_FALSE(game->view.in_stack("menus_login")) << button;
        EXPECT_EQ(web_reqs.size(), queued) << button;
        game->view.pop(-1);
        ASSERT_TRUE(until([&] { return on_top("menus_main") && !game_trans_active(*game); }, 10));
    }

    // The login screen reached another way says at once that online play needs a web host.
    game->view.push("menus_login", -1);
    settle();
    auto* login = dynamic_cast<MenusLogin*>(game->view.find_state("menus_login"));
    ASSERT_NE(login, nullptr);
    click(window_game_by_click(&login->gui, "qlogin"));
    for (int i = 0; i < 30; i++) frame();
    EXPECT_NE(login->gui.find("notice"), nullptr);
    EXPECT_TRUE(on_top("menus_login")) << game->view.stack[0];
    screenshot("new_player_no_web_host.png");
    click(window_game_by_click(&login->gui, "notice:close"));
    EXPECT_EQ(login->gui.find("notice"), nullptr);
    game->view.pop(-1);
    settle();

    // A web host that refuses connections: the login's wait ends on the error screen, well within
    // its 30 seconds.
    int refuser = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(refuser, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(refuser, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);  // bound, never listening
    socklen_t len = sizeof(addr);
    getsockname(refuser, reinterpret_cast<sockaddr*>(&addr), &len);
    snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", ntohs(addr.sin_port));
    press_menu("menus_play");
    settle();
    ASSERT_TRUE(on_top("menus_login")) << game->view.stack[0];
    click(window_game_by_click(&login->gui, "qlogin"));
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(until([&] { return on_top("menus_error"); }, 30));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
    auto* error = dynamic_cast<MenusError*>(game->view.find_state("menus_error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->markup, std::string("Could not reach the web host at ") + game->settings.web_host + ".");
    settle();
    screenshot("new_player_unreachable.png");
    close(refuser);
    // Continue goes back to the login form, the wait over.
    click(window_game_by_click(&error->gui, "continue"));
    ASSERT_TRUE(until([&] { return on_top("menus_login") && !game_trans_active(*game); }, 5));
    for (Widget* w : login->gui._list_descendants()) {
        auto* label = dynamic_cast<Label*>(w);
        if (label) {
            EXPECT_EQ(label->text.find("moment"), std::string::npos) << label->text;
        }
    }
    EXPECT_NE(window_game_by_click(&login->gui, "qlogin"), nullptr);
}

}  // namespace
