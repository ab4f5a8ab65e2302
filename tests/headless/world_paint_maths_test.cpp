// The arithmetic of the world drawing, without GL: the colour-blind palette, ship-count visibility and
// text, circle point counts, line bands, the star field's size, time step, re-initialisation and depth
// rule, the background name, sphere meshes and their levels, the quality choice, spins, fleet lights
// and the "you" colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colorblind.h"
#include "game.h"
#include "orvane_bkgr.h"
#include "orvane_draw_paint.h"
#include "orvane_paint.h"
#include "orvane_planet_paint.h"
#include "world_fixture.h"

// ---------------------------------------------------------------- colour-blind palette

class Colorblind : public testing::Test {
protected:
    // The assignments live outside any object, as the calls below pass no state, so one test's
    // colours would shift the next test's palette without a reset on both sides.
    void SetUp() override { colorblind_reset(); }
    void TearDown() override { colorblind_reset(); }
};

// The second loop runs backwards because a mapping that merely counted calls would pass the first
// loop; only a remembered colour-to-entry pairing passes both.
TEST_F(Colorblind, HandsOutThePaletteInTheOrderColoursAreFirstDrawn) {
    const int palette[12] = {0x0000FF, 0xFF0000, 0xFFFF00, 0x00FFFF, 0xFFFFFF, 0xFF8800,
                             0x99FF99, 0xFF9999, 0x00FF00, 0xBB00FF, 0xFF88FF, 0x9999FF};
    // Twelve distinct player colours, none of them a palette colour, drawn in this order.
    for (int i = 0; i < 12; i++) EXPECT_EQ(_colorblind_map(0x102030 + i, true), palette[i]) << i;
    // Asked again, in another order, each keeps its entry.
    for (int i = 11; i >= 0; i--) EXPECT_EQ(_colorblind_map(0x102030 + i, true), palette[i]) << i;
}

TEST_F(Colorblind, TheFirstColourDrawnBecomesBlueWhateverItIs) {
    EXPECT_EQ(_colorblind_map(0xFF0000, true), 0x0000FF);
    EXPECT_EQ(_colorblind_map(0x0000FF, true), 0xFF0000);  // blue itself is a new colour, the second
    EXPECT_EQ(_colorblind_map(0xFF0000, true), 0x0000FF);
}

// A kept grey must not use up a palette entry. Four greys are asked for first, yet 0xAAAAAA still
// receives the first entry, 0x0000FF, and 0x888889 the second.
TEST_F(Colorblind, DarkAndMiddleGreysStayAndLightGreyIsMapped) {
    EXPECT_EQ(_colorblind_map(0x888888, true), 0x888888);
    EXPECT_EQ(_colorblind_map(0x444444, true), 0x444444);
    EXPECT_EQ(_colorblind_map(0xA9A9A9, true), 0xA9A9A9);  // 169, the last grey kept
    EXPECT_EQ(_colorblind_map(0x000000, true), 0x000000);
    EXPECT_EQ(_colorblind_map(0xAAAAAA, true), 0x0000FF);  // 170: the first colour handed out
    EXPECT_EQ(_colorblind_map(0x888889, true), 0xFF0000);  // not a grey
}

TEST_F(Colorblind, TheThirteenthColourSwitchesMappingOffForTheRestOfTheWorld) {
    // The inputs run from 0x110101 to 0x1C0C0C. The extra 0x100000 keeps red above green and blue,
    // so none is a grey that would be passed through without filling an entry.
    for (int i = 0; i < 12; i++) _colorblind_map(0x010101 * (i + 1) + 0x100000, true);
    EXPECT_EQ(_colorblind_map(0x123456, true), 0x123456);
    // Even the first twelve now come back unchanged.
    EXPECT_EQ(_colorblind_map(0x110101, true), 0x110101);
    EXPECT_EQ(_colorblind_map(0x654321, true), 0x654321);
}

TEST_F(Colorblind, ResetStartsThePaletteAgain) {
    // Thirteen colours fill the twelve entries and also trip the switch-off, so the reset has to
    // clear both the pairings and the switched-off state for the next colour to become blue.
    for (int i = 0; i < 13; i++) _colorblind_map(0x200000 + i, true);
    colorblind_reset();
    EXPECT_EQ(_colorblind_map(0x00FF00, true), 0x0000FF);
    EXPECT_EQ(_colorblind_map(0x00FF01, true), 0xFF0000);
}

