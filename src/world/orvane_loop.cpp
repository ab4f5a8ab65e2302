// The simulation step. Items freed during a pass stay in their slots (in_use 0), so the slot walks
// neither skip nor revisit anything; the high-water mark is re-read on every iteration.
#include "orvane_loop.h"

#include <cmath>

#include "orvane_collide.h"
#include "orvane_fleet.h"
#include "orvane_parts.h"
#include "orvane_planet.h"
#include "orvane_unit.h"

void sys_loop0(Orvane& world) {
    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use == 1 && item.has_planet) planet_loop(world, item, 0);
    }
}

// Resolves a physics item's recorded contact and bounces it off the world bounds.
static void _sys_physics(Orvane& world, Item& item) {
    int c = item.contact_n;
    if (c != 0) {
        if (item_live(world, c) && c != item.n) {
            Item& other = world.items[c];
            gc_do_collide(world, &item, &other);
            if (other.contact_n == item.n) other.contact_n = 0;
        }
        item.contact_n = 0;
    }
    if (world.bounds_w == 0 || world.bounds_h == 0) return;
    float r = item.collide_r;
    if (item.position_x - r <= world.bounds_x) item.motion_vx = std::fabs(item.motion_vx);
    if (item.position_y - r <= world.bounds_y) item.motion_vy = std::fabs(item.motion_vy);
    if (item.position_x + r >= world.bounds_x + world.bounds_w) item.motion_vx = -std::fabs(item.motion_vx);
    if (item.position_y + r >= world.bounds_y + world.bounds_h) item.motion_vy = -std::fabs(item.motion_vy);
}

void sys_loop(Orvane& world, float dt, int particles) {
    if (!(dt > 0)) {  // also a NaN step: nothing may move by it
        sys_loop0(world);
        return;
    }
    world.time += dt;
    if (world.time2 != 0) world.time2 += dt;

    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1) continue;
        if (item.is_unit) {
            unit_loop(world, item, dt);
            if (item.in_use != 1) continue;
        }
        if (item.has_motion) {
            item.position_x += item.motion_vx * dt;
            item.position_y += item.motion_vy * dt;
        }
    }

    collide_loop(world);
    fleets_loop(world);

    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1) continue;
        if (item.is_unit) unit_rotate(world, item, dt);
        if (item.has_planet) planet_loop(world, item, dt);
        if (item.has_physics) _sys_physics(world, item);
        item.tick++;
    }

    if (particles) parts_loop(world, dt);
}
