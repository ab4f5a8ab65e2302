// The creators of users, teams, planets, fleets and units, and the unit budget.
#include <cmath>
#include <cstring>

#include "orvane_fleet.h"
#include "orvane_planet.h"
#include "orvane_planet_style.h"
#include "orvane_unit.h"
#include "world_fixture.h"

namespace {

using Items = WorldTest;

TEST_F(Items, UserDefaults) {
    Item& user = user_init(*world, "alice", 0x3366ff, 0);
    EXPECT_EQ(user.in_use, 1);
    EXPECT_EQ(user.has_user, 1);
    EXPECT_EQ(user.reserved_flag, 1);
    EXPECT_EQ(user.has_title, 1);
    EXPECT_STREQ(user.title_value, "alice");
    EXPECT_EQ(user.render_color, 0x3366ffu);
    EXPECT_EQ(user.user_neutral, 0);
    // A team number of 0 makes the user its own team, so user_team_n holds its own item number and
    // not 0.
    EXPECT_EQ(user.user_team_n, user.n);
    EXPECT_EQ(user.ships_production_enabled, 1);
    EXPECT_EQ(user.ui_ships_show_mask, 23);
    EXPECT_EQ(user.ui_to_mask, 15);
    EXPECT_EQ(user.ui_fleet_redirect, 1);
    EXPECT_EQ(user.fleet_color, 0x3366ffu);
    EXPECT_EQ(user.planet_color, 0x3366ffu);
    EXPECT_FLOAT_EQ(user.fleet_v_factor, 1.0f);
    EXPECT_STREQ(user.fleet_image, "ship");
    EXPECT_FLOAT_EQ(user.ships_production_factor, 1.0f);
    EXPECT_FLOAT_EQ(user.ships_value_factor, 1.0f);
    EXPECT_EQ(user.parts_style, 0);
    EXPECT_EQ(user.is_synced, 1);
    // Default style: own colour on layer 0, own colour on the aura (no team).
    EXPECT_STREQ(user.planet_style.layer[0].image, "planet-tex0");
    EXPECT_EQ(user.planet_style.layer[0].color, 0x3366ffu);
    EXPECT_EQ(user.planet_style.aura.color, 0x3366ffu);
    EXPECT_EQ(user.planet_style.aura.on, 1);
}

TEST_F(Items, UserOfATeamAndTheNeutralUser) {
    Item& team = team_init(*world, "reds", 0xaa0000);
    EXPECT_EQ(team.has_title, 1);
    EXPECT_EQ(team.reserved_flag, 1);
    EXPECT_EQ(team.has_user, 0);
    EXPECT_STREQ(team.title_value, "reds");
    EXPECT_EQ(team.render_color, 0xaa0000u);
    EXPECT_STREQ(team.planet_style.layer[0].image, "planet-tex0");
    EXPECT_EQ(team.planet_style.aura.color, 0xaa0000u);

    // With a team, the two colours part ways: layer 0 keeps the user's own colour while the aura
    // takes the team's. Without a team both show the user's.
    Item& user = user_init(*world, "bob", 0xff8800, team.n);
    EXPECT_EQ(user.user_team_n, team.n);
    EXPECT_EQ(user.planet_style.layer[0].color, 0xff8800u);
    EXPECT_EQ(user.planet_style.aura.color, 0xaa0000u);

    // The exact name "neutral" sets the flag and selects the other texture on layer 0. team_init
    // reacts to the same name, as the neutral team below shows.
    Item& neutral = user_init(*world, "neutral", 0x888888, 0);
    EXPECT_EQ(neutral.user_neutral, 1);
    EXPECT_STREQ(neutral.planet_style.layer[0].image, "planet-tex1");
    EXPECT_EQ(neutral.planet_style.layer[0].mode, 0x1805u);

    Item& neutral_team = team_init(*world, "neutral", 0x777777);
    EXPECT_STREQ(neutral_team.planet_style.layer[0].image, "planet-tex1");
    // The match is case-sensitive: a capital N gives an ordinary user.
    EXPECT_EQ(user_init(*world, "Neutral", 1, 0).user_neutral, 0);
}

TEST_F(Items, LongNamesAreCut) {
    Item& user = user_init(*world, "a-name-that-is-far-too-long", 1, 0);
    // Fifteen characters survive, followed by the terminator that the string comparison relies on.
    EXPECT_STREQ(user.title_value, "a-name-that-is-");
}

TEST_F(Items, PlanetFields) {
    Item& owner = user_init(*world, "carol", 0x00ff00, 0);
    // The owner must be set up before planet_init, which reads these values at creation: the 10
    // ships become 10 * 2 = 20, and the production switch and mask are taken over as they stand.
    owner.ships_value_factor = 2.0f;
    owner.ships_production_enabled = 0;
    owner.planet_mask = 3;
    Item& planet = planet_init(*world, owner.n, 100, 200, 50, 10);
    EXPECT_EQ(planet.has_planet, 1);
    EXPECT_EQ(planet.reserved_flag, 1);
    EXPECT_EQ(planet.has_ships, 1);
    EXPECT_EQ(planet.has_owner, 1);
    EXPECT_EQ(planet.has_position, 1);
    EXPECT_EQ(planet.has_title, 1);
    EXPECT_EQ(planet.has_collide, 1);
    EXPECT_EQ(planet.is_pickable, 1);
    EXPECT_EQ(planet.owner_n, owner.n);
    EXPECT_FLOAT_EQ(planet.position_x, 100);
    EXPECT_FLOAT_EQ(planet.position_y, 200);
    EXPECT_FLOAT_EQ(planet.ships_production, 50);
    EXPECT_FLOAT_EQ(planet.ships_value, 20);
    EXPECT_EQ(planet.ships_production_enabled, 0);
    EXPECT_EQ(planet.planet_mask, 3);
    // Seed (50, 20, 100, 200), the ships counted after the factor.
    EXPECT_STREQ(planet.title_value, "dobek");
    EXPECT_GE(planet.style_seed, 0);
    EXPECT_LE(planet.style_seed, 9998);
    // The comparison is by bytes, padding included, so the planet's style has to be a whole copy
    // of the owner's, not one rebuilt field by field.
    EXPECT_EQ(memcmp(&planet.planet_style, &owner.planet_style, sizeof(PlanetStyle)), 0);
    EXPECT_EQ(planet.collide_category, 1u);
    EXPECT_EQ(planet.collide_mask, 0u);
    EXPECT_EQ(planet.collide_group, 0u);
    // Production above 15 adds 12 to the radius for each 85: (50 - 15) * 12 / 85 is about 4.94, so
    // r is about 16.94. All three radii must agree, and the area, which collisions use as the
    // weight, follows from the same r.
    float r = 12 + 35 * 12.0f / 85;
    EXPECT_FLOAT_EQ(planet.planet_r, r);
    EXPECT_FLOAT_EQ(planet.collide_r, r);
    EXPECT_FLOAT_EQ(planet.fleet_r, r);
    EXPECT_NEAR(planet.area, M_PI * r * r, 1e-3);
}

// The radius is flat at 12 up to a production of 15, then linear: 57.5 lies 42.5 above the bend,
// half of 85, which gives 12 + 6 = 18. The cases 14.9 and 15 sit at the bend, and 185 shows that
// 24 is not a ceiling.
TEST(PlanetRadius, ByProduction) {
    struct Case {
        float production, radius;
    } cases[] = {{0, 12}, {10, 12}, {14.9f, 12}, {15, 12}, {57.5f, 18}, {100, 24}, {185, 36}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(planet_radius(c.production), c.radius) << c.production;
}

TEST_F(Items, UnitFieldsAndPreRoll) {
    Item& owner = user_init(*world, "dave", 0x112233, 0);
    owner.fleet_color = 0x445566;
    owner.parts_style = 4;
    owner.fleet_crash = 70;
    owner.fleet_v_factor = 1.5f;
    ITEM_SET_TEXT(owner.fleet_image, "ship2");
    Item& target = planet_init(*world, owner.n, 100, 0, 10, 0);
    // The fleet number 9 is stored as given; no fleet item has to exist under it. The owner's
    // fleet settings are changed beforehand because the unit takes them at creation.
    Item& unit = unit_init(*world, 9, owner.n, 0, 0, target.n, 2.5f);
    ASSERT_EQ(unit.in_use, 1);
    EXPECT_EQ(unit.is_unit, 1);
    EXPECT_EQ(unit.has_owner, 1);
    EXPECT_EQ(unit.has_image, 1);
    EXPECT_EQ(unit.has_ships, 1);
    EXPECT_EQ(unit.has_position, 1);
    EXPECT_EQ(unit.has_collide, 1);
    EXPECT_EQ(unit.is_pickable, 1);
    EXPECT_EQ(unit.is_synced, 0);
    EXPECT_EQ(unit.reserved_flag, 0);
    EXPECT_EQ(unit.unit_fleet_n, 9);
    EXPECT_EQ(unit.unit_target_n, target.n);
    EXPECT_FLOAT_EQ(unit.ships_value, 2.5f);
    EXPECT_STREQ(unit.image_src, "ship2");
    EXPECT_EQ(unit.render_color, 0x445566u);
    EXPECT_EQ(unit.parts_style, 4);
    EXPECT_EQ(unit.fleet_crash, 70);
    // The base speed of 40 times the owner's fleet_v_factor of 1.5.
    EXPECT_FLOAT_EQ(unit.unit_speed, 60);
    EXPECT_FLOAT_EQ(unit.image_w, 1);
    EXPECT_FLOAT_EQ(unit.image_cx, 0.5f);
    EXPECT_FLOAT_EQ(unit.image_scale, 14.4f);
    EXPECT_EQ(unit.render_alpha, 255);
    EXPECT_EQ(unit.render_blend, 1);
    EXPECT_FLOAT_EQ(unit.collide_r, 6);
    EXPECT_FLOAT_EQ(unit.fleet_r, 6);
    EXPECT_FLOAT_EQ(unit.area, 1);
    // Mask 1 meets category 1, which planets carry, so a planet pushes the unit out. The planet's
    // own mask and group are 0, so it stays where it is.
    EXPECT_EQ(unit.collide_mask, 1u);
    // Owner and target are packed above the low eight bits: owner 1 and target 2 give 0x100200.
    // Since category and group are equal, units of one owner heading for one target push each
    // other apart, while units of another route do not match. The free low bits keep a route from
    // being mistaken for a planet's category.
    uint32_t bits = ((static_cast<uint32_t>(owner.n) << 12) | static_cast<uint32_t>(target.n)) << 8;
    EXPECT_EQ(unit.collide_category, bits);
    EXPECT_EQ(unit.collide_group, bits);
    EXPECT_NEAR(unit.turn_rate, M_PI / 32, 1e-7);
    // Six moves of 0.025 s at 60 per second straight at the target, then one image turn.
    EXPECT_NEAR(unit.position_x, 9.0, 1e-4);
    EXPECT_NEAR(unit.position_y, 0.0, 1e-5);
    // The steering point lags one move behind the position: five moves of 1.5 make 7.5, where the
    // position has already reached 9.
    EXPECT_NEAR(unit.steer_x, 7.5, 1e-4);
    EXPECT_NEAR(unit.move_dir, 0.0, 1e-6);
    EXPECT_NEAR(unit.spin, 0.0, 1e-6);
    EXPECT_EQ(unit.spin_count, 1);
    // The image angle is the heading plus a quarter turn, so heading 0 gives pi / 2.
    EXPECT_NEAR(unit.image_a, M_PI / 2, 1e-6);
    // The moves made during creation do not count as ticks.
    EXPECT_EQ(unit.tick, 0);
}

TEST_F(Items, UnitHeadingUpPointsItsImageLeft) {
    Item& owner = user_init(*world, "erin", 1, 0);
    Item& target = planet_init(*world, owner.n, 50, -100, 10, 0);
    Item& unit = unit_init(*world, 0, owner.n, 50, 0, target.n, 1);
    // The target lies at smaller y, so the heading is -pi / 2 and the added quarter turn brings
    // the image angle to 0. At the default factor of 1, six moves cover 6 * 0.025 * 40 = 6.
    EXPECT_NEAR(unit.move_dir, -M_PI / 2, 1e-6);
    EXPECT_NEAR(unit.position_y, -6.0, 1e-4);
    EXPECT_NEAR(unit.image_a, 0.0, 1e-6);
}

// A source and a target planet with no ships in the world, so only the square-root bound counts.
struct Route {
    int owner, from, to;
};

// Returns item numbers for use with world.items. Both planets have production 10, hence radius 12,
// and lie level with each other 200 apart; the start point expected of a fleet depends on that.
Route empty_route(Orvane& world) {
    Route route;
    route.owner = user_init(world, "frank", 0x0000ff, 0).n;
    route.from = planet_init(world, route.owner, 100, 100, 10, 0).n;
    route.to = planet_init(world, route.owner, 300, 100, 10, 0).n;
    return route;
}

TEST_F(Items, FleetRefusesSameTargetAndTooFewShips) {
    Route route = empty_route(*world);
    int live = world->live_count;
    // NAN fails every ordered comparison, so a plain test for ships < 1 would let it through; it
    // has to be refused like the small and negative counts. The unchanged live_count shows that a
    // refusal keeps no slot.
    for (float ships : {0.5f, 0.0f, -3.0f, NAN}) {
        Item& fleet = fleet_init(*world, route.owner, ships, route.from, route.to);
        EXPECT_EQ(fleet.in_use, 0) << ships;
        EXPECT_EQ(world->live_count, live);
    }
    // Ten ships are enough, so the refusal can come only from source and target being the same.
    Item& fleet = fleet_init(*world, route.owner, 10, route.from, route.from);
    EXPECT_EQ(fleet.in_use, 0);
    EXPECT_EQ(world->live_count, live);
}

TEST_F(Items, FleetOfAHundredShipsGetsFortyOneUnits) {
    Route route = empty_route(*world);
    Item& fleet = fleet_init(*world, route.owner, 100, route.from, route.to);
    ASSERT_EQ(fleet.in_use, 1);
    EXPECT_EQ(fleet.has_fleet, 1);
    EXPECT_EQ(fleet.has_owner, 1);
    EXPECT_EQ(fleet.reserved_flag, 1);
    EXPECT_EQ(fleet.sync_full, 1);
    EXPECT_EQ(fleet.is_synced, 1);
    EXPECT_EQ(fleet.owner_n, route.owner);
    EXPECT_EQ(fleet.fleet_target, route.to);
    EXPECT_EQ(fleet.render_color, 0x0000ffu);
    EXPECT_FLOAT_EQ(fleet.fleet_r, 1);
    EXPECT_FLOAT_EQ(fleet.unit_speed, 40);
    // Start point: the source's rim facing the target (radius 12 to the right).
    EXPECT_NEAR(fleet.position_x, 112, 1e-4);
    EXPECT_NEAR(fleet.position_y, 100, 1e-4);
    EXPECT_EQ(fleet.fleet_units, 41);
    EXPECT_NEAR(fleet.fleet_ships, 100, 1e-3);
    int units = 0;
    // The disc's radius grows with the root of the unit count, about 38.4 for 41 units, so the
    // area per unit stays the same for fleets of any size.
    double spread = 6 * std::sqrt(41.0);
    // Slot 0 is the dummy, so the scan starts at 1; high_water is the exclusive end. Counting the
    // units here checks fleet_units independently.
    for (int n = 1; n < world->high_water; n++) {
        const Item& unit = world->items[n];
        if (!unit.in_use || !unit.is_unit) continue;
        units++;
        EXPECT_EQ(unit.unit_fleet_n, fleet.n);
        EXPECT_EQ(unit.unit_target_n, route.to);
        EXPECT_FLOAT_EQ(unit.ships_value, 100.0f / 41);
        // Spread within the disc, then moved 6 units by the pre-roll.
        double dx = unit.position_x - 112, dy = unit.position_y - 100;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), spread + 6 + 1e-3);
        // At speed 40 a move is 1 unit long, and the steering point is one move behind, hence 5
        // here against 6 for the position.
        double sx = unit.steer_x - 112, sy = unit.steer_y - 100;
        EXPECT_LE(std::sqrt(sx * sx + sy * sy), spread + 5 + 1e-3);
    }
    EXPECT_EQ(units, 41);
}