TEST_F(Colorblind, SettingOffLeavesColoursAndAssignsNothing) {
    EXPECT_EQ(_colorblind_map(0x00FF00, false), 0x00FF00);
    EXPECT_EQ(_colorblind_map(0x00FF00, true), 0x0000FF);  // the off call assigned nothing
}

TEST_F(Colorblind, ReadsTheSettingFromTheGamesOwnView) {
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    // The value -1 has to count as off although it is nonzero; a plain truth test would turn the
    // next result into 0x0000FF.
    game->ui.settings.ui_colorblind = -1;
    EXPECT_EQ(colorblind_map(0x00FF00), 0x00FF00);
    game->ui.settings.ui_colorblind = 1;
    EXPECT_EQ(colorblind_map(0x00FF00), 0x0000FF);
    // A new world hands the palette out afresh.
    sys_init(game->world);
    // Blue was held by 0x00FF00 until sys_init. Had the old pairing survived, this colour would
    // get the second entry, 0xFF0000.
    EXPECT_EQ(colorblind_map(0x123456), 0x0000FF);
}

// ---------------------------------------------------------------- ship counts

class ShipCounts : public WorldTest {
protected:
    // The base set-up comes first because each call here needs the world. "me" and "mate" share
    // red_team, while "enemy" has team 0 and so is no teammate. Item numbers are kept, and 0 stays
    // free to mean a viewer without a user.
    void SetUp() override {
        WorldTest::SetUp();
        neutral = user_init(*world, "neutral", 0x888888, 0).n;
        red_team = team_init(*world, "red", 0xFF0000).n;
        me = user_init(*world, "me", 0xFF0000, red_team).n;
        mate = user_init(*world, "mate", 0xFF4444, red_team).n;
        enemy = user_init(*world, "enemy", 0x0000FF, 0).n;
    }

    // The point (10, 10) lies inside the fixture's default view. A planet outside it would have
    // its label left untouched, and the tests of counts and text would then check nothing.
    Item& planet_of(int owner, float ships) {
        Item& p = item_init(*world);
        p.has_planet = 1;
        p.owner_n = owner;
        p.ships_value = ships;
        p.position_x = 10;
        p.position_y = 10;
        return p;
    }

    int neutral = 0, red_team = 0, me = 0, mate = 0, enemy = 0;
};

TEST_F(ShipCounts, VisibilityPerViewerAndMask) {
    struct Case {
        const char* what;
        int* viewer;  // null: viewer 0
        unsigned mask;
        int* owner;
        int reveal;
        int planet_mask;
        bool shown;
    } cases[] = {
        {"viewer 0 sees neutral counts", nullptr, 0, &neutral, 0, 0, true},
        {"viewer 0 does not see an owner's", nullptr, 0, &enemy, 0, 0, false},
        {"viewer 0 sees a revealed owner's", nullptr, 0, &enemy, 1, 0, true},
        {"mask 1 shows my own", &me, 1, &me, 0, 0, true},
        {"mask 1 hides a teammate's", &me, 1, &mate, 0, 0, false},
        {"mask 2 shows a teammate's", &me, 2, &mate, 0, 0, true},
        {"mask 2 hides my own", &me, 2, &me, 0, 0, false},
        {"mask 4 shows neutral", &me, 4, &neutral, 0, 0, true},
        {"mask 8 shows an enemy's", &me, 8, &enemy, 0, 0, true},
        {"planet mask bit 4 hides an enemy's", &me, 8, &enemy, 0, 4, false},
        {"mask 16 shows a revealed enemy's", &me, 16, &enemy, 1, 4, true},
        {"mask 23 hides an unrevealed enemy's", &me, 23, &enemy, 0, 0, false},
    };
    for (const Case& c : cases) {
        int viewer = c.viewer ? *c.viewer : 0;
        // Viewer 0 has no mask of its own to set, so its cases depend on the owner and the reveal
        // flag alone. Mask 23 is 16 + 4 + 2 + 1: it lacks the 8 that shows an enemy's count, and
        // its 16 needs a reveal.
        if (viewer) item_at(*world, viewer).ui_ships_show_mask = static_cast<uint8_t>(c.mask);
        item_at(*world, *c.owner).user_reveal = c.reveal;
        Item& p = planet_of(*c.owner, 12.5f);
        p.planet_mask = c.planet_mask;
        // The label starts as shown, so a hidden case passes only if the draw call actively clears
        // it.
        p.has_label = 1;
        draw_ships_label(*world, viewer, p);
        EXPECT_EQ(p.has_label, c.shown ? 1 : 0) << c.what;
        // Owners recur from case to case, so a reveal left set would make a later enemy count
        // visible.
        item_at(*world, *c.owner).user_reveal = 0;
    }
}

