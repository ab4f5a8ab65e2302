// Split-screen play in a 640 x 481 window (a screen of 640 x 481 units): the halves' geometry, the
// icons' places and the divider at an odd height; which seat's world input sees a press, its moves
// and release, a press on the middle line, moves without buttons, the wheel and keys; each seat's
// own conversion of the window point, the turned one included; the picture of both halves (saved
// as states_split.png); and the pause overlay that freezes a local game, not a served one, and dims
// the picture.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "display/play_window_fixture.h"
#include "game_server.h"
#include "mods_runner_fixture.h"
#include "orvane_bkgr.h"
#include "orvane_planet.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "states.h"

namespace {

const int W = 640, H = 481;

const char* const RECORDING_MOD = R"lua(
heard, loops = "", 0
function _init() end
function _loop(dt) loops = loops + 1 end
function _event(e)
    -- the world input's own reports are not widget answers
    if string.sub(tostring(e.type), 1, 3) == "ui:" then return end
    if heard ~= "" then heard = heard .. "," end
    heard = heard .. tostring(e.type)
end
)lua";

class SplitScreen : public PlayWindowTest<W, H> {
protected:
    void SetUp() override {
        PlayWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(script(RECORDING_MOD), 0);
        build_world();
        api->params["state"] = var("play");
        api->params["player"] = var(one);
        api->params["player2"] = var(two);
        split = new StatesPlay2(*game);
        game->view.register_state("states_play2", split);
        // The current screen, as the mod's state makes it: the mod's answers switch to nothing else.
        game->view.next("states_play2", -1);
        ASSERT_EQ(game_get_sw(), 640);
        ASSERT_EQ(game_get_sh(), 481);
    }
    void TearDown() override {
        game->view.unregister_states();
        PlayWindowTest::TearDown();
    }

    // Seat 1 plays green, seat 2 red; each owns one planet.
    void build_world() {
        TwoPlayers players = build_two_player_world("one", "two");
        one = players.green;
        two = players.red;
        planet_one = players.green_planet;
        planet_two = players.red_planet;
    }

    static Event window_event(int type, float x, float y, int button = 1) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.button = button;
        // As the frame loop does it, under the full screen's geometry.
        gfx_set_orient(0);
        gfx_set_size(640, 481);
        gfx_set_view(0, 0, W, H);
        gfx_event_correct(&e);
        return e;
    }
    // Which seats' world input saw something since the last call: the mouse's pointer record
    // is claimed by every pointer event.
    std::string seen() {
        std::string out;
        for (int seat : {1, 2}) {
            if (split->slots[seat].controls[1].owner != 0) out += std::to_string(seat);
            split->slots[seat].controls[1].owner = 0;
        }
        return out.empty() ? "none" : out;
    }
    // Where a world point shows in the window for a seat: seat 1 in the bottom half, seat 2 in the
    // top half turned by 180 degrees (241 rows below the middle line are seat 1's 240 units).
    void window_point(int seat, float x, float y, float* wx, float* wy) {
        Vector3 p = split->slots[seat].inverse * Vector3{x, y, 0};
        if (seat == 1) {
            *wx = p.x;
            *wy = 240 + p.y;
        } else {
            *wx = 640 - p.x;
            *wy = 240 - p.y;
        }
    }
    std::string heard() { return eval("heard"); }

    // The brightest green within a box around a point.
    int green_at(float x, float y, int r) {
        int best = 0;
        for (int dy = -r; dy <= r; dy += 2)
            for (int dx = -r; dx <= r; dx += 2) best = std::max(best, at(int(x) + dx, int(y) + dy).g);
        return best;
    }

    StatesPlay2* split = nullptr;
    int one = 0, two = 0, planet_one = 0, planet_two = 0;
};

