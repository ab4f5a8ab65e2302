// The planet layout screen: the seed per visit and its log line, the four users and the 21 planets
// with their productions, the marked neutral planets, a layout given again by its seed and size, a
// screen too small for the margins, Space and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "orvane_planet_style.h"
#include "test.h"
#include "test_magnetset.h"

namespace {

// Exercises the planet layout in two ways: through the screen's own init, loop and event, and by
// calling test_magnetset_build with a chosen seed and size. Either way the result lands in
// game->world, and the tests read it back as slot numbers or as records that can be compared. The
// screen's init raises its seed by one before it builds, so what a test sees depends on how many
// visits came before. The splash state only counts its inits, which shows when the screen has been
// left.
class Splash : public State {
public:
    using State::State;
    void init() override { inits++; }
    int inits = 0;
};

// One planet reduced to what the layout decides. The floats are compared exactly, because the same
// seed and size must repeat the same arithmetic, and a tolerance could hide a small drift.
struct Placed {
    int owner;
    float production, x, y, ships;
    bool operator==(const Placed& o) const {
        return owner == o.owner && production == o.production && x == o.x && y == o.y && ships == o.ships;
    }
};

class LayoutScreen : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        test_init(*game);
        splash = new Splash(*game);
        // Registered under the name that leaving the screen leads to, so that Escape shows up in
        // splash->inits.
        game->view.register_state("menus_splash", splash);
        // The cast is unchecked, so the name must belong to a TestMagnetSet. A name that is not
        // found stays null through the cast and is caught by the assertion.
        screen = static_cast<TestMagnetSet*>(game->view.find_state("test_magnetset"));
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        // Must come before the reset, since it goes through game->view.
        game->view.unregister_states();
        game.reset();
    }
    // Runs one visit and returns what it printed. Each capture has to be ended before the next one
    // starts, so both calls stay together here.
    std::string init_logged() {
        testing::internal::CaptureStdout();
        screen->init();
        return testing::internal::GetCapturedStdout();
    }
    // Collects the slots of live planets in rising order, starting at 1. The fixed order lets
    // layout() results be compared entry by entry.
    std::vector<int> planets() {
        std::vector<int> out;
        Orvane& w = game->world;
        for (int n = 1; n < w.high_water; n++)
            if (w.items[n].in_use == 1 && w.items[n].has_planet) out.push_back(n);
        return out;
    }
    std::vector<Placed> layout() {
        std::vector<Placed> out;
        for (int n : planets()) {
            const Item& p = game->world.items[n];
            out.push_back({p.owner_n, p.ships_production, p.position_x, p.position_y, p.ships_value});
        }
        return out;
    }
    std::unique_ptr<Game> game;
    TestMagnetSet* screen = nullptr;
    Splash* splash = nullptr;
};

TEST_F(LayoutScreen, EachVisitLogsTheNextSeed) {
    for (int visit = 1; visit <= 3; visit++) {
        std::string out = init_logged();
        // The line break is part of the text searched for, so "seed: 1" cannot match the start of
        // "seed: 10".
        std::string line = "seed: " + std::to_string(visit) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(screen->seed, visit);
        EXPECT_EQ(screen->running, 1);
    }
}

TEST_F(LayoutScreen, FourUsersAndTwentyOnePlanetsSplitByOwner) {
    screen->init();
    Orvane& w = game->world;
    struct User {
        const char* name;
        uint32_t color;
    } users[] = {{"neutral", 0x555555}, {"player", 0x00ff00}, {"enemy", 0xff0000}, {"enemy", 0x5555ff}};
    // The users take slots 1 to 4 in the order of the table, and these slot numbers are the owner
    // numbers used below: 1 is neutral and 2 is the player.
    for (int k = 0; k < 4; k++) {
        const Item& u = w.items[1 + k];
        ASSERT_EQ(u.in_use, 1);
        EXPECT_EQ(u.has_user, 1) << k;
        EXPECT_STREQ(u.title_value, users[k].name);
        EXPECT_EQ(u.render_color, users[k].color);
        EXPECT_EQ(u.user_neutral, k == 0 ? 1 : 0) << k;
        EXPECT_EQ(u.ships_production_enabled, k == 0 ? 0 : 1) << "only the neutral user's production is off";
        EXPECT_EQ(u.has_player, k == 1 ? 1 : 0) << k;
    }

    // Productions grouped by owner slot. The neutral user has six and the others five each, 6 + 3
    // * 5 = 21, and the values 105, 155 and 205 are the marked neutral planets.
    std::map<int, std::vector<int>> productions;
    for (int n : planets()) {
        const Item& p = w.items[n];
        productions[p.owner_n].push_back(static_cast<int>(p.ships_production));
        EXPECT_EQ(p.ships_production_enabled, p.owner_n == 1 ? 0 : 1) << "planets follow their owner's switch";
        EXPECT_GE(p.ships_value, 0);
        EXPECT_LT(p.ships_value, 200);
        EXPECT_EQ(p.area, 1.0f);
    }
    EXPECT_EQ(planets().size(), 21u);
    const std::vector<int> plain = {100, 125, 150, 175, 200};
    const std::map<int, std::vector<int>> expected = {
        {1, {100, 105, 150, 155, 200, 205}}, {2, plain}, {3, plain}, {4, plain}};
    // Sorted because the test fixes which productions each owner gets, not the order in which the
    // planets were made.
    for (auto& entry : productions) std::sort(entry.second.begin(), entry.second.end());
    EXPECT_EQ(productions, expected);
    EXPECT_FLOAT_EQ(w.time, 100.0f);
    EXPECT_EQ(game->ui.initialised, 0) << "the view is fitted again on the next paint";
}