TEST_F(ShipCounts, ShownLabelIsTheTruncatedCountInThePlayFont) {
    Item& p = planet_of(neutral, 12.9f);
    // Colour and alpha start at values the label does not use, which proves that the draw
    // overwrites both with opaque white.
    p.render_color = 0x123456;
    p.render_alpha = 7;
    draw_ships_label(*world, 0, p);
    EXPECT_EQ(p.has_label, 1);
    EXPECT_STREQ(p.label_text, "12");
    EXPECT_STREQ(p.label_font, "font-play");
    EXPECT_EQ(p.label_size, 24);
    EXPECT_EQ(p.render_color, 0xFFFFFFu);
    EXPECT_EQ(p.render_alpha, 255);
}

// Converting a float outside the range of int is undefined in C++, so the count must be bounded
// before the cast. NaN fails ordinary comparisons and needs an outcome too, here 0. 2147483520 is
// the largest float below 2^31, so it must pass unchanged, while 1e30 and infinity stop at
// 2147483647.
TEST_F(ShipCounts, FractionsAndNegativesShowZeroAndHugeCountsStayInRange) {
    struct {
        float ships;
        const char* text;
    } cases[] = {{0.7f, "0"}, {-5.0f, "0"}, {0.0f, "0"}, {NAN, "0"}, {1e30f, "2147483647"},
                 {INFINITY, "2147483647"}, {2147483520.0f, "2147483520"}};
    for (auto& c : cases) {
        Item& p = planet_of(neutral, c.ships);
        draw_ships_label(*world, 0, p);
        EXPECT_STREQ(p.label_text, c.text) << c.ships;
    }
}

TEST_F(ShipCounts, PlanetOutsideTheViewKeepsItsLabel) {
    // The view spans 100 to 150 on both axes, so the planet at (10, 10) is outside. The old text
    // is the evidence that the draw returned before writing.
    world->view_x = 100;
    world->view_y = 100;
    world->view_w = 50;
    world->view_h = 50;
    Item& p = planet_of(neutral, 30);
    ITEM_SET_TEXT(p.label_text, "old");
    p.has_label = 1;
    draw_ships_label(*world, 0, p);
    EXPECT_STREQ(p.label_text, "old");
    // The right and bottom edges are outside too.
    p.position_x = 150;
    // With y at 120, well inside, x = 150 alone decides this case.
    p.position_y = 120;
    draw_ships_label(*world, 0, p);
    EXPECT_STREQ(p.label_text, "old");
    // The left and top edges belong to the view: at (100, 100) the label is rewritten from the 30
    // ships.
    p.position_x = 100;
    p.position_y = 100;
    draw_ships_label(*world, 0, p);
    EXPECT_STREQ(p.label_text, "30");
}

// ---------------------------------------------------------------- primitives

TEST(DrawPrimitives, CirclePointCountsAndStep) {
    // The segment count is held between 33 and 128, and the step is a full turn divided by points
    // - 1, so the last point falls on the first and closes the circle. For 64 segments that is 64
    // points with 63 steps between them.
    struct {
        int segments, points;
        double step;
    } cases[] = {{0, 33, 2 * M_PI / 32}, {20, 33, 2 * M_PI / 32}, {-7, 33, 2 * M_PI / 32}, {33, 33, 2 * M_PI / 32},
                 {64, 64, 2 * M_PI / 63}, {128, 128, 2 * M_PI / 127}, {500, 128, 2 * M_PI / 127}};
    for (auto& c : cases) {
        float step = 0;
        EXPECT_EQ(draw_circle_points(c.segments, &step), c.points) << c.segments;
        EXPECT_NEAR(step, c.step, 1e-6) << c.segments;
    }
}

// Equal end points have no direction to build a width from, so the function reports false and the
// corners are not read. A width of 4 puts the corners 2 units to either side of the line.
TEST(DrawPrimitives, LineBandCornersAndEqualEndPoints) {
    float c[8];
    EXPECT_FALSE(draw_line_band(3, 4, 3, 4, 20, c));
    ASSERT_TRUE(draw_line_band(0, 0, 10, 0, 4, c));
    // u = (1, 0), o = (0, 2): a = p1 + o, b = p1 - o, c = p2 + o, d = p2 - o.
    const float want[8] = {0, 2, 0, -2, 10, 2, 10, -2};
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
}

