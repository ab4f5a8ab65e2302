// The simulation step: production, flight, arrival, reinforcement, capture, fights, fleets, physics.
#include <cmath>
#include <cstring>

#include "orvane_fleet.h"
#include "orvane_loop.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_unit.h"
#include "world_fixture.h"

namespace {

class Step : public GameWorldTest {
protected:
    void SetUp() override {
        GameWorldTest::SetUp();
        red = user_init(*world, "red", 0xff0000, 0).n;
        blue = user_init(*world, "blue", 0x0000ff, 0).n;
    }

    int planet(int owner, float x, float y, float production, float ships) {
        return planet_init(*world, owner, x, y, production, ships).n;
    }
    Item& at(int n) { return world->items[n]; }

    // Steps at 60 per second until no fleet flies (or the time runs out); returns the steps taken.
    int run_until_landed(float seconds) {
        int steps = 0;
        for (; steps < seconds * 60; steps++) {
            if (fleets() == 0) break;
            sys_loop(*world, 1.0f / 60, 1);
            check_fleets();
        }
        return steps;
    }

    int fleets() {
        int count = 0;
        for (int n = 1; n < world->high_water; n++) count += at(n).in_use == 1 && at(n).has_fleet;
        return count;
    }

    // The table's invariants hold, every live fleet's counters agree with its units, and nothing is NaN.
    void check_fleets() {
        int live = 0, highest = 0, first_free = ORVANE_ITEMS;
        for (int n = 1; n < ORVANE_ITEMS; n++) {
            if (at(n).in_use == 1) {
                live++;
                highest = n;
                ASSERT_EQ(at(n).n, n);
            } else if (first_free == ORVANE_ITEMS) {
                first_free = n;
            }
        }
        ASSERT_EQ(world->live_count, live);
        ASSERT_GT(world->high_water, highest);
        ASSERT_LE(world->free_hint, first_free);
        for (int f = 1; f < world->high_water; f++) {
            if (at(f).in_use != 1 || !at(f).has_fleet) continue;
            int units = 0;
            double ships = 0;
            for (int n = 1; n < world->high_water; n++) {
                if (at(n).in_use != 1 || !at(n).is_unit || at(n).unit_fleet_n != f) continue;
                units++;
                ships += at(n).ships_value;
                ASSERT_TRUE(std::isfinite(at(n).position_x) && std::isfinite(at(n).position_y));
            }
            ASSERT_EQ(at(f).fleet_units, units);
            ASSERT_GE(units, 1);
            ASSERT_NEAR(at(f).fleet_ships, ships, 1e-3);
            ASSERT_TRUE(std::isfinite(at(f).position_x) && std::isfinite(at(f).fleet_r));
        }
    }