TEST_F(SplitScreen, HalvesIconsAndSeatsAtAnOddHeight) {
    split->init();
    EXPECT_EQ(split->current, 0);
    std::vector<Widget*>& kids = split->gui.children;
    ASSERT_EQ(kids.size(), 3u) << "the full-screen widget and two pause icons, no chat";
    EXPECT_EQ(kids[0]->w, 640);
    EXPECT_EQ(kids[0]->h, 481);
    EXPECT_EQ(kids[1]->name, "pause");
    EXPECT_EQ(kids[1]->x, 596);
    EXPECT_EQ(kids[1]->y, 240) << "seat 1: the top right corner of the bottom half";
    EXPECT_EQ(kids[2]->name, "pause");
    EXPECT_EQ(kids[2]->x, 0);
    EXPECT_EQ(kids[2]->y, 196) << "seat 2: its own top right corner, turned";

    struct Case {
        int slot;
        float orient;
        int size_h, view_y, view_h, player;
    } cases[] = {{1, 0, 240, 240, 240, one}, {2, 180, 240, 0, 240, two}, {0, 0, 481, 0, 481, -1}};
    for (const Case& c : cases) {
        split->chplayer(c.slot);
        int lw = 0, lh = 0, vx = 0, vy = 0, vw = 0, vh = 0;
        gfx_get_size(&lw, &lh);
        gfx_get_view(&vx, &vy, &vw, &vh);
        EXPECT_EQ(gfx_get_orient(), c.orient) << c.slot;
        EXPECT_EQ(lw, 640);
        EXPECT_EQ(lh, c.size_h) << c.slot;
        EXPECT_EQ(vy, c.view_y) << c.slot;
        EXPECT_EQ(vw, 640);
        EXPECT_EQ(vh, c.view_h) << c.slot;
        if (c.player >= 0) {
            EXPECT_EQ(split->player, c.player) << c.slot;
            EXPECT_EQ(game->ui.screen.w, 640);
            EXPECT_EQ(game->ui.screen.h, 240) << "half of 481, truncated";
        }
    }
    // Each seat has its own view record and tracker; the live record is slot 0 again.
    EXPECT_EQ(split->current, 0);
    EXPECT_NE(split->slots[1].tracker, nullptr);
    EXPECT_NE(split->slots[2].tracker, nullptr);
    EXPECT_NE(split->slots[1].tracker, split->slots[2].tracker);
    EXPECT_NE(split->slots[1].tracker, game->ui.tracker);
    EXPECT_EQ(game->world.items[one].has_player, 0) << "the seat swapped in last holds the mark";
}

TEST_F(SplitScreen, APressBelongsToItsHalfWithItsMovesAndRelease) {
    split->init();
    seen();
    struct Step {
        const char* what;
        int type;
        float x, y;
        int button;
        const char* seen;
    } steps[] = {
        {"press in the bottom half", 8, 320, 400, 1, "1"},
        {"its move", 9, 330, 100, 1, "1"},
        {"its release in the other half", 10, 330, 100, 1, "1"},
        {"a move with no button", 9, 300, 300, 0, "12"},
        {"press in the top half", 8, 200, 100, 1, "2"},
        {"its move into seat 1's half", 9, 200, 400, 1, "2"},
        {"its release", 10, 200, 400, 1, "2"},
        {"a release never pressed", 10, 100, 400, 1, "none"},
        {"a press on the middle line", 8, 320, 240, 1, "none"},
        {"the move of that press", 9, 321, 300, 1, "none"},
        {"and its release", 10, 321, 300, 1, "none"},
        {"the wheel", 14, 320, 400, 0, "none"},
        {"a key", 6, 0, 0, 0, "none"},
    };
    for (const Step& s : steps) {
        Event e = window_event(s.type, s.x, s.y, s.button);
        if (s.type == 9) e.buttons = s.button;
        if (s.type == 6) e.unicode = '5';
        split->event(e);
        EXPECT_EQ(seen(), s.seen) << s.what;
        EXPECT_EQ(split->current, 0) << s.what;
    }
    EXPECT_EQ(split->owners[1], 0) << "after the releases the button is free";
    EXPECT_EQ(split->slots[1].percent, split->slots[2].percent) << "the key reached neither seat";
    EXPECT_EQ(heard(), "") << "nothing answered by a widget so far";

    // Escape pauses; a tap on either icon reaches its seat and then pauses.
    Event escape = gui_event_of(6);
    escape.key = 5;
    split->event(escape);
    EXPECT_EQ(heard(), "pause");
    EXPECT_EQ(api->params["state"].__str__(), "pause");
    struct Tap {
        float x, y;
        const char* seat;
    } taps[] = {{618, 262, "1"}, {22, 218, "2"}};
    for (const Tap& t : taps) {
        ASSERT_EQ(script(RECORDING_MOD), 0);
        api->params["state"] = var("play");
        split->init();
        seen();
        split->event(window_event(8, t.x, t.y));
        split->event(window_event(10, t.x, t.y));
        EXPECT_EQ(seen(), t.seat) << t.x;
        EXPECT_EQ(heard(), "ignore,pause") << t.x;
        EXPECT_EQ(api->params["state"].__str__(), "pause");
    }
}