// Zero is the special value here; 1 and even a negative number select the additive factor GL_ONE.
TEST(DrawPrimitives, BlendOfRenderBlend) {
    EXPECT_EQ(draw_blend_of(0), 0x0303);  // GL_ONE_MINUS_SRC_ALPHA
    EXPECT_EQ(draw_blend_of(1), 1);       // GL_ONE
    EXPECT_EQ(draw_blend_of(-3), 1);
}

TEST(DrawPrimitives, FieldsAreReadWithinTheirWidth) {
    // Reading such a field as a plain C string would run past its eight bytes, so the read must
    // stop at the field's size. After the strcpy the terminator ends it sooner, and the 'x' bytes
    // left behind it must not appear.
    char field[8];
    memset(field, 'x', sizeof field);  // no terminator at all
    EXPECT_EQ(DRAW_FIELD(field), std::string(8, 'x'));
    strcpy(field, "ab");
    EXPECT_EQ(DRAW_FIELD(field), "ab");
}

// ---------------------------------------------------------------- background and stars

class Stars : public WorldTest {
protected:
    // The star field and its last tick are kept outside the world, so a new world from the base
    // fixture does not clear them.
    void SetUp() override {
        WorldTest::SetUp();
        _bkgr_stars_reset();
    }
    void TearDown() override { _bkgr_stars_reset(); }
};

TEST_F(Stars, CountAndRadiusPerScreenSize) {
    // The counts fit one star per 3600 square pixels, truncated and capped at 256: 800 x 600 gives
    // 133, 1920 x 1080 would give 576 and is capped, and 59 x 60 gives 0. R fits the longer side
    // divided by the square root of 2, truncated: 800 gives 565.
    struct {
        int sw, sh, count, R;
    } cases[] = {{800, 600, 133, 565}, {1920, 1080, 256, 1357}, {640, 640, 113, 452}, {59, 60, 0, 42}, {0, 0, 0, 0}};
    for (auto& c : cases) {
        int count = -1, R = -1;
        _bkgr_star_field(c.sw, c.sh, &count, &R);
        EXPECT_EQ(count, c.count) << c.sw << "x" << c.sh;
        EXPECT_EQ(R, c.R) << c.sw << "x" << c.sh;
    }
}

// Ticks are milliseconds and each call remembers its own, so the order of these calls matters:
// 5250 - 5000 gives 0.25 s, 9000 - 5250 is cut to 1 s, and 8000 - 9000 is raised to 0.
TEST_F(Stars, TimeStepIsClampedToOneSecond) {
    EXPECT_FLOAT_EQ(_bkgr_star_dt(5000), 1.0f);  // the first frame after start
    EXPECT_FLOAT_EQ(_bkgr_star_dt(5250), 0.25f);
    EXPECT_FLOAT_EQ(_bkgr_star_dt(9000), 1.0f);  // after a long pause
    EXPECT_FLOAT_EQ(_bkgr_star_dt(8000), 0.0f);  // the timer went back
}

TEST_F(Stars, DriftMovesThreeUnitsASecondAndWraps) {
    world->bkgr_stars = 1;
    int R = 0;
    // The step at tick 0 creates the field without moving it, so the copy taken next holds the
    // starting positions. A copy is needed because _bkgr_stars() points at the live array.
    int count = _bkgr_stars_step(*world, 800, 600, 0, &R);
    ASSERT_EQ(count, 133);
    std::vector<BkgrStar> before(_bkgr_stars(), _bkgr_stars() + count);
    // Star 0 sits one unit from the left edge so that half a second of drift, 1.5 units, carries
    // it over. With R = 565 it goes from -564 to -565.5 and comes back at 564.5.
    _bkgr_stars()[0].x = -R + 1.0f;
    before[0].x = -R + 1.0f;
    _bkgr_stars_step(*world, 800, 600, 500, &R);
    EXPECT_FLOAT_EQ(_bkgr_stars()[0].x, -R + 1.0f - 1.5f + 2 * R);
    for (int i = 1; i < count; i++) EXPECT_FLOAT_EQ(_bkgr_stars()[i].x, before[i].x - 1.5f) << i;
}

