// Collisions: touching pairs, contacts, who is pushed and how far, the 32-item window, the elastic response.
#include <cmath>
#include <cstring>
#include <memory>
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

// The pair rules of one cell written out plainly: every pair i < j of the cell (or of its window) in list
// order, the exact test in double, the contact rule, who moves, and the push to R around the weighted
// centre. A pass over a world that is one cell must come out bit for bit the same.
struct ModelBody {
    int n;
    float x, y, r, area;
    uint32_t category, mask, group;
    int contact;
};

void model_pass(std::vector<ModelBody>& cell, const Orvane& world) {
    auto radius_of = [&](int c, float& r) {  // false: nothing to beat
        for (const ModelBody& body : cell)
            if (body.n == c) return r = body.r, true;
        if (c < 1 || c >= ORVANE_ITEMS || world.items[c].in_use != 1) return false;
        r = world.items[c].collide_r;
        return true;
    };
    auto contact = [&](ModelBody& a, const ModelBody& b) {
        float r;
        if (a.contact == 0 || !radius_of(a.contact, r) || r < b.r) a.contact = b.n;
    };
    size_t start = 0, count = cell.size();
    if (count > 32) {
        start = orvane_rand() % (count - 32);
        count = 32;
    }
    for (size_t i = start; i < start + count; i++) {
        for (size_t j = i + 1; j < start + count; j++) {
            ModelBody& a = cell[i];
            ModelBody& b = cell[j];
            double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
            double R = static_cast<double>(a.r) + b.r;
            if (dx * dx + dy * dy > R * R) continue;
            contact(a, b);
            contact(b, a);
            bool move_a = (a.mask & b.category) != 0 || b.category == a.group;
            bool move_b = (b.mask & a.category) != 0 || a.category == b.group;
            if (!move_a && !move_b) continue;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < 0.001) {
                dx = (orvane_rand() / 32767.0 * 200 - 100) / 100;
                dy = (orvane_rand() / 32767.0 * 200 - 100) / 100;
                d = 1;
            }
            double wa = a.area, wb = b.area, sum = wa + wb;
            double cx = (static_cast<double>(a.x) * wa + static_cast<double>(b.x) * wb) / sum;
            double cy = (static_cast<double>(a.y) * wa + static_cast<double>(b.y) * wb) / sum;
            if (move_a) {
                a.x = static_cast<float>(cx - dx * wb * R / (sum * d));
                a.y = static_cast<float>(cy - dy * wb * R / (sum * d));
            }
            if (move_b) {
                b.x = static_cast<float>(cx + dx * wa * R / (sum * d));
                b.y = static_cast<float>(cy + dy * wa * R / (sum * d));
            }
        }
    }
}

struct CellCase {
    const char* name;
    int units, others;   // units of one route, then of an enemy route
    float side, radius;  // the square they are dropped in, their radius
    bool planet;         // a planet in the middle
    int coincident;      // units dropped exactly onto the one before
    bool old_contacts;   // units start with contacts from an earlier pass
};

TEST_F(Collide, OneCellMatchesThePairRules) {
    const CellCase cases[] = {
        {"crowd of one route", 32, 0, 40, 6, false, 0, false},
        {"two routes around a planet", 20, 10, 50, 6, true, 0, false},
        {"pile larger than the window", 40, 0, 3, 0.4f, false, 0, false},
        {"coincident centres", 24, 0, 30, 6, false, 6, false},
        {"contacts from an earlier pass", 16, 8, 40, 6, true, 0, true},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        sys_init(*world);
        srand(777);
        // Not colliding but live: old contacts that only a larger item replaces.
        Item& big = collider(500, 500, 30, 1, 0, 0, 0);
        big.has_collide = 0;
        Item& small = collider(550, 550, 2, 1, 0, 0, 0);
        small.has_collide = 0;
        if (c.planet) collider(c.side / 2, c.side / 2, 14, static_cast<float>(M_PI) * 196, 1, 0, 0);
        for (int i = 0; i < c.units + c.others; i++) {
            uint32_t route = i < c.units ? kSameRoute : kOtherRoute;
            float x = orvane_rand() / 32767.0f * c.side, y = orvane_rand() / 32767.0f * c.side;
            if (i > 0 && i <= c.coincident) x = y = c.side / 3;
            collider(x, y, c.radius, 1, route, 1, route);
        }
        if (c.old_contacts) {  // contacts not in the pass: larger, smaller, and gone
            Item& gone = collider(600, 600, 6, 1, 0, 0, 0);
            const int old_contact[4] = {big.n, small.n, gone.n, 0};
            item_deinit(*world, gone);
            for (int n = small.n + 1, i = 0; n < world->high_water; n++, i++)
                world->items[n].contact_n = old_contact[i % 4];
        }
        std::vector<ModelBody> cell, before;
        for (int n = 1; n < world->high_water; n++) {
            const Item& item = world->items[n];
            if (item.in_use != 1 || !item.has_collide) continue;
            cell.push_back({n, item.position_x, item.position_y, item.collide_r, item.area, item.collide_category,
                            item.collide_mask, item.collide_group, item.contact_n});
        }
        before = cell;
        srand(99);
        collide_loop(*world);
        int draws_after_pass = orvane_rand();
        srand(99);
        model_pass(cell, *world);
        EXPECT_EQ(orvane_rand(), draws_after_pass);  // the same random draws, in the same order
        int moved = 0;
        for (size_t i = 0; i < cell.size(); i++) {
            const ModelBody& body = cell[i];
            const Item& item = world->items[body.n];
            EXPECT_EQ(item.position_x, body.x) << body.n;
            EXPECT_EQ(item.position_y, body.y) << body.n;
            EXPECT_EQ(item.contact_n, body.contact) << body.n;
            moved += body.x != before[i].x || body.y != before[i].y;
        }
        EXPECT_GT(moved, c.units / 2);  // the case does push items about
    }
}

// Halving and pair search sixteen items at a time (where the processor can) find the same cells and pairs,
// in the same order, as the plain loops: the whole world comes out the same, over passes that push a crowd
// about.
TEST_F(Collide, WideAndPlainPassesAgree) {
    for (int i = 0; i < 1200; i++) {
        float x = static_cast<float>(orvane_rand() % 400), y = static_cast<float>(orvane_rand() % 300);
        if (i % 100 == 0) x = 200;  // on the first cut
        collider(x, y, i % 50 == 0 ? 0.0f : 2 + orvane_rand() % 5, 1, kSameRoute, 1, kSameRoute);
    }
    collider(NAN, 10, 3, 1, kSameRoute, 1, kSameRoute);
    std::unique_ptr<Orvane> plain(new Orvane);
    memcpy(plain.get(), world.get(), sizeof(Orvane));
    for (int pass = 0; pass < 5; pass++) {
        srand(31 + pass);
        collide_allow_wide(true);
        collide_loop(*world);
        srand(31 + pass);
        collide_allow_wide(false);
        collide_loop(*plain);
        collide_allow_wide(true);
        ASSERT_EQ(memcmp(world->items, plain->items, sizeof(world->items)), 0) << "pass " << pass;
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
