// The HUD drawn under Xvfb, one logical unit per pixel and the world shown one unit per unit: rings,
// bands, box and labels read back at known places; the rank badge and the percentage compared with
// the same images and text drawn where they belong; what pause, hiding and the overview leave out;
// and a destroyed selected item losing its ring and its selection.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "display/display_support.h"
#include "game.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_ui.h"
#include "orvane_ui_paint.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

// Side of the window, of the HUD's screen and of the world view alike, so one number serves as
// world, HUD and pixel coordinate. The read-back places in the tests, such as 196 to 256 for the
// percentage, are worked out for this size and must move with it.
const int SIZE = 256;

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
    // Loose bounds, so a blended edge still counts: (0, 127, 127) passes, white fails on its red,
    // and a dark background fails on green and blue.
    bool cyan() const { return r < 80 && g > 100 && b > 100; }
};

// y counts down from the top as in the HUD. Nothing clamps the corners, so a region has to lie
// inside the window.
struct Region {
    int x0, y0, x1, y1;  // pixels, x1 and y1 excluded
};

// Each test gets a new game with one planet on either side of the middle, mine at x 60 and the
// enemy's at x 180, both at y 128. The window is shared by the whole suite.
class HudPaint : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        // glGetString gives null without a current context; stopping here keeps the setup from
        // going on to GL calls that need one.
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
        game.reset(new Game());
        game_init(*game);
        game->settings.vsize = SIZE;
        Orvane& w = game->world;
        me = user_init(w, "me", 0x000080, 1).n;
        enemy = user_init(w, "enemy", 0xFF0000, 2).n;
        A = planet_init(w, me, 60, 128, 10, 50).n;
        E = planet_init(w, enemy, 180, 128, 10, 50).n;
        OrvaneUI& ui = game->ui;
        ui.screen_set = 1;
        ui.screen = GfxRect{0, 0, SIZE, SIZE};
        ui.layout = 1;
        ui_view_set(w, ui, 0, 0, SIZE, SIZE);
        ui_reset_all(w, ui);
        ui.percent = 50;
    }
    void TearDown() override {
        // Has to come first, while the frame to be saved and the graphics state are still there.
        save_on_failure();
        game.reset();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // Draws one HUD frame as seen by user n, 0 for nobody. The clear keeps an earlier frame out of
    // the reading, and the matrix is set anew afterwards so that reference images and text a test
    // draws next use the HUD's coordinates.
    void paint(int n) {
        gfx_clear();
        ui_paint(game->world, game->ui, n);
        glLoadIdentity();
        gfx_ortho();
    }

    Rgb at(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        // GL counts rows from the bottom: y 128 of the HUD is row 127, and y 0 is row 255.
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
    // The rows come back bottom first, which does not matter to callers: they look for a bright
    // pixel or compare two reads of the same region. The badge region {0, 7, 44, 37} starts at GL
    // row 219 and gives 44 x 30 x 4 = 5280 bytes.
    std::vector<unsigned char> read(const Region& r) {
        glFinish();
        std::vector<unsigned char> out(static_cast<size_t>((r.x1 - r.x0) * (r.y1 - r.y0) * 4));
        glReadPixels(r.x0, SIZE - r.y1, r.x1 - r.x0, r.y1 - r.y0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // Whether a cyan pixel lies on the way from (x, y) along (dx, dy) for the given distances.
    bool cyan_along(int x, int y, int dx, int dy, int from, int to) {
        // Both ends are included, so 12 to 28 looks at 17 pixels. Scanning a span spares the tests
        // from knowing the exact width and softness of a line.
        for (int d = from; d <= to; d++)
            if (at(x + d * dx, y + d * dy).cyan()) return true;
        return false;
    }
    // A ring of the given radius 8 units outside a planet of radius 12: its band spans 12 to 28.
    bool ring(int x, int y, int dx, int dy) { return cyan_along(x, y, dx, dy, 12, 28); }
    // One pixel brighter than 150 of 765 is enough, so expecting false demands that the entire
    // region be dark.
    bool lit(const Region& r) {
        std::vector<unsigned char> p = read(r);
        for (size_t i = 0; i < p.size(); i += 4)
            if (p[i] + p[i + 1] + p[i + 2] > 150) return true;
        return false;
    }
    // Largest channel difference between two reads of one region.
    static int difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int most = 0;
        // The bytes widen to int before the subtraction, so a negative difference does not wrap.
        // Alpha is compared too, and empty reads give 0.
        for (size_t i = 0; i < a.size() && i < b.size(); i++) most = std::max(most, std::abs(a[i] - b[i]));
        return most;
    }

    // Saves what was drawn last, which may be a reference drawing rather than the HUD when the
    // test failed after drawing one.
    void save_on_failure() {
        if (!HasFailure()) return;
        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // GL hands over the bottom row first and a PNG starts with the top one.
        stbi_flip_vertically_on_write(1);
        std::string path = std::string("hud_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        stbi_write_png(path.c_str(), SIZE, SIZE, 4, pixels.data(), SIZE * 4);
        // The test has failed already; this only puts the path into its output.
        ADD_FAILURE() << "frame saved as " << path;
    }

    std::unique_ptr<Game> game;
    // Item numbers in the world, with 0 standing for no item.
    int me = 0, enemy = 0, A = 0, E = 0;
};

// The expected values add one amount to all three channels and stop at 255: 25 turns 0x005500 into
// 0x196E19, while 41 turns 0xFF0000 into 0xFF2929, its red being full. Colours that are bright
// enough stay as they are.
TEST(HudColours, ChatColourBrighten) {
    struct Case {
        int in, out;
    } cases[] = {
        {0x000000, 0x565656}, {0xFF0000, 0xFF2929}, {0x0000FF, 0x4949FF}, {0x808080, 0x808080},
        {0xFFFFFF, 0xFFFFFF}, {0x005500, 0x196E19},  // L = 60: +25 lands on 85
    };
    for (const Case& c : cases) EXPECT_EQ(_chat_color_brighten(c.in), c.out) << std::hex << c.in;
}

TEST(HudColours, RankDigitsAndLabel) {
    struct Case {
        const char* rank;
        UIRankBadge badge;
    } cases[] = {
        {"3a", {3, 10, 0}}, {"", {0, 0, 0}}, {"fff", {15, 15, 15}}, {"#1x", {0, 1, 0}}, {"A2", {10, 2, 0}},
    };
    for (const Case& c : cases) {
        char field[4] = {};
        memcpy(field, c.rank, strlen(c.rank));
        UIRankBadge b = ui_rank_badge(field, sizeof(field));
        EXPECT_EQ(b.flag, c.badge.flag) << c.rank;
        EXPECT_EQ(b.stars, c.badge.stars) << c.rank;
        EXPECT_EQ(b.wings, c.badge.wings) << c.rank;
    }
    // A field filled to its width has no terminator; only its own bytes are read.
    struct {
        char rank[4];
        char after[4];
    } full = {{'1', '2', '3', '4'}, {'9', '9', '9', '9'}};
    UIRankBadge b = ui_rank_badge(full.rank, sizeof(full.rank));
    EXPECT_EQ(b.flag, 1);
    EXPECT_EQ(b.stars, 2);
    // The fourth character, '4', has no part in the badge.
    EXPECT_EQ(b.wings, 3);

    Item user{};
    ITEM_SET_TEXT(user.title_value, "me");
    EXPECT_EQ(ui_rank_label(user), "me");
    ITEM_SET_TEXT(user.label_text, "clan");
    EXPECT_EQ(ui_rank_label(user), "me - clan");
    // Filling both fields overwrites their terminators, so the label must be bounded by the field
    // widths: 16 + 3 + 40 = 59 characters.
    memset(user.title_value, 'T', sizeof(user.title_value));
    memset(user.label_text, 'L', sizeof(user.label_text));
    EXPECT_EQ(ui_rank_label(user), std::string(16, 'T') + " - " + std::string(40, 'L'));
}

TEST_F(HudPaint, SelectionRingsAndDestroyedItems) {
    OrvaneUI& ui = game->ui;
    // Painting also tidies the selection: entries that cannot be a live item, number 0 and those
    // above the high-water mark, are cleared, while A stays selected.
    ui.sel[A] = 1;
    ui.sel[0] = 1;
    ui.sel[4000] = 1;  // above the high-water mark
    paint(me);
    // The ring's band runs 12 to 28 units from the centre.
    EXPECT_TRUE(ring(60, 128, 1, 0));
    EXPECT_TRUE(ring(60, 128, 0, -1));
    EXPECT_LT(at(60, 128).sum(), 60) << "inside the ring";
    EXPECT_FALSE(ring(180, 128, 1, 0)) << "no ring around an unselected planet";
    EXPECT_EQ(ui.sel[0], 0);
    EXPECT_EQ(ui.sel[4000], 0);
    EXPECT_EQ(ui.sel[A], 1);

    // The call is given the world and not the UI, so the selection is checked only after the next
    // paint has had its chance to drop it.
    ov_destroy(game->world, A);
    paint(me);
    EXPECT_FALSE(ring(60, 128, 1, 0));
    EXPECT_EQ(ui.sel[A], 0);
}

TEST_F(HudPaint, TargetBandHoverRingAndBox) {
    OrvaneUI& ui = game->ui;
    ui.sel[A] = 1;
    ui.controls[1].owner = -1;
    ui.controls[1].to = E;
    paint(me);
    // x 120 is halfway between the planets, and y 120 to 136 crosses the line joining them at y
    // 128.
    EXPECT_TRUE(cyan_along(120, 120, 0, 1, 0, 16)) << "band from the selection to the target";
    EXPECT_TRUE(ring(180, 128, 0, 1)) << "ring of the target";

    // A freed target is dropped and its band goes with it.
    ov_destroy(game->world, E);
    paint(me);
    EXPECT_EQ(ui.controls[1].to, 0);
    EXPECT_FALSE(cyan_along(120, 120, 0, 1, 0, 16));

    // Without this the ring around A, which reaches from y 100 to 156, would meet the bottom edge
    // of the box at y 100.
    ui.sel[A] = 0;
    ui.controls[1].box_state = 1;
    ui.controls[1].box_x0 = 40;
    ui.controls[1].box_y0 = 40;
    ui.controls[1].box_x1 = 120;
    ui.controls[1].box_y1 = 100;
    paint(me);
    // Each scan starts 8 pixels before the edge and ends 8 past it: y 32 to 48 for the top at 40,
    // x 112 to 128 for the right side at 120.
    EXPECT_TRUE(cyan_along(80, 32, 0, 1, 0, 16)) << "top edge of the box";
    EXPECT_TRUE(cyan_along(112, 70, 1, 0, 0, 16)) << "right edge of the box";
    EXPECT_LT(at(80, 70).sum(), 60) << "inside the box";
}

TEST_F(HudPaint, PlanetLabelStandsOnTheScreenSideWithRoom) {
    OrvaneUI& ui = game->ui;
    ui.controls[1].owner = -1;
    ui.controls[1].hover = E;  // right half of the screen: the label goes to its left
    paint(me);
    // Both regions keep clear of the hover ring, which spans x 152 to 208 around E, so light in
    // them can only be the label.
    const Region left{100, 100, 150, 150}, right{210, 100, 256, 150};
    EXPECT_TRUE(lit(left));
    EXPECT_FALSE(lit(right));
    bool cyan = false;
    for (int x = left.x0; x < left.x1 && !cyan; x++)
        for (int y = left.y0; y < left.y1 && !cyan; y++) cyan = at(x, y).cyan();
    EXPECT_TRUE(cyan) << "labels are cyan";

    ui.controls[1].hover = A;  // left half: to its right
    paint(me);
    // The ring around A spans x 32 to 88, again outside both regions.
    EXPECT_TRUE(lit(Region{90, 100, 140, 150}));
    EXPECT_FALSE(lit(Region{0, 100, 30, 150}));
}

TEST_F(HudPaint, RankBadgeLayersTheThreeImages) {
    Item& user = game->world.items[me];
    user.owner_n = me;
    ITEM_SET_TEXT(user.user_rank, "3a");
    paint(me);
    // The images are 44 wide and 29.33 high, centred in a 44-unit square: (44 - 29.33) / 2 = 7.33
    // down to 36.67, rounded outwards to whole pixels.
    const Region badge{0, 7, 44, 37};
    std::vector<unsigned char> hud = read(badge);
    EXPECT_TRUE(lit(badge));
    EXPECT_TRUE(lit(Region{49, 8, 90, 36})) << "the name beside the badge";

    gfx_clear();
    // The order is part of the expectation, as later images cover earlier ones. The tolerance of 2
    // below allows for rounding in the blending.
    for (const char* name : {"flag3", "wings0", "stars10"})
        gfx_img_blit(gfx_img_load(name), 0, 7.333333f, 44, 29.333334f);
    EXPECT_LE(difference(hud, read(badge)), 2);

    // Another rank draws other images.
    gfx_clear();
    // A counter-check that the comparison can tell ranks apart at all.
    for (const char* name : {"flag10", "wings3", "stars0"})
        gfx_img_blit(gfx_img_load(name), 0, 7.333333f, 44, 29.333334f);
    EXPECT_GT(difference(hud, read(badge)), 2);

    // Without a rank there is no badge.
    user.user_rank[0] = 0;
    paint(me);
    EXPECT_FALSE(lit(badge));
}

TEST_F(HudPaint, PercentageIsCentredUnderTheColumnAndFullIsNudged) {
    struct Case {
        int percent, lefty;
        // Towards the middle of the screen: left for the column on the right, right for the one on
        // the left.
        float nudge;
    } cases[] = {{100, 0, -5}, {95, 0, 0}, {100, 1, 5}, {5, 1, 0}};
    OrvaneUI& ui = game->ui;
    const int font = font_load("font-outline", 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% lefty " << c.lefty);
        ui.percent = c.percent;
        ui.settings.ui_lefty = c.lefty;
        paint(0);
        const Region bottom = c.lefty ? Region{0, 200, 60, 256} : Region{196, 200, 256, 256};
        std::vector<unsigned char> hud = read(bottom);
        EXPECT_TRUE(lit(bottom));

        // The column: x 212 (or -1), 44 wide, 124 long from y 66.
        const std::string text = std::to_string(c.percent) + "%";
        const int tw = static_cast<int>(font_get_width(font, text.c_str()));
        const int th = static_cast<int>(font_get_height(font, text.c_str(), 0));
        const float column_x = c.lefty ? -1 : 212;
        gfx_clear();
        // Centred in a 44-unit square below the column: its middle is x 212 + 22 = 234, its top y
        // 66 + 124 + 22 = 212. The vertical half is an integer division, so an odd remainder
        // rounds down, while the horizontal one keeps its half pixel.
        font_draw(font, text.c_str(), column_x + (44 - tw) * 0.5f + c.nudge, (44 - th) / 2 + 66 + 124 + 22, 0, -1);
        EXPECT_LE(difference(hud, read(bottom)), 2);
    }
}

TEST_F(HudPaint, SliderDotFollowsThePercentage) {
    OrvaneUI& ui = game->ui;
    ui.settings.ui_slider = 1;
    struct Case {
        int percent;
        // At 5 percent this gives 102 x 95 / 95 + 66 = 168, the lowest place; at 100 percent the
        // dot sits at the top, 66.
        int dot_y;  // (124 - 22) x (100 - percent) / 95 + 66
    } cases[] = {{100, 66}, {5, 168}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        ui.percent = c.percent;
        paint(0);
        // The dot is 22 high, so its middle is 11 below dot_y; x 234 is the middle of the column.
        EXPECT_GT(at(234, c.dot_y + 11).sum(), 600) << "the dot's white middle";
        const int other = c.dot_y == 66 ? 168 : 66;
        EXPECT_LT(at(234, other + 11).sum(), 600) << "only the track where the dot is not";
    }
}

TEST_F(HudPaint, LeavesTheRestingState) {
    // Everything drawn at once, then in each way the drawing stops early.
    Item& user = game->world.items[me];
    user.owner_n = me;
    ITEM_SET_TEXT(user.user_rank, "3a");
    ITEM_SET_TEXT(game->world.status, "HELLO");
    OrvaneUI& ui = game->ui;
    ui.settings.ui_slider = 1;
    ui.sel[A] = 1;
    // Filled by position, the last four values being the corners of the box: a field added or
    // moved in the struct would shift them silently.
    ui.controls[1] = OrvaneUIControl{-1, E, E, A, 1, 1, 40, 40, 120, 100};
    struct Case {
        int paused, hide, map_mode;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, -1}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paused << c.hide << c.map_mode);
        strcpy(game->view.stack[1], c.paused ? "states_pause" : "");
        game->settings.x_hide = c.hide;
        ui.map_mode = c.map_mode;
        gfx_clear();
        // Called directly, not through paint, whose matrix calls afterwards would come between the
        // HUD and the state it left.
        ui_paint(game->world, ui, me);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, GL_ONE);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        for (float v : colour) EXPECT_EQ(v, 1.0f);
        // A colour array left enabled would feed stale per-vertex colours to whatever is drawn
        // next.
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(HudPaint, StatusLineStaysOnOneLine) {
    // Centred on its own width: a width with a fraction must not push the last word to a second line.
    const int font = font_load("font-outline", 20);
    // Each text has a space where it could wrap, and the differing letters give differing
    // fractions of width.
    for (const char* status : {"Waiting for players", "Red wins the game", "3 2 1 go", "a b", "ill ill", "Wi Fi", "x y z", "Game over!"}) {
        SCOPED_TRACE(status);
        ITEM_SET_TEXT(game->world.status, status);
        paint(0);
        EXPECT_TRUE(lit(Region{0, 0, SIZE, 22}));
        // Where a second line would fall. With no viewer and no selection, nothing else of the HUD
        // is expected there.
        EXPECT_FALSE(lit(Region{0, 24, SIZE, 64})) << "width " << font_get_width(font, status);
    }
}

TEST_F(HudPaint, PauseHidingAndOverviewLeaveThingsOut) {
    ITEM_SET_TEXT(game->world.status, "HELLO");
    Item& user = game->world.items[me];
    user.owner_n = me;
    ITEM_SET_TEXT(user.user_rank, "3a");
    struct Case {
        const char* what;
        // A viewer of 1 paints as me, 0 as nobody. A map_mode of 1 is the overview and -1 the view
        // zoomed in from it.
        int paused, hide, map_mode, viewer;
        bool status, icon, badge, percent;
    } cases[] = {
        {"playing", 0, 0, 0, 1, true, false, true, true},
        {"paused", 1, 0, 0, 1, false, false, false, false},
        {"hidden", 0, 1, 0, 1, true, false, false, false},
        {"overview", 0, 0, 1, 1, false, false, true, false},
        {"zoomed in from the overview", 0, 0, -1, 0, true, true, false, true},
        {"paused, zoomed in", 1, 0, -1, 0, false, false, false, false},
        {"spectator", 0, 0, 0, 0, true, false, false, true},
    };
    // The icon's square contains the badge's region, so brightness alone cannot tell which of the
    // two was drawn.
    const Region status{100, 0, 156, 22}, icon{0, 0, 44, 44}, badge{0, 7, 44, 37}, percent{196, 200, 256, 256};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strcpy(game->view.stack[1], c.paused ? "states_pause" : "");
        game->settings.x_hide = c.hide;
        game->ui.map_mode = c.map_mode;
        game->ui.sel[A] = 1;
        paint(c.viewer ? me : 0);
        EXPECT_EQ(lit(status), c.status) << "status";
        // Hence each is checked only where the other is not expected. No case expects both, and
        // where neither is due both regions must be dark.
        if (!c.badge) {
            EXPECT_EQ(lit(icon), c.icon) << "zoom icon";
        }
        if (!c.icon) {
            EXPECT_EQ(lit(badge), c.badge) << "badge";
        }
        EXPECT_EQ(lit(percent), c.percent) << "percentage";
        EXPECT_TRUE(ring(60, 128, 1, 0)) << "the selection ring is always drawn";
    }
}

}  // namespace
