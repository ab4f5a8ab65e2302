// World orders: send, redirect, capture, settle, destroy, and the kazoo.
#include <cmath>
#include <cstring>

#include "orvane_collide.h"
#include "orvane_fleet.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "world_fixture.h"

namespace {

// Both users are made once per test and known by slot number. The helpers hand out slot numbers
// too, so a test reads an item's present state through at() after each order instead of holding a
// copy.
class Orders : public GameWorldTest {
protected:
    // The base set-up has to come first, since both user_init calls work on *world.
    void SetUp() override {
        GameWorldTest::SetUp();
        red = user_init(*world, "red", 0xff0000, 0).n;
        blue = user_init(*world, "blue", 0x0000ff, 0).n;
    }

    // The argument after the coordinates is fixed at 0, so planets here differ in owner, place and
    // ships alone.
    int planet(int owner, float x, float y, float ships) { return planet_init(*world, owner, x, y, 0, ships).n; }
    Item& at(int n) { return world->items[n]; }

    // Counts from the item table itself, so the result can be held against the fleet's own
    // fleet_units. The scan starts at slot 1 because 0 means "no item", and high_water is an
    // exclusive bound.
    int units_of(int fleet) {
        int count = 0;
        for (int n = 1; n < world->high_water; n++)
            count += at(n).in_use == 1 && at(n).is_unit && at(n).unit_fleet_n == fleet;
        return count;
    }