    int red = 0, blue = 0;
};

TEST_F(Step, ProductionOverSimulatedTime) {
    int normal = planet(red, 0, 0, 50, 0);
    int fast = planet(blue, 100, 0, 100, 0);
    int idle = planet(red, 200, 0, 50, 0);
    at(blue).ships_production_factor = 2;
    at(idle).ships_production_enabled = 0;
    for (int i = 0; i < 600; i++) sys_loop(*world, 1.0f / 60, 0);
    EXPECT_NEAR(at(normal).ships_value, 10, 1e-3);  // production 50: one ship a second
    EXPECT_NEAR(at(fast).ships_value, 40, 1e-3);    // production 100, factor 2
    EXPECT_FLOAT_EQ(at(idle).ships_value, 0);
    EXPECT_NEAR(world->time, 10, 1e-3);
    EXPECT_EQ(at(normal).tick, 600);
    EXPECT_EQ(at(red).tick, 600);  // every live item ticks
}

TEST_F(Step, ZeroOrNegativeOrNaNStepChangesNothing) {
    int from = planet(red, 100, 100, 50, 20);
    int to = planet(blue, 300, 100, 50, 5);
    ASSERT_NE(ov_send(*world, 50, from, to), 0);
    sys_loop(*world, 1.0f / 60, 1);
    Orvane* before = new Orvane;
    memcpy(before, world, sizeof(Orvane));
    for (float dt : {0.0f, -1.0f, NAN}) sys_loop(*world, dt, 1);
    EXPECT_EQ(memcmp(before, world, sizeof(Orvane)), 0);
    delete before;
}

TEST_F(Step, TimersAdvance) {
    sys_loop(*world, 0.5f, 0);
    EXPECT_FLOAT_EQ(world->time2, 0);  // the second timer waits until something starts it
    world->time2 = 1;
    sys_loop(*world, 0.5f, 0);
    EXPECT_FLOAT_EQ(world->time2, 1.5f);
    EXPECT_FLOAT_EQ(world->time, 1.0f);
}

TEST_F(Step, CaptureAfterTheFleetArrives) {
    int from = planet(red, 100, 100, 0, 50);
    int to = planet(blue, 400, 100, 0, 10);
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    EXPECT_NEAR(at(from).ships_value, 0, 1e-4);
    // 300 apart less the rims, at 40 a second: about 7 seconds.
    int steps = run_until_landed(30);
    EXPECT_GT(steps, 5 * 60);
    EXPECT_LT(steps, 10 * 60);
    EXPECT_EQ(at(fleet).in_use, 0);
    EXPECT_EQ(at(to).owner_n, red);
    EXPECT_NEAR(at(to).ships_value, 40, 1e-3);
    EXPECT_EQ(at(to).render_color, 0xff0000u);
    EXPECT_TRUE(heard("sfx-explode"));
    EXPECT_TRUE(heard("sfx-hit"));
    for (int n = 1; n < world->high_water; n++) EXPECT_FALSE(at(n).in_use && at(n).is_unit);
}

TEST_F(Step, ReinforcementAddsShipsWithoutBursts) {
    int from = planet(red, 100, 100, 0, 30);
    int to = planet(red, 100, 400, 0, 7);
    ASSERT_NE(ov_send(*world, 50, from, to), 0);
    run_until_landed(30);
    EXPECT_EQ(fleets(), 0);
    EXPECT_NEAR(at(to).ships_value, 22, 1e-3);
    EXPECT_NEAR(at(from).ships_value, 15, 1e-3);
    EXPECT_EQ(world->parts_count, 0);
    EXPECT_TRUE(game->audio.sounds.empty());
}

TEST_F(Step, TeamMatesReinforceEachOther) {
    int team = team_init(*world, "team", 0x00ff00).n;
    int one = user_init(*world, "one", 1, team).n;
    int two = user_init(*world, "two", 2, team).n;
    int from = planet(one, 100, 100, 0, 10);
    int to = planet(two, 300, 100, 0, 3);
    ASSERT_NE(ov_send(*world, 100, from, to), 0);
    run_until_landed(30);
    EXPECT_EQ(at(to).owner_n, two);
    EXPECT_NEAR(at(to).ships_value, 13, 1e-3);
}

TEST_F(Step, ShieldedPlanetIsNotWornDown) {
    int from = planet(red, 100, 100, 0, 30);
    int to = planet(blue, 300, 100, 0, 5);
    at(to).planet_mask = 2;
    ASSERT_NE(ov_send(*world, 100, from, to), 0);
    run_until_landed(30);
    EXPECT_EQ(at(to).owner_n, blue);
    EXPECT_FLOAT_EQ(at(to).ships_value, 5);
    EXPECT_GT(world->parts_count, 0);  // the ships still burst
}

TEST_F(Step, ArrivalOnAClientWaitsForTheServer) {
    int from = planet(red, 100, 100, 0, 30);
    int to = planet(blue, 200, 100, 0, 5);
    at(to).server_n = 9;
    world->lag = 100;
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    at(fleet).hold_until = -1;  // predicted here
    run_until_landed(30);
    EXPECT_EQ(at(to).owner_n, blue);  // no capture on a client
    EXPECT_NEAR(at(to).ships_value, -25, 1e-3);
    EXPECT_NE(at(to).hold_until, 0);
}

TEST_F(Step, HugeLagFromTheServerKeepsTheHoldInsideInt) {
    int from = planet(red, 100, 100, 0, 30);
    int to = planet(blue, 200, 100, 0, 5);
    at(to).server_n = 9;
    world->lag = INT32_MAX;  // a forged ping echo
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    at(fleet).hold_until = -1;
    run_until_landed(30);
    EXPECT_EQ(at(to).hold_until, INT32_MAX);
}

TEST_F(Step, LastUnitFreesItsFleetInTheSameStep) {
    int from = planet(red, 100, 100, 0, 1);
    int to = planet(blue, 160, 100, 0, 5);
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    ASSERT_EQ(at(fleet).fleet_units, 1);
    int unit = 0;
    for (int n = 1; n < world->high_water; n++)
        if (at(n).in_use && at(n).is_unit) unit = n;
    while (at(unit).in_use) {
        ASSERT_EQ(at(fleet).in_use, 1);
        sys_loop(*world, 1.0f / 60, 0);
    }
    EXPECT_EQ(at(fleet).in_use, 0);
    EXPECT_NEAR(at(to).ships_value, 4, 1e-4);
}

// Two enemy units touching: u is the one whose logic runs.
class Fight : public Step {
protected:
    void SetUp() override {
        Step::SetUp();
        int p = planet(red, 0, 0, 0, 0), q = planet(blue, 500, 0, 0, 0);
        fu = item_init(*world).n;
        fv = item_init(*world).n;
        at(fu).has_fleet = at(fv).has_fleet = 1;
        u = unit_init(*world, fu, red, 200, 0, q, 5).n;
        v = unit_init(*world, fv, blue, 205, 0, p, 3).n;
        at(fu).fleet_units = at(fv).fleet_units = 1;
        at(fu).fleet_ships = 5;
        at(fv).fleet_ships = 3;
    }

