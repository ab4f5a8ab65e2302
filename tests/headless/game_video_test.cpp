// The video glue without a window: the virtual screen size, vres decoding, the hotkey switch of the
// debug overlay; and the browser purchase notice's flow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builds.h"
#include "game.h"
#include "game_video.h"
#include "menus_webiap.h"
#include "ryn_driver.h"

namespace {

// Runs a Game on the headless driver and checks what the video code answers for given window
// sizes, packed resolutions and input events. The fixture starts the driver before the game and
// takes them down in reverse, dropping the registered screens while the Game they refer to still
// exists. Sizing tests set vsize and the driver size first, then read the virtual width and
// height. The notice fixture adds a two-screen stack on top of this and sends its input through
// the view.
class VideoTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        game = std::make_unique<Game>();
        game_init(*game);
    }
    void TearDown() override {
        game->view.unregister_states();
        game.reset();
        driver_deinit();
    }
    std::unique_ptr<Game> game;
};

TEST_F(VideoTest, VirtualScreenKeepsTheShorterSideAtVsize) {
    struct Case {
        int vsize, w, h, sw, sh;
    } cases[] = {
        {640, 1280, 720, 1137, 640},  // 640 * 1280 / 720 = 1137.7
        {640, 720, 1280, 640, 1137},
        {640, 800, 800, 640, 640},
        {480, 1920, 1080, 853, 480},  // 853.3
        {640, 321, 320, 642, 640},    // 642.0
        {1000, 1, 3, 1000, 3000},
    };
    for (const Case& c : cases) {
        // vsize goes to the shorter side and the longer one is scaled by the window's ratio, with
        // the fraction cut off: 1137.7 gives 1137. For 1 x 3 at vsize 1000 the width is shorter,
        // so the height is 1000 * 3 / 1 = 3000.
        game->settings.vsize = c.vsize;
        driver_set_size(c.w, c.h);
        EXPECT_EQ(game_get_sw(), c.sw) << c.w << " x " << c.h;
        EXPECT_EQ(game_get_sh(), c.sh) << c.w << " x " << c.h;
    }
}

TEST_F(VideoTest, NoWindowOrANoSizeWindowAnswersVsizeForBothSides) {
    game->settings.vsize = 700;
    // One side at zero or below is enough to give up the ratio, which also keeps a zero from
    // becoming the divisor.
    for (auto size : {std::pair<int, int>{0, 0}, {0, 720}, {1280, 0}, {-5, 100}}) {
        driver_set_size(size.first, size.second);
        EXPECT_EQ(game_get_sw(), 700);
        EXPECT_EQ(game_get_sh(), 700);
    }
    // Settings not loaded yet (vsize 0): the default size rather than zero.
    game->settings.vsize = 0;
    driver_set_size(1280, 720);
    EXPECT_EQ(game_get_sh(), 640);
    // A huge setting saturates instead of overflowing.
    game->settings.vsize = 2000000000;
    // The height is the shorter side and takes vsize unchanged. The width would be 2000000000 *
    // 1000 / 1, far beyond an int, so it stops at the largest 32-bit value.
    driver_set_size(1000, 1);
    EXPECT_EQ(game_get_sh(), 2000000000);
    EXPECT_EQ(game_get_sw(), 2147483647);
}