TEST_F(Items, UnitCountBounds) {
    Route route = empty_route(*world);
    struct Case {
        float ships;
        int units;
    } cases[] = {{1, 1}, {1.9f, 1}, {3, 3}, {7.9f, 7}, {9, 9}, {16, 16}, {17, 17}, {18, 17}, {100, 41}, {10000, 412}};
    // The expected counts fit the smaller of ships and sqrt(17 * ships), cut to a whole number: 17
    // gives 17, 18 gives 17.49 and so 17, 100 gives 41.2 and so 41.
    for (const Case& c : cases) EXPECT_EQ(_fleet_init_units(*world, c.ships), c.units) << c.ships;
    Item& fleet = fleet_init(*world, route.owner, 3, route.from, route.to);
    EXPECT_EQ(fleet.fleet_units, 3);
    EXPECT_FLOAT_EQ(fleet.fleet_ships, 3);
}

TEST_F(Items, UnitBudgetByShareOfTheWorldsShips) {
    Route route = empty_route(*world);
    world->items[route.from].ships_value = 600;
    world->items[route.to].ships_value = 400;
    // The total must stay 600 + 400 = 1000. If the -500 were added in, the share worked out below
    // would be 100 * 100 / 500 = 20 instead of 10.
    Item& stray = planet_init(*world, route.owner, -50, -50, 10, -500);  // negative counts as 0
    EXPECT_LT(stray.ships_value, 0);
    // Four slots are live: the owner and three planets.
    EXPECT_EQ(_fleet_items_available(*world), (4080 - 4) / 2);
    // Fill the table so that 3880 slots are live: the budget is (4080 - 3880) / 2 = 100.
    while (world->live_count < 3880) item_init(*world);
    EXPECT_EQ(_fleet_items_available(*world), 100);
    EXPECT_EQ(_fleet_init_units(*world, 100), 10);  // 100 * 100 / 1000
    EXPECT_EQ(_fleet_init_units(*world, 9), 1);     // 0.9 truncates, but at least 1
    while (world->live_count < 4080) item_init(*world);
    EXPECT_EQ(_fleet_items_available(*world), 0);
    // Even with no budget left a fleet is granted one unit.
    EXPECT_EQ(_fleet_init_units(*world, 100), 1);
    while (world->live_count < 4090) item_init(*world);
    // Past 4080 the difference turns negative, (4080 - 4090) / 2 = -5, and must be held at 0.
    EXPECT_EQ(_fleet_items_available(*world), 0);
}