TEST_F(Stars, ModeOrScreenChangeStartsAFreshField) {
    world->bkgr_stars = 1;
    // The tick stays at 0 throughout this test, so no star moves by itself and a changed position
    // can only come from a new field.
    _bkgr_stars_step(*world, 800, 600, 0, nullptr);
    BkgrStar first = _bkgr_stars()[0];
    world->bkgr_stars = 3;
    world->time = 1.0f;
    _bkgr_stars_step(*world, 800, 600, 0, nullptr);
    // Eight bytes cover x and y. Brightness is left out because twinkling changes it even in an
    // unchanged field.
    EXPECT_NE(std::memcmp(&first, &_bkgr_stars()[0], 8), 0) << "new positions";
    // Twinkle: star 0 has speed class 0, so (sin(2 * 0.5 * time + 0) + 1) / 2.
    EXPECT_NEAR(_bkgr_stars()[0].brightness, (std::sin(1.0) + 1) * 0.5, 1e-6);
    BkgrStar twinkling = _bkgr_stars()[5];
    _bkgr_stars_step(*world, 800, 600, 0, nullptr);
    EXPECT_EQ(twinkling.x, _bkgr_stars()[5].x) << "same mode and size: no new field";
    world->bkgr_stars = 1;
    _bkgr_stars_step(*world, 800, 600, 0, nullptr);
    EXPECT_FLOAT_EQ(_bkgr_stars()[5].brightness, 1.0f) << "back to drift: brightness reset";
    BkgrStar drift = _bkgr_stars()[5];
    _bkgr_stars_step(*world, 1024, 768, 0, nullptr);
    EXPECT_NE(std::memcmp(&drift, &_bkgr_stars()[5], 12), 0) << "a new screen size starts again";
}

TEST_F(Stars, InitialisationUsesTheWorldsRandomSourceInOrder) {
    world->bkgr_stars = 1;
    // Seeding twice with one value lets the test replay the same draws. The tested sequence is x,
    // y, z, size for one star before the next, so an added or reordered draw would shift what
    // follows it.
    srand(777);
    int R = 0;
    int count = _bkgr_stars_step(*world, 800, 600, 0, &R);
    srand(777);
    for (int i = 0; i < count; i++) {
        const BkgrStar& s = _bkgr_stars()[i];
        // Separate statements fix the order of the draws, which C++ leaves open between function
        // arguments. For R = 565, x and y run from -565 to 564 and z from 0 to 1129.
        float x = static_cast<float>(orvane_rand() % (2 * R) - R);
        float y = static_cast<float>(orvane_rand() % (2 * R) - R);
        float z = static_cast<float>(orvane_rand() % (2 * R));
        float size = 1 + static_cast<float>(orvane_rand()) / 32767;
        EXPECT_EQ(s.y, y) << i;
        EXPECT_EQ(s.z, z) << i;
        EXPECT_FLOAT_EQ(s.size, size) << i;
        EXPECT_NEAR(s.x, x, 0.0) << i;  // the first frame moves nothing: dt is 0 at ticks 0
        EXPECT_GE(s.size, 1.0f);
        EXPECT_LE(s.size, 2.0f);
    }
}

TEST_F(Stars, FlyThroughWrapsAndRebirthsLeavers) {
    world->bkgr_stars = 2;
    int R = 0;
    _bkgr_stars_step(*world, 800, 600, 0, &R);
    // Mode and screen size must stay the same in the next step; a change would build a new field
    // over the stars placed by hand here.
    BkgrStar* s = _bkgr_stars();
    s[0] = BkgrStar{1, 1, 30, 1.5f, 1};     // reaches z <= 0 in one second: wraps to the back
    s[1] = BkgrStar{500, 0, 100, 1.5f, 1};  // projects outside the circle: reborn
    s[2] = BkgrStar{10, 10, 600, 1.5f, 1};  // stays
    // Star 0 wraps without drawing a random number, as its unchanged x shows, so the first draw
    // after this seed goes to star 1.
    srand(99);
    _bkgr_stars_step(*world, 800, 600, 1000, &R);
    // Stars approach at 60 units a second: 30 - 60 is -30, and adding 2R = 1130 puts the star at
    // 1100.
    EXPECT_FLOAT_EQ(s[0].z, 30 - 60 + 2.0f * R);
    EXPECT_FLOAT_EQ(s[0].x, 1);
    EXPECT_FLOAT_EQ(s[1].z, 2.0f * R);
    srand(99);
    float x = static_cast<float>(orvane_rand() % (2 * R) - R);
    EXPECT_FLOAT_EQ(s[1].x, x) << "reborn with the first random draws after the wrap";
    EXPECT_FLOAT_EQ(s[2].z, 540);
    EXPECT_FLOAT_EQ(s[2].brightness, 1);
}