TEST(VideoVres, Decoding) {
    struct Case {
        // The width sits above the low 16 bits and the height inside them, read as unsigned: 65535
        // decodes to 0 x 65535, not to a height of -1. Negative input gives zero for both.
        int vres, w, h;
    } cases[] = {
        {1024 * 65536 + 768, 1024, 768}, {-1, 0, 0}, {0, 0, 0}, {1 * 65536 + 65535, 1, 65535},
        {32767 * 65536 + 1, 32767, 1},   {65535, 0, 65535},   {-(1024 * 65536 + 768), 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a decode that returned without writing its outputs would fail
        // here.
        int w = -7, h = -7;
        game_vres_decode(c.vres, &w, &h);
        EXPECT_EQ(w, c.w) << c.vres;
        EXPECT_EQ(h, c.h) << c.vres;
    }
}

TEST_F(VideoTest, CtrlHTogglesTheOverlayAndPlainHDoesNot) {
    game->settings.x_hud = -1;
    // The starting visibility is not assumed; each later check is relative to it.
    bool before = builds_hud_visible();
    Event e{};
    e.type = 6;
    e.key = 45;  // "h"
    game->video.event(e);
    EXPECT_EQ(builds_hud_visible(), before);
    // The same event is sent again with only the modifier changed, so the modifier alone accounts
    // for the toggle.
    e.mods = 2;  // control
    game->video.event(e);
    EXPECT_EQ(builds_hud_visible(), !before);
    e.mods = 8;  // the system key
    game->video.event(e);
    EXPECT_EQ(builds_hud_visible(), before);
    e.type = 7;  // a key release toggles nothing
    game->video.event(e);
    EXPECT_EQ(builds_hud_visible(), before);
}

// The notice over a screen, with the button pressed by the pointer in virtual units.
class NoticeTest : public VideoTest {
protected:
    // The base set-up must come first because it creates the Game used here. An 800 x 800 window
    // at vsize 640 gives a 640 x 640 virtual screen, and "below" is entered before the notice so
    // that there is a screen to return to.
    void SetUp() override {
        VideoTest::SetUp();
        game->settings.vsize = 640;
        driver_set_size(800, 800);
        game->view.register_state("below", new State(*game));
        builds_init(*game);
        game->view.next("below", -1);
        game->view.push("menus_webiap", 2);
        notice = static_cast<MenusWebIAP*>(game->view.find_state("menus_webiap"));
    }
    Event pointer(int type, float x, float y) {
        Event e{};
        e.type = type;
        e.x = x;
        e.y = y;
        e.button = 1;
        return e;
    }
    void state_event(Event e) { game->view.state_event(e); }
    // The markup's button: the widget whose click answers "continue".
    Widget* done_button() {
        for (Widget* w : notice->gui._list_descendants()) {
            // The type is tested before the key lookup, so widgets whose onclick holds something
            // else are passed over without being indexed.
            if (w->onclick.__type__() == 4 && w->onclick.__has__(var("value")) && w->onclick["value"] == "continue")
                return w;
        }
        // Callers assert on the result before using it, since null means that no widget matched.
        return nullptr;
    }
    MenusWebIAP* notice = nullptr;
};

TEST_F(NoticeTest, MarkupHasNoStrayParenthesis) {
    std::string markup = MENUS_WEBIAP_MARKUP;
    EXPECT_EQ(markup.find(')'), std::string::npos);
    EXPECT_NE(markup.find("onclick='continue'"), std::string::npos);
    EXPECT_NE(markup.find("Orvane 2 has opened your web browser to buy Orvcoins."), std::string::npos);
}

TEST_F(NoticeTest, DoneReturnsToTheScreenBelowAndOtherInputLeavesItInPlace) {
    ASSERT_STREQ(game->view.cur, "menus_webiap");
    Widget* button = done_button();
    ASSERT_NE(button, nullptr);
    GfxRect r = button->get_abs_rect(true);
    EXPECT_NEAR(r.x + r.w / 2, 320, 1);  // centred on the 640 x 640 screen
    game->view.state_loop(0.016f);

    Event key{};
    key.type = 6;
    key.key = 45;
    state_event(key);
    // Types 8 and 10 are sent again below at the button's centre, so it is the position that
    // decides whether the notice closes.
    state_event(pointer(8, 5, 5));
    state_event(pointer(10, 5, 5));
    EXPECT_STREQ(game->view.cur, "menus_webiap");

    float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    state_event(pointer(9, cx, cy));
    state_event(pointer(8, cx, cy));
    state_event(pointer(10, cx, cy));
    EXPECT_STREQ(game->view.cur, "below");
    // An empty second entry shows that the notice was taken off the stack and "below" was not
    // merely pushed over it.
    EXPECT_EQ(game->view.stack[1][0], 0);
}

TEST_F(NoticeTest, InitRebuildsTheTree) {
    // The tree already exists from the push, so an init that added to it without clearing would
    // leave two children under the root.
    notice->init();
    ASSERT_NE(done_button(), nullptr);
    EXPECT_EQ(notice->gui.children.size(), 1u);
}

}  // namespace
