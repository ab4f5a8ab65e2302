// The play screen in a 640 x 480 window: the pause icon's place at two screen widths and its
// absence with "Hide Pause"; the order of input (a tap on the icon, Escape, a press on empty screen
// that reaches the world, keys that never reach the widgets); and the picture of a small world with
// its widgets, read back at known places, with "Screenshot" hiding the widgets only. The picture is
// saved as states_play.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chat.h"
#include "display/display_support.h"
#include "display/play_window_fixture.h"
#include "mods_runner_fixture.h"
#include "orvane_bkgr.h"
#include "orvane_planet.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "states.h"

namespace {

const int W = 640, H = 480;

// The mod keeps the types of the events it hears, in order, joined by commas.
const char* const RECORDING_MOD = R"lua(
heard = ""
function _init() end
function _loop(dt) end
function _event(e)
    -- the world input's own reports are not widget answers
    if string.sub(tostring(e.type), 1, 3) == "ui:" then return end
    if heard ~= "" then heard = heard .. "," end
    heard = heard .. tostring(e.type)
end
)lua";

class PlayScreen : public PlayWindowTest<W, H> {
protected:
    void SetUp() override {
        PlayWindowTest::SetUp();
        if (HasFatalFailure()) return;
        game->settings.ui.chat_play = -1;
        game->chat = new Chat(*game);
        ASSERT_EQ(script(RECORDING_MOD), 0);
        api->params["state"] = var("play");
        build_world();
        screen = new StatesPlay(*game);
    }
    void TearDown() override {
        delete screen;
        PlayWindowTest::TearDown();
    }

    // Two users on a black sky: ours (logged in) with a green planet, a red one with a planet.
    void build_world() {
        TwoPlayers players = build_two_player_world("me", "red");
        user = players.green;
        red = players.red;
        mine = players.green_planet;
        theirs = players.red_planet;
        strcpy(game->settings.user_id, "me");
        Item& me = game->world.items[user];
        ITEM_SET_TEXT(me.user_uid, "me");
        me.ui_ships_show_mask = 15;
    }

    // A window event at pixel (x, y), corrected as the frame loop does.
    static Event window_event(int type, float x, float y, int button = 1) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.button = button;
        gfx_event_correct(&e);
        return e;
    }
    static Event key(int code) {
        Event e = gui_event_of(6);
        e.key = code;
        return e;
    }
    // A world point on the screen under the live view.
    void to_screen(float x, float y, float* sx, float* sy) {
        Vector3 p = game->ui.inverse * Vector3{x, y, 0};
        *sx = p.x;
        *sy = p.y;
    }
    std::string heard() { return eval("heard"); }
    std::string state() { return api->params["state"].__str__(); }

    void frame() {
        gfx_clear();
        screen->paint();
        glFinish();
    }
    // The brightest sum of a square of pixels around (x, y).
    int brightest(int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) best = std::max(best, at(x, y).sum());
        return best;
    }

    StatesPlay* screen = nullptr;
    int user = 0, red = 0, mine = 0, theirs = 0;
};

TEST_F(PlayScreen, PauseIconSitsInTheTopRightCornerAtEachWidth) {
    struct Case {
        int vsize, sw, icon_x;  // the window is 640 x 480: the screen width is vsize * 4 / 3
    } cases[] = {{480, 640, 596}, {600, 800, 756}};
    for (const Case& c : cases) {
        game->settings.vsize = c.vsize;
        ASSERT_EQ(game_get_sw(), c.sw);
        screen->init();
        Widget* icon = screen->gui.find("pause");
        ASSERT_NE(icon, nullptr) << c.vsize;
        EXPECT_EQ(icon->x, c.icon_x) << c.vsize;
        EXPECT_EQ(icon->y, 0);
        EXPECT_EQ(icon->w, 44);
        EXPECT_EQ(icon->h, 44);
        EXPECT_EQ(icon->parent, &screen->gui) << "a direct child: the pause overlay takes it out";
        EXPECT_EQ(screen->gui.children.back(), icon) << "on top of everything else";
        // Under everything: the focusable widget over the whole screen.
        Widget* backdrop = screen->gui.children.front();
        EXPECT_EQ(backdrop->w, c.sw);
        EXPECT_EQ(backdrop->h, c.vsize);
        EXPECT_EQ(backdrop->focusable, 1);
        screen->deinit();
    }
    game->settings.x_pause = 1;
    screen->init();
    EXPECT_EQ(screen->gui.find("pause"), nullptr) << "Hide Pause leaves the icon out";
    EXPECT_NE(screen->gui.find("chat"), nullptr);
    screen->deinit();
}