TEST_F(Stars, StarsAtDepthZeroOrLessAreSkippedWhenDrawn) {
    BkgrStar* s = _bkgr_stars();
    s[0] = BkgrStar{10, 10, 0, 1, 1};
    s[1] = BkgrStar{10, 10, -5, 1, 1};
    s[2] = BkgrStar{20, 0, 100, 1, 1};  // R = 100, z = R: q = 2, A = 255, h = 1.5, at (20, 0)
    s[3] = BkgrStar{0, 0, 200, 2, 0.5f};  // q = 0: A = 0
    // The result is the number of quads, not of stars looked at. The two skipped stars leave no
    // gap: star 2 becomes the first quad and star 3 the second.
    EXPECT_EQ(_bkgr_stars_build(4, 100), 2);
    const float* v = _bkgr_star_vertices();
    const unsigned char* c = _bkgr_star_colours();
    EXPECT_FLOAT_EQ(v[0], 18.5f);
    EXPECT_FLOAT_EQ(v[1], -1.5f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    EXPECT_EQ(c[3], 255);
    // A quad takes six vertices of four colour bytes, so the second quad starts at byte 24 and its
    // first alpha is byte 27.
    EXPECT_EQ(c[6 * 4 + 3], 0) << "the second quad is star 3, at the far end";
    // Two quads make 12 vertices of three coordinates. A division by a depth of zero would show up
    // here as an infinity or NaN.
    for (int i = 0; i < 12 * 3; i++) EXPECT_TRUE(std::isfinite(v[i])) << i;
}

TEST_F(Stars, BackgroundName) {
    // The fixture's start time decides the number, so only the prefix is checked at this point.
    EXPECT_EQ(_bkgr_background_name(*world).substr(0, 10), "background");
    // Zero is a case of its own: the rule for other times, the remainder by 4 plus 1, would give
    // background01.
    world->start_time = 0;
    EXPECT_EQ(_bkgr_background_name(*world), "background05");
    world->start_time = 1001;  // 1001 mod 4 = 1
    EXPECT_EQ(_bkgr_background_name(*world), "background02");
    world->start_time = 1004;
    EXPECT_EQ(_bkgr_background_name(*world), "background01");
    // A name set in the world takes precedence over the start time, and its read is bounded by the
    // 16 bytes of the field.
    memset(world->bkgr_src, 'b', sizeof world->bkgr_src);  // a full field without its terminator
    EXPECT_EQ(_bkgr_background_name(*world), std::string(16, 'b'));
    ITEM_SET_TEXT(world->bkgr_src, "stars3");
    EXPECT_EQ(_bkgr_background_name(*world), "stars3");
}

// ---------------------------------------------------------------- planets

TEST(PlanetMeshes, TriangleCountsPerVariantAndLevel) {
    // The meshes must be built before planet_mesh is asked for one.
    planet_paint_init();
    for (int level = 0; level < 16; level++) {
        // Multiplying before the integer division keeps the steps between levels: level 7 gives 50
        // + 546 / 15 = 86, whereas 7 / 15 first would give 0. Detail runs from 50 to 128, and the
        // plain sphere uses half of it, so level 15 has n = 8 and 4 * 64 - 32 = 224 triangles.
        int detail = 50 + 78 * level / 15;
        int n = static_cast<int>(std::sqrt(detail / 2.0)), nd = static_cast<int>(std::sqrt(double(detail)));
        EXPECT_EQ(planet_mesh(0, 1, level).triangles, 4 * n * n - 4 * n) << level;
        EXPECT_EQ(planet_mesh(1, 1, level).triangles, 4 * nd * nd - 4 * nd) << level;
        EXPECT_EQ(planet_mesh(0, 0, level).triangles, 48) << level;  // n = 4 at quality below 2
        EXPECT_EQ(planet_mesh(1, 0, level).triangles, 80) << level;  // disco n = 5
    }
    EXPECT_EQ(planet_mesh(0, 1, 0).triangles, 80);    // n = 5
    EXPECT_EQ(planet_mesh(0, 1, 15).triangles, 224);  // n = 8
    EXPECT_EQ(planet_mesh(1, 1, 15).triangles, 440);  // n = 11
}

// Flat facets with corners exactly on a sphere cut inside it, so the plain mesh needs its corners
// at radius 1 or beyond.
TEST(PlanetMeshes, PlainFacetsEncloseTheUnitSphereAndDiscoNormalsAreUnit) {
    planet_paint_init();
    const PlanetMesh& plain = planet_mesh(0, 1, 15);
    // Vertices are stored three per triangle with no index list, with three floats for a position
    // and two for a texture coordinate.
    for (int i = 0; i < 3 * plain.triangles; i++) {
        const float* v = plain.vertices + 3 * i;
        EXPECT_GE(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f) << i;
        const float* t = plain.coords + 2 * i;
        EXPECT_TRUE(t[0] >= 0 && t[0] <= 1 && t[1] >= 0 && t[1] <= 1) << i;
    }
    const PlanetMesh& disco = planet_mesh(1, 1, 7);
    for (int i = 0; i < 3 * disco.triangles; i++) {
        const float* nrm = disco.normals + 3 * i;
        EXPECT_NEAR(std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]), 1.0, 1e-5) << i;
    }
}