TEST_F(SplitScreen, EachSeatConvertsTheWindowPointItself) {
    split->init();
    // Our own planet under each seat's press: the turned seat 2 included, converted after seat 1.
    float x1, y1, x2, y2;
    window_point(1, -100, 0, &x1, &y1);
    window_point(2, 100, 0, &x2, &y2);
    ASSERT_GT(y1, 241);
    ASSERT_LT(y2, 240);
    ASSERT_GT(y2, 0);
    split->event(window_event(8, x2, y2));
    EXPECT_NE(split->slots[2].sel[planet_two], 0) << "seat 2 picked its planet in the turned half";
    EXPECT_EQ(split->slots[1].sel[planet_two], 0);
    split->event(window_event(10, x2, y2));
    split->event(window_event(8, x1, y1));
    EXPECT_NE(split->slots[1].sel[planet_one], 0) << "seat 1 picked its planet";
    EXPECT_EQ(split->slots[2].sel[planet_one], 0);
    EXPECT_EQ(game->ui.sel[planet_one], 0) << "the full-screen slot selected nothing";
}

TEST_F(SplitScreen, PictureHasBothHalvesTheDividerAndTheIcons) {
    split->init();
    split->loop(0.0f);
    gfx_clear();
    split->paint();
    glFinish();
    save("states_split.png");
    // Seat 1 sees its green planet in the bottom half; seat 2 sees the red one in the top half,
    // turned, so it sits left of the middle there, where seat 1 has it right.
    float x, y;
    window_point(1, -100, 0, &x, &y);
    EXPECT_GT(y, 241);
    EXPECT_GT(vivid(x, y, 1, 30), 100) << "seat 1's planet at " << x << "," << y;
    EXPECT_LT(vivid(x, y, 0, 30), 40);
    window_point(1, 100, 0, &x, &y);
    EXPECT_GT(vivid(x, y, 0, 30), 100) << "the red planet in seat 1's half";
    window_point(2, 100, 0, &x, &y);
    EXPECT_LT(y, 240);
    EXPECT_LT(x, 320) << "turned";
    EXPECT_GT(vivid(x, y, 0, 30), 100) << "seat 2's planet at " << x << "," << y;
    window_point(2, -100, 0, &x, &y);
    EXPECT_GT(x, 320) << "turned";
    EXPECT_GT(vivid(x, y, 1, 30), 100) << "the green planet in seat 2's half";
    // The divider: a bright band over rows 235 to 244 across the whole width, dark sky away from it.
    for (int col : {5, 320, 634}) {
        EXPECT_GT(at(col, 240).sum(), 150) << "divider at column " << col;
        EXPECT_LT(at(col, 225).sum(), 150) << "sky above the divider at column " << col;
    }
}

TEST_F(SplitScreen, PauseOverlayFreezesALocalGameAndDims) {
    StatesPause2* pause = new StatesPause2(*game);
    game->view.register_state("states_pause2", pause);
    split->init();
    split->loop(0.0f);
    gfx_clear();
    split->paint();
    glFinish();
    float x, y;
    window_point(1, -100, 0, &x, &y);
    const int lit = green_at(x, y, 30);

    api->params["state"] = var("pause");
    pause->init();
    EXPECT_EQ(pause->below, split);
    ASSERT_EQ(split->gui.children.size(), 2u) << "seat 1's icon is gone under the pause";
    EXPECT_EQ(split->gui.children[1]->y, 196) << "seat 2's stays";

    ASSERT_EQ(script("loops = 0"), 0);
    const float time = game->world.time;
    pause->loop(0.5f);
    EXPECT_EQ(game->world.time, time) << "a local pause stands the world still";
    EXPECT_EQ(eval("loops"), "0") << "and the mod's _loop";
    // With a server endpoint the game goes on under the pause.
    api->params["speed"] = var(1);
    game_server_init(*game, 0, "");
    ASSERT_NE(game->server, nullptr);
    pause->loop(0.5f);
    EXPECT_FLOAT_EQ(game->world.time, time + 0.5f) << "a served game keeps moving";
    EXPECT_EQ(eval("loops"), "1");
    game_server_deinit(*game);

    gfx_clear();
    pause->paint();
    glFinish();
    const int dim = green_at(x, y, 30);
    EXPECT_LT(dim, lit * 0.5) << "dimmed under black at 170 of 255";
    EXPECT_GT(dim, 0) << "but still seen";

    Event escape = gui_event_of(6);
    escape.key = 5;
    pause->event(escape);
    EXPECT_EQ(heard(), "onclick") << "Escape is the resume click";
    EXPECT_EQ(api->params["state"].__str__(), "play") << "a mod that leaves its pause as it was has the round back";
}

}  // namespace