    void touch() {
        at(u).contact_n = v;
        at(v).contact_n = u;
        unit_logic(*world, at(u));
    }

    int u = 0, v = 0, fu = 0, fv = 0;
};

TEST_F(Fight, CrashValuesDecide) {
    struct Case {
        int crash_u, crash_v;
        float ships_u, ships_v;  // after the fight; 0: freed
    } cases[] = {
        {100, 100, 2, 0},  // equal: each destroys as many as the other has
        {50, 50, 2, 0},
        {0, 0, 5, 3},      // no fight at all
        {0, 50, 3.5f, 0},  // the zero counts as 100: v loses all of u's 5, u loses half of v's 3
        {50, 100, 2, 0.5f},  // u loses all 3 of v's, v loses half of u's 5 -> 2.5, capped at its 3
        // Crash values set by a mod far above 100 still compare by ratio: equal means even.
        {30000000, 30000000, 2, 0},
        // 1e9 against 2e9: u loses all 3 of v's; v loses trunc(1e11 / 2e9) = 50% of u's 5, leaving 0.5.
        {1000000000, 2000000000, 2, 0.5f},
    };
    for (const Case& c : cases) {
        SetUp();
        at(red).fleet_crash = 0;
        at(u).fleet_crash = c.crash_u;
        at(v).fleet_crash = c.crash_v;
        touch();
        auto left = [&](int n) { return at(n).in_use ? at(n).ships_value : 0.0f; };
        EXPECT_NEAR(left(u), c.ships_u, 1e-4) << c.crash_u << " vs " << c.crash_v;
        EXPECT_NEAR(left(v), c.ships_v, 1e-4) << c.crash_u << " vs " << c.crash_v;
        EXPECT_EQ(at(u).contact_n, 0);
        if (c.ships_v == 0) {
            EXPECT_EQ(at(fv).in_use, 0);  // its last unit took the fleet along
        } else if (at(v).in_use) {
            EXPECT_NEAR(at(fv).fleet_ships, c.ships_v, 1e-4);
        }
    }
}

TEST_F(Fight, AlliesPassThrough) {
    at(blue).user_team_n = red;
    at(red).user_team_n = red;
    at(u).fleet_crash = at(v).fleet_crash = 100;
    touch();
    EXPECT_FLOAT_EQ(at(u).ships_value, 5);
    EXPECT_FLOAT_EQ(at(v).ships_value, 3);
    EXPECT_EQ(world->parts_count, 0);
}

TEST_F(Fight, FightBurstsAndHits) {
    at(u).fleet_crash = at(v).fleet_crash = 100;
    touch();
    EXPECT_EQ(world->parts_count, 16);  // only v was destroyed
    EXPECT_TRUE(heard("sfx-hit"));
}

TEST_F(Fight, HitOutsideTheClipIsSilent) {
    world->clip_w = world->clip_h = 100;  // the units lie at x = 200
    at(u).fleet_crash = at(v).fleet_crash = 100;
    touch();
    EXPECT_FALSE(heard("sfx-hit"));
}

TEST_F(Fight, WreckingPlanetDestroysEnemyShips) {
    int rock = planet(blue, 210, 0, 0, 9);
    at(rock).planet_mask = 1;
    at(u).contact_n = rock;
    unit_logic(*world, at(u));
    EXPECT_EQ(at(u).in_use, 0);
    EXPECT_EQ(at(fu).in_use, 0);
    EXPECT_FLOAT_EQ(at(rock).ships_value, 9);
    EXPECT_EQ(world->parts_count, 16);
    EXPECT_TRUE(heard("sfx-hit"));
}

TEST_F(Fight, ContactWithAFreedItemIsDropped) {
    at(u).contact_n = v;
    ov_destroy(*world, v);
    unit_logic(*world, at(u));
    EXPECT_EQ(at(u).contact_n, 0);
    EXPECT_FLOAT_EQ(at(u).ships_value, 5);
}

TEST_F(Step, TwoFleetsFight) {
    at(red).fleet_crash = 100;
    at(blue).fleet_crash = 100;
    int a = planet(red, 100, 100, 0, 40);
    int b = planet(blue, 500, 100, 0, 40);
    ASSERT_NE(ov_send(*world, 100, a, b), 0);
    ASSERT_NE(ov_send(*world, 100, b, a), 0);
    run_until_landed(60);
    EXPECT_EQ(fleets(), 0);
    // Equal fleets meeting head on wear each other down; whatever lands is less than was sent.
    double landed_red = at(b).owner_n == red ? at(b).ships_value : 40 - at(b).ships_value;
    double landed_blue = at(a).owner_n == blue ? at(a).ships_value : 40 - at(a).ships_value;
    EXPECT_LT(landed_red + landed_blue, 80);
    EXPECT_GT(world->parts_count, 0);
}

TEST_F(Step, UnitsFreedDuringTheWalkAreNotVisitedAgain) {
    at(red).fleet_crash = 100;
    at(blue).fleet_crash = 100;
    int p = planet(red, 0, 0, 0, 0), q = planet(blue, 1000, 0, 0, 0);
    // Several pairs of enemy fleets, each pair meeting at once; the later slots die in the fights.
    for (int i = 0; i < 8; i++) {
        float y = 200.0f + i * 50;
        int fu = item_init(*world).n, fv = item_init(*world).n;
        at(fu).has_fleet = at(fv).has_fleet = 1;
        at(fu).owner_n = red, at(fv).owner_n = blue;
        _fleet_init(*world, red, 5, 400, y, q, fu, 1);
        _fleet_init(*world, blue, 3, 404, y, p, fv, 1);
    }
    // Put each pair 3 apart on one line, whatever the spawn spread drew.
    for (int n = 1; n < world->high_water; n++) {
        if (!at(n).in_use || !at(n).is_unit) continue;
        at(n).position_x = at(n).owner_n == red ? 400.0f : 403.0f;
        at(n).position_y = 200.0f + ((n - 1) / 4) * 50;
    }
    check_fleets();
    for (int i = 0; i < 3; i++) {
        sys_loop(*world, 1.0f / 60, 1);
        check_fleets();
    }
    int red_units = 0, blue_units = 0;
    for (int n = 1; n < world->high_water; n++) {
        if (!at(n).in_use || !at(n).is_unit) continue;
        (at(n).owner_n == red ? red_units : blue_units)++;
        EXPECT_NEAR(at(n).ships_value, 2, 1e-4);  // each fight counted once
        EXPECT_EQ(at(n).tick, 3);
    }
    EXPECT_EQ(red_units, 8);
    EXPECT_EQ(blue_units, 0);
}

// Also when a mod made the fleet itself collide, or a bouncing body is somewhere else in the world.
TEST_F(Step, FleetCentreAndSpreadFollowItsUnits) {
    for (int variant = 0; variant < 3; variant++) {
        SCOPED_TRACE(variant);
        sys_init(*world);
        red = user_init(*world, "red", 0xff0000, 0).n;
        blue = user_init(*world, "blue", 0x0000ff, 0).n;
        int from = planet(red, 100, 100, 0, 30);
        int to = planet(blue, 600, 100, 0, 5);
        int fleet = ov_send(*world, 100, from, to);
        ASSERT_NE(fleet, 0);
        at(fleet).unit_speed = 80;  // a speed change on the fleet reaches its units
        if (variant == 1) {
            at(fleet).has_collide = 1;
            at(fleet).collide_r = 1;
        }
        if (variant == 2) {
            Item& body = item_init(*world);
            body.has_physics = body.has_motion = body.has_collide = 1;
            body.position_x = body.position_y = 1000;
            body.collide_r = body.area = 1;
        }
        sys_loop(*world, 1.0f / 60, 0);
        double x = 0, y = 0, x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        int units = 0;
        for (int n = 1; n < world->high_water; n++) {
            const Item& unit = at(n);
            if (!unit.in_use || !unit.is_unit) continue;
            EXPECT_FLOAT_EQ(unit.unit_speed, 80);
            units++;
            x += unit.position_x, y += unit.position_y;
            x0 = std::min(x0, double(unit.position_x)), x1 = std::max(x1, double(unit.position_x));
            y0 = std::min(y0, double(unit.position_y)), y1 = std::max(y1, double(unit.position_y));
        }
        ASSERT_EQ(units, at(fleet).fleet_units);
        EXPECT_NEAR(at(fleet).position_x, x / units, 1e-2);
        EXPECT_NEAR(at(fleet).position_y, y / units, 1e-2);
        EXPECT_NEAR(at(fleet).box_x0, x0, 1e-4);
        EXPECT_NEAR(at(fleet).box_y1, y1, 1e-4);
        EXPECT_NEAR(at(fleet).fleet_r, ((x1 - x0) + (y1 - y0)) / 5, 1e-3);
    }
}

TEST_F(Step, FleetWithoutUnitsKeepsItsPlace) {
    Item& fleet = item_init(*world);
    fleet.has_fleet = 1;
    fleet.position_x = 30;
    fleet.position_y = 40;
    sys_loop(*world, 1.0f / 60, 0);
    EXPECT_FLOAT_EQ(fleet.position_x, 30);
    EXPECT_FLOAT_EQ(fleet.position_y, 40);
}

TEST_F(Step, MotionAndBounce) {
    world->bounds_x = 0;
    world->bounds_y = 0;
    world->bounds_w = 100;
    world->bounds_h = 100;
    struct Case {
        float x, y, vx, vy, want_vx, want_vy;
    } cases[] = {
        {5, 50, -10, 0, 10, 0},     // at the left bound: turned right
        {50, 5, 0, -10, 0, 10},     // top
        {95, 50, 10, 3, -10, 3},    // right
        {50, 95, -2, 10, -2, -10},  // bottom
        {50, 50, -10, -10, -10, -10},
    };
    for (const Case& c : cases) {
        Item& item = item_init(*world);
        item.has_motion = item.has_physics = 1;
        item.collide_r = 5;
        item.position_x = c.x;
        item.position_y = c.y;
        item.motion_vx = c.vx;
        item.motion_vy = c.vy;
        sys_loop(*world, 0.01f, 0);
        EXPECT_FLOAT_EQ(item.motion_vx, c.want_vx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(item.motion_vy, c.want_vy) << c.x << "," << c.y;
        EXPECT_NEAR(item.position_x, c.x + c.vx * 0.01f, 1e-4);  // moved, not clamped
        ov_destroy(*world, item.n);
    }
}

TEST_F(Step, PhysicsItemsBounceOffEachOther) {
    Item& a = item_init(*world);
    Item& b = item_init(*world);
    for (Item* item : {&a, &b}) {
        item->has_collide = item->has_physics = item->has_motion = 1;
        item->collide_r = 6;
        item->area = 1;
    }
    a.position_x = 0, b.position_x = 11;
    a.motion_vx = 1, b.motion_vx = -1;
    sys_loop(*world, 0.01f, 0);
    EXPECT_NEAR(a.motion_vx, -1, 1e-5);
    EXPECT_NEAR(b.motion_vx, 1, 1e-5);
    EXPECT_EQ(a.contact_n, 0);
    EXPECT_EQ(b.contact_n, 0);
}

TEST_F(Step, HeadlessGameIsSilent) {
    game->headless = 1;
    int from = planet(red, 100, 100, 0, 20);
    int to = planet(blue, 300, 100, 0, 5);
    ASSERT_NE(ov_send(*world, 100, from, to), 0);
    run_until_landed(30);
    EXPECT_EQ(at(to).owner_n, red);
    EXPECT_TRUE(game->audio.sounds.empty());
}

TEST_F(Step, ParticlesAgeOnlyWhenAsked) {
    int p = planet(red, 0, 0, 0, 0);
    ov_chown(*world, p, blue);
    ASSERT_EQ(world->parts_count, 4);
    for (int i = 0; i < 60; i++) sys_loop(*world, 1.0f / 60, 0);
    EXPECT_EQ(world->parts_count, 4);
    for (int i = 0; i < 60; i++) sys_loop(*world, 1.0f / 60, 1);
    EXPECT_EQ(world->parts_count, 0);
}


// Steering one step at a time: the heading turns by turn_rate per 1/40 s toward the target, snaps onto it
// within one turn, and a long turn speeds up; the image turns four times as fast toward the way moved.
using Steering = WorldTest;

struct MoveCase {
    const char* name;
    float heading, target_x, target_y, turn_time;
    float dir, turn_time_after, turn_rate_after;
};

TEST_F(Steering, HeadingTurnsTowardTheTarget) {
    const float rate = 0.1f, grown = 0.1f + static_cast<float>(M_PI / 1280);
    const MoveCase cases[] = {
        {"turns left toward it", 0, 0, 100, 5, 0.1f, 6, rate},
        {"turns right toward it", 3, 0, 100, 5, 2.9f, 6, rate},
        // Over the direction and back (two steps of turning time), then onto it exactly.
        {"snaps onto it within one turn", 1.55f, 0, 100, 5, static_cast<float>(M_PI / 2), 0, rate},
        {"a long turn speeds up", 0, 0, 100, 40, 0.1f, 41, grown},
        // Toward -2.78 the short way is through pi: 3.1 + 0.1 wraps to 3.2 - 2 pi.
        {"turns the short way round", 3.1f, -93.6f, -35.1f, 0, 3.2f - 2 * static_cast<float>(M_PI), 1, rate},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        sys_init(*world);
        Item& target = collider(c.target_x, c.target_y, 10, 1, 0, 0, 0);
        Item& unit = collider(0, 0, 6, 1, 0, 0, 0);
        unit.is_unit = 1;
        unit.unit_target_n = target.n;
        unit.unit_speed = 40;
        unit.tick = 1;
        unit.steer_x = -50;  // far from here: not stuck, so no nudge
        unit.move_dir = c.heading;
        unit.turn_rate = rate;
        unit.turn_time = c.turn_time;
        unit_move(*world, unit, 1.0f / 40);  // one turn step
        EXPECT_NEAR(unit.move_dir, c.dir, 1e-5);
        EXPECT_FLOAT_EQ(unit.turn_time, c.turn_time_after);
        EXPECT_FLOAT_EQ(unit.turn_rate, c.turn_rate_after);
        EXPECT_NEAR(unit.position_x, std::cos(c.dir), 1e-5);
        EXPECT_NEAR(unit.position_y, std::sin(c.dir), 1e-5);
    }
}

// A unit that has not moved since its last step is nudged by up to a step's length on each axis, but only
// on every 48th count of (slot + tick), so units sitting still spread out without shaking every step.
TEST_F(Steering, StillUnitIsNudgedOnItsTurn) {
    struct Case {
        const char* name;
        int tick;        // the unit is in slot 2: tick 46 makes slot + tick = 48
        float moved_x;   // distance from steer_x at the start of the move
        bool nudged;
    } cases[] = {
        {"still and its turn", 46, 0, true},
        {"still on the next multiple", 94, 0.05f, true},  // 0.05 < dt * speed / 15 = 1/15
        {"not its turn", 47, 0, false},
        {"moved far enough", 46, 0.07f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys_init(*world);
        Item& target = collider(1000, 50, 10, 1, 0, 0, 0);
        Item& unit = collider(100, 50, 6, 1, 0, 0, 0);
        ASSERT_EQ(unit.n, 2);
        unit.is_unit = 1;
        unit.unit_target_n = target.n;
        unit.unit_speed = 40;
        unit.turn_rate = 0.1f;
        unit.tick = c.tick;
        unit.steer_x = 100 - c.moved_x;
        unit.steer_y = 50;
        srand(99);
        int draw_x = orvane_rand();
        int draw_y = orvane_rand();
        int draw_after = orvane_rand();
        srand(99);
        unit_move(*world, unit, 1.0f / 40);
        // The step starts from the nudged place: dt * speed / 100 = 0.01 per unit of (draw % 200 - 100).
        double want_x = c.nudged ? 100 + (draw_x % 200 - 100) * 0.01 : 100;
        double want_y = c.nudged ? 50 + (draw_y % 200 - 100) * 0.01 : 50;
        EXPECT_NEAR(unit.steer_x, want_x, 1e-4);
        EXPECT_NEAR(unit.steer_y, want_y, 1e-4);
        // Only a nudge takes draws from the world's random source.
        EXPECT_EQ(orvane_rand(), c.nudged ? draw_after : draw_x);
    }
}

struct RotateCase {
    const char* name;
    float spin;
    int spin_count;
    float result, turn_time_after;
};

TEST_F(Steering, ImageTurnsTowardTheWayMoved) {
    // Moved straight along x (a = 0); turn_rate 0.1 makes an image step of 0.1 * 4 * (1/40) * 40 = 0.4.
    const RotateCase cases[] = {
        {"first turn takes the way moved", 2, 0, 0, 5},
        {"turns up, counting turning time", -1, 3, -0.6f, 6},
        {"turns down, not counting it", 1, 3, 0.6f, 5},
        {"snaps onto the way moved", 0.3f, 3, 0, 5},
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Item& unit = collider(10, 0, 6, 1, 0, 0, 0);
        unit.is_unit = 1;
        unit.steer_x = unit.steer_y = 0;
        unit.turn_rate = 0.1f;
        unit.turn_time = 5;
        unit.spin = c.spin;
        unit.spin_count = c.spin_count;
        unit_rotate(*world, unit, 1.0f / 40);
        EXPECT_NEAR(unit.spin, c.result, 1e-6);
        EXPECT_NEAR(unit.image_a, c.result + M_PI / 2, 1e-6);
        EXPECT_EQ(unit.spin_count, c.spin_count + 1);
        EXPECT_FLOAT_EQ(unit.turn_time, c.turn_time_after);
    }
}

}  // namespace