TEST(PlanetMeshes, LevelGrowsWithTheAreaOnScreen) {
    // The argument is the sphere's area, 4 pi r squared, scaled by k. The result selects one of 16
    // meshes, so huge and infinite areas must stop at 15, and zero and NaN must land on 0.
    struct {
        float r, k;
        int level;
    } cases[] = {{10, 1, 2}, {64, 1, 15}, {1, 1, 0}, {10, 0.25f, 0}, {1000, 1, 15}, {10, INFINITY, 15}, {0, 1, 0}};
    for (auto& c : cases)
        EXPECT_EQ(planet_mesh_level(static_cast<float>(4 * M_PI) * c.r * c.r * c.k), c.level) << c.r << " " << c.k;
    EXPECT_EQ(planet_mesh_level(NAN), 0);
}

TEST(PlanetMeshes, QualityChoice) {
    // The finer mesh starts at quality 2 and the fleet lights at 3, so quality 2 has one without
    // the other.
    struct {
        int quality;
        bool hq, lights;
    } cases[] = {{3, true, true}, {7, true, true}, {2, true, false}, {1, false, false}, {0, false, false},
                 {-1, false, false}};
    for (auto& c : cases) {
        EXPECT_EQ(planet_quality_hq(c.quality), c.hq) << c.quality;
        EXPECT_EQ(planet_quality_fleet_lights(c.quality), c.lights) << c.quality;
    }
}

TEST(PlanetSpin, SeedsTurnTheirOwnWayAndEqualSeedsInStep) {
    // Comparing two times for one seed cancels the starting angle. Ten seconds count as 600 ticks,
    // so seed 5 turns 1.05 * 600 / 3 = 210 degrees and seed 4 turns 208 the other way.
    float a0[3], a1[3], axes[3][3];
    // Seed 4 (even) turns about z backwards, seed 5 (odd) forwards.
    ASSERT_EQ(planet_spin(4, 0, 0x805, a0, axes), 3);
    planet_spin(4, 10, 0x805, a1, axes);
    EXPECT_LT(a1[2] - a0[2], 0);
    EXPECT_FLOAT_EQ(a1[2] - a0[2], -1.04f * 600 / 3);
    planet_spin(5, 0, 0x805, a0, axes);
    planet_spin(5, 10, 0x805, a1, axes);
    EXPECT_FLOAT_EQ(a1[2] - a0[2], 1.05f * 600 / 3);
    EXPECT_FLOAT_EQ(a0[0], 185);
    EXPECT_FLOAT_EQ(a0[1], 565);
    EXPECT_FLOAT_EQ(axes[0][1], 1);
    EXPECT_FLOAT_EQ(axes[1][0], 1);
    EXPECT_FLOAT_EQ(axes[2][2], 1);
    // The y axis mode: one turn of 36 S + t / 3 about y.
    ASSERT_EQ(planet_spin(5, 1, 0x20001, a0, axes), 1);
    // One second is t = 60, so the angle is 36 * 5 + 60 / 3 = 200.
    EXPECT_FLOAT_EQ(a0[0], 180 + 20);
    EXPECT_FLOAT_EQ(axes[0][1], 1);
}

// The last field numbers the records from 1, so a test can still tell which light is which after
// the array has been rearranged, even between equal keys.
static std::vector<PlanetFleetLight> _random_lights(int count, unsigned seed) {
    srand(seed);
    std::vector<PlanetFleetLight> lights(count);
    for (int i = 0; i < count; i++) {
        // Coarse positions and weights make equal keys common.
        lights[i] = PlanetFleetLight{0, 0, float(rand() % 20 * 10), float(rand() % 20 * 10), float(rand() % 4 + 1), i + 1};
    }
    return lights;
}