TEST_F(LayoutScreen, MarkedNeutralPlanetsBurstAndTakeThePlainNeutralStyle) {
    screen->init();
    Orvane& w = game->world;
    // Zeroed first because the memcmp below takes in the whole struct, including any bytes that
    // the fill does not write.
    PlanetStyle plain{};
    planet_style_fill(plain, 0x555555, 0x000000, "neutral", "planet-aura");
    int marked = 0;
    for (int n : planets()) {
        const Item& p = w.items[n];
        const int production = static_cast<int>(p.ships_production);
        const bool is_marked = p.owner_n == 1 && (production == 105 || production == 155 || production == 205);
        // Radius 12 + (production - 15) * 12 / 85; the collision radius is 25 larger when marked, else 15.
        const float r = 12.0f + (p.ships_production - 15.0f) * 12.0f / 85.0f;
        EXPECT_NEAR(p.planet_r, r, 1e-4);
        // Production 100 gives radius 24 and collision radius 39; the marked 105 gives about 24.71
        // and 49.71.
        EXPECT_NEAR(p.collide_r, r + (is_marked ? 25 : 15), 1e-3) << production;
        if (!is_marked) continue;
        marked++;
        EXPECT_EQ(memcmp(&p.planet_style, &plain, sizeof(plain)), 0) << production;
    }
    EXPECT_EQ(marked, 3);
    // Bursts of trunc(r * r / 35) sparks: radii 24.71, 31.76 and 38.82 give 17 + 28 + 43.
    EXPECT_EQ(w.parts_count, 88);
}

// The last case keeps the seed and changes only the width, which shows that positions depend on
// the size as well as on the random sequence.
TEST_F(LayoutScreen, SameSeedAndSizeGiveTheSameLayout) {
    struct Case {
        int seed_a, w_a, h_a, seed_b, w_b, h_b;
        bool same;
    } cases[] = {
        {7, 800, 600, 7, 800, 600, true},
        {7, 800, 600, 8, 800, 600, false},
        {7, 800, 600, 7, 1024, 600, false},
    };
    for (const Case& c : cases) {
        test_magnetset_build(*game, c.seed_a, c.w_a, c.h_a);
        std::vector<Placed> a = layout();
        // Builds over the first layout in the same world, which is why the first was copied out
        // beforehand.
        test_magnetset_build(*game, c.seed_b, c.w_b, c.h_b);
        std::vector<Placed> b = layout();
        ASSERT_EQ(a.size(), 21u);
        EXPECT_EQ(a == b, c.same) << c.seed_a << " " << c.w_a << " / " << c.seed_b << " " << c.w_b;
    }
    // Through the screen: the first visit's layout comes back when its seed is used again.
    screen->init();
    std::vector<Placed> first = layout();
    screen->init();
    EXPECT_FALSE(layout() == first);
    // init adds one before it builds, so 0 brings back seed 1, the seed of the first visit.
    screen->seed = 0;
    screen->init();
    EXPECT_TRUE(layout() == first);
}

TEST_F(LayoutScreen, ScreenSmallerThanTheMarginsStillLaysOut) {
    // Placement takes a random number modulo the room inside the margins; here there is none.
    for (int side : {200, 150, 1}) {
        // A side of 200 or less leaves no room between the margins, and a modulo by zero would be
        // undefined. Only the number of planets is checked, not where they end up.
        test_magnetset_build(*game, 3, side, side);
        EXPECT_EQ(planets().size(), 21u) << side;
    }
}

// The event is zeroed first, so fields other than type and key hold no leftover values.
Event key(int type, int code) {
    Event e{};
    e.type = type;
    e.key = code;
    return e;
}

// The first visit uses seed 1 and the press of Space moves on to 2. The release that follows must
// do nothing more, and Escape acts on its press, without waiting for a release.
TEST_F(LayoutScreen, SpaceRebuildsWithTheNextSeedAndEscapeLeaves) {
    screen->init();
    screen->loop(0);
    screen->event(key(6, TEST_KEY_SPACE));
    EXPECT_EQ(screen->seed, 2);
    screen->loop(0);
    screen->event(key(7, TEST_KEY_SPACE));
    EXPECT_EQ(splash->inits, 0) << "the release of Space does not click the quit icon";
    screen->event(key(6, TEST_KEY_ESCAPE));
    EXPECT_EQ(splash->inits, 1);
    EXPECT_STREQ(game->view.cur, "menus_splash");
}

TEST_F(LayoutScreen, TheWorldLivesOnAfterTheLayout) {
    screen->init();
    // The build sets the clock to 100 rather than 0, so the step is measured from the value read
    // here.
    float before = game->world.time;
    screen->loop(0.5f);
    EXPECT_FLOAT_EQ(game->world.time, before + 0.5f);
}

}  // namespace
