// World orders given by players, mods and the server, and the world's sound function.
#include "orvane_misc.h"

#include <cmath>
#include <cstdio>

#include "orvane_collide.h"
#include "orvane_fleet.h"
#include "orvane_host.h"
#include "orvane_parts.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "orvane_unit.h"

// Carries out orders on the world's item slots, which point at each other by index: a fleet holds
// its target planet's slot and a unit holds its fleet's. Sending moves ships from a planet into a
// new fleet, redirecting rewrites a fleet and its units together, and destroying follows the same
// links, so units go with their fleet and fleets with the planet they are bound for. Planet and
// fleet arguments are checked first, and an order with a wrong one does nothing. Loops start at
// slot 1 because 0 stands for no item.
static bool _ov_is_planet(const Orvane& world, int n) { return item_live(world, n) && world.items[n].has_planet; }
static bool _ov_is_fleet(const Orvane& world, int n) { return item_live(world, n) && world.items[n].has_fleet; }

void _sfx_play(const char* name) {
    if (!name) return;
    // The prefix and the terminator take 5 of the 64 bytes, so snprintf cuts a name longer than 59
    // characters.
    char sound[64];
    snprintf(sound, sizeof(sound), "sfx-%s", name);
    orvane_host_sound(sound);
}

void _sfx_hit(Orvane& world, float x, float y) {
    if (orvane_clip_inside(world, x, y)) _sfx_play("hit");
}

int ov_send(Orvane& world, int percent, int from_n, int to_n) {
    if (!_ov_is_planet(world, from_n) || !_ov_is_planet(world, to_n) || percent < 1 || percent > 100) return 0;
    Item& from = world.items[from_n];
    double v = percent * static_cast<double>(from.ships_value) / 100;
    // Rounds half away from zero: 50 percent of 5 ships is 2.5, plus 0.5 is 3, so 3 ships go.
    // Rounding up can pass what the planet has: 100 percent of 1.5 gives 2, which the next line
    // cuts back to 1.5.
    double count = (v < 0 ? -1 : 1) * std::trunc(std::fabs(v) + 0.5);
    if (count > from.ships_value) count = from.ships_value;
    // The negated test refuses a NaN count as well as anything under one ship.
    if (!(count >= 1)) return 0;
    Item& fleet = fleet_init(world, from.owner_n, static_cast<float>(count), from_n, to_n);
    if (fleet.in_use != 1) return 0;
    // Takes off what the fleet really holds, not count, so no ships appear or vanish if fleet_init
    // stored a different number.
    from.ships_value -= fleet.fleet_ships;
    fleet.fleet_from_n = from_n;
    return fleet.n;
}

void ov_redirect(Orvane& world, int fleet_n, int target) {
    if (!_ov_is_fleet(world, fleet_n) || !_ov_is_planet(world, target)) return;
    Item& fleet = world.items[fleet_n];
    fleet.fleet_target = target;
    fleet.sync_full = 1;
    // The collision bits depend on the target as well as the owner, so units that kept their old
    // bits would still be matched to the former planet.
    uint32_t bits = unit_collide_bits(fleet.owner_n, target);
    for (int n = 1; n < world.high_water; n++) {
        Item& unit = world.items[n];
        if (unit.in_use != 1 || !unit.is_unit || unit.unit_fleet_n != fleet_n) continue;
        unit.unit_target_n = target;
        unit.collide_category = unit.collide_group = bits;
        unit.collide_mask = 1;
    }
    _ov_cancan(world, fleet_n);
}

// Plays once for a fleet of at most one unit when no other fleet is live, whoever owns it, and its
// owner holds no planet. kazoo_n remembers the fleet, so redirecting it again stays silent.
void _ov_cancan(Orvane& world, int fleet_n) {
    if (!_ov_is_fleet(world, fleet_n)) return;
    const Item& fleet = world.items[fleet_n];
    if (fleet.fleet_units > 1 || world.kazoo_n == fleet_n) return;
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || n == fleet_n) continue;
        if (item.has_fleet) return;
        if (item.has_planet && item.owner_n == fleet.owner_n) return;
    }
    world.kazoo_n = fleet_n;
    _sfx_play("kazoo");
}