    int red = 0, blue = 0;
};

// Halves go up: 25% of 10 is 2.5 and sends 3, where rounding to even would send 2. The result is
// then capped at the ships present: 100% of 2.5 rounds to 3 but sends 2.5. With 0.6 ships the
// capped amount is below one ship and nothing leaves. Percentages outside 1 to 100 are refused.
TEST_F(Orders, SendRoundsHalfAwayFromZeroAndKeepsToWhatThePlanetHas) {
    struct Case {
        int percent;
        float ships;
        float sent;  // 0: nothing is sent
    } cases[] = {
        {50, 7, 4},  {1, 40, 0},   {100, 0.6f, 0}, {0, 10, 0},    {101, 10, 0},  {-5, 10, 0}, {100, 10, 10},
        {33, 10, 3}, {25, 10, 3},  {10, 4, 0},     {15, 10, 2},   {100, 2.5f, 2.5f}, {100, 0, 0}, {50, 1, 1},
    };
    for (const Case& c : cases) {
        int from = planet(red, 100, 100, c.ships);
        int to = planet(blue, 300, 100, 5);
        int fleet = ov_send(*world, c.percent, from, to);
        // Slot 0 is no item, so a returned 0 means the order was refused, and the planet must then
        // keep its ships exactly.
        if (c.sent == 0) {
            EXPECT_EQ(fleet, 0) << c.percent << "% of " << c.ships;
            EXPECT_FLOAT_EQ(at(from).ships_value, c.ships);
        } else {
            // This one has to stop the test, because the checks below use the result as a slot
            // number.
            ASSERT_NE(fleet, 0) << c.percent << "% of " << c.ships;
            EXPECT_NEAR(at(fleet).fleet_ships, c.sent, 1e-4) << c.percent << "% of " << c.ships;
            // Ships are moved, not copied: what the fleet carries is missing from the planet.
            EXPECT_NEAR(at(from).ships_value, c.ships - c.sent, 1e-4);
            EXPECT_EQ(at(fleet).fleet_from_n, from);
            EXPECT_EQ(at(fleet).owner_n, red);
            EXPECT_EQ(at(fleet).fleet_target, to);
            EXPECT_EQ(units_of(fleet), at(fleet).fleet_units);
            ov_destroy(*world, fleet);
        }
        ov_destroy(*world, from);
        ov_destroy(*world, to);
    }
}

// Covers each way an end of the order can fail to be a planet: a user's slot, the empty slot 0 and
// a number beyond the slot table. A planet sending to itself is refused as well. The ships are
// compared afterwards because a refusal must not have taken any off already.
TEST_F(Orders, SendNeedsTwoPlanets) {
    int from = planet(red, 100, 100, 20);
    EXPECT_EQ(ov_send(*world, 50, from, from), 0);
    EXPECT_FLOAT_EQ(at(from).ships_value, 20);
    EXPECT_EQ(ov_send(*world, 50, from, blue), 0);  // a user is no planet
    EXPECT_EQ(ov_send(*world, 50, from, 0), 0);
    EXPECT_EQ(ov_send(*world, 50, from, 5000), 0);
    EXPECT_EQ(ov_send(*world, 50, red, from), 0);
    EXPECT_FLOAT_EQ(at(from).ships_value, 20);
}

TEST_F(Orders, RedirectRetargetsTheFleetAndItsUnits) {
    int from = planet(red, 100, 100, 20);
    int to = planet(blue, 300, 100, 5);
    int other = planet(blue, 100, 300, 5);
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    // Cleared by hand, so that a 1 seen later can come from ov_redirect alone.
    at(fleet).sync_full = 0;
    ov_redirect(*world, fleet, red);  // not a planet: nothing changes
    EXPECT_EQ(at(fleet).fleet_target, to);
    EXPECT_EQ(at(fleet).sync_full, 0);
    ov_redirect(*world, fleet, other);
    EXPECT_EQ(at(fleet).fleet_target, other);
    EXPECT_EQ(at(fleet).sync_full, 1);
    // Owner and target are packed into one word. Slot numbers stay below 4096 and so fit in 12
    // bits each, and the low 8 bits stay clear. With owner 1 and target 5 this is (4096 + 5) * 256
    // = 1049856.
    uint32_t bits = ((static_cast<uint32_t>(red) << 12) | static_cast<uint32_t>(other)) << 8;
    int units = 0;
    // No filter by fleet is needed, because this world holds a single fleet.
    for (int n = 1; n < world->high_water; n++) {
        if (!at(n).in_use || !at(n).is_unit) continue;
        units++;
        EXPECT_EQ(at(n).unit_target_n, other);
        EXPECT_EQ(at(n).collide_category, bits);
        EXPECT_EQ(at(n).collide_group, bits);
        EXPECT_EQ(at(n).collide_mask, 1u);
    }
    // Without this count the loop above would also pass if it had found no unit at all.
    EXPECT_EQ(units, at(fleet).fleet_units);
    ov_redirect(*world, from, other);  // a planet is no fleet
    EXPECT_EQ(at(from).fleet_target, 0);
}

// The look is set on the user and not on the planet, so finding it on the planet afterwards shows
// that the capture copied it from the new owner.
TEST_F(Orders, ChownCopiesTheOwnersLookWithBurstAndSound) {
    at(blue).planet_mask = 5;
    at(blue).ships_production_enabled = 0;
    at(blue).planet_style.layer[0].color = 0x123456;
    int p = planet(red, 100, 100, 20);  // radius 12: a burst of 4
    at(p).sync_full = 0;
    ov_chown(*world, p, blue);
    EXPECT_EQ(at(p).owner_n, blue);
    EXPECT_EQ(at(p).sync_full, 1);
    EXPECT_EQ(at(p).render_color, 0x0000ffu);
    EXPECT_EQ(at(p).planet_mask, 5);
    EXPECT_EQ(at(p).ships_production_enabled, 0);
    // Compared byte for byte, so the whole block has to be copied, including the bytes behind the
    // end of each text.
    EXPECT_EQ(memcmp(&at(p).planet_style, &at(blue).planet_style, sizeof(PlanetStyle)), 0);
    EXPECT_FLOAT_EQ(at(p).ships_value, 20);
    EXPECT_EQ(world->parts_count, 4);
    EXPECT_TRUE(heard("sfx-explode"));
    // A user's slot is refused, and its owner stays 0.
    ov_chown(*world, red, blue);  // not a planet
    EXPECT_EQ(at(red).owner_n, 0);
}

// The clip rectangle is half open: from 0 with width 100 it ends before x = 100, and width 101
// takes the planet in. The planet's y of 100 lies inside the height of 200 throughout.
TEST_F(Orders, ChownSoundOnlyInsideTheClipAndNotHeadless) {
    int p = planet(red, 100, 100, 20);
    world->clip_x = 0;
    world->clip_y = 0;
    world->clip_w = 100;  // x = 100 lies outside (x < 100 only)
    world->clip_h = 200;
    ov_chown(*world, p, blue);
    EXPECT_FALSE(heard("sfx-explode"));
    EXPECT_EQ(world->parts_count, 4);  // the burst is drawn anyway
    world->clip_w = 101;
    ov_chown(*world, p, red);
    EXPECT_TRUE(heard("sfx-explode"));
    // The sound of the capture before is still recorded and would hide what the headless capture
    // does.
    game->audio.sounds.clear();
    game->headless = 1;
    ov_chown(*world, p, blue);
    EXPECT_TRUE(game->audio.sounds.empty());
}

// The first order takes 20 of the 40 ships and the second 10 of the remaining 20, so both fleets
// have units. Destroying the target then has to take the fleet bound for it and that fleet's
// units, and leave the other fleet whole.
TEST_F(Orders, DestroyTakesDependentsAlong) {
    int from = planet(red, 100, 100, 40);
    int to = planet(blue, 300, 100, 5);
    int elsewhere = planet(blue, 100, 300, 5);
    int bound = ov_send(*world, 50, from, to);
    int kept = ov_send(*world, 50, from, elsewhere);
    ASSERT_NE(bound, 0);
    ASSERT_NE(kept, 0);
    // Taken before the destruction, so the later comparison shows that no unit of the other fleet
    // was lost.
    int kept_units = units_of(kept);
    world->destroyed = 0;
    ov_destroy(*world, to);
    EXPECT_EQ(at(to).in_use, 0);
    EXPECT_EQ(at(bound).in_use, 0);
    EXPECT_EQ(units_of(bound), 0);
    EXPECT_EQ(at(kept).in_use, 1);
    EXPECT_EQ(units_of(kept), kept_units);
    EXPECT_EQ(world->destroyed, 1);

    // A unit is not synced: destroying it leaves the flag alone.
    world->destroyed = 0;
    // The first unit found belongs to the kept fleet, since the other fleet's units are already
    // gone. One is enough for the check.
    for (int n = 1; n < world->high_water; n++)
        if (at(n).in_use && at(n).is_unit) {
            ov_destroy(*world, n);
            break;
        }
    EXPECT_EQ(world->destroyed, 0);
    ov_destroy(*world, kept);
    EXPECT_EQ(units_of(kept), 0);
    EXPECT_EQ(world->destroyed, 1);
    // Taken after the real destructions. A freed slot, slot 0 and a negative number must each be
    // ignored, and counting one of them again would lower live_count.
    int live = world->live_count;
    ov_destroy(*world, kept);  // already gone
    ov_destroy(*world, 0);
    ov_destroy(*world, -3);
    EXPECT_EQ(world->live_count, live);
}

// Destroying an item also destroys fleets bound for it and units that belong to it. These items
// form loops of such links, so a walk that visited an item again while it was still live would not
// come to an end.
TEST_F(Orders, DestroyEndsOnItemsThatDependOnThemselves) {
    int a = planet(red, 100, 100, 40);
    int b = planet(blue, 300, 100, 5);
    int c = planet(blue, 100, 300, 5);
    // A planet that is also a fleet bound for itself, and two that are bound for each other.
    at(a).has_fleet = 1;
    at(a).fleet_target = a;
    at(b).has_fleet = 1;
    at(b).fleet_target = c;
    at(c).has_fleet = 1;
    at(c).fleet_target = b;
    at(c).is_unit = 1;
    at(c).unit_fleet_n = c;
    int live = world->live_count;
    ov_destroy(*world, a);
    EXPECT_EQ(at(a).in_use, 0);
    ov_destroy(*world, b);
    EXPECT_EQ(at(b).in_use, 0);
    EXPECT_EQ(at(c).in_use, 0);
    // Exactly three less: each item is freed once, although the loops lead back to it.
    EXPECT_EQ(world->live_count, live - 3);
}

TEST_F(Orders, SettleWithoutRectanglePartsOverlappingPlanets) {
    int a = planet(red, 100, 100, 5);
    int b = planet(blue, 110, 100, 5);
    // The live count alone would not reveal temporary corner planets, because they are gone again
    // when the settling ends. The sync counter keeps the trace of them.
    int counter = world->sync_counter;
    int live = world->live_count;
    ov_settle(*world, 0, 0, 0, 0);
    EXPECT_EQ(world->sync_counter, counter);  // no corner planets were made
    EXPECT_EQ(world->live_count, live);
    // Pushed apart with the enlarged radii: 12 + 8 on each side.
    EXPECT_NEAR(at(b).position_x - at(a).position_x, 40, 1e-3);
    // The sum of both x stays 100 + 110, so each planet moved equally far, to about 85 and 125.
    EXPECT_NEAR(at(a).position_x + at(b).position_x, 210, 1e-3);
    for (int n : {a, b}) {
        // The enlargement by 8 is temporary: radius, group and contact have to be back at their
        // resting values once the settling is done.
        EXPECT_FLOAT_EQ(at(n).collide_r, 12);
        EXPECT_EQ(at(n).collide_group, 0u);
        EXPECT_EQ(at(n).contact_n, 0);
    }
}

// A rectangle needs both sides non-zero; either side 0 means no rectangle: no corner planets and no
// clamping, and every settle runs exactly 16 collision passes.
TEST_F(Orders, SettleRunsSixteenPassesAndNeedsBothSidesForARectangle) {
    int far = planet(red, -500, 900, 5);
    // The case with a rectangle stands last because it moves the planet, while the three before it
    // expect the starting position.
    struct Case {
        float w, h;
        int corners;
    } cases[] = {{0, 50, 0}, {50, 0, 0}, {0, 0, 0}, {300, 200, 4}};
    for (const Case& c : cases) {
        // Passes and sync ids keep counting from case to case, so each case is measured as a
        // difference.
        int counter = world->sync_counter, passes = collide_pass_count(), live = world->live_count;
        ov_settle(*world, 0, 0, c.w, c.h);
        EXPECT_EQ(collide_pass_count() - passes, 16) << c.w << " x " << c.h;
        EXPECT_EQ(world->sync_counter - counter, c.corners) << c.w << " x " << c.h;
        EXPECT_EQ(world->live_count, live);
        if (c.corners == 0) {
            EXPECT_FLOAT_EQ(at(far).position_x, -500) << c.w << " x " << c.h;
            EXPECT_FLOAT_EQ(at(far).position_y, 900) << c.w << " x " << c.h;
        }
    }
    // Inside 300 x 200 with the radius enlarged to 20: clamped to x >= 20 and y <= 180.
    EXPECT_GE(at(far).position_x, 20 - 1e-3);
    EXPECT_LE(at(far).position_y, 180 + 1e-3);
}

// Each planet has to end at least its enlarged radius of 12 + 8 = 20 inside the edges, which
// leaves x from 20 to 280 and y from 20 to 180.
TEST_F(Orders, SettleInsideARectangle) {
    int a = planet(red, 5, 5, 5);      // near the top-left corner
    int b = planet(blue, 500, 90, 5);  // outside the rectangle
    int c = planet(blue, 150, 100, 5);
    int counter = world->sync_counter;
    int live = world->live_count;
    ov_settle(*world, 0, 0, 300, 200);
    EXPECT_EQ(world->sync_counter, counter + 4);  // four temporary corner planets
    EXPECT_EQ(world->live_count, live);
    for (int n : {a, b, c}) {
        EXPECT_GE(at(n).position_x, 20 - 1e-3) << n;
        EXPECT_LE(at(n).position_x, 280 + 1e-3) << n;
        EXPECT_GE(at(n).position_y, 20 - 1e-3) << n;
        EXPECT_LE(at(n).position_y, 180 + 1e-3) << n;
        EXPECT_FLOAT_EQ(at(n).collide_r, 12);
        EXPECT_EQ(at(n).contact_n, 0);
    }
    // The planet in the corner was pushed off the corner planet (radius 72 + 20 apart).
    EXPECT_GE(std::hypot(at(a).position_x, at(a).position_y), 72 + 20 - 1e-3);
}

// The sound needs a fleet of a single unit whose owner holds no planet any more. Sending the only
// ship and then giving the planet to blue brings this about.
TEST_F(Orders, KazooForALoneLastShipOnce) {
    int from = planet(red, 100, 100, 1);
    int to = planet(blue, 300, 100, 5);
    int fleet = ov_send(*world, 100, from, to);
    ASSERT_NE(fleet, 0);
    ASSERT_EQ(at(fleet).fleet_units, 1);
    _ov_cancan(*world, fleet);
    EXPECT_FALSE(heard("sfx-kazoo"));  // red still holds a planet
    ov_chown(*world, from, blue);
    game->audio.sounds.clear();
    _ov_cancan(*world, fleet);
    EXPECT_TRUE(heard("sfx-kazoo"));
    // The fleet's slot is remembered in kazoo_n, which keeps the next call for the same fleet
    // silent.
    EXPECT_EQ(world->kazoo_n, fleet);
    game->audio.sounds.clear();
    _ov_cancan(*world, fleet);
    EXPECT_FALSE(heard("sfx-kazoo"));
}

TEST_F(Orders, NoKazooWhileAnotherFleetFlies) {
    int from = planet(red, 100, 100, 1);
    int to = planet(blue, 300, 100, 5);
    int fleet = ov_send(*world, 100, from, to);
    // Blue's fleet is the one difference from the case before: red again has a single ship and no
    // planet.
    ov_send(*world, 100, to, from);
    ov_chown(*world, from, blue);
    game->audio.sounds.clear();
    _ov_cancan(*world, fleet);
    EXPECT_FALSE(heard("sfx-kazoo"));
    EXPECT_EQ(world->kazoo_n, 0);
}

TEST_F(Orders, KazooIsRememberedWhenHeadless) {
    game->headless = 1;
    int from = planet(red, 100, 100, 1);
    int to = planet(blue, 300, 100, 5);
    int fleet = ov_send(*world, 100, from, to);
    ov_chown(*world, from, blue);
    _ov_cancan(*world, fleet);
    // The fleet is recorded although no sound is, so the headless run leaves the same world state
    // behind.
    EXPECT_EQ(world->kazoo_n, fleet);
    EXPECT_TRUE(game->audio.sounds.empty());
}

}  // namespace
