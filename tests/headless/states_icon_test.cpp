// The icons over the world: the pause icon's look and answers, a tap against a drag that is handed
// to the world input at the press's screen point, and the silence of an icon that saw no press.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game.h"
#include "orvane_planet.h"
#include "ryn_gui.h"
#include "states_icon.h"

namespace {

class IconTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        game->settings.vsize = 480;
        Orvane& w = game->world;
        strcpy(game->settings.user_id, "me");
        Item& me = user_init(w, "me", 0x00FF00, 0);
        ITEM_SET_TEXT(me.user_uid, "me");
        user = me.n;
        // The view maps screen units one to one onto the world, so the planet lies where the press is.
        game->ui.matrix.identity();
        game->ui.inverse.identity();
        game->ui.initialised = 1;
        gui.reset(new Container());
        icon = new WPause(*game);
        gui->add(icon, 100, 100);
        gui->resize();
    }
    void TearDown() override {
        gui.reset();
        ui_deinit(game->ui);
        game.reset();
    }

    static Event at(int type, float x, float y, int button = 0) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    }
    int planet_at(float x, float y) { return planet_init(game->world, user, x, y, 50, 10).n; }
    bool selected(int planet) { return game->ui.sel[planet] != 0; }

    std::unique_ptr<Game> game;
    std::unique_ptr<Container> gui;
    WPause* icon = nullptr;
    int user = 0;
};

TEST_F(IconTest, PauseIconLooksAndAnswersAsAPauseButton) {
    const StyleRecord& s = icon->style.base();
    EXPECT_EQ(s.w, 34);
    EXPECT_EQ(s.h, 34);
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.margin[i], 5) << "side " << i;
    EXPECT_EQ(s.bg_alpha, 85);
    EXPECT_EQ(icon->name, "pause");
    EXPECT_EQ(icon->focusable, 1);
    EXPECT_EQ(gui->find("pause"), icon);
    // 34 units and 5 on each side: the 44 units the screens leave for it.
    EXPECT_EQ(icon->w, 44);
    EXPECT_EQ(icon->h, 44);

    // A tap: press, release, then the click that the container makes.
    Event press = at(8, 17, 17, 1), release = at(10, 17, 17, 1), click = at(28, 17, 17, 1);
    EXPECT_EQ(icon->event(&press)["type"].__str__(), "ignore");
    EXPECT_EQ(icon->pressed, 1);
    EXPECT_EQ(icon->event(&release).__type__(), 0) << "a release has no answer of its own";
    EXPECT_EQ(icon->pressed, 1) << "the release leaves the press followed";
    EXPECT_EQ(icon->event(&click)["type"].__str__(), "pause");
    EXPECT_EQ(icon->pressed, 0);
}

TEST_F(IconTest, WithoutAPressTheIconIsSilent) {
    for (int type : {9, 10, 28}) {
        Event e = at(type, 17, 17, 1);
        EXPECT_EQ(icon->event(&e).__type__(), 0) << "type " << type;
    }
}

// The press at icon point (px, py) and a move to (x, y): a drag hands the press on to the world at
// its screen point, which is the icon's place (100 + margin 5) plus the point.
TEST_F(IconTest, ADragLeavesTheIconForTheWorld) {
    struct Case {
        const char* what;
        float px, py, x, y;
        bool drag;
    } cases[] = {
        {"10 units: still a tap", 12, 17, 22, 17, false},
        {"10.5 units: a drag", 12, 17, 22.5f, 17, true},
        {"diagonal 6-8-10: still a tap", 10, 10, 16, 18, false},
        {"2 units past the right edge", 33, 17, 35, 17, true},
        {"2 units past the bottom edge", 17, 33, 17, 35, true},
        {"left of the box", 1, 17, -1, 17, true},
        {"above the box", 17, 1, 17, -0.5f, true},
        {"on the far edge, inside", 32, 17, 34, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys_init(game->world);
        Item& me = user_init(game->world, "me", 0x00FF00, 0);
        ITEM_SET_TEXT(me.user_uid, "me");
        user = me.n;
        memset(game->ui.sel, 0, sizeof(game->ui.sel));
        const int planet = planet_at(105 + c.px, 105 + c.py);
        Event press = at(8, c.px, c.py, 1), move = at(9, c.x, c.y);
        move.buttons = 1;
        icon->event(&press);
        var r = icon->event(&move);
        EXPECT_EQ(r.__type__(), 0);
        EXPECT_EQ(icon->pressed, c.drag ? 0 : 1);
        EXPECT_EQ(selected(planet), c.drag) << "the world sees the press only with a drag";
        if (c.drag) {
            // The rest of the gesture is the world's: the icon answers none.
            Event click = at(28, c.x, c.y, 1);
            EXPECT_EQ(icon->event(&click).__type__(), 0);
        }
        icon->pressed = 0;
    }
}

TEST_F(IconTest, TheHandedPressLandsWhereThePressWas) {
    // Two planets 30 units apart: only the one under the press is picked.
    const int under = planet_at(105 + 17, 105 + 17);
    const int other = planet_at(105 + 17 + 60, 105 + 17);
    Event press = at(8, 17, 17, 1), move = at(9, 17, 40);
    move.buttons = 1;
    icon->event(&press);
    icon->event(&move);
    EXPECT_TRUE(selected(under));
    EXPECT_FALSE(selected(other));
    // The position sums each level's place: a nested container moves the point with it.
    Container* inner = new Container();
    gui->add(inner, 200, 0);
    WPause* nested = new WPause(*game);
    inner->add(nested, 10, 20);
    gui->resize();
    int ax = 0, ay = 0;
    game_icon_abs(nested, &ax, &ay);
    EXPECT_EQ(ax, 200 + 10 + 5);
    EXPECT_EQ(ay, 0 + 20 + 5);
    inner->sx = 3;
    inner->sy = 4;
    game_icon_abs(nested, &ax, &ay);
    EXPECT_EQ(ax, 200 + 10 + 5 - 3) << "a parent's scroll moves its children back";
    EXPECT_EQ(ay, 0 + 20 + 5 - 4);
}

}  // namespace