void ov_chown(Orvane& world, int planet_n, int owner_n) {
    if (!_ov_is_planet(world, planet_n)) return;
    Item& planet = world.items[planet_n];
    const Item& owner = item_at(world, owner_n);
    planet.owner_n = owner_n;
    planet.sync_full = 1;
    // The planet carries its own copies of the owner's look and production flag, so a change of
    // owner_n alone would leave the old ones in force.
    planet.render_color = owner.render_color;
    planet.planet_style = owner.planet_style;
    planet.planet_mask = owner.planet_mask;
    planet.ships_production_enabled = owner.ships_production_enabled;
    parts_planet_explode(world, planet.position_x, planet.position_y, planet.collide_r, planet.parts_style);
    if (orvane_clip_inside(world, planet.position_x, planet.position_y)) _sfx_play("explode");
}

// Relaxes the layout in 16 passes, with radii enlarged by 8 meanwhile so that neighbours come to
// rest with a gap once the radii shrink back.
void ov_settle(Orvane& world, float x, float y, float w, float h) {
    bool rect = w != 0 && h != 0;
    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_collide) continue;
        item.collide_r += 8;
        if (item.has_planet) item.collide_group = 1;
    }
    int corners[4] = {0, 0, 0, 0};
    if (rect) {
        // Temporary planets of radius 72 occupy the four corners while the others settle. A corner
        // that got no planet stays 0 and is skipped below.
        for (int& corner : corners) {
            Item& planet = planet_init(world, 1, 0, 0, 10000, 0);
            if (planet.in_use != 1) continue;
            planet.collide_r = 72;
            corner = planet.n;
        }
    }
    const float corner_x[4] = {x, x + w, x, x + w}, corner_y[4] = {y, y, y + h, y + h};
    for (int pass = 0; pass < 16; pass++) {
        if (rect) {
            for (int n = 1; n < world.high_water; n++) {
                Item& item = world.items[n];
                if (item.in_use != 1 || !item.has_collide) continue;
                float r = item.collide_r;
                if (item.position_x < x + r) item.position_x = x + r;
                if (item.position_y < y + r) item.position_y = y + r;
                if (item.position_x > x + w - r) item.position_x = x + w - r;
                if (item.position_y > y + h - r) item.position_y = y + h - r;
            }
            // The clamp above and the previous collision pass can both move the corner planets, so
            // they are pinned again before each pass.
            for (int i = 0; i < 4; i++) {
                if (!corners[i]) continue;
                world.items[corners[i]].position_x = corner_x[i];
                world.items[corners[i]].position_y = corner_y[i];
            }
        }
        collide_loop(world);
    }
    for (int corner : corners)
        if (corner) item_deinit(world, world.items[corner]);
    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_collide) continue;
        item.collide_r -= 8;
        // Contacts found with the enlarged radii do not hold for the real ones, so they are
        // dropped.
        item.contact_n = 0;
        if (item.has_planet) item.collide_group = 0;
    }
}

// Works depth first: a planet takes the fleets bound for it, and each of those takes its units,
// before the planet's own slot is released.
void ov_destroy(Orvane& world, int n) {
    if (!item_live(world, n)) return;
    Item& item = world.items[n];
    // Marked as going first: an item that is its own dependent, or a ring of them (a planet that is
    // also a fleet bound for itself), would otherwise recurse without end.
    item.in_use = 2;
    if (item.has_fleet) {
        for (int k = 1; k < world.high_water; k++)
            if (world.items[k].in_use == 1 && world.items[k].is_unit && world.items[k].unit_fleet_n == n)
                ov_destroy(world, k);
    }
    if (item.has_planet) {
        for (int k = 1; k < world.high_water; k++)
            if (world.items[k].in_use == 1 && world.items[k].has_fleet && world.items[k].fleet_target == n)
                ov_destroy(world, k);
    }
    if (item.is_synced) world.destroyed = 1;
    // The server is told before item_deinit, while the fleet's slot still holds its record.
    if (item.has_fleet) _orvane_server_on_destroy(world, n);
    item_deinit(world, item);
}
