// A scripted game in a 640 x 480 window: a mod sets up two players with a planet each and asks for
// "play"; the mod bookkeeping brings up the play screen; a press on our planet and a drag onto the
// enemy's send half our ships; frames of the screen's own loop and paint follow until the fleet
// has taken the planet. The capture is checked in the world (owner, ships) and in the picture (the
// planet's colour and its ship count, and home's count after the send). The last frame is saved as states_game.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat.h"
#include "display/display_support.h"
#include "display/play_window_fixture.h"
#include "mods_misc.h"
#include "mods_runner_fixture.h"
#include "orvane_bkgr.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "states.h"

namespace {

const int W = 640, H = 480;

const char* const GAME_MOD = R"lua(
sent = 0
me = ov_user_init("me", 0x00ff00, 0)
foe = ov_user_init("foe", 0xff0000, 0)
home = ov_planet_init(me, -100, 0, 10, 100)
target = ov_planet_init(foe, 100, 0, 10, 5)
ov_view_set(-200, -150, 400, 300)
ov_param_set("player", me)
ov_param_set("speed", 1)
ov_param_set("ticks", 1)
ov_param_set("state", "play")
function _init() end
function _loop(dt) end
function _event(e) end
)lua";

class ScriptedGame : public PlayWindowTest<W, H> {
protected:
    void SetUp() override {
        PlayWindowTest::SetUp();
        if (HasFatalFailure()) return;
        game->settings.ui.chat_play = -1;
        game->settings.ui.ui_drag_drop = 1;  // a drag from a planet onto another sends
        game->chat = new Chat(*game);
        srand(31);
        _bkgr_stars_reset();
        ITEM_SET_TEXT(game->world.bkgr_src, "black");
        game->world.bkgr_stars = 1;
        states_init(*game);
    }
    void TearDown() override {
        game->view.unregister_states();
        PlayWindowTest::TearDown();
    }

    int global(const char* name) { return std::stoi(eval(name)); }
    static Event window_event(int type, float x, float y, int buttons = 1) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.button = type == 9 ? 0 : 1;
        if (type == 9) e.buttons = buttons;
        gfx_event_correct(&e);
        return e;
    }
    void to_screen(int n, float* sx, float* sy) {
        const Item& p = game->world.items[n];
        Vector3 s = game->ui.inverse * Vector3{p.position_x, p.position_y, 0};
        *sx = s.x;
        *sy = s.y;
    }
    void frame(StatesPlay* screen, float dt) {
        gfx_set_view(0, 0, W, H);
        screen->loop(dt);
        gfx_clear();
        screen->paint();
        glFinish();
    }
    // The white pixels of the ship count over a planet's centre.
    int count_pixels(float cx, float cy) {
        int white = 0;
        for (int dy = -10; dy <= 10; dy++)
            for (int dx = -32; dx <= 32; dx++) {
                Rgb c = at(int(cx) + dx, int(cy) + dy);
                if (c.r > 200 && c.g > 200 && c.b > 200) white++;
            }
        return white;
    }
};

TEST_F(ScriptedGame, PointerSendsAFleetThatCapturesThePlanet) {
    ASSERT_EQ(script(GAME_MOD), 0);
    const int me = global("me"), foe = global("foe"), home = global("home"), target = global("target");
    ASSERT_GT(target, 0);
    mods_loop(*game);
    ASSERT_STREQ(game->view.cur, "states_play") << "the mod's state brought the play screen";
    StatesPlay* screen = dynamic_cast<StatesPlay*>(game->view.find_state("states_play"));
    ASSERT_NE(screen, nullptr);
    frame(screen, 0.0f);
    EXPECT_EQ(screen->player, me);

    float hx, hy, tx, ty;
    to_screen(home, &hx, &hy);
    to_screen(target, &tx, &ty);
    ASSERT_LT(hx, tx) << "home on the left, the target on the right";
    const int home_before = count_pixels(hx, hy);
    EXPECT_GT(vivid(tx, ty, 0, 50), 100) << "the target starts red";
    EXPECT_LT(vivid(tx, ty, 1, 50), 40);

    // Press on home, drag across, release on the target.
    screen->event(window_event(8, hx, hy));
    EXPECT_NE(game->ui.sel[home], 0) << "home selected";
    for (int k = 1; k <= 4; k++) screen->event(window_event(9, hx + (tx - hx) * k / 4, hy + (ty - hy) * k / 4));
    screen->event(window_event(10, tx, ty));
    const float left = game->world.items[home].ships_value;
    EXPECT_LT(left, 60) << "half of home's 100 ships left in a fleet";
    EXPECT_GT(left, 40);
    frame(screen, 0.0f);
    EXPECT_LT(count_pixels(hx, hy), home_before) << "home's count went from three digits to two";

    for (int k = 0; k < 600 && game->world.items[target].owner_n != me; k++) frame(screen, 0.05f);
    const Item& taken = game->world.items[target];
    ASSERT_EQ(taken.owner_n, me) << "the fleet captured the planet";
    // The rest of the fleet lands on it.
    for (int k = 0; k < 100; k++) frame(screen, 0.05f);
    EXPECT_NE(taken.owner_n, foe);
    EXPECT_GT(taken.ships_value, 20) << "about 50 landed against 5 and what the planet made";

    frame(screen, 0.0f);
    save("states_game.png");
    to_screen(target, &tx, &ty);
    EXPECT_GT(vivid(tx, ty, 1, 50), 100) << "the target is drawn in our green now";
    EXPECT_LT(vivid(tx, ty, 0, 50), 40);
    EXPECT_GT(count_pixels(tx, ty), 3) << "the captured planet shows our count";
}

}  // namespace