TEST_F(Items, ClipRectangleLimitsTheShipsCounted) {
    Route route = empty_route(*world);  // planets at (100, 100) and (300, 100)
    world->items[route.from].ships_value = 500;
    world->items[route.to].ships_value = 500;
    while (world->live_count < 3880) item_init(*world);
    EXPECT_EQ(_fleet_init_units(*world, 100), 10);
    world->clip_x = 0;
    world->clip_y = 0;
    world->clip_w = 300;  // x < 300: the target at x = 300 lies outside
    world->clip_h = 200;
    // Only the source's 500 ships are counted now, so the share doubles: 100 * 100 / 500 = 20,
    // still below the square-root bound of 41.
    EXPECT_EQ(_fleet_init_units(*world, 100), 20);
    // A width of 0 switches the clipping off although clip_h is still 200.
    world->clip_w = 0;  // not set again
    EXPECT_EQ(_fleet_init_units(*world, 100), 10);
}

TEST_F(Items, FleetStopsWhenTheTableFills) {
    Route route = empty_route(*world);
    while (world->live_count < ORVANE_ITEMS - 1 - 5) item_init(*world);
    // The fleet takes one slot, so 4 of its units fit.
    Item& fleet = fleet_init(*world, route.owner, 100, route.from, route.to);
    ASSERT_EQ(fleet.in_use, 1);
    EXPECT_EQ(fleet.fleet_units, 4);
    // The ships per unit are fixed by the planned count, about 2.44 each, and are not shared out
    // again when fewer units fit, so the fleet ends with about 9.76 ships.
    EXPECT_NEAR(fleet.fleet_ships, 4 * 100.0f / 41, 1e-4);  // the square-root bound gave 41 units
    // One less than the table size is full, because the dummy's slot is not counted as live.
    EXPECT_EQ(world->live_count, ORVANE_ITEMS - 1);
    // With the table full the fleet is the dummy.
    EXPECT_EQ(fleet_init(*world, route.owner, 100, route.from, route.to).in_use, 0);
}

