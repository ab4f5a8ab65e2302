// Collisions: touching pairs, contacts, who is pushed and how far, the 32-item window, the elastic response.
#include <cmath>
#include <vector>

#include "orvane_collide.h"
#include "orvane_planet.h"
#include "world_fixture.h"

namespace {

using Collide = WorldTest;

double distance(const Item& a, const Item& b) {
    return std::hypot(static_cast<double>(a.position_x) - b.position_x, static_cast<double>(a.position_y) - b.position_y);
}

// Categories that let nobody move: only contacts are recorded.
Item& still(WorldTest& t, float x, float y, float r) { return t.collider(x, y, r, 1, 0x10, 0, 0x20); }

TEST_F(Collide, PairsExactlyRApartTouch) {
    Item& a = still(*this, 0, 0, 5);
    Item& b = still(*this, 10, 0, 5);
    Item& c = still(*this, 100, 0, 5);
    Item& d = still(*this, 110.01f, 0, 5);
    collide_loop(*world);
    EXPECT_EQ(a.contact_n, b.n);
    EXPECT_EQ(b.contact_n, a.n);
    EXPECT_EQ(c.contact_n, 0);
    EXPECT_EQ(d.contact_n, 0);
    EXPECT_FLOAT_EQ(a.position_x, 0);
    EXPECT_FLOAT_EQ(b.position_x, 10);
    // Each colliding item's box is its own for the pass.
    EXPECT_FLOAT_EQ(b.box_x0, 5);
    EXPECT_FLOAT_EQ(b.box_y0, -5);
    EXPECT_FLOAT_EQ(b.box_x1, 15);
    EXPECT_FLOAT_EQ(b.box_y1, 5);
}

TEST_F(Collide, ContactKeepsTheLargestItemTouched) {
    Item& small = still(*this, 0, 0, 2);
    Item& middle = still(*this, 3, 0, 2);
    Item& big = still(*this, -6, 0, 5);
    collide_loop(*world);
    EXPECT_EQ(middle.contact_n, small.n);
    EXPECT_EQ(small.contact_n, big.n);
    EXPECT_EQ(big.contact_n, small.n);
}

TEST_F(Collide, ItemsWithoutCollideAreIgnored) {
    Item& a = still(*this, 0, 0, 5);
    Item& b = still(*this, 1, 0, 5);
    b.has_collide = 0;
    Item& c = still(*this, 2, 0, 5);
    item_deinit(*world, c);
    collide_loop(*world);
    EXPECT_EQ(a.contact_n, 0);
}

const uint32_t kSameRoute = ((1u << 12) | 2u) << 8;
const uint32_t kOtherRoute = ((3u << 12) | 2u) << 8;

TEST_F(Collide, UnitsOfOneRouteArePushedToExactlyR) {
    Item& a = collider(0, 0, 6, 1, kSameRoute, 1, kSameRoute);
    Item& b = collider(3, 0, 6, 1, kSameRoute, 1, kSameRoute);
    collide_loop(*world);
    // Centre 1.5; each moves to 6 from it along the line of centres.
    EXPECT_NEAR(a.position_x, -4.5, 1e-5);
    EXPECT_NEAR(b.position_x, 7.5, 1e-5);
    EXPECT_NEAR(a.position_y, 0, 1e-6);
    EXPECT_NEAR(distance(a, b), 12, 1e-5);
    EXPECT_EQ(a.contact_n, b.n);
    EXPECT_EQ(b.contact_n, a.n);
}

TEST_F(Collide, EnemyUnitsOnlyRecordContacts) {
    Item& a = collider(0, 0, 6, 1, kSameRoute, 1, kSameRoute);
    Item& b = collider(3, 4, 6, 1, kOtherRoute, 1, kOtherRoute);
    collide_loop(*world);
    EXPECT_FLOAT_EQ(a.position_x, 0);
    EXPECT_FLOAT_EQ(b.position_x, 3);
    EXPECT_FLOAT_EQ(b.position_y, 4);
    EXPECT_EQ(a.contact_n, b.n);
    EXPECT_EQ(b.contact_n, a.n);
}

TEST_F(Collide, UnitIsPushedOutOfAPlanetWhichStays) {
    Item& owner = user_init(*world, "u", 1, 0);
    Item& planet = planet_init(*world, owner.n, 0, 0, 10, 5);
    Item& unit = collider(10, 0, 6, 1, kSameRoute, 1, kSameRoute);
    collide_loop(*world);
    double area = M_PI * 144;  // the planet's weight
    double expected = (10 + area * 18) / (area + 1);
    EXPECT_NEAR(unit.position_x, expected, 1e-3);
    EXPECT_NEAR(unit.position_y, 0, 1e-6);
    EXPECT_FLOAT_EQ(planet.position_x, 0);
    EXPECT_FLOAT_EQ(planet.position_y, 0);
    EXPECT_EQ(unit.contact_n, planet.n);
    EXPECT_EQ(planet.contact_n, unit.n);
}

TEST_F(Collide, PlanetsDoNotPushEachOtherUnlessGrouped) {
    Item& owner = user_init(*world, "u", 1, 0);
    Item& p1 = planet_init(*world, owner.n, 0, 0, 10, 5);
    Item& p2 = planet_init(*world, owner.n, 20, 0, 10, 5);
    collide_loop(*world);
    EXPECT_FLOAT_EQ(p1.position_x, 0);
    EXPECT_FLOAT_EQ(p2.position_x, 20);
    // Group 1 meets category 1: equal planets part symmetrically.
    p1.collide_group = p2.collide_group = 1;
    collide_loop(*world);
    EXPECT_NEAR(p1.position_x, -2, 1e-4);
    EXPECT_NEAR(p2.position_x, 22, 1e-4);
}

TEST_F(Collide, CoincidentCentresPartAlongSomeDirection) {
    Item& a = collider(50, 50, 6, 1, kSameRoute, 1, kSameRoute);
    Item& b = collider(50, 50, 6, 1, kSameRoute, 1, kSameRoute);
    collide_loop(*world);
    ASSERT_TRUE(std::isfinite(a.position_x) && std::isfinite(a.position_y));
    ASSERT_TRUE(std::isfinite(b.position_x) && std::isfinite(b.position_y));
    EXPECT_GT(distance(a, b), 0.01);
    // Symmetric about the shared centre.
    EXPECT_NEAR(a.position_x + b.position_x, 100, 1e-4);
    EXPECT_NEAR(a.position_y + b.position_y, 100, 1e-4);
}

TEST_F(Collide, MasslessItemsStayFinite) {
    Item& a = collider(0, 0, 6, 0, 0, 0, 0);
    Item& b = collider(4, 0, 6, 0, 0, 0, 0);
    collide_loop(*world);
    EXPECT_NEAR(a.position_x, -4, 1e-5);
    EXPECT_NEAR(b.position_x, 8, 1e-5);
}

TEST_F(Collide, CrowdedLeafTestsAWindowOf32) {
    std::vector<Item*> pile;
    for (int i = 0; i < 40; i++) pile.push_back(&still(*this, (i % 7) * 0.07f, (i / 7) * 0.09f, 0.4f));
    collide_loop(*world);
    int touched = 0;
    for (Item* item : pile) touched += item->contact_n != 0;
    EXPECT_EQ(touched, 32);
    // The window is consecutive in the list (slot order here).
    int first = -1, last = -1;
    for (int i = 0; i < 40; i++) {
        if (!pile[i]->contact_n) continue;
        if (first < 0) first = i;
        last = i;
    }
    EXPECT_EQ(last - first, 31);
}

TEST_F(Collide, ThirtyTwoInALeafAreAllTested) {
    std::vector<Item*> pile;
    for (int i = 0; i < 32; i++) pile.push_back(&still(*this, (i % 6) * 0.07f, (i / 6) * 0.09f, 0.4f));
    collide_loop(*world);
    for (Item* item : pile) EXPECT_NE(item->contact_n, 0);
}

// Spread items so that splitting is needed; every item that touches another must find a touching contact.
TEST_F(Collide, HalvingFindsEveryTouchingPair) {
    std::vector<Item*> items;
    for (int i = 0; i < 1500; i++) {
        float x = static_cast<float>(orvane_rand() % 2000);
        float y = static_cast<float>(orvane_rand() % 1500);
        items.push_back(&still(*this, x, y, 3 + orvane_rand() % 5));
    }
    collide_loop(*world);
    for (Item* a : items) {
        bool touches = false;
        for (Item* b : items)
            if (a != b && distance(*a, *b) <= a->collide_r + b->collide_r) touches = true;
        if (!touches) {
            EXPECT_EQ(a->contact_n, 0);
            continue;
        }
        ASSERT_NE(a->contact_n, 0) << a->n;
        const Item& c = world->items[a->contact_n];
        EXPECT_LE(distance(*a, c), a->collide_r + c.collide_r + 1e-3);
        // And it is the largest of the items it touches.
        for (Item* b : items) {
            if (a != b && distance(*a, *b) <= a->collide_r + b->collide_r) {
                EXPECT_LE(b->collide_r, c.collide_r);
            }
        }
    }
}

TEST_F(Collide, PassCounterGrows) {
    int before = collide_pass_count();
    collide_loop(*world);
    collide_loop(*world);
    EXPECT_EQ(collide_pass_count(), before + 2);
}

TEST_F(Collide, ElasticResponseSwapsEqualHeadOnVelocities) {
    Item& a = collider(0, 0, 6, 1, 0, 0, 0);
    Item& b = collider(10, 0, 6, 1, 0, 0, 0);
    a.motion_vx = 1;
    b.motion_vx = -1;
    gc_do_collide(*world, &a, &b);
    EXPECT_NEAR(a.motion_vx, -1, 1e-6);
    EXPECT_NEAR(b.motion_vx, 1, 1e-6);
    EXPECT_NEAR(a.motion_vy, 0, 1e-6);
    // Pushed to 12 apart around the centre 5.
    EXPECT_NEAR(a.position_x, -1, 1e-5);
    EXPECT_NEAR(b.position_x, 11, 1e-5);
}

TEST_F(Collide, ElasticResponseByWeight) {
    Item& a = collider(0, 0, 1, 3, 0, 0, 0);
    Item& b = collider(0, 5, 1, 1, 0, 0, 0);  // apart: no push
    a.motion_vy = 2;
    gc_do_collide(*world, &a, &b);
    // n = (0, -1); p = 2 * (-2 - 0) / 4 = -1; a.v -= 1 * p * n; b.v += 3 * p * n.
    EXPECT_NEAR(a.motion_vy, 1, 1e-6);
    EXPECT_NEAR(b.motion_vy, 3, 1e-6);
    EXPECT_FLOAT_EQ(b.position_y, 5);
    // Momentum is kept.
    EXPECT_NEAR(a.area * a.motion_vy + b.area * b.motion_vy, 6, 1e-5);
}

TEST_F(Collide, ElasticResponseAtOnePointStaysFinite) {
    Item& a = collider(5, 5, 2, 1, 0, 0, 0);
    Item& b = collider(5, 5, 2, 1, 0, 0, 0);
    a.motion_vx = 3;
    gc_do_collide(*world, &a, &b);
    for (float v : {a.motion_vx, a.motion_vy, b.motion_vx, b.motion_vy, a.position_x, b.position_x})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(distance(a, b), 0.01);
}

}  // namespace