TEST(FleetLights, PartialSelectionPicksTheLightsOfAFullSort) {
    // The counts lie on both sides of the limit of four picks, with an empty list included.
    for (int count : {0, 1, 3, 4, 5, 50, 700}) {
        for (unsigned seed = 1; seed <= 5; seed++) {
            std::vector<PlanetFleetLight> picked = _random_lights(count, seed);
            // The centre (95, 95) lies midway between grid positions, so lights at 90 and 100 are
            // equally far away and ties are frequent. Weighing comes before the copy so that both
            // orderings work from the same keys.
            planet_fleet_light_weigh(picked.data(), count, 95, 95);
            std::vector<PlanetFleetLight> sorted = picked;
            // The reference: every record sorted by key, brightest first, equal keys in record order.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const PlanetFleetLight& a, const PlanetFleetLight& b) { return my_light_sort(&a, &b) < 0; });
            int n = planet_fleet_lights_pick(picked.data(), count);
            ASSERT_EQ(n, std::min(count, 4));
            for (int i = 0; i < n; i++) EXPECT_EQ(picked[i].n, sorted[i].n) << count << " " << seed << " " << i;
        }
    }
}

TEST(FleetLights, IntensityFallsWithSquaredDistanceAndGrowsWithUnits) {
    PlanetFleetLight l[3] = {{0, 0, 10, 0, 1, 1}, {0, 0, 20, 0, 1, 2}, {0, 0, 10, 0, 2, 3}};
    planet_fleet_light_weigh(l, 3, 0, 0);
    EXPECT_FLOAT_EQ(l[0].intensity, 10);
    EXPECT_FLOAT_EQ(l[1].intensity, 2.5f);
    EXPECT_FLOAT_EQ(l[2].intensity, 20);
    EXPECT_EQ(l[0].key, 10000);
}

TEST(FleetLights, AFleetOnThePlanetsCentreAndTheBrightestFleetStayFiniteAndFirst) {
    PlanetFleetLight l[6] = {{0, 0, 50, 0, 1, 1}, {0, 0, 7, 7, 3, 2},  {0, 0, 0, 0, 1e9f, 3},
                             {0, 0, 60, 0, 1, 4}, {0, 0, 70, 0, 1, 5}, {0, 0, 80, 0, 1, 6}};
    // Light 2 is on the centre, so its floored distance gives 3 * 1000 / 1. Light 3 has a squared
    // distance of 98 and an intensity near 1e10, whose key would be far beyond an int. Clamping
    // keeps it ahead of light 2 in the pick.
    planet_fleet_light_weigh(l, 6, 7, 7);
    EXPECT_TRUE(std::isfinite(l[1].intensity));
    EXPECT_FLOAT_EQ(l[1].intensity, 3000);  // squared distance floored at 1
    EXPECT_EQ(l[2].key, INT_MAX) << "clamped, not wrapped to the smallest key";
    ASSERT_EQ(planet_fleet_lights_pick(l, 6), 4);
    EXPECT_EQ(l[0].n, 3);
    EXPECT_EQ(l[1].n, 2);
}

// ---------------------------------------------------------------- "you" markers

TEST(YouMarkers, ColourOverTheSecondTimer) {
    // The colour holds for the first second, then falls steadily until the marker disappears at 3.
    // Blue is a third of green, truncated: 190 gives 63 and 11 gives 3. Alpha stays 255, so the
    // marker darkens instead of turning transparent.
    struct {
        float t;
        bool shown;
        int g, b;
    } cases[] = {{0, true, 254, 84},  {0.5f, true, 254, 84}, {1, true, 254, 84}, {1.5f, true, 190, 63},
                 {2, true, 126, 42},  {2.9f, true, 11, 3},   {3, false, 0, 0},   {10, false, 0, 0}};
    for (auto& c : cases) {
        unsigned char rgba[4] = {9, 9, 9, 9};
        EXPECT_EQ(you_color(c.t, rgba), c.shown) << c.t;
        // When the marker is not shown, the caller has no colour to use, so the test makes no
        // demand on the bytes.
        if (!c.shown) continue;
        EXPECT_EQ(rgba[0], 0) << c.t;
        EXPECT_EQ(rgba[1], c.g) << c.t;
        EXPECT_EQ(rgba[2], c.b) << c.t;
        EXPECT_EQ(rgba[3], 255) << c.t;
    }
}