TEST_F(Items, FleetWithoutRoomForAnyUnitIsFreed) {
    Route route = empty_route(*world);
    while (world->live_count < ORVANE_ITEMS - 2) item_init(*world);
    int live = world->live_count;
    Item& fleet = fleet_init(*world, route.owner, 100, route.from, route.to);
    // The fleet takes the last free slot, finds none for a unit and gives its own back, so
    // live_count ends where it began.
    EXPECT_EQ(fleet.in_use, 0);
    EXPECT_EQ(world->live_count, live);
}

TEST_F(Items, FullTableCreatorsWriteOnlyTheDummy) {
    Route route = empty_route(*world);
    while (world->live_count < ORVANE_ITEMS - 1) item_init(*world);
    Orvane* copy = new Orvane;
    // The copy must be taken after the table is filled. The later comparison covers the whole
    // struct, counters included, so a creator that fails may not leave a single byte of the world
    // changed.
    memcpy(copy, world.get(), sizeof(Orvane));
    EXPECT_EQ(user_init(*world, "late", 1, 0).n, 0);
    EXPECT_EQ(team_init(*world, "late", 1).n, 0);
    EXPECT_EQ(planet_init(*world, route.owner, 1, 2, 3, 4).n, 0);
    EXPECT_EQ(unit_init(*world, 0, route.owner, 1, 2, route.to, 3).n, 0);
    EXPECT_EQ(memcmp(copy, world.get(), sizeof(Orvane)), 0);
    delete copy;
}

}  // namespace