TEST_F(PlayScreen, TapOnTheIconAndEscapePause) {
    screen->init();
    Event press = window_event(8, 618, 22), release = window_event(10, 618, 22);
    screen->event(press);
    EXPECT_EQ(heard(), "ignore") << "the press answer goes to the mod unchanged";
    EXPECT_EQ(state(), "play");
    screen->event(release);
    EXPECT_EQ(heard(), "ignore,pause");
    EXPECT_EQ(state(), "pause");
    EXPECT_EQ(game->ui.controls[1].owner, 0) << "the world input saw neither";

    // Escape takes the same road, with or without the icon.
    for (int hide : {0, 1}) {
        ASSERT_EQ(script(RECORDING_MOD), 0);
        api->params["state"] = var("play");
        game->settings.x_pause = hide;
        screen->deinit();
        screen->init();
        screen->event(key(5));
        EXPECT_EQ(heard(), "pause") << "x_pause " << hide;
        EXPECT_EQ(state(), "pause") << "x_pause " << hide;
    }
    screen->deinit();
}

TEST_F(PlayScreen, PressOnEmptyScreenReachesTheWorld) {
    screen->init();
    EXPECT_EQ(screen->player, user) << "the logged-in user's item";
    float x, y;
    to_screen(-100, 0, &x, &y);
    ASSERT_GT(x, 0);
    ASSERT_LT(x, 640);
    Event press = window_event(8, x, y);
    screen->event(press);
    EXPECT_NE(game->ui.sel[mine], 0) << "the press selected our planet";
    EXPECT_EQ(heard(), "") << "nothing for the mod";
    ASSERT_NE(screen->gui.focus, nullptr);
    EXPECT_NE(screen->gui.focus->name, "input") << "a press away from the chat input takes its focus";
    // Keys never reach the widgets: a percent digit goes to the world input.
    Event digit = key(0);
    digit.unicode = '3';
    screen->event(digit);
    EXPECT_EQ(game->ui.percent, 30);
    screen->deinit();
}

TEST_F(PlayScreen, PictureShowsTheWorldAndTheWidgetsUnlessHidden) {
    screen->init();
    screen->loop(0.0f);
    frame();
    float mx, my, tx, ty;
    to_screen(-100, 0, &mx, &my);
    to_screen(100, 0, &tx, &ty);
    // Our planet is drawn green and theirs red.
    EXPECT_GT(vivid(mx, my, 1, 50), 100) << "our planet is green";
    EXPECT_LT(vivid(mx, my, 0, 50), 40);
    EXPECT_GT(vivid(tx, ty, 0, 50), 100) << "theirs is red";
    EXPECT_LT(vivid(tx, ty, 1, 50), 40);
    EXPECT_LT(at(320, 400).sum(), 200) << "the sky stays dark";
    // The pause icon's bars in the top right corner, faint (alpha 85 of 255).
    const int icon = brightest(601, 5, 635, 39);
    EXPECT_GT(icon, 90);
    save("states_play.png");

    game->settings.x_hide = 1;
    frame();
    EXPECT_LT(brightest(601, 5, 635, 39), icon - 60) << "Screenshot hides the icon";
    EXPECT_GT(vivid(mx, my, 1, 50), 100) << "but not the world";
    // Hidden widgets still take their events.
    Event press = window_event(8, 618, 22), release = window_event(10, 618, 22);
    screen->event(press);
    screen->event(release);
    EXPECT_EQ(state(), "pause");
    screen->deinit();
}

}  // namespace
