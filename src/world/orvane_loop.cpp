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

// Slots that held a live fleet after their turn in the step's first walk: nothing in a step makes items,
// so every fleet still live when the fleets are recounted is among them.
static int _sys_fleet_slots[ORVANE_ITEMS];

void sys_loop(Orvane& world, float dt, int particles) {
    if (!(dt > 0)) {  // also a NaN step: nothing may move by it
        sys_loop0(world);
        return;
    }
    world.time += dt;
    if (world.time2 != 0) world.time2 += dt;

    int fleets = 0;
    bool apart = true;  // no physics item and no colliding fleet: the last walk may do everything at once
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
        if (item.has_fleet) {
            _sys_fleet_slots[fleets++] = n;
            if (item.has_collide) apart = false;
        }
        if (item.has_physics) apart = false;
    }

    collide_pass(world);
    if (!apart) {
        collide_put_back(world);
        fleets_loop(world);
    } else {
        // The collision write-back, the fleets' recount and the last walk in one walk. Neither the recount
        // nor the last walk reads what the other writes, and the recount adds the units in slot order.
        fleets_begin(world, _sys_fleet_slots, fleets);
    }

    for (int n = 1; n < world.high_water; n++) {
        if (apart) collide_put_back_one(world, n);
        Item& item = world.items[n];
        if (item.in_use != 1) continue;
        if (item.is_unit) {
            if (apart) fleets_add_unit(world, item);
            unit_rotate(world, item, dt);
        }
        if (item.has_planet) planet_loop(world, item, dt);
        if (item.has_physics) _sys_physics(world, item);
        item.tick++;
    }
    if (apart) fleets_end(world);

    if (particles) parts_loop(world, dt);
}
