// A busy world for the benchmarks: 100 planets and about 3,900 units in 30 fleets spread along their routes,
// as in the middle of a large game (the item table nearly full). Fewer fleets make the smaller worlds of
// the same game: 4, 8 and 15 fleets give about 630, 1,150 and 2,000 live items.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include "orvane_fleet.h"
#include "orvane_planet.h"

inline std::unique_ptr<Orvane> busy_world(int fleets = 30) {
    std::unique_ptr<Orvane> world(new Orvane);
    memset(world.get(), 0, sizeof(Orvane));
    sys_init(*world);
    srand(2024);
    int users[5];
    users[0] = user_init(*world, "neutral", 0x888888, 0).n;
    for (int i = 1; i < 5; i++) users[i] = user_init(*world, "player", 0x3030ff * i, 0).n;
    int planets[100];
    for (int i = 0; i < 100; i++) {
        // A 10 x 10 grid with jitter over 1600 x 1200, like a generated map.
        float x = (i % 10) * 160.0f + orvane_rand() % 80;
        float y = (i / 10) * 120.0f + orvane_rand() % 60;
        planets[i] = planet_init(*world, users[i % 5], x, y, 10 + orvane_rand() % 90, 20).n;
    }
    for (int f = 0; f < fleets; f++) {
        int from = planets[orvane_rand() % 100], to = planets[orvane_rand() % 100];
        if (from == to) to = planets[(f * 7 + 1) % 100];
        const Item& a = world->items[from];
        const Item& b = world->items[to];
        double t = (f % 10 + 0.5) / 10;  // somewhere along the route
        float x = static_cast<float>(a.position_x + (b.position_x - a.position_x) * t);
        float y = static_cast<float>(a.position_y + (b.position_y - a.position_y) * t);
        Item& fleet = item_init(*world);
        _fleet_init(*world, a.owner_n, 130, x, y, to, fleet.n, 130);
    }
    return world;
}
